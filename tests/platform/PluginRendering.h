#pragma once

#include "plugin/QuillfenSidechain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace quillfen::test
{

constexpr double kRenderRate = 48000.0;
constexpr int kRenderBlock = 512;

/** A kick train for the sidechain: 60 Hz bursts with a fast decay, one every `spacing` samples. */
inline std::vector<float> kickTrain (int samples, int firstKick, int spacing, float level = 0.8f)
{
    std::vector<float> signal ((size_t) samples, 0.0f);

    for (int start = firstKick; start < samples; start += spacing)
        for (int i = 0; i < 4800 && start + i < samples; ++i)
            signal[(size_t) (start + i)] = level * std::exp (-i / 1200.0f)
                                           * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / kRenderRate);
    return signal;
}

/** Turns the sidechain bus on (stereo) the way a host does when the user routes a signal to it. */
inline bool enableStereoSidechain (juce::AudioPluginInstance& plugin)
{
    auto layout = plugin.getBusesLayout();

    if (layout.inputBuses.size() < 2)
        return false;

    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    return plugin.setBusesLayout (layout);
}

/** A host transport rolling at one tempo: the position of each block comes from the
    sample it starts at, through positionAt (by default the sample itself).
*/
struct RollingTransport : juce::AudioPlayHead
{
    explicit RollingTransport (double beatsPerMinute) : bpm (beatsPerMinute) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto sample = positionAt != nullptr ? positionAt (blockStart) : (int64_t) blockStart;
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeInSamples (sample);
        info.setPpqPosition ((double) sample * bpm / 60.0 / kRenderRate);
        return info;
    }

    double bpm;
    int blockStart = 0;
    std::function<int64_t (int)> positionAt;
};

/** Renders a constant main signal with a mono sidechain fed to both sidechain channels;
    returns the left output channel. The plug-in must already be prepared. A transport,
    when given, is moved to each block's start.
*/
inline std::vector<float> renderWithSidechain (juce::AudioPluginInstance& plugin, float mainLevel,
                                               const std::vector<float>& sidechain,
                                               RollingTransport* transport = nullptr)
{
    const int total = (int) sidechain.size();
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kRenderBlock);
    juce::MidiBuffer midi;
    std::vector<float> out ((size_t) total);

    for (int start = 0; start < total; start += kRenderBlock)
    {
        const int n = std::min (kRenderBlock, total - start);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();

        for (int j = 0; j < n; ++j)
        {
            buffer.setSample (0, j, mainLevel);
            buffer.setSample (1, j, mainLevel);

            for (int c = 2; c < plugin.getTotalNumInputChannels(); ++c)
                buffer.setSample (c, j, sidechain[(size_t) (start + j)]);
        }

        midi.clear();

        if (transport != nullptr)
            transport->blockStart = start;

        plugin.processBlock (buffer, midi);

        for (int j = 0; j < n; ++j)
            out[(size_t) (start + j)] = buffer.getSample (0, j);
    }

    return out;
}

/** The built VST3 module, loaded as a DAW loads it, with a stereo sidechain, prepared. */
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3WithSidechain()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, QUILLFEN_TEST_VST3_BUNDLE);

    if (types.size() != 1)
        return {};

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], kRenderRate, kRenderBlock, error);

    if (plugin == nullptr || ! enableStereoSidechain (*plugin))
        return {};

    plugin->prepareToPlay (kRenderRate, kRenderBlock);
    return plugin;
}

/** Sets a parameter of a hosted instance from a plain value, by ID; the plug-in's own
    range (from an instance of the processor built into the tests) normalises it. The
    VST3 host layer numbers the parameters, so they are matched by name.
*/
inline bool setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float plain)
{
    QuillfenSidechain ranges;
    auto* own = ranges.apvts.getParameter (id);

    for (auto* parameter : plugin.getParameters())
    {
        if (own != nullptr && parameter->getName (100) == own->getName (100))
        {
            parameter->setValueNotifyingHost (own->convertTo0to1 (plain));
            return true;
        }
    }

    return false;
}

/** Largest |a - b| over the common length. */
inline float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;

    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}

/** Lowest output gain (out / in) in [from, to). */
inline float lowestGain (const std::vector<float>& out, float in, int from, int to)
{
    float lowest = 1.0e9f;

    for (int i = from; i < to && i < (int) out.size(); ++i)
        lowest = std::min (lowest, out[(size_t) i] / in);

    return lowest;
}

} // namespace quillfen::test
