#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using quillfen::test::ProcessorHarness;

namespace
{
    constexpr int quarter = 24000; // samples per quarter note at 120 BPM, 48 kHz

    std::vector<int> everyQuarter (int quarters, int offset = 0)
    {
        std::vector<int> starts;
        for (int q = 0; q < quarters; ++q)
            starts.push_back (offset + q * quarter);
        return starts;
    }

    struct LearnHarness : ProcessorHarness
    {
        LearnHarness() : ProcessorHarness (true, 48000.0, 480)
        {
            playHead.playing = true;
            playHead.ppq = 0.0;
        }

        // Renders quarter notes of audio with kicks at the given sample offsets.
        void play (int quarters, const std::vector<int>& kickStarts)
        {
            const int length = quarters * quarter;
            run (constant (length), kicks (length, kickStarts));
        }
    };
}

TEST (Learn, KickOnEveryQuarterGivesFourOnTheFloorAndSwitchesPatternOn)
{
    LearnHarness h;
    h.set ("pattern", 0.0f);
    h.processor.toggleLearn();
    EXPECT_EQ (h.processor.learnState.load(), 1);

    // Slightly early kicks still count on the nearest step.
    h.play (17, everyQuarter (17, 100));
    EXPECT_FLOAT_EQ (h.processor.learnProgress.load(), 1.0f);

    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 2);
    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 4369);
    EXPECT_EQ (h.processor.getParameterPlain ("usepat"), 1.0f);

    // The result shows for 45 ticks, then the state goes back to idle.
    for (int tick = 0; tick < QuillfenSidechain::kLearnResultTicks - 1; ++tick)
        h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 2);
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 0);
}

TEST (Learn, AStepHeardOnlyOnceIsNotLearned)
{
    LearnHarness h;
    h.processor.toggleLearn();

    auto kicks = everyQuarter (17);
    kicks.push_back (5 * quarter + quarter / 2); // one fill on the offbeat "and" (step 2)
    h.play (17, kicks);
    h.processor.timerCallback();

    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 4369);
}

TEST (Learn, NoSidechainGivesNoKickHeardAfterSixteenQuarters)
{
    ProcessorHarness h (false, 48000.0, 480);
    h.playHead.playing = true;
    h.set ("pattern", 0x0101);
    h.processor.toggleLearn();

    h.run (ProcessorHarness::constant (15 * quarter));
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 1) << "window not over yet";
    EXPECT_NEAR (h.processor.learnProgress.load(), 15.0f / 16.0f, 1e-3f);

    // Sixteen quarters of blocks add up to just under 16 in floating point; one more block closes it.
    h.run (ProcessorHarness::constant (quarter + 480));
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 3);
    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 0x0101) << "nothing is committed";
    EXPECT_EQ (h.processor.getParameterPlain ("usepat"), 0.0f);
}

TEST (Learn, StoppedHostPausesTheWindow)
{
    LearnHarness h;
    h.processor.toggleLearn();
    h.play (4, everyQuarter (4));
    const float progress = h.processor.learnProgress.load();
    EXPECT_NEAR (progress, 0.25f, 1e-3f);

    h.playHead.playing = false;
    h.play (20, everyQuarter (20));
    EXPECT_EQ (h.processor.learnProgress.load(), progress);
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 1);
}

TEST (Learn, CancelAndPrepareDuringTheWindow)
{
    LearnHarness h;
    h.set ("pattern", 0x0001);

    // Pressing the button while listening cancels at once; nothing is committed.
    h.processor.toggleLearn();
    h.play (8, everyQuarter (8));
    h.processor.toggleLearn();
    EXPECT_EQ (h.processor.learnState.load(), 0);
    h.play (12, everyQuarter (12));
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 0);
    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 0x0001);

    // prepareToPlay ends the window without a result; the button still shows listening.
    h.processor.toggleLearn();
    h.play (8, everyQuarter (8));
    h.processor.prepareToPlay (48000.0, 480);
    h.play (12, everyQuarter (12));
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 1);
    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 0x0001);

    // Pressing again cancels, pressing once more (a block later) starts afresh.
    h.processor.toggleLearn();
    EXPECT_EQ (h.processor.learnState.load(), 0);
    h.run (ProcessorHarness::constant (480));
    h.processor.toggleLearn();
    EXPECT_EQ (h.processor.learnProgress.load(), 0.0f);
    h.play (17, everyQuarter (17));
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 2);
    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 4369);
}

TEST (Learn, WindowCompletingJustBeforeACancelIsStillCommitted)
{
    LearnHarness h;
    h.set ("pattern", 0);
    h.processor.toggleLearn();
    h.play (17, everyQuarter (17));

    // The cancel request arrives after the window closed but before the timer ran.
    h.processor.toggleLearn();
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.learnState.load(), 2);
    EXPECT_EQ ((int) h.processor.getParameterPlain ("pattern"), 4369);
}

TEST (MeterFeeds, DisconnectedSidechainReadsSilentAndGrowsToNinetyNine)
{
    ProcessorHarness h (false, 48000.0, 4800);
    h.run (ProcessorHarness::constant (4800));
    EXPECT_FALSE (h.processor.scConnected.load());
    EXPECT_EQ (h.processor.scLevelDb.load(), -100.0f);
    EXPECT_EQ (h.processor.scSilentSeconds.load(), 99.0f);
}

TEST (MeterFeeds, SilenceTimeAroundTheThreshold)
{
    ProcessorHarness h (true, 48000.0, 4800);

    // A loud block resets the silence time ...
    h.run (ProcessorHarness::constant (4800), ProcessorHarness::constant (4800, 0.5f));
    EXPECT_EQ (h.processor.scSilentSeconds.load(), 0.0f);
    EXPECT_NEAR (h.processor.scLevelDb.load(), -6.0206f, 1e-3f);
    EXPECT_TRUE (h.processor.scConnected.load());

    // ... a peak of exactly 0.0003 counts as silence, and time adds up per block.
    h.run (ProcessorHarness::constant (3 * 4800), ProcessorHarness::constant (3 * 4800, 0.0003f));
    EXPECT_NEAR (h.processor.scSilentSeconds.load(), 0.3f, 1e-6f);

    h.run (ProcessorHarness::constant (4800), ProcessorHarness::constant (4800, 0.00031f));
    EXPECT_EQ (h.processor.scSilentSeconds.load(), 0.0f);
}

TEST (MeterFeeds, GainIsBeforeMixAndPhaseIsExactlyOneAfterTheDuck)
{
    ProcessorHarness h (true, 48000.0, 480);
    h.set ("mix", 0.0f);
    h.set ("usesc", 0.0f);

    // Hits still count with "usesc" off, and the level still moves.
    h.run (ProcessorHarness::constant (480), ProcessorHarness::kicks (480, { 0 }));
    EXPECT_EQ (h.processor.scHitCount.load(), 1);
    EXPECT_GT (h.processor.scLevelDb.load(), -10.0f);
    EXPECT_EQ (h.processor.currentGain.load(), 1.0f) << "no duck without the trigger";

    h.set ("usesc", 1.0f);
    h.run (ProcessorHarness::constant (9600));
    h.run (ProcessorHarness::constant (2400), ProcessorHarness::kicks (2400, { 0 }));
    EXPECT_LT (h.processor.currentGain.load(), 0.01f) << "the duck runs although mix is 0";
    EXPECT_LT (h.processor.duckPhase.load(), 1.0f);

    h.run (ProcessorHarness::constant (24000));
    EXPECT_EQ (h.processor.duckPhase.load(), 1.0f);
}
