/*
 * Gives a slider's arrow-key steps and accessibility changes a change gesture of their own. Both
 * routes put a GestureScope on the stack and then let the slider change its value, so what a
 * listener writes to the parameter meanwhile falls between begin and end. A slider without a
 * parameter takes the same path, with the scope doing nothing.
 */
#include "GestureSlider.h"

namespace ui
{

namespace
{
    // Must be a named local: an unnamed temporary would end the gesture before the value changes.
    struct GestureScope
    {
        explicit GestureScope (juce::RangedAudioParameter* p) : parameter (p)
        {
            if (parameter != nullptr)
                parameter->beginChangeGesture();
        }

        ~GestureScope()
        {
            if (parameter != nullptr)
                parameter->endChangeGesture();
        }

        juce::RangedAudioParameter* parameter;
    };

    struct Value : juce::AccessibilityValueInterface
    {
        explicit Value (GestureSlider& s) : slider (s) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return slider.getValue(); }
        void setValue (double newValue) override { slider.setValueAsGesture (newValue); }
        juce::String getCurrentValueAsString() const override { return slider.getTextFromValue (slider.getValue()); }
        void setValueAsString (const juce::String& text) override { setValue (slider.getValueFromText (text)); }

        // The step the arrow keys take: the parameter's interval, or 1/100 of the range.
        AccessibleValueRange getRange() const override
        {
            const auto interval = slider.getInterval();
            // A range of -60 to 0 without an interval gives a step of 0.6.
            return { { slider.getMinimum(), slider.getMaximum() },
                     interval > 0.0 ? interval : (slider.getMaximum() - slider.getMinimum()) * 0.01 };
        }

        GestureSlider& slider;
    };
}

bool GestureSlider::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto isStep = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey
                        || code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;

    if (key.getModifiers().isAnyModifierKeyDown())
        return juce::Slider::keyPressed (key);

    // Enter opens the value box for typing, as a click on it does.
    if (code == juce::KeyPress::returnKey && isTextBoxEditable() && getTextBoxPosition() != NoTextBox)
    {
        showTextBox();
        return true;
    }

    if (! isStep)
        return juce::Slider::keyPressed (key);

    // Opened for arrow keys alone, so other keys send the host no empty gesture. The base call in
    // the return expression finishes before the scope's destructor ends the gesture.
    const GestureScope gesture (parameter);
    return juce::Slider::keyPressed (key);
}

void GestureSlider::setValueAsGesture (double newValue)
{
    const GestureScope gesture (parameter);
    // Synchronous, so listeners have run by the time the gesture ends.
    setValue (newValue, juce::sendNotificationSync);
}

std::unique_ptr<juce::AccessibilityHandler> GestureSlider::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces (std::make_unique<Value> (*this)));
}

} // namespace ui
