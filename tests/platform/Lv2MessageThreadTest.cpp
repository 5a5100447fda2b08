// The LV2 module's own message thread on Linux, which runs its timers and messages
// while no editor gives it the host's idle calls: it sleeps in poll() until it is
// needed, and the host freeing the instance ends it.

#include "Lv2Host.h"
#include "PluginRendering.h"
#include "support/ThreadWaits.h"

#include <gtest/gtest.h>

using namespace quillfen::test;

TEST (Lv2MessageThread, SleepsUntilNeededWhileLoadedAndEndsWithTheInstance)
{
    const auto before = threadIds();
    std::optional<pid_t> waiting;

    {
        Lv2Host host { QUILLFEN_TEST_LV2_BUNDLE, QUILLFEN_TEST_LV2URI };
        ASSERT_TRUE (host.found()) << host.error();
        ASSERT_TRUE (host.start (kRenderRate, kRenderBlock)) << host.error();

        waiting = findThreadWaitingWithoutTimeout (threadsStartedSince (before));
        ASSERT_TRUE (waiting.has_value()) << "no thread of the module waits in poll() without a timeout";

        // Audio runs beside it, and the thread goes back to its wait.
        const std::vector<float> main ((size_t) kRenderBlock * 8, 0.5f);
        host.run ({ main, main, main, main }, kRenderBlock);
        EXPECT_EQ (findThreadWaitingWithoutTimeout ({ *waiting }), waiting);
    }

    // Freeing the instance stops the thread and waits for it to leave its loop (a
    // wait nothing ended would hang here).
    EXPECT_FALSE (isWaitingInPollWithoutTimeout (*waiting));
}
