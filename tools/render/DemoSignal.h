#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quillfen::render
{

/** The built-in demo: a sustained chord for the main input and a kick on every
    quarter note for the sidechain, so the default program audibly pumps.
*/
struct DemoSignal
{
    juce::AudioBuffer<float> chord;  // stereo
    juce::AudioBuffer<float> kick;   // stereo, the same on both channels
};

inline constexpr int kDemoBars = 8;

DemoSignal makeDemoSignal (double sampleRate, double bpm, int bars = kDemoBars);

} // namespace quillfen::render
