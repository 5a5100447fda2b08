#include "MeterBar.h"

#include "Accessibility.h"

#include "Fonts.h"

namespace ui
{

namespace
{
    const juce::Colour trackColour { 0xFF0A0F1D };
}

MeterBar::MeterBar()
{
    startTimer (33);
}

MeterBar::~MeterBar() = default;

std::unique_ptr<juce::AccessibilityHandler> MeterBar::createAccessibilityHandler()
{
    // The owner assigns caption and suffix after construction, so both are read when asked.
    return readOnlyValueHandler (*this, juce::AccessibilityRole::progressBar,
                                 [this] { return juce::String (displayed, 1) + suffix; },
                                 [this] { return caption; });
}

void MeterBar::timerCallback()
{
    const auto target = source ? source() : minValue;

    // Peaks show at once; the fall is slow enough to read.
    if (target > displayed)
        displayed = target;
    else
        displayed += (target - displayed) * 0.3f;

    // The fall closes on its target for ever; it stops repainting once no pixel moves.
    const auto text = juce::String (displayed, 1);
    const auto barEnd = barEndOf (displayed);

    if (text != shownText || barEnd != shownBarEnd)
    {
        shownText = text;
        shownBarEnd = barEnd;
        repaint();
    }
}

int MeterBar::barEndOf (float value) const noexcept
{
    auto t = (value - minValue) / (maxValue - minValue);
    t = t < 0.0f ? 0.0f : juce::jmin (1.0f, t);

    // Quarter units keep the bar's end in step up to four times the design size.
    return juce::roundToInt ((float) getWidth() * t * 4.0f);
}

void MeterBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto capH = juce::jmin (h, 16.0f);
    const auto barH = h - capH;

    g.setColour (palette::text);
    g.setFont (editorFont (12.0f, true));
    g.drawText (caption, juce::Rectangle<float> (0.0f, 0.0f, w, capH), juce::Justification::centredLeft, true);

    g.setColour (trackColour);
    g.fillRoundedRectangle ({ 0.0f, capH, w, barH }, 4.0f);

    auto t = (displayed - minValue) / (maxValue - minValue);
    t = t < 0.0f ? 0.0f : juce::jmin (1.0f, t);

    // The gradient spans the whole width, so a short bar shows only its dim start.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.55f), 0.0f, 0.0f,
                                             colour.withAlpha (1.0f), w, 0.0f, false));
    g.fillRoundedRectangle ({ 0.0f, capH, juce::jmax (w * t, 0.0f), barH }, 4.0f);

    g.setColour (palette::line);
    g.drawRoundedRectangle ({ 0.5f, capH + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (barH - 1.0f, 0.0f) },
                            4.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (editorFont (12.0f, false));
    g.drawText (juce::String (displayed, 1) + suffix,
                juce::Rectangle<float> (8.0f, capH, juce::jmax (w - 16.0f, 0.0f), juce::jmax (barH, 0.0f)),
                juce::Justification::centredRight, true);
}

} // namespace ui
