// The user guide against the editor. Its keyboard table: every key the table documents is
// sent, as written there, to a fresh editor window and must do what its row says, and
// the table must name exactly the keys these checks know. A key added to or dropped
// from the guide without the editor (and these checks) agreeing fails here. What the
// guide quotes of the screen-reader titles must be what the accessibility layer serves,
// and its status-line table what the editor shows in each state.

#include "editor/ViewTestHelpers.h"

#include "curve/CurveModel.h"
#include "curve/CurveShapes.h"
#include "curve/CurveText.h"
#include "editor/QuillfenEditor.h"
#include "hosting/WindowCapture.h"

#include <functional>
#include <map>
#include <memory>

using M = juce::ModifierKeys;

namespace
{

// One documented key: the place where it works and the key as written. It is the map key of
// checks() and the element of the sorted lists that are compared, so ordering and equality must
// use the same two fields.
struct KeyRow
{
    std::string where, key;
    bool operator< (const KeyRow& other) const { return std::tie (where, key) < std::tie (other.where, other.key); }
    bool operator== (const KeyRow& other) const { return where == other.where && key == other.key; }
};

std::string trimmed (const juce::String& s) { return s.trim().toStdString(); }

/** The rows of the first table after the guide's keyboard-map marker, one entry per key
    of its Keys column (keys are listed with ", " between them).
*/
std::vector<KeyRow> guideKeyRows()
{
    // A missing file loads as empty text. The marker is then not found and the result is empty,
    // which the tests treat as a failure and not as a guide without keys.
    const auto guide = juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("docs/user-guide.md");
    juce::StringArray lines;
    lines.addLines (guide.loadFileAsString());

    const auto marker = lines.indexOf ("<!-- keyboard-map -->");
    std::vector<KeyRow> rows;

    if (marker < 0)
        return rows;

    // Header and separator first, then rows until the table ends.
    for (int i = marker + 3; i < lines.size() && lines[i].startsWith ("|"); ++i)
    {
        juce::StringArray cells;
        // The first and last bars are cut off before splitting, as they would otherwise give empty
        // cells at the ends: "| Anywhere | Ctrl+Z | Undo |" becomes exactly three cells.
        cells.addTokens (lines[i].substring (1).upToLastOccurrenceOf ("|", false, false), "|", "");

        if (cells.size() != 3)
        {
            // Kept as an entry that no check knows, so the comparison test reports the line where
            // skipping it would hide the keys it holds.
            rows.push_back ({ "(malformed row)", lines[i].toStdString() });
            continue;
        }

        juce::StringArray keys;
        // A row that lists "Space, Enter" becomes two entries with the same place. The blank after
        // the comma is removed by trimmed() below.
        keys.addTokens (cells[1], ",", "");

        for (const auto& key : keys)
            rows.push_back ({ trimmed (cells[0]), trimmed (key) });
    }

    return rows;
}

/** A key as the guide writes it ("Ctrl+Shift+Z", "Page Up", "Shift+Left") as JUCE delivers it. */
std::optional<juce::KeyPress> keyPressFor (const std::string& written)
{
    // Only "+" separates, so "Ctrl+Shift+Z" gives three parts while "Page Up" stays whole. Empty
    // text gives no parts at all; the name then reads as empty, since StringArray returns an empty
    // string for an index out of range, and the result is nullopt.
    juce::StringArray parts;
    parts.addTokens (juce::String (written), "+", "");
    int mods = 0;

    for (int i = 0; i < parts.size() - 1; ++i)
    {
        // The spelling must match exactly. Any other modifier gives nullopt, which fails the
        // calling test and does not send a key without it.
        if (parts[i] == "Ctrl")        mods |= M::commandModifier;
        else if (parts[i] == "Shift")  mods |= M::shiftModifier;
        else return std::nullopt;
    }

    const auto name = parts[parts.size() - 1];
    const std::map<juce::String, int> named {
        { "Tab", juce::KeyPress::tabKey }, { "Space", juce::KeyPress::spaceKey }, { "Enter", juce::KeyPress::returnKey },
        { "Left", juce::KeyPress::leftKey }, { "Right", juce::KeyPress::rightKey }, { "Up", juce::KeyPress::upKey },
        { "Down", juce::KeyPress::downKey }, { "Page Up", juce::KeyPress::pageUpKey }, { "Page Down", juce::KeyPress::pageDownKey },
        { "Home", juce::KeyPress::homeKey }, { "End", juce::KeyPress::endKey }, { "Insert", juce::KeyPress::insertKey },
        { "Delete", juce::KeyPress::deleteKey }, { "Backspace", juce::KeyPress::backspaceKey },
    };

    // Named keys are sent with no text character, unlike the letters below.
    if (const auto found = named.find (name); found != named.end())
        return juce::KeyPress (found->second, M (mods), 0);

    // Single letters only; a digit, a sign or an unknown name falls through to nullopt.
    if (name.length() == 1 && juce::CharacterFunctions::isLetter (name[0]))
    {
        // A letter arrives in the case Shift gives it.
        const auto letter = (mods & M::shiftModifier) != 0 ? juce::CharacterFunctions::toUpperCase (name[0])
                                                           : juce::CharacterFunctions::toLowerCase (name[0]);
        return juce::KeyPress ((int) letter, M (mods), letter);
    }

    return std::nullopt;
}

/** A fresh processor and its editor on the desktop, keys sent through the window's peer. */
struct Window
{
    Window()
    {
        // Has to be in the state before the editor is constructed on the next line.
        processor.apvts.state.setProperty ("uiW", 1000, nullptr);
        editor = std::make_unique<QuillfenEditor> (processor);
        quillfen::hosting::installHostXErrorHandler();
        // Gives the editor its peer, without which press() reports false and focus cannot be
        // taken.
        editor->addToDesktop (0);
        editor->setVisible (true);
        // JUCE timers fire from the message loop, which has not run yet, so one tick is made by
        // hand to bring the controls up to date with the processor.
        content().timerCallback();
        content().grabKeyboardFocus();
    }

    // The window goes while editor and processor are both still alive. The members then die in
    // reverse order, the editor before the processor.
    ~Window() { editor->removeFromDesktop(); }

    ui::Content& content() { return editor->content; }

    // The result tells whether any component used the key; a window without a peer also gives
    // false.
    bool press (const juce::KeyPress& key)
    {
        auto* peer = editor->getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    /** Focuses c, then sends key: other windows on the display may have taken the focus. */
    bool pressOn (juce::Component& c, const juce::KeyPress& key)
    {
        c.grabKeyboardFocus();
        return press (key);
    }

    // The argument false leaves child components out, so the focus must be on c itself.
    static bool focused (juce::Component& c) { return c.hasKeyboardFocus (false); }

    /** Runs the message loop until done() holds or a few seconds pass (JUCE clicks buttons asynchronously). */
    static bool pumpUntil (const std::function<bool()>& done)
    {
        // At most 500 rounds of 10 ms, about five seconds. The condition is tested before each
        // round, so one that already holds costs no waiting.
        for (int i = 0; i < 500 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        // The condition is evaluated once more for the result, so one that also acts, such as
        // dismissing menus, must still hold on that extra call.
        return done();
    }

    std::string curve() { return quillfen::formatCurveText (processor.getCurvePoints()); }
    // The value in the parameter's own units, such as 60 for depth, not a 0 to 1 position.
    float plain (const char* id) { return processor.getParameterPlain (id); }

    QuillfenSidechain processor;
    std::unique_ptr<QuillfenEditor> editor;
};

using Check = std::function<void (Window&, const juce::KeyPress&)>;

std::string shapeText (int shape)
{
    // Normalised first, so that the text can be compared directly with Window::curve() after the
    // shape has been installed.
    return quillfen::formatCurveText (quillfen::normaliseCurvePoints (quillfen::getShapePoints (shape)));
}

// Anywhere: the keys work with the focus on a dial, far from the curve.
void undoFromADial (Window& w, const juce::KeyPress& key)
{
    const auto before = w.curve();
    w.content().shapeStrip.installShape (10);
    // Shape 10 must differ from the starting curve, or the undo below would have nothing to show.
    ASSERT_NE (w.curve(), before);
    EXPECT_TRUE (w.pressOn (w.content().knobs[3]->slider, key));
    EXPECT_EQ (w.curve(), before);
}

void redoFromADial (Window& w, const juce::KeyPress& key)
{
    w.content().shapeStrip.installShape (10);
    const auto shape = w.curve();
    // Redo needs something undone first. That is done with a fixed Ctrl+Z, so key is only ever the
    // redo key under test.
    ASSERT_TRUE (w.pressOn (w.content().knobs[3]->slider, juce::KeyPress ('z', M::commandModifier, 'z')));
    ASSERT_NE (w.curve(), shape);
    EXPECT_TRUE (w.pressOn (w.content().knobs[3]->slider, key));
    EXPECT_EQ (w.curve(), shape);
}

/** Picks curve point index (0-based) from the keyboard: Home, then Page Down. */
void pickPoint (Window& w, int index)
{
    auto& view = w.content().curveView;
    // Home picks point 0 wherever the selection was, so index presses of Page Down then lead to
    // the wanted point: for index 2, Home and two more keys.
    ASSERT_TRUE (w.pressOn (view, juce::KeyPress (juce::KeyPress::homeKey)));

    for (int i = 0; i < index; ++i)
        ASSERT_TRUE (w.press (juce::KeyPress (juce::KeyPress::pageDownKey)));

    // A failing ASSERT leaves only this helper and the calling check goes on, so a wrong pick can
    // be followed by further failures there.
    ASSERT_EQ (view.keyIndex, index);
}

/** The third point of the first program's curve, (0.45, 0.55), moved by one key press. */
Check movesThirdPointBy (float dx, float dy)
{
    return [dx, dy] (Window& w, const juce::KeyPress& key)
    {
        // Guards the starting curve, in which index 2 is the point at (0.45, 0.55) that the
        // expected values are built on.
        ASSERT_EQ (w.processor.getCurvePoints().size(), 4u);
        pickPoint (w, 2);
        EXPECT_TRUE (w.press (key));
        const auto p = w.processor.getCurvePoints()[2];
        // Shift+Left, for example, expects 0.45 - 0.001 = 0.449. The tolerance is a tenth of that
        // fine step, so a step that is missing or of the coarse size is noticed.
        EXPECT_NEAR (p.x, 0.45f + dx, 1.0e-4f);
        EXPECT_NEAR (p.y, 0.55f + dy, 1.0e-4f);
    };
}

Check picks (int from, int expected)
{
    // Starts from a known point, so each case is one move: from 2, Page Up expects 1 and Home
    // expects 0; from 1, End expects 3, the last of four points.
    return [from, expected] (Window& w, const juce::KeyPress& key)
    {
        pickPoint (w, from);
        EXPECT_TRUE (w.press (key));
        EXPECT_EQ (w.content().curveView.keyIndex, expected);
    };
}

template <typename Items>
Check movesFocus (Items ui::Content::* items, int from, int to)
{
    // The member pointer selects the shape strip or the pattern grid, which both keep their
    // focusable cells in a container named items. One check thus serves both. Up and Down on the
    // strip move by eight cells, as between 2 and 10, while on the grid they move by one like Left
    // and Right.
    return [items, from, to] (Window& w, const juce::KeyPress& key)
    {
        auto& cells = (w.content().*items).items;
        EXPECT_TRUE (w.pressOn (cells[(size_t) from], key));
        EXPECT_TRUE (Window::focused (cells[(size_t) to]));
    };
}

Check stepsDepth (float delta)
{
    return [delta] (Window& w, const juce::KeyPress& key)
    {
        // A fixed start makes the result exact: a delta of 0.1 must end at 60.1. It is set on the
        // processor, so the dial has to be refreshed before the key arrives.
        w.processor.setParameterPlain ("depth", 60.0f);
        w.content().timerCallback();   // the dial shows it
        EXPECT_TRUE (w.pressOn (w.content().knobs[3]->slider, key));
        EXPECT_NEAR (w.plain ("depth"), 60.0f + delta, 1.0e-4f);
    };
}

Check nudgesSyncedLength (float to)
{
    return [to] (Window& w, const juce::KeyPress& key)
    {
        // The expected values count from a fresh processor's setting of 2: Up and Left lead to 1,
        // Down and Right to 3.
        ASSERT_EQ (w.plain ("lensync"), 2.0f);
        EXPECT_TRUE (w.pressOn (w.content().lenSyncBox, key));
        // The box reports its new choice through the message loop, so the parameter follows only
        // after some pumping.
        EXPECT_TRUE (Window::pumpUntil ([&] { return w.plain ("lensync") == to; }));
    };
}

const std::map<KeyRow, Check>& checks()
{
    const auto tabs = [] (bool forward) -> Check
    {
        return [forward] (Window& w, const juce::KeyPress& key)
        {
            auto& c = w.content();
            // Forward goes from the program box to the next button and backward the other way
            // round. The cast gives both sides of the conditional the same type, a plain Component
            // reference.
            EXPECT_TRUE (w.pressOn (forward ? c.programBox : (juce::Component&) c.nextButton, key));
            EXPECT_TRUE (Window::focused (forward ? (juce::Component&) c.nextButton : c.programBox));
        };
    };
    const Check pressesASwitch = [] (Window& w, const juce::KeyPress& key)
    {
        // The switch must be off at the start, since the check is that one press turns it on.
        ASSERT_LT (w.plain ("usemidi"), 0.5f);
        EXPECT_TRUE (w.pressOn (w.content().midiToggle, key));
        EXPECT_TRUE (Window::pumpUntil ([&] { return w.plain ("usemidi") > 0.5f; }));
    };
    const Check installsAShape = [] (Window& w, const juce::KeyPress& key)
    {
        EXPECT_TRUE (w.pressOn (w.content().shapeStrip.items[5], key));
        // Cell 5 installs shape 5, and at once: no message loop runs between the key and this
        // comparison.
        EXPECT_EQ (w.curve(), shapeText (5));
    };
    const Check switchesAStep = [] (Window& w, const juce::KeyPress& key)
    {
        // With all steps cleared, switching cell 4 must leave exactly bit 4 set, which is 16. A
        // neighbouring step or a second toggle would give another number.
        w.processor.setParameterPlain ("pattern", 0.0f);
        EXPECT_TRUE (w.pressOn (w.content().patternView.items[4], key));
        EXPECT_EQ ((int) w.plain ("pattern"), 1 << 4);
    };
    const Check removesAPoint = [] (Window& w, const juce::KeyPress& key)
    {
        pickPoint (w, 2);
        EXPECT_TRUE (w.press (key));
        // The starting curve without its third point, (0.45, 0.55); the other three keep their
        // places.
        EXPECT_EQ (w.curve(), "0.0000,0.0000;0.1000,0.0000;1.0000,1.0000;");
    };

    // Built on the first call and kept, so the reference handed out stays valid. The std::function
    // entries hold their own copies of the local lambdas above. Each key of the map must match the
    // guide's wording exactly, because rows are looked up by that text.
    static const std::map<KeyRow, Check> table {
        { { "Anywhere", "Tab" }, tabs (true) },
        { { "Anywhere", "Shift+Tab" }, tabs (false) },
        { { "Anywhere", "Ctrl+Z" }, undoFromADial },
        { { "Anywhere", "Ctrl+Shift+Z" }, redoFromADial },
        { { "Anywhere", "Ctrl+Y" }, redoFromADial },
        { { "Anywhere", "Ctrl+C" }, [] (Window& w, const juce::KeyPress& key)
          {
              // Text that is no curve, so the comparison fails if the key copies nothing.
              juce::SystemClipboard::copyTextToClipboard ("something else");
              EXPECT_TRUE (w.pressOn (w.content().knobs[3]->slider, key));
              EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard().toStdString(), w.curve());
          } },
        { { "Anywhere", "Ctrl+V" }, [] (Window& w, const juce::KeyPress& key)
          {
              // The guide's own example of curve text.
              juce::SystemClipboard::copyTextToClipboard ("0,0; 0.3,0.8; 1,1");
              EXPECT_TRUE (w.pressOn (w.content().knobs[3]->slider, key));
              // The blanks after the semicolons are accepted, and the curve is printed back with
              // four decimals and no blanks.
              EXPECT_EQ (w.curve(), "0.0000,0.0000;0.3000,0.8000;1.0000,1.0000;");

              const auto installed = w.curve();
              juce::SystemClipboard::copyTextToClipboard ("not a curve");
              // The result is left unchecked; what counts is that the curve stays as it was. The
              // focus is still on the dial from the paste above.
              w.press (key);
              EXPECT_EQ (w.curve(), installed);
          } },
        { { "Switch or button", "Space" }, pressesASwitch },
        { { "Switch or button", "Enter" }, pressesASwitch },
        { { "Dial or slider", "Right" }, stepsDepth (0.1f) },
        { { "Dial or slider", "Up" }, stepsDepth (0.1f) },
        { { "Dial or slider", "Left" }, stepsDepth (-0.1f) },
        { { "Dial or slider", "Down" }, stepsDepth (-0.1f) },
        { { "Dial or slider", "Enter" }, [] (Window& w, const juce::KeyPress& key)
          {
              auto& depth = w.content().knobs[3]->slider;
              EXPECT_TRUE (w.pressOn (depth, key));
              // The focus must have moved to a text field, and the parent check below ties that
              // field to this dial and not to some other control.
              auto* typing = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
              ASSERT_NE (typing, nullptr);
              EXPECT_TRUE (depth.isParentOf (typing));
          } },
        { { "List box", "Up" }, nudgesSyncedLength (1.0f) },
        { { "List box", "Left" }, nudgesSyncedLength (1.0f) },
        { { "List box", "Down" }, nudgesSyncedLength (3.0f) },
        { { "List box", "Right" }, nudgesSyncedLength (3.0f) },
        { { "List box", "Enter" }, [] (Window& w, const juce::KeyPress& key)
          {
              auto& box = w.content().programBox;
              EXPECT_TRUE (w.pressOn (box, key));
              // Tells only that the box has asked for its list. The menu itself appears later,
              // which is why the check goes on to pump the message loop.
              EXPECT_TRUE (box.isPopupActive());
              // The list opens on the message loop; closing it is the proof it opened.
              EXPECT_TRUE (Window::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
          } },
        { { "Shape strip", "Left" }, movesFocus (&ui::Content::shapeStrip, 9, 8) },
        { { "Shape strip", "Right" }, movesFocus (&ui::Content::shapeStrip, 9, 10) },
        { { "Shape strip", "Up" }, movesFocus (&ui::Content::shapeStrip, 10, 2) },
        { { "Shape strip", "Down" }, movesFocus (&ui::Content::shapeStrip, 2, 10) },
        { { "Shape strip", "Space" }, installsAShape },
        { { "Shape strip", "Enter" }, installsAShape },
        { { "Pattern grid", "Left" }, movesFocus (&ui::Content::patternView, 5, 4) },
        { { "Pattern grid", "Up" }, movesFocus (&ui::Content::patternView, 5, 4) },
        { { "Pattern grid", "Right" }, movesFocus (&ui::Content::patternView, 5, 6) },
        { { "Pattern grid", "Down" }, movesFocus (&ui::Content::patternView, 5, 6) },
        { { "Pattern grid", "Space" }, switchesAStep },
        { { "Pattern grid", "Enter" }, switchesAStep },
        { { "Curve view", "Page Up" }, picks (2, 1) },
        { { "Curve view", "Page Down" }, picks (1, 2) },
        { { "Curve view", "Home" }, picks (2, 0) },
        { { "Curve view", "End" }, picks (1, 3) },
        { { "Curve view", "Left" }, movesThirdPointBy (-0.01f, 0.0f) },
        { { "Curve view", "Right" }, movesThirdPointBy (0.01f, 0.0f) },
        { { "Curve view", "Up" }, movesThirdPointBy (0.0f, 0.01f) },
        { { "Curve view", "Down" }, movesThirdPointBy (0.0f, -0.01f) },
        { { "Curve view", "Shift+Left" }, movesThirdPointBy (-0.001f, 0.0f) },
        { { "Curve view", "Shift+Right" }, movesThirdPointBy (0.001f, 0.0f) },
        { { "Curve view", "Shift+Up" }, movesThirdPointBy (0.0f, 0.001f) },
        { { "Curve view", "Shift+Down" }, movesThirdPointBy (0.0f, -0.001f) },
        { { "Curve view", "Delete" }, removesAPoint },
        { { "Curve view", "Backspace" }, removesAPoint },
        { { "Curve view", "Insert" }, [] (Window& w, const juce::KeyPress& key)
          {
              // Insert works between the picked point, index 1 at x = 0.1, and the one after it.
              pickPoint (w, 1);
              EXPECT_TRUE (w.press (key));
              const auto points = w.processor.getCurvePoints();
              ASSERT_EQ (points.size(), 5u);
              EXPECT_NEAR (points[2].x, 0.275f, 1.0e-4f);   // halfway from 0.1 to 0.45
              // The new point takes index 2 and becomes the picked one, so the next key would act
              // on it.
              EXPECT_EQ (w.content().curveView.keyIndex, 2);
          } },
    };

    return table;
}

std::string describe (const std::vector<KeyRow>& rows)
{
    // One indented line per entry, so that a failure message lists every row that does not fit.
    std::string text;

    for (const auto& row : rows)
        text += "  " + row.where + " | " + row.key + "\n";

    return text;
}

} // namespace

TEST (GuideAgainstEditor, TheGuideNamesExactlyTheKeysTheEditorIsCheckedFor)
{
    auto documented = guideKeyRows();
    ASSERT_FALSE (documented.empty()) << "no keyboard table after <!-- keyboard-map --> in docs/user-guide.md";
    // The duplicate search and the set differences below both need sorted input. The list from
    // checks() needs no sorting, as a map already yields its keys in this order.
    std::sort (documented.begin(), documented.end());

    // Equal rows lie next to each other after the sort, so looking at neighbours finds every
    // repeat.
    EXPECT_EQ (std::adjacent_find (documented.begin(), documented.end()), documented.end()) << "a key is listed twice";

    std::vector<KeyRow> known;

    for (const auto& entry : checks())
        known.push_back (entry.first);

    // Two one-way differences, so a failure names the side at fault. A key renamed in the guide
    // alone appears in both: its new spelling only in the guide, its old one only among the
    // checks.
    std::vector<KeyRow> onlyInGuide, onlyChecked;
    std::set_difference (documented.begin(), documented.end(), known.begin(), known.end(), std::back_inserter (onlyInGuide));
    std::set_difference (known.begin(), known.end(), documented.begin(), documented.end(), std::back_inserter (onlyChecked));

    EXPECT_TRUE (onlyInGuide.empty()) << "in the guide's table, but nothing checks the editor does it:\n" << describe (onlyInGuide);
    EXPECT_TRUE (onlyChecked.empty()) << "the editor handles these, but the guide's table leaves them out:\n" << describe (onlyChecked);
}

TEST (GuideAgainstEditor, EveryKeyInTheGuideDoesWhatItsRowSays)
{
    const auto documented = guideKeyRows();
    ASSERT_FALSE (documented.empty());

    for (const auto& row : documented)
    {
        SCOPED_TRACE (row.where + " | " + row.key);
        const auto key = keyPressFor (row.key);
        // Stops the whole test, so the rows after an unreadable key are not tried in that run.
        ASSERT_TRUE (key.has_value()) << "the guide writes a key this test cannot send: " << row.key;

        const auto check = checks().find (row);

        if (check == checks().end())
            continue;   // reported by the test above

        // A new window for each row, because the checks change curve, parameters, focus and undo
        // history and rely on the values of a fresh processor.
        Window window;
        ASSERT_NE (window.editor->getPeer(), nullptr) << "the window needs a display";
        check->second (window, *key);
    }
}

//==============================================================================
namespace
{

/** Every quoted text of the guide's screen-reader section. */
juce::StringArray guideScreenReaderTexts()
{
    const auto guide = juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("docs/user-guide.md").loadFileAsString();
    // The section ends at the next second-level heading. A deeper "### " heading does not end it,
    // since the searched text needs the blank right after two signs.
    const auto section = guide.fromFirstOccurrenceOf ("### Screen readers", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    juce::StringArray quoted;

    // Line breaks become blanks, so a title that the guide wraps onto a second line still matches
    // the control's single-line text.
    for (auto rest = section.replace ("\n", " "); rest.containsChar ('"');)
    {
        // Each round uses up one pair of quotes: from 'say "A" or "B"' the first takes A and
        // leaves ' or "B"' for the second. After an opening quote without a partner, all the
        // remaining text is taken as one entry and the loop ends.
        rest = rest.fromFirstOccurrenceOf ("\"", false, false);
        quoted.add (rest.upToFirstOccurrenceOf ("\"", false, false));
        rest = rest.fromFirstOccurrenceOf ("\"", false, false);
    }

    return quoted;
}

/** Titles, descriptions and values JUCE's accessibility layer serves for c and everything inside it. */
void collectAccessibleTexts (juce::Component& c, juce::StringArray& texts)
{
    // The handler can be null for a component that takes no part in accessibility. Its children
    // are visited all the same, so a silent container does not hide the controls inside it.
    if (auto* handler = c.getAccessibilityHandler())
    {
        texts.add (handler->getTitle());
        texts.add (handler->getDescription());

        // Only controls that expose a value have this interface; the others add a title and a
        // description alone.
        if (auto* value = handler->getValueInterface())
            texts.add (value->getCurrentValueAsString());
    }

    for (auto* child : c.getChildren())
        collectAccessibleTexts (*child, texts);
}

} // namespace

TEST (GuideAgainstEditor, EveryTitleTheGuideQuotesForScreenReadersIsOneTheEditorServes)
{
    const auto quoted = guideScreenReaderTexts();
    // Without a minimum, a renamed heading would leave the list empty and the loop below would
    // pass with nothing compared.
    ASSERT_GE (quoted.size(), 10) << "no quoted titles under ### Screen readers in docs/user-guide.md";

    // The guide's examples: the second curve point picked, the default pattern.
    Window window;
    ASSERT_NE (window.editor->getPeer(), nullptr) << "the window needs a display";
    // The picked point is part of what the curve view says, so the texts must be collected after
    // this.
    pickPoint (window, 1);

    juce::StringArray served;
    collectAccessibleTexts (*window.editor, served);

    for (const auto& text : quoted)
        EXPECT_TRUE (served.contains (text)) << "the guide quotes \"" << text << "\", which no control says";
}

TEST (GuideAgainstEditor, TheGuidesStatusLineMessagesAreTheOnesTheEditorShowsInTheirStates)
{
    // The Message and Lamp columns of the table after "**The status line.**".
    const auto guide = juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("docs/user-guide.md").loadFileAsString();
    juce::StringArray lines;
    lines.addLines (guide.fromFirstOccurrenceOf ("**The status line.**", false, false));
    std::map<std::string, std::string> documented;   // message -> lamp colour's name

    for (int i = 0; i < lines.size(); ++i)
    {
        // Rows are recognised by how their message begins, which skips the table's header and
        // separator as well as the prose around them.
        if (! lines[i].startsWith ("| SC input"))
            continue;

        juce::StringArray cells;
        cells.addTokens (lines[i].substring (1), "|", "");
        // A message listed twice keeps its last lamp only and counts once in the size compared
        // below.
        documented[trimmed (cells[0])] = trimmed (cells[1]);
    }

    // Each state the editor tells apart, as the processor publishes it.
    const struct { bool connected; float silentSeconds; bool playing; const char* message; const char* lamp; juce::Colour colour; } states[] = {
        { false, 0.0f, true, "SC input: not connected", "orange", ui::palette::orange },
        { true, 3.0f, true, "SC input: no signal", "pink", ui::palette::pink },
        { true, 3.0f, false, "SC input: connected", "cyan", ui::palette::cyan },
        { true, 0.5f, true, "SC input: signal OK", "green", ui::palette::green },
    };

    // Together with the lookup of each message in the loop, equal counts mean that the guide has
    // no message beyond these.
    EXPECT_EQ (documented.size(), std::size (states)) << "one row per message";
    // One window serves all states, since every round stores all three values afresh and nothing
    // carries over from the round before.
    Window window;

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.message);
        window.processor.scConnected.store (state.connected);
        window.processor.scSilentSeconds.store (state.silentSeconds);
        window.processor.hostPlaying.store (state.playing);
        // The editor reads the published values on its timer, so a tick by hand brings them into
        // the label and the lamp without waiting. Three silent seconds must show as "no signal"
        // while the host plays but as "connected" when it is stopped.
        window.content().timerCallback();

        EXPECT_EQ (window.content().statusLabel.getText().toStdString(), state.message);
        EXPECT_EQ (window.content().statusLamp.colour, state.colour);
        // Asserted before the lookup below, as operator[] on a map would add an empty entry for a
        // message that is absent.
        ASSERT_EQ (documented.count (state.message), 1u) << "the guide's table leaves this message out";
        EXPECT_EQ (documented[state.message], state.lamp);
    }
}
