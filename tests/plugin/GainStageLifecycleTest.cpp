// When "out" and "mix" glide and when they stand: prepareToPlay (a host's activation
// or reactivation) takes the parameters where they are; every change after it, by
// the host, a restore or a program, glides from the next block on.

#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quillfen;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kRampLength = 480;      // 10 ms at 48 kHz

    // A curve standing at 0.5 keeps the duck gain away from 1, so "mix" moves the output too.
    void standingCurve (QuillfenSidechain& p) { p.setCurvePoints ({ { 0.0f, 0.5f }, { 1.0f, 0.5f } }); }

    juce::MemoryBlock savedWithOutAndMix()
    {
        QuillfenSidechain source;
        source.setParameterPlain ("out", -9.0f);
        source.setParameterPlain ("mix", 40.0f);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        return state;
    }

    struct LifecycleCase
    {
        const char* name;
        void (*beforePrepare) (QuillfenSidechain&);
        void (*afterPrepare) (QuillfenSidechain&);      // before the first block
        bool prepareAgain;                              // a reactivation after that
        bool glides;
    };

    void nothing (QuillfenSidechain&) {}
    void outDown (QuillfenSidechain& p) { p.setParameterPlain ("out", -12.0f); }
    void mixDown (QuillfenSidechain& p) { p.setParameterPlain ("mix", 25.0f); }
    void mixAt40 (QuillfenSidechain& p) { p.setParameterPlain ("mix", 40.0f); }
    void subtleGlue (QuillfenSidechain& p) { p.setCurrentProgram (12); standingCurve (p); }     // sets "mix" to 100

    void restore (QuillfenSidechain& p)
    {
        const auto state = savedWithOutAndMix();
        p.setStateInformation (state.getData(), (int) state.getSize());
        standingCurve (p);
    }

    /** Both steps, prepared where the case says, then a run over ones; returns the left output. */
    std::vector<float> render (const LifecycleCase& c, bool asReference)
    {
        QuillfenSidechain p;
        standingCurve (p);
        p.setParameterPlain ("depth", 100.0f);
        c.beforePrepare (p);

        if (asReference)
            c.afterPrepare (p);     // the same values, all in place before the processor starts

        p.prepareToPlay (kRate, kBlock);

        if (! asReference)
        {
            c.afterPrepare (p);

            if (c.prepareAgain)
                p.prepareToPlay (kRate, kBlock);
        }

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;

        for (int b = 0; b < 4; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, kBlock);

            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
        }

        return out;
    }

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
}

TEST (GainStage, StandsAfterPrepareAndGlidesAfterAnyLaterChange)
{
    const LifecycleCase cases[] = {
        { "out set before prepareToPlay", outDown, nothing, false, false },
        { "mix set before prepareToPlay", mixDown, nothing, false, false },
        { "a restore before prepareToPlay", restore, nothing, false, false },
        { "out set after prepareToPlay", nothing, outDown, false, true },
        { "mix set after prepareToPlay", nothing, mixDown, false, true },
        { "a restore after prepareToPlay", nothing, restore, false, true },
        { "a program change of mix after prepareToPlay", mixAt40, subtleGlue, false, true },
        { "a change, then a reactivation", nothing, outDown, true, false },
        { "a restore, then a reactivation", nothing, restore, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = render (c, false);
        const auto reference = render (c, true);
        ASSERT_EQ (out.size(), reference.size());

        // From the end of a glide on, and throughout without one, the output is the reference's bit for bit.
        const size_t from = c.glides ? kRampLength - 1 : 0;

        for (size_t j = from; j < out.size(); ++j)
            ASSERT_TRUE (sameBits (out[j], reference[j])) << "sample " << j << ": " << out[j] << " against " << reference[j];

        if (c.glides)
            for (size_t j = 0; j + 1 < from; ++j)
                ASSERT_FALSE (sameBits (out[j], reference[j])) << "still gliding at sample " << j;
    }
}
