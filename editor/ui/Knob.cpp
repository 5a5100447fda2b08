#include "Knob.h"

#include "Fonts.h"

namespace ui
{

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
            const juce::String& caption, juce::Colour colour, const juce::String& suffix, int decimals)
{
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (editorFont (14.0f, true));
    label.setAccessible (false);   // the dial carries the caption as its title
    addAndMakeVisible (label);

    // 270 degrees of travel with the gap at the bottom.
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f,
                                juce::MathConstants<float>::pi * 2.75f, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 76, 20);
    // Arrow keys step by the parameter's interval (the slider's range takes it from the binding).
    slider.setTitle (caption);
    slider.setWantsKeyboardFocus (true);
    addAndMakeVisible (slider);

    binding = bindParameter<SliderBinding> (state, parameterId, slider);
    slider.parameter = state.getParameter (parameterId);

    // Set after the binding, which installs the parameter's own texts.
    slider.textFromValueFunction = [suffix, decimals] (double value)
    {
        return (decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value))) + suffix;
    };
    slider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    slider.updateText();
}

Knob::~Knob() = default;

void Knob::poll()
{
    if (binding != nullptr)
        binding->poll();
}

void Knob::resized()
{
    const auto lh = juce::jmin (getHeight(), 16);
    label.setBounds (0, 0, getWidth(), lh);
    slider.setBounds (0, lh, getWidth(), getHeight() - lh);
}

} // namespace ui
