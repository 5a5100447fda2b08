// Audio, MIDI and transport through the loaded module, block by block as a DAW sends them.

#include "HostTestSupport.h"

// Silences shadowing warnings for this one header; the tests below are still checked for them.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include "plugin/LearnControl.h"
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    // Samples in one second at 48 kHz, so buffer lengths and times below read as fractions of a
    // second.
    constexpr int kSecond = 48000;

    // One note in a buffer of its own, with the note-off 2400 samples (50 ms) after the note-on.
    // Channels count from 1.
    juce::MidiBuffer noteOnAt (int sample, int note, int velocity, int channel = 1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), sample);
        midi.addEvent (juce::MidiMessage::noteOff (channel, note), sample + 2400);
        return midi;
    }
}

//==============================================================================
struct PassThroughCase
{
    const char* name;
    bool sidechainOn, kicksOnSidechain, useMidi;
};

class UntriggeredAudio : public HostedModule, public ::testing::WithParamInterface<PassThroughCase> {};

// The default curve ends at 1, so until a trigger arrives the gain is exactly 1.
TEST_P (UntriggeredAudio, PassesBitIdentical)
{
    // Each case withholds the trigger in a different way: kicks with the sidechain trigger off,
    // the trigger on with a silent sidechain, or the MIDI trigger on with no notes.
    const auto& c = GetParam();
    const auto in = noise (2 * kSecond);

    set ("usesc", c.sidechainOn ? 1 : 0);
    set ("usemidi", c.useMidi ? 1 : 0);

    const auto sidechain = c.kicksOnSidechain ? kicks (2 * kSecond, every (0, kSecond / 2, 2 * kSecond))
                                              : std::vector<float> ((size_t) (2 * kSecond), 0.0f);
    const auto out = render (in, sidechain);

    // Must be an assertion that stops the test: the mismatch call below walks the input by the
    // output's length and would read past a shorter input.
    ASSERT_EQ (out.size(), in.size());
    EXPECT_TRUE (out == in) << "first difference at " << (std::mismatch (out.begin(), out.end(), in.begin()).first - out.begin());
}

// The generator puts the case's name into the test name, so names have to be unique and purely
// alphanumeric.
INSTANTIATE_TEST_SUITE_P (Cases, UntriggeredAudio, ::testing::Values (
    PassThroughCase { "SidechainTriggerOffWithKicks", false, true, false },
    PassThroughCase { "SilentSidechain", true, false, false },
    PassThroughCase { "MidiOnButNoNotes", false, true, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HostedModule, WithoutASidechainBusTheDefaultProgramPassesAudioUnchanged)
{
    const auto in = noise (kSecond);
    EXPECT_TRUE (render (in) == in);
}

//==============================================================================
struct DepthCase
{
    double depth;
    float lowest, highest;  // bounds of the minimum gain just after each kick
};

// Runs at full and at half depth, which shows that the depth setting scales the duck and does not
// merely switch it on.
class SidechainKicks : public HostedModule, public ::testing::WithParamInterface<DepthCase> {};

TEST_P (SidechainKicks, DuckAtEachKickAndRecoverBeforeTheNext)
{
    const auto& c = GetParam();
    const int length = 3 * kSecond;
    // The first kick comes a quarter of a second in, leaving 12000 samples in which the gain must
    // still be exactly 1.
    const auto kickStarts = every (kSecond / 4, kSecond / 2, length);
    const auto in = constant (length);

    set ("depth", c.depth);
    const auto out = render (in, kicks (length, kickStarts));

    // Duck onsets are compared only at full depth; the half-depth case rests on the minimum gain
    // after each kick.
    if (c.depth >= 99.0)
    {
        // The count is asserted before the loop, since the loop indexes both lists together.
        const auto starts = duckStarts (out, in);
        ASSERT_EQ (starts.size(), kickStarts.size());

        for (size_t k = 0; k < starts.size(); ++k)
        {
            EXPECT_GE (starts[k], kickStarts[k]);
            EXPECT_LT (starts[k], kickStarts[k] + kSecond / 50) << "kick " << k;  // within 20 ms
        }
    }

    EXPECT_EQ (minGain (out, in, 0, kickStarts[0]), 1.0f);

    for (size_t k = 0; k < kickStarts.size(); ++k)
    {
        SCOPED_TRACE ("kick " + std::to_string (k));
        const int kick = kickStarts[k];
        // Looks for the minimum in the 100 ms after the kick, 4800 samples.
        const float lowest = minGain (out, in, kick, kick + kSecond / 10);
        EXPECT_GE (lowest, c.lowest);
        EXPECT_LE (lowest, c.highest);

        // 470 ms after the kick the curve is back near its end.
        if (kick + kSecond * 47 / 100 < length)
            EXPECT_GT (out[(size_t) (kick + kSecond * 47 / 100)] / in[0], 0.9f);
    }
}

// A depth of 100 must bring the gain to 0.02 or below, while 50 must stop near one half, between
// 0.49 and 0.52.
INSTANTIATE_TEST_SUITE_P (Depths, SidechainKicks, ::testing::Values (DepthCase { 100.0, 0.0f, 0.02f },
                                                                     DepthCase { 50.0, 0.49f, 0.52f }));

//==============================================================================
struct NoteCase
{
    const char* name;
    // A filter of -1 accepts any note; otherwise only the note with that number triggers.
    int filter, note, velocity, channel;
    bool ducks;
};

class MidiNotes : public HostedModule, public ::testing::WithParamInterface<NoteCase> {};

TEST_P (MidiNotes, TriggerOnlyWhenTheyPassTheFilter)
{
    const auto& c = GetParam();
    const int noteAt = 12000;
    const auto in = constant (kSecond);

    // With the sidechain trigger off, the note is the only thing in this test that can cause a
    // duck.
    set ("usesc", 0);
    set ("usemidi", 1);
    set ("midinote", c.filter);
    const auto out = render (in, {}, noteOnAt (noteAt, c.note, c.velocity, c.channel));

    // A rejected note must leave the audio bit-identical, which is stricter than finding no duck.
    if (! c.ducks)
    {
        EXPECT_TRUE (out == in);
        return;
    }

    EXPECT_EQ (minGain (out, in, 0, noteAt), 1.0f);
    const auto starts = duckStarts (out, in);
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_GE (starts[0], noteAt);
    // The duck has to begin at the note's own sample position or within 100 samples of it, about 2
    // ms, so a trigger rounded to a distant block edge fails.
    EXPECT_LT (starts[0], noteAt + 100);
    EXPECT_LT (minGain (out, in, noteAt, noteAt + 4800), 0.02f);
}

// The third case uses velocity 1 on channel 10 to show that neither a soft note nor another
// channel is filtered out. The last relies on the MIDI rule that a note-on with velocity 0 is a
// note-off.
INSTANTIATE_TEST_SUITE_P (Cases, MidiNotes, ::testing::Values (
    NoteCase { "FilterAcceptsItsNote", 36, 36, 100, 1, true },
    NoteCase { "FilterRejectsOtherNotes", 36, 37, 100, 1, false },
    NoteCase { "AnyNoteOnAnyChannel", -1, 50, 1, 10, true },
    NoteCase { "VelocityZeroIsNoNoteOn", -1, 36, 0, 1, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HostedModule, MidiNotesDoNotDuckWhileTheMidiTriggerIsOff)
{
    const auto in = constant (kSecond);
    // The MIDI trigger is not set here, so the test also depends on its being off by default.
    set ("usesc", 0);
    EXPECT_TRUE (render (in, {}, noteOnAt (1000, 36, 100)) == in);
}

//==============================================================================
struct PatternCase
{
    const char* name;
    // Position in quarter notes, negative before the start of the song.
    double startPpq;
    // Bit n stands for 16th step n: 0x1111 sets steps 0, 4, 8 and 12, the quarter notes, and
    // 0x8000 sets step 15 alone.
    int mask;
    std::vector<int> expectedStarts;  // samples from the first one
};

class PatternClock : public HostedModule, public ::testing::WithParamInterface<PatternCase> {};

TEST_P (PatternClock, DucksOnTheStepsOfTheMaskAsThePlayHeadMoves)
{
    const auto& c = GetParam();
    // Slightly longer than the 16-step cycle of 96000 samples, so the wrap is covered too.
    // Starting at 0.1 quarter notes is 2400 samples into step 0, which puts the next step 0 at
    // 96000 - 2400 = 93600.
    const auto in = constant (100000);

    set ("usesc", 0);
    set ("usepat", 1);
    set ("pattern", c.mask);
    // Has to be set before rendering, since the play head moves on from here.
    plugin->playHead.ppq = c.startPpq;
    const auto out = render (in);

    const auto starts = duckStarts (out, in);
    ASSERT_EQ (starts.size(), c.expectedStarts.size());

    for (size_t k = 0; k < starts.size(); ++k)
    {
        EXPECT_GE (starts[k], c.expectedStarts[k]) << "duck " << k;
        EXPECT_LT (starts[k], c.expectedStarts[k] + 64) << "duck " << k;  // the 1 ms attack
    }
}

// One 16th note is 6000 samples at 120 BPM and 48 kHz.
INSTANTIATE_TEST_SUITE_P (Cases, PatternClock, ::testing::Values (
    PatternCase { "EveryQuarterFromZero", 0.0, 0x1111, { 0, 24000, 48000, 72000, 96000 } },
    PatternCase { "StartInsideAStepFiresItAtOnce", 0.1, 0x0001, { 0, 93600 } },
    PatternCase { "PreRollStartsOnStepFifteen", -0.25, 0x8000, { 0, 96000 } },
    PatternCase { "PreRollWaitsForStepZero", -0.25, 0x0001, { 6000 } },
    PatternCase { "OffbeatSixteenths", 0.0, 0x4444, { 12000, 36000, 60000, 84000 } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HostedModule, PatternStaysSilentWhileTheHostIsStoppedOrGivesNoPosition)
{
    const auto in = constant (kSecond);
    set ("usesc", 0);
    set ("usepat", 1);

    plugin->playHead.playing = false;
    EXPECT_TRUE (render (in) == in);

    // Playing again, so the missing position is the only reason left for silence.
    plugin->playHead.playing = true;
    plugin->playHead.hasPosition = false;
    EXPECT_TRUE (render (in) == in);
}

//==============================================================================
TEST_F (HostedModule, HostBypassPassesAudioUnchangedDespiteKicks)
{
    const int length = 2 * kSecond;
    const auto in = noise (length);
    const auto sidechain = kicks (length, every (0, kSecond / 2, length));

    auto* bypass = plugin->instance().getBypassParameter();
    // Stops the test here if the module exposes no bypass parameter, before the pointer is used.
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (render (in, sidechain) == in);

    // And the same input really is ducked once bypass is off again.
    bypass->setValueNotifyingHost (0.0f);
    // Without this half, a sidechain that never triggered would also pass the comparison above.
    EXPECT_FALSE (render (in, sidechain) == in);
}

//==============================================================================
// The learn button's calls through the module's vendor interface; the commit of
// a finished window is the plug-in's timer's, checked through the render tool.
TEST_F (HostedModule, LearnWindowOpensCountsPlayedQuarterNotesAndCancels)
{
    auto learner = plugin->queryComponent<ILearnControl>();
    ASSERT_TRUE (learner != nullptr);
    // State 0 is idle and 1 is listening; toggleLearn moves between them here.
    EXPECT_EQ (learner->getLearnState(), 0);

    learner->toggleLearn();
    EXPECT_EQ (learner->getLearnState(), 1);
    EXPECT_EQ (learner->getLearnProgress(), 0.0f);

    // Eight quarter notes of playback: half the window.
    const int length = 8 * kQuarter;
    render (constant (length), kicks (length, every (0, kQuarter, length)));
    // Eight quarter notes give 0.5, so a full window is sixteen.
    EXPECT_NEAR (learner->getLearnProgress(), 0.5f, 1.0e-5f);
    EXPECT_EQ (learner->getLearnState(), 1);

    // Within the same prepared session a stopped host pauses the window, and playing resumes it.
    const auto more = toBuffer (constant (4 * kQuarter));
    plugin->playHead.playing = false;
    // Rendered on the plug-in directly, because the fixture's render() prepares it again and would
    // end the window. Had the stopped host been counted, these four quarter notes would already
    // give 0.75.
    plugin->render (more, nullptr, {}, kBlock);
    EXPECT_NEAR (learner->getLearnProgress(), 0.5f, 1.0e-5f);

    plugin->playHead.playing = true;
    plugin->render (more, nullptr, {}, kBlock);
    // Four more played quarter notes add 4/16 to the 0.5. No sidechain is passed, so progress
    // follows playback and not kicks.
    EXPECT_NEAR (learner->getLearnProgress(), 0.75f, 1.0e-5f);

    // A new prepareToPlay ends the window; the state stays at listening until the button cancels it.
    render (constant (length));
    // Eight further quarter notes would have completed an open window, so the unchanged 0.75 shows
    // that it no longer counts.
    EXPECT_NEAR (learner->getLearnProgress(), 0.75f, 1.0e-5f);
    EXPECT_EQ (learner->getLearnState(), 1);

    learner->toggleLearn();
    EXPECT_EQ (learner->getLearnState(), 0);
}
