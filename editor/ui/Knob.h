#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "GestureSlider.h"
#include "ParameterBinding.h"

#include <memory>

namespace ui
{

/** A captioned rotary dial bound to one parameter, its value printed below the
    dial with a fixed number of decimals and a unit suffix. The dial itself is
    drawn by NeonLNF in the colour given here.
*/
struct Knob : public juce::Component
{
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
          const juce::String& caption, juce::Colour colour, const juce::String& suffix, int decimals);
    ~Knob() override;

    void resized() override;

    /** Shows the parameter's value if it moved; called from the window's timer. */
    void poll();

    juce::Label label;
    GestureSlider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    // Declared after the slider so that it is destroyed first.
    std::unique_ptr<SliderBinding> binding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace ui
