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
    runs the plug-in offline with an empty event input.
*/
class Lv2Host
{
public:
    struct AudioPort
    {
        uint32_t index;
        std::string symbol;
        std::string groupName;      // the name of its port group, e.g. "Sidechain"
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
    std::vector<std::string> presetLabels() const;

    /** Instantiates and activates the plug-in. */
    bool start (double sampleRate, int maxBlockSize);

    /** Runs the plug-in over whole signals in blocks: one vector per audio input in
        port order, returns one per audio output.
    */
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& inputs, int blockSize);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    const void* plugin = nullptr;       // const LilvPlugin*, owned by the world
    std::string problem;
};

} // namespace quillfen::test
