/*
 * Drives a level meter by calling its timer callback directly and checks both the number it holds
 * and the pixels it paints. Each tick reads the source function, jumps up to a higher value or
 * moves part of the way down to a lower one, and stores the result in displayed, from which the
 * bar is drawn. The fixture's source returns a member that the tests set, so a test sets value,
 * ticks and then looks.
 */
#include "EditorPixels.h"

#include "editor/ui/MeterBar.h"
#include "editor/ui/Palette.h"

using namespace quillfen::editortest;
namespace palette = ui::palette;

namespace
{

const juce::Colour track { 0xFF0A0F1D };

// 250 x 40 as in the editor: caption row 0..16, bar 16..40.
struct MeterBarTest : ::testing::Test
{
    MeterBarTest()
    {
        meter.setSize (250, 40);
        meter.caption = "DUCKING";
        meter.suffix = " dB";
        meter.minValue = 0.0f;
        meter.maxValue = 24.0f;
        meter.colour = palette::pink;
        meter.source = [this] { return value; };
    }

    /** Where the fill ends along a row of the bar that no text crosses. */
    int fillEnd (const juce::Image& image) const
    {
        // The scan leaves out two columns at each side because of the outline, so a full bar gives
        // 248 and not 250. An empty bar gives 0.
        int end = 0;

        for (int x = 2; x < 248; ++x)
            if (! near (image.getPixelAt (x, 19), track, 2))
                end = x + 1;

        return end;
    }

    juce::Colour fillAt (int x) const
    {
        // Opacity grows from 0.55 at the left edge to 1 at the right, taken at the pixel's centre:
        // x 125 gives 0.55 + 0.45 * 125.5 / 250, about 0.776.
        const auto alpha = 0.55f + 0.45f * ((float) x + 0.5f) / 250.0f;
        return track.overlaidWith (palette::pink.withAlpha (alpha));
    }

    float value = 0.0f;
    ui::MeterBar meter;
};

TEST_F (MeterBarTest, FreshMeterDefaults)
{
    ui::MeterBar fresh;
    EXPECT_EQ (fresh.displayed, 0.0f);
    EXPECT_EQ (fresh.minValue, 0.0f);
    EXPECT_EQ (fresh.maxValue, 1.0f);
    EXPECT_EQ (fresh.colour, palette::green);
    EXPECT_TRUE (fresh.isTimerRunning());
    EXPECT_EQ (fresh.getTimerInterval(), 33);
}

TEST_F (MeterBarTest, RisesAtOnceAndFallsBySevenTenthsOfTheGapPerTick)
{
    value = 12.0f;
    meter.timerCallback();
    EXPECT_EQ (juce::String (meter.displayed, 1), "12.0");

    value = 0.0f;
    // Each falling tick keeps 0.7 of the distance to the source: 12 * 0.7 = 8.4, then 5.88, 4.12,
    // 2.88 and 2.02, compared as text with one decimal.
    const char* expected[] = { "8.4", "5.9", "4.1", "2.9", "2.0" };

    for (const auto* text : expected)
    {
        meter.timerCallback();
        EXPECT_EQ (juce::String (meter.displayed, 1), text);
    }

    for (int i = 0; i < 200; ++i)
    {
        meter.timerCallback();
        ASSERT_GE (meter.displayed, 0.0f);
    }

    value = 3.0f;
    meter.timerCallback();
    EXPECT_EQ (meter.displayed, 3.0f);
}

TEST_F (MeterBarTest, FillCoversTheValuesShareOfTheRange)
{
    struct Case { float value; int end; };
    const Case cases[] = { { 12.0f, 125 }, { 6.0f, 63 }, { 24.0f, 248 }, { 40.0f, 248 }, { 0.0f, 0 } };

    for (const auto& c : cases)
    {
        value = c.value;
        // Falling is gradual, so without this reset the step from 12 to 6 would still show a value
        // above 6. From 0 each case rises to its value in one tick.
        meter.displayed = 0.0f;
        meter.timerCallback();

        const auto image = snapshot (meter, palette::panel);
        EXPECT_NEAR (fillEnd (image), c.end, 1) << "value " << c.value;
        // The number printed is the true one, also beyond the range.
        EXPECT_EQ (meter.displayed, c.value);
    }
}

TEST_F (MeterBarTest, FillIsAGradientOverTheWholeWidthFromDimToFull)
{
    value = 24.0f;
    meter.timerCallback();
    const auto full = snapshot (meter, palette::panel);
    dumpForInspection (full, "meter-full");

    for (const int x : { 4, 60, 125, 180, 244 })
        EXPECT_TRUE (pixelNear (full, x, 20, fillAt (x), 4)) << "x " << x;

    // A short bar shows only the dim start of the same gradient.
    value = 2.4f;
    // 2.4 of 24 fills a tenth, up to x 25, so x 12 is filled and x 60 is track. At x 12 the
    // opacity must be about 0.57; a gradient squeezed into the short bar would already have about
    // 0.78 there.
    meter.displayed = 0.0f;
    meter.timerCallback();
    const auto tenth = snapshot (meter, palette::panel);
    EXPECT_TRUE (pixelNear (tenth, 12, 20, fillAt (12), 4));
    EXPECT_TRUE (pixelNear (tenth, 60, 20, track, 2));
}

TEST_F (MeterBarTest, CaptionAboveTheBarTrackAndOutline)
{
    const auto image = snapshot (meter, palette::panel);
    dumpForInspection (image, "meter-empty");

    EXPECT_GT (countNear (image, { 0, 0, 80, 16 }, palette::text, 40), 10);
    EXPECT_TRUE (pixelNear (image, 150, 2, palette::panel, 0));

    EXPECT_TRUE (pixelNear (image, 60, 20, track, 2));
    // The outline: palette::line along x 0.5 and y 16.5.
    EXPECT_TRUE (pixelNear (image, 0, 28, palette::line, 6));
    EXPECT_TRUE (pixelNear (image, 125, 16, palette::line, 6));
    EXPECT_TRUE (pixelNear (image, 125, 39, palette::line, 6));

    // The value text, right-aligned 8 units in: white glyphs right of the middle only.
    EXPECT_GT (countNear (image, { 180, 16, 62, 24 }, juce::Colours::white, 60), 5);
    EXPECT_EQ (countNear (image, { 8, 16, 150, 24 }, juce::Colours::white, 60), 0);
}

TEST_F (MeterBarTest, WithoutASourceDecaysToTheMinimum)
{
    ui::MeterBar sidechain;
    sidechain.minValue = -80.0f;
    sidechain.maxValue = 0.0f;

    // With no source the target is minValue. Starting from 0, the first tick keeps 0.7 of the 80
    // units of distance and gives -24; after 21 ticks less than 0.05 is left.
    sidechain.timerCallback();
    EXPECT_LT (sidechain.displayed, 0.0f);

    for (int i = 0; i < 100; ++i)
        sidechain.timerCallback();

    EXPECT_EQ (juce::String (sidechain.displayed, 1), "-80.0");
}

} // namespace
