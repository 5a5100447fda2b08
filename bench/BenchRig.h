#pragma once

#include "BenchSummary.h"

#include "plugin/QuillfenSidechain.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillfen::bench
{

constexpr int kLoop = 24576;            // sidechain loop: a multiple of every block size used

/** A playing host at 120 BPM whose position moves on with every block. */
struct PlayingHead : juce::AudioPlayHead
{
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        return info;
    }
};

/** One kick per loop (about 117 BPM) over a quiet noise floor, slightly narrower on the right. */
struct KickTrain
{
    std::vector<float> left, right;

    KickTrain() : left (kLoop), right (kLoop)
    {
        uint32_t noise = 7u;

        for (int i = 0; i < kLoop; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const float hiss = ((float) (noise >> 8) / 16777216.0f - 0.5f) * 0.01f;
            const float kick = 0.9f * std::exp (-i / 2400.0f) * (float) std::sin (2.0 * 3.141592653589793 * 55.0 * i / kBenchSampleRate);
            left[(size_t) i] = kick + hiss;
            right[(size_t) i] = 0.9f * kick - hiss;
        }
    }
};

inline const KickTrain& kickTrain()
{
    static const KickTrain train;
    return train;
}

/** The processor as a host would drive it: all three trigger sources on, a note-on
    in the middle of every loop, the sidechain connected or not.
*/
struct EngineRig
{
    EngineRig (int blockSize, bool sidechain) : block (blockSize), connected (sidechain)
    {
        if (connected)
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            processor.setBusesLayout (layout);
        }

        processor.setParameterPlain ("usesc", 1.0f);
        processor.setParameterPlain ("usemidi", 1.0f);
        processor.setParameterPlain ("usepat", 1.0f);
        processor.setPlayHead (&head);
        processor.prepareToPlay (kBenchSampleRate, block);

        for (auto* channel : { &mainLeft, &mainRight })
        {
            channel->resize ((size_t) block);
            for (int j = 0; j < block; ++j)
                (*channel)[(size_t) j] = 0.25f * (float) std::sin (j * 0.0287);
        }

        midi.ensureSize (256);
    }

    ~EngineRig() { processor.setPlayHead (nullptr); }

    void processNextBlock()
    {
        const auto& train = kickTrain();
        float* channels[] = { mainLeft.data(), mainRight.data(),
                              const_cast<float*> (train.left.data()) + position,
                              const_cast<float*> (train.right.data()) + position };
        juce::AudioBuffer<float> buffer (channels, connected ? 4 : 2, block);

        constexpr int noteAt = kLoop / 2;
        if (position <= noteAt && noteAt < position + block)
            midi.addEvent (noteOn, noteAt - position);

        processor.processBlock (buffer, midi);

        position = (position + block) % kLoop;
        head.ppq += block * 120.0 / 60.0 / kBenchSampleRate;
    }

    QuillfenSidechain processor;
    PlayingHead head;
    const int block;
    const bool connected;
    int position = 0;
    std::vector<float> mainLeft, mainRight;
    juce::MidiBuffer midi;
    const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100);
};

} // namespace quillfen::bench
