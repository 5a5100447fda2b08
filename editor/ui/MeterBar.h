#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{

/** A captioned horizontal bar meter that polls its source every 33 ms: instant
    rise, a fall that closes 30 % of the gap per tick. It repaints only when the
    printed number or the bar's end moves by a visible amount. It knows nothing
    about the processor; the owner sets every member below except displayed.
*/
struct MeterBar : public juce::Component,
                  public juce::Timer
{
    MeterBar();
    ~MeterBar() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Read-only for screen readers: the caption as title, the printed number and unit as value. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<float()> source;
    float minValue = 0.0f;
    float maxValue = 1.0f;     // must stay above minValue
    juce::String caption;
    juce::String suffix;
    juce::Colour colour = palette::green;

    float displayed = 0.0f;

private:
    /** The bar's end in quarter units: with the printed number, what a repaint would change. */
    int barEndOf (float value) const noexcept;

    juce::String shownText;
    int shownBarEnd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterBar)
};

} // namespace ui
