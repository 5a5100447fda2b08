// Host automation on the audio thread while the plug-in's editor is open and the
// message loop runs, through the built VST3 module. Before the editor's controls
// polled their parameters, each change made JUCE's attachments post an update
// to the message thread from inside process: a lock at least, maybe an allocation.

#define QUILLFEN_AUDIO_THREAD_MONITOR_IMPLEMENTATION
#include "support/AudioThreadMonitor.h"

#include "HostTestSupport.h"

#include "hosting/HostedEditor.h"
#include "plugin/Parameters.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant", "-Wnon-virtual-dtor")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <atomic>
#include <thread>
#include <vector>

using namespace quillfen;
using namespace quillfen::test;

namespace
{

namespace vst = Steinberg::Vst;

/** One value for one parameter at the start of the block, as a host's automation
    sends it. Lives on the stack: reference counting does nothing.
*/
struct ValueQueue final : vst::IParamValueQueue
{
    vst::ParamID id = 0;
    vst::ParamValue value = 0.0;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, vst::ParamValue& v) override
    {
        if (index != 0)
            return Steinberg::kInvalidArgument;

        offset = 0;
        v = value;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, vst::ParamValue, Steinberg::int32&) override { return Steinberg::kResultFalse; }
};

/** The block's parameter changes: a fixed set of queues, nothing allocated. */
struct ParameterChanges final : vst::IParameterChanges
{
    std::array<ValueQueue, 16> queues;
    Steinberg::int32 count = 0;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return count; }
    vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
    }
    vst::IParamValueQueue* PLUGIN_API addParameterData (const vst::ParamID&, Steinberg::int32& index) override
    {
        index = -1;
        return nullptr;
    }
};

struct EditorRealtime : HostedModule {};

// The blocks go straight to the module's own IAudioProcessor with a ProcessData this
// test builds, so the counts are the plug-in's alone: JUCE's host layer would add
// locks and first-block allocations of its own.
TEST_F (EditorRealtime, AutomatingEveryParameterWithTheEditorOpenNeverAllocatesAndTakesOnlyJucesListenerLocks)
{
    if (! kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    ASSERT_TRUE (plugin->setLayout (true));
    plugin->prepare (kRate, kBlock);

    auto processor = plugin->queryComponent<vst::IAudioProcessor>();
    ASSERT_TRUE (processor != nullptr);

    juce::String error;
    auto editor = hosting::HostedEditor::open (*plugin, error);

    if (editor == nullptr)
        GTEST_SKIP() << error;

    ParameterChanges changes;
    changes.count = 16;

    for (size_t k = 0; k < changes.queues.size(); ++k)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->parameter (kParameterIds[k]));
        ASSERT_NE (hosted, nullptr) << kParameterIds[k];
        changes.queues[k].id = (vst::ParamID) hosted->getParameterID().getLargeIntValue();
    }

    // Four channels of noise with a loud start in every block, so the meters and lamps move.
    constexpr int kChannels = 4;
    std::vector<std::vector<float>> channels ((size_t) kChannels, std::vector<float> ((size_t) kBlock));
    juce::Random noise (23);

    for (auto& channel : channels)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = (noise.nextFloat() - 0.5f) * (i < 64 ? 1.6f : 0.05f);

    std::array<float*, 2> mainIn { channels[0].data(), channels[1].data() };
    std::array<float*, 2> sidechainIn { channels[2].data(), channels[3].data() };
    std::vector<float> outLeft ((size_t) kBlock), outRight ((size_t) kBlock);
    std::array<float*, 2> mainOut { outLeft.data(), outRight.data() };

    std::array<vst::AudioBusBuffers, 2> inputs {};
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers32 = mainIn.data();
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers32 = sidechainIn.data();
    vst::AudioBusBuffers output {};
    output.numChannels = 2;
    output.channelBuffers32 = mainOut.data();

    vst::ProcessContext context {};
    context.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid | vst::ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = kRate;
    context.tempo = 120.0;

    vst::ProcessData data {};
    data.processMode = vst::kRealtime;
    data.symbolicSampleSize = vst::kSample32;
    data.numSamples = kBlock;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = inputs.data();
    data.outputs = &output;
    data.inputParameterChanges = &changes;
    data.processContext = &context;

    // Let the editor come up and paint before the blocks start.
    hosting::HostedEditor::runFor (200);

    constexpr int kBlocks = 4000;
    std::atomic<bool> finished { false };
    long changed = 0;

    std::thread audio ([&]
    {
        // The module's thread-local storage is made on a thread's first use of it, by
        // the dynamic loader: a host's audio thread has long done so. This block also
        // sets every parameter to the opposite of what the first counted block sends.
        for (size_t k = 0; k < changes.queues.size(); ++k)
            changes.queues[k].value = k % 2 == 0 ? 0.75 : 0.25;

        processor->process (data);
        resetAudioThreadCounts();

        for (int block = 0; block < kBlocks; ++block)
        {
            // Every parameter takes a new value in every block, switches and choices included.
            for (size_t k = 0; k < changes.queues.size(); ++k)
                changes.queues[k].value = (block + (int) k) % 2 == 0 ? 0.25 : 0.75;

            changed += 16;
            const ScopedAudioCallback flagged;
            processor->process (data);
            context.projectTimeMusic += kBlock * 2.0 / kRate;   // 120 BPM: two quarters a second
            context.projectTimeSamples += kBlock;
        }

        finished = true;
    });

    // The message loop runs on this thread while the blocks go: the editor's timers,
    // its polling and painting.
    int loops = 0;

    while (! finished.load())
    {
        hosting::HostedEditor::runFor (5);
        ++loops;
    }

    audio.join();
    const auto counts = audioThreadCounts();

    EXPECT_GT (loops, 1);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);

    // JUCE takes two locks for every changed value, both in its core: the
    // parameter's listener list and the value tree state's adapter's. Its VST3
    // wrapper takes one more per block around processBlock, the processor's callback
    // lock, editor or not. All uncontended: only a listener being added or removed,
    // or the processor being reconfigured, takes them elsewhere.
    EXPECT_EQ (counts.blockingCalls, 2 * changed + kBlocks);
    EXPECT_STREQ (counts.firstBlockingCall, "pthread_mutex_lock");
}

} // namespace
