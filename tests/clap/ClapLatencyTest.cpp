// The detector's latency through the built .clap, as CLAP allows it to change: told on
// activation, or, once activated, by asking the host for a restart.

#include "ClapTestSupport.h"

#include "plugin/Parameters.h"

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    /** Idles the instance as a host's main loop does until the condition holds; the
        bound only ends a failure.
    */
    template <typename Condition>
    bool idleUntil (clap::Instance& instance, Condition condition)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            instance.waitForMainThreadWork (20);
            instance.idle();
        }

        return true;
    }

    const std::string kDetector = "SC Detector";
}

TEST_F (ClapFixture, ActivationReportsTheLookAheadOfKickAndNoneForPeak)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto kick = create();
        ASSERT_NE (kick, nullptr);
        setNormalised (*kick, { { kDetector, 1.0 } });
        ASSERT_TRUE (kick->activate (rate, 1, kMaxBlock));
        EXPECT_EQ (kick->latency(), (uint32_t) kickLookAheadSamples (rate));

        auto peak = create();
        ASSERT_NE (peak, nullptr);
        ASSERT_TRUE (peak->activate (rate, 1, kMaxBlock));
        EXPECT_EQ (peak->latency(), 0u);
    }
}

// Activated, a change (from the host's main thread, then as an event inside a block)
// asks for a restart; the next activation tells the host the new latency.
TEST_F (ClapFixture, AChangeWhileActiveAsksForARestartAndTheNextActivationTellsIt)
{
    const uint32_t lookAhead = (uint32_t) kickLookAheadSamples (kRate);
    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));
    ASSERT_EQ (instance->latency(), 0u);
    const int restartsBefore = instance->restartRequests.load();

    setNormalised (*instance, { { kDetector, 1.0 } });
    EXPECT_TRUE (idleUntil (*instance, [&] { return instance->restartRequests.load() > restartsBefore; }));
    EXPECT_EQ (instance->latency(), lookAhead);

    const int changesBefore = instance->latencyChanges.load();
    instance->deactivate();
    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));
    EXPECT_EQ (instance->latencyChanges.load(), changesBefore + 1);
    EXPECT_EQ (instance->latency(), lookAhead);

    // Automation: "Peak" arrives as a parameter event in a block.
    const auto detector = instance->parameter (kDetector);
    ASSERT_TRUE (detector.has_value());
    clap::EventList events;
    events.add (clap::paramValue (0, detector->info.id, 0.0, detector->info.cookie).header);
    const std::vector<float> silence (512, 0.0f);
    std::vector<float> left (512), right (512);
    const float* in[2] = { silence.data(), silence.data() };
    float* outs[2] = { left.data(), right.data() };
    const int restartsNow = instance->restartRequests.load();
    instance->process (512, in, outs, nullptr, events, nullptr);

    EXPECT_TRUE (idleUntil (*instance, [&] { return instance->restartRequests.load() > restartsNow; }));
    EXPECT_EQ (instance->latency(), 0u);
    instance->deactivate();
    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));
    EXPECT_EQ (instance->latencyChanges.load(), changesBefore + 2);
}
