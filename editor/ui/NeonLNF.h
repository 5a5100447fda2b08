#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{

/** The editor's dark neon look. Only dials, combo boxes, button backgrounds and
    toggles are drawn here; everything else is LookAndFeel_V4 with the colours
    the constructor sets.

    A text button whose component property "auto" is true gets the learn look: a
    violet-to-cyan body with a progress bar driven by its "listening" and
    "progress" properties, which the editor's timer refreshes.
*/
struct NeonLNF : public juce::LookAndFeel_V4
{
    NeonLNF();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    // The texts the base draws (labels and value boxes, the text editors of typed
    // values, popup menus) in the editor's typeface, at the heights the base gives.
    juce::Font getLabelFont (juce::Label& label) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getSliderPopupFont (juce::Slider& slider) override;
};

} // namespace ui
