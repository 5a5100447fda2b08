#pragma once

#include "CurveView.h"
#include "DeviceLayer.h"
#include "GestureSlider.h"
#include "Knob.h"
#include "Led.h"
#include "MeterBar.h"
#include "PatternView.h"
#include "ShapeStrip.h"

#include "../../plugin/QuillfenSidechain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace ui
{

/** The 1000 x 690 design canvas with every control of the window. The editor
    scales it as a whole, so nothing here is laid out for a window size.

    Every 33 ms the timer brings the window into step with the engine: program
    box, trigger lamps, status line, the length control that applies and the
    learn button. The attachments are declared after the controls they bind, so
    they are destroyed first.
*/
struct Content : public juce::Component,
                 public juce::Timer
{
    explicit Content (QuillfenSidechain& processorToShow);
    ~Content() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Undo, redo, copy and paste of the curve, from wherever the focus is in the window;
        Tab and Shift+Tab through the controls.
    */
    bool keyPressed (const juce::KeyPress& key) override;

    /** From every component of the window: a click hides the focus mark and, unless what
        was clicked takes the focus itself, gives it to the window, so the keys keep working.
    */
    void mouseDown (const juce::MouseEvent& e) override;

    /** The keyboard-focus mark around the focused control, while the keyboard moves it. */
    void paintOverChildren (juce::Graphics& g) override;

    /** Moves the focus to the next (or previous) control, wrapping, and shows the mark. */
    void moveFocus (bool forward);

    /** Every control in Tab order, without the value boxes under the dials (Enter on a
        dial opens its box for typing).
    */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** Moves to the previous (-1) or next (+1) program, wrapping at both ends. */
    void stepProgram (int delta);

    static void drawSection (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title);

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    QuillfenSidechain& processor;

    CurveView curveView;
    ShapeStrip shapeStrip;
    PatternView patternView;

    std::array<std::unique_ptr<Knob>, 8> knobs;

    MeterBar duckMeter, scMeter;

    juce::ComboBox programBox, lenModeBox, lenSyncBox;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, learnButton { "LEARN KICK PATTERN" };
    juce::ToggleButton scToggle { "Audio SC" }, midiToggle { "MIDI" }, patToggle { "Pattern" };

    std::array<Led, 3> triggerLamps;
    Led statusLamp;

    juce::Label statusLabel, helpLabel, midiNoteLabel;

    GestureSlider midiNoteSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    GestureSlider lenMsSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };

    std::unique_ptr<ButtonAttachment> scAttachment, midiAttachment, patAttachment;
    std::unique_ptr<ComboBoxAttachment> lenModeAttachment, lenSyncAttachment;
    std::unique_ptr<SliderAttachment> midiNoteAttachment, lenMsAttachment;

    std::array<int, 3> lastHitCounts { 0, 0, 0 };

private:
    /** The focused control's area, empty while no mark is shown; repaints where it moved. */
    juce::Rectangle<int> focusMarkArea() const;
    void updateFocusMark();
    void labelForAccess();

    DeviceLayer titleLayer;
    bool focusMarkVisible = false;
    juce::Rectangle<int> shownFocusMark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

} // namespace ui
