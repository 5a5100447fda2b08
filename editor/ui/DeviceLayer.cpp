#include "DeviceLayer.h"

#include <cmath>

namespace ui
{

juce::Point<float> deviceOriginOf (const juce::Component& component, float deviceScale)
{
    // The scale between the component and its window cancels out: what is left is the
    // window's own scale on the device, applied to where the component sits in it.
    const auto* window = component.getTopLevelComponent();
    const auto origin = window->getLocalPoint (&component, juce::Point<float>());
    const auto unit = window->getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f)) - origin;
    const auto componentScale = unit.getDistanceFromOrigin();

    return componentScale > 0.0f ? origin * (deviceScale / componentScale) : origin;
}

bool DeviceLayer::draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<float> area,
                        const Renderer& render, bool onlyWholePixels)
{
    const auto deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto origin = deviceOriginOf (owner, deviceScale);
    const auto subPixel = origin - juce::Point<float> (std::floor (origin.x), std::floor (origin.y));

    // Device pixels, counted from the whole pixel at or before the component's origin.
    const auto exact = area * deviceScale + subPixel;
    const auto onPixel = [] (float v) { return std::abs (v - std::round (v)) < 1.0e-3f; };
    const auto whole = onPixel (exact.getX()) && onPixel (exact.getY()) && onPixel (exact.getRight()) && onPixel (exact.getBottom());

    if (onlyWholePixels && ! whole)
        return false;

    const auto inside = whole ? juce::Rectangle<int>::leftTopRightBottom (juce::roundToInt (exact.getX()), juce::roundToInt (exact.getY()),
                                                                          juce::roundToInt (exact.getRight()), juce::roundToInt (exact.getBottom()))
                              : juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (exact.getX()), (int) std::ceil (exact.getY()),
                                                                          (int) std::floor (exact.getRight()), (int) std::floor (exact.getBottom()));

    if (inside.isEmpty())
        return false;

    if (! valid || image.isNull() || inside != pixels || subPixel != offset || deviceScale != scale)
    {
        pixels = inside;
        offset = subPixel;
        scale = deviceScale;

        image = juce::Image (juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), false, juce::SoftwareImageType());
        juce::Graphics imageGraphics (image);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale).translated (offset.x - (float) pixels.getX(),
                                                                                     offset.y - (float) pixels.getY()));
        render (imageGraphics);
        valid = true;
    }

    // Back in device space this is a whole-pixel translation, so the image is copied, not
    // resampled. The image is opaque; the current colour's alpha would fade it.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, juce::AffineTransform::translation ((float) pixels.getX() - offset.x,
                                                                       (float) pixels.getY() - offset.y)
                                       .scaled (1.0f / scale));
    return true;
}

void DeviceLayer::release()
{
    image = {};
    valid = false;
}

OpaqueCachedImage::OpaqueCachedImage (juce::Component& ownerToCache, juce::Colour backdropColour)
    : owner (ownerToCache), backdrop (backdropColour)
{
}

void OpaqueCachedImage::paint (juce::Graphics& g)
{
    // A control drawn translucently would show its real surroundings, not the backdrop.
    if (owner.getAlpha() < 1.0f)
    {
        owner.paintEntireComponent (g, false);
        return;
    }

    const auto drawn = layer.draw (g, owner, owner.getLocalBounds().toFloat(), [this] (juce::Graphics& imageGraphics)
    {
        imageGraphics.fillAll (backdrop);
        owner.paintEntireComponent (imageGraphics, false);
    }, true);

    if (! drawn)
        owner.paintEntireComponent (g, false);
}

void cacheOver (juce::Component& control, juce::Colour backdrop)
{
    control.setCachedComponentImage (new OpaqueCachedImage (control, backdrop));
}

} // namespace ui
