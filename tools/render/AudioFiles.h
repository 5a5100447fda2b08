#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <stdexcept>
#include <string>

namespace quillfen::render
{

/** A problem with the user's input or output; main prints it as one line. */
struct ToolError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a mono or stereo WAV file. */
Audio readWav (const juce::File& file);

/** Writes stereo audio as WAV (24-bit, or 32-bit float) into an already created file. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool asFloat);

/** Reads a standard MIDI file. Its beats are placed at bpm from sample 0 (its own
    tempo events are not used, so the notes stay on the beats the play head
    reports); files in SMPTE time use their seconds. Meta events are dropped,
    and so is anything at or after lengthInSamples.
*/
juce::MidiBuffer readMidiFile (const juce::File& file, double bpm, double sampleRate, int lengthInSamples);

struct Levels
{
    double peakDb, rmsDb;  // dBFS; -inf for silence
};

Levels measureLevels (const juce::AudioBuffer<float>& audio);

} // namespace quillfen::render
