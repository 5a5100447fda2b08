// The window without a mouse: Tab through every control in reading order, operate
// each from the keyboard, and read and drive it through JUCE's accessibility layer
// (what Windows' UI Automation and VoiceOver are served). Parameter changes must
// reach the host as it sees them: inside a begin/end change gesture.

#include "editor/EditorPixels.h"
#include "editor/ViewTestHelpers.h"
#include "support/HostEar.h"

#include "curve/CurveShapes.h"
#include "curve/CurveText.h"
#include "editor/QuillfenEditor.h"
#include "hosting/WindowCapture.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>

using namespace quillfen::viewtest;
using quillfen::editortest::dumpForInspection;
using M = juce::ModifierKeys;

using quillfen::test::HostEar;

namespace
{

/** Runs the message loop until done() holds or a few seconds pass (JUCE clicks buttons
    asynchronously). Press keys before it: other windows on the display may take the focus.
*/
bool pumpUntil (const std::function<bool()>& done)
{
    // At most 500 slices of 10 ms, so about five seconds. done() is asked before each slice, so a
    // condition that already holds returns without dispatching a single message.
    for (int i = 0; i < 500 && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // Asked once more because the last slice may have made it true. After a timeout this returns
    // false, so the caller's expectation fails and the test does not hang.
    return done();
}

// Each test gets its own processor and an editor in a real desktop window. Tests send keys through
// press() and read the result from the processor, the focus or the accessibility handlers. They
// call timerCallback() by hand wherever a view has to catch up with the processor, since most of
// them never run the message loop.
struct KeyboardTest : ::testing::Test
{
    KeyboardTest()
    {
        // Set before the editor is built, so that the property is already in the state when the
        // constructor runs.
        processor.apvts.state.setProperty ("uiW", 1000, nullptr);
        editor = std::make_unique<QuillfenEditor> (processor);
        quillfen::hosting::installHostXErrorHandler();
        // The native peer that press() talks to exists only from here on, and a component must be
        // showing before it can take the keyboard focus. Adding to the desktop and making visible
        // therefore come before the focus grab.
        editor->addToDesktop (0);
        editor->setVisible (true);
        content().timerCallback();   // shows the one length control that applies
        // The starting point of the Tab order: from here the first Tab lands on the
        // previous-program button, which the tests that count Tabs rely on.
        content().grabKeyboardFocus();
    }

    ~KeyboardTest() override
    {
        // The destructor body runs before the members go, so the native window is closed while the
        // editor and the processor are both still whole.
        editor->removeFromDesktop();
    }

    ui::Content& content() { return editor->content; }

    // Hands the key to the window's peer, where JUCE offers it to the focused component and then
    // to its parents, and deals with Tab itself. The result says whether anything used the key.
    // Without a peer it is false, so a test fails on its expectation and does not crash.
    bool press (const juce::KeyPress& key)
    {
        auto* peer = editor->getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    bool press (int code, int mods = 0) { return press (juce::KeyPress (code, M (mods), 0)); }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // Gives a printable placeholder where there is no component or no handler, so callers can
    // compare and print the result without checking for null first.
    static juce::String titleOf (juce::Component* c)
    {
        if (c == nullptr)
            return "(nothing)";

        auto* handler = c->getAccessibilityHandler();
        return handler != nullptr ? handler->getTitle() : "(no handler)";
    }

    // The value in the parameter's own units, such as 42 for a depth of 42 %, and not the 0 to 1
    // value a host works with.
    float plain (const char* id) { return processor.getParameterPlain (id); }
    // The id must name an existing parameter, because the lookup yields null for an unknown one
    // and is dereferenced here.
    juce::AudioProcessorParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

    // Declared before the editor, which holds on to it: members are destroyed in reverse order, so
    // the editor goes first.
    QuillfenSidechain processor;
    std::unique_ptr<QuillfenEditor> editor;
};

//==============================================================================
TEST_F (KeyboardTest, TabVisitsEveryControlInReadingOrderAndWraps)
{
    ASSERT_NE (editor->getPeer(), nullptr) << "the window needs a display";
    auto& c = content();

    std::vector<juce::Component*> expected { &c.prevButton, &c.programBox, &c.nextButton, &c.curveView };

    for (auto& item : c.shapeStrip.items)
        expected.push_back (&item);

    expected.push_back (&c.learnButton);

    for (auto& item : c.patternView.items)
        expected.push_back (&item);

    for (juce::Component* control : { (juce::Component*) &c.detectorBox,
                                      (juce::Component*) &c.scToggle, (juce::Component*) &c.midiToggle, (juce::Component*) &c.patToggle,
                                      (juce::Component*) &c.knobs[0]->slider, (juce::Component*) &c.knobs[1]->slider,
                                      (juce::Component*) &c.knobs[2]->slider, (juce::Component*) &c.midiNoteSlider,
                                      (juce::Component*) &c.knobs[3]->slider, (juce::Component*) &c.knobs[4]->slider,
                                      (juce::Component*) &c.knobs[5]->slider, (juce::Component*) &c.lenModeBox,
                                      (juce::Component*) &c.lenSyncBox, (juce::Component*) &c.knobs[6]->slider,
                                      (juce::Component*) &c.knobs[7]->slider })
        expected.push_back (control);

    std::vector<juce::Component*> seen;

    for (size_t k = 0; k < expected.size(); ++k)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey));
        seen.push_back (focused());

        // Everything a Tab reaches is named for a screen reader.
        EXPECT_TRUE (titleOf (focused()).isNotEmpty() && titleOf (focused()) != "(no handler)") << k;
    }

    EXPECT_THAT (seen, ::testing::ElementsAreArray (expected));

    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_EQ (focused(), &c.prevButton) << "Tab wraps round to the start";

    EXPECT_TRUE (press (juce::KeyPress::tabKey, M::shiftModifier));
    EXPECT_EQ (focused(), &c.knobs[7]->slider) << "and Shift+Tab back to the end";
    EXPECT_TRUE (press (juce::KeyPress::tabKey, M::shiftModifier));
    EXPECT_EQ (focused(), &c.knobs[6]->slider);

    // In free length mode the free length box takes the synced one's place.
    processor.setParameterPlain ("lenmode", 1.0f);
    c.timerCallback();
    c.lenModeBox.grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_EQ (focused(), &c.lenMsSlider);
}

TEST_F (KeyboardTest, ArrowKeysStepAControlByItsParameterInsideAGesture)
{
    // from is in plain units, and direction is the sign of the change the key should cause: Up and
    // Right raise the value, Down and Left lower it.
    struct Case { const char* id; juce::Slider* slider; int key; float from; int direction; };
    auto& c = content();

    const Case cases[] = {
        { "depth",    &c.knobs[3]->slider, juce::KeyPress::upKey,     60.0f, +1 },
        { "depth",    &c.knobs[3]->slider, juce::KeyPress::leftKey,   60.0f, -1 },
        { "mingap",   &c.knobs[2]->slider, juce::KeyPress::rightKey,  60.0f, +1 },
        { "thr",      &c.knobs[0]->slider, juce::KeyPress::downKey,  -30.0f, -1 },
        { "out",      &c.knobs[7]->slider, juce::KeyPress::upKey,      0.0f, +1 },
        { "scfreq",   &c.knobs[1]->slider, juce::KeyPress::leftKey,  200.0f, -1 },
        { "midinote", &c.midiNoteSlider,   juce::KeyPress::rightKey,  36.0f, +1 },
    };

    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.id);
        // Set before the HostEar below starts listening, so this change does not show up among the
        // events of the key press.
        processor.setParameterPlain (t.id, t.from);
        content().timerCallback();   // the controls show it
        auto* ranged = processor.apvts.getParameter (t.id);
        // The parameter's own step, and 1/100 of the range for the continuous ones.
        const auto& range = ranged->getNormalisableRange();
        // An interval of zero marks a continuous parameter. The hundredth is taken from the plain
        // range, so a range of 0 to 100 would expect a step of 1 wherever the value stands, even
        // if the range is skewed.
        const auto interval = range.interval > 0.0f ? range.interval : (range.end - range.start) * 0.01f;

        t.slider->grabKeyboardFocus();
        ASSERT_TRUE (t.slider->hasKeyboardFocus (false));

        HostEar ear (*ranged);
        EXPECT_TRUE (press (t.key));
        EXPECT_NEAR (plain (t.id), t.from + (float) t.direction * interval, 1.0e-4f);
        // ElementsAre checks order and count, so a value sent outside the gesture, or a second
        // change from one key press, fails here.
        EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end"));
    }

    // Enter opens the value box for typing; the focus goes into it.
    auto& depth = c.knobs[3]->slider;
    depth.grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    // The slider's text box creates a TextEditor only while it is being edited, so finding one
    // focused shows that typing has begun. isParentOf looks through every level, so the editor
    // need not be a direct child of the slider.
    auto* typing = dynamic_cast<juce::TextEditor*> (focused());
    ASSERT_NE (typing, nullptr);
    EXPECT_TRUE (depth.isParentOf (typing));
}

TEST_F (KeyboardTest, SpaceAndEnterPressTogglesAndButtons)
{
    HostEar ear (parameter ("usemidi"));
    // The toggle has to start off. Otherwise the first wait would be satisfied at once, whether or
    // not Space had done anything.
    ASSERT_LT (plain ("usemidi"), 0.5f);

    content().midiToggle.grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_TRUE (pumpUntil ([&] { return plain ("usemidi") > 0.5f; }));

    // The loop may have let another window of the display take the focus.
    content().midiToggle.grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([&] { return plain ("usemidi") < 0.5f; }));
    EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end", "begin", "value", "end"));

    // The check wants exactly one program further on, so the starting program must not be the
    // last.
    const auto program = processor.getCurrentProgram();
    content().nextButton.grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == program + 1; }));
}

// The detector's box steps through its two choices on the arrow keys, one gesture each.
TEST_F (KeyboardTest, ArrowKeysChooseTheDetectorOneGestureEach)
{
    auto& box = content().detectorBox;
    HostEar ear (parameter ("scdet"));
    ASSERT_EQ (plain ("scdet"), 0.0f);
    EXPECT_EQ (box.getText(), "Peak");

    box.grabKeyboardFocus();
    ASSERT_TRUE (box.hasKeyboardFocus (true));

    struct Step { int key; float plain; const char* shown; };
    const Step steps[] = {
        { juce::KeyPress::downKey, 1.0f, "Kick" },
        { juce::KeyPress::downKey, 1.0f, "Kick" },     // the last choice stays
        { juce::KeyPress::upKey, 0.0f, "Peak" },
    };

    // The box tells its listeners of a change asynchronously; the loop may let another
    // window of the display take the focus, so the box takes it back before each key.
    for (const auto& step : steps)
    {
        box.grabKeyboardFocus();
        EXPECT_TRUE (press (step.key));
        EXPECT_TRUE (pumpUntil ([&] { return plain ("scdet") == step.plain; }));
        EXPECT_EQ (box.getText(), step.shown);
    }

    EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end", "begin", "value", "end"));
}

TEST_F (KeyboardTest, StepsToggleFromTheKeyboardOneGestureEach)
{
    processor.setParameterPlain ("pattern", 0.0f);
    auto& grid = content().patternView;
    HostEar ear (parameter ("pattern"));

    grid.items[4].grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    // The pattern parameter is a bit mask with bit n for items[n], so step index 4 gives 16.
    // Sixteen bits fit exactly in a float, which makes the cast to int lossless.
    EXPECT_EQ ((int) plain ("pattern"), 1 << 4);

    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (grid.items[5].hasKeyboardFocus (false));
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    // 16 and 32 make 48. Going back to index 4 and pressing Space then clears its bit again and
    // leaves 32.
    EXPECT_EQ ((int) plain ("pattern"), (1 << 4) | (1 << 5));

    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ ((int) plain ("pattern"), 1 << 5);

    // Three toggles make three gestures. The arrow keys in between move only the focus and must
    // add no events.
    EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end", "begin", "value", "end",
                                                     "begin", "value", "end"));

    // The ends hold: no step past the first or the last.
    grid.items[15].grabKeyboardFocus();
    // The key still counts as used at the last step, although the focus stays where it is.
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (grid.items[15].hasKeyboardFocus (false));
}

TEST_F (KeyboardTest, ShapesInstallFromTheKeyboardAsOneUndoStep)
{
    auto& strip = content().shapeStrip;
    // Kept as text so that the curve after the undo can be compared as a whole in one step.
    const auto before = quillfen::formatCurveText (processor.getCurvePoints());

    strip.items[2].grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_TRUE (strip.items[10].hasKeyboardFocus (false)) << "Down moves a row of eight";
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    // Index 2 plus a row of eight is shape 10. The point count is only a first check; the strip's
    // own matching below confirms which shape was installed.
    EXPECT_EQ (processor.getCurvePoints().size(), quillfen::getShapePoints (10).size());

    // The strip works out which shape the current curve matches in its timer callback, so
    // matchedShape is not up to date before this.
    strip.timerCallback();
    EXPECT_EQ (strip.matchedShape, 10);

    // A single undo must bring the old curve back completely. Had the installation been recorded
    // as several steps, this would stop at a curve in between.
    EXPECT_TRUE (press ('z', M::commandModifier));
    EXPECT_EQ (quillfen::formatCurveText (processor.getCurvePoints()), before);
}

TEST_F (KeyboardTest, CurvePointsArePickedAndMovedByKeys)
{
    auto& view = content().curveView;
    processor.setCurvePoints ({ { 0.0f, 0.0f }, { 0.4f, 0.5f }, { 0.6f, 0.5f }, { 1.0f, 1.0f } });
    // Lets the view take over the curve just set, so that the keys act on these four points.
    view.timerCallback();
    view.grabKeyboardFocus();
    ASSERT_TRUE (view.hasKeyboardFocus (false));

    // Reads the processor afresh at each use, so the checks see the curve in force and not the
    // view's own copy.
    const auto installed = [&] { return processor.getCurvePoints(); };

    EXPECT_TRUE (press (juce::KeyPress::pageDownKey));
    EXPECT_EQ (view.keyIndex, 1);
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_TRUE (press (juce::KeyPress::rightKey, M::shiftModifier));
    // A plain arrow moves the level by 0.01, from 0.5 to 0.51. With Shift the step is a tenth of
    // that, so the time goes from 0.4 to 0.401.
    EXPECT_NEAR (installed()[1].y, 0.51f, 1.0e-5f);
    EXPECT_NEAR (installed()[1].x, 0.401f, 1.0e-5f);

    // Pushed against the next point it stops 0.01 short, as a drag does.
    for (int k = 0; k < 30; ++k)
        press (juce::KeyPress::rightKey);

    // The neighbour is at 0.6, hence 0.59. Thirty presses are more than enough: at 0.01 each they
    // would carry the point from 0.401 to 0.701 if nothing held it.
    EXPECT_NEAR (installed()[1].x, 0.59f, 1.0e-5f);

    // The last point moves only in level.
    EXPECT_TRUE (press (juce::KeyPress::endKey));
    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_FLOAT_EQ (installed()[3].x, 1.0f);
    EXPECT_NEAR (installed()[3].y, 0.99f, 1.0e-5f);

    EXPECT_TRUE (press (juce::KeyPress::deleteKey));
    EXPECT_EQ (installed().size(), 4u) << "end points stay";

    // Page Up goes from the last point to index 2, the one at 0.6. Deleting it leaves three
    // points, and the pick falls back to index 1.
    EXPECT_TRUE (press (juce::KeyPress::pageUpKey));
    EXPECT_TRUE (press (juce::KeyPress::deleteKey));
    ASSERT_EQ (installed().size(), 3u);
    EXPECT_EQ (view.keyIndex, 1);

    EXPECT_TRUE (press (juce::KeyPress::insertKey));
    ASSERT_EQ (installed().size(), 4u);
    // Insert puts the new point halfway between the picked one and the next, here between 0.59 and
    // 1.0 at 0.795, and picks it.
    EXPECT_NEAR (installed()[2].x, 0.5f * (installed()[1].x + installed()[3].x), 1.0e-5f);
    EXPECT_EQ (view.keyIndex, 2);

    // Each key is one step; undo walks them back.
    EXPECT_TRUE (press ('z', M::commandModifier));
    // The first undo takes the inserted point out again, from four to three; the second brings the
    // deleted one back.
    EXPECT_EQ (installed().size(), 3u);
    EXPECT_TRUE (press ('z', M::commandModifier));
    EXPECT_EQ (installed().size(), 4u);

    // A screen reader hears the picked point.
    auto* handler = view.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    // Spoken positions count from one, so the picked index 2 is read as point 3. Only the start is
    // compared, which leaves the wording of the time and level free.
    EXPECT_THAT (handler->getValueInterface()->getCurrentValueAsString().toStdString(),
                 ::testing::StartsWith ("point 3 of 4: time "));
}

//==============================================================================
TEST_F (KeyboardTest, AccessibilityActionsChangeParametersThroughHostGestures)
{
    // A knob's dial: title, value as printed, and a value a screen reader sets.
    auto* dial = content().knobs[3]->slider.getAccessibilityHandler();
    ASSERT_NE (dial, nullptr);
    EXPECT_EQ (dial->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (dial->getTitle(), "Depth");
    ASSERT_NE (dial->getValueInterface(), nullptr);
    EXPECT_EQ (dial->getValueInterface()->getCurrentValueAsString(), "100 %");
    {
        HostEar ear (parameter ("depth"));
        dial->getValueInterface()->setValue (42.0);
        EXPECT_FLOAT_EQ (plain ("depth"), 42.0f);
        EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end"));
    }

    // A trigger toggle: toggled through its action.
    auto* toggle = content().patToggle.getAccessibilityHandler();
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getRole(), juce::AccessibilityRole::toggleButton);
    const auto wasOn = plain ("usepat") > 0.5f;
    EXPECT_EQ (toggle->getCurrentState().isChecked(), wasOn);
    {
        HostEar ear (parameter ("usepat"));
        EXPECT_TRUE (toggle->getActions().invoke (juce::AccessibilityActionType::toggle));
        EXPECT_NE (plain ("usepat") > 0.5f, wasOn);
        EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end"));
    }

    // A step of the grid: a checkable toggle whose action is one gesture.
    processor.setParameterPlain ("pattern", 0.0f);
    auto* step = content().patternView.items[9].getAccessibilityHandler();
    ASSERT_NE (step, nullptr);
    EXPECT_EQ (step->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (step->getTitle(), "Step 10");
    EXPECT_TRUE (step->getCurrentState().isCheckable());
    EXPECT_FALSE (step->getCurrentState().isChecked());
    {
        HostEar ear (parameter ("pattern"));
        EXPECT_TRUE (step->getActions().invoke (juce::AccessibilityActionType::toggle));
        EXPECT_EQ ((int) plain ("pattern"), 1 << 9);
        EXPECT_TRUE (step->getCurrentState().isChecked());
        EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end"));
    }

    // A shape: pressed through its action; checked once it is the matched shape.
    auto* shape = content().shapeStrip.items[13].getAccessibilityHandler();
    ASSERT_NE (shape, nullptr);
    EXPECT_EQ (shape->getTitle(), "Fall");
    EXPECT_TRUE (shape->getActions().invoke (juce::AccessibilityActionType::press));
    content().shapeStrip.timerCallback();
    EXPECT_TRUE (shape->getCurrentState().isChecked());
    EXPECT_EQ (content().shapeStrip.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(), "Fall");

    // The program box and the learn button are reachable by role and title too.
    auto* program = content().programBox.getAccessibilityHandler();
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (program->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (program->getTitle(), "Init - Classic Pump") << "JUCE names a combo box by what it shows";
    EXPECT_EQ (program->getDescription(), "Program");

    // The detector's box: described by what it chooses, named by the choice it shows.
    auto* detector = content().detectorBox.getAccessibilityHandler();
    ASSERT_NE (detector, nullptr);
    EXPECT_EQ (detector->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (detector->getDescription(), "Sidechain detector");
    EXPECT_EQ (detector->getTitle(), "Peak");
    processor.setParameterPlain ("scdet", 1.0f);
    content().timerCallback();
    EXPECT_EQ (detector->getTitle(), "Kick");
    EXPECT_EQ (content().learnButton.getAccessibilityHandler()->getRole(), juce::AccessibilityRole::button);
}

TEST_F (KeyboardTest, MetersAndLampsAreReadOnlyValues)
{
    // Written directly, so no audio has to be processed. A gain of 0.5 is 20 * log10(0.5), about
    // -6.02 dB, which the meter states as a positive amount of ducking.
    processor.currentGain.store (0.5f);
    content().duckMeter.timerCallback();

    struct Case { juce::Component* component; const char* title; const char* value; };
    const Case cases[] = {
        { &content().duckMeter, "DUCKING", "6.0 dB" },
        { &content().scMeter, "SIDECHAIN INPUT", "0.0 dB" },
        { &content().triggerLamps[0], "Audio SC trigger lamp", "dark" },
        { &content().statusLamp, "Sidechain input lamp", "lit" },
    };

    // The table holds pointers and the values are read in the loop below, so this update still
    // counts although it comes after the table.
    content().timerCallback();   // lights the status lamp

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        auto* handler = c.component->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), c.title);
        ASSERT_NE (handler->getValueInterface(), nullptr);
        EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), c.value);

        // A client may try to write even though the value calls itself read-only, so the text must
        // stay the same afterwards.
        handler->getValueInterface()->setValueAsString ("99");
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), c.value) << "nothing writes through";
        EXPECT_FALSE (c.component->getWantsKeyboardFocus()) << "nothing to operate, so no Tab stop";
    }
}

//==============================================================================
/** The item of an open list with this title, as a screen reader finds it. */
juce::AccessibilityHandler* listItemTitled (juce::Component& list, const juce::String& title)
{
    for (auto* child : list.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == title)
                return handler;

        if (auto* found = listItemTitled (*child, title))
            return found;
    }

    return nullptr;
}

// The list hands its result to the box in one message, and the box reports the pick to
// the window in a second one: the window's tick runs here between the two.
TEST_F (KeyboardTest, AProgramPickedFromTheListStandsWhenATickFallsBeforeTheBoxReportsIt)
{
    ASSERT_NE (editor->getPeer(), nullptr) << "the list needs a display";
    auto& box = content().programBox;
    content().stopTimer();
    ASSERT_EQ (processor.getCurrentProgram(), 0);

    box.showPopup();
    auto* list = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (list, nullptr);

    // The list's callbacks run last attached first: this one runs before the box's own and
    // posts the tick, which so comes before the message the box then posts.
    const auto tickSaw = std::make_shared<std::pair<int, int>> (-1, -1);   // box ID, program
    juce::Component::SafePointer<ui::Content> window (&content());
    auto* host = &processor;

    juce::ModalComponentManager::getInstance()->attachCallback (list, juce::ModalCallbackFunction::create ([=] (int)
    {
        juce::MessageManager::callAsync ([=]
        {
            if (window != nullptr)
            {
                *tickSaw = { window->programBox.getSelectedId(), host->getCurrentProgram() };
                window->timerCallback();
            }
        });
    }));

    auto* item = listItemTitled (*list, processor.getProgramName (6));
    ASSERT_NE (item, nullptr);
    EXPECT_TRUE (item->getActions().invoke (juce::AccessibilityActionType::press));

    EXPECT_TRUE (pumpUntil ([&] { return ! box.isPopupActive(); }));
    ASSERT_TRUE (deliverPostedMessages());

    EXPECT_EQ (*tickSaw, std::make_pair (7, 0)) << "the tick fell after the list's result, before the box reported it";
    EXPECT_EQ (processor.getCurrentProgram(), 6);
    EXPECT_EQ (box.getSelectedId(), 7);
}

//==============================================================================
juce::Image frameOf (QuillfenEditor& editor)
{
    // Drawn into a software image and not captured from the screen, so other windows cannot cover
    // it and its pixels can be read directly.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}

TEST_F (KeyboardTest, AFocusMarkShowsWhereTheKeyboardIsAndNotAfterAClick)
{
    const auto before = frameOf (*editor);

    // Tab to the MIDI toggle (after the program row, the curve, 16 shapes, learn, 16 steps,
    // the detector and Audio SC).
    for (int k = 0; k < 3 + 1 + 16 + 1 + 16 + 1 + 2; ++k)
        press (juce::KeyPress::tabKey);

    ASSERT_EQ (focused(), &content().midiToggle);
    const auto marked = frameOf (*editor);
    dumpForInspection (marked, "focus-mark");

    // A light line runs along each side of the toggle, 1 to 3 units out; the rest stays.
    const auto toggle = content().midiToggle.getBounds();
    const auto lighter = [&] (juce::Rectangle<int> strip)
    {
        int count = 0;

        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
                count += marked.getPixelAt (x, y).getBrightness() > before.getPixelAt (x, y).getBrightness() + 0.3f ? 1 : 0;

        return count;
    };

    EXPECT_GT (lighter ({ toggle.getX() + 6, toggle.getY() - 3, toggle.getWidth() - 12, 3 }), toggle.getWidth() / 2) << "above";
    EXPECT_GT (lighter ({ toggle.getX() + 6, toggle.getBottom(), toggle.getWidth() - 12, 3 }), toggle.getWidth() / 2) << "below";
    EXPECT_GT (lighter ({ toggle.getX() - 3, toggle.getY() + 6, 3, toggle.getHeight() - 12 }), toggle.getHeight() / 2) << "left";
    EXPECT_TRUE (regionsMatch (marked, before, juce::Rectangle<int> (0, 0, 600, 690), 0)) << "nothing else changes";
    EXPECT_TRUE (regionsMatch (marked, before, toggle.reduced (2), 0)) << "the toggle itself looks as before";

    // A click anywhere takes the mark away again and leaves the window as it was.
    content().mouseDown (mouseAt (content().curveView, { 300.0f, 60.0f }));
    EXPECT_TRUE (regionsMatch (frameOf (*editor), before, before.getBounds(), 0));
    EXPECT_TRUE (content().hasKeyboardFocus (false)) << "the keys still work after the click";
}

} // namespace
