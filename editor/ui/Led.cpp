/*
 * Draws a lamp from a colour and a brightness and asks for a repaint when the result would differ.
 * refresh() has lookNow() work out the two fill colours and compares them with the pair it last
 * recorded; paint() later computes the same alphas afresh from the public fields.
 */
#include "Led.h"

#include "Accessibility.h"

namespace ui
{

Led::Led() = default;
Led::~Led() = default;

std::unique_ptr<juce::AccessibilityHandler> Led::createAccessibilityHandler()
{
    return readOnlyValueHandler (*this, juce::AccessibilityRole::staticText,
                                 [this] { return juce::String (brightness > 0.5f ? "lit" : "dark"); });
}

Led::Look Led::lookNow() const noexcept
{
    // The two colours paint() fills with; the glow only shows above 0.1.
    const auto withAlpha = [this] (float fraction) { return colour.withAlpha (juce::jlimit (0.0f, 1.0f, fraction)).getARGB(); };
    // These formulas must match those in paint(), or visible changes would be missed. Brightness
    // 0.5 gives alphas of 0.56 and 0.125.
    return { withAlpha (0.12f + 0.88f * brightness), brightness > 0.1f ? withAlpha (0.25f * brightness) : 0u };
}

void Led::refresh()
{
    const auto look = lookNow();

    if (look == shown)
        return;

    shown = look;
    repaint();
}

void Led::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0));
    const auto b = brightness;

    const auto withAlpha = [this] (float fraction) { return colour.withAlpha (juce::jlimit (0.0f, 1.0f, fraction)); };

    // A dark lamp still shows faintly, so the user sees where it is.
    g.setColour (withAlpha (0.12f + 0.88f * b));
    g.fillEllipse (r);

    if (b > 0.1f)
    {
        g.setColour (withAlpha (0.25f * b));
        // Reaches two units past each edge, where the component's bounds cut it off.
        g.fillEllipse (-2.0f, -2.0f, (float) juce::jmax (w - 2 + 6, 0), (float) juce::jmax (h - 2 + 6, 0));
    }

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawEllipse (r, 1.0f);
}

} // namespace ui
