// The wait of the module's Linux message thread between messages: it blocks with no
// timeout, and each thing that needs the thread ends it. The test's own thread is
// JUCE's message thread here; the wait runs on a second thread, as in the module.

#include "plugin/MessageThreadWait.h"
#include "support/ThreadWaits.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <unistd.h>

namespace juce::detail
{
    // JUCE's dispatch of whatever its run loop has ready (juce_Messaging_linux.cpp).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace quillfen;

namespace
{
    // Only bounds a failure, so that a wait nothing ends fails instead of hanging.
    constexpr auto kHangGuard = std::chrono::seconds (30);

    void dispatchEverythingReady()
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
    }

    /** A pipe registered with JUCE's run loop, as its message queue and X connection are. */
    struct RunLoopPipe
    {
        int fds[2] { -1, -1 };
        std::atomic<int> bytesRead { 0 };

        RunLoopPipe()
        {
            EXPECT_EQ (::pipe (fds), 0);
            juce::LinuxEventLoop::registerFdCallback (fds[0], [this] (int fd)
            {
                char byte;
                if (::read (fd, &byte, 1) == 1)
                    ++bytesRead;
            });
        }

        ~RunLoopPipe()
        {
            juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
            ::close (fds[0]);
            ::close (fds[1]);
        }

        void write() const { EXPECT_EQ (::write (fds[1], "x", 1), 1); }
    };
}

// Each way of waking the thread, from another thread while it waits: before the
// trigger the waiting thread must be found parked in poll() without a timeout (a wait
// that returned at once, or polled, is never found there), after it the wait ends.
TEST (MessageThreadWait, BlocksWithoutTimeoutUntilSomethingNeedsTheThread)
{
    if (const auto* why = test::threadWaitsUnseen())
        GTEST_SKIP() << why;

    RunLoopPipe pipe;
    std::unique_ptr<RunLoopPipe> added;

    const struct { const char* name; std::function<void (MessageThreadWait&)> wake; } cases[] = {
        { "a descriptor of the run loop can be read", [&] (MessageThreadWait&) { pipe.write(); } },
        { "a message is posted to JUCE's queue", [] (MessageThreadWait&) { juce::MessageManager::callAsync ([] {}); } },
        { "a descriptor joins the run loop", [&] (MessageThreadWait&) { added = std::make_unique<RunLoopPipe>(); } },
        { "notify() is called", [] (MessageThreadWait& wait) { wait.notify(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dispatchEverythingReady();
        MessageThreadWait wait;

        std::promise<pid_t> waiter;
        auto waiterId = waiter.get_future();
        std::atomic<bool> returned { false };
        auto finished = std::async (std::launch::async, [&]
        {
            waiter.set_value (test::currentThreadId());
            wait.wait();
            returned = true;
        });

        const auto thread = waiterId.get();
        EXPECT_EQ (test::findThreadWaitingWithoutTimeout ({ thread }), thread) << "the wait never blocked without a timeout";
        EXPECT_FALSE (returned.load());

        c.wake (wait);
        const bool ended = finished.wait_for (kHangGuard) == std::future_status::ready;
        wait.notify();  // so that a wait the trigger missed fails the test instead of hanging it
        EXPECT_TRUE (ended) << "the wait did not end";
    }

    dispatchEverythingReady();
}

// A stop requested before the thread reaches its wait must not be lost.
TEST (MessageThreadWait, ANotifyBeforeTheWaitEndsItAtOnce)
{
    MessageThreadWait wait;
    wait.notify();
    auto finished = std::async (std::launch::async, [&] { wait.wait(); });
    const bool ended = finished.wait_for (kHangGuard) == std::future_status::ready;
    wait.notify();
    EXPECT_TRUE (ended);
}
