#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{

/** A slider bound to a parameter whose arrow-key steps and screen-reader changes reach
    the host inside a change gesture of their own, as its drags do. The binding
    opens gestures only for drags; without one a host records no undo step or
    automation for the change.
*/
struct GestureSlider : public juce::Slider
{
    using juce::Slider::Slider;

    /** Arrow keys step by the parameter's interval (1/100 of the range where it has none),
        Enter opens the value box for typing.
    */
    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Sets the value as one complete gesture on the bound parameter. */
    void setValueAsGesture (double newValue);

    juce::RangedAudioParameter* parameter = nullptr;   // set with the binding; none: a plain slider
};

} // namespace ui
