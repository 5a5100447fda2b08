#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::test
{

/** A small LV2 host on lilv, the library that LV2 hosts such as jalv and Ardour
    load plug-ins with. It reads one bundle (nothing from LV2_PATH, so an installed
    copy cannot stand in for the build), offers the features a JUCE plug-in
    requires (URID map, options with the block lengths, bounded block length) and
    runs the plug-in offline. Like a DAW it can send time:Position, patch:Get and
    patch:Set messages on the control input, and it reads the patch:Set messages
    the plug-in sends back.
*/
class Lv2Host
{
public:
    struct AudioPort
    {
        uint32_t index;
        std::string symbol;
        std::string groupName;      // the name of its port group, e.g. "Sidechain"
        bool sideChain = false;     // has lv2:isSideChain
    };

    struct ScalePoint
    {
        std::string label;
        float value;
    };

    /** A patch:writable property as the description gives it. */
    struct Parameter
    {
        std::string id;             // the part of the URI after the plug-in's own
        std::string label;
        float minimum = 0, maximum = 0, defaultValue = 0;
        std::vector<ScalePoint> scalePoints;
    };

    /** A time:Position as hosts send it; unset fields are left out of the message. */
    struct Position
    {
        float speed = 1.0f;
        int64_t frame = -1;
        double beatsPerMinute = 120.0;
        int64_t bar = -1;           // with barBeat, beatsPerBar and beatUnit: Ardour's form
        double barBeat = 0.0;
        double beatsPerBar = 4.0;
        int beatUnit = 4;
        double beat = -1.0;         // time:beat, which Ardour does not send
    };

    /** Loads the bundle and finds the plug-in; error() says why when it fails. */
    Lv2Host (const std::string& bundleDirectory, const std::string& pluginUri);
    ~Lv2Host();

    bool found() const { return plugin != nullptr; }
    const std::string& error() const { return problem; }

    std::string name() const;
    std::string authorName() const;
    bool verifies() const;                              // lilv's own check of the plug-in's data
    std::vector<AudioPort> audioInputs() const;
    std::vector<AudioPort> audioOutputs() const;
    int eventInputCount() const;                        // atom ports that take MIDI
    bool eventInputIsSideChain() const;
    std::vector<std::string> presetLabels() const;
    std::vector<Parameter> parameters() const;

    /** Instantiates and activates the plug-in. Without the sidechain its two ports
        are connected to nothing, as connectionOptional allows.
    */
    bool start (double sampleRate, int maxBlockSize, bool connectSidechain = true);

    /** Deactivates and activates the running instance, as Ardour does around an export. */
    void reactivate();

    /** Restores a preset from the bundle by its label. */
    bool loadPreset (const std::string& label);

    /** One property the plug-in stores through the LV2 state interface. */
    struct StateProperty
    {
        std::string key, type;      // URIs
        std::vector<uint8_t> value;
        uint32_t flags = 0;
    };

    /** The plug-in's state as a host saves it into a session (state:interface save). */
    std::vector<StateProperty> saveState();

    /** Hands a saved state back (state:interface restore); false when the plug-in
        reports a failure or has no state interface.
    */
    bool restoreState (const std::vector<StateProperty>& properties);

    /** Messages for the control input of the next block. */
    void sendPosition (const Position&);
    void sendPatchGet();
    void sendPatchSet (const std::string& parameterId, float value);

    /** Runs the plug-in over whole signals in blocks: one vector per audio input in
        port order, returns one per audio output.
    */
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& inputs, int blockSize);

    /** One block in three steps, so that a test can watch the plug-in's own call
        alone: the inputs and messages go into the port buffers, the plug-in runs,
        its messages are read back.
    */
    void prepareBlock();
    void processBlock (int numSamples);
    void collectBlock();

    /** Opens the plug-in's own UI embedded in an X window of this host, with the
        instance access JUCE's UI needs; false, with error() saying why, when there
        is no display or no UI. The host's main thread must then call idleEditor().
    */
    bool openEditor();

    /** The UI's idle call, in which JUCE's UI runs its pending events and timers. */
    void idleEditor();

    /** Destroys the UI and its window, as a host does when the window closes. */
    void closeEditor();

    /** The last value the plug-in sent for each parameter, by ID, and how many
        patch:Set messages it sent since the last clear.
    */
    const std::map<std::string, float>& valuesReceived() const;

    /** What the plug-in wrote into its lv2:reportsLatency output in the last block,
        -1 when it has none.
    */
    int reportedLatency() const;
    int messagesReceived() const;
    void clearReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    const void* plugin = nullptr;       // const LilvPlugin*, owned by the world
    std::string problem;
};

} // namespace quillfen::test
