#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{

/** A round indicator lamp. The owner writes colour and brightness and calls
    refresh(); the lamp draws with alphas of its own, so the alpha stored in colour
    never shows.
*/
struct Led : public juce::Component
{
    Led();
    ~Led() override;

    void paint (juce::Graphics& g) override;

    /** Read-only for screen readers: "lit" while the flash is at more than half, else "dark". */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Repaints if colour and brightness now draw different pixels than last shown:
        a fading flash stops repainting once its steps fall below one level of alpha.
    */
    void refresh();

    juce::Colour colour = palette::cyan;
    float brightness = 0.0f;

private:
    struct Look
    {
        juce::uint32 body = 0, glow = 0;
        bool operator== (const Look& other) const noexcept { return body == other.body && glow == other.glow; }
    };

    Look lookNow() const noexcept;

    Look shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Led)
};

} // namespace ui
