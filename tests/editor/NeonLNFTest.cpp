/*
 * Calls the drawing methods of the look and feel directly, without a window, and checks the
 * resulting pixels of buttons, toggles, combo boxes and dials. Each drawing goes onto a
 * transparent image, so the alpha of an edge pixel tells how much of it a line covers, and from
 * that both the line's width and its opacity can be tested. Each control has a fixture that sets
 * the state its method reads, such as properties, toggle state or colours, and returns the image.
 * Fonts and the colour table are read without drawing.
 */
#include "EditorPixels.h"

#include "editor/ui/Fonts.h"
#include "editor/ui/NeonLNF.h"
#include "editor/ui/Palette.h"

using namespace quillfen::editortest;
namespace palette = ui::palette;

namespace
{

const juce::Colour mutedOutline { 0xFF6B7AA0 };

// The image is cleared first, so a pixel that the callback leaves alone keeps alpha 0. isEmpty and
// the outline checks depend on that.
template <typename Draw>
juce::Image drawnAlone (int w, int h, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

bool isEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

struct NeonLNFTest : ::testing::Test
{
    ui::NeonLNF lnf;
};

//==============================================================================
// The learn button: 232 x 22 in the editor, so its inner body r is (1, 1, 230, 20).
struct LearnLookTest : NeonLNFTest
{
    LearnLookTest()
    {
        button.setSize (232, 22);
        // This property makes drawButtonBackground choose the learn look; a button without it gets
        // the plain look tested further down.
        button.getProperties().set ("auto", true);
    }

    juce::Image draw (bool listening, double progress, bool highlighted = false)
    {
        // The look reads its state from these properties at drawing time, so they must be set
        // before the call. Red is passed as the button colour so that it would show if the look
        // used it.
        button.getProperties().set ("listening", listening);
        button.getProperties().set ("progress", progress);
        return drawnAlone (232, 22, [&] (juce::Graphics& g)
        {
            lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, false);
        });
    }

    juce::Colour gradientAt (int x) const
    {
        // The gradient spans the inner body, which starts at x 1 and is 230 wide. The 0.5 moves to
        // the pixel's centre, so x 116 gives 115.5 / 230, just past the middle.
        return palette::violet.darker (0.3f).interpolatedWith (palette::cyan.darker (0.2f),
                                                               ((float) x + 0.5f - 1.0f) / 230.0f);
    }

    juce::TextButton button { "LEARN KICK PATTERN" };
};

TEST_F (LearnLookTest, BodyRunsFromDarkVioletToDarkCyanAndIgnoresTheButtonColour)
{
    const auto image = draw (false, 0.0);
    dumpForInspection (image, "learn-idle");

    // darker(): each channel times 1 / (1 + amount), truncated.
    EXPECT_EQ (palette::violet.darker (0.3f), juce::Colour (0xFF8C6BC4));
    EXPECT_EQ (palette::cyan.darker (0.2f), juce::Colour (0xFF14BAD4));

    for (const int x : { 3, 60, 116, 170, 228 })
        EXPECT_TRUE (pixelNear (image, x, 11, gradientAt (x), 4));
}

TEST_F (LearnLookTest, OutlineIsDimUnlessHoveredAndFullAndThickerWhileListening)
{
    // Row 0 holds the outer part of the outline (centred on y 1): 0.8 of the 1.6
    // line, all of the 2.6 line. So its alpha tells both the colour's alpha and the width.
    const auto idle = draw (false, 0.0).getPixelAt (116, 0);
    const auto hovered = draw (false, 0.0, true).getPixelAt (116, 0);
    const auto listening = draw (true, 0.0).getPixelAt (116, 0);

    // The 1.6 line reaches from y 0.2 to 1.8 and so covers 0.8 of row 0; the 2.6 line starts above
    // the image and covers the whole row. Idle is therefore about 163, hovered 204 and listening
    // 255.
    EXPECT_NEAR (idle.getAlpha(), 0.8 * 0xCC, 4);
    EXPECT_NEAR (hovered.getAlpha(), 0.8 * 0xFF, 4);
    EXPECT_TRUE (near (listening, palette::cyan, 2));

    for (const auto c : { idle, hovered })
        EXPECT_TRUE (near (c.withAlpha ((juce::uint8) 255), palette::cyan, 3));
}

TEST_F (LearnLookTest, ProgressBarCoversThatShareOfTheInnerWidth)
{
    // The bar is white at 0.3 laid over the gradient, so the colour expected below it still
    // depends on x.
    const auto withBar = [this] (int x) { return gradientAt (x).overlaidWith (juce::Colours::white.withAlpha (0.3f)); };

    // 0.5 of the inner 230 units: the bar ends at x 116.
    const auto half = draw (true, 0.5);
    dumpForInspection (half, "learn-half");
    // The bar's end is 1 + 0.5 * 230 = 116. The samples at 110 and 122 keep 6 units away from it,
    // so a softened edge cannot disturb them.
    EXPECT_TRUE (pixelNear (half, 20, 11, withBar (20), 4));
    EXPECT_TRUE (pixelNear (half, 110, 11, withBar (110), 4));
    EXPECT_TRUE (pixelNear (half, 122, 11, gradientAt (122), 4));
    EXPECT_TRUE (pixelNear (half, 200, 11, gradientAt (200), 4));

    // Out-of-range progress is clamped: full width above 1, nothing below 0.
    const auto over = draw (true, 1.7);
    EXPECT_TRUE (pixelNear (over, 200, 11, withBar (200), 4));
    EXPECT_TRUE (pixelNear (over, 226, 11, withBar (226), 4));

    // Sampled at x 4, close to the left end, where even a very short bar would show.
    const auto under = draw (true, -0.2);
    EXPECT_TRUE (pixelNear (under, 4, 11, gradientAt (4), 4));
    EXPECT_TRUE (pixelNear (under, 110, 11, gradientAt (110), 4));

    // Not listening: no bar whatever the progress says.
    EXPECT_TRUE (pixelNear (draw (false, 0.9), 110, 11, gradientAt (110), 4));
}

TEST_F (LearnLookTest, MissingPropertiesReadAsIdle)
{
    // The "auto" property stays, so the learn look is still chosen. A missing property reads as a
    // void var, which converts to false and to 0.
    button.getProperties().remove ("listening");
    button.getProperties().remove ("progress");

    const auto image = drawnAlone (232, 22, [&] (juce::Graphics& g)
    {
        lnf.drawButtonBackground (g, button, {}, false, false);
    });

    EXPECT_TRUE (pixelNear (image, 110, 11, gradientAt (110), 4));
    EXPECT_NEAR (image.getPixelAt (116, 0).getAlpha(), 0.8 * 0xCC, 4);
}

//==============================================================================
// The "<" and ">" buttons: 28 x 28.
struct SmallButtonLookTest : NeonLNFTest
{
    juce::Image draw (bool highlighted, bool down)
    {
        button.setSize (28, 28);
        return drawnAlone (28, 28, [&] (juce::Graphics& g)
        {
            lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        });
    }

    juce::TextButton button { "<" };
};

TEST_F (SmallButtonLookTest, FillFollowsThePressAndOutlineTheHover)
{
    struct Case { bool highlighted, down; juce::Colour fill, outline; };

    // All four combinations are listed to show that the two flags act apart: down changes only the
    // fill and highlighted only the outline.
    const Case cases[] = {
        { false, false, palette::surface, mutedOutline },
        { true,  false, palette::surface, palette::cyan },
        { false, true,  palette::line,    mutedOutline },
        { true,  true,  palette::line,    palette::cyan },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("highlighted ") + (c.highlighted ? "yes" : "no") + ", down " + (c.down ? "yes" : "no"));
        const auto image = draw (c.highlighted, c.down);

        EXPECT_TRUE (pixelNear (image, 14, 14, c.fill, 1));
        // A second sample away from the middle shows that the fill is even and not only right at
        // one point.
        EXPECT_TRUE (pixelNear (image, 5, 20, c.fill, 1));

        // Row 0 holds only the outer part of the 1.3 outline centred on y 1.
        const auto edge = image.getPixelAt (14, 0);
        // The 1.3 line reaches from y 0.35 to 1.65, so it covers 0.65 of row 0 and leaves an alpha
        // of about 166.
        EXPECT_NEAR (edge.getAlpha(), 0.65 * 255, 6);
        EXPECT_TRUE (near (edge.withAlpha ((juce::uint8) 255), c.outline, 3));
    }
}

TEST_F (NeonLNFTest, BodiesNarrowerThanTwoUnitsDrawNothing)
{
    juce::TextButton small ("<");
    juce::TextButton learn ("LEARN");
    // Listening with full progress, and below hovered and pressed, switches on every part of the
    // learn look, so anything still drawn at these sizes would show.
    learn.getProperties().set ("auto", true);
    learn.getProperties().set ("listening", true);
    learn.getProperties().set ("progress", 1.0);
    juce::ToggleButton toggle;
    juce::ComboBox box;

    // The body is inset by 1 on each side. Width 2 leaves a body 0 wide, height 1 leaves one of
    // height -1, and an empty button is negative both ways.
    for (const auto size : { juce::Point<int> (2, 20), juce::Point<int> (30, 1), juce::Point<int> (0, 0) })
    {
        for (juce::Component* c : { (juce::Component*) &small, (juce::Component*) &learn, (juce::Component*) &toggle })
            c->setSize (size.x, size.y);

        const auto image = drawnAlone (40, 40, [&] (juce::Graphics& g)
        {
            lnf.drawButtonBackground (g, small, {}, true, true);
            lnf.drawButtonBackground (g, learn, {}, true, true);
            lnf.drawToggleButton (g, toggle, false, false);
        });

        EXPECT_TRUE (isEmpty (image)) << size.x << " x " << size.y;
    }

    // A narrow combo box: empty body and outline, and its arrow lies left of the box.
    const auto combo = drawnAlone (40, 40, [&] (juce::Graphics& g) { lnf.drawComboBox (g, 2, 28, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (isEmpty (combo));
}

//==============================================================================
struct ToggleLookTest : NeonLNFTest
{
    ToggleLookTest()
    {
        toggle.setSize (100, 28);
        toggle.setColour (juce::ToggleButton::tickColourId, palette::violet);
    }

    juce::Image draw (bool on)
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        // Highlighted and down are both passed as true, yet the tests expect the plain fill
        // colours, so neither flag may tint the toggle.
        return drawnAlone (100, 28, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, toggle, true, true); });
    }

    juce::ToggleButton toggle { "MIDI" };
};

TEST_F (ToggleLookTest, OnFillsWithTheTickColourAndWritesInBackgroundColour)
{
    const auto image = draw (true);
    dumpForInspection (image, "toggle-on");
    // The body is (1, 1, 98, 26). Taking 14 units off its left side leaves the text area from x 15
    // to 99.
    const juce::Rectangle<int> textArea (15, 1, 84, 26);

    EXPECT_TRUE (pixelNear (image, 8, 14, palette::violet, 1));
    EXPECT_TRUE (pixelNear (image, 95, 6, palette::violet, 1));
    EXPECT_GT (countNear (image, textArea, palette::bg, 24), 10);
    // Surface is the fill of the off state, so none of it may be left behind the text when the
    // toggle is on.
    EXPECT_EQ (countNear (image, textArea, palette::surface, 2), 0);
}

TEST_F (ToggleLookTest, OffFillsWithSurfaceAndWritesInTheTickColour)
{
    const auto image = draw (false);
    dumpForInspection (image, "toggle-off");
    const juce::Rectangle<int> textArea (15, 1, 84, 26);

    EXPECT_TRUE (pixelNear (image, 8, 14, palette::surface, 1));
    EXPECT_TRUE (pixelNear (image, 95, 6, palette::surface, 1));
    EXPECT_GT (countNear (image, textArea, palette::violet, 24), 10);

    // The outline is drawn in the tick colour either way (row 0: outer part of the 1.5 line).
    const auto edge = image.getPixelAt (50, 0);
    // The 1.5 line reaches from y 0.25 to 1.75 and covers 0.75 of row 0, an alpha of about 191.
    EXPECT_NEAR (edge.getAlpha(), 0.75 * 255, 6);
    EXPECT_TRUE (near (edge.withAlpha ((juce::uint8) 255), palette::violet, 3));
}

TEST_F (ToggleLookTest, TheLeftFifteenUnitsStayFreeOfText)
{
    // The off state is used because its text has the tick colour on a surface fill. When on, the
    // fill itself is violet and the count below would find it everywhere.
    const auto image = draw (false);

    // A long text is centred in the area right of x 15 and clipped with an ellipsis, never left of it.
    toggle.setButtonText ("A very long trigger name that does not fit");
    const auto longText = drawnAlone (100, 28, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, toggle, false, false); });

    for (const auto& img : { image, longText })
        EXPECT_EQ (countNear (img, { 3, 4, 11, 20 }, palette::violet, 40), 0);
}

//==============================================================================
TEST_F (NeonLNFTest, ComboBoxUsesSurfaceAndItsOwnOutlineColourForFrameAndArrow)
{
    juce::ComboBox box;
    box.setSize (300, 28);
    // Red is set on purpose and must not appear: the body has to be palette::surface whatever the
    // box's own background colour is. The outline colour, in contrast, is taken from the box.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red);
    box.setColour (juce::ComboBox::outlineColourId, palette::pink);

    const auto image = drawnAlone (300, 28, [&] (juce::Graphics& g)
    {
        lnf.drawComboBox (g, 300, 28, true, 270, 0, 30, 28, box);
    });
    dumpForInspection (image, "combo");

    EXPECT_TRUE (pixelNear (image, 100, 14, palette::surface, 1));
    EXPECT_TRUE (pixelNear (image, 275, 14, palette::surface, 1));

    // Arrow: the triangle (280, 11), (290, 11), (285, 17).
    EXPECT_TRUE (pixelNear (image, 284, 12, palette::pink, 2));
    EXPECT_TRUE (pixelNear (image, 285, 14, palette::pink, 40));
    EXPECT_TRUE (pixelNear (image, 278, 12, palette::surface, 1));

    // Row 0: the outer 0.8 of the 1.6 outline centred on y 1.
    const auto edge = image.getPixelAt (150, 0);
    EXPECT_NEAR (edge.getAlpha(), 0.8 * 255, 6);
    EXPECT_TRUE (near (edge.withAlpha ((juce::uint8) 255), palette::pink, 3));
}

TEST_F (NeonLNFTest, FontsOfComboBoxesAndTextButtons)
{
    juce::ComboBox box;
    juce::TextButton button;

    const auto comboFont = lnf.getComboBoxFont (box);
    // The 28 is the button's height; the font stays 14 high and does not grow to match it.
    const auto buttonFont = lnf.getTextButtonFont (button, 28);

    EXPECT_FLOAT_EQ (comboFont.getHeight(), 15.0f);
    EXPECT_FALSE (comboFont.isBold());
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 14.0f);
    EXPECT_TRUE (buttonFont.isBold());
}

TEST_F (NeonLNFTest, ColourSchemeOverrides)
{
    struct Case { int id; juce::Colour colour; };

    // The colours are looked up in the look and feel itself, so these are the values a component
    // gets when neither it nor a parent sets its own. The two literals carry their opacity in the
    // first byte: 0x99 is 0.6 and 0x1A about 0.1.
    const Case cases[] = {
        { juce::ComboBox::backgroundColourId,               palette::surface },
        { juce::ComboBox::textColourId,                     palette::text },
        { juce::PopupMenu::backgroundColourId,              palette::surface },
        { juce::PopupMenu::textColourId,                    palette::text },
        { juce::PopupMenu::highlightedBackgroundColourId,   palette::line },
        { juce::Slider::textBoxTextColourId,                palette::text },
        { juce::Slider::textBoxOutlineColourId,             mutedOutline },
        { juce::Slider::textBoxBackgroundColourId,          palette::surface },
        { juce::Slider::thumbColourId,                      palette::cyan },
        { juce::Slider::trackColourId,                      juce::Colour (0x9918E0FF) },
        { juce::Slider::backgroundColourId,                 juce::Colour (0x1AFFFFFF) },
        { juce::Label::textColourId,                        palette::text },
        { juce::TextButton::textColourOffId,                palette::text },
        { juce::TextButton::textColourOnId,                 palette::text },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lnf.findColour (c.id), c.colour) << "colour id 0x" << juce::String::toHexString (c.id);
}

//==============================================================================
// A dial drawn into (0, 0, 100, 70): b = (4, 4, 92, 62), centre (50, 35), radius 26.
struct DialLookTest : NeonLNFTest
{
    DialLookTest()
    {
        slider.setColour (juce::Slider::rotarySliderFillColourId, palette::pink);
    }

    juce::Image draw (float position)
    {
        // The radius follows from the shorter side of b: 62 / 2 = 31, less 5. The glow is 10 wide
        // and centred on the arc, so its outer edge at 26 + 5 = 31 just fits inside b.
        return drawnAlone (100, 70, [&] (juce::Graphics& g)
        {
            lnf.drawRotarySlider (g, 0, 0, 100, 70, position, start, end, slider);
        });
    }

    static juce::Point<int> onArc (float angle, float radius = 26.0f)
    {
        // Angles run clockwise from the top and y grows downwards, hence sin for x and minus cos
        // for y. Rounding down gives the pixel that holds the point: 2 pi at radius 26 is (50, 9).
        return { (int) std::floor (50.0f + radius * std::sin (angle)), (int) std::floor (35.0f - radius * std::cos (angle)) };
    }

    // The same sweep as the knob's, from lower left over the top to lower right. The top is 2 pi,
    // exactly halfway.
    const float start = juce::MathConstants<float>::pi * 1.25f;
    const float end = juce::MathConstants<float>::pi * 2.75f;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};

TEST_F (DialLookTest, FullPositionCoversTheTrackWithTheValueArcAndPutsThePointerAtTheEnd)
{
    const auto image = draw (1.0f);
    dumpForInspection (image, "dial-full");
    const auto pi = juce::MathConstants<float>::pi;

    // The three angles lie at the beginning, top and right of the sweep, all before the pointer at
    // 2.75 pi, which would cover the arc's colour with white.
    for (const auto angle : { start + 0.3f, 2.0f * pi, 2.5f * pi })
    {
        const auto p = onArc (angle);
        EXPECT_TRUE (pixelNear (image, p.x, p.y, palette::pink, 3)) << "angle " << angle;
    }

    const auto pointer = onArc (end);
    EXPECT_TRUE (pixelNear (image, pointer.x, pointer.y, juce::Colours::white, 3));

    // The glow: 10 wide at alpha 0x40, so 4 units off the arc only the glow shows.
    const auto glow = onArc (2.0f * pi, 26.0f + 4.0f);
    EXPECT_NEAR (image.getPixelAt (glow.x, glow.y).getAlpha(), 0x40, 4);
}

TEST_F (DialLookTest, ZeroPositionShowsOnlyTheFaintTrackAndThePointerAtTheStart)
{
    const auto image = draw (0.0f);
    dumpForInspection (image, "dial-zero");
    const auto pi = juce::MathConstants<float>::pi;

    // Straight up, halfway round: white at alpha 0x14.
    const auto top = onArc (2.0f * pi);
    EXPECT_TRUE (pixelNear (image, top.x, top.y, juce::Colours::white.withAlpha ((juce::uint8) 0x14), 2));

    const auto pointer = onArc (start);
    EXPECT_TRUE (pixelNear (image, pointer.x, pointer.y, juce::Colours::white, 3));

    // Nothing in the gap at the bottom.
    EXPECT_EQ (image.getPixelAt (50, 35 + 26).getAlpha(), 0);
}

TEST_F (DialLookTest, HalfPositionStopsTheValueArcAtTheTop)
{
    const auto image = draw (0.5f);
    const auto pi = juce::MathConstants<float>::pi;

    // The value arc ends at 1.25 pi + 0.5 * 1.5 pi = 2 pi, where the pointer is drawn as well. The
    // samples are 0.4 * 26 = 10.4 units before and 0.6 * 26 = 15.6 units after it along the arc,
    // clear of the pointer and of the glow's end.
    const auto before = onArc (2.0f * pi - 0.4f);
    const auto after = onArc (2.0f * pi + 0.6f);
    EXPECT_TRUE (pixelNear (image, before.x, before.y, palette::pink, 3));
    EXPECT_TRUE (pixelNear (image, after.x, after.y, juce::Colours::white.withAlpha ((juce::uint8) 0x14), 2));
}

} // namespace
