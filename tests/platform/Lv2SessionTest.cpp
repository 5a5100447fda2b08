#define QUILLFEN_AUDIO_THREAD_MONITOR_IMPLEMENTATION
#include "support/AudioThreadMonitor.h"

#include "Lv2Host.h"
#include "PluginRendering.h"

#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

// The LV2 module driven as DAWs drive it: the transport sent only when it changes
// (Ardour's bar and beat-in-bar form), parameter values asked for and set through
// patch messages, deactivation around exports, an optional port left unconnected.
// Where audio comes out, the VST3 module rendering the same session is the reference.

namespace
{
using namespace quillfen::test;

const juce::File lv2Bundle { QUILLFEN_TEST_LV2_BUNDLE };
const std::string lv2Uri { QUILLFEN_TEST_LV2URI };
constexpr float kMain = 0.5f;

/** Ardour's message for a transport rolling from `sample` at one tempo in 4/4. */
Lv2Host::Position rollingFrom (int64_t sample, double bpm)
{
    Lv2Host::Position position;
    const auto quarters = (double) sample * bpm / 60.0 / kRenderRate;
    position.frame = sample;
    position.beatsPerMinute = bpm;
    position.bar = (int64_t) std::floor (quarters / 4.0);
    position.barBeat = quarters - 4.0 * (double) position.bar;
    return position;
}

struct Lv2Session : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (host.found()) << host.error();
        ASSERT_TRUE (host.start (kRenderRate, kRenderBlock)) << host.error();
        vst3 = loadVst3WithSidechain();
        ASSERT_NE (vst3, nullptr);
    }

    void TearDown() override
    {
        if (vst3 != nullptr)
            vst3->setPlayHead (nullptr);
    }

    /** Sets a parameter in both modules. */
    void set (const std::string& id, float plain)
    {
        host.sendPatchSet (id, plain);
        ASSERT_TRUE (setPlain (*vst3, id, plain)) << id;
    }

    std::vector<float> runLv2 (const std::vector<float>& sidechain)
    {
        const std::vector<float> main (sidechain.size(), kMain);
        return host.run ({ main, main, sidechain, sidechain }, kRenderBlock)[0];
    }

    std::map<std::string, float> askForValues()
    {
        host.clearReceived();
        host.sendPatchGet();
        runLv2 (std::vector<float> (kRenderBlock, 0.0f));
        return host.valuesReceived();
    }

    Lv2Host host { lv2Bundle.getFullPathName().toStdString(), lv2Uri };
    std::unique_ptr<juce::AudioPluginInstance> vst3;
};

//==============================================================================
TEST_F (Lv2Session, HostSeesTheCurrentValueOfEveryParameterAndItsOwnChanges)
{
    QuillfenSidechain defaults;
    const auto values = askForValues();
    ASSERT_EQ (values.size(), (size_t) quillfen::kNumParameters);

    for (const auto* id : quillfen::kParameterIds)
    {
        SCOPED_TRACE (id);
        ASSERT_EQ (values.count (id), 1u);
        EXPECT_EQ (values.at (id), defaults.getParameterPlain (id));
    }

    set ("depth", 50.0f);
    set ("lensync", 3.0f);
    const auto changed = askForValues();
    EXPECT_EQ (changed.at ("depth"), 50.0f);
    EXPECT_EQ (changed.at ("lensync"), 3.0f);
    EXPECT_EQ (changed.at ("thr"), -30.0f);

    // The value set from the host reaches the processor: half the depth, half the dip.
    const auto sidechain = kickTrain (48000, 6000, 24000);
    const auto out = runLv2 (sidechain);
    EXPECT_NEAR (lowestGain (out, kMain, 6000, 30000), 0.5f, 0.02f);
}

// The latency output carries the detector's look-ahead: the module's message thread
// takes up a change, and the next block reports it. A preset leaves the choice alone.
TEST_F (Lv2Session, TheLatencyPortFollowsTheDetector)
{
    runLv2 (std::vector<float> (kRenderBlock, 0.0f));
    ASSERT_EQ (host.reportedLatency(), 0);

    const auto latencyBecomes = [&] (int wanted)
    {
        // The bound only ends a failure: the module's timer comes within a tick or two.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

        while (host.reportedLatency() != wanted && juce::Time::getMillisecondCounterHiRes() < deadline)
            runLv2 (std::vector<float> (kRenderBlock, 0.0f));

        return host.reportedLatency() == wanted;
    };

    const int lookAhead = quillfen::kickLookAheadSamples (kRenderRate);
    host.sendPatchSet ("scdet", 1.0f);
    EXPECT_TRUE (latencyBecomes (lookAhead)) << host.reportedLatency();

    ASSERT_TRUE (host.loadPreset (quillfen::kFactoryPrograms[4].name));
    runLv2 (std::vector<float> (kRenderBlock, 0.0f));
    EXPECT_EQ (askForValues().at ("scdet"), 1.0f);
    EXPECT_EQ (host.reportedLatency(), lookAhead);

    host.sendPatchSet ("scdet", 0.0f);
    EXPECT_TRUE (latencyBecomes (0)) << host.reportedLatency();
}

TEST_F (Lv2Session, PresetSelectsItsProgram)
{
    for (const int program : { 10, 4 })
    {
        SCOPED_TRACE (program);
        QuillfenSidechain expected;
        expected.setCurrentProgram (program);

        ASSERT_TRUE (host.loadPreset (quillfen::kFactoryPrograms[program].name));
        const auto values = askForValues();

        for (const auto* id : quillfen::kParameterIds)
            EXPECT_EQ (values.at (id), expected.getParameterPlain (id)) << id;
    }
}

//==============================================================================
// Pattern 257: steps 0 and 8, a duck every two quarter notes, 1 s at 120 BPM.
TEST_F (Lv2Session, PatternFiresOnItsStepsWhileTheHostSendsOnePositionAtTheStart)
{
    set ("usesc", 0.0f);
    set ("usepat", 1.0f);
    set ("pattern", 257.0f);
    host.sendPosition (rollingFrom (0, 120.0));

    const std::vector<float> silence (150000, 0.0f);
    const auto out = runLv2 (silence);

    RollingTransport transport (120.0);
    vst3->setPlayHead (&transport);
    const auto reference = renderWithSidechain (*vst3, kMain, silence, &transport);

    for (const int step : { 0, 48000, 96000 })
    {
        SCOPED_TRACE (step);
        EXPECT_LT (lowestGain (out, kMain, step, step + 4800), 0.1f);

        if (step > 0)
            EXPECT_GT (lowestGain (out, kMain, step - 1000, step), 0.95f);
    }

    EXPECT_LT (largestDifference (out, reference), 1.0e-6f);
}

// A locate and a loop back each send one position; from there it is carried again.
TEST_F (Lv2Session, PatternFollowsALocateAndALoopBack)
{
    set ("usesc", 0.0f);
    set ("usepat", 1.0f);
    set ("pattern", 257.0f);

    constexpr int firstPart = 118 * kRenderBlock;      // about 1.26 s
    constexpr int locateTo = 60000;                    // 2.5 quarter notes: between steps
    constexpr int secondPart = 100 * kRenderBlock;
    const std::vector<float> silence (firstPart, 0.0f), moreSilence (secondPart, 0.0f);

    host.sendPosition (rollingFrom (0, 120.0));
    auto out = runLv2 (silence);
    host.sendPosition (rollingFrom (locateTo, 120.0));
    const auto afterLocate = runLv2 (moreSilence);
    host.sendPosition (rollingFrom (0, 120.0));
    const auto afterLoop = runLv2 (moreSilence);
    out.insert (out.end(), afterLocate.begin(), afterLocate.end());
    out.insert (out.end(), afterLoop.begin(), afterLoop.end());

    RollingTransport transport (120.0);
    transport.positionAt = [] (int blockStart) -> int64_t
    {
        if (blockStart < firstPart)               return blockStart;
        if (blockStart < firstPart + secondPart)  return blockStart - firstPart + locateTo;
        return blockStart - firstPart - secondPart;
    };
    vst3->setPlayHead (&transport);
    const auto reference = renderWithSidechain (*vst3, kMain, std::vector<float> (out.size(), 0.0f), &transport);

    // After the locate, the next step set is the cycle's step 0 at quarter note 4.
    const int nextStep = firstPart + (96000 - locateTo);
    EXPECT_GT (lowestGain (out, kMain, firstPart, nextStep - 200), 0.5f);
    EXPECT_LT (lowestGain (out, kMain, nextStep, nextStep + 4800), 0.1f);

    // The loop back lands on step 0: it fires at once.
    const int loop = firstPart + secondPart;
    EXPECT_LT (lowestGain (out, kMain, loop, loop + 4800), 0.1f);

    EXPECT_LT (largestDifference (out, reference), 1.0e-6f);
}

// Ardour sometimes sends a position in every block, its beat in the bar rounded
// down to its tick (1/1920 beat, 12.5 samples here); the steps stay where they are.
TEST_F (Lv2Session, PositionsRoundedToTicksInEveryBlockLeaveTheStepsInPlace)
{
    set ("usesc", 0.0f);
    set ("usepat", 1.0f);
    set ("pattern", 0x5555);

    const std::vector<float> block (kRenderBlock, 0.0f);
    std::vector<float> out;

    for (int start = 0; start < 100000; start += kRenderBlock)
    {
        auto position = rollingFrom (start, 120.0);
        position.barBeat = std::floor (position.barBeat * 1920.0) / 1920.0;
        host.sendPosition (position);
        const auto part = runLv2 (block);
        out.insert (out.end(), part.begin(), part.end());
    }

    RollingTransport transport (120.0);
    vst3->setPlayHead (&transport);
    const auto reference = renderWithSidechain (*vst3, kMain, std::vector<float> (out.size(), 0.0f), &transport);
    EXPECT_LT (largestDifference (out, reference), 1.0e-6f);
}

// At 90 BPM a synced quarter note lasts 32000 samples, not 120 BPM's 24000.
TEST_F (Lv2Session, SyncedLengthFollowsTheHostTempo)
{
    host.sendPosition (rollingFrom (0, 90.0));
    const auto sidechain = kickTrain (6000 + 3 * 48000, 6000, 48000);
    const auto out = runLv2 (sidechain);

    RollingTransport transport (90.0);
    vst3->setPlayHead (&transport);
    const auto reference = renderWithSidechain (*vst3, kMain, sidechain, &transport);

    for (int kick = 6000; kick + 48000 <= (int) out.size(); kick += 48000)
    {
        SCOPED_TRACE (kick);
        EXPECT_LT (lowestGain (out, kMain, kick + 26000, kick + 28000), 0.95f);
        EXPECT_GT (lowestGain (out, kMain, kick + 34000, kick + 48000), 0.99f);
    }

    EXPECT_LT (largestDifference (out, reference), 1.0e-6f);
}

//==============================================================================
TEST_F (Lv2Session, ActivationStartsFromACleanHistory)
{
    set ("usepat", 1.0f);
    host.sendPosition (rollingFrom (0, 120.0));
    runLv2 (kickTrain (60000, 6000, 12000));

    // No gain is left from the last duck: with no trigger, the output is the input.
    set ("usepat", 0.0f);
    host.reactivate();
    const std::vector<float> silence (48000, 0.0f);
    const auto out = runLv2 (silence);
    EXPECT_EQ (out, std::vector<float> (silence.size(), kMain));
}

// Hosts send no new position after reactivating while the transport goes on; the
// last one is still carried, so the pattern goes on as the re-prepared VST3 does.
TEST_F (Lv2Session, ActivationKeepsTheHostsLastPosition)
{
    set ("usesc", 0.0f);
    set ("usepat", 1.0f);
    set ("pattern", 0x0101);

    constexpr int firstPart = 40 * kRenderBlock;
    const std::vector<float> first (firstPart, 0.0f), second (200 * kRenderBlock, 0.0f);
    host.sendPosition (rollingFrom (0, 120.0));
    auto out = runLv2 (first);
    host.reactivate();
    const auto afterActivation = runLv2 (second);

    RollingTransport transport (120.0);
    vst3->setPlayHead (&transport);
    auto reference = renderWithSidechain (*vst3, kMain, first, &transport);
    vst3->releaseResources();             // else the host layer skips a prepare at the same rate
    vst3->prepareToPlay (kRenderRate, kRenderBlock);
    transport.positionAt = [] (int blockStart) -> int64_t { return blockStart + firstPart; };
    const auto referenceAfter = renderWithSidechain (*vst3, kMain, second, &transport);

    EXPECT_LT (lowestGain (afterActivation, kMain, 48000 - firstPart, 48000 - firstPart + 4800), 0.1f);
    EXPECT_LT (largestDifference (afterActivation, referenceAfter), 1.0e-6f);
    EXPECT_LT (largestDifference (out, reference), 1.0e-6f);
}

TEST_F (Lv2Session, UnconnectedSidechainCountsAsSilence)
{
    Lv2Host unconnected { lv2Bundle.getFullPathName().toStdString(), lv2Uri };
    ASSERT_TRUE (unconnected.start (kRenderRate, kRenderBlock, false));

    const auto sidechain = kickTrain (48000, 6000, 24000);
    const std::vector<float> main (sidechain.size(), kMain);
    const auto out = unconnected.run ({ main, main, sidechain, sidechain }, kRenderBlock)[0];
    EXPECT_EQ (out, main);
}

//==============================================================================
// The plug-in's own call under the monitor: blocks with a new position, blocks that
// carry it forward, value requests answered. (The monitor sees into the module: JUCE's
// own wrapper fails here on its callback lock. A parameter change from the host is
// left out: it goes through JUCE's parameter listeners, which take a lock.)
TEST_F (Lv2Session, RunNeitherAllocatesNorWaits)
{
    if (! kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    set ("usepat", 1.0f);
    set ("usemidi", 1.0f);
    set ("scdet", 1.0f);
    runLv2 (std::vector<float> (kRenderBlock, 0.0f));

    AudioThreadCounts counts;

    for (int block = 0; block < 400; ++block)
    {
        if (block % 50 == 0)
            host.sendPosition (rollingFrom (block * 3000, block % 100 == 0 ? 120.0 : 90.0));
        else if (block > 300 && block < 360)
            host.sendPosition (rollingFrom (300 * 3000 + (block - 300) * kRenderBlock, 90.0));   // follows on
        if (block % 7 == 0)
            host.sendPatchGet();

        resetAudioThreadCounts();
        host.prepareBlock();

        {
            const ScopedAudioCallback inCallback;
            host.processBlock (kRenderBlock);
        }

        const auto blockCounts = audioThreadCounts();
        counts.allocations += blockCounts.allocations;
        counts.deallocations += blockCounts.deallocations;
        counts.blockingCalls += blockCounts.blockingCalls;
        host.collectBlock();
    }

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_EQ (counts.blockingCalls, 0);
    EXPECT_GT (host.messagesReceived(), 0);     // the requests were answered in those blocks
}

} // namespace

namespace
{

// Host automation with the plug-in's UI open and the host idling it from its main
// thread: every parameter gets a new value in every block, as patch:Set messages.
// The editor's controls poll their parameters, so nothing is posted to a message
// thread from inside run; JUCE's own pair of listener locks per change remains.
TEST_F (Lv2Session, AutomatingEveryParameterWithTheEditorOpenNeverAllocatesAndTakesOnlyJucesListenerLocks)
{
    if (! kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    if (! host.openEditor())
        GTEST_SKIP() << host.error();

    const auto parameters = host.parameters();
    ASSERT_EQ (parameters.size(), (size_t) quillfen::kNumParameters);

    constexpr int kBlocks = 4000;

    const auto sendBlockValues = [&] (int block)
    {
        for (size_t k = 0; k < parameters.size(); ++k)
        {
            const auto& p = parameters[k];
            const auto fraction = (block + (int) k) % 2 == 0 ? 0.25f : 0.75f;
            host.sendPatchSet (p.id, std::round (p.minimum + (p.maximum - p.minimum) * fraction));
        }
    };

    std::atomic<bool> finished { false };
    long changes = 0;
    AudioThreadCounts counts;

    std::thread audio ([&]
    {
        // A first block on this thread (its thread-local storage is made on first use),
        // with the opposite of the first counted block's values.
        sendBlockValues (-1);
        host.prepareBlock();
        host.processBlock (kRenderBlock);
        host.collectBlock();
        resetAudioThreadCounts();

        for (int block = 0; block < kBlocks; ++block)
        {
            sendBlockValues (block);
            changes += (long) parameters.size();
            host.prepareBlock();

            {
                const ScopedAudioCallback inCallback;
                host.processBlock (kRenderBlock);
            }

            host.collectBlock();
        }

        counts = audioThreadCounts();
        finished = true;
    });

    // The host's main thread meanwhile: the UI's idle calls run its events and timers.
    int idles = 0;

    while (! finished.load())
    {
        host.idleEditor();
        ++idles;
    }

    audio.join();
    host.closeEditor();

    EXPECT_GT (idles, 1);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);

    // The parameter's listener list and the value tree state's adapter's, both in JUCE's core.
    EXPECT_EQ (counts.blockingCalls, 2 * changes);
    EXPECT_STREQ (counts.firstBlockingCall, "pthread_mutex_lock");
}

} // namespace
