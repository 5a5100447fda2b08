// The ducking engine on its own, as the plug-in drives it but with no JUCE at all:
// this file builds into the core tests, which link nothing else.

#include "curve/FactoryPrograms.h"
#include "engine/DuckEnvelope.h"
#include "engine/DuckingEngine.h"
#include "engine/SectionPipeline.h"
#include "support/DuckStarts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using namespace quillfen;

namespace
{
    // 48 samples per millisecond, so 4800 samples below are 100 ms.
    constexpr double kRate = 48000.0;

    /** The settings the default parameters give at 48 kHz and 120 BPM. */
    DuckSettings defaultSettings()
    {
        DuckSettings s;
        s.attackCoeff = onePoleCoefficient (1.0f, (float) kRate);
        s.smoothCoeff = onePoleCoefficient (3.0f, (float) kRate);
        // 60 ms, which is 2880 samples. The duck length on the next line is a quarter note, 24000
        // samples.
        s.duckGapSamples = (int64_t) (60.0 * 0.001 * kRate);
        s.duckLength = computeDuckLength (0.0f, 2.0f, 300.0f, 120.0, kRate);
        return s;
    }

    // One engine with its settings, transport and curve table. Tests change the public fields
    // first and then call run(). Engine state and transport position carry over from one run() to
    // the next on the same Rig, so a test that needs a fresh start makes a new one.
    struct Rig
    {
        DuckingEngine engine;
        DuckSettings settings = defaultSettings();
        DuckTransport transport;
        float table[kCurveTableSize];
        bool sidechainConnected = true;        // and given: an empty sidechain is none

        explicit Rig (std::vector<CurvePoint> curve = {})
        {
            // Without a curve of its own, a Rig plays the first factory program.
            const auto& init = kFactoryPrograms[0];
            renderCurveTable (curve.empty() ? normaliseCurvePoints ({ init.points, init.points + init.pointCount })
                                            : normaliseCurvePoints (std::move (curve)),
                              table);
            engine.prepare (kRate);
        }

        struct Output
        {
            std::vector<float> left, right;
            std::vector<DuckBlockResult> blocks;
        };

        /** Runs main (both channels) and sidechain (both channels) in blocks of the given
            sizes, cycled; notes are whole-run sample positions. The transport moves on
            with every block while playing.
        */
        Output run (const std::vector<float>& main, const std::vector<float>& sidechain,
                    const std::vector<int>& blockSizes, const std::vector<int>& notes = {})
        {
            // The outputs start as copies of the input because the engine works in place on these
            // buffers.
            Output out { main, main, {} };
            std::vector<float> scLeft = sidechain, scRight = sidechain;
            const int total = (int) main.size();

            for (int start = 0, b = 0; start < total; ++b)
            {
                // Sizes repeat from the start of the list, and the last block is cut to what is
                // left: 80000 samples in blocks of 512 end with one of 128.
                const int n = std::min (blockSizes[(size_t) b % blockSizes.size()], total - start);
                // Positions in the list count from the start of the block, so notes of the
                // previous block must not stay in it.
                engine.midiTriggers.clear();

                for (const int at : notes)
                    if (at >= start && at < start + n)
                    {
                        // Note-on for note 36 at velocity 100, moved from its run position to one
                        // inside this block.
                        const uint8_t noteOn[] = { 0x90, 36, 100 };
                        engine.midiTriggers.addEvent (noteOn, 3, at - start, n, -1);
                    }

                DuckBlock block;
                block.left = out.left.data() + start;
                block.right = out.right.data() + start;
                // The sidechain pointers are set only when there are samples behind them.
                // Otherwise they keep their defaults, and the engine sees a block without a
                // sidechain.
                if (sidechainConnected && ! sidechain.empty())
                {
                    block.sidechainLeft = scLeft.data() + start;
                    block.sidechainRight = scRight.data() + start;
                }

                block.numSamples = n;
                block.curveTable = table;

                out.blocks.push_back (engine.process (block, settings, transport, true));

                // The position moves only while playing, so a stopped run leaves ppq where it
                // stood. At 120 BPM a block of 6000 samples adds 0.25 beats.
                if (transport.playing && transport.havePpq)
                    transport.ppq += n * beatsPerSampleOf (transport.tempoUsed, kRate);

                start += n;
            }

            return out;
        }
    };

    // With a steady input, dividing the output by the input value gives the gain at that sample
    // directly.
    std::vector<float> constant (int samples, float value = 0.5f) { return std::vector<float> ((size_t) samples, value); }

    /** 60 Hz sine bursts with a fast decay, one at each start sample. */
    std::vector<float> kicks (int samples, const std::vector<int>& starts, float level = 0.8f)
    {
        std::vector<float> signal ((size_t) samples, 0.0f);

        // Each burst lasts 100 ms and has decayed to about 2% by then. Bursts that overlap add up,
        // and one near the end is cut off at the buffer's end.
        for (const int start : starts)
            for (int i = 0; i < 4800 && start + i < samples; ++i)
                signal[(size_t) (start + i)] += level * std::exp (-i / 1200.0f)
                                                * (float) std::sin (2.0 * 3.14159265358979 * 60.0 * i / kRate);
        return signal;
    }

    using quillfen::test::duckStarts;

    // Takes a pointer to a counter in the block result, so one helper totals the hits of any
    // trigger source over a run.
    template <typename Field>
    int sumOf (const std::vector<DuckBlockResult>& blocks, Field field)
    {
        int sum = 0;
        for (const auto& b : blocks)
            sum += b.*field;
        return sum;
    }
}

TEST (DuckingEngine, SidechainKicksDuckAtTheirPositionsWithTheDepthGiven)
{
    for (const float depth : { 1.0f, 0.5f })
    {
        Rig rig;
        rig.settings.depthFactor = depth;
        // Kicks lie 24000 samples apart, exactly one duck length, so each duck has run out by the
        // time the next kick comes.
        const std::vector<int> kickAt { 4800, 28800, 52800 };
        const auto out = rig.run (constant (80000), kicks (80000, kickAt), { 512 });

        // The threshold follows the depth, a tenth of the full reduction: 0.9 at depth 1 and 0.95
        // at depth 0.5.
        const auto starts = duckStarts (out.left, 0.5f, 1.0f - depth * 0.1f);
        ASSERT_EQ (starts.size(), kickAt.size()) << "depth " << depth;

        for (size_t k = 0; k < kickAt.size(); ++k)
        {
            EXPECT_GE (starts[k], kickAt[k]);
            EXPECT_LT (starts[k], kickAt[k] + 240) << "within 5 ms of the kick";

            // The default curve holds 0 for the first tenth of the duck (2400 samples at 120 BPM).
            EXPECT_NEAR (out.left[(size_t) kickAt[k] + 1500] / 0.5f, 1.0f - depth, 0.02f) << "depth " << depth;

            // Back to unity well before the next kick.
            EXPECT_NEAR (out.left[(size_t) kickAt[k] + 23900] / 0.5f, 1.0f, 0.01f);
        }

        // Both channels had the same input, so equal outputs mean that the same gain reached both.
        EXPECT_EQ (out.left, out.right);
        EXPECT_EQ (sumOf (out.blocks, &DuckBlockResult::sidechainHits), 3);
        // 4800 / 512 is block 9, samples 4608 to 5119. It holds the first crest of the burst,
        // about 0.68 some 200 samples after the kick.
        EXPECT_GT (out.blocks[(size_t) kickAt[0] / 512].sidechainPeak, 0.5f);
        // What the block reports for the meter must be the engine's state after its last sample.
        EXPECT_EQ (out.blocks.back().finalGain, rig.engine.smoothedGain);
        EXPECT_EQ (out.blocks.back().duckPhase, duckPhaseOf (rig.engine.duckPos, rig.settings.duckLength));
    }
}

// Chunks, stretches between events and the detector's pipeline all start again with
// each block; none of that may show in what the engine computes. (The pattern clock
// is left out: its positions are summed from the block starts.)
TEST (DuckingEngine, OutputDoesNotDependOnHowTheRunIsSplitIntoBlocks)
{
    const int total = 60000;
    std::vector<float> main ((size_t) total);
    for (int i = 0; i < total; ++i)
        main[(size_t) i] = 0.4f * (float) std::sin (i * 0.013);

    // Includes two kicks 100 samples apart and one only ten samples before the end.
    const auto sidechain = kicks (total, { 300, 9000, 9100, 20000, 33333, 47000, 59990 });
    // Notes sit on the first and last sample of the run and on both sides of a 256-sample
    // boundary, where an error of one sample in splitting would show.
    const std::vector<int> notes { 0, 255, 256, 4000, 30000, 30001, 51200, 59999 };

    const auto render = [&] (const std::vector<int>& blockSizes)
    {
        Rig rig;
        rig.settings.useMidi = true;
        rig.settings.duckGapSamples = 500;      // the second of two notes a sample apart is dropped
        rig.settings.minGapMs = 20.0f;          // so is the kick 100 samples after another
        // A fractional length makes the read position fall between table entries.
        rig.settings.duckLength = 7000.5;
        auto out = rig.run (main, sidechain, blockSizes, notes);
        // Returns a copy of the engine too, so its final state can be compared after the Rig is
        // gone.
        return std::make_pair (out, rig.engine);
    };

    const auto [whole, engine] = render ({ 8192 });
    // Makes sure the run really has triggers in it, or the comparisons below could pass on
    // silence. All eight notes count, including those dropped for following too closely.
    ASSERT_GE (sumOf (whole.blocks, &DuckBlockResult::sidechainHits), 5);
    ASSERT_EQ (sumOf (whole.blocks, &DuckBlockResult::midiHits), 8);

    for (const auto& sizes : { std::vector<int> { 1 }, std::vector<int> { 3, 255, 1, 1024, 17 },
                               std::vector<int> { 256 }, std::vector<int> { 257, 4096 } })
    {
        const auto [split, splitEngine] = render (sizes);
        // Exact equality, with no tolerance: the same operations must run in the same order
        // whatever the block sizes.
        EXPECT_EQ (split.left, whole.left) << "first block size " << sizes[0];
        EXPECT_EQ (split.right, whole.right);
        EXPECT_EQ (sumOf (split.blocks, &DuckBlockResult::sidechainHits), sumOf (whole.blocks, &DuckBlockResult::sidechainHits));
        EXPECT_EQ (splitEngine.duckPos, engine.duckPos);
        EXPECT_EQ (splitEngine.smoothedGain, engine.smoothedGain);
        // Compares the filter's bytes, coefficients and state alike, so even a difference in the
        // last bit that has not yet reached the output fails.
        EXPECT_EQ (std::memcmp (&splitEngine.kick.lowpass2, &engine.kick.lowpass2, sizeof (Biquad)), 0);
        EXPECT_EQ (splitEngine.kick.samplesSinceHit, engine.kick.samplesSinceHit);
    }
}

TEST (DuckingEngine, TriggersInsideTheGapAreDropped)
{
    Rig rig;
    // With the sidechain off, only the notes can start a duck.
    rig.settings.useSidechain = false;
    rig.settings.useMidi = true;
    rig.settings.duckGapSamples = 4800;     // "mingap" 100 ms
    rig.settings.duckLength = 2400.0;       // over before the second note

    // The notes are 4000 samples apart, less than the gap of 4800. The first duck ends near sample
    // 3400, so a second one would show as a separate start.
    const auto out = rig.run (constant (24000), {}, { 64 }, { 1000, 5000 });
    EXPECT_EQ (duckStarts (out.left, 0.5f).size(), 1u) << "the second note came 83 ms after the first";
    EXPECT_EQ (sumOf (out.blocks, &DuckBlockResult::midiHits), 2) << "both notes are counted";
}

TEST (DuckingEngine, PreRollJustBeforeZeroEntersStepFifteenAtOnce)
{
    // In sixteenths these are -1 and -0.4, and both round down to index -1, which is step 15. The
    // 256 samples advance the position by only about 0.011 beats, so step 0 is not reached.
    for (const double start : { -0.25, -0.1 })
    {
        Rig rig;
        rig.sidechainConnected = false;
        rig.settings.useSidechain = false;
        rig.settings.usePattern = true;
        // Only bit 15 is set, so a hit can come from no other step.
        rig.settings.patternBits = 0x8000;
        rig.transport = { true, 120.0, true, start };

        const auto out = rig.run (constant (256), {}, { 256 });
        EXPECT_EQ (out.blocks[0].patternHits, 1) << start;
        EXPECT_EQ (out.blocks[0].stepEntered, 15) << start;
        // With a 1 ms attack towards a curve that starts at 0, the gain is already near 0.65 after
        // 20 samples.
        EXPECT_LT (out.left[20] / 0.5f, 0.9f) << "ducks from the first sample, start " << start;
    }
}

TEST (DuckingEngine, StoppedTransportForgetsTheStepAndCountsNoLearnHits)
{
    Rig rig;
    rig.settings.usePattern = true;
    rig.settings.patternBits = 0xFFFF;
    rig.transport = { true, 120.0, true, 0.0 };

    // The boundary to step 1 lies at sample 6000, just past this block, so only step 0 is entered.
    // The hit lies about 0.17 sixteenths in, which rounds to step 0.
    const auto playing = rig.run (constant (6000), kicks (6000, { 1000 }), { 6000 });
    EXPECT_EQ (playing.blocks[0].stepEntered, 0) << "6000 samples: one 16th note";
    EXPECT_EQ (playing.blocks[0].learnHits[0], 1) << "the hit at sample 1000 is nearest step 0";

    // Stopped, the next start enters its step again; counting needs a playing host.
    rig.transport.playing = false;
    // The kick is still detected and counted while stopped; only the pattern clock rests.
    const auto stopped = rig.run (constant (6000), kicks (6000, { 1000 }), { 6000 });
    EXPECT_EQ (stopped.blocks[0].stepEntered, -1);
    EXPECT_EQ (rig.engine.lastStepIndex, kNoStepIndex);
    EXPECT_EQ (stopped.blocks[0].sidechainHits, 1);

    rig.transport.playing = true;
    // The first run left ppq at 0.25 and the stopped run did not move it. Since the remembered
    // step was cleared, step 1 counts as newly entered.
    const auto again = rig.run (constant (512), {}, { 512 });
    EXPECT_EQ (again.blocks[0].stepEntered, 1) << "the position stood at the second step";
    EXPECT_EQ (again.blocks[0].patternHits, 1);
}

TEST (DuckingEngine, MixZeroLeavesOnlyTheOutputGainButTheEnvelopeRuns)
{
    Rig rig;
    rig.settings.mixFactor = 0.0f;
    rig.settings.outputGain = 2.0f;
    const auto out = rig.run (constant (2048), kicks (2048, { 100 }), { 512 });

    // 0.5 times the output gain of 2 is exactly 1, so any trace of the duck in the signal would
    // fail this.
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], 1.0f) << i;

    // The run ends 1948 samples after the kick, still within the 2400 samples where the curve
    // holds 0.
    EXPECT_LT (out.blocks.back().finalGain, 0.1f) << "the meter still sees the duck";
    EXPECT_LT (out.blocks.back().duckPhase, 1.0f);
}

TEST (DuckingEngine, CurveEndingBelowOneLeavesASteadyReduction)
{
    // The last table entry is 0.5, and that entry is what the envelope reads while no duck is
    // running.
    Rig rig ({ { 0.0f, 0.0f }, { 1.0f, 0.5f } });
    const auto out = rig.run (constant (4800), {}, { 512 });
    EXPECT_NEAR (out.left.back() / 0.5f, 0.5f, 1e-3f) << "before any trigger the gain follows the end of the curve";
    EXPECT_EQ (out.blocks.back().duckPhase, 1.0f);
}

// The pipelined pair against two scalar sections, through every way a stretch of the
// block loop enters and leaves it.
TEST (SectionPipeline, MatchesTheScalarCascadeBitForBit)
{
#if defined (__SSE2__)
    // The two sections get different coefficients and a non-zero state each, so swapping them or
    // losing their state in load() would change the output.
    Biquad first, second;
    makeLowPass (first, 44100.0, 150.0, 0.70710678);
    makeLowPass (second, 44100.0, 900.0, 1.3);
    first.z1 = 0.25f;
    second.z2 = -0.125f;

    // Copied before the pipeline starts, so both paths begin from the same state.
    Biquad scalar1 = first, scalar2 = second;
    SectionPipeline pipe;
    pipe.load (first, second);

    uint32_t noise = 99u;
    // A fixed seed makes every run use the same noise. The top 24 bits divided by 2 to the power
    // 23, less 1, give values from -1 up to but not including 1.
    const auto next = [&noise] { noise = noise * 1664525u + 1013904223u; return (float) (noise >> 8) / 8388608.0f - 1.0f; };

    float x = next();
    for (int stretch = 0; stretch < 200; ++stretch)
    {
        pipe.prime (x);

        // Runs 0 to 6 times, so some stretches go straight from prime() to drain() with a single
        // sample.
        for (int k = 0; k < stretch % 7; ++k)
        {
            const float following = next();
            // advance() takes the next input but returns the output for the current one, so the
            // scalar pair is fed x and not following.
            ASSERT_EQ (pipe.advance (following), scalar2.processSample (scalar1.processSample (x))) << stretch;
            x = following;
        }

        // Finishes the sample still in the pipeline. Each stretch must end this way before the
        // next prime(), or before store() reads the state back.
        ASSERT_EQ (pipe.drain(), scalar2.processSample (scalar1.processSample (x))) << stretch;
        x = next();
    }

    Biquad back1, back2;
    pipe.store (back1, back2);
    EXPECT_EQ (back1.z1, scalar1.z1);
    EXPECT_EQ (back1.z2, scalar1.z2);
    EXPECT_EQ (back2.z1, scalar2.z1);
    EXPECT_EQ (back2.z2, scalar2.z2);
#else
    GTEST_SKIP() << "scalar build";
#endif
}
