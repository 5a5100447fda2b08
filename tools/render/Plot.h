#pragma once

// The picture of a render: main input, output, sidechain, the gain applied and
// the MIDI notes over a bars-and-beats axis, in the editor's palette. A pure
// function of the signals, so it is drawn and checked without any render.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace quillfen::render
{

struct PlotSignals
{
    const juce::AudioBuffer<float>& input;      // the main input as fed to the plug-in
    const juce::AudioBuffer<float>& output;     // what came out, as long as the input
    const juce::AudioBuffer<float>* sidechain;  // null or without channels: no sidechain
    const juce::MidiBuffer& midi;               // stamped in samples from the first one
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double startPpq = 0.0;                      // play head position of the first sample
    juce::String caption;                       // what was rendered, shown in the header
};

inline constexpr int kPlotWidth = 1600, kPlotHeight = 900;

/** Where everything sits in a picture of a given size. */
struct PlotLayout
{
    juce::Rectangle<int> header, input, output, sidechain, gain, midi, axis;
    int left = 0, right = 0;  // the time span's pixel columns, [left, right)

    float xForSample (double sample, int totalSamples) const;
    float yForGainDb (double db) const;   // inside the gain lane, kGainTopDb at its top
};

inline constexpr double kGainTopDb = 0.0, kGainBottomDb = -40.0;

PlotLayout plotLayout (int width, int height);

/** The gain applied, output over input, per pixel column of the time span: the
    lowest and highest value in dB over the column's samples where the input is
    not silent (empty where it is).
*/
struct ColumnGain
{
    bool known = false;
    float lowDb = 0.0f, highDb = 0.0f;
};

std::vector<ColumnGain> columnGains (const juce::AudioBuffer<float>& input,
                                     const juce::AudioBuffer<float>& output,
                                     int columns);

/** A beat of the time axis inside the rendered span, counted in 4/4 from the host's
    position 0: bar 1 beat 1 is quarter note 0; earlier beats fall in bar 0 and below.
*/
struct BeatMark
{
    double sample;   // from the first rendered sample
    long long bar;   // 1 for quarter notes 0 to 3
    int beat;        // 1 to 4

    bool isBar() const noexcept { return beat == 1; }
    juce::String label() const;  // "3" on a bar, "3.2" on its second beat
};

std::vector<BeatMark> beatMarks (int totalSamples, double sampleRate, double bpm, double startPpq);

juce::Image drawPlot (const PlotSignals& signals, int width = kPlotWidth, int height = kPlotHeight);

} // namespace quillfen::render
