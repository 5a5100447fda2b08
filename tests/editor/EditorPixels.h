#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace quillfen::editortest
{

/** The component and its children as painted over an opaque backdrop, at one pixel per unit. */
inline juce::Image snapshot (juce::Component& c, juce::Colour backdrop)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (backdrop);
    c.paintEntireComponent (g, false);
    return image;
}

/** As painted on nothing: the alpha of each pixel is what the component laid down. */
inline juce::Image snapshotAlone (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** Set QUILLFEN_EDITOR_DUMP_DIR to look at what a test rendered. */
inline void dumpForInspection (const juce::Image& image, const juce::String& name)
{
    if (const auto* dir = std::getenv ("QUILLFEN_EDITOR_DUMP_DIR"))
    {
        juce::File file (juce::File (dir).getChildFile (name + ".png"));
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true) << " (tolerance " << tolerance << ")";
}

/** The pixel at (x, y) is expected within a few steps per channel (8-bit blending). */
inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                             int tolerance = 3)
{
    auto result = near (image.getPixelAt (x, y), expected, tolerance);
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}

/** What a colour at an alpha looks like over an opaque backdrop. */
inline juce::Colour over (juce::Colour backdrop, juce::Colour top)
{
    return backdrop.overlaidWith (top);
}

/** How many pixels of an area lie within a tolerance of a colour (glyph cores of a text, say). */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

/** The text a slider's value box shows. */
inline juce::String valueBoxText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();

    return "(no value box)";
}

/** Types into a slider's value box as a user does, committing the text. */
inline void typeInto (juce::Slider& slider, const juce::String& text)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setText (text, juce::sendNotificationSync);
}

} // namespace quillfen::editortest
