// quillfen-render's pictures: the plot of a render drawn from known signals, then
// the built tool run as a user runs it for the plot and for the editor's window.

#include "HostTestSupport.h"

#include "editor/ui/Palette.h"
#include "tools/render/Plot.h"
#include "tools/render/RenderSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>

using namespace quillfen;
using namespace quillfen::render;
using namespace quillfen::test;

namespace
{
    constexpr double kRate = 48000.0;
    // At 48000 samples per second a beat of half a second is 48000 / 2 = 24000 samples, so this
    // must change together with kRate or the tempo given to the plots.
    constexpr int kBeat = 24000;  // samples per quarter note at 120 BPM

    // The plain sum of the three channels, from 0 for black to 765 for white; alpha is not
    // counted.
    int brightness (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); }

    // The tolerance is inclusive and applies to each channel by itself, so one channel that is off
    // by 25 fails the default even when the other two match. Alpha is not compared.
    bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 24)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
            && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
            && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    }

    /** The lowest row of a column inside a rectangle drawn in (nearly) the given colour, or -1. */
    int lowestRowOf (const juce::Image& image, int x, juce::Rectangle<int> area, juce::Colour colour)
    {
        // The scan runs upwards from the last row, because getBottom() is one past the rectangle.
        // The first match is therefore the lowest one, and the result is an image row, not an
        // offset into the area.
        for (int y = area.getBottom() - 1; y >= area.getY(); --y)
            if (isNear (image.getPixelAt (x, y), colour))
                return y;

        return -1;
    }

    // Counts matching rows whether or not they touch, with the default tolerance of isNear, so
    // slightly blended edge pixels can count too.
    int countInColumn (const juce::Image& image, int x, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            count += isNear (image.getPixelAt (x, y), colour) ? 1 : 0;

        return count;
    }

    // Splits on runs of whitespace and knows no quoting, so an argument that contains a space
    // cannot be written in these test lines.
    std::vector<std::string> split (const std::string& line)
    {
        std::vector<std::string> words;
        std::istringstream stream (line);

        for (std::string word; stream >> word;)
            words.push_back (word);

        return words;
    }

    /** Two seconds (one bar at 120 BPM): a sine ducked to -30 dB for 100 ms on beat 2,
        with a decaying burst on the sidechain there, one MIDI note on beat 4 and silence in the
        last quarter second.
    */
    struct KnownRender
    {
        // Four beats of 24000 samples are 96000 samples, which is two seconds at kRate.
        static constexpr int kLength = 4 * kBeat;
        // The duck covers samples 24000 up to but not including 28800. Silence starts at 84000 and
        // lasts for the remaining 12000 samples.
        static constexpr int kDuckFrom = kBeat, kDuckTo = kBeat + 4800, kSilentFrom = 84000;
        static constexpr int kNoteAt = 3 * kBeat;

        // JUCE leaves the samples of a newly sized AudioBuffer uninitialised. The constructor's
        // main loop writes every sample of input and output, but not of the sidechain.
        juce::AudioBuffer<float> input { 2, kLength }, output { 2, kLength }, sidechain { 2, kLength };
        juce::MidiBuffer midi;
        // -30 dB is a factor of about 0.0316, so the output sine peaks near 0.016 in the duck,
        // against 0.5 around it.
        const float duckGain = juce::Decibels::decibelsToGain (-30.0f);

        KnownRender()
        {
            // Needed because the burst below fills just 4800 of the 96000 samples; without it the
            // rest of the sidechain would hold arbitrary values.
            sidechain.clear();

            for (int i = 0; i < kLength; ++i)
            {
                const float s = i < kSilentFrom ? 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / kRate) : 0.0f;
                // Gain is the sole difference between input and output, so dividing one by the
                // other gives back exactly the duck that the tests look for.
                const float gain = i >= kDuckFrom && i < kDuckTo ? duckGain : 1.0f;

                for (int c = 0; c < 2; ++c)
                {
                    input.setSample (c, i, s);
                    output.setSample (c, i, s * gain);
                }
            }

            // The envelope falls by a factor e every 1500 samples: from 0.8 at the start to about
            // 0.8 * exp (-3.2) = 0.033 at the end of the burst.
            for (int i = 0; i < 4800; ++i)
                for (int c = 0; c < 2; ++c)
                    sidechain.setSample (c, kDuckFrom + i, 0.8f * std::exp (-i / 1500.0f)
                                                           * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / kRate));

            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), kNoteAt);
            midi.addEvent (juce::MidiMessage::noteOff (1, 36), kNoteAt + 2000);
        }

        // The result holds a pointer to this object's sidechain, so the render has to outlive the
        // signals. A different startPpq moves the bar lines while the audio stays the same.
        PlotSignals signals (double startPpq = 0.0) const
        {
            return { input, output, &sidechain, midi, kRate, 120.0, startPpq, "known render" };
        }
    };

    // Adds half a column's worth of samples before converting, so that a sample right on a
    // column's edge lands in the middle of its column and cutting off the fraction cannot slip to
    // the column on the left. For 96000 samples over 960 columns, the shift would be 50 samples.
    int columnOf (const PlotLayout& layout, int sample, int total)
    {
        return (int) layout.xForSample (sample + 0.5 * total / (layout.right - layout.left), total);
    }
}

//==============================================================================
TEST (Plot, GainPerColumnIsOutputOverInputWhereThereIsInput)
{
    const KnownRender render;
    const int columns = 96;  // 1000 samples each
    const auto gains = columnGains (render.input, render.output, columns);
    ASSERT_EQ (gains.size(), (size_t) columns);

    // Column n covers samples n * 1000 to n * 1000 + 999. Column 24 thus starts exactly with the
    // duck, column 28 has 800 ducked samples and 200 at full level, so its low and high differ,
    // and column 90 lies past the start of the silence at 84000.
    const struct { int column; bool known; float lowDb, highDb; } expected[] = {
        { 10, true, 0.0f, 0.0f },
        { 24, true, -30.0f, -30.0f },      // wholly inside the duck
        { 28, true, -30.0f, 0.0f },        // the duck ends at sample 28800, inside this column
        { 29, true, 0.0f, 0.0f },
        { 90, false, 0.0f, 0.0f },         // silent input: nothing to measure
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE ("column " + std::to_string (e.column));
        const auto& gain = gains[(size_t) e.column];
        // A mismatch here ends the test, so the levels below are compared just for columns that
        // really have a measurement.
        ASSERT_EQ (gain.known, e.known);

        if (e.known)
        {
            EXPECT_NEAR (gain.lowDb, e.lowDb, 0.01f);
            EXPECT_NEAR (gain.highDb, e.highDb, 0.01f);
        }
    }
}

TEST (Plot, BeatsAreCountedInBarsFromTheHostsPositionZero)
{
    // A label is the bar, then the beat within it, and the first beat of a bar shows the bar
    // alone. In 4/4, position 7 is the last beat of bar 2, hence "2.4", and position -1 is the
    // last beat of bar 0. At 90 BPM a beat is 32000 samples: from 2.5 the next whole beat is half
    // a beat away, at 16000, and the one after it would fall on 48000, the end of the range.
    const struct { const char* name; int total; double bpm, startPpq; std::vector<std::pair<double, const char*>> marks; } cases[] = {
        { "FromZero", 4 * kBeat, 120.0, 0.0, { { 0, "1" }, { kBeat, "1.2" }, { 2 * kBeat, "1.3" }, { 3 * kBeat, "1.4" } } },
        { "OneBeatEarly", 3 * kBeat, 120.0, -1.0, { { 0, "0.4" }, { kBeat, "1" }, { 2 * kBeat, "1.2" } } },
        { "OffTheBeat", 48000, 90.0, 2.5, { { 16000, "1.4" }, { 48000 - 0.0001, "" } } },
        { "LaterBar", 2 * kBeat, 120.0, 7.0, { { 0, "2.4" }, { kBeat, "3" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto marks = beatMarks (c.total, kRate, c.bpm, c.startPpq);
        std::vector<std::pair<double, std::string>> got;

        for (const auto& m : marks)
            got.emplace_back (m.sample, m.label().toStdString());

        std::vector<std::pair<double, std::string>> want;

        // Entries without a label are left out of the expected list.
        for (const auto& [sample, label] : c.marks)
            if (*label != '\0')
                want.emplace_back (sample, label);

        // Compares whole lists, so a missing, extra or misordered mark fails as well. Sample
        // positions are compared as exact doubles, without a tolerance.
        EXPECT_EQ (got, want);
    }
}

TEST (Plot, ShowsTheDuckTheSidechainAndTheMidiNoteWhereTheyHappened)
{
    const KnownRender render;
    const auto image = drawPlot (render.signals());
    ASSERT_EQ (image.getWidth(), kPlotWidth);
    ASSERT_EQ (image.getHeight(), kPlotHeight);

    const auto layout = plotLayout (kPlotWidth, kPlotHeight);
    const int total = KnownRender::kLength;
    // Samples are picked well away from the edges: 26400 is the middle of the duck, 18000 lies a
    // quarter beat before it, and 88000 is inside the silence.
    const int inDuck = columnOf (layout, KnownRender::kDuckFrom + 2400, total);
    const int beforeDuck = columnOf (layout, KnownRender::kDuckFrom - 6000, total);
    const int silent = columnOf (layout, KnownRender::kSilentFrom + 4000, total);
    const int atNote = columnOf (layout, KnownRender::kNoteAt, total);

    // Background and lanes in the editor's palette.
    EXPECT_EQ (image.getPixelAt (2, 2), ui::palette::bg);
    EXPECT_EQ (image.getPixelAt (layout.left + 30, layout.gain.getBottom() - 6), ui::palette::panel);

    // Gain lane: the bright band sits at -30 dB in the duck and at 0 dB around it.
    EXPECT_TRUE (isNear (image.getPixelAt (inDuck, (int) layout.yForGainDb (-30.0)), ui::palette::pink, 2));
    // Rows are counted downwards, so a lower gain means a larger row. The lowest pink row has to
    // be within 1.5 pixels of the -30 dB line.
    EXPECT_NEAR (lowestRowOf (image, inDuck, layout.gain, ui::palette::pink), layout.yForGainDb (-30.0), 1.5);
    // Less or equal means at or above the -1 dB line, since rows grow downwards.
    EXPECT_LE (lowestRowOf (image, beforeDuck, layout.gain, ui::palette::pink), (int) layout.yForGainDb (-1.0));
    // With silent input the gain is unknown, so no pink may be drawn at all in this column.
    EXPECT_EQ (lowestRowOf (image, silent, layout.gain, ui::palette::pink), -1);

    // Output lane: full-height green before the duck, only a sliver in it; the input keeps its height.
    const auto upperOutput = layout.output.withHeight (layout.output.getHeight() * 4 / 10);
    // The top two fifths of a lane are reached by the sine at 0.5, but not by the ducked one at
    // 0.016.
    const auto upperInput = layout.input.withHeight (layout.input.getHeight() * 4 / 10);
    EXPECT_GT (countInColumn (image, beforeDuck, upperOutput, ui::palette::green), 20);
    EXPECT_EQ (countInColumn (image, inDuck, upperOutput, ui::palette::green), 0);
    // The input is not ducked, so a pixel near the bottom of that strip must still be clearly lit,
    // by more than 200 of the 765 steps above the panel colour.
    EXPECT_GT (brightness (image.getPixelAt (inDuck, upperInput.getBottom() - 4)), brightness (ui::palette::panel) + 200);

    // Sidechain lane: the kick where it was, a flat line elsewhere.
    EXPECT_GT (countInColumn (image, columnOf (layout, KnownRender::kDuckFrom + 300, total), layout.sidechain, ui::palette::cyan), 20);
    // Before the burst the sidechain is exactly zero, which leaves a line of at most two rows.
    EXPECT_LE (countInColumn (image, beforeDuck, layout.sidechain, ui::palette::cyan), 2);

    // MIDI: a violet marker at the note, none a beat earlier.
    const int markerY = layout.midi.getY() + 13;
    EXPECT_TRUE (isNear (image.getPixelAt (atNote, markerY), ui::palette::violet, 8));
    // The tolerance is wide here and tight at the note, so even a pixel roughly like violet counts
    // as a false marker. One beat earlier is sample 48000, where there is no MIDI event.
    EXPECT_FALSE (isNear (image.getPixelAt (columnOf (layout, KnownRender::kNoteAt - kBeat, total), markerY), ui::palette::violet, 40));
}

TEST (Plot, BarTicksFollowTheStartPosition)
{
    const KnownRender render;
    const auto layout = plotLayout (kPlotWidth, kPlotHeight);
    const int total = KnownRender::kLength;
    // The probe row is tied to how long the ticks are drawn: if beat ticks grew to this depth,
    // beats would be taken for bars.
    const int tickY = layout.axis.getY() + 6;  // only bar ticks reach this far down
    auto tickAt = [&] (const juce::Image& image, int sample)
    {
        const float x = layout.xForSample (sample, total);
        // A thin tick at a fractional x may land in either of two pixel columns, so the brighter
        // one counts. For x = 100.3 columns 99 and 100 are read; for x = 100.7 both reads hit
        // column 100.
        return juce::jmax (brightness (image.getPixelAt ((int) std::floor (x - 0.5f), tickY)),
                           brightness (image.getPixelAt ((int) std::floor (x), tickY))) > brightness (ui::palette::bg) + 150;
    };

    const auto fromZero = drawPlot (render.signals (0.0));
    const auto oneBeatEarly = drawPlot (render.signals (-1.0));

    // Sample 24000 is beat 2 when the render starts at position 0. When it starts at -1, the same
    // sample is position 0, the start of bar 1, and sample 48000 is its second beat.
    EXPECT_FALSE (tickAt (fromZero, kBeat));
    EXPECT_TRUE (tickAt (oneBeatEarly, kBeat));
    EXPECT_FALSE (tickAt (oneBeatEarly, 2 * kBeat));
}

TEST (Plot, DrawsAtAnySizeAndWithoutSidechainOrMidi)
{
    const KnownRender render;
    const juce::MidiBuffer none;
    const PlotSignals bare { render.input, render.output, nullptr, none, kRate, 128.0, 0.0, {} };

    for (const auto& [w, h] : { std::pair { 800, 500 }, std::pair { 2400, 1200 } })
    {
        const auto image = drawPlot (bare, w, h);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (w, h));

        const auto layout = plotLayout (w, h);
        // The lanes are stacked from top to bottom: gain ends strictly above MIDI, while MIDI and
        // the axis may touch but not overlap. This must hold at both sizes.
        EXPECT_LT (layout.gain.getBottom(), layout.midi.getY());
        EXPECT_LE (layout.midi.getBottom(), layout.axis.getY());
        EXPECT_LE (layout.axis.getBottom(), h);
        // plotLayout knows just the size, so the sidechain rectangle exists even without a
        // sidechain; it must merely stay free of the trace.
        EXPECT_EQ (countInColumn (image, (layout.left + layout.right) / 2, layout.sidechain, ui::palette::cyan), 0);
    }
}

//==============================================================================
TEST (RenderSettings, PictureOptions)
{
    // Mixes both spellings on purpose: the value as the next word, and the value joined with an
    // equals sign.
    const auto both = parseArguments (split ("--out o.wav --plot p.png --editor-png e.png --editor-width=740"));
    ASSERT_TRUE (both.ok()) << both.error;
    EXPECT_EQ (both.settings.plotPath, "p.png");
    EXPECT_EQ (both.settings.editorPngPath, "e.png");
    EXPECT_EQ (both.settings.editorWidth, std::optional<int> (740));

    const auto plain = parseArguments (split ("--out o.wav --editor-png e.png"));
    ASSERT_TRUE (plain.ok()) << plain.error;
    // An omitted width stays empty instead of becoming a default number, so later code can still
    // tell that none was asked for.
    EXPECT_FALSE (plain.settings.editorWidth.has_value());
    EXPECT_TRUE (plain.settings.plotPath.empty());

    // The second string must occur in the error. 359 and 2001 are the nearest integers outside the
    // accepted range, the first row gives a width without a picture to apply it to, and the last
    // two end before the option's value.
    const struct { const char* args; const char* mentions; } bad[] = {
        { "--out o.wav --editor-width 800", "--editor-png" },
        { "--out o.wav --editor-png e.png --editor-width 359", "360 and 2000" },
        { "--out o.wav --editor-png e.png --editor-width 2001", "360 and 2000" },
        { "--out o.wav --editor-png e.png --editor-width wide", "wide" },
        { "--out o.wav --plot", "--plot" },
        { "--out o.wav --editor-png", "--editor-png" },
    };

    for (const auto& c : bad)
    {
        const auto result = parseArguments (split (c.args));
        EXPECT_FALSE (result.ok()) << c.args;
        EXPECT_NE (result.error.find (c.mentions), std::string::npos) << c.args << " -> " << result.error;
    }
}

//==============================================================================
class RenderPictures : public RenderToolFixture
{
protected:
    // JUCE returns an invalid image when the file is missing or cannot be decoded, so callers
    // check isValid() before they read pixels.
    static juce::Image load (const juce::String& file)
    {
        return juce::ImageFileFormat::loadFrom (juce::File (file));
    }
};

TEST_F (RenderPictures, PlotOfTheDemoShowsEveryKickDuckingTheChord)
{
    const auto result = run ({ "--out", path ("demo.wav"), "--plot", path ("demo.png") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto line = result.output.trimEnd();
    EXPECT_TRUE (line.contains ("; wrote " + path ("demo.wav") + "; plot " + path ("demo.png") + "; plug-in ran at ")) << line;
    // Compares the complete listing, so a temporary file left in the folder would fail the test
    // too.
    EXPECT_EQ (files(), juce::StringArray ("demo.png", "demo.wav"));

    const auto image = load (path ("demo.png"));
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (kPlotWidth, kPlotHeight));

    const auto layout = plotLayout (kPlotWidth, kPlotHeight);
    // 32 beats make 768000 samples, or 16 seconds. This has to equal the length of the demo, or
    // columnOf would point at the wrong beats.
    const int total = 32 * kBeat;

    // A kick on every beat: the gain is far down just after it and back near 0 dB before the next.
    for (int beat = 1; beat < 32; beat += 5)
    {
        // Steps of five visit beats 1, 6, 11, 16, 21, 26 and 31, which covers all four positions
        // within a bar without checking every kick.
        SCOPED_TRACE ("beat " + std::to_string (beat));
        const int kick = beat * kBeat;
        // 1500 samples are about 31 ms. The gain must reach -30 dB or lower this soon after the
        // kick, and be at -3 dB or higher the same distance before the next.
        EXPECT_GE (lowestRowOf (image, columnOf (layout, kick + 1500, total), layout.gain, ui::palette::pink),
                   (int) layout.yForGainDb (-30.0));
        EXPECT_LE (lowestRowOf (image, columnOf (layout, kick + kBeat - 1500, total), layout.gain, ui::palette::pink),
                   (int) layout.yForGainDb (-3.0));
        EXPECT_GT (countInColumn (image, columnOf (layout, kick + 600, total), layout.sidechain, ui::palette::cyan), 20);
    }
}

TEST_F (RenderPictures, EditorPictureIsThePluginsOwnWindowAtTheAskedWidth)
{
    // Both heights keep the proportions of 1000 x 690: 740 * 0.69 is 510.6, which rounds to 511.
    const struct { int width, height; } sizes[] = { { 1000, 690 }, { 740, 511 } };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.width);
        const auto png = path ("editor.png");
        const auto result = run ({ "--out", path ("demo.wav"), "--editor-png", png, "--editor-width", juce::String (size.width) });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("; editor " + png + " (" + juce::String (size.width) + " x "
                                             + juce::String (size.height) + "); plug-in ran at ")) << result.output;
        EXPECT_EQ (files(), juce::StringArray ("demo.wav", "editor.png"));

        const auto image = load (png);
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (size.width, size.height));

        // The neon editor, not the host's black: its background beside the title and
        // under the last panel, and its cyan (the Audio SC toggle is on in the demo).
        EXPECT_EQ (image.getPixelAt (4, 4), ui::palette::bg);
        EXPECT_EQ (image.getPixelAt (size.width / 2, size.height - 2), ui::palette::bg);

        // Counts exact matches over the whole window, so the check does not depend on where the
        // cyan parts sit at either width.
        int cyan = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                cyan += image.getPixelAt (x, y) == ui::palette::cyan ? 1 : 0;

        EXPECT_GT (cyan, 500);

        // The coordinates belong to the 1000 pixel layout and would point elsewhere in the smaller
        // window.
        if (size.width == 1000)
            EXPECT_EQ (image.getPixelAt (760, 112), ui::palette::cyan);  // inside the Audio SC toggle

        // Without this, the second pass could find the picture of the first and pass without
        // having written its own.
        folder.getChildFile ("editor.png").deleteFile();
    }
}

TEST_F (RenderPictures, PictureProblemsFailBeforeAnythingIsWritten)
{
    const auto noise = HostedModule::noise (4800);
    {
        // The inner block destroys the writer before the tool starts. That completes the WAV
        // header and closes the file, so the tool reads a finished input.
        auto stream = std::make_unique<juce::FileOutputStream> (folder.getChildFile ("in.wav"));
        ASSERT_TRUE (stream->openedOk());
        // The writer takes over the stream only if it is created. The stream therefore stays in
        // its own pointer until the null check has passed, and is released after it, which avoids
        // both a leak and a double delete.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), kRate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const float* channels[] = { noise.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) noise.size()));
    }

    const struct { const char* name; juce::StringArray args; bool withoutDisplay; const char* mentions; } cases[] = {
        { "NoDisplay", { "--editor-png", path ("e.png") }, true, "X display" },
        { "PlotOverTheInput", { "--in", path ("in.wav"), "--plot", path ("in.wav") }, false, "over the --in input" },
        { "EditorOverTheInput", { "--in", path ("in.wav"), "--editor-png", path ("in.wav") }, false, "over the --in input" },
        { "PlotOverTheWav", { "--plot", path ("out.wav") }, false, "--out and --plot name the same file" },
        { "BothPicturesInOneFile", { "--plot", path ("p.png"), "--editor-png", path ("p.png") }, false,
          "--plot and --editor-png name the same file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = c.args;
        // Every case also asks for out.wav, which is what PlotOverTheWav collides with.
        args.addArray ({ "--out", path ("out.wav") });
        const auto result = run (args, true, c.withoutDisplay);

        EXPECT_EQ (result.exitCode, 1);
        const auto message = result.output.trimEnd();
        EXPECT_TRUE (message.startsWith ("quillfen-render: ")) << message;
        EXPECT_TRUE (message.contains (c.mentions)) << message;
        // The trailing line break is already trimmed, so any that is left would mean a message of
        // several lines.
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        // The input is the one file allowed in the folder: neither a picture nor out.wav may
        // appear, so the problem has to be found before the render is saved.
        EXPECT_EQ (files(), juce::StringArray ("in.wav"));
    }
}
