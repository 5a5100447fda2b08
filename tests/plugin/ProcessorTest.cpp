/*
 * Checks the audio processor the way a host uses it: parameters, bus layouts, triggers, duck
 * timing and the counters it publishes. Some tests call a bare QuillfenSidechain; the others go
 * through ProcessorHarness, which sends audio, note events and a play head through the processor
 * and hands back the output. A harness test sets parameters and play head first, then calls run,
 * then reads the atomics or looks for duck starts in the output. Hit counters and duck phase carry
 * on from one run to the next in the same harness, so the order of runs within a test matters.
 */
#include "support/ProcessorHarness.h"

#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quillfen;
using quillfen::test::ProcessorHarness;

namespace
{
    // The cast picks JUCE's overload with an integer velocity of 0 to 127; the float overload
    // expects 0 to 1.
    juce::MidiMessage noteOn (int note, int velocity = 100, int channel = 1)
    {
        return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
    }
}

TEST (Processor, DefaultsAreProgramZero)
{
    QuillfenSidechain p;

    struct Expected { const char* id; float value; };
    const Expected defaults[] = {
        { "usesc", 1 }, { "usemidi", 0 }, { "usepat", 0 }, { "thr", -30 }, { "scfreq", 200 }, { "mingap", 60 },
        { "midinote", -1 }, { "pattern", 4369 }, { "lenmode", 0 }, { "lensync", 2 }, { "lenms", 300 },
        { "depth", 100 }, { "att", 1 }, { "smooth", 3 }, { "mix", 100 }, { "out", 0 }, { "scdet", 0 },
    };

    // Compared within a few float steps, since a skewed range does not give back its plain value
    // exactly.
    for (const auto& d : defaults)
        EXPECT_FLOAT_EQ (p.getParameterPlain (d.id), d.value) << d.id;

    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Construction has already staged one table; a later curve change adds one, which other tests
    // count on.
    EXPECT_EQ (p.stagedTableVersion.load(), 1);
    EXPECT_EQ (p.getCurvePoints().size(), 4u);
    EXPECT_EQ (p.getNumPrograms(), 13);
}

TEST (Processor, ParameterOrderNamesAndSkewCentres)
{
    QuillfenSidechain p;
    const auto& params = p.getParameters();
    // ASSERT rather than EXPECT, since the loop below indexes 17 entries.
    ASSERT_EQ (params.size(), 17);

    const char* names[] = { "Trigger: Audio Sidechain", "Trigger: MIDI", "Trigger: Pattern", "SC Threshold", "SC Kick Filter",
                            "Min Gap", "MIDI Note (-1 = any)", "Pattern", "Length Mode", "Length (sync)", "Length (ms)",
                            "Depth", "Attack", "Smooth", "Mix", "Output", "SC Detector" };

    for (int i = 0; i < 17; ++i)
    {
        // getParameters hands out JUCE's base type, which has no parameter ID, hence the cast.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), kParameterIds[i]);
        EXPECT_EQ (ranged->getName (100), names[i]);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
    }

    struct Centre { const char* id; float plain; };
    // The normalised value 0.5 must land on the skew centre. The tolerance is relative: 0.002 for
    // a centre of 200, 0.00003 for one of 3.
    for (const auto c : { Centre { "scfreq", 200 }, Centre { "mingap", 80 }, Centre { "lenms", 300 },
                          Centre { "att", 3 }, Centre { "smooth", 10 } })
        EXPECT_NEAR (p.apvts.getParameter (c.id)->convertFrom0to1 (0.5f), c.plain, c.plain * 1e-5f) << c.id;

    // The detector: a choice of two, "Peak" the default.
    auto* detector = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("scdet"));
    ASSERT_NE (detector, nullptr);
    EXPECT_EQ (detector->choices, juce::StringArray ({ "Peak", "Kick" }));
    EXPECT_EQ (detector->getIndex(), 0);
    // AudioParameterChoice keeps this override private, so the call goes through the base class.
    // The result is normalised: index 0 of the two choices is 0.
    EXPECT_EQ (static_cast<juce::RangedAudioParameter*> (detector)->getDefaultValue(), 0.0f);
}

TEST (Processor, SetParameterPlainSnapsToTheRange)
{
    QuillfenSidechain p;

    struct Case { const char* id; float set, expected; };
    // Values outside the range go to the nearer end (150 to 100, -7 to -1), others to the nearest
    // step (-5.04 to -5, 1.6 to 2, 3.333 to 3.33). 65535 has all 16 pattern bits set and still
    // fits a float exactly.
    const Case cases[] = {
        { "depth", 150.0f, 100.0f }, { "thr", -5.04f, -5.0f }, { "lensync", 1.6f, 2.0f },
        { "pattern", 65535.0f, 65535.0f }, { "pattern", 0.0f, 0.0f }, { "midinote", -7.0f, -1.0f },
        { "out", 3.333f, 3.33f }, { "usemidi", 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        p.setParameterPlain (c.id, c.set);
        EXPECT_NEAR (p.getParameterPlain (c.id), c.expected, 1e-4f) << c.id << " = " << c.set;
    }

    p.setParameterPlain ("nope", 1.0f); // ignored
}

// Any float may be passed: the infinities snap to the ends, a NaN changes nothing.
TEST (Processor, SetParameterPlainTakesInfinitiesAndIgnoresNaN)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const char* id : kParameterIds)
    {
        QuillfenSidechain p;
        auto* parameter = p.apvts.getParameter (id);
        const auto& range = parameter->getNormalisableRange();

        p.setParameterPlain (id, inf);
        EXPECT_EQ (p.getParameterPlain (id), range.end) << id;
        p.setParameterPlain (id, -inf);
        EXPECT_EQ (p.getParameterPlain (id), range.start) << id;
        // The value stands at the start of the range from the step before. A stored NaN would fail
        // both checks below, because NaN equals nothing.
        p.setParameterPlain (id, nan);
        EXPECT_EQ (p.getParameterPlain (id), range.start) << id;
        EXPECT_EQ (parameter->getValue(), 0.0f) << id;
    }
}

TEST (Processor, BusLayouts)
{
    QuillfenSidechain p;
    using Set = juce::AudioChannelSet;

    // Set::disabled() adds a sidechain bus without channels, while nullopt leaves that bus out of
    // the layout altogether. Both must be accepted.
    const auto layout = [] (Set in, Set out, std::optional<Set> sidechain)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        if (sidechain)
            l.inputBuses.add (*sidechain);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::disabled())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), std::nullopt)));
    // A sidechain that has channels must be stereo, and so must the main input and output.
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::create5point1())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::mono(), Set::stereo(), Set::disabled())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::mono(), Set::disabled())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1(), Set::disabled())));
}

TEST (Processor, UnusableBlocksPassUntouchedAndLoseTheirMidi)
{
    QuillfenSidechain p;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    // Not prepared yet: a MIDI trigger cannot duck, audio is bit-identical.
    buffer.clear();
    for (int j = 0; j < 64; ++j) { buffer.setSample (0, j, 0.3f); buffer.setSample (1, j, -0.7f); }
    p.setParameterPlain ("usemidi", 1.0f);
    midi.addEvent (noteOn (36), 0);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (buffer.getSample (0, 63), 0.3f);
    EXPECT_EQ (buffer.getSample (1, 63), -0.7f);
    // The note was dropped without being counted.
    EXPECT_EQ (p.midiHitCount.load(), 0);

    p.prepareToPlay (48000.0, 64);

    // Zero samples, and a single channel.
    juce::AudioBuffer<float> empty (2, 0), mono (1, 64);
    mono.clear();
    mono.setSample (0, 10, 0.5f);
    // processBlock empties the MIDI buffer even for a block it cannot use, so the note has to be
    // added again before the next call.
    midi.addEvent (noteOn (36), 0);
    p.processBlock (empty, midi);
    EXPECT_TRUE (midi.isEmpty());
    midi.addEvent (noteOn (36), 0);
    p.processBlock (mono, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (mono.getSample (0, 10), 0.5f);
    EXPECT_EQ (p.midiHitCount.load(), 0) << "nothing runs for unusable blocks";
    // 99 is what the field holds until a usable block has been processed.
    EXPECT_EQ (p.scSilentSeconds.load(), 99.0f) << "nothing is published either";
}

TEST (Processor, AudioIsBitIdenticalUntilTheFirstTrigger)
{
    ProcessorHarness h (true);
    std::vector<float> in ((size_t) 48000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * (float) std::sin ((double) i * 0.01);

    // The sidechain is connected but silent, so it stays below the threshold of -30 and starts no
    // duck. The comparison below is exact, so even a multiplication that rounds would fail.
    const auto out = h.run (in, std::vector<float> (in.size(), 0.0f));

    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i], in[i]) << i;

    EXPECT_TRUE (h.processor.scConnected.load());
    // Gain 1 and phase 1 are the state at rest. During a duck the phase runs towards 1, as the
    // tempo tests measure.
    EXPECT_EQ (h.processor.currentGain.load(), 1.0f);
    EXPECT_EQ (h.processor.duckPhase.load(), 1.0f);
}

TEST (Processor, MidiTriggersWithNoteFilterAndLimit)
{
    ProcessorHarness h (false, 48000.0, 512);
    h.set ("usesc", 0.0f);
    h.set ("usemidi", 1.0f);
    h.set ("midinote", 36.0f);

    // Positions count from the start of the run, not of a block: 9000 falls into the 512-sample
    // block that starts at 8704, at offset 296.
    std::vector<std::pair<int, juce::MidiMessage>> midi {
        { 1000, noteOn (38) },          // filtered out
        { 5000, noteOn (36, 0) },       // velocity 0 is a note-off
        { 9000, noteOn (36, 100, 10) }, // any channel
        { 9000, noteOn (36) },          // same sample: one duck, two hits
    };

    const auto out = h.run (ProcessorHarness::constant (40000), {}, midi);
    // constant() gives samples of 0.5, so that is the level passed to duckStarts.
    const auto starts = ProcessorHarness::duckStarts (out, 0.5f);
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_NEAR (starts[0], 9000, 10);
    // Notes are counted once they pass the filter: 38 and the one with velocity 0 do not, the two
    // at sample 9000 do, although they start a single duck.
    EXPECT_EQ (h.processor.midiHitCount.load(), 2);

    // "usemidi" off: the counter moves, nothing ducks.
    h.set ("usemidi", 0.0f);
    const auto quiet = h.run (ProcessorHarness::constant (30000), {}, { { 100, noteOn (36) } });
    EXPECT_TRUE (ProcessorHarness::duckStarts (quiet, 0.5f).empty());
    // The counter adds up across runs: 2 from the first, 1 from this one.
    EXPECT_EQ (h.processor.midiHitCount.load(), 3);
}

TEST (Processor, AtMostSixtyFourMidiTriggersPerBlock)
{
    ProcessorHarness h (false, 48000.0, 512);
    std::vector<std::pair<int, juce::MidiMessage>> midi;
    // All 100 notes fall into one 512-sample block. "usemidi" is still off, its default, which
    // does not stop the counting, and "midinote" is at -1, so note 40 passes.
    for (int i = 0; i < 100; ++i)
        midi.push_back ({ i, noteOn (40) });

    h.run (ProcessorHarness::constant (512), {}, midi);
    EXPECT_EQ (h.processor.midiHitCount.load(), 64);
}

TEST (Processor, PatternClockFiresOnTheMaskWithAMovingPlayHead)
{
    ProcessorHarness h (false, 48000.0, 480);
    h.set ("usesc", 0.0f);
    h.set ("usepat", 1.0f);
    h.set ("lensync", 0.0f);  // "1/16": each duck is over before the next quarter note
    h.playHead.playing = true;
    h.playHead.ppq = 0.0;

    // 96000 samples are two seconds: four quarter notes, or 16 steps of 6000 samples. The default
    // pattern 4369 is 0x1111, so steps 0, 4, 8 and 12 fire, at samples 0, 24000, 48000 and 72000.
    const auto out = h.run (ProcessorHarness::constant (96000));
    const auto starts = ProcessorHarness::duckStarts (out, 0.5f);

    // Every quarter note at 120 BPM, starting on the very first sample.
    ASSERT_EQ (starts.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (starts[(size_t) k], k * 24000, 8);

    EXPECT_EQ (h.processor.patternHitCount.load(), 4);
    EXPECT_TRUE (h.processor.hostPlaying.load());
    // Step 15 began at sample 90000 and is the last one the run reached.
    EXPECT_EQ (h.processor.currentStep.load(), 15);

    h.playHead.playing = false;
    h.run (ProcessorHarness::constant (480));
    // A stopped transport has no current step, which is published as -1.
    EXPECT_EQ (h.processor.currentStep.load(), -1);
    EXPECT_FALSE (h.processor.hostPlaying.load());
}

TEST (Processor, PlayingWithoutAPositionFiresNoSteps)
{
    ProcessorHarness h (false, 48000.0, 256);
    h.set ("usepat", 1.0f);
    h.playHead.playing = true;
    // These two blocks still have a position and bring the single hit expected at the end.
    h.run (ProcessorHarness::constant (512));
    const int step = h.processor.currentStep.load();

    h.playHead.ppq = {};
    // At 120 BPM this second spans eight steps, two of them in the default pattern, so a clock
    // that ran on without a position would raise the count.
    h.run (ProcessorHarness::constant (48000));
    EXPECT_EQ (h.processor.currentStep.load(), step);
    EXPECT_EQ (h.processor.patternHitCount.load(), 1);
}

TEST (Processor, CurveChangeReachesTheAudioAtTheNextBlock)
{
    ProcessorHarness h (false, 48000.0, 256);
    h.run (ProcessorHarness::constant (256));
    const int before = h.processor.stagedTableVersion.load();

    // A flat curve makes the expected gain the same at any phase.
    h.processor.setCurvePoints ({ { 0.0f, 0.25f }, { 1.0f, 0.25f } });
    EXPECT_EQ (h.processor.stagedTableVersion.load(), before + 1);

    // No trigger fires in this run. At rest the gain follows the end of the curve, so an end point
    // of 0.25 turns the audio down even without a duck. The check reads the last sample, which
    // gives the smoothing a full second to settle.
    const auto out = h.run (ProcessorHarness::constant (48000));
    EXPECT_NEAR (out.back() / 0.5f, 0.25f, 1e-3f);

    float table[kCurveTableSize];
    h.processor.getCurveTable (table);
    EXPECT_FLOAT_EQ (table[0], 0.25f);
    EXPECT_FLOAT_EQ (table[1023], 0.25f);
}

TEST (Processor, TempoBelowTwentyIsUsedAsTwenty)
{
    ProcessorHarness h (false, 48000.0, 512);
    h.set ("usesc", 0.0f);
    h.set ("usemidi", 1.0f);
    h.set ("lensync", 0.0f);   // "1/16" at 20 BPM: 36000 samples
    // At 20 BPM a quarter note lasts 3 seconds and a sixteenth 0.75, or 36000 samples. If 10 BPM
    // were used as given, the duck would take 72000 samples and the phase would be 0.25 at the
    // check below.
    h.playHead.bpm = 10.0;

    h.run (ProcessorHarness::constant (512), {}, { { 0, noteOn (36) } });
    // The duck goes on across runs: 512 + 17488 = 18000 samples, half of 36000.
    h.run (ProcessorHarness::constant (18000 - 512));
    EXPECT_NEAR (h.processor.duckPhase.load(), 0.5f, 1e-3f);
}

// A host that reports a NaN or infinite tempo or position gets the same treatment as
// one that reports none: 120 BPM, and no step clock.
TEST (Processor, NonFiniteTempoOrPositionCountsAsNone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double bpm, ppq; bool tempoGiven, positionGiven; };

    for (const auto c : { Case { nan, 0.0, false, true }, Case { inf, 0.0, false, true }, Case { -inf, 0.0, false, true },
                          Case { 120.0, nan, true, false }, Case { 120.0, inf, true, false }, Case { 120.0, -inf, true, false } })
    {
        ProcessorHarness h (false, 48000.0, 512);
        h.set ("usesc", 0.0f);
        h.set ("usemidi", 1.0f);
        h.set ("usepat", 1.0f);
        // With all 16 steps set, a usable position is sure to bring hits, one every 6000 samples.
        h.set ("pattern", 0xFFFF);
        // 500 ms are 24000 samples, more than the 12000 of the run.
        h.set ("mingap", 500.0f);    // later steps cannot restart the duck
        h.playHead.playing = true;
        h.playHead.bpm = c.bpm;
        h.playHead.ppq = c.ppq;

        // "1/4" at 120 BPM is 24000 samples: half-way after 12000.
        const auto out = h.run (ProcessorHarness::constant (12000), {}, { { 0, noteOn (36) } });
        const auto label = ::testing::Message() << "bpm " << c.bpm << ", ppq " << c.ppq;

        // Where the position is unusable the MIDI note alone starts the duck, so the phase can be
        // checked in all six cases.
        EXPECT_NEAR (h.processor.duckPhase.load(), 0.5f, 1e-3f) << label;
        EXPECT_EQ (h.processor.patternHitCount.load() > 0, c.positionGiven) << label;
        EXPECT_EQ (h.processor.currentStep.load() >= 0, c.positionGiven) << label;
        // A NaN that got into the duck's timing could spread to the samples.
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return std::isfinite (v); })) << label;
    }
}
