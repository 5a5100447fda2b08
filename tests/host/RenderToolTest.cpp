// quillfen-render: its argument rules on their own, then the built binary run as a user runs it.

#include "HostTestSupport.h"

#include "curve/FactoryPrograms.h"
#include "tools/render/RenderSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>

using namespace quillfen;
using namespace quillfen::render;
using namespace quillfen::test;

namespace
{
    // Checks the quillfen-render command line at two levels. The RenderSettings tests call
    // parseArguments and automationValueAt in process and look at the settings or the one-line
    // error that comes back. The RenderTool tests write small WAV, MIDI and state files into the
    // fixture's scratch folder, run the built binary on them, then read back its exit code, its
    // printed text and the files it wrote. Positions in those tests are sample counts at this
    // rate, so kSecond / 4 is both 0.25 s and sample 12000, and at 120 BPM a quarter note lasts
    // kSecond / 2 samples.
    constexpr int kSecond = 48000;

    // Breaks at whitespace with no notion of quotes, so a test argument written this way cannot
    // contain a space. An empty line gives an empty list, which is how the first refusal case
    // below stands for a call without arguments.
    std::vector<std::string> split (const std::string& line)
    {
        std::vector<std::string> words;
        std::istringstream stream (line);

        for (std::string word; stream >> word;)
            words.push_back (word);

        return words;
    }
}

//==============================================================================
TEST (RenderSettings, DefaultsAndEveryOptionSpelling)
{
    // With --out alone there is no input file, which makes this a demo render. The rate and the
    // program stay unset instead of taking a number, so later code can tell "not asked for" from a
    // value that was given.
    const auto demo = parseArguments ({ "--out", "demo.wav" });
    ASSERT_TRUE (demo.ok()) << demo.error;
    EXPECT_TRUE (demo.settings.isDemo());
    EXPECT_EQ (demo.settings.blockSize, 512);
    EXPECT_EQ (demo.settings.bpm, 120.0);
    EXPECT_EQ (demo.settings.startPpq, 0.0);
    EXPECT_FALSE (demo.settings.sampleRate.has_value());
    EXPECT_FALSE (demo.settings.program.has_value());

    // Mixes the two spellings, "--name value" and "--name=value". Two spots are easy to break:
    // -0.25 after --start-ppq must be read as a value although it starts with a dash, and
    // --set=lensync=1/8 must be cut at its first "=" for the option and at the next for the ID,
    // leaving lensync and 1/8.
    const auto full = parseArguments (split ("--in a.wav --sidechain=b.wav --midi c.mid --out o.wav --plugin p.vst3 "
                                             "--state-in s1 --state-out s2 --rate=44100 --block 64 --bpm 128.5 "
                                             "--start-ppq -0.25 --program 3 --set depth=50 --set=lensync=1/8 --float"));
    ASSERT_TRUE (full.ok()) << full.error;
    const auto& s = full.settings;
    EXPECT_FALSE (s.isDemo());
    EXPECT_EQ (s.inputPath, "a.wav");
    EXPECT_EQ (s.sidechainPath, "b.wav");
    EXPECT_EQ (s.midiPath, "c.mid");
    EXPECT_EQ (s.outputPath, "o.wav");
    EXPECT_EQ (s.pluginPath, "p.vst3");
    EXPECT_EQ (s.stateInPath, "s1");
    EXPECT_EQ (s.stateOutPath, "s2");
    EXPECT_EQ (s.sampleRate, std::optional<double> (44100.0));
    EXPECT_EQ (s.blockSize, 64);
    EXPECT_EQ (s.bpm, 128.5);
    EXPECT_EQ (s.startPpq, -0.25);
    EXPECT_EQ (s.program, std::optional<int> (3));
    EXPECT_TRUE (s.floatOutput);
    using Value = std::pair<std::string, std::string>;
    // The pairs are compared as a vector, so they must keep the order of the command line, and the
    // values stay text at this stage: 1/8 is not turned into a number by the parser.
    EXPECT_EQ (s.parameterValues, (std::vector<Value> { { "depth", "50" }, { "lensync", "1/8" } }));

    // Listing the programs renders nothing, so it is accepted without the --out that a render must
    // have.
    EXPECT_TRUE (parseArguments ({ "--list-programs" }).ok());
    EXPECT_TRUE (parseArguments ({ "--help" }).settings.showHelp);
}

TEST (RenderSettings, RefusesBadArgumentsNamingTheProblem)
{
    // Pairs a command line with a fragment its error must contain: the option at fault, the
    // offending word or the expected form. Apart from the cases about --out itself, the lines
    // carry a valid --out, so a missing output cannot be the reason for the refusal.
    const struct { const char* args; const char* mentions; } cases[] = {
        { "", "--out" },
        { "--rate 0 --out o.wav", "--rate" },
        { "--rate -48000 --out o.wav", "--rate" },
        { "--rate fast --out o.wav", "fast" },
        { "--block 0 --out o.wav", "--block" },
        { "--block 1.5 --out o.wav", "1.5" },
        { "--bpm 0 --out o.wav", "--bpm" },
        { "--program -1 --out o.wav", "--program" },
        { "--set depth --out o.wav", "ID=VALUE" },
        { "--set =5 --out o.wav", "ID=VALUE" },
        { "--sidechain s.wav --out o.wav", "--in" },
        { "--midi m.mid --out o.wav", "--in" },
        { "--frobnicate --out o.wav", "--frobnicate" },
        { "--float=yes --out o.wav", "--float" },
        { "--out", "--out" },
        { "--automate out --out o.wav", "ID=TIME:VALUE" },
        { "--automate =0:1 --out o.wav", "ID=TIME:VALUE" },
        { "--automate out=0:0,1 --out o.wav", "'1' is not TIME:VALUE" },
        { "--automate out=0:0,1:x --out o.wav", "'1:x' is not TIME:VALUE" },
        { "--automate out=0:0,,1:2 --out o.wav", "'' is not TIME:VALUE" },
        { "--automate out=1:0,1:-6 --out o.wav", "increase" },
        { "--automate out=1:0,0.5:-6 --out o.wav", "increase" },
        { "--automate out=-1:0 --out o.wav", "negative" },
        { "--automate out=0:0 --automate out=1:2 --out o.wav", "twice" },
    };

    // The error must also be free of line breaks, since the tool is expected to print a failure as
    // a single line.
    for (const auto& c : cases)
    {
        const auto result = parseArguments (split (c.args));
        EXPECT_FALSE (result.ok()) << c.args;
        EXPECT_NE (result.error.find (c.mentions), std::string::npos) << c.args << " -> " << result.error;
        EXPECT_EQ (result.error.find ('\n'), std::string::npos) << result.error;
    }
}

TEST (RenderSettings, AutomationLanesAreStraightLinesBetweenTheirPoints)
{
    // The lanes come back in command-line order, out before mix, and --automate takes the "="
    // spelling too. There the first "=" ends the option and the second ends the ID.
    const auto parsed = parseArguments (split ("--automate out=0.5:0,1.5:-12,2:6 --automate=mix=0:100 --out o.wav"));
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    const auto& lanes = parsed.settings.automation;
    ASSERT_EQ (lanes.size(), 2u);
    EXPECT_EQ (lanes[1].id, "mix");
    ASSERT_EQ (lanes[0].id, "out");
    ASSERT_EQ (lanes[0].points.size(), 3u);

    // From 0.5 s to 1.5 s the lane falls 12 in one second, so 1.25 s gives 0.75 * -12 = -9. From
    // 1.5 s to 2 s it climbs 18 in half a second, so 1.75 s is halfway, at -12 + 9 = -3.
    const struct { double seconds, value; } cases[] = {
        { 0.0, 0.0 },        // before the first point: its value
        { 0.5, 0.0 },
        { 1.0, -6.0 },
        { 1.25, -9.0 },
        { 1.5, -12.0 },
        { 1.75, -3.0 },
        { 2.0, 6.0 },
        { 60.0, 6.0 },       // after the last point: its value
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (automationValueAt (lanes[0], c.seconds), c.value) << c.seconds;

    // A lane with a single point has no line to follow and holds that point's value at any time,
    // here 3 s after it.
    EXPECT_EQ (automationValueAt (lanes[1], 3.0), 100.0);
}

//==============================================================================
class RenderTool : public RenderToolFixture
{
protected:
    // Writes 32-bit samples, which JUCE's WAV writer stores as floats, so tests can compare output
    // with input bit for bit. The channels must not be empty and must be equally long, because the
    // length is taken from the first one and used for the rest. A failed ASSERT here leaves this
    // helper but not the test that called it.
    void writeWav (const char* name, const std::vector<std::vector<float>>& channels, double rate = kSecond) const
    {
        auto stream = std::make_unique<juce::FileOutputStream> (folder.getChildFile (name));
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels.size(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        // On success the writer owns the stream and deletes it, so the unique_ptr has to let go.
        // This must come after the null check: when no writer is made, the stream still belongs to
        // the unique_ptr. The WAV header is completed when the writer is destroyed on return.
        stream.release();

        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, channels[(size_t) c].data(), buffer.getNumSamples());

        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    // Uses EXPECT and an early return because ASSERT cannot be used in a function that returns a
    // value. On failure the caller gets an empty buffer, and rate and bits keep what they held
    // before, so check the buffer's size before indexing into it.
    static juce::AudioBuffer<float> readWav (const juce::String& file, double* rate = nullptr, int* bits = nullptr)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (juce::File (file).createInputStream().release(), true));
        EXPECT_NE (reader, nullptr) << file;

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        if (rate != nullptr) *rate = reader->sampleRate;
        if (bits != nullptr) *bits = (int) reader->bitsPerSample;
        return buffer;
    }

    // Measures the first channel only, from "from" up to but not including "to".
    static double rms (const juce::AudioBuffer<float>& audio, int from, int to)
    {
        return audio.getRMSLevel (0, from, to - from);
    }

    // A second of kicks as a drum machine makes them: a sine falling from 150 Hz to 50 Hz
    // within a few tens of milliseconds, dying away over a few tenths of a second.
    static std::vector<float> drumKicks (const std::vector<int>& starts)
    {
        // A kick that runs past the second is cut at its end, and kicks that overlap are added
        // together. The tail stops after a third of a second, where the envelope has dropped to
        // exp (-0.333 / 0.12), about 6 % of its start.
        std::vector<float> signal ((size_t) kSecond, 0.0f);

        for (const int start : starts)
        {
            double phase = 0.0;

            for (int i = 0; start + i < kSecond && i < kSecond / 3; ++i)
            {
                const double t = i / (double) kSecond;
                // The phase is summed sample by sample because the frequency changes all the time;
                // sin (2 pi f t) with a moving f would sweep at the wrong speed. The frequency
                // starts at 150 Hz and is about 87 Hz after 20 ms. Adding before the sine is taken
                // makes the very first sample non-zero, so the kick begins exactly at its start
                // index.
                phase += 2.0 * juce::MathConstants<double>::pi * (50.0 + 100.0 * std::exp (-t / 0.02)) / kSecond;
                signal[(size_t) (start + i)] += (float) (0.9 * std::exp (-t / 0.12) * std::sin (phase));
            }
        }

        return signal;
    }

    // A second of noise on the main input and kicks at 0.25 s and 0.75 s on the sidechain.
    void writeInputs() const
    {
        // Both channels carry the same noise, so the RMS of the first one stands for the pair.
        const auto noise = HostedModule::noise (kSecond);
        writeWav ("in.wav", { noise, noise });
        writeWav ("kick.wav", { HostedModule::kicks (kSecond, { kSecond / 4, kSecond * 3 / 4 }) });
        // A file that exists but has the wrong content, for the cases that offer it as a WAV, a
        // MIDI file, a module and a saved state.
        folder.getChildFile ("notes.txt").replaceWithText ("not audio\n");
    }
};

TEST_F (RenderTool, DemoRendersAnAudiblePumpWithOneSummaryLine)
{
    const auto result = run ({ "--out", path ("demo.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The final line break is trimmed first, so a line break found after that means a second line
    // was printed.
    const auto line = result.output.trimEnd();
    EXPECT_FALSE (line.containsChar ('\n')) << line;
    EXPECT_TRUE (line.startsWith ("rendered 16.000 s (768000 frames at 48000 Hz); input peak ")) << line;
    EXPECT_TRUE (line.contains ("; output peak ")) << line;
    EXPECT_TRUE (line.contains ("; wrote " + path ("demo.wav") + ";")) << line;
    EXPECT_TRUE (line.endsWith ("x real time")) << line;

    // Nothing left behind but the finished file.
    EXPECT_EQ (files(), juce::StringArray ("demo.wav"));

    double rate = 0;
    const auto out = readWav (path ("demo.wav"), &rate);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 16 * kSecond);
    EXPECT_EQ (rate, 48000.0);

    // A kick on every beat: 15 to 45 ms after it the chord is far quieter than near the beat's end.
    for (int beat = 1; beat < 32; ++beat)
    {
        // At 120 BPM a beat is 24000 samples, and 16 s hold 32 of them. The loud window, 400 to
        // 480 ms after the beat, ends 20 ms before the next kick; for beat 31 it ends at sample
        // 767040, still inside the 768000 frames.
        const int at = beat * kSecond / 2;
        EXPECT_LT (rms (out, at + 720, at + 2160), 0.25 * rms (out, at + 19200, at + 23040)) << "beat " << beat;
    }
}

TEST_F (RenderTool, FilesInWithSidechainDuckAtTheKicksOnly)
{
    writeInputs();
    // --float matters for the comparison below: the input holds 32-bit floats, and an output with
    // fewer bits would round them.
    const auto result = run ({ "--in", path ("in.wav"), "--sidechain", path ("kick.wav"), "--out", path ("out.wav"), "--float" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    int bits = 0;
    const auto in = readWav (path ("in.wav"));
    const auto out = readWav (path ("out.wav"), nullptr, &bits);
    EXPECT_EQ (bits, 32);
    ASSERT_EQ (out.getNumSamples(), kSecond);

    // Exact equality, not closeness: until a trigger arrives the plug-in has to pass the samples
    // through unchanged and without any shift.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSecond / 4; ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << "before the first kick, sample " << i;

    // Looks about 21 to 50 ms after a kick, and asks for less than 5 % of the input's level,
    // roughly 26 dB down.
    for (int kick : { kSecond / 4, kSecond * 3 / 4 })
        EXPECT_LT (rms (out, kick + 1000, kick + 2400), 0.05 * rms (in, kick + 1000, kick + 2400));
}

TEST_F (RenderTool, MidiNotesAndThePlayHeadReachThePlugin)
{
    writeInputs();

    // One note on beat 2 (0.5 s at 120 BPM).
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 960);
    track.addEvent (juce::MidiMessage::noteOff (1, 36), 1200);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    {
        // The inner scope closes the stream, and so flushes the file, before the tool is started
        // to read it.
        juce::FileOutputStream stream (folder.getChildFile ("notes.mid"));
        ASSERT_TRUE (midi.writeTo (stream));
    }

    // The pattern case tests tempo and start position together: at 60 BPM a quarter note lasts 1
    // s, so starting at -0.25 brings position 0, the step set by pattern=1, at 0.25 s. If the
    // tempo stayed at 120 it would come at 0.125 s. The MIDI and pattern cases switch usesc off so
    // that the duck can come only from the trigger under test, and "0", "off", "1" and "on" are
    // all used as switch values.
    const struct { const char* name; juce::StringArray args; int duckAt; } cases[] = {
        { "MidiNote", { "--midi", path ("notes.mid"), "--set", "usesc=0", "--set", "usemidi=on" }, kSecond / 2 },
        { "PatternAt60Bpm", { "--set", "usesc=off", "--set", "usepat=1", "--set", "pattern=1", "--bpm", "60", "--start-ppq", "-0.25" }, kSecond / 4 },
        { "OffbeatProgram", { "--program", "7" }, kSecond / 4 },  // steps 2 6 10 14: the first at 0.25 s
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = c.args;
        args.addArray ({ "--in", path ("in.wav"), "--out", path ("out.wav"), "--float" });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto in = readWav (path ("in.wav"));
        const auto out = readWav (path ("out.wav"));
        const int duckAt = c.duckAt;

        // Equal RMS, without a tolerance, shows that nothing ducks early. The window stops 10
        // samples short of the duck to stay clear of its edge.
        EXPECT_EQ (rms (out, 0, duckAt - 10), rms (in, 0, duckAt - 10));
        EXPECT_LT (rms (out, duckAt + 500, duckAt + 2000), 0.05 * rms (in, duckAt + 500, duckAt + 2000));
    }
}

// With "Kick" the plug-in reports its look-ahead as latency and delays the main pair
// and every trigger by it. The tool compensates as a DAW does: the output is as long as
// the input and lines up with it, so MIDI and pattern ducks land on the same samples
// as with "Peak", and with the same gains; a duck on a kick starts at the kick.
TEST_F (RenderTool, WithKickTheReportedLatencyIsCompensatedAndTheOutputLinesUpWithTheInput)
{
    // A constant shows the gain itself; notes, pattern steps and kicks at 0.25 s and 0.75 s.
    const std::vector<float> ones ((size_t) kSecond, 1.0f);
    writeWav ("ones.wav", { ones });
    writeWav ("kick.wav", { drumKicks ({ kSecond / 4, kSecond * 3 / 4 }) });

    juce::MidiMessageSequence track;
    // At 960 ticks per quarter note, tick 480 is half a beat, 0.25 s at 120 BPM, and tick 1440 is
    // 0.75 s. These are the times of the kicks above.
    track.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 480);
    track.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 1440);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    {
        juce::FileOutputStream stream (folder.getChildFile ("notes.mid"));
        ASSERT_TRUE (midi.writeTo (stream));
    }

    // Pattern 68 is 4 + 64, bits 2 and 6; a step is a sixteenth, 0.125 s, so the ducks fall at
    // 0.25 s and 0.75 s. The sidechain case is not compared with Peak, since there the detector
    // itself decides when a kick has begun.
    const struct { const char* name; juce::StringArray args; bool sameAsPeak; } cases[] = {
        { "MidiNotes", { "--midi", path ("notes.mid"), "--set", "usesc=0", "--set", "usemidi=on" }, true },
        { "Pattern", { "--set", "usesc=off", "--set", "usepat=1", "--set", "pattern=68" }, true },   // steps 2 and 6
        { "SidechainKicks", { "--sidechain", path ("kick.wav") }, false },
    };

    // Returns a copy of the first channel, because the next render writes to the same out.wav. It
    // checks with EXPECT since a lambda that returns a value cannot use ASSERT.
    const auto render = [&] (juce::StringArray args, const char* detector)
    {
        args.addArray ({ "--in", path ("ones.wav"), "--set", juce::String ("scdet=") + detector, "--block", "256",
                         "--out", path ("out.wav"), "--float" });
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        const auto out = readWav (path ("out.wav"));
        return std::vector<float> (out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
    };

    // Guards the test's own meaning: with a look-ahead of zero there would be no delay, and the
    // alignment checks below would pass without any compensation.
    const int lookAhead = kickLookAheadSamples (kSecond);
    ASSERT_GT (lookAhead, 0) << "nothing to compensate";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto peak = render (c.args, "Peak");
        const auto kick = render (c.args, "Kick");
        // Equal lengths show that compensation neither drops the last samples nor leaves the
        // delay's extra ones at the end. Both sizes are asserted because the loops below index
        // these vectors.
        ASSERT_EQ (kick.size(), ones.size());
        ASSERT_EQ (peak.size(), ones.size());

        // A note or a step starts its duck on its sample; a kick's onset is found within
        // 2 ms of its first sample, a little before it at times.
        const int early = c.sameAsPeak ? 0 : kSecond / 500;

        // Up to the first duck the input comes through as it is: no silence from the delay.
        for (int i = 0; i < kSecond / 4 - early - 10; ++i)
            ASSERT_EQ (kick[(size_t) i], 1.0f) << "sample " << i;

        const auto starts = duckStarts (kick, 1.0f);
        ASSERT_EQ (starts.size(), 2u);

        for (size_t k = 0; k < starts.size(); ++k)
        {
            const int at = k == 0 ? kSecond / 4 : kSecond * 3 / 4;
            // For notes and steps "early" is 0, so a duck may not start before its time; for kicks
            // it may start up to 96 samples before. The upper limit is 96 samples in both cases,
            // and the comparison with Peak below then pins notes and steps to the exact sample.
            EXPECT_GE (starts[k], at - early) << k;
            EXPECT_LE (starts[k], at + kSecond / 500) << k;
        }

        if (! c.sameAsPeak)
            continue;

        EXPECT_EQ (starts, duckStarts (peak, 1.0f));

        for (size_t i = 0; i < kick.size(); ++i)
            ASSERT_NEAR (kick[i], peak[i], 1.0e-6f) << "sample " << i;
    }
}

TEST_F (RenderTool, BadInputFailsWithOneLineAndLeavesNoOutput)
{
    // The files are made once for all cases. A case that gives no --in would render the demo if
    // its bad argument were let through, so each refusal comes from the argument named in the
    // case.
    writeInputs();
    folder.getChildFile ("broken.vst3").replaceWithText ("not a module");

    // Some of these repeat refusals already tested on the parser, here to see that they reach the
    // user as an exit code and a message. Others can be found only once files or the module are
    // opened: a 48000 Hz input against --rate 44100, a parameter the plug-in does not have, or
    // program 13 when the numbers run from 0 to 12.
    const struct { const char* name; juce::StringArray args; const char* mentions; } cases[] = {
        { "UnknownParameter", { "--set", "nosuch=1" }, "nosuch" },
        { "UnparsableValue", { "--set", "depth=lots" }, "lots" },
        { "WordForANumber", { "--set", "lensync=1/3" }, "1/3" },
        { "MissingInput", { "--in", path ("missing.wav") }, "missing.wav" },
        { "NotAWav", { "--in", path ("notes.txt") }, "WAV" },
        { "MissingSidechain", { "--in", path ("in.wav"), "--sidechain", path ("nokick.wav") }, "nokick.wav" },
        { "NotAMidiFile", { "--in", path ("in.wav"), "--midi", path ("notes.txt") }, "MIDI" },
        { "RateMismatch", { "--in", path ("in.wav"), "--rate", "44100" }, "44100" },
        { "ZeroRate", { "--rate", "0" }, "--rate" },
        { "NegativeRate", { "--rate", "-1" }, "--rate" },
        { "ZeroBlock", { "--block", "0" }, "--block" },
        { "ProgramOutOfRange", { "--program", "13" }, "13" },
        { "NotAVst3", { "--plugin", path ("notes.txt") }, "VST3" },
        { "BrokenModule", { "--plugin", path ("broken.vst3") }, "broken.vst3" },
        { "MissingModule", { "--plugin", path ("none.vst3") }, "none.vst3" },
        { "BadStateFile", { "--state-in", path ("notes.txt") }, "state" },
        { "UnknownAutomatedParameter", { "--automate", "nosuch=0:1" }, "nosuch" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = c.args;
        args.addArray ({ "--out", path ("out.wav") });
        // The second argument makes result.output hold what the tool writes to stderr, where its
        // error messages go.
        const auto result = run (args, true);

        EXPECT_NE (result.exitCode, 0);
        const auto message = result.output.trimEnd();
        EXPECT_TRUE (message.startsWith ("quillfen-render: ")) << message;
        EXPECT_TRUE (message.contains (c.mentions)) << message;
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        // The folder must hold just the files put there at the start, so neither out.wav nor a
        // temporary file may remain. The cases share the folder, so a file left by one would also
        // fail those after it.
        EXPECT_EQ (files(), juce::StringArray ("broken.vst3", "in.wav", "kick.wav", "notes.txt"));
    }
}

TEST_F (RenderTool, RefusesToWriteOverAnInput)
{
    writeInputs();
    juce::MemoryBlock before;
    ASSERT_TRUE (folder.getChildFile ("in.wav").loadFileAsData (before));

    // The second path reaches the same file through "/./", so comparing the two arguments as plain
    // text would not notice that output and input are one file.
    for (const auto& out : { path ("in.wav"), folder.getFullPathName() + "/./in.wav" })
    {
        const auto result = run ({ "--in", path ("in.wav"), "--out", out }, true);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains ("over the --in input")) << result.output;
    }

    const auto result = run ({ "--in", path ("in.wav"), "--sidechain", path ("kick.wav"), "--out", path ("kick.wav") }, true);
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("over the --sidechain input")) << result.output;

    juce::MemoryBlock after;
    ASSERT_TRUE (folder.getChildFile ("in.wav").loadFileAsData (after));
    // A refusal that came after the output had been opened would already have emptied the input;
    // comparing the bytes shows that it was left alone.
    EXPECT_EQ (after, before);
}

TEST_F (RenderTool, ListsTheThirteenPrograms)
{
    const auto result = run ({ "--list-programs" });
    ASSERT_EQ (result.exitCode, 0);

    juce::StringArray lines;
    lines.addLines (result.output.trimEnd());
    // Asserted before the loop, which indexes both the printed lines and the program table up to
    // kNumPrograms.
    ASSERT_EQ (lines.size(), kNumPrograms);

    for (int i = 0; i < kNumPrograms; ++i)
        EXPECT_EQ (lines[i], juce::String (i) + "  " + kFactoryPrograms[i].name);
}

TEST_F (RenderTool, SavedStateRestoresTheSameSound)
{
    // The two --set values change program 5, so the state has to carry the edited parameters as
    // well as the program number for the second render to match.
    const auto first = run ({ "--program", "5", "--set", "depth=42", "--set", "lensync=1/8",
                              "--state-out", path ("saved.state"), "--out", path ("a.wav") });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    juce::MemoryBlock state;
    ASSERT_TRUE (folder.getChildFile ("saved.state").loadFileAsData (state));
    const auto xml = xmlOf (state);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getIntAttribute ("program"), 5);

    const auto second = run ({ "--state-in", path ("saved.state"), "--out", path ("b.wav") });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    // The control: a render with neither state nor settings. Were the saved state ignored, b.wav
    // would equal this one, so a must differ from c for the match of a and b to mean anything.
    const auto plain = run ({ "--out", path ("c.wav") });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;

    juce::MemoryBlock a, b, c;
    ASSERT_TRUE (folder.getChildFile ("a.wav").loadFileAsData (a));
    ASSERT_TRUE (folder.getChildFile ("b.wav").loadFileAsData (b));
    ASSERT_TRUE (folder.getChildFile ("c.wav").loadFileAsData (c));
    EXPECT_EQ (a, b);
    EXPECT_NE (a, c);
}

// The tool sends its lanes as the host tests' own driver does, once per block at its
// first sample: the same module gives the same bits either way.
TEST_F (RenderTool, AutomatesAsAHostDoes)
{
    const std::vector<float> ones ((size_t) kSecond, 1.0f);
    writeWav ("ones.wav", { ones });
    // The first lane is a slow ramp over many blocks. The second falls from 100 to 40 within 0.1
    // ms, about 5 samples and far less than a block of 256, so it acts as a jump and shows at
    // which block the change arrives.
    const char* lanes[] = { "out=0.25:0,0.5:-12", "mix=0.6:100,0.6001:40" };
    const auto result = run ({ "--in", path ("ones.wav"), "--block", "256", "--float", "--set", "depth=100",
                               "--automate", lanes[0], "--automate", lanes[1], "--out", path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto out = readWav (path ("out.wav"));

    auto plugin = loadModule();
    ASSERT_NE (plugin, nullptr);
    std::vector<AutomationLane> parsed;

    for (const char* lane : lanes)
    {
        std::string error;
        parsed.push_back (parseAutomationLane (lane, error));
        ASSERT_TRUE (error.empty()) << error;
    }

    ASSERT_TRUE (plugin->setPlain ("depth", 100.0));
    // Input, rate, block size and the depth set above must match the tool's command line. With
    // another block size the lanes would be sampled at other times and the exact comparison below
    // would fail.
    const auto expected = renderAutomated (*plugin, ones, parsed, kSecond, 256);

    ASSERT_EQ (out.getNumSamples(), (int) expected.size());

    for (int j = 0; j < out.getNumSamples(); ++j)
        ASSERT_EQ (out.getSample (0, j), expected[(size_t) j]) << j;

    // Sample 6000 is 0.125 s, before the first point of both lanes. At the end out has stayed at
    // -12 since 0.5 s, a gain of 10^(-12 / 20), about 0.251, and the mix of 40 makes no difference
    // to it.
    EXPECT_EQ (out.getSample (0, kSecond / 8), 1.0f) << "before the first point";
    EXPECT_NEAR (out.getSample (0, kSecond - 1), std::pow (10.0f, -12.0f / 20.0f), 1.0e-6f) << "after the last point";
}

TEST_F (RenderTool, PrintsHelp)
{
    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.startsWith ("usage: quillfen-render")) << help.output;
    EXPECT_TRUE (help.output.contains ("--automate ID=TIME:VALUE[,TIME:VALUE...]")) << help.output;
}

TEST_F (RenderTool, DrawsAProgressBarOnlyWhenStderrIsATerminal)
{
    // stderr is a pipe here, so a successful render writes nothing to it.
    const auto quiet = run ({ "--out", path ("demo.wav") }, true);
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.output, "");

    // Under a pseudo-terminal (util-linux's script) the bar appears and ends at 100 %.
    const juce::File script ("/usr/bin/script");

    // Skipping leaves the test at this point, but the check without a terminal has already run.
    if (! script.existsAsFile())
        GTEST_SKIP() << "no /usr/bin/script to provide a terminal";

    juce::ChildProcess process;
    // script passes the command to a shell, so the quotes keep a path with spaces in one piece.
    const auto command = juce::String ("'") + QUILLFEN_RENDER_TOOL + "' --out '" + path ("tty.wav") + "'";
    // -e makes script return the tool's own exit code, which is checked below; -q drops script's
    // own messages, and its recording goes to /dev/null.
    ASSERT_TRUE (process.start (juce::StringArray { script.getFullPathName(), "-qec", command, "/dev/null" }));
    // Reading comes before waiting: a child that fills the pipe would block until someone reads
    // it, and the wait would then run to its 120 s limit. The terminal joins stdout and stderr, so
    // the bar and the summary line are both in this text.
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (120000));
    EXPECT_EQ (process.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[####################") && output.contains ("] 100%")) << output;
    EXPECT_TRUE (output.contains ("rendered 16.000 s")) << output;
}

// Learning runs inside the plug-in through its vendor interface; its result is
// committed on the plug-in's own timer, for which the tool waits.
TEST_F (RenderTool, LearnsTheKickPatternHeardAtLeastTwice)
{
    const int length = 10 * kSecond;  // 20 quarter notes at 120 BPM, more than the 16 of the window
    const auto quiet = HostedModule::constant (length, 0.25f);

    // Kicks on steps 0 and 8 of every cycle, plus one fill on step 6 heard only once.
    auto kickStarts = HostedModule::every (0, kSecond, length);
    // Steps are kSecond / 8 samples apart, so this is sample 36000, 0.75 s. If a single hit were
    // enough, bit 6 would add 64 and the mask would be 321 instead of 257.
    kickStarts.push_back (kSecond / 8 * 6);
    std::sort (kickStarts.begin(), kickStarts.end());
    writeWav ("in.wav", { quiet });
    writeWav ("kick.wav", { HostedModule::kicks (length, kickStarts) });
    writeWav ("short.wav", { HostedModule::constant (kSecond) });

    // The masks have one bit per step: steps 0 and 8 give 1 + 256 = 257, and a kick on every beat
    // gives 1 + 16 + 256 + 4096 = 4369. The short input lasts 1 s, which is 2 quarter notes at 120
    // BPM. Failing to learn is not an error: the render still succeeds and the report says why.
    const struct { const char* name; juce::StringArray args; const char* report; } cases[] = {
        { "HalfTimeKick", { "--in", path ("in.wav"), "--sidechain", path ("kick.wav") },
          "learn: pattern learned, mask 0x0101 = 257 (steps 0 8), pattern trigger on" },
        { "Demo", {}, "learn: pattern learned, mask 0x1111 = 4369 (steps 0 4 8 12), pattern trigger on" },
        { "NoSidechain", { "--in", path ("in.wav") }, "learn: no kick heard; the pattern is unchanged" },
        { "TooShort", { "--in", path ("short.wav") }, "learn: still listening, 2.0 of 16 quarter notes heard (render a longer input)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = c.args;
        args.addArray ({ "--learn", "--out", path ("out.wav"), "--state-out", path ("learned.state") });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        juce::StringArray lines;
        lines.addLines (result.output.trimEnd());
        // The learn report comes first and the usual summary second, with nothing else printed.
        ASSERT_EQ (lines.size(), 2) << result.output;
        EXPECT_EQ (lines[0], c.report);
        EXPECT_TRUE (lines[1].startsWith ("rendered ")) << lines[1];

        // The saved state carries what was learned.
        juce::MemoryBlock state;
        ASSERT_TRUE (folder.getChildFile ("learned.state").loadFileAsData (state));
        // A fresh module knows nothing of the run, so the values read from it after setPluginState
        // come from the saved file.
        auto learned = loadModule();
        ASSERT_NE (learned, nullptr);
        learned->setPluginState (state);
        const bool committed = juce::String (c.report).startsWith ("learn: pattern learned");
        EXPECT_EQ (learned->pluginValue ("usepat"), std::optional<double> (committed ? 1.0 : 0.0));

        // The expected number is taken from the report itself: the text after "= " starts with
        // "257 (steps", and getIntValue stops at the first character that is not a digit. Without
        // a commit the pattern must still be 4369 and its trigger off. The demo learns that same
        // 4369, so there it is usepat that shows the commit.
        if (committed)
            EXPECT_EQ (learned->pluginValue ("pattern"),
                       std::optional<double> (juce::String (c.report).fromFirstOccurrenceOf ("= ", false, false).getIntValue()));
        else
            EXPECT_EQ (learned->pluginValue ("pattern"), std::optional<double> (4369.0));
    }
}
