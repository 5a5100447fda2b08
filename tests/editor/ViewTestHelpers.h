#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace quillfen::viewtest
{

/** A mouse event at a position in c's own coordinates, from the desktop's main mouse source. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, clicks, false };
}

/** Runs the message loop until every message posted before the call has been delivered:
    the posted queue is first in, first out, so a marker posted last arrives after them all.
    Messages those post in turn may still wait. False if the marker never arrived.
*/
inline bool deliverPostedMessages()
{
    const auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });

    for (int i = 0; i < 2000 && ! *arrived; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return *arrived;
}

inline juce::MouseEvent rightClickAt (juce::Component& c, juce::Point<float> position)
{
    return mouseAt (c, position, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
}

/** The component as it appears over an opaque backdrop (what lies behind it in the editor). */
inline juce::Image render (juce::Component& c, juce::Colour backdrop)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (backdrop);
    c.paintEntireComponent (g, false);
    return image;
}

/** Channel-wise comparison; a tolerance of a few steps absorbs the renderer's 8-bit blending. */
inline ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    return coloursMatch (image.getPixelAt (x, y), expected, tolerance) << " at (" << x << ", " << y << ")";
}


/** A text drawn on its own, the way a view is expected to draw it, for comparing regions. */
inline juce::Image textReference (int width, int height, juce::Colour backdrop, const juce::String& text,
                                  juce::Font font, juce::Colour colour, juce::Rectangle<float> area,
                                  juce::Justification justification)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (backdrop);
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, justification, true);
    return image;
}

/** True when every pixel of area matches in both images, within tolerance. */
inline ::testing::AssertionResult regionsMatch (const juce::Image& actual, const juce::Image& expected,
                                                juce::Rectangle<int> area, int tolerance = 1)
{
    int mismatches = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! coloursMatch (actual.getPixelAt (x, y), expected.getPixelAt (x, y), tolerance))
                ++mismatches;

    if (mismatches == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << mismatches << " pixels differ in " << area.toString();
}

/** Pixels of area that differ from a plain colour. */
inline int pixelsUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour plain, int tolerance = 3)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! coloursMatch (image.getPixelAt (x, y), plain, tolerance))
                ++count;

    return count;
}

/** Pixels of area that match a colour. */
inline int pixelsLike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3)
{
    return area.getWidth() * area.getHeight() - pixelsUnlike (image, area, colour, tolerance);
}

} // namespace quillfen::viewtest
