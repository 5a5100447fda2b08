// What the processor hands the host after it changes parameters by itself (a
// program, a learn result, a restore): each parameter's normalised value, and each
// value its change messages carry, is exactly the normalised form of its plain
// value, whatever raw number a host had written before. A VST3 host reads the
// first after a restore and is told the second as an edit.

#include "support/ProcessorHarness.h"

#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <map>

using namespace quillfen;

namespace
{
    /** The last value each parameter's change messages carried, as the client layer hears them. */
    struct HeardValues : juce::AudioProcessorListener
    {
        std::map<int, float> last;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { last[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    juce::RangedAudioParameter& parameterOf (QuillfenSidechain& p, const char* id)
    {
        return *p.apvts.getParameter (id);
    }

    // A host's write: the raw number goes in as it is, as the VST3 client layer passes it.
    void writeRaw (QuillfenSidechain& p, const char* id, float raw)
    {
        parameterOf (p, id).setValueNotifyingHost (raw);
    }

    bool isFloat (juce::RangedAudioParameter& parameter)
    {
        return dynamic_cast<juce::AudioParameterFloat*> (&parameter) != nullptr;
    }

    /** A switch, choice or integer must hold, and have told, its exact normalised
        position. A float's normalised value is computed from its plain value; what it
        told must give back exactly that plain value when a host sends it again.
    */
    void expectExact (QuillfenSidechain& p, const HeardValues& heard, const std::vector<const char*>& changed)
    {
        for (const char* id : kParameterIds)
            if (auto& parameter = parameterOf (p, id); ! isFloat (parameter))
                EXPECT_EQ (parameter.getValue(), parameter.convertTo0to1 (p.getParameterPlain (id))) << id;

        QuillfenSidechain resent;

        for (const char* id : changed)
        {
            auto& parameter = parameterOf (p, id);
            const auto told = heard.last.find (parameter.getParameterIndex());
            ASSERT_NE (told, heard.last.end()) << id << ": the host was not told";

            if (isFloat (parameter))
            {
                parameterOf (resent, id).setValueNotifyingHost (told->second);
                EXPECT_EQ (resent.getParameterPlain (id), p.getParameterPlain (id)) << id << ", told";
            }
            else
            {
                EXPECT_EQ (told->second, parameter.convertTo0to1 (p.getParameterPlain (id))) << id << ", told";
            }
        }
    }
}

// Each switch and choice starts on the side the program puts it, at a raw number.
TEST (ExactValues, ProgramChangeTellsTheHostExactValues)
{
    QuillfenSidechain p;
    HeardValues heard;
    p.addListener (&heard);

    for (int index = kNumPrograms - 1; index >= 0; --index)
    {
        const auto& program = kFactoryPrograms[index];
        SCOPED_TRACE (program.name);

        writeRaw (p, "usesc", program.useSidechain ? 0.7f : 0.3f);
        writeRaw (p, "usemidi", program.useMidi ? 0.5001f : 0.4999f);
        writeRaw (p, "usepat", program.usePattern ? 0.9999f : 0.0001f);
        writeRaw (p, "lenmode", program.lengthMode == 0 ? 0.2f : 0.8f);
        writeRaw (p, "lensync", (float) program.lengthSync / 5.0f + 0.07f);
        writeRaw (p, "midinote", 0.4321f);      // not part of a program: keeps its value
        heard.last.clear();

        p.setCurrentProgram (index);

        expectExact (p, heard, { "depth", "att", "smooth", "lenmode", "lensync", "lenms", "usesc", "usemidi",
                                 "usepat", "pattern", "thr", "scfreq", "mingap", "mix" });
        EXPECT_EQ (heard.last.count (parameterOf (p, "midinote").getParameterIndex()), 0u);
    }

    p.removeListener (&heard);
}

TEST (ExactValues, LearnResultTellsTheHostExactValues)
{
    test::ProcessorHarness h (true, 48000.0, 480);
    h.playHead.playing = true;
    h.playHead.ppq = 0.0;

    writeRaw (h.processor, "usepat", 0.7f);        // already on
    writeRaw (h.processor, "pattern", 0.123457f);
    HeardValues heard;
    h.processor.addListener (&heard);

    h.processor.toggleLearn();
    const int quarter = 24000;
    std::vector<int> starts;

    for (int q = 0; q < 17; ++q)
        starts.push_back (q * quarter);

    h.run (h.constant (17 * quarter), h.kicks (17 * quarter, starts));
    h.processor.timerCallback();

    ASSERT_EQ (h.processor.learnState.load(), 2);
    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 0x1111);
    expectExact (h.processor, heard, { "usepat", "pattern" });
    h.processor.removeListener (&heard);
}

// The restore of a block that holds each parameter where a raw number already puts it.
TEST (ExactValues, RestoreLeavesExactValuesWhereTheRawOnesAlreadyMatch)
{
    QuillfenSidechain p;
    p.setCurrentProgram (7);
    p.setParameterPlain ("usemidi", 1.0f);
    p.setParameterPlain ("lensync", 4.0f);
    const auto block = test::save (p);

    const std::pair<const char*, float> raws[] = {
        { "usesc", 0.4999f }, { "usemidi", 0.5001f }, { "usepat", 0.9999f }, { "lenmode", 0.2f },
        { "lensync", 0.77f }, { "midinote", 0.0039f }, { "pattern", 0.26667f },
    };

    for (const auto& [id, raw] : raws)
        writeRaw (p, id, raw);

    p.setStateInformation (block.getData(), (int) block.getSize());

    expectExact (p, {}, {});
    EXPECT_EQ (test::save (p), block);
}
