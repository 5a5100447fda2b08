// The latency the detector's look-ahead needs, as a DAW meets it through the built VST3
// module: asked after activation, and told again through the component handler when
// the choice changes, whether the host set it or automated it inside a block.

#include "HostTestSupport.h"

#include "hosting/HostedEditor.h"
#include "plugin/Parameters.h"

#include <functional>

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    /** Runs the host's message loop until done() holds; the time only bounds a failure. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            hosting::HostedEditor::runFor (10);
        }

        return true;
    }

    /** What JUCE's host passes on of the module's restarts: each new latency. */
    struct LatencyEar final : juce::AudioProcessorListener
    {
        explicit LatencyEar (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~LatencyEar() override { processor.removeListener (this); }

        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                heard.push_back (p->getLatencySamples());
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        juce::AudioProcessor& processor;
        std::vector<int> heard;
    };

    struct Latency : HostedModule
    {
        int hostLatency() { return plugin->instance().getLatencySamples(); }
    };
}

TEST_F (Latency, ActivationReportsTheLookAheadOfKickAtTheRateAndNoneForPeak)
{
    struct Case { const char* detector; double rate; };
    const Case cases[] = {
        { "Peak", 48000.0 }, { "Kick", 48000.0 }, { "Kick", 44100.0 }, { "Kick", 96000.0 }, { "Peak", 96000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.detector) + " at " + juce::String (c.rate));
        auto p = loadModule();
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (p->setPlain (ids::detector, c.detector));
        ASSERT_TRUE (p->setLayout (true));
        p->prepare (c.rate, 512);

        const int expected = juce::String (c.detector) == "Kick" ? kickLookAheadSamples (c.rate) : 0;
        EXPECT_EQ (p->reportedLatency(), expected);
        EXPECT_TRUE (runUntil ([&] { return p->instance().getLatencySamples() == expected; }))
            << "JUCE's host holds " << p->instance().getLatencySamples();
    }
}

// While prepared and running: a change from the host's message thread, then one that
// comes with a block as automation. Each reaches the host as one latency change.
TEST_F (Latency, AChangeOfDetectorIsToldToTheHostWhileRunning)
{
    ASSERT_TRUE (plugin->setLayout (true));
    plugin->prepare (kRate, kBlock);
    ASSERT_EQ (plugin->reportedLatency(), 0);
    const int lookAhead = kickLookAheadSamples (kRate);
    LatencyEar ear (plugin->instance());

    set (ids::detector, 1);
    EXPECT_TRUE (runUntil ([&] { return hostLatency() == lookAhead; })) << hostLatency();
    EXPECT_EQ (plugin->reportedLatency(), lookAhead);
    EXPECT_EQ (ear.heard, std::vector<int> { lookAhead });

    // Automation: "Peak" from the block at 0.25 s on, sent with the block while playing.
    std::string error;
    const auto lane = render::parseAutomationLane ("scdet=0:1,0.25:1,0.2501:0", error);
    ASSERT_TRUE (error.empty()) << error;
    renderAutomated (*plugin, std::vector<float> ((size_t) kRate / 2, 0.5f), { lane }, kRate, kBlock);

    EXPECT_TRUE (runUntil ([&] { return hostLatency() == 0; })) << hostLatency();
    EXPECT_EQ (plugin->reportedLatency(), 0);
    ASSERT_FALSE (ear.heard.empty());
    EXPECT_EQ (ear.heard.back(), 0);
}
