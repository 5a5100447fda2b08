// The engine with the "Kick" detector: the main pair comes out kickLookAheadSamples
// late and every trigger with it, so once a host has made up for the latency the ducks
// land where their kicks, notes and steps are.

#include "curve/FactoryPrograms.h"
#include "engine/DuckEnvelope.h"
#include "engine/DuckingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace quillfen;

namespace
{
    // At 120 BPM a beat is 24000 samples at this rate and a 16th 6000, which the step positions in
    // the tests below are worked out from.
    constexpr double kRate = 48000.0;

    // A curve that falls to 0 at once and climbs back in a straight line: each restart is
    // the one sample where the gain is exactly 0 after being above it.
    struct Rig
    {
        DuckingEngine engine;
        DuckSettings settings;
        DuckTransport transport;
        float table[kCurveTableEntries];

        Rig()
        {
            // Dividing by the entry count less one makes the last entry exactly 1, so the ramp
            // spans the full gain range from 0.
            for (int i = 0; i < kCurveTableEntries; ++i)
                table[i] = (float) i / (float) (kCurveTableEntries - 1);

            settings.detector = DetectorKind::kick;
            // With both coefficients at 1 the gain follows the table without lag. A smoothed gain
            // would only approach 0, and restartsIn looks for an exact 0.
            settings.attackCoeff = settings.smoothCoeff = 1.0f;
            // The gap comes to 2880 samples and the duck to 1920, so a duck has ended before the
            // next trigger can be accepted.
            settings.duckGapSamples = (int64_t) (0.06 * kRate);
            settings.duckLength = 0.04 * kRate;
            engine.prepare (kRate);
        }

        struct Output
        {
            std::vector<float> left, right;
            std::vector<DuckBlockResult> blocks;
        };

        // Plays main through the engine in place, on both channels, cycling through blockSizes
        // until the input is used up. Notes are positions in the whole run, not in a block. Engine
        // and transport keep their state afterwards, so a test that needs a fresh start needs a
        // new Rig.
        Output run (const std::vector<float>& main, const std::vector<float>& sidechain, const std::vector<int>& blockSizes,
                    const std::vector<int>& notes = {}, bool countLearnHits = false)
        {
            Output out { main, main, {} };
            const int total = (int) main.size();

            for (int start = 0, b = 0; start < total; ++b)
            {
                // The last block is cut to what is left: 110000 samples in blocks of 512 end with
                // one of 432.
                const int n = std::min (blockSizes[(size_t) b % blockSizes.size()], total - start);
                // Without this the notes of the previous block would still be queued and would
                // trigger again.
                engine.midiTriggers.clear();

                for (const int at : notes)
                    if (at >= start && at < start + n)
                    {
                        const uint8_t noteOn[] = { 0x90, 36, 100 };
                        // The event wants an offset within the block. With sizes 256, 77 and 1024
                        // the third block starts at 333, so a note at 1000 goes in at 667.
                        engine.midiTriggers.addEvent (noteOn, 3, at - start, n, -1);
                    }

                // An empty sidechain is passed as null, because adding start to an empty vector's
                // data() would point nowhere valid. The tests that leave it empty also turn
                // useSidechain off.
                const DuckBlock block { out.left.data() + start, out.right.data() + start,
                                        sidechain.empty() ? nullptr : sidechain.data() + start,
                                        sidechain.empty() ? nullptr : sidechain.data() + start, n, table };
                out.blocks.push_back (engine.process (block, settings, transport, countLearnHits));

                // Moved on only after process, so the engine sees the position of each block's
                // first sample.
                if (transport.playing && transport.havePpq)
                    transport.ppq += n * beatsPerSampleOf (transport.tempoUsed, kRate);

                start += n;
            }

            return out;
        }
    };

    // Expects a constant, positive input level. A run of zeros counts once, at its first sample,
    // and the silence at the head of the delay not at all, since no gain above 0 comes before it.
    std::vector<int> restartsIn (const std::vector<float>& out, float in)
    {
        std::vector<int> at;
        for (size_t i = 1; i < out.size(); ++i)
            if (out[i] == 0.0f && out[i - 1] / in > 0.0f)
                at.push_back ((int) i);
        return at;
    }

    // An acoustic-like kick: a 55 Hz body falling from 90 Hz, a beater thump at 700 Hz
    // for the first 3 ms, no stick click.
    std::vector<float> kickAt (int samples, const std::vector<int>& starts, float level = 0.7f)
    {
        std::vector<float> signal ((size_t) samples, 0.0f);
        constexpr double twoPi = 6.283185307179586;

        for (const int start : starts)
        {
            double phase = 0.0;
            for (int i = 0; i < (int) (0.3 * kRate) && start + i < samples; ++i)
            {
                const double t = i / kRate;
                // The pitch changes with every sample, so the phase is summed step by step;
                // multiplying t by the current frequency would bend the pitch wrongly.
                phase += twoPi * (55.0 + 35.0 * std::exp (-t / 0.015)) / kRate;
                // The linear fade reaches 0 at 3 ms, 144 samples in, so the thump ends without a
                // step that would sound like a click.
                const double thump = t < 0.003 ? 0.5 * std::sin (twoPi * 700.0 * t) * (1.0 - t / 0.003) : 0.0;
                // Added rather than assigned, so a kick that starts within the 300 ms of an
                // earlier one sounds on top of it.
                signal[(size_t) (start + i)] += level * (float) (std::exp (-t / 0.08) * std::sin (phase) + thump);
            }
        }

        return signal;
    }
}

TEST (KickLookAhead, IsAFewMillisecondsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const int n = kickLookAheadSamples (rate);
        EXPECT_GE (n, (int) (0.002 * rate)) << rate;
        // The extra sample leaves room for rounding up: at 48 kHz the allowed range is 96 to 961.
        EXPECT_LE (n, (int) (0.020 * rate) + 1) << rate;
        EXPECT_LT (n, LookAheadDelay::kCapacity);
    }
}

TEST (KickLookAhead, MainPairComesOutExactlyTheLookAheadLate)
{
    Rig rig;
    rig.settings.useSidechain = false;
    const int lookAhead = kickLookAheadSamples (kRate);

    std::vector<float> main (6000);
    // The 0.1 offset makes the very first sample non-zero, so the end of the delay's silence is
    // visible to the sample.
    for (size_t i = 0; i < main.size(); ++i)
        main[i] = 0.3f * (float) std::sin ((double) i * 0.01) + 0.1f;

    const auto out = rig.run (main, {}, { 512 });

    for (int i = 0; i < lookAhead; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << "the delay starts from silence";

    for (size_t i = (size_t) lookAhead; i < main.size(); ++i)
    {
        // Exact equality also demands a gain of exactly 1 while nothing triggers.
        ASSERT_EQ (out.left[i], main[i - (size_t) lookAhead]) << i;
        ASSERT_EQ (out.right[i], main[i - (size_t) lookAhead]) << i;
    }
}

TEST (KickLookAhead, NotesAndStepsDuckTheLookAheadLateWithTheAudio)
{
    const int lookAhead = kickLookAheadSamples (kRate);

    {
        Rig rig;
        rig.settings.useSidechain = false;
        rig.settings.useMidi = true;
        // The note at 9001 falls within the gap after the one at 9000 and adds no restart to the
        // expected list.
        const std::vector<int> notes { 1000, 9000, 9001, 30000 };
        const auto out = rig.run (std::vector<float> (40000, 0.5f), {}, { 256, 77, 1024 }, notes);
        EXPECT_EQ (restartsIn (out.left, 0.5f), (std::vector<int> { 1000 + lookAhead, 9000 + lookAhead, 30000 + lookAhead }));
    }

    {
        Rig rig;
        rig.settings.useSidechain = false;
        rig.settings.usePattern = true;
        rig.settings.patternBits = 0x0101;              // steps 0 and 8
        rig.transport = { true, 120.0, true, -0.25 };   // a 16th (6000 samples) before step 0
        const auto out = rig.run (std::vector<float> (110000, 0.5f), {}, { 512 });
        // Step 0 comes after 6000 samples, step 8 two beats later at 54000, and step 0 again at
        // 102000 once the 16 steps (96000 samples) have gone round.
        EXPECT_EQ (restartsIn (out.left, 0.5f), (std::vector<int> { 6000 + lookAhead, 54000 + lookAhead, 102000 + lookAhead }));
    }
}

TEST (KickLookAhead, KickDucksStartOnTheKicksFirstSampleAndLearnOnItsStep)
{
    Rig rig;
    rig.transport = { true, 120.0, true, 0.0 };
    const int lookAhead = kickLookAheadSamples (kRate);
    // Steps 0, 4 and 9 (a 16th is 6000 samples), the last 30 samples early.
    const std::vector<int> kicks { 2000, 24000, 53970 };
    const auto out = rig.run (std::vector<float> (80000, 0.5f), kickAt (80000, kicks), { 512 }, {}, true);

    const auto restarts = restartsIn (out.left, 0.5f);
    // Asserted first, because the loop below indexes restarts by kick.
    ASSERT_EQ (restarts.size(), kicks.size());

    for (size_t k = 0; k < kicks.size(); ++k)
        EXPECT_NEAR (restarts[k] - lookAhead, kicks[k], 0.002 * kRate) << "kick " << k;

    int learnt[16] {};
    for (const auto& b : out.blocks)
        for (int s = 0; s < 16; ++s)
            learnt[s] += b.learnHits[s];

    // The third kick is at 53970, or 8.995 steps: rounding down would credit step 8, yet it has to
    // count for step 9.
    EXPECT_EQ (learnt[0], 1);
    EXPECT_EQ (learnt[4], 1);
    EXPECT_EQ (learnt[9], 1);
}

TEST (KickLookAhead, OutputDoesNotDependOnHowTheRunIsSplitIntoBlocks)
{
    const int total = 60000;
    std::vector<float> main ((size_t) total);
    for (int i = 0; i < total; ++i)
        main[(size_t) i] = 0.4f * (float) std::sin (i * 0.013);

    const auto sidechain = kickAt (total, { 300, 9000, 20000, 33333, 47000 });
    // These include the first and last sample of the run, and 256, the last sample of a 257 block.
    const std::vector<int> notes { 0, 255, 256, 4000, 30000, 51200, 59999 };

    const auto render = [&] (const std::vector<int>& blockSizes)
    {
        // A new Rig for each split, so no delay, detector or gain state carries over from the
        // previous render.
        Rig rig;
        rig.settings.useMidi = true;
        return rig.run (main, sidechain, blockSizes, notes);
    };

    const auto whole = render ({ 8192 });
    int hits = 0;
    for (const auto& b : whole.blocks)
        hits += b.sidechainHits;
    // Makes sure all five kicks trigger, so that the comparison below covers kick ducks and not
    // just notes.
    ASSERT_EQ (hits, 5);

    for (const auto& sizes : { std::vector<int> { 1 }, std::vector<int> { 3, 255, 1, 1024, 17 }, std::vector<int> { 257, 4096 } })
    {
        const auto split = render (sizes);
        EXPECT_EQ (split.left, whole.left) << "first block size " << sizes[0];
        EXPECT_EQ (split.right, whole.right);
    }
}

// Switching between blocks drops what the other detector held: no garbage, nothing
// that is not a number, and "Kick" starts again from silence.
TEST (KickLookAhead, SwitchingDetectorsBetweenBlocksIsClean)
{
    Rig rig;
    rig.settings.useMidi = true;
    const int total = 48000;
    std::vector<float> main ((size_t) total, 0.5f);
    const auto sidechain = kickAt (total, { 1000, 13000, 25000, 37000 });
    const int lookAhead = kickLookAheadSamples (kRate);

    std::vector<float> left = main, right = main;
    const int block = 1000;

    for (int start = 0, b = 0; start < total; start += block, ++b)
    {
        // The blocks go kick, kick, peak, so every third block from block 0 on starts "Kick"
        // afresh, while the one after it must carry on from what the delay holds.
        rig.settings.detector = b % 3 == 2 ? DetectorKind::peak : DetectorKind::kick;
        const bool kickStarts = rig.settings.detector == DetectorKind::kick && (b == 0 || b % 3 == 0);
        rig.engine.midiTriggers.clear();
        const uint8_t noteOn[] = { 0x90, 36, 100 };
        rig.engine.midiTriggers.addEvent (noteOn, 3, 500, block, -1);

        const DuckBlock audio { left.data() + start, right.data() + start, sidechain.data() + start, sidechain.data() + start,
                                block, rig.table };
        rig.engine.process (audio, rig.settings, rig.transport, false);

        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[(size_t) (start + i)])) << start + i;
            ASSERT_GE (left[(size_t) (start + i)], 0.0f);
            // The input is a constant 0.5, so anything above it would mean a gain over 1 or
            // leftover samples.
            ASSERT_LE (left[(size_t) (start + i)], 0.5f);
        }

        // The look-ahead is at most 961 samples at this rate, so the silence fits in one block of
        // 1000.
        if (kickStarts)
            for (int i = 0; i < lookAhead; ++i)
                ASSERT_EQ (left[(size_t) (start + i)], 0.0f) << "block " << b << ": the delay starts from silence";
    }
}
