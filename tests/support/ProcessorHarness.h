#pragma once

#include "plugin/QuillfenSidechain.h"
#include "DuckStarts.h"

#include <cmath>
#include <memory>
#include <vector>

namespace quillfen::test
{

/** The state block as a host saves it. */
inline juce::MemoryBlock save (QuillfenSidechain& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** A block's XML, or nothing where the block holds none. */
inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** XML in the block layout the plug-in saves. */
inline juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** A play head whose fields the test sets directly; no position at all when hasPosition is false. */
struct ScriptedPlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    bool playing = false;
    juce::Optional<double> bpm { 120.0 };
    juce::Optional<double> ppq { 0.0 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }
};

/** Drives a processor the way a host does: stereo main pair, optional stereo
    sidechain, a play head that advances with every block.
*/
struct ProcessorHarness
{
    explicit ProcessorHarness (bool withSidechain = false, double rate = 48000.0, int block = 512)
        : sampleRate (rate), blockSize (block)
    {
        if (withSidechain)
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            processor.setBusesLayout (layout);
        }

        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~ProcessorHarness() { processor.setPlayHead (nullptr); }

    void set (const char* id, float plain) { processor.setParameterPlain (id, plain); }

    /** Processes main (stereo, same on both channels) and sidechain (mono, fed to both) in
        blocks; returns the left output. MIDI events are given as (sample, message) over the whole run.
    */
    std::vector<float> run (const std::vector<float>& main, const std::vector<float>& sidechain = {},
                            const std::vector<std::pair<int, juce::MidiMessage>>& midi = {})
    {
        const int total = (int) main.size();
        const int channels = processor.getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer (std::max (channels, 2), blockSize);
        juce::MidiBuffer midiBuffer;
        std::vector<float> out ((size_t) total);

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);

            for (int j = 0; j < n; ++j)
            {
                const auto i = (size_t) (start + j);
                buffer.setSample (0, j, main[i]);
                buffer.setSample (1, j, main[i]);

                for (int c = 2; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, j, i < sidechain.size() ? sidechain[i] : 0.0f);
            }

            midiBuffer.clear();
            for (const auto& [at, message] : midi)
                if (at >= start && at < start + n)
                    midiBuffer.addEvent (message, at - start);

            processor.processBlock (buffer, midiBuffer);

            for (int j = 0; j < n; ++j)
                out[(size_t) (start + j)] = buffer.getSample (0, j);

            if (playHead.playing && playHead.ppq.hasValue())
                playHead.ppq = *playHead.ppq + n * playHead.bpm.orFallback (120.0) / 60.0 / sampleRate;
        }

        return out;
    }

    static std::vector<float> constant (int samples, float value = 0.5f)
    {
        return std::vector<float> ((size_t) samples, value);
    }

    /** 60 Hz sine bursts with a fast decay, one at each start sample. */
    static std::vector<float> kicks (int samples, const std::vector<int>& starts, double rate = 48000.0, float level = 0.8f)
    {
        std::vector<float> signal ((size_t) samples, 0.0f);

        for (int start : starts)
            for (int i = 0; i < 4800 && start + i < samples; ++i)
                signal[(size_t) (start + i)] += level * std::exp (-i / 1200.0f)
                                                * (float) std::sin (2.0 * 3.14159265358979 * 60.0 * i / rate);
        return signal;
    }

    static std::vector<int> duckStarts (const std::vector<float>& out, float in, float level = 0.9f)
    {
        return quillfen::test::duckStarts (out, in, level);
    }

    QuillfenSidechain processor;
    ScriptedPlayHead playHead;
    double sampleRate;
    int blockSize;
};

} // namespace quillfen::test
