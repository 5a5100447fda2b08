#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

namespace ui
{

/** One control kept in step with one parameter by polling instead of listening.

    The owner's timer calls poll(), which shows the parameter's value when it has
    moved. No listener sits on the parameter, so a host that automates it on the
    audio thread posts nothing to the message thread (JUCE's attachments lock,
    signal and may allocate there on every change). What the user does reaches
    the host as begin, value and end of a change gesture, and the control then
    shows the value the parameter settled on, as an attachment does.
*/
class ParameterBinding
{
public:
    explicit ParameterBinding (juce::RangedAudioParameter& parameterToFollow) : parameter (parameterToFollow) {}
    virtual ~ParameterBinding() = default;

    /** Shows the parameter's value if it differs from what the control last showed. */
    void poll();

    juce::RangedAudioParameter& parameter;

protected:
    /** Moves the control to a plain value; the control's callbacks are ignored meanwhile. */
    virtual void show (float plainValue) = 0;

    void beginGesture() { parameter.beginChangeGesture(); }
    void endGesture()   { parameter.endChangeGesture(); }
    void setAsPartOfGesture (float plainValue);
    void setAsCompleteGesture (float plainValue);

    bool showing = false;   // true while show() moves the control

private:
    /** Shows the parameter's value now, whether or not it moved. */
    void showParameter();

    float shownValue = std::numeric_limits<float>::quiet_NaN();   // normalised; NaN: nothing shown yet
};

/** A slider over the parameter's range, texts and default; drags are gestures. */
class SliderBinding final : public ParameterBinding,
                            private juce::Slider::Listener
{
public:
    SliderBinding (juce::RangedAudioParameter& parameterToFollow, juce::Slider& sliderToBind);
    ~SliderBinding() override;

private:
    void show (float plainValue) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
};

/** A toggle for a bool parameter; each click is one complete gesture. */
class ButtonBinding final : public ParameterBinding,
                            private juce::Button::Listener
{
public:
    ButtonBinding (juce::RangedAudioParameter& parameterToFollow, juce::Button& buttonToBind);
    ~ButtonBinding() override;

private:
    void show (float plainValue) override;
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
};

/** A combo box for a choice parameter, item index = choice index; each pick is one gesture. */
class ComboBoxBinding final : public ParameterBinding,
                              private juce::ComboBox::Listener
{
public:
    ComboBoxBinding (juce::RangedAudioParameter& parameterToFollow, juce::ComboBox& boxToBind);
    ~ComboBoxBinding() override;

private:
    void show (float plainValue) override;
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
};

/** A binding of the given kind to the parameter with this ID; empty (the control
    stays unbound) when the state has no such parameter.
*/
template <typename Binding, typename Control>
std::unique_ptr<Binding> bindParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, Control& control)
{
    if (auto* parameter = state.getParameter (id))
        return std::make_unique<Binding> (*parameter, control);

    return {};
}

} // namespace ui
