#define QUILLFEN_AUDIO_THREAD_MONITOR_IMPLEMENTATION
#include "support/AudioThreadMonitor.h"

#include "ClapTestSupport.h"

#include <map>
#include <random>
#include <thread>

using namespace quillfen::test;
using quillfen::clap::EventList;

// The monitor lives in this executable; the .clap's calls into the C library reach
// it only if the module binds them here. A state save allocates inside the module.
TEST_F (ClapFixture, RealtimeMonitorSeesAllocationsMadeInsideTheModule)
{
    if (! kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    resetAudioThreadCounts();
    {
        ScopedAudioCallback flagged;
        auto* state = instance->extension<clap_plugin_state> (CLAP_EXT_STATE);
        clap_ostream sink { nullptr, [] (const clap_ostream*, const void*, uint64_t size) { return (int64_t) size; } };
        ASSERT_TRUE (state->save (&instance->plugin(), &sink));
    }
    EXPECT_GT (audioThreadCounts().allocations, 0);
}

// Thousands of blocks through the CLAP wrapper as a host sends them: random sizes,
// the sidechain port there or left out, CLAP and MIDI note-ons, a transport that
// moves, jumps and stops. No block may allocate, free or make a call that can block.
TEST_F (ClapFixture, ProcessThroughTheWrapperNeverAllocatesOrBlocks)
{
    if (! kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    setNormalised (*instance, { { "Trigger: MIDI", 1.0 }, { "Trigger: Pattern", 1.0 } });
    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));

    std::mt19937 rng (77);
    const auto signal = HostedModule::noise (kMaxBlock);
    const auto kick = HostedModule::kicks (kMaxBlock, { 0, 2000 });
    std::vector<float> left ((size_t) kMaxBlock), right ((size_t) kMaxBlock);
    EventList events;
    double beats = 0.0;
    int blocksWithoutSidechain = 0, blocksWithNotes = 0;

    resetAudioThreadCounts();

    // On a thread of its own, as a host's audio thread.
    std::thread audio ([&]
    {
        for (int block = 0; block < 3000; ++block)
        {
            const int n = 1 + (int) (rng() % (rng() % 4 == 0 ? 64u : (unsigned) kMaxBlock));
            const bool withSidechain = rng() % 3 != 0;
            const bool playing = rng() % 10 != 0;

            events.clear();

            for (int k = (int) (rng() % 6); k > 0; --k)
            {
                const auto at = (uint32_t) (rng() % (unsigned) n);
                const auto key = (int) (30 + rng() % 20);

                if (rng() % 2 == 0)
                    events.add (quillfen::clap::noteOn (at, (int16_t) key).header);
                else
                    events.add (quillfen::clap::midiNoteOn (at, (uint8_t) key).header);

                ++blocksWithNotes;
            }

            if (rng() % 50 == 0)
                beats = (double) (rng() % 64);

            const auto t = quillfen::clap::transport (playing, 100.0 + (double) (rng() % 60), beats);
            const float* in[2] = { signal.data(), signal.data() };
            const float* sc[2] = { kick.data(), kick.data() };
            float* outs[2] = { left.data(), right.data() };

            {
                ScopedAudioCallback flagged;
                instance->process ((uint32_t) n, in, outs, withSidechain ? sc : nullptr, events, &t);
            }

            blocksWithoutSidechain += withSidechain ? 0 : 1;

            if (playing)
                beats += n * t.tempo / (60.0 * kRate);
        }
    });
    audio.join();

    const auto counts = audioThreadCounts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_EQ (counts.blockingCalls, 0) << "first: " << (counts.firstBlockingCall ? counts.firstBlockingCall : "-");
    EXPECT_GT (blocksWithoutSidechain, 0);
    EXPECT_GT (blocksWithNotes, 0);
}

// Host automation arrives as parameter events inside process. The wrapper hands
// them to JUCE, which tells the parameter's listeners on the audio thread, as its
// VST3 client does: JUCE takes the parameter's and the processor's listener
// lock (uncontended unless listeners are being added or removed at that moment)
// for each change. Those two per changed value are all the waiting there may be.
TEST_F (ClapFixture, ParameterEventsInProcessNeverAllocateAndOnlyTakeJuceListenerLocks)
{
    if (! kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));
    const auto params = instance->parameters();
    std::mt19937 rng (5);
    const auto signal = HostedModule::noise (512);
    std::vector<float> left (512), right (512);
    EventList events;
    std::map<clap_id, double> lastValue;
    long changes = 0;

    for (const auto& p : params)
        lastValue[p.info.id] = p.value;

    resetAudioThreadCounts();

    std::thread audio ([&]
    {
        for (int block = 0; block < 2000; ++block)
        {
            events.clear();
            const auto& p = params[rng() % params.size()];
            const double value = (double) (rng() % 1001) / 1000.0;
            events.add (quillfen::clap::paramValue (rng() % 512, p.info.id, value, p.info.cookie).header);
            changes += value != lastValue[p.info.id] ? 1 : 0;
            lastValue[p.info.id] = value;

            const float* in[2] = { signal.data(), signal.data() };
            float* outs[2] = { left.data(), right.data() };
            ScopedAudioCallback flagged;
            instance->process (512, in, outs, nullptr, events, nullptr);
        }
    });
    audio.join();

    const auto counts = audioThreadCounts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_LE (counts.blockingCalls, 2 * changes);
    EXPECT_STREQ (counts.firstBlockingCall, counts.blockingCalls > 0 ? "pthread_mutex_lock" : nullptr);
}
