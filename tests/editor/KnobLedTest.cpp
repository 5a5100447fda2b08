/*
 * Checks a knob bound to a processor parameter, and a small lamp, by reading their state and by
 * counting or sampling pixels of their rendered images. Values travel both ways: a parameter
 * change reaches the slider when poll() is called, while typed text or a slider change reaches the
 * parameter at once. The lamp has no such link; its colour and brightness are set directly and
 * then painted. Most expected alphas follow from the shapes' geometry and are worked out beside
 * the checks.
 */
#include "EditorPixels.h"

#include "editor/ui/Knob.h"
#include "editor/ui/Led.h"
#include "editor/ui/NeonLNF.h"
#include "editor/ui/Palette.h"
#include "plugin/QuillfenSidechain.h"

using namespace quillfen::editortest;
namespace palette = ui::palette;

namespace
{

// GoogleTest builds a new fixture for each test, so parameter changes do not carry over from one
// test to the next. Knobs are locals of the test body and are gone before the processor whose
// apvts they were given.
struct KnobTest : ::testing::Test
{
    std::unique_ptr<ui::Knob> makeKnob (const char* id, const char* caption, juce::Colour colour, const char* suffix,
                                        int decimals)
    {
        return std::make_unique<ui::Knob> (processor.apvts, id, caption, colour, suffix, decimals);
    }

    QuillfenSidechain processor;
};

TEST_F (KnobTest, ValueBoxShowsTheValueWithItsDecimalsAndSuffix)
{
    struct Case { const char* id; const char* suffix; int decimals; float value; const char* shown; };

    // Zero decimals round with roundToInt, halves to even.
    const Case cases[] = {
        { "att",    " ms", 2, 0.5f,   "0.50 ms" },
        { "att",    " ms", 2, 12.0f,  "12.00 ms" },
        { "depth",  " %",  0, 37.5f,  "38 %" },
        { "depth",  " %",  0, 36.5f,  "36 %" },
        { "depth",  " %",  0, 37.6f,  "38 %" },
        { "thr",    " dB", 1, -30.0f, "-30.0 dB" },
        { "scfreq", " Hz", 0, 200.0f, "200 Hz" },
        { "out",    " dB", 1, 0.0f,   "0.0 dB" },
    };

    // The processor lives through the whole loop, but each row makes a new knob. The value is set
    // after the knob exists, so the text checked comes from the poll and not from construction.
    for (const auto& c : cases)
    {
        auto knob = makeKnob (c.id, "Caption", palette::pink, c.suffix, c.decimals);
        processor.setParameterPlain (c.id, c.value);
        knob->poll();   // the window's timer does this

        EXPECT_EQ (valueBoxText (knob->slider), c.shown) << c.id << " at " << c.value;
    }
}

TEST_F (KnobTest, TheFreshKnobAlreadyShowsItsOwnFormat)
{
    // Default 1 ms; the parameter's own text would be "1.0" or "1".
    auto knob = makeKnob ("att", "Attack", palette::pink, " ms", 2);
    EXPECT_EQ (valueBoxText (knob->slider), "1.00 ms");
}

TEST_F (KnobTest, TypedTextSetsTheParameterFromItsLeadingNumber)
{
    // Text goes from the box through the slider to the parameter, and the box is then rewritten in
    // the knob's own format: "12 dB" sets 12 and reads back as "12.0 dB", with no poll in between.
    auto out = makeKnob ("out", "Output", palette::green, " dB", 1);
    typeInto (out->slider, "12 dB");
    EXPECT_FLOAT_EQ (processor.getParameterPlain ("out"), 12.0f);
    EXPECT_EQ (valueBoxText (out->slider), "12.0 dB");

    typeInto (out->slider, "-3.5");
    EXPECT_FLOAT_EQ (processor.getParameterPlain ("out"), -3.5f);

    // No number reads as 0, which the parameter's range then limits.
    auto attack = makeKnob ("att", "Attack", palette::pink, " ms", 2);
    typeInto (attack->slider, "fast");
    // 0 lies below this parameter's range, so the value stops at the lower end, 0.05.
    EXPECT_FLOAT_EQ (processor.getParameterPlain ("att"), 0.05f);
    EXPECT_EQ (valueBoxText (attack->slider), "0.05 ms");
}

TEST_F (KnobTest, SliderFollowsTheParameterAndDoubleClickReturnsToItsDefault)
{
    auto knob = makeKnob ("mingap", "Min Gap", palette::cyan, " ms", 0);

    processor.setParameterPlain ("mingap", 250.0f);
    EXPECT_NEAR (knob->slider.getValue(), 60.0, 1.0e-3);    // shown on the next poll, not before
    knob->poll();
    EXPECT_NEAR (knob->slider.getValue(), 250.0, 1.0e-3);
    EXPECT_DOUBLE_EQ (knob->slider.getMinimum(), 10.0);
    EXPECT_DOUBLE_EQ (knob->slider.getMaximum(), 500.0);

    EXPECT_TRUE (knob->slider.isDoubleClickReturnEnabled());
    EXPECT_NEAR (knob->slider.getDoubleClickReturnValue(), 60.0, 1.0e-4);

    // The synchronous notification makes the slider's listeners run before setValue returns. An
    // asynchronous one would wait for the message loop, and the parameter would still hold 250 on
    // the next line.
    knob->slider.setValue (120.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor.getParameterPlain ("mingap"), 120.0f, 1.0e-3f);
}

TEST_F (KnobTest, CaptionAboveADialThatSweeps270DegreesWithTheGapAtTheBottom)
{
    auto knob = makeKnob ("depth", "Depth", palette::pink, " %", 0);

    EXPECT_EQ (knob->label.getText(), "Depth");
    EXPECT_EQ (knob->label.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_FLOAT_EQ (knob->label.getFont().getHeight(), 14.0f);
    EXPECT_TRUE (knob->label.getFont().isBold());
    EXPECT_EQ (knob->slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob->slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob->slider.isTextBoxEditable());
    EXPECT_EQ (knob->slider.getTextBoxWidth(), 76);
    EXPECT_EQ (knob->slider.getTextBoxHeight(), 20);

    // JUCE measures these angles clockwise from the top. The start is 1.25 pi (225 degrees, lower
    // left) and the end 2.75 pi (495 degrees, the same direction as 135, lower right). The
    // difference is 1.5 pi, or 270 degrees, which leaves 90 degrees free around the bottom.
    const auto rotary = knob->slider.getRotaryParameters();
    EXPECT_NEAR (rotary.startAngleRadians, 3.926991f, 1.0e-5f);
    EXPECT_NEAR (rotary.endAngleRadians, 8.63938f, 1.0e-5f);
    EXPECT_TRUE (rotary.stopAtEnd);
}

TEST_F (KnobTest, LayoutGivesTheCaptionUpTo16Units)
{
    auto knob = makeKnob ("mix", "Mix", palette::green, " %", 0);

    // The caption takes min(16, height) and the slider the rest: 106 - 16 = 90 and 92 - 16 = 76.
    // At height 12 the caption takes everything and the slider ends at height 0, not below.
    struct Case { int w, h; juce::Rectangle<int> label, slider; };
    const Case cases[] = {
        { 100, 106, { 0, 0, 100, 16 }, { 0, 16, 100, 90 } },
        { 100, 92,  { 0, 0, 100, 16 }, { 0, 16, 100, 76 } },
        { 100, 12,  { 0, 0, 100, 12 }, { 0, 12, 100, 0 } },
    };

    for (const auto& c : cases)
    {
        knob->setSize (c.w, c.h);
        EXPECT_EQ (knob->label.getBounds(), c.label) << c.w << " x " << c.h;
        EXPECT_EQ (knob->slider.getBounds(), c.slider) << c.w << " x " << c.h;
    }
}

TEST_F (KnobTest, RendersTheCaptionAndTheValueArcInTheKnobsColour)
{
    // Components refer to their look and feel without owning it, so it is declared before the knob
    // and outlives it.
    ui::NeonLNF lnf;
    auto knob = makeKnob ("depth", "Depth", palette::pink, " %", 0);   // default 100: the full arc
    knob->setLookAndFeel (&lnf);
    knob->setSize (100, 106);

    const auto image = snapshot (*knob, palette::panel);
    dumpForInspection (image, "knob-depth");
    knob->setLookAndFeel (nullptr);

    EXPECT_GT (countNear (image, { 0, 0, 100, 16 }, palette::text, 30), 10);

    // The dial area is the slider's (0, 16, 100, 90) less its 20-unit value box.
    EXPECT_GT (countNear (image, { 0, 16, 100, 70 }, palette::pink, 4), 100);
    // Cyan is another knob colour of the palette; none of it may appear in a pink knob's dial.
    EXPECT_EQ (countNear (image, { 0, 16, 100, 70 }, palette::cyan, 40), 0);

    // The value box below the dial: surface behind the text.
    EXPECT_GT (countNear (image, { 12, 86, 76, 20 }, palette::surface, 2), 100);
}

TEST_F (KnobTest, AnUnknownParameterLeavesTheKnobUnbound)
{
    auto knob = makeKnob ("nosuch", "None", palette::cyan, " x", 1);
    // A null binding is the accepted result for an unknown id. The slider must still work on its
    // own and show its value with the knob's decimals and suffix.
    EXPECT_EQ (knob->binding, nullptr);

    knob->slider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (valueBoxText (knob->slider), "5.0 x");
}

//==============================================================================
struct LedTest : ::testing::Test
{
    LedTest() { led.setSize (12, 12); }

    // Paints the lamp on a transparent ground, so a pixel's alpha is exactly what the lamp put
    // there.
    juce::Image drawn (float brightness, juce::Colour colour = palette::yellow)
    {
        led.colour = colour;
        led.brightness = brightness;
        return snapshotAlone (led);
    }

    ui::Led led;
};

TEST_F (LedTest, ADarkLampShowsItsBodyFaintlyWithARimAndNoHalo)
{
    EXPECT_EQ (led.colour, palette::cyan);
    EXPECT_EQ (led.brightness, 0.0f);

    const auto image = drawn (0.0f);
    dumpForInspection (image, "led-dark");

    // Body (1, 1, 10, 10) at alpha 0.12: byte 31.
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 31);
    // The pixel is made opaque to compare its colour alone. JUCE stores channels multiplied by
    // alpha, so at alpha 31 a channel has only 32 levels, about 8 apart once scaled back to 255;
    // hence the tolerance of 10.
    EXPECT_TRUE (near (image.getPixelAt (6, 6).withAlpha ((juce::uint8) 255), palette::yellow, 10));

    // Outside the body: no halo.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    // The rim crosses (1, 6): black at 0x66 over the body's edge.
    const auto rim = image.getPixelAt (1, 6);
    EXPECT_GT (rim.getAlpha(), 31);
    EXPECT_LT (rim.getBrightness(), 0.3f);
}

TEST_F (LedTest, HaloAppearsAboveBrightnessOneTenth)
{
    // (1, 1) lies outside body and rim but inside the halo, r grown by 3.
    struct Case { float brightness; int haloAlpha; };
    // The halo's alpha is a quarter of the brightness: 0.5 gives 0.125 * 255, about 32, and 1.0
    // gives 64. At 0.1 the same rule would give 6, so the expected 0 shows that the limit itself
    // is still without a halo.
    const Case cases[] = { { 0.1f, 0 }, { 0.11f, 7 }, { 0.5f, 32 }, { 1.0f, 64 } };

    for (const auto& c : cases)
        EXPECT_EQ (drawn (c.brightness).getPixelAt (1, 1).getAlpha(), c.haloAlpha) << "brightness " << c.brightness;
}

TEST_F (LedTest, ALitLampShowsItsFullColour)
{
    const auto image = drawn (1.0f, palette::violet);
    dumpForInspection (image, "led-lit");

    EXPECT_TRUE (pixelNear (image, 5, 5, palette::violet, 1));
    EXPECT_TRUE (pixelNear (image, 7, 4, palette::violet, 1));
}

TEST_F (LedTest, TheHaloIsClippedToTheLampsBounds)
{
    juce::Component parent;
    parent.setSize (20, 20);
    parent.addAndMakeVisible (led);
    // The lamp now covers 4 to 16 on both axes with its centre at (10, 10). The halo's radius is 5
    // + 3 = 8, so unclipped it would reach from 2 to 18 and colour all four points tested below,
    // which lie one pixel outside.
    led.setBounds (4, 4, 12, 12);
    led.brightness = 1.0f;

    const auto image = snapshot (parent, juce::Colours::black);

    for (const auto p : { juce::Point<int> (3, 10), juce::Point<int> (10, 3), juce::Point<int> (16, 10), juce::Point<int> (10, 16) })
        EXPECT_TRUE (pixelNear (image, p.x, p.y, juce::Colours::black, 0)) << p.toString();

    // Guards against a lamp that draws nothing, which would pass the four checks above as well.
    EXPECT_FALSE (near (image.getPixelAt (4, 10), juce::Colours::black, 0));
}

TEST_F (LedTest, TheAlphaStoredInTheColourNeverShows)
{
    // The three values cover the dark body without a halo, a partly lit lamp with one, and full
    // brightness.
    for (const auto brightness : { 0.0f, 0.4f, 1.0f })
    {
        const auto opaque = drawn (brightness, palette::cyan);
        const auto translucent = drawn (brightness, palette::cyan.withAlpha (0.2f));

        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ (opaque.getPixelAt (x, y), translucent.getPixelAt (x, y)) << x << ", " << y << " at " << brightness;
    }
}

} // namespace
