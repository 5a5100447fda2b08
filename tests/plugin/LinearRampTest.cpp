// The gain stage's glide against juce::LinearSmoothedValue<float>, whose rule it
// follows: the same targets, set once per block, give the same value bits at every
// sample.

#include "engine/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quillfen;

namespace
{
    struct RampCase
    {
        const char* name;
        double rate;
        float start;
        // Repeating a value holds the target, which gives a glide longer than one block time to
        // finish: 40 blocks of 32 samples cover the 960-sample glide at 96 kHz.
        std::vector<float> targets;      // one per block
        std::vector<int> blockSizes;     // cycled
    };

    // Compares representations, so 0.0f and -0.0f differ here although == calls them equal.
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
}

TEST (LinearRamp, GivesTheBitsOfJuceLinearSmoothedValue)
{
    const RampCase cases[] = {
        { "a jump at 44.1 kHz", 44100.0, 1.0f, { 1.0f, 0.25f, 0.25f, 0.25f }, { 512 } },
        { "a jump in short blocks at 96 kHz", 96000.0, 3.98107f, std::vector<float> (40, 0.25119f), { 32 } },
        { "a host ramp, a new target every block", 44100.0, 1.0f,
          { 0.99f, 0.97f, 0.95f, 0.9f, 0.8f, 0.7f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f }, { 32, 64 } },
        { "targets that turn back mid-glide", 48000.0, 0.5f, { 1.0f, 0.0f, 0.7f, 0.7f, 0.2f, 0.2f }, { 100, 300, 7 } },
        { "long blocks: every glide lands inside one", 96000.0, 0.0f, { 1.0f, 0.3f, 0.3f, 0.9f }, { 4096 } },
        { "an odd rate", 22050.5, 0.8f, { 0.1f, 0.1f, 0.6f, 0.6f, 0.6f }, { 1, 17, 256 } },
        { "a rate too low for a glide of one sample", 50.0, 1.0f, { 0.0f, 0.5f, 0.5f }, { 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinearRamp ramp;
        ramp.prepare (c.rate);
        ramp.reset (c.start);

        juce::LinearSmoothedValue<float> reference;
        // Ten milliseconds make 441 steps at 44.1 kHz; at 50 Hz the half step rounds down to none,
        // so a new target is taken at once.
        reference.reset (c.rate, 0.01);
        reference.setCurrentAndTargetValue (c.start);

        int sample = 0;

        for (size_t b = 0; b < c.targets.size(); ++b)
        {
            ramp.setTarget (c.targets[b]);
            reference.setTargetValue (c.targets[b]);
            // Checked before a sample is drawn, so both must agree on whether this target started
            // a glide, left one running or changed nothing.
            EXPECT_EQ (ramp.isGliding(), reference.isSmoothing()) << "block " << b;

            // The sample count runs on across blocks, so a failure names its position in the whole
            // run.
            for (int j = c.blockSizes[b % c.blockSizes.size()]; j > 0; --j, ++sample)
            {
                const float expected = reference.getNextValue();
                const float got = ramp.next();
                ASSERT_TRUE (sameBits (got, expected)) << "sample " << sample << ": " << got << " against " << expected;
            }
        }

        // Run on until the last glide is over.
        for (int j = 0; j < ramp.rampLength; ++j)
            ASSERT_TRUE (sameBits (ramp.next(), reference.getNextValue())) << "sample " << sample + j;

        EXPECT_FALSE (ramp.isGliding());
        // Exact equality holds only if the final step assigns the target, since summed increments
        // could leave a rounding error.
        EXPECT_EQ (ramp.current, c.targets.back()) << "a glide lands on its target exactly";
    }
}
