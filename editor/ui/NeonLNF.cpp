/*
 * Draws the editor's buttons, toggles, combo boxes and dials, and picks the fonts for its texts.
 * The constructor sets default colours; the drawing methods take some colours straight from the
 * palette and look others up on the component, so only the looked-up ones can be changed per
 * component. Bodies are inset first, then filled and outlined with the same corner radius so that
 * the two line up. Nothing is kept between calls: a button's learn state arrives through its
 * properties.
 */
#include "NeonLNF.h"

#include "Fonts.h"
#include "Palette.h"

namespace ui
{

namespace
{
    // Outline of idle small buttons and of slider text boxes; deliberately outside the palette.
    const juce::Colour mutedOutline { 0xFF6B7AA0 };

    // Every body and outline is inset by one unit, so a 1-unit outline stays inside the bounds.
    juce::Rectangle<float> insetBody (int w, int h)
    {
        // A 100 by 30 component gives a 98 by 28 body at (1, 1); a side of 2 units or less gives
        // zero.
        return { 1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0) };
    }

    // Stroking an empty rounded rectangle would still leave a hairline, so an empty
    // body gets neither fill nor outline.
    void fillBody (juce::Graphics& g, juce::Rectangle<float> r, float corner)
    {
        if (! r.isEmpty())
            g.fillRoundedRectangle (r, corner);
    }

    void outlineBody (juce::Graphics& g, juce::Rectangle<float> r, float corner, float lineWidth)
    {
        if (! r.isEmpty())
            g.drawRoundedRectangle (r, corner, lineWidth);
    }
}

// These are defaults: a colour set on a component itself takes precedence.
NeonLNF::NeonLNF()
{
    setColour (juce::ComboBox::backgroundColourId, palette::surface);
    setColour (juce::ComboBox::textColourId, palette::text);
    setColour (juce::PopupMenu::backgroundColourId, palette::surface);
    setColour (juce::PopupMenu::textColourId, palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::line);
    setColour (juce::Slider::textBoxTextColourId, palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, mutedOutline);
    setColour (juce::Slider::textBoxBackgroundColourId, palette::surface);
    setColour (juce::Slider::thumbColourId, palette::cyan);
    setColour (juce::Slider::trackColourId, palette::cyan.withAlpha (0.6f));
    setColour (juce::Slider::backgroundColourId, juce::Colours::white.withAlpha (0.1f));
    setColour (juce::Label::textColourId, palette::text);
    setColour (juce::TextButton::textColourOffId, palette::text);
    setColour (juce::TextButton::textColourOnId, palette::text);
}

void NeonLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                    bool highlighted, bool down)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto r = insetBody (w, h);
    const auto& properties = button.getProperties();

    // A property that was not set reads as a void var, which converts to false or 0, so ordinary
    // buttons skip this branch.
    if ((bool) properties["auto"])
    {
        const auto progress = (double) properties["progress"];
        const auto listening = (bool) properties["listening"];

        g.setGradientFill (juce::ColourGradient (palette::violet.darker (0.3f), 1.0f, 0.0f,
                                                 palette::cyan.darker (0.2f), (float) (w - 1), 0.0f,
                                                 false));
        fillBody (g, r, 7.0f);

        if (listening)
        {
            const auto p = (float) juce::jlimit (0.0, 1.0, progress);
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            // Drawn after the body and before the outline, so the outline stays on top. At 102
            // units wide, a progress of 0.25 fills 25 of the 100 inside.
            g.fillRoundedRectangle ({ 1.0f, 1.0f, juce::jmax ((float) (w - 2) * p, 0.0f),
                                      (float) juce::jmax (h - 2, 0) }, 7.0f);
        }

        g.setColour (highlighted || listening ? palette::cyan : palette::cyan.withAlpha (0.8f));
        outlineBody (g, r, 7.0f, listening ? 2.6f : 1.6f);
        return;
    }

    // Pressing changes the body and hovering the outline, so both can show at once.
    g.setColour (down ? palette::line : palette::surface);
    fillBody (g, r, 6.0f);
    g.setColour (highlighted ? palette::cyan : mutedOutline);
    outlineBody (g, r, 6.0f, 1.3f);
}

juce::Font NeonLNF::getTextButtonFont (juce::TextButton&, int)
{
    // The button's height is ignored: the text has one size on all of them.
    return editorFont (14.0f, true);
}

void NeonLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto r = insetBody (w, h);
    const auto on = button.getToggleState();
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);

    // The tick colour marks the toggle in both states: as the body when on, as the text when off.
    // The text turns dark when on to stay readable against it.
    g.setColour (on ? tick : palette::surface);
    fillBody (g, r, 6.0f);
    g.setColour (tick);
    outlineBody (g, r, 6.0f, 1.5f);

    // The free 15 units on the left hold the trigger lamp the editor puts there.
    g.setColour (on ? palette::bg : tick);
    g.setFont (editorFont (14.0f, true));
    // Starting at 15 with a width of w - 16, the text area ends level with the body's right edge.
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (15.0f, 1.0f, (float) juce::jmax (w - 16, 0), (float) juce::jmax (h - 2, 0)),
                juce::Justification::centred, true);
}

void NeonLNF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                            juce::ComboBox& box)
{
    const auto r = insetBody (width, height);
    const auto outline = box.findColour (juce::ComboBox::outlineColourId);

    // Taken from the palette, so a background colour set on the box does not show here.
    g.setColour (palette::surface);
    fillBody (g, r, 5.0f);
    g.setColour (outline);
    outlineBody (g, r, 5.0f, 1.6f);

    const auto midY = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle ((float) width - 20.0f, midY - 3.0f,
                       (float) width - 10.0f, midY - 3.0f,
                       (float) width - 15.0f, midY + 3.0f);
    // The outline colour is still current, so the arrow matches the outline.
    g.fillPath (arrow);
}

juce::Font NeonLNF::getComboBoxFont (juce::ComboBox&)
{
    return editorFont (15.0f, false);
}

juce::Font NeonLNF::getLabelFont (juce::Label& label)
{
    return withEditorTypeface (juce::LookAndFeel_V4::getLabelFont (label));
}

juce::Font NeonLNF::getPopupMenuFont()
{
    return withEditorTypeface (juce::LookAndFeel_V4::getPopupMenuFont());
}

juce::Font NeonLNF::getSliderPopupFont (juce::Slider& slider)
{
    return withEditorTypeface (juce::LookAndFeel_V4::getSliderPopupFont (slider));
}

void NeonLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                float position, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const juce::Rectangle<float> b ((float) x + 4.0f, (float) y + 4.0f,
                                    (float) juce::jmax (width - 8, 0), (float) juce::jmax (height - 8, 0));
    const auto cx = b.getCentreX();
    const auto cy = b.getCentreY();
    // The further 5 units are half the width of the widest stroke below. In an 80 by 80 area the
    // inset square is 72 wide and the radius 31, so that stroke reaches 36, just the square's
    // edge.
    const auto radius = juce::jmin (b.getWidth(), b.getHeight()) / 2.0f - 5.0f;
    // With a travel of 1.25 pi to 2.75 pi, position 0.5 gives 2 pi, which points straight up.
    const auto angle = startAngle + position * (endAngle - startAngle);

    const auto arc = [&] (float to)
    {
        juce::Path p;
        // The last argument starts a new sub-path; without it a line would lead into the arc.
        p.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, to, true);
        return p;
    };
    const auto stroke = [] (float thickness)
    {
        return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.strokePath (arc (endAngle), stroke (5.0f));

    // One path stroked twice: a wide faint glow first, then the solid arc over it.
    const auto valueArc = arc (angle);
    g.setColour (fill.withAlpha (0.25f));
    g.strokePath (valueArc, stroke (10.0f));
    g.setColour (fill.withAlpha (1.0f));
    g.strokePath (valueArc, stroke (5.0f));

    g.setColour (juce::Colours::white);
    // Angles run clockwise from the top while y grows downwards, hence sine for x and minus cosine
    // for y. Subtracting 4 centres the 8-unit dot on the end of the arc.
    g.fillEllipse (cx + radius * std::sin (angle) - 4.0f, cy - radius * std::cos (angle) - 4.0f, 8.0f, 8.0f);
}

} // namespace ui
