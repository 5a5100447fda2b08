#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/smartpointer.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <functional>
#include <memory>
#include <optional>

namespace quillfen::hosting
{

/** The transport a host reports to the plug-in. The offline driver moves ppq on
    after every block while playing, as a DAW's transport does.
*/
struct PlayHead final : juce::AudioPlayHead
{
    bool hasPosition = true;    // false: the host answers without any position
    bool playing = true;
    double bpm = 120.0;
    double ppq = 0.0;
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override;
    void advance (int samples, double sampleRate) noexcept;
};

/** One VST3 plug-in loaded from its module by path, the way a DAW loads it, with
    a small offline driver around it. Everything here runs on the message thread.
*/
class HostedPlugin
{
public:
    /** Loads the first plug-in class of a VST3 module (a .vst3 bundle or file).
        Returns nullptr and describes the problem in error when that fails.
    */
    static std::unique_ptr<HostedPlugin> load (const juce::File& module, juce::String& error);

    ~HostedPlugin();

    juce::AudioPluginInstance& instance() noexcept              { return *plugin; }
    const juce::PluginDescription& description() const noexcept { return type; }

    //==============================================================================
    /** Stereo main input and output, with the second input bus either stereo or disabled. */
    static juce::AudioProcessor::BusesLayout stereoLayout (bool withSidechain);

    /** Applies a layout before prepare(); false when the plug-in refuses it. */
    bool setLayout (const juce::AudioProcessor::BusesLayout& layout);
    bool setLayout (bool withSidechain) { return setLayout (stereoLayout (withSidechain)); }
    bool hasSidechain() const;

    void prepare (double sampleRate, int maximumBlockSize);

    /** One block. The buffer holds main left and right, then (with a sidechain)
        sidechain left and right; the main pair is processed in place. Only the
        plug-in's own process call is timed.
    */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** The latency the plug-in reports now, in samples, asked through VST3's own
        interface as a DAW asks it after activating the plug-in. JUCE's hosted instance
        hears of a change only once its message queue has passed it on.
    */
    int reportedLatency() const;

    /** Seconds spent inside the plug-in's process calls since load. */
    double secondsInProcess() const noexcept { return processSeconds; }

    /** Renders a whole signal in blocks of blockSize: main (stereo), an optional
        sidechain (stereo, shorter ones are padded with silence) and MIDI stamped
        in samples from the start. Advances the play head after every block and
        returns the stereo output, as long as main. progress gets 0..1.
        beforeBlock, given the block's first sample, runs before each block: the
        place where a host sends automation, which reaches the plug-in with the
        block at its first sample.
    */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& main,
                                     const juce::AudioBuffer<float>* sidechain,
                                     const juce::MidiBuffer& midi,
                                     int blockSize,
                                     const std::function<void (double)>& progress = {},
                                     const std::function<void (int)>& beforeBlock = {});

    PlayHead playHead;

    //==============================================================================
    /** The hosted parameter for one of the plug-in's parameter IDs, or nullptr. */
    juce::AudioProcessorParameter* parameter (const juce::String& id) const;

    /** The normalised value a plain value stands for, computed by the plug-in
        itself through the parameter's text interface, so the result is snapped
        and clamped exactly as the plug-in snaps it. Bool and choice parameters
        take a whole index (or one of their value texts). Empty when the text
        names no value of the parameter.
    */
    static std::optional<float> normalisedForPlain (juce::AudioProcessorParameter& parameter,
                                                    const juce::String& plainText);

    /** Sets a parameter from a plain value; false for an unknown ID or value. */
    bool setPlain (const juce::String& id, const juce::String& plainText);
    bool setPlain (const juce::String& id, double plainValue);

    /** The plug-in's own current plain value of a parameter, read from the state
        it saves. The hosted parameter objects only hear of changes the host made:
        changes the plug-in makes itself (a program, a restore) reach JUCE's VST3
        host as the process call's output changes, which it does not pass back
        to them.
    */
    std::optional<double> pluginValue (const juce::String& id);

    //==============================================================================
    /** The host-side state (JUCE's wrapper of the component and controller states). */
    juce::MemoryBlock getState();
    void setState (const juce::MemoryBlock& state);

    /** The plug-in's own state block, as its VST3 component stores it in a
        project, without the JUCE client layer's private trailer.
    */
    juce::MemoryBlock getPluginState();

    /** The plug-in's own state block inside a host-side state, as getPluginState()
        takes it out; empty when the state holds none.
    */
    static juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& hostState);

    /** The plug-in's own state block, asked for straight from the module's VST3
        component, as a host that saves on a worker thread asks: none of JUCE's host
        layer (its message-thread lock) is in the way. Empty when the call fails.
    */
    juce::MemoryBlock componentState() const;

    /** Restores a plug-in state block straight through the module's VST3 component, as
        componentState() saves one; false when the component refuses it. With largestRead,
        the host's stream hands over at most that many bytes a read, as IBStream allows
        and a host reading a project file in pieces does.
    */
    bool setComponentState (const juce::MemoryBlock& pluginState, int largestRead = 0) const;

    /** Restores a plug-in state block through the host's normal restore path. */
    void setPluginState (const juce::MemoryBlock& pluginState);

    /** Event (MIDI) buses the module declares, asked through VST3's own interface. */
    int eventBusCount (bool input) const;

    /** Asks the module's VST3 component for one of its interfaces (a vendor
        extension, say) as a host does, with queryInterface; null when it has none.
        Valid while this plug-in stays loaded.
    */
    template <typename Interface>
    Steinberg::IPtr<Interface> queryComponent() const
    {
        return Steinberg::IPtr<Interface> (static_cast<Interface*> (queryComponentInterface (Interface::iid)), false);
    }

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, juce::PluginDescription);

    Steinberg::FUnknown* component() const;
    void* queryComponentInterface (const Steinberg::TUID iid) const;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription type;
    double processSeconds = 0.0;
};

} // namespace quillfen::hosting
