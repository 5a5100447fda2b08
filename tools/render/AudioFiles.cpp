/*
 * Moves audio and MIDI between files and JUCE buffers, and measures a signal's levels. The readers
 * and the writer throw ToolError on failure, so a returned buffer is complete. readMidiFile()
 * turns event times into sample offsets with the tempo, rate and length its caller passes, while
 * measureLevels() works on any buffer alone.
 */
#include "AudioFiles.h"

#include <cmath>
#include <limits>

namespace quillfen::render
{

namespace
{
    std::string quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName().toStdString() + "'";
    }

    // Converts an amplitude: 1.0 gives 0 and 0.5 about -6.02. Zero takes the minus infinity
    // branch.
    double toDb (double linear)
    {
        return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
    }
}

Audio readWav (const juce::File& file)
{
    if (! file.existsAsFile())
        throw ToolError ("input file not found: " + quoted (file));

    auto stream = file.createInputStream();

    if (stream == nullptr)
        throw ToolError ("cannot open " + quoted (file));

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and true has it deleted even when no reader can be made,
    // hence the release() up front.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        throw ToolError ("not a readable WAV file: " + quoted (file));

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw ToolError (quoted (file) + " has " + std::to_string (reader->numChannels)
                         + " channels; only mono or stereo is taken");

    if (reader->lengthInSamples <= 0)
        throw ToolError (quoted (file) + " holds no samples");

    // Buffer sizes are int, so the casts below need this limit.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        throw ToolError (quoted (file) + " is too long");

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    // Keeps the file's channel count; mono is not widened to stereo here.
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
        throw ToolError ("cannot read the samples of " + quoted (file));

    return audio;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool asFloat)
{
    // The stream starts at the end of an existing file, so the file has to be empty at this point.
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        throw ToolError ("cannot write " + quoted (file));

    juce::WavAudioFormat wav;
    // Passes get() because a failed call leaves the stream with its unique_ptr.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, asFloat ? 32 : 24, {}, 0));

    if (writer == nullptr)
        throw ToolError ("cannot write a WAV file at " + std::to_string ((long long) sampleRate) + " Hz");

    stream.release();  // the writer owns it now

    // Flushing here lets a failure be reported, which the writer's destructor could not do.
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
        throw ToolError ("cannot write " + quoted (file) + " (disk full?)");
}

juce::MidiBuffer readMidiFile (const juce::File& file, double bpm, double sampleRate, int lengthInSamples)
{
    if (! file.existsAsFile())
        throw ToolError ("MIDI file not found: " + quoted (file));

    juce::FileInputStream stream (file);
    juce::MidiFile midi;

    if (! stream.openedOk() || ! midi.readFrom (stream))
        throw ToolError ("not a readable standard MIDI file: " + quoted (file));

    // Positive values are ticks per quarter note; SMPTE files give a negative one. Converting the
    // former too would apply the file's own tempo events.
    const int ticksPerQuarter = midi.getTimeFormat();

    if (ticksPerQuarter <= 0)
        midi.convertTimestampTicksToSeconds();

    juce::MidiBuffer buffer;

    // Tracks merge into one buffer, which addEvent keeps in time order; events on the same sample
    // stay in the order added.
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* event : *midi.getTrack (t))
        {
            const auto& message = event->message;

            if (message.isMetaEvent() || message.isSysEx())
                continue;

            // At 480 ticks per quarter and 120 bpm, tick 720 is 1.5 beats or 0.75 s, which is
            // sample 36000 at 48 kHz.
            const double seconds = ticksPerQuarter > 0
                                     ? message.getTimeStamp() / ticksPerQuarter * 60.0 / bpm
                                     : message.getTimeStamp();
            const auto sample = (juce::int64) std::llround (seconds * sampleRate);

            // Compared in 64 bits before narrowing, so a far event cannot wrap into range. A note
            // held past the end gets no note-off.
            if (sample >= 0 && sample < lengthInSamples)
                buffer.addEvent (message, (int) sample);
        }
    }

    return buffer;
}

// RMS is taken over all channels together: one channel at a constant 1.0 beside a silent one gives
// peak 0 dB and RMS about -3.01 dB.
Levels measureLevels (const juce::AudioBuffer<float>& audio)
{
    double peak = 0.0, sumOfSquares = 0.0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* samples = audio.getReadPointer (c);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            peak = std::max (peak, (double) std::abs (samples[i]));
            sumOfSquares += (double) samples[i] * samples[i];
        }
    }

    // An empty buffer has a count of zero, which skips the division and yields minus infinity.
    const double count = (double) audio.getNumChannels() * audio.getNumSamples();
    return { toDb (peak), toDb (count > 0 ? std::sqrt (sumOfSquares / count) : 0.0) };
}

} // namespace quillfen::render
