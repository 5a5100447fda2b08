#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{

/** Where a component's origin lands in device pixels, measured from the origin of its
    window (which JUCE always places on a whole pixel), for a device scale as reported
    by the graphics context the component is painted into.
*/
juce::Point<float> deviceOriginOf (const juce::Component& component, float deviceScale);

/** Part of a component's painting that costs much and rarely changes, kept as an
    opaque image at the resolution of the pixels it lands on.

    The image is rendered with the scale and the sub-pixel offset the component is
    painted at and drawn back without resampling, so it shows the pixels that painting
    the part directly would give (up to the rounding of coordinates, which in JUCE also
    varies with where a repaint region starts). It covers the device pixels that lie
    wholly inside the given area; whatever is drawn must fill those opaquely (start with
    an opaque fill) and keep clear of the area's edges. It is rendered again when it is
    invalidated, when the area changes, or when the component is painted at another
    scale or offset.
*/
class DeviceLayer
{
public:
    using Renderer = std::function<void (juce::Graphics&)>;

    /** Draws the part inside area (in the component's coordinates), rendering it first
        with render when the image is missing or out of date. With onlyWholePixels, an
        area whose edges do not fall on whole device pixels is left to the caller: then
        nothing is drawn and the result is false.
    */
    bool draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<float> area,
               const Renderer& render, bool onlyWholePixels = false);

    /** The next draw renders again. */
    void invalidate() noexcept  { valid = false; }

    void release();

private:
    juce::Image image;
    juce::Rectangle<int> pixels;
    juce::Point<float> offset;
    float scale = 0.0f;
    bool valid = false;
};

/** Keeps a control as an image of itself over the opaque colour it sits on, so that a
    window repaint copies its pixels instead of drawing it again. JUCE invalidates the
    image whenever the control or one of its children repaints.

    Used only where the control lands on whole device pixels; elsewhere it is painted
    directly, as without the cache. The backdrop must be what lies beneath the control
    in its parent, all over its bounds.
*/
class OpaqueCachedImage : public juce::CachedComponentImage
{
public:
    OpaqueCachedImage (juce::Component& ownerToCache, juce::Colour backdropColour);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override                        { layer.invalidate(); return true; }
    bool invalidate (const juce::Rectangle<int>&) override { layer.invalidate(); return true; }
    void releaseResources() override                     { layer.release(); }

private:
    juce::Component& owner;
    const juce::Colour backdrop;
    DeviceLayer layer;
};

/** Gives a control an OpaqueCachedImage over the given backdrop. */
void cacheOver (juce::Component& control, juce::Colour backdrop);

} // namespace ui
