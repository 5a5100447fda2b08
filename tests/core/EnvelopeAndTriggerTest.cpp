/*
 * Tests the small functions the ducking engine is built from, each without an engine around it.
 * The envelope side covers duck length in samples, curve reading, smoothing and phase. The trigger
 * side covers the mapping from beat position to pattern step and the list of note positions for
 * one block. Expected values are simple enough to work out by hand, and many cases sit on a limit:
 * a position below zero, an index out of range, a full list.
 */
#include "engine/DuckEnvelope.h"
#include "engine/TriggerSources.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillfen;

TEST (DuckLength, SyncAndFreeLengthsWithTheirFloor)
{
    struct Case { float mode, sync, ms; double tempo, rate, expected; };

    // Synced lengths scale with tempo: a sixteenth at 20 BPM is 0.75 s, or 36000 samples. Free
    // lengths use only the milliseconds: 20 ms at 44.1 kHz is 882. The last case would be 3
    // samples and is raised to 16.
    const Case cases[] = {
        { 0, 2, 300, 120.0, 48000.0, 24000.0 },   // "1/4" at 120 BPM
        { 0, 0, 300, 20.0, 48000.0, 36000.0 },    // "1/16" at the slowest tempo
        { 0, 4, 300, 120.0, 48000.0, 96000.0 },   // "1 Bar" is four quarter notes
        { 0, 5, 300, 120.0, 48000.0, 192000.0 },
        { 0, 9, 300, 120.0, 48000.0, 192000.0 },  // out-of-range index clamps to "2 Bars"
        { 0, 2.9f, 300, 120.0, 48000.0, 24000.0 },// truncated, not rounded
        { 1, 2, 20, 120.0, 44100.0, 882.0 },      // "Free"
        { 1, 2, 0.1f, 120.0, 44100.0, 16.0 },     // never shorter than 16 samples
        { 0, 0, 300, 5000.0, 1000.0, 16.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (computeDuckLength (c.mode, c.sync, c.ms, c.tempo, c.rate), c.expected, 1e-6)
            << "mode " << c.mode << " sync " << c.sync << " ms " << c.ms << " tempo " << c.tempo;
}

TEST (DuckEnvelope, CurveReadInterpolatesAndHoldsTheEnd)
{
    // Each entry holds its own position from 0 to 1, so the value read back tells where in the
    // table the read landed.
    float table[kCurveTableEntries];
    for (int k = 0; k < kCurveTableEntries; ++k)
        table[k] = (float) k / 1023.0f;

    EXPECT_FLOAT_EQ (readCurveTable (table, 0, 1023.0), 0.0f);
    // A duck of 2046 samples takes two samples per entry, so sample 1 lies halfway between entries
    // 0 and 1.
    EXPECT_NEAR (readCurveTable (table, 1, 2046.0), 0.5f / 1023.0f, 1e-7f);
    EXPECT_FLOAT_EQ (readCurveTable (table, 1022, 1023.0), 1022.0f / 1023.0f);
    EXPECT_FLOAT_EQ (readCurveTable (table, 1023, 1023.0), 1.0f);
    EXPECT_FLOAT_EQ (readCurveTable (table, kLongAgo, 1023.0), 1.0f);

    // Changing the last entry shows that the held value comes from the table and is not a fixed 1.
    table[1023] = 0.25f;
    EXPECT_FLOAT_EQ (readCurveTable (table, 5000, 1023.0), 0.25f) << "after the duck, the last entry holds";
}

TEST (DuckEnvelope, OnePoleCoefficientCoversSixtyThreePercentInItsTime)
{
    const float coeff = onePoleCoefficient (10.0f, 48000.0f);
    EXPECT_FLOAT_EQ (coeff, 1.0f - std::exp (-1.0f / (10.0f * 0.001f * 48000.0f)));

    float g = 1.0f;
    // 480 samples are 10 ms. Each step leaves exp(-1/480) of the distance, so exp(-1), about 0.37,
    // remains.
    for (int i = 0; i < 480; ++i)
        g = smoothTowards (g, 0.0f, coeff, 0.0f);

    EXPECT_NEAR (g, std::exp (-1.0f), 1e-3f);
}

TEST (DuckEnvelope, SmoothingUsesAttackDownAndSmoothUp)
{
    // The first coefficient is for a falling gain, the second for a rising one.
    EXPECT_FLOAT_EQ (smoothTowards (1.0f, 0.0f, 0.5f, 0.1f), 0.5f);
    EXPECT_FLOAT_EQ (smoothTowards (0.0f, 1.0f, 0.5f, 0.1f), 0.1f);
    EXPECT_FLOAT_EQ (smoothTowards (0.5f, 0.5f, 0.5f, 0.1f), 0.5f);
}

TEST (DuckEnvelope, PhaseIsExactlyOneOnceTheDuckIsOver)
{
    EXPECT_FLOAT_EQ (duckPhaseOf (0, 100.0), 0.0f);
    EXPECT_FLOAT_EQ (duckPhaseOf (50, 100.0), 0.5f);
    // Exact on purpose: a phase of 1 stands for no duck running, and callers can compare with it
    // directly.
    EXPECT_EQ (duckPhaseOf (100, 100.0), 1.0f);
    EXPECT_EQ (duckPhaseOf (kLongAgo, 100.0), 1.0f);
}

TEST (PatternClock, SixteenthIndicesAndStepsAcrossZero)
{
    struct Case { double ppq; int64_t index; int step; };

    // Indices round down, not towards zero, and steps wrap into 0 to 15: -0.01 gives index -1 and
    // step 15, -1.0 gives index -4 and step 12.
    const Case cases[] = {
        { 0.0, 0, 0 }, { 0.2499, 0, 0 }, { 0.25, 1, 1 }, { 3.99, 15, 15 }, { 4.0, 16, 0 },
        { -0.25, -1, 15 }, { -0.01, -1, 15 }, { -1.0, -4, 12 }, { -4.0, -16, 0 },
        { 0.25 - 1e-9, 1, 1 },  // a boundary missed by rounding still counts as the new step
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (sixteenthIndexAt (c.ppq), c.index) << c.ppq;
        EXPECT_EQ (stepOfIndex (sixteenthIndexAt (c.ppq)), c.step) << c.ppq;
    }

    EXPECT_NE (sixteenthIndexAt (-0.1), kNoStepIndex) << "no real position is mistaken for 'none'";
    // 0.99 beats is 3.96 sixteenths, which is nearest to 4 although the clock is still in step 3.
    EXPECT_EQ (stepOfIndex (nearestSixteenthAt (0.99)), 4) << "learning counts on the nearest step";
    EXPECT_EQ (stepOfIndex (nearestSixteenthAt (-0.1)), 0);
}

TEST (MidiTriggerList, FiltersClampsAndCapsNoteOns)
{
    MidiTriggerList list;
    // Status 0x93 is a note-on on the fourth MIDI channel, so the list must not depend on the
    // channel.
    const uint8_t noteOn[] = { 0x93, 36, 100 };
    const uint8_t otherNote[] = { 0x90, 38, 100 };
    // By MIDI convention a note-on with velocity 0 is a note-off.
    const uint8_t silentOn[] = { 0x90, 36, 0 };
    const uint8_t noteOff[] = { 0x80, 36, 64 };

    list.addEvent (noteOn, 3, -5, 64, -1);
    list.addEvent (silentOn, 3, 10, 64, -1);
    list.addEvent (noteOff, 3, 11, 64, -1);
    list.addEvent (otherNote, 3, 12, 64, 36);
    list.addEvent (noteOn, 3, 20, 64, 36);
    list.addEvent (noteOn, 3, 20, 64, 36);
    list.addEvent (noteOn, 3, 900, 64, 36);

    // The kept positions are 0 (from -5), 20, 20 and 63 (from 900 in a block of 64).
    ASSERT_EQ (list.count, 4);
    EXPECT_EQ (list.positions[0], 0);
    EXPECT_EQ (list.positions[3], 63);

    // Queried in rising order, as the engine moves through a block.
    EXPECT_EQ (list.takeDue (0), 1);
    EXPECT_EQ (list.takeDue (19), 0);
    EXPECT_EQ (list.takeDue (20), 2) << "two notes on one sample count twice";
    EXPECT_EQ (list.takeDue (63), 1);

    list.clear();
    for (int i = 0; i < 100; ++i)
        list.addEvent (noteOn, 3, i, 128, -1);
    // Notes beyond the capacity are dropped without disturbing the count.
    EXPECT_EQ (list.count, MidiTriggerList::kMaxPositions);
}
