#pragma once

#include "CurveView.h"
#include "DeviceLayer.h"
#include "GestureSlider.h"
#include "Knob.h"
#include "Led.h"
#include "MeterBar.h"
#include "ParameterBinding.h"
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

    Every 33 ms the timer brings the window into step with the engine and the
    parameters, section by section: program box, learn button, the bound controls,
    trigger lamps, status line and the length control that applies. A control
    repaints only when what it shows has changed, and a control the user can change
    is written only when what it shows changed elsewhere, so a tick never undoes a
    change the control has not reported yet. The bindings are declared after
    the controls they bind, so they are destroyed first.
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

    QuillfenSidechain& processor;

    CurveView curveView;
    ShapeStrip shapeStrip;
    PatternView patternView;

    std::array<std::unique_ptr<Knob>, 8> knobs;

    MeterBar duckMeter, scMeter;

    juce::ComboBox programBox, lenModeBox, lenSyncBox, detectorBox;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, learnButton { "LEARN KICK PATTERN" };
    juce::ToggleButton scToggle { "Audio SC" }, midiToggle { "MIDI" }, patToggle { "Pattern" };

    std::array<Led, 3> triggerLamps;
    Led statusLamp;

    juce::Label statusLabel, helpLabel, midiNoteLabel;

    GestureSlider midiNoteSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    GestureSlider lenMsSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };

    std::unique_ptr<ButtonBinding> scBinding, midiBinding, patBinding;
    std::unique_ptr<ComboBoxBinding> lenModeBinding, lenSyncBinding, detectorBinding;
    std::unique_ptr<SliderBinding> midiNoteBinding, lenMsBinding;

    std::array<int, 3> lastHitCounts { 0, 0, 0 };

private:
    // Each section's controls and bindings are made, and polled, in one place.
    void buildCurveSection();
    void buildPatternSection();
    void buildTriggerSection();
    void buildEnvelopeSection();
    void buildMasterSection();
    void buildProgramRow();
    void addKnob (size_t index);
    void keepStillControlsAsImages();
    void setTabOrder();

    /** Puts the program box on the current program and remembers which one it shows. */
    void showProgram();

    void pollProgramRow();
    void pollPatternSection();
    void pollTriggerSection();
    void pollEnvelopeSection();
    void pollMasterSection();
    void showSidechainStatus();

    /** The focused control's area, empty while no mark is shown; repaints where it moved. */
    juce::Rectangle<int> focusMarkArea() const;
    void updateFocusMark();
    void labelForAccess();

    DeviceLayer titleLayer;
    bool focusMarkVisible = false;
    int shownProgram = -1;
    int shownLearnState = -1;
    float shownLearnProgress = -1.0f;
    juce::Rectangle<int> shownFocusMark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

} // namespace ui
