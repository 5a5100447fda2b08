#define QUILLFEN_AUDIO_THREAD_MONITOR_IMPLEMENTATION
#include "support/AudioThreadMonitor.h"

#include "plugin/QuillfenSidechain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace quillfen;
using quillfen::test::audioThreadCounts;
using quillfen::test::resetAudioThreadCounts;
using quillfen::test::ScopedAudioCallback;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kMaxBlock = 4096;
    constexpr int kBar = 96000;               // one bar of 4/4 at 120 BPM and 48 kHz

    // Keeps the compiler from dropping an allocation whose result nobody reads.
    void* volatile sink = nullptr;

    /** Plays from a position the test moves on after every block. */
    struct PlayingHead : juce::AudioPlayHead
    {
        bool playing = true;
        double bpm = 120.0;
        double ppq = 0.0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            return info;
        }

        void advance (int samples) { ppq += samples * bpm / 60.0 / kRate; }
    };

    /** One bar of sidechain: a 55 Hz kick with a fast decay on every quarter note,
        over a quiet hi-hat-like noise. Loops seamlessly.
    */
    std::vector<float> kickBar()
    {
        std::vector<float> bar ((size_t) kBar);
        uint32_t noise = 12345u;

        for (int i = 0; i < kBar; ++i)
        {
            const int t = i % 24000;
            noise = noise * 1664525u + 1013904223u;
            const float hat = ((float) (noise >> 8) / 16777216.0f - 0.5f) * 0.02f;
            bar[(size_t) i] = 0.9f * std::exp (-t / 2400.0f) * (float) std::sin (2.0 * 3.141592653589793 * 55.0 * t / kRate) + hat;
        }

        return bar;
    }

    void enableSidechain (QuillfenSidechain& p)
    {
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        ASSERT_TRUE (p.setBusesLayout (layout));
        ASSERT_EQ (p.getTotalNumInputChannels(), 4);
    }

    /** Four channels of storage and the sidechain loop; hands out blocks of any length. */
    struct BlockSource
    {
        juce::AudioBuffer<float> storage { 4, kMaxBlock };
        std::vector<float> sidechain = kickBar();
        int64_t position = 0;

        /** Fills the next n samples: a chord on the main pair, the kick bar on the sidechain. */
        juce::AudioBuffer<float> next (int n)
        {
            for (int j = 0; j < n; ++j)
            {
                const auto t = (double) (position + j) / kRate;
                const auto chord = (float) (0.3 * std::sin (2.0 * 3.141592653589793 * 220.0 * t)
                                            + 0.2 * std::sin (2.0 * 3.141592653589793 * 277.2 * t));
                const float kick = sidechain[(size_t) ((position + j) % kBar)];
                storage.setSample (0, j, chord);
                storage.setSample (1, j, -chord);
                storage.setSample (2, j, kick);
                storage.setSample (3, j, kick);
            }

            position += n;
            return juce::AudioBuffer<float> (storage.getArrayOfWritePointers(), 4, n);
        }
    };

    std::vector<CurvePoint> randomCurve (std::mt19937& rng)
    {
        std::uniform_int_distribution<int> count (0, 14);
        std::uniform_real_distribution<float> coordinate (-0.2f, 1.2f);
        std::vector<CurvePoint> points ((size_t) count (rng));

        for (auto& p : points)
            p = { coordinate (rng), coordinate (rng) };

        if (! points.empty() && rng() % 8 == 0)
            points.front().y = std::nanf ("");

        return points;
    }

    void setRandomParameter (QuillfenSidechain& p, std::mt19937& rng)
    {
        const auto& parameters = p.getParameters();
        auto* parameter = parameters[(int) (rng() % (unsigned) parameters.size())];
        parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
    }
}

//==============================================================================
// The monitor must see what it is there to see, and only on the flagged thread;
// otherwise the zero counts below would prove nothing.
TEST (RealtimeSafety, MonitorCountsHeapUseAndBlockingCallsOfTheFlaggedThreadOnly)
{
    if (! quillfen::test::kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    struct Case
    {
        const char* what;
        void (*run)();
        long allocations, deallocations, blockingCalls;
    };

    static std::mutex mutex;
    static juce::CriticalSection criticalSection;
    static juce::SpinLock spinLock;

    const Case cases[] = {
        { "malloc and free", [] { sink = std::malloc (24); std::free (sink); }, 1, 1, 0 },
        { "calloc and realloc", [] { sink = std::calloc (4, 8); sink = std::realloc (sink, 4096); std::free (sink); }, 2, 1, 0 },
        { "new and delete", [] { auto* p = new int (7); sink = p; delete p; }, 1, 1, 0 },
        { "aligned new", [] { auto* p = new (std::align_val_t (64)) float[16]; sink = p; operator delete[] (p, std::align_val_t (64)); }, 1, 1, 0 },
        { "vector growth", [] { std::vector<int> v; v.push_back (1); sink = v.data(); }, 1, 1, 0 },
        { "std::mutex", [] { mutex.lock(); mutex.unlock(); }, 0, 0, 1 },
        { "juce::CriticalSection", [] { const juce::ScopedLock lock (criticalSection); }, 0, 0, 1 },
        { "yield", [] { std::this_thread::yield(); }, 0, 0, 1 },
        { "juce::Thread::sleep", [] { juce::Thread::sleep (0); }, 0, 0, 1 },
        { "SpinLock::tryEnter", [] { if (spinLock.tryEnter()) spinLock.exit(); }, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        resetAudioThreadCounts();
        {
            const ScopedAudioCallback inCallback;
            c.run();
        }

        const auto counts = audioThreadCounts();
        EXPECT_EQ (counts.allocations, c.allocations) << c.what;
        EXPECT_EQ (counts.deallocations, c.deallocations) << c.what;
        EXPECT_EQ (counts.blockingCalls, c.blockingCalls) << c.what;
    }

    // Unflagged: the same calls count nothing.
    resetAudioThreadCounts();
    for (const auto& c : cases)
        c.run();
    EXPECT_EQ (audioThreadCounts().allocations + audioThreadCounts().blockingCalls, 0);

    // Another thread allocating and locking while this one is flagged counts nothing.
    std::atomic<int> phase { 0 };
    std::thread other ([&]
    {
        while (phase.load() == 0) {}
        for (int i = 0; i < 1000; ++i) { sink = std::malloc (32); std::free (sink); mutex.lock(); mutex.unlock(); }
        phase.store (2);
    });

    resetAudioThreadCounts();
    {
        const ScopedAudioCallback inCallback;
        phase.store (1);
        while (phase.load() != 2) {}     // busy wait: anything else would count on this thread
    }
    other.join();

    const auto counts = audioThreadCounts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.blockingCalls, 0);
}

//==============================================================================
// Thousands of blocks of random length (0 included) with everything going on at
// once: kicks on the sidechain, MIDI note-ons, a playing host with tempo changes,
// jumps and stops, parameter changes between blocks and from another thread while
// blocks run, and curve installs and reads on other threads contending for the
// lock. No block may allocate, free or make a call that can block.
TEST (RealtimeSafety, ProcessBlockNeverAllocatesOrBlocksUnderLoad)
{
    QuillfenSidechain p;
    enableSidechain (p);
    PlayingHead head;
    p.setPlayHead (&head);
    p.setParameterPlain ("usesc", 1.0f);
    p.setParameterPlain ("usemidi", 1.0f);
    p.setParameterPlain ("usepat", 1.0f);
    p.prepareToPlay (kRate, kMaxBlock);

    std::atomic<bool> stop { false };
    std::atomic<int> curveInstalls { 0 };

    std::thread automation ([&]
    {
        std::mt19937 rng (2);
        while (! stop.load())
            setRandomParameter (p, rng);
    });

    std::thread curveWriter ([&]
    {
        std::mt19937 rng (3);
        while (! stop.load())
        {
            p.setCurvePoints (randomCurve (rng));
            ++curveInstalls;
        }
    });

    std::thread curveReader ([&]
    {
        float table[kCurveTableSize];
        while (! stop.load())
        {
            sink = (void*) p.getCurvePoints().data();
            p.getCurveTable (table);
        }
    });

    std::mt19937 rng (1);
    BlockSource source;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    bool allFinite = true;
    int blocksWithNoteFloods = 0;

    resetAudioThreadCounts();

    for (int block = 0; block < 5000; ++block)
    {
        const auto roll = rng() % 20;
        const int n = roll == 0 ? 0 : (roll < 6 ? 1 + (int) (rng() % 64) : 1 + (int) (rng() % kMaxBlock));

        auto buffer = source.next (n);

        midi.clear();
        const int notes = rng() % 50 == 0 ? 80 : (int) (rng() % 4);
        blocksWithNoteFloods += notes > 64 ? 1 : 0;

        for (int k = 0; k < notes; ++k)
        {
            const int at = (int) (rng() % (unsigned) (n + 8)) - 4;   // a few stamped outside the block
            const auto velocity = (juce::uint8) (rng() % 6 == 0 ? 0 : 1 + rng() % 127);
            midi.addEvent (juce::MidiMessage::noteOn (1 + (int) (rng() % 16), 30 + (int) (rng() % 20), velocity), at);
        }
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);

        {
            const ScopedAudioCallback inCallback;
            p.processBlock (buffer, midi);
        }

        EXPECT_TRUE (midi.isEmpty());

        for (int j = 0; j < n && allFinite; ++j)
            allFinite = std::isfinite (buffer.getSample (0, j)) && std::isfinite (buffer.getSample (1, j));

        head.advance (n);

        if (rng() % 4 == 0)
            for (int k = 1 + (int) (rng() % 3); --k >= 0;)
                setRandomParameter (p, rng);

        if (rng() % 100 == 0) head.bpm = 40.0 + rng() % 160;
        if (rng() % 150 == 0) head.ppq = (double) (rng() % 64) - 1.0;    // a loop jump, sometimes into pre-roll
        if (rng() % 200 == 0) head.playing = ! head.playing;
        if (! head.playing && rng() % 10 == 0) head.playing = true;
    }

    const auto counts = audioThreadCounts();

    stop.store (true);
    automation.join();
    curveWriter.join();
    curveReader.join();
    p.setPlayHead (nullptr);

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_EQ (counts.blockingCalls, 0) << "first: " << (counts.firstBlockingCall ? counts.firstBlockingCall : "-");
    EXPECT_TRUE (allFinite);

    // The load really was there: every source fired and the other threads ran.
    EXPECT_GT (p.scHitCount.load(), 0);
    EXPECT_GT (p.midiHitCount.load(), 0);
    EXPECT_GT (p.patternHitCount.load(), 0);
    EXPECT_GT (blocksWithNoteFloods, 0);
    EXPECT_GT (curveInstalls.load(), 10);
}

//==============================================================================
// The kick detector running, and switched on and off by automation on the audio
// thread itself, while another thread plays the message thread's timer, which tells
// the host the latency that goes with it. The blocks allocate nothing and make no
// call that can block; what the change itself costs there is JUCE's: two locks per
// change, the parameter's listener list and the value tree state's adapter.
TEST (RealtimeSafety, KickDetectorAndItsAutomationOnTheAudioThreadNeverAllocateOrBlock)
{
    QuillfenSidechain p;
    enableSidechain (p);
    PlayingHead head;
    p.setPlayHead (&head);
    p.setParameterPlain ("usemidi", 1.0f);
    p.setParameterPlain ("usepat", 1.0f);
    p.setParameterPlain ("scdet", 1.0f);
    p.prepareToPlay (kRate, kMaxBlock);
    ASSERT_EQ (p.getLatencySamples(), kickLookAheadSamples (kRate));

    auto* detector = p.apvts.getParameter ("scdet");
    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };

    std::thread messageThread ([&]
    {
        while (! stop.load())
        {
            p.timerCallback();
            ++ticks;
            std::this_thread::yield();
        }
    });

    std::mt19937 rng (9);
    BlockSource source;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    bool allFinite = true;
    long changes = 0;
    int kickBlocks = 0;

    resetAudioThreadCounts();

    for (int block = 0; block < 3000; ++block)
    {
        const int n = 1 + (int) (rng() % (rng() % 4 == 0 ? 64u : (unsigned) kMaxBlock));
        auto buffer = source.next (n);

        midi.clear();

        for (int k = (int) (rng() % 3); k > 0; --k)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), (int) (rng() % (unsigned) n));

        {
            const ScopedAudioCallback inCallback;

            // Mostly "Kick", with short spells of "Peak".
            if (block % 40 == 0 || block % 40 == 5)
            {
                detector->setValueNotifyingHost (block % 40 == 0 ? 0.0f : 1.0f);
                ++changes;
            }

            p.processBlock (buffer, midi);
        }

        kickBlocks += p.getParameterPlain ("scdet") > 0.5f ? 1 : 0;

        for (int j = 0; j < n && allFinite; ++j)
            allFinite = std::isfinite (buffer.getSample (0, j)) && std::isfinite (buffer.getSample (1, j));

        head.advance (n);
    }

    const auto counts = audioThreadCounts();
    stop.store (true);
    messageThread.join();
    p.timerCallback();
    p.setPlayHead (nullptr);

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    // The monitor stands down in sanitizer builds, where it counts nothing.
    EXPECT_EQ (counts.blockingCalls, quillfen::test::kAudioThreadMonitorActive ? 2 * changes : 0)
        << "first: " << (counts.firstBlockingCall ? counts.firstBlockingCall : "-");
    EXPECT_TRUE (allFinite);

    EXPECT_GT (kickBlocks, 2000);
    EXPECT_GT (ticks.load(), 10);
    EXPECT_GT (p.scHitCount.load(), 0);
    EXPECT_GT (p.midiHitCount.load(), 0);
    EXPECT_EQ (p.getLatencySamples(), kickLookAheadSamples (kRate)) << "the last change is told too";
}

//==============================================================================
// A thread holding curveLock for as long as it likes must not delay a block, and
// the blocks meanwhile keep their old table.
//
// The lock is private and the processor has no test hook, so the test makes a real
// lock holder stay inside: getCurvePoints copies the point list while it holds the
// lock, and that copy allocates; the monitor's allocation stall parks the copying
// thread right there. It is released only after the audio thread has finished its
// blocks. A processBlock that waited for the lock would therefore never finish, and
// a watchdog turns that deadlock into a failure instead of a hang (the timeout only
// bounds a deadlock; it is not a speed limit).
namespace
{
    constexpr int kBlock = 256;
    constexpr int kBlocksBefore = 1;     // played on curve A before the change
    constexpr int kBlocksHeld = 200;     // played while the lock is held
    constexpr int kBlocksAfter = 40;     // played after it is free

    const std::vector<CurvePoint> curveA { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } };
    const std::vector<CurvePoint> curveB { { 0.0f, 1.0f }, { 0.5f, 0.05f }, { 1.0f, 1.0f } };

    struct CurveRig
    {
        QuillfenSidechain p;
        BlockSource source;
        juce::MidiBuffer midi;
        std::vector<float> output;

        CurveRig()
        {
            enableSidechain (p);
            p.setParameterPlain ("usesc", 1.0f);
            p.setParameterPlain ("lenmode", 1.0f);
            p.setParameterPlain ("lenms", 180.0f);
            p.setCurvePoints (curveA);
            p.prepareToPlay (kRate, kBlock);
        }

        void play (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                auto buffer = source.next (kBlock);
                {
                    const ScopedAudioCallback inCallback;
                    p.processBlock (buffer, midi);
                }
                output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
            }
        }
    };

    // Output when curve B is installed (with a free lock) after `blocksOnA` blocks.
    std::vector<float> referenceSwitchingAfter (int blocksOnA)
    {
        CurveRig rig;
        rig.play (blocksOnA);
        rig.p.setCurvePoints (curveB);
        rig.play (kBlocksBefore + kBlocksHeld + kBlocksAfter - blocksOnA);
        return rig.output;
    }

    struct LockHolderGate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool release = false;

        static void park (void* self)
        {
            auto& gate = *static_cast<LockHolderGate*> (self);
            std::unique_lock<std::mutex> lock (gate.mutex);
            gate.holding = true;
            gate.changed.notify_all();
            gate.changed.wait (lock, [&] { return gate.release; });
        }

        void open()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            release = true;
            changed.notify_all();
        }
    };
}

TEST (RealtimeSafety, BlocksRunOnTheirOldTableWhileCurveLockIsHeld)
{
    if (! quillfen::test::kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    using namespace std::chrono_literals;
    constexpr auto deadlockBound = 30s;

    CurveRig rig;
    rig.play (kBlocksBefore);             // audio has taken curve A
    rig.p.setCurvePoints (curveB);        // staged and versioned, not yet picked up

    LockHolderGate gate;
    std::vector<CurvePoint> pointsSeenByHolder;

    std::thread holder ([&]
    {
        quillfen::test::stallNextAllocation (&LockHolderGate::park, &gate);
        pointsSeenByHolder = rig.p.getCurvePoints();
    });

    {
        std::unique_lock<std::mutex> lock (gate.mutex);
        const bool parked = gate.changed.wait_for (lock, deadlockBound, [&] { return gate.holding; });

        if (! parked)
        {
            lock.unlock();
            gate.open();
            holder.join();
            FAIL() << "getCurvePoints made no allocation while holding the lock; this test needs another lock holder";
        }
    }

    resetAudioThreadCounts();

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool audioDone = false;

    std::thread audio ([&]
    {
        rig.play (kBlocksHeld);
        const std::lock_guard<std::mutex> lock (doneMutex);
        audioDone = true;
        doneChanged.notify_all();
    });

    bool finishedWhileHeld;
    {
        std::unique_lock<std::mutex> lock (doneMutex);
        finishedWhileHeld = doneChanged.wait_for (lock, deadlockBound, [&] { return audioDone; });
    }

    // Either way the holder lets go now, so a waiting block can finish and the test ends.
    gate.open();
    audio.join();
    holder.join();

    ASSERT_TRUE (finishedWhileHeld) << "processBlock waited for curveLock";

    const auto counts = audioThreadCounts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.blockingCalls, 0) << "first: " << (counts.firstBlockingCall ? counts.firstBlockingCall : "-");

    ASSERT_EQ (pointsSeenByHolder.size(), curveB.size());   // the holder was inside getCurvePoints

    // With the lock free again the change arrives at the next block boundary.
    rig.play (kBlocksAfter);

    const auto expected = referenceSwitchingAfter (kBlocksBefore + kBlocksHeld);
    const auto pickedUpAtOnce = referenceSwitchingAfter (kBlocksBefore);
    const auto heldEnd = (size_t) ((kBlocksBefore + kBlocksHeld) * kBlock);

    // The two curves must sound different while the lock is held, or keeping the old
    // table would be invisible.
    ASSERT_FALSE (std::equal (expected.begin(), expected.begin() + (long) heldEnd, pickedUpAtOnce.begin()));

    ASSERT_EQ (rig.output.size(), expected.size());
    size_t firstDifference = 0;
    while (firstDifference < expected.size() && rig.output[firstDifference] == expected[firstDifference])
        ++firstDifference;

    EXPECT_EQ (firstDifference, expected.size())
        << "output differs from the old-table reference at sample " << firstDifference
        << " (block " << firstDifference / kBlock << ")";
}
