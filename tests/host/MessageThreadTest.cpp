// The module's own message thread on Linux, which runs its timers and messages while
// no editor gives it the host's run loop: it sleeps in poll() until it is needed, and
// still runs the plug-in's timer. The Windows module has no such thread (the Windows
// build of these tests leaves this one empty).

#if defined (__linux__)

#include "HostTestSupport.h"

#include "plugin/LearnControl.h"
#include "support/ThreadWaits.h"

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    struct Raised final : juce::AudioProcessorParameter::Listener
    {
        juce::WaitableEvent event;

        void parameterValueChanged (int, float value) override
        {
            if (value > 0.5f)
                event.signal();
        }

        void parameterGestureChanged (int, bool) override {}
    };
}

TEST_F (HostedModule, WithNoEditorTheMessageThreadSleepsUntilNeededAndRunsTheTimer)
{
    if (const auto* why = test::threadWaitsUnseen())
        GTEST_SKIP() << why;

    // This thread is the host's message thread, busy with the test; the module's
    // threads are among the others.
    auto others = threadIds();
    others.erase (currentThreadId());
    EXPECT_TRUE (findThreadWaitingWithoutTimeout (others).has_value())
        << "no thread of the module waits in poll() without a timeout";

    // The plug-in commits a finished learning window on its 66 ms timer, which only
    // that thread runs: the learned pattern, then the pattern trigger switched on,
    // both through the host. Kicks on every other quarter note are steps 0 and 8.
    auto learner = plugin->queryComponent<ILearnControl>();
    ASSERT_TRUE (learner != nullptr);
    auto* usePattern = plugin->parameter ("usepat");
    auto* pattern = plugin->parameter ("pattern");
    ASSERT_NE (usePattern, nullptr);
    ASSERT_NE (pattern, nullptr);
    const auto learned = hosting::HostedPlugin::normalisedForPlain (*pattern, "257");
    ASSERT_TRUE (learned.has_value());
    ASSERT_NE (pattern->getValue(), *learned);
    Raised raised;
    usePattern->addListener (&raised);

    learner->toggleLearn();
    const int length = 17 * kQuarter;
    render (constant (length), kicks (length, every (0, 2 * kQuarter, length)));

    // The wait only bounds a failure: the timer fires within a tick or two.
    EXPECT_TRUE (raised.event.wait (30000)) << "the plug-in's timer never committed the learned pattern";
    EXPECT_EQ (pattern->getValue(), *learned);
    usePattern->removeListener (&raised);
}

#endif
