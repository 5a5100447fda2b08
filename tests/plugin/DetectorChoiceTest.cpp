// The choice of sidechain detector: saved with the other parameters and restored as
// "Peak" from blocks that have no word of it, left alone by programs, and the latency
// its look-ahead needs told to the host from the message thread only.

#include "support/ProcessorHarness.h"

#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quillfen;
using quillfen::test::save;
using quillfen::test::wrap;
using quillfen::test::xmlOf;

namespace
{
    constexpr float kPeak = 0.0f, kKick = 1.0f;

    /** Hears what the processor tells its host, and on which thread. */
    struct LatencyEar final : juce::AudioProcessorListener
    {
        explicit LatencyEar (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~LatencyEar() override { processor.removeListener (this); }

        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            if (! details.latencyChanged)
                return;

            reported.push_back (p->getLatencySamples());
            threads.push_back (std::this_thread::get_id());
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        juce::AudioProcessor& processor;
        std::vector<int> reported;
        std::vector<std::thread::id> threads;
    };

    juce::String savedText (QuillfenSidechain& p)
    {
        const auto block = save (p);
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }
}

//==============================================================================
// The tree writes its children in the order of their IDs: the detector's lies between
// Pattern's and Kick Filter's, and the rest of the block is what it was before there
// was a choice.
TEST (DetectorChoice, IsSavedAsOneMoreParamChildAndNothingElseChanges)
{
    for (const float detector : { kPeak, kKick })
    {
        QuillfenSidechain p;
        p.setParameterPlain (ids::detector, detector);
        const auto text = savedText (p);
        const juce::String child = detector == kKick ? "<PARAM id=\"scdet\" value=\"1.0\"/>"
                                                     : "<PARAM id=\"scdet\" value=\"0.0\"/>";

        EXPECT_TRUE (text.contains ("<PARAM id=\"pattern\" value=\"4369.0\"/>" + child + "<PARAM id=\"scfreq\" ")) << text;
        EXPECT_EQ (text.indexOf ("scdet"), text.lastIndexOf ("scdet"));

        QuillfenSidechain before;
        auto xml = xmlOf (save (before));
        xml->removeChildElement (xml->getChildByAttribute ("id", ids::detector), true);
        EXPECT_EQ (text.replace (child, ""), xml->toString (juce::XmlElement::TextFormat().singleLine()));
    }
}

TEST (DetectorChoice, RestoresFromABlockAndAsPeakFromABlockWithoutIt)
{
    // A block saved before the choice existed: the defaults with Depth moved, no detector child.
    QuillfenSidechain source;
    source.setParameterPlain (ids::depth, 40.0f);
    auto old = xmlOf (save (source));
    ASSERT_NE (old, nullptr);
    old->removeChildElement (old->getChildByAttribute ("id", ids::detector), true);
    ASSERT_EQ (old->getNumChildElements(), 16);

    const auto withDetector = [] (const char* valueText)
    {
        QuillfenSidechain p;
        auto xml = xmlOf (save (p));
        auto* child = xml->getChildByAttribute ("id", ids::detector);

        if (valueText == nullptr)
            child->removeAttribute ("value");
        else
            child->setAttribute ("value", valueText);

        return wrap (*xml);
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        float before, after;
    };

    const Case cases[] = {
        { "a block saved before the choice, over Kick", wrap (*old), kKick, kPeak },
        { "a block saved before the choice, over Peak", wrap (*old), kPeak, kPeak },
        { "Kick saved, over Peak", withDetector ("1.0"), kPeak, kKick },
        { "Peak saved, over Kick", withDetector ("0.0"), kKick, kPeak },
        { "a child without a value, over Kick", withDetector (nullptr), kKick, kPeak },
        { "a value between the choices", withDetector ("0.7"), kPeak, kKick },
        { "a value past the last choice", withDetector ("5"), kPeak, kKick },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuillfenSidechain p;
        p.setParameterPlain (ids::detector, c.before);
        p.prepareToPlay (48000.0, 512);
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_EQ (p.getParameterPlain (ids::detector), c.after);
        EXPECT_EQ (p.apvts.getParameter (ids::detector)->getValue(), c.after) << "the host reads the same";

        // Saved again as restored, and the latency follows on the next tick.
        EXPECT_EQ (xmlOf (save (p))->getChildByAttribute ("id", ids::detector)->getDoubleAttribute ("value"), c.after);
        p.timerCallback();
        EXPECT_EQ (p.getLatencySamples(), c.after == kKick ? kickLookAheadSamples (48000.0) : 0);
    }

    // The old block's own values arrive as they were.
    QuillfenSidechain p;
    const auto block = wrap (*old);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getParameterPlain (ids::depth), 40.0f);
}

TEST (DetectorChoice, ProgramsLeaveItAsItIs)
{
    for (const float detector : { kKick, kPeak })
    {
        QuillfenSidechain p;
        p.setParameterPlain (ids::detector, detector);
        p.prepareToPlay (44100.0, 256);
        const auto latency = p.getLatencySamples();

        for (int i = 0; i < kNumPrograms; ++i)
        {
            p.setCurrentProgram (i);
            p.timerCallback();
            EXPECT_EQ (p.getParameterPlain (ids::detector), detector) << kFactoryPrograms[i].name;
            EXPECT_EQ (p.getLatencySamples(), latency) << kFactoryPrograms[i].name;
        }
    }
}

//==============================================================================
TEST (DetectorChoice, PrepareReportsTheLatencyOfTheChosenDetectorAtTheRate)
{
    struct Case { double rate; float detector; };
    const Case cases[] = {
        { 44100.0, kKick }, { 48000.0, kKick }, { 96000.0, kKick }, { 192000.0, kKick }, { 22050.0, kKick },
        { 44100.0, kPeak }, { 96000.0, kPeak },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + (c.detector == kKick ? " Kick" : " Peak"));
        QuillfenSidechain p;
        p.setParameterPlain (ids::detector, c.detector);
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.detector == kKick ? kickLookAheadSamples (c.rate) : 0);
    }

    // A new rate with Kick on reports that rate's look-ahead.
    QuillfenSidechain p;
    p.setParameterPlain (ids::detector, kKick);
    p.prepareToPlay (44100.0, 512);
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), kickLookAheadSamples (96000.0));
}

// Automation on the audio thread only moves the value; the message thread's timer
// tells the host, once per change, on its own thread.
TEST (DetectorChoice, AChangeReachesTheHostFromTheTimerOnceAndOnlyThere)
{
    QuillfenSidechain p;
    p.prepareToPlay (48000.0, 512);
    const int lookAhead = kickLookAheadSamples (48000.0);
    LatencyEar ear (p);

    // As a host's automation on its audio thread.
    std::thread audio ([&] { p.apvts.getParameter (ids::detector)->setValueNotifyingHost (1.0f); });
    audio.join();

    EXPECT_EQ (p.getParameterPlain (ids::detector), kKick);
    EXPECT_EQ (p.getLatencySamples(), 0) << "not from the thread that automated it";
    EXPECT_TRUE (ear.reported.empty());

    p.timerCallback();
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), lookAhead);
    EXPECT_EQ (ear.reported, std::vector<int> { lookAhead }) << "told once";

    // From the message thread (the editor, a host's generic control): the next tick.
    p.setParameterPlain (ids::detector, kPeak);
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (ear.reported, (std::vector<int> { lookAhead, 0 }));

    for (const auto& thread : ear.threads)
        EXPECT_EQ (thread, std::this_thread::get_id());

    // Values the host moves within a choice change nothing.
    p.apvts.getParameter (ids::detector)->setValueNotifyingHost (0.3f);
    p.timerCallback();
    EXPECT_EQ (ear.reported.size(), 2u);
}
