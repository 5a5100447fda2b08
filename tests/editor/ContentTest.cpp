/*
 * Drives the editor's content component against a real processor and checks both directions of the
 * binding: parameters and processor state reach the controls, and gestures reach the parameters.
 * The processor is the shared state; a test writes to it or works a control, steps the content by
 * hand with tick(), then reads properties or pixels. Gestures sent synchronously take effect at
 * once, while changes made elsewhere show after the next tick. The tests with pending picks place
 * a tick between a combo box's choice and its posted report, so there the order of pick, tick and
 * message delivery is the thing under test. Pixel checks rely on the canvas having scale 1, where
 * design coordinates are image coordinates.
 */
#include "EditorPixels.h"
#include "ViewTestHelpers.h"

#include "editor/QuillfenEditor.h"
#include "editor/ui/Palette.h"

#include <climits>
#include <functional>
#include <map>
#include <cmath>

using namespace quillfen::editortest;
namespace palette = ui::palette;

namespace
{

// The editor at 1000 wide: the canvas at scale 1, drawn with the editor's look.
struct ContentTest : ::testing::Test
{
    ContentTest()
    {
        // The width has to be in the state before the editor is built, so that the editor opens at
        // it. At another scale the coordinates in the pixel checks below would no longer match the
        // picture.
        processor.apvts.state.setProperty ("uiW", 1000, nullptr);
        editor = std::make_unique<QuillfenEditor> (processor);
    }

    ui::Content& content() { return editor->content; }

    // Draws a new picture on each call. An image taken earlier does not follow later ticks, so a
    // test has to call this again after a change.
    juce::Image canvas() { return snapshot (content(), juce::Colours::magenta); }

    // Runs one timer step at once, without waiting for the real timer. This makes the number of
    // steps exact, which the lamp fading tests and the "until the next tick" checks depend on.
    void tick() { content().timerCallback(); }

    // Declared before the editor so that it is destroyed after it: members go in reverse order,
    // and the editor is built on this processor.
    QuillfenSidechain processor;
    std::unique_ptr<QuillfenEditor> editor;
};

//==============================================================================
TEST_F (ContentTest, EveryControlSitsAtItsDesignPlace)
{
    auto& c = content();

    struct Case { juce::Component& component; juce::Rectangle<int> bounds; const char* name; };

    // Places are relative to the content, as x, y, width, height. lenSyncBox and lenMsSlider share
    // one place on purpose, since one of the two is shown at a time once a tick has run.
    const Case cases[] = {
        { c.prevButton,      { 594, 22, 28, 28 },   "prevButton" },
        { c.programBox,      { 628, 22, 300, 28 },  "programBox" },
        { c.nextButton,      { 934, 22, 28, 28 },   "nextButton" },
        { c.curveView,       { 10, 80, 640, 258 },  "curveView" },
        { c.shapeStrip,      { 10, 346, 640, 94 },  "shapeStrip" },
        { c.patternView,     { 24, 472, 612, 66 },  "patternView" },
        { c.learnButton,     { 404, 448, 232, 22 }, "learnButton" },
        { c.detectorBox,     { 884, 84, 96, 22 },   "detectorBox" },
        { c.scToggle,        { 672, 108, 100, 28 }, "scToggle" },
        { c.midiToggle,      { 778, 108, 100, 28 }, "midiToggle" },
        { c.patToggle,       { 884, 108, 96, 28 },  "patToggle" },
        { c.triggerLamps[0], { 680, 115, 12, 12 },  "triggerLamps[0]" },
        { c.triggerLamps[1], { 786, 115, 12, 12 },  "triggerLamps[1]" },
        { c.triggerLamps[2], { 892, 115, 12, 12 },  "triggerLamps[2]" },
        { *c.knobs[0],       { 672, 142, 100, 106 }, "knobs[0]" },
        { *c.knobs[1],       { 774, 142, 100, 106 }, "knobs[1]" },
        { *c.knobs[2],       { 876, 142, 100, 106 }, "knobs[2]" },
        { c.midiNoteLabel,   { 672, 254, 80, 24 },  "midiNoteLabel" },
        { c.midiNoteSlider,  { 752, 254, 228, 24 }, "midiNoteSlider" },
        { c.statusLamp,      { 674, 290, 12, 12 },  "statusLamp" },
        { c.statusLabel,     { 692, 284, 280, 24 }, "statusLabel" },
        { *c.knobs[3],       { 672, 362, 100, 106 }, "knobs[3]" },
        { *c.knobs[4],       { 774, 362, 100, 106 }, "knobs[4]" },
        { *c.knobs[5],       { 876, 362, 100, 106 }, "knobs[5]" },
        { c.lenModeBox,      { 724, 470, 76, 26 },  "lenModeBox" },
        { c.lenSyncBox,      { 806, 470, 174, 26 }, "lenSyncBox" },
        { c.lenMsSlider,     { 806, 470, 174, 26 }, "lenMsSlider" },
        { *c.knobs[6],       { 22, 582, 100, 92 },  "knobs[6]" },
        { *c.knobs[7],       { 128, 582, 100, 92 }, "knobs[7]" },
        { c.duckMeter,       { 250, 586, 250, 40 }, "duckMeter" },
        { c.scMeter,         { 250, 634, 250, 40 }, "scMeter" },
        { c.helpLabel,       { 520, 582, 460, 92 }, "helpLabel" },
    };

    for (const auto& k : cases)
    {
        EXPECT_EQ (k.component.getBounds(), k.bounds) << k.name;
        // Bounds are relative to the parent, so the numbers above mean a place on the canvas only
        // if the content is the direct parent.
        EXPECT_EQ (k.component.getParentComponent(), &c) << k.name;
    }
}

TEST_F (ContentTest, LampsLieAboveTheirTogglesAndTheAttachmentsBindTheToggles)
{
    auto& c = content();
    juce::ToggleButton* toggles[] = { &c.scToggle, &c.midiToggle, &c.patToggle };
    const juce::Colour colours[] = { palette::cyan, palette::violet, palette::yellow };
    const char* ids[] = { "usesc", "usemidi", "usepat" };
    const char* texts[] = { "Audio SC", "MIDI", "Pattern" };

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (toggles[k]->getButtonText(), texts[k]);
        EXPECT_EQ (toggles[k]->findColour (juce::ToggleButton::tickColourId), colours[k]);
        EXPECT_EQ (c.triggerLamps[(size_t) k].colour, colours[k]);
        // JUCE paints children in index order, so a higher index lies on top. With the order
        // reversed the toggle would paint over its lamp.
        EXPECT_GT (c.getIndexOfChildComponent (&c.triggerLamps[(size_t) k]), c.getIndexOfChildComponent (toggles[k]));

        // Parameter to toggle goes first, then toggle to parameter. Ending at 0 also leaves each
        // trigger switched off before the next one is tried.
        processor.setParameterPlain (ids[k], 1.0f);
        tick();
        EXPECT_TRUE (toggles[k]->getToggleState()) << ids[k];

        toggles[k]->setToggleState (false, juce::sendNotificationSync);
        EXPECT_EQ (processor.getParameterPlain (ids[k]), 0.0f) << ids[k];
    }
}

TEST_F (ContentTest, KnobsFollowTheKnobTable)
{
    struct Row { const char* id; const char* caption; juce::Colour colour; float value; const char* shown; };

    // Rows stand in the order of the content's knobs array, because the loop pairs them by index.
    // The values bring out the rounding of each format: 150.4 reads "150 Hz" and 37.6 reads "38
    // %", while an attack of 0.5 keeps two decimals and a smooth of 10 keeps one.
    const Row rows[] = {
        { "thr",    "Threshold",   palette::cyan,  -12.3f, "-12.3 dB" },
        { "scfreq", "Kick Filter", palette::cyan,  150.4f, "150 Hz" },
        { "mingap", "Min Gap",     palette::cyan,  80.0f,  "80 ms" },
        { "depth",  "Depth",       palette::pink,  37.6f,  "38 %" },
        { "att",    "Attack",      palette::pink,  0.5f,   "0.50 ms" },
        { "smooth", "Smooth",      palette::pink,  10.0f,  "10.0 ms" },
        { "mix",    "Mix",         palette::green, 50.0f,  "50 %" },
        { "out",    "Output",      palette::green, -6.0f,  "-6.0 dB" },
    };

    for (size_t i = 0; i < 8; ++i)
    {
        auto& knob = *content().knobs[i];
        SCOPED_TRACE (rows[i].id);

        EXPECT_EQ (knob.label.getText(), rows[i].caption);
        EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId), rows[i].colour);

        // Each parameter is set in its own unit, not as a 0 to 1 position, and the tick comes
        // before the value box is read.
        processor.setParameterPlain (rows[i].id, rows[i].value);
        tick();
        EXPECT_EQ (valueBoxText (knob.slider), rows[i].shown);
    }
}

TEST_F (ContentTest, MidiNoteSliderNamesNotesWithMiddleCAsC3)
{
    auto& slider = content().midiNoteSlider;
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (slider.getTextBoxWidth(), 64);
    EXPECT_EQ (slider.getTextBoxHeight(), 22);
    EXPECT_EQ (content().midiNoteLabel.getText(), "MIDI note");

    struct Case { float note; const char* shown; };
    // The octave is the note divided by 12, rounded down, less 2: 60 gives 5 - 2 = 3, so C3, and 0
    // gives C-2. For 127 the quotient is 10 with 7 left over, which is G8. The value -1 stands for
    // any note.
    const Case cases[] = { { -1.0f, "Any" }, { 60.0f, "C3" }, { 36.0f, "C1" }, { 61.0f, "C#3" }, { 0.0f, "C-2" }, { 127.0f, "G8" } };

    for (const auto& c : cases)
    {
        processor.setParameterPlain ("midinote", c.note);
        tick();
        EXPECT_EQ (valueBoxText (slider), c.shown) << c.note;
    }

    // Values between whole notes: anything below 0 reads "Any", and 60.7 drops its fraction to
    // stay C3 where rounding would give C#3.
    EXPECT_EQ (slider.getTextFromValue (-0.5), "Any");
    EXPECT_EQ (slider.getTextFromValue (60.7), "C3");

    // Typed text is matched without regard to case and reaches the parameter with no tick in
    // between. A plain number works too: 64 is 60 + 4, hence E3.
    typeInto (slider, "ANY");
    EXPECT_EQ (processor.getParameterPlain ("midinote"), -1.0f);
    typeInto (slider, "64");
    EXPECT_EQ (processor.getParameterPlain ("midinote"), 64.0f);
    EXPECT_EQ (valueBoxText (slider), "E3");
    typeInto (slider, "aNy");
    EXPECT_EQ (processor.getParameterPlain ("midinote"), -1.0f);
}

TEST_F (ContentTest, LengthControlsAreBoundAndFormatted)
{
    auto& c = content();

    EXPECT_EQ (c.lenModeBox.getNumItems(), 2);
    EXPECT_EQ (c.lenModeBox.getItemText (1), "Free");
    // Item IDs are the index plus one, because JUCE keeps ID 0 for "nothing selected". The
    // parameters hold the index, so ID 2 here means the value 1.
    EXPECT_EQ (c.lenModeBox.getItemId (1), 2);

    const char* syncNames[] = { "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars" };
    ASSERT_EQ (c.lenSyncBox.getNumItems(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (c.lenSyncBox.getItemText (i), syncNames[i]);
        EXPECT_EQ (c.lenSyncBox.getItemId (i), i + 1);
    }

    for (auto* box : { &c.lenModeBox, &c.lenSyncBox })
        EXPECT_EQ (box->findColour (juce::ComboBox::outlineColourId), palette::pink);

    // The default "1/4" shows; a host change moves the box.
    EXPECT_EQ (c.lenSyncBox.getText(), "1/4");
    // The parameter counts from 0, so 4 is the fifth name, "1 Bar".
    processor.setParameterPlain ("lensync", 4.0f);
    EXPECT_EQ (c.lenSyncBox.getText(), "1/4");   // until the next tick
    tick();
    EXPECT_EQ (c.lenSyncBox.getText(), "1 Bar");
    c.lenModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor.getParameterPlain ("lenmode"), 1.0f);

    processor.setParameterPlain ("lenms", 23.4f);
    tick();
    EXPECT_EQ (valueBoxText (c.lenMsSlider), "23 ms");
    // The unit may be typed along with the number. The small tolerance leaves room for the trip
    // through the parameter's normalised range.
    typeInto (c.lenMsSlider, "250 ms");
    EXPECT_NEAR (processor.getParameterPlain ("lenms"), 250.0f, 1.0e-3f);
    EXPECT_EQ (valueBoxText (c.lenMsSlider), "250 ms");
    EXPECT_EQ (c.lenMsSlider.getTextBoxWidth(), 70);
}

// The detector's box: its two choices, the trigger section's colour, and the tick
// shows what the host changed since the last one, never undoing the user's pick.
TEST_F (ContentTest, DetectorBoxIsBoundAndFollowsTheHost)
{
    auto& box = content().detectorBox;

    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "Peak");
    EXPECT_EQ (box.getItemText (1), "Kick");
    EXPECT_EQ (box.getItemId (1), 2);
    EXPECT_EQ (box.findColour (juce::ComboBox::outlineColourId), palette::cyan);
    EXPECT_EQ (box.getText(), "Peak");

    // The synchronous notification makes the box report at once, so the parameter can be read on
    // the next line. The tick after it must not mistake the user's own pick for a host change and
    // put the old choice back.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor.getParameterPlain ("scdet"), 1.0f);
    tick();
    EXPECT_EQ (box.getText(), "Kick") << "the user's pick stays";

    processor.setParameterPlain ("scdet", 0.0f);
    EXPECT_EQ (box.getText(), "Kick");   // until the next tick
    tick();
    EXPECT_EQ (box.getText(), "Peak");

    // A tick with nothing new leaves the box alone, even one the user moved meanwhile
    // without telling the parameter (as while its menu is open).
    box.setSelectedId (2, juce::dontSendNotification);
    // Box and parameter now disagree on purpose. The tick has to react to a parameter that moved
    // since the last tick, not to a difference between the two, or it would pull the box back to
    // "Peak".
    tick();
    EXPECT_EQ (box.getText(), "Kick");
    EXPECT_EQ (processor.getParameterPlain ("scdet"), 0.0f);
}

//==============================================================================
TEST_F (ContentTest, ProgramBoxListsThePrograms)
{
    auto& box = content().programBox;
    ASSERT_EQ (box.getNumItems(), processor.getNumPrograms());
    // Other tests count on this number: stepping back from program 0 must land on 12. Adding or
    // removing a program means changing those expectations as well.
    EXPECT_EQ (processor.getNumPrograms(), 13);

    for (int i = 0; i < box.getNumItems(); ++i)
    {
        EXPECT_EQ (box.getItemText (i), processor.getProgramName (i));
        // IDs run one ahead of program numbers throughout, so choosing ID 6 below applies program
        // 5.
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    EXPECT_EQ (box.getSelectedId(), processor.getCurrentProgram() + 1);
    EXPECT_EQ (box.findColour (juce::ComboBox::outlineColourId), palette::cyan);

    // Choosing in the box applies the program.
    box.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
}

TEST_F (ContentTest, PreviousAndNextWrapAroundTheProgramList)
{
    auto& c = content();
    EXPECT_EQ (c.prevButton.getButtonText(), "<");
    EXPECT_EQ (c.nextButton.getButtonText(), ">");

    processor.setCurrentProgram (0);
    // The handler is called directly and no tick follows, so the buttons themselves must bring the
    // box up to date, not leave it to the timer. From 0 the step goes to the last program, 12,
    // whose ID is 13.
    c.prevButton.onClick();
    EXPECT_EQ (processor.getCurrentProgram(), 12);
    EXPECT_EQ (c.programBox.getSelectedId(), 13);

    c.nextButton.onClick();
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (c.programBox.getSelectedId(), 1);

    c.nextButton.onClick();
    c.nextButton.onClick();
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (c.programBox.getText(), processor.getProgramName (2));

    // The step is relative to the processor's current program: from 2, a step of -1 gives 1.
    c.stepProgram (-1);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
}

TEST_F (ContentTest, AHostProgramChangeShowsAfterOneTick)
{
    processor.setCurrentProgram (7);
    // The box still shows program 0, ID 1, because nothing has told it of the change yet.
    EXPECT_EQ (content().programBox.getSelectedId(), 1);

    tick();
    EXPECT_EQ (content().programBox.getSelectedId(), 8);
    // Showing the program must not apply it again or move the processor elsewhere; the tick only
    // updates the box.
    EXPECT_EQ (processor.getCurrentProgram(), 7);
}

//==============================================================================
// A combo box shows a choice at once but reports it in a message of its own, which JUCE
// posts for a pick from its list and for the arrow keys alike. These tests run the tick
// by hand, between the choice and that message.
struct PendingPickTest : ContentTest
{
    // Delivering posted messages could otherwise let the real timer fire as well, and the test
    // would no longer decide where the tick falls. The base constructor has already built the
    // editor, so the content exists here.
    PendingPickTest() { content().stopTimer(); }

    /** Program 2, as the host left it and the box shows it. */
    void startOnProgramTwo()
    {
        // The tick is needed as part of the start: it makes the box show the program and settles
        // what later ticks compare with. A failed ASSERT leaves only this helper, not the test
        // that called it.
        processor.setCurrentProgram (2);
        tick();
        ASSERT_EQ (content().programBox.getSelectedId(), 3);
    }
};

TEST_F (PendingPickTest, APickStandsWhenATickFallsBeforeTheBoxReportsIt)
{
    // The program counts from 0. Starting at program 2, ID 3, picking ID 9 means program 8, the
    // Down key program 3 and the Up key program 1.
    struct Case { const char* how; std::function<void (juce::ComboBox&)> pick; int program; };

    const Case cases[] = {
        // What the list does with the ID of the item clicked: the box's default notification.
        { "from the list", [] (juce::ComboBox& box) { box.setSelectedId (9); }, 8 },
        { "with the Down key", [] (juce::ComboBox& box) { box.keyPressed (juce::KeyPress (juce::KeyPress::downKey)); }, 3 },
        { "with the Up key", [] (juce::ComboBox& box) { box.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); }, 1 },
    };

    auto& box = content().programBox;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        startOnProgramTwo();

        c.pick (box);
        ASSERT_EQ (box.getSelectedId(), c.program + 1);
        // Guards the premise of the test. Had the box reported synchronously, the tick below would
        // fall after the report and the case would prove nothing.
        ASSERT_EQ (processor.getCurrentProgram(), 2) << "the box has not reported the pick yet";

        // The critical moment: the box shows the pick while the processor still holds program 2. A
        // tick that simply copied the processor's program into the box would wipe out the pick
        // before its message arrives.
        tick();
        ASSERT_TRUE (quillfen::viewtest::deliverPostedMessages());

        EXPECT_EQ (processor.getCurrentProgram(), c.program);
        EXPECT_EQ (box.getSelectedId(), c.program + 1);

        // A further tick after the report must find box and processor in agreement and change
        // nothing.
        tick();
        EXPECT_EQ (box.getSelectedId(), c.program + 1);
    }
}

TEST_F (PendingPickTest, AChangeElsewhereAfterAPickStillShowsWithinOneTick)
{
    auto& box = content().programBox;

    struct Case { const char* how; std::function<void()> pick; };

    // Each way of picking is complete when its function returns: the list's report is delivered
    // here, and the buttons act directly. No tick runs between the pick and the host's change.
    const Case cases[] = {
        { "from the list", [&] { box.setSelectedId (9); ASSERT_TRUE (quillfen::viewtest::deliverPostedMessages()); } },
        { "with the > button", [&] { content().nextButton.onClick(); } },
        { "with the < button", [&] { content().prevButton.onClick(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        startOnProgramTwo();
        c.pick();
        ASSERT_NE (processor.getCurrentProgram(), 2);

        // The host goes back to the program the box showed before the pick.
        processor.setCurrentProgram (2);
        // The program went from 2 to the pick and back to 2 between two ticks. A tick that
        // compared only with the program it showed last would see 2 both times and leave the box
        // on the pick, so a pick has to update that memory too.
        tick();
        EXPECT_EQ (box.getSelectedId(), 3);
    }
}

// The later change wins, and only once: applied again, the program would undo what the
// host set after it.
TEST_F (PendingPickTest, AProgramChangeElsewhereBetweenAPickAndItsReportWins)
{
    auto& box = content().programBox;
    startOnProgramTwo();

    // Sets up the race: the pick of program 8 is shown but not reported, then the host chooses
    // program 4 and moves a parameter. The tick shows ID 5, and the late message arrives after
    // that.
    box.setSelectedId (9);
    processor.setCurrentProgram (4);
    processor.setParameterPlain ("depth", 12.0f);
    tick();
    ASSERT_TRUE (quillfen::viewtest::deliverPostedMessages());

    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (box.getSelectedId(), 5);
    // Shows that the late message applied no program at all. The program number alone would not
    // tell, since loading program 4 a second time would leave it at 4 but could overwrite this
    // depth.
    EXPECT_EQ (processor.getParameterPlain ("depth"), 12.0f);
}

// The length boxes show only a value their parameter moved to, so a tick between a pick
// and the box's report leaves the pick alone; the control that applies then follows it.
TEST_F (PendingPickTest, ALengthPickStandsWhenATickFallsBeforeTheBoxReportsIt)
{
    auto& c = content();
    // Settles the starting state: before a first tick both length controls are visible, so the
    // checks on visibility would mean little.
    tick();
    ASSERT_TRUE (c.lenSyncBox.isVisible());
    ASSERT_EQ (c.lenSyncBox.getText(), "1/4");

    // Neither pick has reached its parameter yet. Down moves from "1/4", index 2, to "1/2", index
    // 3.
    c.lenSyncBox.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    c.lenModeBox.setSelectedId (2);   // "Free", as the list hands it over
    tick();
    // Which control is shown depends on the mode parameter, not on what the mode box displays, so
    // the sync box stays until the report is in.
    EXPECT_TRUE (c.lenSyncBox.isVisible()) << "the mode has not been reported yet";
    ASSERT_TRUE (quillfen::viewtest::deliverPostedMessages());

    EXPECT_EQ (processor.getParameterPlain ("lensync"), 3.0f);
    EXPECT_EQ (processor.getParameterPlain ("lenmode"), 1.0f);

    // The messages have set the parameters, but the switch from the sync box to the slider is the
    // work of a tick.
    tick();
    EXPECT_EQ (c.lenSyncBox.getText(), "1/2");
    EXPECT_EQ (c.lenModeBox.getText(), "Free");
    EXPECT_FALSE (c.lenSyncBox.isVisible());
    EXPECT_TRUE (c.lenMsSlider.isVisible());
}

//==============================================================================
struct StatusLineTest : ContentTest {};

TEST_F (StatusLineTest, TextAndColourFollowTheSidechainState)
{
    struct Case
    {
        bool connected;
        float silentSeconds;
        bool playing;
        bool audioScOn;
        const char* text;
        juce::Colour hue;
    };

    // A missing connection wins over everything else, even with 0 seconds of silence. When
    // connected, 2 seconds of silence still count as a signal and 3 do not; past that, "no signal"
    // is shown only while the host plays, and a stopped host gives the neutral "connected".
    // Whether Audio SC is on changes the dimming, not the text.
    const Case cases[] = {
        { false, 99.0f, false, true,  "SC input: not connected", palette::orange },
        { false, 0.0f,  true,  false, "SC input: not connected", palette::orange },
        { true,  3.0f,  true,  true,  "SC input: no signal",     palette::pink },
        { true,  3.0f,  false, true,  "SC input: connected",     palette::cyan },
        { true,  2.0f,  true,  true,  "SC input: signal OK",     palette::green },
        { true,  0.0f,  false, false, "SC input: signal OK",     palette::green },
        { true,  99.0f, true,  false, "SC input: no signal",     palette::pink },
    };

    auto& c = content();
    EXPECT_EQ (c.statusLabel.getText(), "");

    for (const auto& k : cases)
    {
        processor.scConnected = k.connected;
        processor.scSilentSeconds = k.silentSeconds;
        processor.hostPlaying = k.playing;
        processor.setParameterPlain ("usesc", k.audioScOn ? 1.0f : 0.0f);
        tick();

        SCOPED_TRACE (k.text + juce::String (k.audioScOn ? "" : ", Audio SC off"));
        // The alpha 0x73 is 115 of 255, about 45 %. Text and hue stay the same, so the line keeps
        // informing while the audio trigger is off.
        const auto expected = k.audioScOn ? k.hue : k.hue.withAlpha ((juce::uint8) 0x73);

        EXPECT_EQ (c.statusLabel.getText(), k.text);
        EXPECT_EQ (c.statusLabel.findColour (juce::Label::textColourId), expected);
        EXPECT_EQ (c.statusLamp.colour, expected);
        EXPECT_EQ (c.statusLamp.brightness, 1.0f);

        // What the user sees: the lamp always in the full hue, the text dimmed when Audio SC is off.
        const auto image = canvas();
        // The point lies 5 px inside the lamp's corner at 674, 290. The lamp's stored colour
        // carries the lower alpha when Audio SC is off, yet its body is expected in the full hue.
        EXPECT_TRUE (pixelNear (image, 679, 295, k.hue, 2));

        const auto textArea = juce::Rectangle<int> (692, 284, 200, 24);
        // Text drawn with alpha ends up as a mix with the panel behind it, so the expected pixel
        // colour is worked out by laying one over the other.
        const auto seen = palette::panel.overlaidWith (expected);
        // Smoothed glyph edges mix with the panel, so only the pixels in the middle of strokes
        // come close to the text colour. A handful is enough to prove the text is there.
        EXPECT_GT (countNear (image, textArea, seen, 16), 8);

        if (! k.audioScOn)
            EXPECT_EQ (countNear (image, textArea, k.hue, 24), 0);
    }
}

//==============================================================================
struct TriggerLampTest : ContentTest
{
    float brightness (int k) { return content().triggerLamps[(size_t) k].brightness; }

    // Pixel 1, 1 is near the corner of the 12 px lamp, outside its round body, so its alpha
    // belongs to the halo alone. Drawing the lamp by itself keeps the toggle beneath out of the
    // reading.
    int haloAlpha (int k) { return snapshotAlone (content().triggerLamps[(size_t) k]).getPixelAt (1, 1).getAlpha(); }
};

TEST_F (TriggerLampTest, EachCounterFlashesItsOwnLampOncePerChange)
{
    // A first tick with untouched counters must not flash.
    tick();
    EXPECT_EQ (brightness (0), 0.0f);

    processor.scHitCount += 1;
    tick();
    EXPECT_EQ (brightness (0), 1.0f);
    EXPECT_EQ (brightness (1), 0.0f);
    EXPECT_EQ (brightness (2), 0.0f);

    // Several triggers within one tick give one flash.
    processor.midiHitCount += 5;
    tick();
    // Each tick without a new hit multiplies the brightness by 0.85. The tick that sees the hit
    // sets it to 1 and does not fade it in the same step.
    EXPECT_FLOAT_EQ (brightness (0), 0.85f);
    EXPECT_EQ (brightness (1), 1.0f);

    processor.patternHitCount += 1;
    processor.scHitCount += 1;
    tick();
    // A new hit restarts the flash at full brightness, whatever is left of the last one.
    EXPECT_EQ (brightness (0), 1.0f);
    EXPECT_FLOAT_EQ (brightness (1), 0.85f);
    EXPECT_EQ (brightness (2), 1.0f);
}

TEST_F (TriggerLampTest, ACounterThatWrapsStillFlashes)
{
    // The first tick takes this jump as a hit and lights the lamp; the second sees no change and
    // lets it fade to 0.85.
    processor.patternHitCount = INT_MAX;
    tick();
    tick();
    EXPECT_FLOAT_EQ (brightness (2), 0.85f);

    // INT_MIN follows INT_MAX when the counter wraps. The new value is smaller than the old one,
    // so the tick must test for a different count, not a greater one.
    processor.patternHitCount = INT_MIN;
    tick();
    EXPECT_EQ (brightness (2), 1.0f);
}

TEST_F (TriggerLampTest, TheHaloLastsFourteenTicksAfterTheFlash)
{
    processor.scHitCount += 1;
    tick();
    EXPECT_EQ (haloAlpha (0), 64);

    // After these ticks the brightness is 0.85 to the 14th power, about 0.103, and the halo is
    // still drawn. One more tick gives about 0.087, where the halo is gone although the brightness
    // is not zero.
    for (int n = 1; n <= 14; ++n)
        tick();

    EXPECT_NEAR (brightness (0), std::pow (0.85f, 14.0f), 1.0e-5f);
    EXPECT_GT (haloAlpha (0), 0);

    tick();
    EXPECT_EQ (haloAlpha (0), 0);

    // The body fades toward its floor but stays visible.
    const auto body = snapshotAlone (content().triggerLamps[0]).getPixelAt (5, 5).getAlpha();
    // Pixel 5, 5 is in the lamp's body. The bounds allow for the little brightness left above the
    // floor.
    EXPECT_GT (body, 31);
    EXPECT_LT (body, 60);
}

TEST_F (TriggerLampTest, ALitLampShowsOverItsToggle)
{
    processor.midiHitCount += 1;
    tick();

    const auto image = canvas();
    // The lamp's body centre on the MIDI toggle, and the toggle beside it untouched by the lamp.
    EXPECT_TRUE (pixelNear (image, 791, 120, palette::violet, 2));
    // At x 805 the point is 7 px to the right of the lamp, which ends at 798, and still on the
    // toggle, which runs from 778 to 878.
    EXPECT_TRUE (pixelNear (image, 805, 112, palette::surface, 2));
}

//==============================================================================
TEST_F (ContentTest, OnlyTheLengthControlThatAppliesIsShown)
{
    auto& c = content();
    // Until a tick has read the mode, neither control is hidden; the first tick makes the choice.
    EXPECT_TRUE (c.lenSyncBox.isVisible());
    EXPECT_TRUE (c.lenMsSlider.isVisible());

    tick();
    EXPECT_TRUE (c.lenSyncBox.isVisible());
    EXPECT_FALSE (c.lenMsSlider.isVisible());

    processor.setParameterPlain ("lenmode", 1.0f);
    tick();
    EXPECT_FALSE (c.lenSyncBox.isVisible());
    EXPECT_TRUE (c.lenMsSlider.isVisible());

    // The boundary itself counts as "Free". A choice parameter never holds 0.5, so the
    // raw value the timer reads is written directly.
    processor.apvts.getRawParameterValue ("lenmode")->store (0.5f);
    tick();
    EXPECT_FALSE (c.lenSyncBox.isVisible());
    EXPECT_TRUE (c.lenMsSlider.isVisible());

    // Just under the boundary the sync box comes back, which pins the switch to 0.5 and shows that
    // the raw value is not rounded to some coarser step first.
    processor.apvts.getRawParameterValue ("lenmode")->store (0.49f);
    tick();
    EXPECT_TRUE (c.lenSyncBox.isVisible());
    EXPECT_FALSE (c.lenMsSlider.isVisible());
}

//==============================================================================
struct LearnButtonTest : ContentTest
{
    juce::TextButton& button() { return content().learnButton; }
};

TEST_F (LearnButtonTest, TextFollowsTheLearnState)
{
    struct Case { int state; float progress; const char* text; };

    // The percentage is cut, not rounded: 0.999 reads 99 %, so 100 % appears only when the
    // progress is complete. States outside 0 to 3 fall back to the idle text.
    const Case cases[] = {
        { 0, 0.0f,   "LEARN KICK PATTERN" },
        { 1, 0.0f,   "LEARNING 0%  (play the kick)" },
        { 1, 0.42f,  "LEARNING 42%  (play the kick)" },
        { 1, 0.999f, "LEARNING 99%  (play the kick)" },
        { 1, 1.0f,   "LEARNING 100%  (play the kick)" },
        { 2, 1.0f,   "PATTERN LEARNED!" },
        { 3, 1.0f,   "NO KICK HEARD" },
        { 7, 0.5f,   "LEARN KICK PATTERN" },
        { -1, 0.5f,  "LEARN KICK PATTERN" },
    };

    EXPECT_EQ (button().getButtonText(), "LEARN KICK PATTERN");

    for (const auto& c : cases)
    {
        processor.learnState = c.state;
        processor.learnProgress = c.progress;
        tick();

        EXPECT_EQ (button().getButtonText(), c.text);
        // The button is drawn from these two properties. Only state 1 counts as listening, while
        // the progress is passed on in every state, as the row with state 7 and 0.5 shows.
        EXPECT_EQ ((bool) button().getProperties()["listening"], c.state == 1) << c.text;
        EXPECT_DOUBLE_EQ ((double) button().getProperties()["progress"], (double) c.progress) << c.text;
    }
}

TEST_F (LearnButtonTest, HasTheLearnLookWithWhiteText)
{
    EXPECT_TRUE ((bool) button().getProperties()["auto"]);
    EXPECT_EQ (button().findColour (juce::TextButton::textColourOffId), juce::Colours::white);
    // An ordinary button as the counterpart. A property that was never set reads as an empty
    // value, which converts to false.
    EXPECT_FALSE ((bool) content().prevButton.getProperties()["auto"]);
}

TEST_F (LearnButtonTest, ProgressBarGrowsOnScreen)
{
    // Inside the button (404, 448, 232, 22): a pixel row below the text.
    const auto row = 466;
    // x is relative to the button, and each call draws the canvas again, so a colour must be
    // sampled before the state moves on.
    const auto sample = [&] (int x) { return canvas().getPixelAt (404 + x, row); };

    processor.learnState = 1;
    processor.learnProgress = 0.0f;
    tick();
    // The button is 232 px wide, so at half progress the bar ends near 116: x 40 falls inside it
    // and x 190 outside. The colours at zero progress serve as the reference for both.
    const auto emptyLeft = sample (40);
    const auto emptyRight = sample (190);

    processor.learnProgress = 0.5f;
    tick();
    const auto halfLeft = sample (40);
    const auto halfRight = sample (190);
    dumpForInspection (canvas(), "content-learning");

    // The bar's white at 0x4C brightens the left half only.
    EXPECT_TRUE (near (halfLeft, emptyLeft.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x4C)), 3));
    EXPECT_TRUE (near (halfRight, emptyRight, 1));

    // The progress stays at 0.5 here. The bar has to vanish because the state is no longer
    // listening, not because the progress went back.
    processor.learnState = 0;
    tick();
    EXPECT_TRUE (near (sample (40), emptyLeft, 1));
}

TEST_F (LearnButtonTest, AClickStartsListeningAndASecondWithinOneTickCancels)
{
    button().onClick();
    // The click changes the processor's state directly; the tick is needed only for the button's
    // text.
    EXPECT_EQ (processor.learnState.load(), 1);
    tick();
    EXPECT_EQ (button().getButtonText(), "LEARNING 0%  (play the kick)");

    button().onClick();
    EXPECT_EQ (processor.learnState.load(), 0);

    // Two clicks with no tick between them. The second must go by the processor's state, since the
    // button's text and properties still show the idle state and would make it start again.
    button().onClick();
    button().onClick();
    tick();
    EXPECT_EQ (processor.learnState.load(), 0);
    EXPECT_EQ (button().getButtonText(), "LEARN KICK PATTERN");
}

//==============================================================================
TEST_F (ContentTest, MetersShowTheGainReductionAndTheSidechainLevel)
{
    auto& c = content();

    EXPECT_EQ (c.duckMeter.caption, "DUCKING");
    EXPECT_EQ (c.scMeter.caption, "SIDECHAIN INPUT");

    struct Case { float gain; float reduction; };
    // The reduction is -20 log10 of the gain, so 0.5 gives 6.0206 dB and 0.001 gives 60 dB. Zero
    // and negative gains, which have no logarithm, stop at the same 60.
    const Case cases[] = { { 1.0f, 0.0f }, { 0.5f, 6.0206f }, { 0.001f, 60.0f }, { 0.0f, 60.0f }, { -0.1f, 60.0f } };

    for (const auto& k : cases)
    {
        processor.currentGain = k.gain;
        EXPECT_NEAR (c.duckMeter.source(), k.reduction, 1.0e-3f) << "gain " << k.gain;
    }

    processor.currentGain = 1.0f;
    // Negating a level of 0 dB can yield a negative zero, so the text at unity gain is checked for
    // its sign as well.
    EXPECT_EQ (juce::String (c.duckMeter.source(), 1) + c.duckMeter.suffix, "0.0 dB");

    processor.scLevelDb = -23.5f;
    EXPECT_EQ (c.scMeter.source(), -23.5f);

    // On screen: a quarter of the ducking bar at 6 dB, half the sidechain bar at -40 dB.
    processor.currentGain = 0.5f;
    processor.scLevelDb = -40.0f;
    // The meters are stepped through their own callbacks, not through tick(), and must be stepped
    // before the picture is taken.
    c.duckMeter.timerCallback();
    c.scMeter.timerCallback();
    c.scMeter.displayed = -40.0f;   // its first tick starts the fall from 0
    const auto image = canvas();
    dumpForInspection (image, "content-meters");

    const juce::Colour track { 0xFF0A0F1D };
    // Both bars are 250 px wide and sampled on their middle row. A quarter ends near 62, so 58 is
    // filled and 68 is empty track; half ends at 125, so 120 is filled and 131 is empty. The gap
    // on either side keeps the rounded or smoothed end of the bar out of the samples.
    EXPECT_FALSE (near (image.getPixelAt (250 + 58, 606), track, 8));
    EXPECT_TRUE (pixelNear (image, 250 + 68, 606, track, 2));
    EXPECT_FALSE (near (image.getPixelAt (250 + 120, 654), track, 8));
    EXPECT_TRUE (pixelNear (image, 250 + 131, 654, track, 2));
    EXPECT_GT (image.getPixelAt (250 + 30, 606).getRed(), 100);     // pink
    EXPECT_GT (image.getPixelAt (250 + 30, 654).getBlue(), 100);    // cyan
}

//==============================================================================
TEST_F (ContentTest, SectionPanelsAndTitleArePaintedOnTheBackground)
{
    const auto image = canvas();
    dumpForInspection (image, "content");

    struct Panel { juce::Rectangle<int> area; const char* title; };
    const Panel panels[] = {
        { { 10, 446, 640, 104 },  "PATTERN" },
        { { 660, 80, 330, 250 },  "TRIGGER" },
        { { 660, 340, 330, 210 }, "ENVELOPE" },
        { { 10, 560, 980, 120 },  "MASTER / LINK" },
    };

    for (const auto& p : panels)
    {
        SCOPED_TRACE (p.title);
        const auto a = p.area;

        // Inside near the bottom-left corner (clear of any control), the outline, and bg outside.
        // The 1.4 outline is centred on the panel's edge: the edge pixels inside hold 0.7 of it
        // over the fill, those outside 0.7 of it over the background.
        EXPECT_TRUE (pixelNear (image, a.getX() + 4, a.getBottom() - 9, palette::panel, 1));
        EXPECT_TRUE (pixelNear (image, a.getX(), a.getCentreY(), palette::panel.interpolatedWith (palette::line, 0.7f), 3));
        EXPECT_TRUE (pixelNear (image, a.getX() - 1, a.getCentreY(), palette::bg.interpolatedWith (palette::line, 0.7f), 3));
        // Two pixels out, the outline must have ended. A wider or shifted line would show here
        // even if the edge pixels happened to match.
        EXPECT_TRUE (pixelNear (image, a.getX() - 2, a.getCentreY(), palette::bg, 1));
        // The right edge of a rectangle lies just past its last column, hence the - 1 to stay
        // inside the panel.
        EXPECT_TRUE (pixelNear (image, a.getRight() - 1, a.getY() + 30, palette::panel.interpolatedWith (palette::line, 0.7f), 3));

        // The heading: text glyphs at 14, 6 inside the panel.
        EXPECT_GT (countNear (image, { a.getX() + 14, a.getY() + 6, 60, 18 }, palette::text, 40), 10);
    }

    // The corners are rounded: the outermost corner pixel stays background.
    EXPECT_TRUE (pixelNear (image, 660, 80, palette::bg, 8));

    // Between the curve editor and the TRIGGER panel lies the background.
    EXPECT_TRUE (pixelNear (image, 655, 200, palette::bg, 0));

    // "Length" in the ENVELOPE panel, "Detector" beside its box in the TRIGGER heading.
    EXPECT_GT (countNear (image, { 672, 470, 50, 26 }, palette::text, 40), 10);
    // The area ends at x 880, 4 px short of the detector box at 884. With the words aligned to the
    // right, the first 20 px stay empty, which the next check uses.
    EXPECT_GT (countNear (image, { 800, 86, 80, 18 }, palette::text, 40), 10);
    EXPECT_EQ (countNear (image, { 800, 86, 20, 18 }, palette::text, 40), 0) << "right-aligned against the box";

    // The title in white, its glow reaching left of x 24 in faint cyan.
    EXPECT_GT (countNear (image, { 24, 12, 300, 50 }, juce::Colours::white, 10), 50);
    // Counts the pixels left of the title that are bluer than the background but hardly redder,
    // which fits a cyan glow and excludes white letters. The area is 8 by 35, so 280 pixels, of
    // which a few suffice.
    int glow = 0;

    for (int y = 20; y < 55; ++y)
        for (int x = 16; x < 24; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p != palette::bg && p.getBlue() > palette::bg.getBlue() && p.getRed() <= palette::bg.getRed() + 8)
                ++glow;
        }

    EXPECT_GT (glow, 5);
}

TEST_F (ContentTest, HelpTextIsDimmedAndWrappedTopLeft)
{
    auto& help = content().helpLabel;

    // Only the beginning and the end of the text are fixed, so the wording between them can change
    // without touching this test.
    EXPECT_TRUE (help.getText().startsWith ("Audio sidechain depends on the routing of your DAW. MIDI and Pattern do not: "));
    EXPECT_TRUE (help.getText().endsWith ("e.g. after you add an EQ to the kick channel."));
    // The first byte, 0xA6, is the alpha: 166 of 255, about 65 %.
    EXPECT_EQ (help.findColour (juce::Label::textColourId), juce::Colour (0xA6E8EEFF));
    EXPECT_EQ (help.getJustificationType(), juce::Justification (juce::Justification::topLeft));
    EXPECT_FLOAT_EQ (help.getFont().getHeight(), 12.0f);
    EXPECT_FALSE (help.getFont().isBold());

    EXPECT_FLOAT_EQ (content().statusLabel.getFont().getHeight(), 13.0f);
    EXPECT_TRUE (content().statusLabel.getFont().isBold());
}

// A host may have left a raw number in a switch or choice (0.7 for on, say); what an
// editor gesture then sends the host is still the exact position.
TEST_F (ContentTest, GesturesTellTheHostExactValuesOverRawOnes)
{
    // Keeps the last normalised value heard for each parameter index, which is how a host learns
    // of changes.
    struct Heard : juce::AudioProcessorListener
    {
        std::map<int, float> last;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { last[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } heard;

    processor.addListener (&heard);
    auto& c = content();

    // Writes a normalised position as a host would, then ticks so that the control takes it up.
    // The listener hears this write too, so the gesture that follows has to replace the recorded
    // value.
    const auto raw = [this] (const char* id, float value)
    {
        processor.apvts.getParameter (id)->setValueNotifyingHost (value);
        tick();
    };
    // Compares without tolerance, because the exact position is the point: both what the host was
    // told and what the parameter holds. A failed ASSERT leaves only this function, so the
    // listener is still removed at the end.
    const auto expectTold = [&] (const char* id, float normalised)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_EQ (heard.last.count (parameter->getParameterIndex()), 1u) << id;
        EXPECT_EQ (heard.last[parameter->getParameterIndex()], normalised) << id;
        EXPECT_EQ (parameter->getValue(), normalised) << id;
    };

    juce::ToggleButton* toggles[] = { &c.scToggle, &c.midiToggle, &c.patToggle };
    const char* ids[] = { "usesc", "usemidi", "usepat" };

    for (int k = 0; k < 3; ++k)
    {
        // 0.7 shows as on and 0.3 as off, so each gesture below really changes the toggle. Setting
        // a toggle to the state it already has sends no notification.
        raw (ids[k], 0.7f);
        toggles[k]->setToggleState (false, juce::sendNotificationSync);
        expectTold (ids[k], 0.0f);

        raw (ids[k], 0.3f);
        toggles[k]->setToggleState (true, juce::sendNotificationSync);
        expectTold (ids[k], 1.0f);
    }

    raw ("lenmode", 0.3f);
    c.lenModeBox.setSelectedId (2, juce::sendNotificationSync);
    expectTold ("lenmode", 1.0f);

    raw ("lensync", 0.45f);     // "1/2"
    c.lenSyncBox.setSelectedId (2, juce::sendNotificationSync);
    // ID 2 is index 1 of 0 to 5, so its position is 1 / 5 = 0.2.
    expectTold ("lensync", 0.2f);

    raw ("midinote", 0.3f);
    c.midiNoteSlider.setValue (36.0, juce::sendNotificationSync);
    // The parameter's own conversion supplies the expected position, so the note range is not
    // repeated here.
    expectTold ("midinote", processor.apvts.getParameter ("midinote")->convertTo0to1 (36.0f));

    // The listener is a local object and the processor outlives this test body, so it must be
    // taken off before it goes out of scope.
    processor.removeListener (&heard);
}

TEST_F (ContentTest, ContentRunsItsOwnTimer)
{
    EXPECT_TRUE (content().isTimerRunning());
    // The tests above step the callback by hand, so the real timer is checked here: 33 ms is about
    // 30 ticks a second.
    EXPECT_EQ (content().getTimerInterval(), 33);
    EXPECT_EQ (content().getBounds(), juce::Rectangle<int> (0, 0, 1000, 690));
}

} // namespace
