#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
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

/** Renders a constant main signal with a mono sidechain fed to both sidechain channels;
    returns the left output channel. The plug-in must already be prepared.
*/
inline std::vector<float> renderWithSidechain (juce::AudioPluginInstance& plugin, float mainLevel,
                                               const std::vector<float>& sidechain)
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
        plugin.processBlock (buffer, midi);

        for (int j = 0; j < n; ++j)
            out[(size_t) (start + j)] = buffer.getSample (0, j);
    }

    return out;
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
