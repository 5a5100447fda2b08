/*
 * Keeps a slider, button or combo box in step with a parameter in both directions. Host changes go
 * from poll() through showParameter() to the control's show(). User changes arrive in a listener
 * callback, go to the parameter through one of the two setAs methods, and come back through
 * showParameter(). The showing flag stops the callbacks that show() sets off from writing back.
 * Control and parameter are held by reference, and the control must outlive the binding, whose
 * destructor removes its listener.
 */
#include "ParameterBinding.h"

namespace ui
{

void ParameterBinding::poll()
{
    // Compared bit for bit with what was shown: any change the host makes shows.
    if (parameter.getValue() != shownValue)
        showParameter();
}

void ParameterBinding::showParameter()
{
    // Recorded from the parameter, not the control, so rounding in the control cannot make poll()
    // see a change.
    shownValue = parameter.getValue();
    const juce::ScopedValueSetter<bool> moving (showing, true);
    show (parameter.convertFrom0to1 (shownValue));
}

// Opens no gesture itself: for drags sliderDragStarted() has done so, for arrow keys
// GestureSlider.
void ParameterBinding::setAsPartOfGesture (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);

    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);

    // The parameter may have snapped the value: the control shows what it keeps.
    showParameter();
}

void ParameterBinding::setAsCompleteGesture (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);

    // An unchanged value sends the host no empty gesture.
    if (parameter.getValue() != normalised)
    {
        beginGesture();
        parameter.setValueNotifyingHost (normalised);
        endGesture();
    }

    showParameter();
}

//==============================================================================
SliderBinding::SliderBinding (juce::RangedAudioParameter& parameterToFollow, juce::Slider& sliderToBind)
    : ParameterBinding (parameterToFollow), slider (sliderToBind)
{
    // The text functions capture the parameter rather than this, so they stay usable after the
    // binding is gone, as long as the parameter lives.
    auto& p = parameter;
    slider.valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider's range converts and snaps through the parameter's own range, so a
    // skewed or stepped parameter moves the same way under the mouse as in the host.
    auto range = p.getNormalisableRange();

    // Each function owns a copy of the range and is mutable because it overwrites the copy's ends
    // with those passed in.
    auto from0To1 = [range] (double start, double end, double proportion) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) proportion);
    };
    auto to0To1 = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) value);
    };
    auto snap = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) value);
    };

    juce::NormalisableRange<double> sliderRange ((double) range.start, (double) range.end,
                                                 std::move (from0To1), std::move (to0To1), std::move (snap));
    // The functions above do the converting, but getInterval() reads this field, and the step
    // GestureSlider reports depends on it.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    // Shows a first value, since NaN equals nothing. It is called here because the base
    // constructor could not reach this class's show().
    poll();
    slider.addListener (this);
}

SliderBinding::~SliderBinding()
{
    slider.removeListener (this);
}

void SliderBinding::show (float plainValue)
{
    // Synchronous, so the callback comes while showing is still true; a later one would pass for
    // user input.
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void SliderBinding::sliderValueChanged (juce::Slider*)
{
    if (! showing)
        setAsPartOfGesture ((float) slider.getValue());
}

void SliderBinding::sliderDragStarted (juce::Slider*) { beginGesture(); }
void SliderBinding::sliderDragEnded (juce::Slider*)   { endGesture(); }

//==============================================================================
ButtonBinding::ButtonBinding (juce::RangedAudioParameter& parameterToFollow, juce::Button& buttonToBind)
    : ParameterBinding (parameterToFollow), button (buttonToBind)
{
    poll();
    button.addListener (this);
}

ButtonBinding::~ButtonBinding()
{
    button.removeListener (this);
}

void ButtonBinding::show (float plainValue)
{
    button.setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonBinding::buttonClicked (juce::Button*)
{
    if (! showing)
        setAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
ComboBoxBinding::ComboBoxBinding (juce::RangedAudioParameter& parameterToFollow, juce::ComboBox& boxToBind)
    : ParameterBinding (parameterToFollow), box (boxToBind)
{
    poll();
    box.addListener (this);
}

ComboBoxBinding::~ComboBoxBinding()
{
    box.removeListener (this);
}

void ComboBoxBinding::show (float plainValue)
{
    // With 5 items, a normalised 0.5 gives index 2. The box must be filled before it is bound, as
    // the constructor already polls.
    const auto index = juce::roundToInt (parameter.convertTo0to1 (plainValue) * (float) (box.getNumItems() - 1));

    if (index != box.getSelectedItemIndex())
        box.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ComboBoxBinding::comboBoxChanged (juce::ComboBox*)
{
    if (showing)
        return;

    const auto items = box.getNumItems();
    // The reverse of show(): index 2 of 5 items gives 0.5. The check for more than one item avoids
    // dividing by zero.
    const auto normalised = items > 1 ? (float) box.getSelectedItemIndex() / (float) (items - 1) : 0.0f;
    setAsCompleteGesture (parameter.convertFrom0to1 (normalised));
}

} // namespace ui
