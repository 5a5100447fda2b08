/*
 * Drives a VST3 plug-in as a DAW does, on top of JUCE's VST3 host layer: loading it, choosing its
 * buses, rendering audio in blocks, setting parameters and moving its state. After load, setLayout
 * comes before prepare, because it releases the plug-in's resources, and prepare comes before
 * render, which takes the sample rate from the plug-in. Rendering moves the shared play head and
 * adds to the measured processing time, and resets neither. State is handled in two forms, the
 * host layer's wrapped chunk and the plug-in's own bytes, and the latter can also go straight to
 * and from the VST3 component.
 */
#include "HostedPlugin.h"

// Two warnings are silenced for the SDK headers alone; the code below keeps the build's settings.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quillfen::hosting
{

namespace
{
    /** A host's read-only stream over a block that hands over at most a given number of
        bytes a read (all that is asked for when it is 0 or less), as IBStream allows. It
        also tells its size (ISizeableStream) when it reads in pieces, as a host's stream
        over a project file can; the SDK's memory stream answers only as an IBStream.
    */
    class StreamInPieces final : public Steinberg::IBStream, public Steinberg::ISizeableStream
    {
    public:
        // Keeps the pointer and does not copy, so the block must outlive the stream.
        StreamInPieces (const void* blockData, Steinberg::int64 blockSize, int largestRead)
            : data (static_cast<const char*> (blockData)), size (blockSize), largest (largestRead) {}

        // Both bases derive from FUnknown, so a query for FUnknown has to pick one of them, here
        // always IBStream, to give the same address each time. ISizeableStream is admitted only
        // when reading in pieces. A refused query sets the result to null.
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
        {
            using Steinberg::FUnknownPrivate::iidEqual;

            if (iidEqual (queried, Steinberg::FUnknown::iid) || iidEqual (queried, Steinberg::IBStream::iid))
                *obj = static_cast<Steinberg::IBStream*> (this);
            else if (largest > 0 && iidEqual (queried, Steinberg::ISizeableStream::iid))
                *obj = static_cast<Steinberg::ISizeableStream*> (this);
            else
                return (*obj = nullptr, Steinberg::kNoInterface);

            return Steinberg::kResultOk;
        }

        // It lives on the caller's stack, as a host's stream for one call does.
        Steinberg::uint32 PLUGIN_API addRef() override   { return 1; }
        // Releasing frees nothing, whatever the count of calls, so the stream ends with the scope
        // that made it and not with a plug-in's last reference.
        Steinberg::uint32 PLUGIN_API release() override  { return 1; }

        // With 10 bytes and a largest read of 4, repeated requests for 10 bytes hand over 4, 4, 2
        // and then 0. The result stays kResultTrue at the end, so the reader has to go by the
        // count.
        Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
        {
            auto count = (Steinberg::int64) std::max (0, largest > 0 ? std::min (numBytes, (Steinberg::int32) largest) : numBytes);
            // seek keeps the position between 0 and size, so what remains is never negative here.
            count = std::min (count, size - position);
            std::memcpy (buffer, data + position, (size_t) count);
            position += count;

            if (numBytesRead != nullptr)
                *numBytesRead = (Steinberg::int32) count;

            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override  { return Steinberg::kResultFalse; }

        Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
        {
            // A mode other than current or end counts from the start.
            const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? size : 0;

            // The end itself is a valid position, from which reads give 0 bytes. A refused seek
            // leaves the position as it was.
            if (base + pos < 0 || base + pos > size)
                return Steinberg::kInvalidArgument;

            position = base + pos;

            if (result != nullptr)
                *result = position;

            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
        {
            if (pos != nullptr)
                *pos = position;

            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& bytes) override
        {
            bytes = size;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override  { return Steinberg::kResultFalse; }

    private:
        const char* data;
        Steinberg::int64 size, position = 0;
        int largest;
    };

    // The JUCE client layer appends its own data (the bypass flag) to the
    // plug-in's state: 8 zero bytes, the data, its size as 8 bytes, then this tag.
    constexpr char kClientTrailerTag[] = "JUCEPrivateData";
    // Without the terminating zero: the stored tag is 15 bytes long.
    constexpr size_t kClientTrailerTagSize = sizeof (kClientTrailerTag) - 1;

    // Cuts the trailer so that states can be compared or stored as the plug-in's own bytes. A
    // block without the tag at its end comes back unchanged.
    juce::MemoryBlock withoutClientTrailer (juce::MemoryBlock block)
    {
        const auto size = block.getSize();

        // A trailer with no data is already 31 bytes: 8 zeros, 8 for the size and the 15 of the
        // tag. The check also keeps the reads below inside the block.
        if (size < kClientTrailerTagSize + 16)
            return block;

        const auto* bytes = static_cast<const char*> (block.getData());

        if (std::memcmp (bytes + size - kClientTrailerTagSize, kClientTrailerTag, kClientTrailerTagSize) != 0)
            return block;

        // The size field sits right before the tag. In a block of 131 bytes whose field says 20,
        // the trailer is 8 + 20 + 8 + 15 = 51 bytes and 80 remain.
        const auto dataSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - kClientTrailerTagSize - 8);
        const auto trailerSize = 8 + dataSize + 8 + kClientTrailerTagSize;

        // When the computed trailer does not fit in the block, the block is left whole.
        if (trailerSize <= size)
            block.setSize (size - trailerSize);

        return block;
    }

    // Accepts the text only if all of it is one finite number: "1/4", "12 dB", "inf" and an empty
    // text give nothing. normalisedForPlain relies on this to tell parameters that show words from
    // those that show numbers.
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();

        if (utf8.empty())
            return {};

        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);

        // strtod stops at the first character it cannot use, so an end short of the text's end
        // means something else follows the number.
        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return {};

        return value;
    }

    // JUCE's integer and choice parameters snap a plain float with roundToInt
    // (halves go to the even neighbour).
    int roundAsThePluginDoes (double plain)
    {
        // The limit keeps the value within an int: 1e12 becomes 2000000000. Halves show the
        // rounding: 2.5 gives 2 and 3.5 gives 4.
        return juce::roundToInt ((float) juce::jlimit (-2.0e9, 2.0e9, plain));
    }

    // True for "12" and "-12"; false for "3.0", "5 ms" or a lone sign.
    bool isIntegerText (const juce::String& text)
    {
        const auto digits = text.trim().trimCharactersAtStart ("-+");
        return digits.isNotEmpty() && digits.containsOnly ("0123456789");
    }

    // JUCE's client layer names each VST3 parameter by a hash of the plug-in's
    // parameter ID with the top bit cleared; that number is what a DAW stores
    // in its automation, so it is the stable way back to the ID.
    juce::String vst3ParameterIdFor (const juce::String& id)
    {
        // Made unsigned before masking, so the decimal text has no minus sign: a hash of -1
        // becomes "2147483647".
        return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
    }
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> PlayHead::getPosition() const
{
    // An empty answer shows the plug-in a host that gives no transport position at all.
    if (! hasPosition)
        return {};

    PositionInfo info;
    info.setIsPlaying (playing);
    info.setBpm (bpm);
    info.setPpqPosition (ppq);
    info.setTimeInSamples (samplePosition);
    // Derived from the beats at the present tempo, not from the samples: 4 quarter notes at 120
    // BPM are 2 seconds. The tempo must not be 0, and after a tempo change this can differ from
    // the sample position's time.
    info.setTimeInSeconds (ppq * 60.0 / bpm);
    return info;
}

void PlayHead::advance (int samples, double sampleRate) noexcept
{
    if (! playing)
        return;

    samplePosition += samples;
    // At 120 BPM and 48000 Hz, 24000 samples move it by 1 quarter note. The whole block counts at
    // the tempo set when this is called.
    ppq += samples * bpm / 60.0 / sampleRate;
}

//==============================================================================
HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instanceIn, juce::PluginDescription typeIn)
    : plugin (std::move (instanceIn)), type (std::move (typeIn))
{
    // The plug-in holds a plain pointer to this member, which the destructor takes back.
    plugin->setPlayHead (&playHead);
}

HostedPlugin::~HostedPlugin()
{
    plugin->releaseResources();
    // Done in the destructor's body, while both the plug-in and the play head still exist.
    plugin->setPlayHead (nullptr);
}

// Each failure returns nullptr with a reason in error; on success error is left untouched. The
// checks run from cheap to costly, so a wrong path is reported before any plug-in code is loaded.
std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& module, juce::String& error)
{
    juce::VST3PluginFormat format;
    auto path = module.getFullPathName();

    if (! module.exists())
    {
        error = "plug-in module not found: " + path;
        return nullptr;
    }

   #if JUCE_WINDOWS
    // JUCE's Windows VST3 host takes only the DLL inside a bundle; find it the way
    // a DAW's scan of its VST3 folder does.
    if (module.isDirectory())
    {
        const auto found = format.searchPathsForPlugins (juce::FileSearchPath (path), true, false);

        // With several modules in the folder there is no telling which one is meant, so only a
        // single find is accepted.
        if (found.size() != 1)
        {
            error = "expected one VST3 module inside " + path + ", found " + juce::String (found.size());
            return nullptr;
        }

        path = found[0];
    }
   #endif

    if (! format.fileMightContainThisPluginType (path))
    {
        error = "not a VST3 module (expected a .vst3 bundle or file): " + path;
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.isEmpty())
    {
        error = "no VST3 plug-in could be loaded from " + path;
        return nullptr;
    }

    juce::String message;
    // The rate and block size here are starting values that prepare replaces. If a module offers
    // several plug-ins, the first is used.
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, message);

    if (instance == nullptr)
    {
        error = "could not create the plug-in from " + path + (message.isNotEmpty() ? ": " + message : juce::String());
        return nullptr;
    }

    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance), *types[0]));
}

//==============================================================================
juce::AudioProcessor::BusesLayout HostedPlugin::stereoLayout (bool withSidechain)
{
    // The sidechain bus is listed even when off, as a disabled set, so the layout has two input
    // buses either way.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (withSidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}

bool HostedPlugin::setLayout (const juce::AudioProcessor::BusesLayout& layout)
{
    // A VST3 processor takes new bus arrangements only while inactive.
    plugin->releaseResources();
    // False when the plug-in turns the layout down. Either way it is now released and needs
    // prepare before it processes again.
    return plugin->setBusesLayout (layout);
}

bool HostedPlugin::hasSidechain() const
{
    // A disabled bus has no channels, so this follows the layout in force and not what the plug-in
    // could offer. A mono bus counts as none, because render writes a pair.
    return plugin->getBusCount (true) > 1 && plugin->getChannelCountOfBus (true, 1) >= 2;
}

void HostedPlugin::prepare (double sampleRate, int maximumBlockSize)
{
    plugin->releaseResources();
    // Set before prepareToPlay because VST3 passes the processing mode along with the rate and
    // block size.
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, maximumBlockSize);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Only processBlock lies between the two clock readings, so copying and callbacks are not
    // timed. The sum grows over all calls.
    const auto start = std::chrono::steady_clock::now();
    plugin->processBlock (buffer, midi);
    processSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

int HostedPlugin::reportedLatency() const
{
    // Asked of the processor itself and not of the host layer's stored figure. A 0 can also mean
    // that the component has no such interface.
    const auto processor = queryComponent<Steinberg::Vst::IAudioProcessor>();
    return processor != nullptr ? (int) processor->getLatencySamples() : 0;
}

// Renders main in blocks, the last one shorter: 1200 samples in blocks of 512 run as 512, 512 and
// 176. The result has two channels and main's length, with the plug-in's latency left in. MIDI
// times count from main's first sample, and blockSize must not exceed what prepare was given.
juce::AudioBuffer<float> HostedPlugin::render (const juce::AudioBuffer<float>& main,
                                               const juce::AudioBuffer<float>* sidechain,
                                               const juce::MidiBuffer& midi,
                                               int blockSize,
                                               const std::function<void (double)>& progress,
                                               const std::function<void (int)>& beforeBlock)
{
    jassert (blockSize > 0 && main.getNumChannels() > 0);

    const int total = main.getNumSamples();
    const bool feedSidechain = sidechain != nullptr && sidechain->getNumChannels() > 0 && hasSidechain();
    // Processing is in place, so the one buffer needs the channels of the larger side, and at
    // least the two copied out.
    const int channels = juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    const double rate = plugin->getSampleRate();

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::AudioBuffer<float> out (2, total);
    juce::MidiBuffer blockMidi;

    // Mono sources feed both channels of their pair.
    auto copyPair = [&] (const juce::AudioBuffer<float>& source, int firstChannel, int start, int n)
    {
        // A source shorter than main runs out into silence. With 1000 samples, the block at 512
        // gets 488 and the one at 1024 would get -24, which the limit turns into 0.
        const int available = juce::jlimit (0, n, source.getNumSamples() - start);

        for (int c = 0; c < 2 && available > 0; ++c)
            block.copyFrom (firstChannel + c, 0, source, juce::jmin (c, source.getNumChannels() - 1), start, available);
    };

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        // Shrinking for the last block keeps the memory already allocated.
        block.setSize (channels, n, false, false, true);
        // The buffer still holds the previous block's output, which would otherwise leak into
        // channels that get no input.
        block.clear();

        copyPair (main, 0, start, n);

        if (feedSidechain)
            copyPair (*sidechain, 2, start, n);

        blockMidi.clear();
        // Shifts the times to the block's own start: an event at 600 lands at 88 in the block that
        // begins at 512.
        blockMidi.addEvents (midi, start, n, -start);

        // Called before processing, so a parameter set here for the sample position given already
        // applies to this block.
        if (beforeBlock)
            beforeBlock (start);

        process (block, blockMidi);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);

        // Moved on after processing, so the plug-in sees the position of the block's first sample.
        playHead.advance (n, rate);

        if (progress)
            progress ((double) (start + n) / (double) total);
    }

    return out;
}

//==============================================================================
juce::AudioProcessorParameter* HostedPlugin::parameter (const juce::String& id) const
{
    // The host layer knows a parameter by its VST3 number, so the plug-in's own ID is translated
    // before the search; nullptr when no parameter has it.
    const auto wanted = vst3ParameterIdFor (id);

    for (auto* candidate : plugin->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (candidate))
            if (hosted->getParameterID() == wanted)
                return hosted;

    return nullptr;
}

// Turns a plain value as text into the normalised value, leaving the conversion to the plug-in so
// that its ranges and skews need not be known here. Words go through the list of steps,
// whole-number parameters through rounding, and the rest as typed. Nothing is returned for text
// that suits none of these.
std::optional<float> HostedPlugin::normalisedForPlain (juce::AudioProcessorParameter& parameter,
                                                       const juce::String& plainText)
{
    const auto text = plainText.trim();
    const auto number = parseNumber (text);

    // Bool and choice parameters show words ("On", "1/4"), and their plain value
    // is a whole index (clamped to the list); map it to that word and let the
    // plug-in convert the word.
    if (parameter.isDiscrete() && parameter.getNumSteps() >= 2
         && ! parseNumber (parameter.getText (0.0f, 64)).has_value())
    {
        const int steps = parameter.getNumSteps();

        // An index between two entries, such as 1.5, is refused and not rounded.
        if (number.has_value() && *number != std::floor (*number))
            return {};

        for (int k = 0; k < steps; ++k)
        {
            // Step k of a list lies at k / (steps - 1), hence the need for at least 2 steps. In a
            // list of 4, "2" takes the word at 2/3, while "9" is clamped to index 3 and "-1" to 0.
            const auto word = parameter.getText ((float) k / (float) (steps - 1), 64);
            const bool matches = number.has_value()
                                   ? k == (int) juce::jlimit (0.0, (double) steps - 1, *number)
                                   : word.equalsIgnoreCase (text);

            if (matches)
                return parameter.getValueForText (word);
        }

        return {};
    }

    if (! number.has_value())
        return {};

    // Integer parameters read their text as an integer (truncating); round first,
    // as the plug-in snaps a plain value to its integer range.
    if (isIntegerText (parameter.getText (0.0f, 64)) && isIntegerText (parameter.getText (1.0f, 64)))
        return parameter.getValueForText (juce::String (roundAsThePluginDoes (*number)));

    return parameter.getValueForText (text);
}

// False for an unknown ID or an unsuitable value, in which case the parameter keeps its setting.
bool HostedPlugin::setPlain (const juce::String& id, const juce::String& plainText)
{
    auto* target = parameter (id);

    if (target == nullptr)
        return false;

    const auto normalised = normalisedForPlain (*target, plainText);

    if (! normalised.has_value())
        return false;

    target->setValueNotifyingHost (*normalised);
    return true;
}

bool HostedPlugin::setPlain (const juce::String& id, double plainValue)
{
    char text[64];
    // 17 significant digits bring back the same double when parsed, and the longest such text fits
    // the buffer. Infinity and NaN print as words, which a numeric parameter then refuses.
    std::snprintf (text, sizeof (text), "%.17g", plainValue);
    return setPlain (id, juce::String (text));
}

// Reads the value from the state the plug-in saves, so it shows what the plug-in itself holds and
// not the host's view of it. The plug-in's own ID is used unhashed here. It needs a state in
// JUCE's binary XML form with PARAM children; anything else gives nothing.
std::optional<double> HostedPlugin::pluginValue (const juce::String& id)
{
    const auto state = getPluginState();

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id && param->hasAttribute ("value"))
                return param->getDoubleAttribute ("value");

    return {};
}

//==============================================================================
juce::MemoryBlock HostedPlugin::getState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

void HostedPlugin::setState (const juce::MemoryBlock& state)
{
    plugin->setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock HostedPlugin::getPluginState()
{
    return pluginStateOf (getState());
}

// Unpacks the component's bytes from the host layer's chunk, which is binary XML with an
// IComponent element in base64. If any step fails, the result is an empty block.
juce::MemoryBlock HostedPlugin::pluginStateOf (const juce::MemoryBlock& state)
{
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            juce::MemoryBlock block;

            if (block.fromBase64Encoding (component->getAllSubText()))
                return withoutClientTrailer (std::move (block));
        }
    }

    return {};
}

// Asks the component directly, without the host layer's wrapping, and cuts the same client
// trailer, so the result can be compared with getPluginState. Empty when there is no component or
// it reports an error.
juce::MemoryBlock HostedPlugin::componentState() const
{
    auto* vstComponent = static_cast<Steinberg::Vst::IComponent*> (component());

    if (vstComponent == nullptr)
        return {};

    Steinberg::MemoryStream stream;

    if (vstComponent->getState (&stream) != Steinberg::kResultOk)
        return {};

    // The bytes are copied into the block, because the stream and its memory end with this call.
    return withoutClientTrailer (juce::MemoryBlock (stream.getData(), (size_t) stream.getSize()));
}

// Hands the bytes to the component alone, past the host layer. A largestRead above 0 makes the
// plug-in collect its state over several short reads; 0 or less gives it all it asks for.
bool HostedPlugin::setComponentState (const juce::MemoryBlock& pluginState, int largestRead) const
{
    auto* vstComponent = static_cast<Steinberg::Vst::IComponent*> (component());

    if (vstComponent == nullptr)
        return false;

    StreamInPieces stream (pluginState.getData(), (Steinberg::int64) pluginState.getSize(), largestRead);
    return vstComponent->setState (&stream) == Steinberg::kResultTrue;
}

void HostedPlugin::setPluginState (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement wrapper ("VST3PluginState");
    // Must use MemoryBlock's own base64 form, the counterpart of the fromBase64Encoding in
    // pluginStateOf, which differs from the standard one. The wrapper carries no controller state
    // and no client trailer.
    wrapper.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (wrapper, state);
    setState (state);
}

// Gets the component through JUCE's extensions visitor; nullptr if the instance is not a VST3 one.
// No reference is added, so the pointer is good only while the plug-in lives. Callers cast it back
// to IComponent, which holds because it is stored as one here.
Steinberg::FUnknown* HostedPlugin::component() const
{
    struct ComponentFinder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    plugin->getExtensions (finder);
    return finder.component;
}

int HostedPlugin::eventBusCount (bool input) const
{
    auto* vstComponent = static_cast<Steinberg::Vst::IComponent*> (component());

    if (vstComponent == nullptr)
        return 0;

    return (int) vstComponent->getBusCount (Steinberg::Vst::kEvent,
                                            input ? Steinberg::Vst::kInput : Steinberg::Vst::kOutput);
}

// On success queryInterface has added a reference that the receiver has to release. A missing
// component and an unsupported interface both give nullptr.
void* HostedPlugin::queryComponentInterface (const Steinberg::TUID iid) const
{
    void* result = nullptr;

    if (auto* unknown = component())
        if (unknown->queryInterface (iid, &result) != Steinberg::kResultOk)
            result = nullptr;

    return result;
}

} // namespace quillfen::hosting
