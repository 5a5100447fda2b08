/*
 * Draws a finished render as one picture: waveforms of input, output and sidechain, the gain
 * measured as output over input, the MIDI notes and an axis in bars. drawPlot takes its rectangles
 * from plotLayout, reduces the audio to one range or gain per pixel column and paints from back to
 * front. The input's sample count is the time span behind waveforms, grid, notes and axis, which
 * is what keeps them aligned. Tempo and start position affect only the beat marks, not the
 * measured audio.
 */
#include "Plot.h"

#include "editor/ui/Fonts.h"
#include "editor/ui/Palette.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace quillfen::render
{

namespace
{
    namespace palette = ui::palette;

    // The left margin has to hold the dB names and the word "bar", which are drawn to the left of
    // the lanes.
    constexpr int kMarginLeft = 64, kMarginRight = 24, kHeaderHeight = 64, kAxisHeight = 40;
    constexpr int kMidiHeight = 40, kGap = 10;
    constexpr float kLaneCorner = 8.0f;

    // Below this the input is taken as silence: no gain can be read from it.
    constexpr float kSilence = 1.0e-5f;

    struct ColumnRange
    {
        // False for a column without audio. It keeps "nothing here" apart from a real range of 0
        // to 0, which is silence and does get drawn.
        bool known = false;
        float low = 0.0f, high = 0.0f;
    };

    /** The lowest and highest sample of all channels in each column of a time span
        of total samples; columns past the end of the audio stay unknown.
    */
    std::vector<ColumnRange> columnRanges (const juce::AudioBuffer<float>& audio, int total, int columns)
    {
        std::vector<ColumnRange> ranges ((size_t) columns);
        // The columns divide the total, not this buffer, so audio shorter than the total fills
        // just its share of the width.
        const int available = juce::jmin (total, audio.getNumSamples());

        if (available <= 0 || audio.getNumChannels() == 0)
            return ranges;

        for (int c = 0; c < columns; ++c)
        {
            // The product needs 64 bits: ten minutes at 48000 Hz are 28800000 samples, and times
            // column 1000 that is far beyond an int.
            const int from = (int) ((juce::int64) c * total / columns);
            // Ten samples in four columns split at 0, 2, 5, 7 and 10, without gap or overlap. When
            // there are more columns than samples, from + 1 still gives a column one sample to
            // show.
            const int to = juce::jmin (available, juce::jmax (from + 1, (int) ((juce::int64) (c + 1) * total / columns)));

            if (from >= to)
                continue;

            auto& range = ranges[(size_t) c];
            // Starts from a real sample instead of zero; otherwise a column whose samples are all
            // positive would be drawn down to the centre line.
            range = { true, audio.getSample (0, from), audio.getSample (0, from) };

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            {
                const auto found = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (ch, from), to - from);
                range.low = juce::jmin (range.low, found.getStart());
                range.high = juce::jmax (range.high, found.getEnd());
            }
        }

        return ranges;
    }

    float peakDb (const juce::AudioBuffer<float>& audio)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));

        // Silence, or a buffer without channels, gives exactly -200, the floor that dbText prints
        // as -inf. Change the two together.
        return juce::Decibels::gainToDecibels (peak, -200.0f);
    }

    juce::String dbText (float db, const char* unit)
    {
        return db <= -200.0f ? juce::String ("-inf ") + unit : juce::String (db, 1) + " " + unit;
    }

    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height, bool bold,
                   juce::Colour colour, juce::Justification justification = juce::Justification::centredLeft)
    {
        g.setColour (colour);
        g.setFont (ui::editorFont (height, bold));
        // The last argument shortens text that is too wide with an ellipsis, so a long caption
        // stays inside its area.
        g.drawText (text, area, justification, true);
    }

    void drawLane (juce::Graphics& g, juce::Rectangle<int> lane)
    {
        const auto r = lane.toFloat();
        g.setColour (palette::panel);
        g.fillRoundedRectangle (r, kLaneCorner);
        g.setColour (palette::line);
        // Pulling the outline in by 0.7, half of its 1.4 width, keeps the whole stroke inside the
        // lane.
        g.drawRoundedRectangle (r.reduced (0.7f), kLaneCorner, 1.4f);
    }

    /** A lane's title at its top left, as the editor titles its panels, on a tab of
        the panel's colour so that it stays readable over what the lane shows.
    */
    void drawLaneTitle (juce::Graphics& g, juce::Rectangle<int> lane, const juce::String& title,
                        const juce::String& detail, juce::Colour accent)
    {
        // The fonts here must match the sizes and weights passed to drawText below, because the
        // tab is sized from their measured widths.
        const auto titleFont = ui::editorFont (13.0f, true), detailFont = ui::editorFont (11.0f);
        const int titleWidth = (int) std::ceil (titleFont.getStringWidthFloat (title));
        const int detailWidth = (int) std::ceil (detailFont.getStringWidthFloat (detail));
        // The width adds up as 22 before the title, 10 between the texts and 8 at the end: texts
        // of 60 and 90 pixels make a tab of 190.
        const juce::Rectangle<int> tab (lane.getX() + 6, lane.getY() + 5, 22 + titleWidth + 10 + detailWidth + 8, 20);

        g.setColour (palette::panel.withAlpha (0.85f));
        g.fillRoundedRectangle (tab.toFloat(), 4.0f);
        g.setColour (accent);
        g.fillRoundedRectangle ((float) tab.getX() + 6.0f, (float) tab.getY() + 4.0f, 4.0f, 12.0f, 2.0f);
        drawText (g, title, { tab.getX() + 16, tab.getY(), titleWidth + 4, 20 }, 13.0f, true, palette::text);
        drawText (g, detail, { tab.getX() + 16 + titleWidth + 10, tab.getY() + 1, detailWidth + 4, 20 }, 11.0f, false,
                  palette::text.withAlpha (0.6f));
    }

    // At 120 BPM and 48000 Hz a beat is 24000 samples, so 768000 samples across 1000 pixels give
    // 31.25 pixels per beat. The lower bound of 1 avoids dividing by zero when there is no audio.
    double pixelsPerBeat (const PlotLayout& layout, const PlotSignals& s, int total)
    {
        return (layout.right - layout.left) * (s.sampleRate * 60.0 / s.bpm) / juce::jmax (1, total);
    }

    /** The beat grid: a line per beat, brighter on the bars. */
    void drawBeatGrid (juce::Graphics& g, const PlotLayout& layout, juce::Rectangle<int> lane,
                       const std::vector<BeatMark>& marks, double beatPixels, int total)
    {
        for (const auto& mark : marks)
        {
            // With beats closer than 3 pixels the lines would merge into a grey area, so just the
            // bars remain, four times as far apart.
            if (beatPixels < 3.0 && ! mark.isBar())
                continue;

            const bool bar = mark.isBar();
            const float x = layout.xForSample (mark.sample, total);
            g.setColour (bar ? palette::line : palette::line.withAlpha (0.45f));
            g.fillRect (x - (bar ? 0.6f : 0.4f), (float) lane.getY() + 1.0f, bar ? 1.2f : 0.8f, (float) lane.getHeight() - 2.0f);
        }
    }

    // Draws column c at x = left + c, which relies on the ranges having been made with as many
    // columns as the layout is wide.
    void drawWaveform (juce::Graphics& g, const PlotLayout& layout, juce::Rectangle<int> lane,
                       const std::vector<ColumnRange>& ranges, juce::Colour colour)
    {
        const float centre = (float) lane.getCentreY();
        // Full scale ends 6 pixels short of the lane's edge, clear of the outline. Samples beyond
        // plus or minus 1 are held at that height below.
        const float halfHeight = (float) lane.getHeight() * 0.5f - 6.0f;
        g.setColour (colour);

        for (size_t c = 0; c < ranges.size(); ++c)
        {
            if (! ranges[c].known)
                continue;

            const float top = centre - juce::jlimit (-1.0f, 1.0f, ranges[c].high) * halfHeight;
            const float bottom = centre - juce::jlimit (-1.0f, 1.0f, ranges[c].low) * halfHeight;
            // At least one pixel tall, so that silence appears as a thin line while unknown
            // columns stay blank.
            g.fillRect ((float) (layout.left + (int) c), top, 1.0f, juce::jmax (1.0f, bottom - top));
        }
    }

    void drawCentreLine (juce::Graphics& g, const PlotLayout& layout, juce::Rectangle<int> lane)
    {
        g.setColour (palette::line.withAlpha (0.8f));
        g.fillRect ((float) layout.left, (float) lane.getCentreY() - 0.5f, (float) (layout.right - layout.left), 1.0f);
    }

    // Expects one gain per pixel column, as columnGains returns them. On screen y grows downwards,
    // so the highest gain of a column has the smaller y.
    void drawGain (juce::Graphics& g, const PlotLayout& layout, const std::vector<ColumnGain>& gains)
    {
        // dB scale first, under the curve.
        for (double db = kGainTopDb; db >= kGainBottomDb; db -= 10.0)
        {
            const float y = layout.yForGainDb (db);
            // The exact comparison holds because the loop starts from this very constant, so the
            // first line is the bright one.
            g.setColour (palette::line.withAlpha (db == kGainTopDb ? 1.0f : 0.55f));
            g.fillRect ((float) layout.left, y - 0.5f, (float) (layout.right - layout.left), 1.0f);
            drawText (g, juce::String ((int) db) + " dB", { 4, (int) y - 8, layout.left - 10, 16 }, 11.0f, false,
                      palette::text.withAlpha (0.6f), juce::Justification::centredRight);
        }

        const float top = layout.yForGainDb (kGainTopDb);

        for (size_t c = 0; c < gains.size(); ++c)
        {
            if (! gains[c].known)
                continue;

            const float x = (float) (layout.left + (int) c);
            const float high = layout.yForGainDb (gains[c].highDb);
            const float low = layout.yForGainDb (gains[c].lowDb);

            // The reduction hangs from 0 dB as a faint curtain; the gain itself is the bright band.
            g.setColour (palette::pink.withAlpha (0.2f));
            g.fillRect (x, top, 1.0f, juce::jmax (0.0f, high - top));
            g.setColour (palette::pink);
            // Spans from the column's highest gain to its lowest. The minimum of 2 pixels keeps a
            // steady gain, where both are equal, visible.
            g.fillRect (x, high - 1.0f, 1.0f, juce::jmax (2.0f, low - high + 1.0f));
        }
    }

    struct NoteOn
    {
        int sample, note;
    };

    // JUCE's isNoteOn leaves out note-ons with velocity 0, which by MIDI convention are note-offs.
    // Events outside the plotted span are dropped, so nothing is drawn beyond the lanes.
    std::vector<NoteOn> noteOns (const juce::MidiBuffer& midi, int total)
    {
        std::vector<NoteOn> notes;

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();

            if (message.isNoteOn() && metadata.samplePosition >= 0 && metadata.samplePosition < total)
                notes.push_back ({ metadata.samplePosition, message.getNoteNumber() });
        }

        return notes;
    }

    void drawMidi (juce::Graphics& g, const PlotLayout& layout, const std::vector<NoteOn>& notes, int total)
    {
        const auto strip = layout.midi;

        if (notes.empty())
        {
            // The strip starts at the picture's left edge, so the text is shifted to begin 8
            // pixels inside the lanes.
            drawText (g, "no MIDI notes fed in", strip.withTrimmedLeft (layout.left - strip.getX() + 8), 12.0f,
                      false, palette::text.withAlpha (0.4f));
            return;
        }

        // Names only where they do not run into each other.
        float lastNamed = -1.0e9f;

        for (const auto& note : notes)
        {
            const float x = layout.xForSample (note.sample, total);

            // A faint line through every lane, so the note lines up with what it did.
            g.setColour (palette::violet.withAlpha (0.3f));
            g.fillRect (x - 0.5f, (float) layout.input.getY(), 1.0f, (float) (layout.gain.getBottom() - layout.input.getY()));

            const float cy = (float) strip.getY() + 13.0f;
            juce::Path diamond;
            // Ten pixels wide and twelve tall, centred on the sample where the note starts.
            diamond.addQuadrilateral (x, cy - 6.0f, x + 5.0f, cy, x, cy + 6.0f, x - 5.0f, cy);
            g.setColour (palette::violet);
            g.fillPath (diamond);

            // Measured from the last name that was printed, not from the last note: notes at 0, 20
            // and 40 pixels get names at 0 and 40. This relies on notes in time order, which a
            // MidiBuffer keeps.
            if (x - lastNamed >= 30.0f)
            {
                // The final 3 sets the octave number of middle C, so note 60 reads C3.
                drawText (g, juce::MidiMessage::getMidiNoteName (note.note, true, true, 3),
                          { (int) x - 20, strip.getY() + 21, 40, 14 }, 10.0f, false, palette::violet,
                          juce::Justification::centred);
                lastNamed = x;
            }
        }
    }

    void drawTimeAxis (juce::Graphics& g, const PlotLayout& layout, const PlotSignals& s,
                       const std::vector<BeatMark>& marks, double beatPixels, int total)
    {
        const auto axis = layout.axis;
        const bool nameBeats = beatPixels >= 44.0;

        // Bars named every 1, 2, 4, ... bars so that their names keep apart.
        long long barStep = 1;

        // With 2 pixels per beat a bar is 8 pixels wide, and the step doubles to 8 bars, or 64
        // pixels. The upper limit ends the loop even when a beat has practically no width.
        while (beatPixels * 4.0 * (double) barStep < 40.0 && barStep < (1 << 20))
            barStep *= 2;

        drawText (g, "bar", { 4, axis.getY() + 4, kMarginLeft - 10, 16 }, 12.0f, true, palette::text.withAlpha (0.6f),
                  juce::Justification::centredRight);

        for (const auto& mark : marks)
        {
            const float x = layout.xForSample (mark.sample, total);

            // Uses the same 3-pixel limit as the beat grid, so a tick stands under every line that
            // was drawn.
            if (beatPixels >= 3.0 || mark.isBar())
            {
                g.setColour (mark.isBar() ? palette::text.withAlpha (0.7f) : palette::line);
                g.fillRect (x - 0.5f, (float) axis.getY(), 1.0f, mark.isBar() ? 8.0f : 5.0f);
            }

            // C++ gives a negative remainder for negative bars, so the step is added before the
            // second remainder: bar -3 with step 4 gives 1, as it should. With a step of 4 the
            // bars named are 4, 8, 12 and so on.
            if (mark.isBar() && ((mark.bar % barStep) + barStep) % barStep == 0)
                drawText (g, mark.label(), { (int) x + 3, axis.getY() + 4, 60, 16 }, 12.0f, true, palette::text);
            else if (nameBeats && ! mark.isBar())
                drawText (g, mark.label(), { (int) x + 3, axis.getY() + 5, 40, 14 }, 10.0f, false,
                          palette::text.withAlpha (0.5f));
        }

        const double seconds = total / s.sampleRate;
        drawText (g, juce::String (seconds, 3) + " s", { layout.right - 120, axis.getY() + 22, 120, 14 }, 10.0f, false,
                  palette::text.withAlpha (0.5f), juce::Justification::centredRight);
        // The two trims must stay separate: 120.00 loses its zeros and then its point to give 120,
        // while trimming both characters at once would go on to 12. A tempo of 97.50 becomes 97.5.
        drawText (g, juce::String (s.bpm, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " BPM, 4/4",
                  { layout.left, axis.getY() + 22, 200, 14 }, 10.0f, false, palette::text.withAlpha (0.5f));
    }

    void drawHeader (juce::Graphics& g, const PlotLayout& layout, const PlotSignals& s, int total)
    {
        const auto header = layout.header;
        const juce::String title ("QUILLFEN / SIDECHAIN");
        const auto font = ui::editorFont (24.0f, true);
        // Set once for the glow and the title after it, which draw directly rather than through
        // drawText, since that sets a font of its own.
        g.setFont (font);

        // The editor's title glow: the same text in faint cyan, spread a little to the left.
        for (float d : { 5.0f, 3.0f, 1.5f })
        {
            g.setColour (palette::cyan.withAlpha (0.12f));
            g.drawText (title, juce::Rectangle<float> (24.0f - d, 8.0f - d, 420.0f + 2.0f * d, 44.0f + 2.0f * d),
                        juce::Justification::centredLeft, true);
        }

        g.setColour (palette::cyan);
        g.drawText (title, juce::Rectangle<float> (24.0f, 8.0f, 420.0f, 44.0f), juce::Justification::centredLeft, true);

        const auto info = (s.caption.isNotEmpty() ? s.caption + "   " : juce::String())
                          + juce::String (total / s.sampleRate, 3) + " s at " + juce::String ((int) std::lround (s.sampleRate)) + " Hz";
        drawText (g, info, header.withTrimmedLeft (440).withTrimmedRight (kMarginRight), 13.0f, false,
                  palette::text.withAlpha (0.75f), juce::Justification::centredRight);
    }
}

//==============================================================================
juce::String BeatMark::label() const
{
    // The first beat of bar 3 reads "3" and the second "3.2".
    return isBar() ? juce::String (bar) : juce::String (bar) + "." + juce::String (beat);
}

// Finds the whole quarter notes inside the render. Starting at 2.5 with 120 BPM and 48000 Hz, the
// first mark is quarter 3, half a beat or 12000 samples in, labelled bar 1, beat 4. The end is
// exclusive, and the tempo must be above zero.
std::vector<BeatMark> beatMarks (int totalSamples, double sampleRate, double bpm, double startPpq)
{
    std::vector<BeatMark> marks;
    const double samplesPerBeat = sampleRate * 60.0 / bpm;
    const double endPpq = startPpq + totalSamples / samplesPerBeat;

    for (auto quarter = (long long) std::ceil (startPpq); (double) quarter < endPpq; ++quarter)
    {
        // Floor, not integer division, keeps bars whole before zero: quarter -1 falls in bar 0 as
        // beat 4, whereas truncation would put it in bar 1.
        const auto bar = (long long) std::floor ((double) quarter / 4.0);
        marks.push_back ({ ((double) quarter - startPpq) * samplesPerBeat, bar + 1, (int) (quarter - bar * 4) + 1 });
    }

    return marks;
}

// Sample 0 lands on the left edge and the total on the right one. Positions outside are not
// clamped, so callers pass samples within the span.
float PlotLayout::xForSample (double sample, int totalSamples) const
{
    return (float) (left + (right - left) * sample / juce::jmax (1, totalSamples));
}

float PlotLayout::yForGainDb (double db) const
{
    // Gains beyond the scale are drawn on its first or last line, so the -200 dB that stands for
    // silence stays inside the lane.
    const double clamped = juce::jlimit (kGainBottomDb, kGainTopDb, db);
    const double top = gain.getY() + 10.0, bottom = gain.getBottom() - 10.0;
    return (float) (top + (kGainTopDb - clamped) / (kGainTopDb - kGainBottomDb) * (bottom - top));
}

PlotLayout plotLayout (int width, int height)
{
    PlotLayout layout;
    layout.left = kMarginLeft;
    // Leaves at least one pixel column however narrow the picture is, so the column count used for
    // the audio does not drop to zero.
    layout.right = juce::jmax (kMarginLeft + 1, width - kMarginRight);

    layout.header = { 0, 0, width, kHeaderHeight };
    layout.axis = { kMarginLeft, height - kAxisHeight, layout.right - kMarginLeft, kAxisHeight };

    const int top = kHeaderHeight + 4;
    // Four gaps, since one follows each of the four lanes. At a height of 800 this leaves 612
    // pixels: 153 for input, 153 for output, 122 for the sidechain and 184 for the gain. The MIDI
    // strip then runs from 720 to 760, where the axis starts.
    const int lanesHeight = juce::jmax (40, layout.axis.getY() - top - kMidiHeight - 4 * kGap);
    const int laneWidth = layout.right - kMarginLeft;
    const int inputHeight = lanesHeight * 25 / 100, outputHeight = inputHeight;
    const int sidechainHeight = lanesHeight * 20 / 100;
    // Takes what the others leave, so pixels lost to integer division end up here instead of
    // opening a gap.
    const int gainHeight = lanesHeight - inputHeight - outputHeight - sidechainHeight;

    int y = top;
    // Hands out lanes from top to bottom and advances y each time, so the order of the calls below
    // is the order on the picture.
    auto next = [&] (int h)
    {
        const juce::Rectangle<int> lane (kMarginLeft, y, laneWidth, h);
        y += h + kGap;
        return lane;
    };

    layout.input = next (inputHeight);
    layout.output = next (outputHeight);
    layout.sidechain = next (sidechainHeight);
    layout.gain = next (gainHeight);
    layout.midi = { 0, y, width, kMidiHeight };
    return layout;
}

std::vector<ColumnGain> columnGains (const juce::AudioBuffer<float>& input,
                                     const juce::AudioBuffer<float>& output,
                                     int columns)
{
    std::vector<ColumnGain> gains ((size_t) juce::jmax (0, columns));
    // Only samples and channels present in both buffers can be compared, so the smaller count
    // decides. With nothing to compare, all columns are returned as unknown.
    const int total = juce::jmin (input.getNumSamples(), output.getNumSamples());
    const int channels = juce::jmin (input.getNumChannels(), output.getNumChannels());

    if (total == 0 || channels == 0 || columns <= 0)
        return gains;

    for (int c = 0; c < columns; ++c)
    {
        const int from = (int) ((juce::int64) c * total / columns);
        const int to = juce::jmax (from + 1, (int) ((juce::int64) (c + 1) * total / columns));
        // Impossible starting values: a ratio is at least 0, so if high is still negative after
        // the loop, no sample in the column was loud enough to measure.
        float low = 1.0e9f, high = -1.0e9f;

        // The plug-in scales its input, so where the input is not silent each
        // sample's ratio is the gain it applied there.
        for (int i = from; i < juce::jmin (to, total); ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const float in = input.getSample (ch, i);

                if (std::abs (in) < kSilence)
                    continue;

                // The absolute value drops the sign, so inverted polarity does not matter: 0.5 in
                // and -0.25 out give 0.5, about -6 dB. The silence test above also keeps this from
                // dividing by zero.
                const float ratio = std::abs (output.getSample (ch, i) / in);
                low = juce::jmin (low, ratio);
                high = juce::jmax (high, ratio);
            }
        }

        if (high >= 0.0f)
            gains[(size_t) c] = { true, juce::Decibels::gainToDecibels (low, -200.0f),
                                  juce::Decibels::gainToDecibels (high, -200.0f) };
    }

    return gains;
}

// Paints from back to front: lanes and grid, waveforms, gain, notes and axis, with the titles last
// so that no curve covers them. The input sets the length; a shorter output or sidechain leaves
// the rest of its lane blank.
juce::Image drawPlot (const PlotSignals& s, int width, int height)
{
    const auto layout = plotLayout (width, height);
    const int columns = layout.right - layout.left;
    const int total = s.input.getNumSamples();
    const bool withSidechain = s.sidechain != nullptr && s.sidechain->getNumChannels() > 0;

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (palette::bg);

    drawHeader (g, layout, s, total);

    const auto inputRanges = columnRanges (s.input, total, columns);
    const auto gains = columnGains (s.input, s.output, columns);

    // A starting value no real gain reaches. If it is unchanged at the end, no column was
    // measurable, which the title of the gain lane tests for with 1.0e8.
    float lowestGain = 1.0e9f;

    for (const auto& gain : gains)
        if (gain.known)
            lowestGain = juce::jmin (lowestGain, gain.lowDb);

    const auto marks = beatMarks (total, s.sampleRate, s.bpm, s.startPpq);
    const double beatPixels = pixelsPerBeat (layout, s, total);

    for (const auto& lane : { layout.input, layout.output, layout.sidechain, layout.gain })
    {
        drawLane (g, lane);
        drawBeatGrid (g, layout, lane, marks, beatPixels, total);
    }

    drawCentreLine (g, layout, layout.input);
    drawWaveform (g, layout, layout.input, inputRanges, palette::text.withAlpha (0.75f));

    // The input stays faintly behind the output, so the ducking shows as what is missing.
    drawCentreLine (g, layout, layout.output);
    drawWaveform (g, layout, layout.output, inputRanges, palette::text.withAlpha (0.12f));
    drawWaveform (g, layout, layout.output, columnRanges (s.output, total, columns), palette::green);

    drawCentreLine (g, layout, layout.sidechain);

    if (withSidechain)
        drawWaveform (g, layout, layout.sidechain, columnRanges (*s.sidechain, total, columns), palette::cyan);
    else
        drawText (g, "no sidechain input", layout.sidechain.withTrimmedLeft (16).withTrimmedTop (24), 12.0f, false,
                  palette::text.withAlpha (0.4f), juce::Justification::topLeft);

    drawGain (g, layout, gains);
    drawMidi (g, layout, noteOns (s.midi, total), total);
    drawTimeAxis (g, layout, s, marks, beatPixels, total);

    drawLaneTitle (g, layout.input, "INPUT", "peak " + dbText (peakDb (s.input), "dBFS"), palette::text);
    drawLaneTitle (g, layout.output, "OUTPUT", "peak " + dbText (peakDb (s.output), "dBFS"), palette::green);
    drawLaneTitle (g, layout.sidechain, "SIDECHAIN",
                   withSidechain ? "peak " + dbText (peakDb (*s.sidechain), "dBFS") : juce::String ("none"), palette::cyan);
    drawLaneTitle (g, layout.gain, "GAIN  output / input",
                   lowestGain < 1.0e8f ? "lowest " + dbText (lowestGain, "dB") : juce::String ("no input to measure"),
                   palette::pink);
    return image;
}

} // namespace quillfen::render
