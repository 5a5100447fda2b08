// Undo, redo, copy and paste of the curve as a person meets them: the window on the
// desktop, keys sent through its peer to whatever has the focus and passed up from
// there, edits made with the mouse on the curve view and the shape strip.

#include "editor/ViewTestHelpers.h"

#include "curve/CurveShapes.h"
#include "curve/CurveText.h"
#include "editor/QuillfenEditor.h"
#include "editor/ui/CurveCommands.h"
#include "hosting/WindowCapture.h"

#include <memory>

using quillfen::CurvePoint;
using namespace quillfen::viewtest;

namespace
{

using M = juce::ModifierKeys;

// commandModifier is Ctrl on Linux and Windows and Cmd on macOS. The redo key carries an
// upper-case Z because a real key press with Shift held delivers it that way.
const juce::KeyPress ctrlZ ('z', M::commandModifier, 'z');
const juce::KeyPress ctrlShiftZ ('Z', M::commandModifier | M::shiftModifier, 'Z');
const juce::KeyPress ctrlY ('y', M::commandModifier, 'y');
const juce::KeyPress ctrlC ('c', M::commandModifier, 'c');
const juce::KeyPress ctrlV ('v', M::commandModifier, 'v');

// At 640 x 258 the plot spans x 46..624 and y 30..230.
juce::Point<float> screenOf (CurvePoint p) { return { 46.0f + 578.0f * p.x, 230.0f - 200.0f * p.y }; }

// Curves are compared as formatted text, so two of them count as equal when they print alike, and
// a failed expectation shows the points.
std::string textOf (const std::vector<CurvePoint>& points) { return quillfen::formatCurveText (points); }

// The processor lives as long as the fixture while the window can be closed and opened again on
// it. The editor is declared after the processor it refers to, so it is also destroyed first.
struct CurveEditingKeysTest : ::testing::Test
{
    CurveEditingKeysTest() { open(); }
    ~CurveEditingKeysTest() override { close(); }

    void open()
    {
        // Set before the editor is built. The pixel numbers in screenOf hold for a curve view of
        // 640 x 258 only, so another window width would move every mouse position off its target.
        processor.apvts.state.setProperty ("uiW", 1000, nullptr);
        editor = std::make_unique<QuillfenEditor> (processor);
        // Without a window manager some of JUCE's window properties fail harmlessly.
        quillfen::hosting::installHostXErrorHandler();
        // The order matters: the peer that press() needs exists only once the editor is on the
        // desktop, and JUCE gives keyboard focus only to a component that is showing.
        editor->addToDesktop (0);
        editor->setVisible (true);
        content().grabKeyboardFocus();
    }

    void close()
    {
        // The destructor calls close() as well, so it has to cope with an editor that is already
        // gone.
        if (editor != nullptr)
            editor->removeFromDesktop();

        editor.reset();
    }

    ui::Content& content() { return editor->content; }
    ui::CurveView& view() { return content().curveView; }

    // True when some component used the key. The peer hands it to the focused component and then
    // to its parents. False means that nobody wanted it or that there is no peer, which is why the
    // first test asserts the peer before relying on a false result.
    bool press (const juce::KeyPress& key)
    {
        auto* peer = editor->getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    std::string installed() { return textOf (processor.getCurvePoints()); }

    // One whole gesture: press at from, one move per entry of path, release at the last entry. The
    // path must not be empty, since the release position is read from its last element.
    void drag (CurvePoint from, std::initializer_list<CurvePoint> path)
    {
        view().mouseDown (mouseAt (view(), screenOf (from)));

        for (const auto& p : path)
            view().mouseDrag (mouseAt (view(), screenOf (p)));

        view().mouseUp (mouseAt (view(), screenOf (*(path.end() - 1))));
    }

    QuillfenSidechain processor;
    std::unique_ptr<QuillfenEditor> editor;
};

TEST_F (CurveEditingKeysTest, EveryEditIsOneStepThatTheKeysUndoAndRedo)
{
    ASSERT_NE (editor->getPeer(), nullptr) << "the window needs a display";
    // seen[k] is the curve after k edits and seen[0] the untouched start, so undo walks down this
    // list and redo walks up it.
    std::vector<std::string> seen { installed() };   // program 0: (0,0) (0.1,0) (0.45,0.55) (1,1)

    // Three moves but a single entry in seen: the whole gesture has to come back with one undo.
    drag ({ 0.45f, 0.55f }, { { 0.5f, 0.6f }, { 0.55f, 0.7f }, { 0.6f, 0.8f } });
    seen.push_back (installed());

    view().mouseDoubleClick (mouseAt (view(), screenOf ({ 0.8f, 0.3f }), {}, 2));
    seen.push_back (installed());

    // Aimed at the point that the drag above left at (0.6, 0.8).
    view().mouseDown (rightClickAt (view(), screenOf ({ 0.6f, 0.8f })));
    view().mouseUp (rightClickAt (view(), screenOf ({ 0.6f, 0.8f })));
    seen.push_back (installed());

    auto& strip = content().shapeStrip;
    // Cells are counted from 0 and lie 77.25 apart from x = 14, so this press lands at 14 + 231.75
    // + 30 = 275.75, inside cell 3.
    strip.mouseDown (mouseAt (strip, { 14.0f + 3.0f * 77.25f + 30.0f, 42.0f }));   // shape 3
    seen.push_back (installed());
    ASSERT_EQ (installed(), textOf (quillfen::normaliseCurvePoints (quillfen::getShapePoints (3))));

    juce::SystemClipboard::copyTextToClipboard ("0,0.2;0.5,0.1;1,0.9;");
    EXPECT_TRUE (press (ctrlV));
    seen.push_back (installed());

    // If two neighbouring entries were equal, the loops below could not tell a working undo from
    // one that did nothing.
    for (size_t k = 1; k < seen.size(); ++k)
        ASSERT_NE (seen[k], seen[k - 1]) << "edit " << k << " changed the curve";

    // Back to the start one step at a time, and no further; the graph follows at once.
    for (size_t k = seen.size() - 1; k-- > 0;)
    {
        // With six entries k runs from 4 down to 0, which makes five undos for five edits.
        EXPECT_TRUE (press (ctrlZ));
        EXPECT_EQ (installed(), seen[k]);
        // Read without calling the view's timer first, so the key itself must have refreshed the
        // graph.
        EXPECT_EQ (textOf (view().points), seen[k]);
    }

    EXPECT_FALSE (press (ctrlZ)) << "nothing left to undo: the key goes on to the host";
    EXPECT_EQ (installed(), seen[0]);

    // Both redo keys, from a control that has the focus.
    content().programBox.grabKeyboardFocus();
    // Without this check the keys might still be going to the content itself, and the way up from
    // a child control would go untested.
    ASSERT_TRUE (content().programBox.hasKeyboardFocus (false));

    for (size_t k = 1; k < seen.size(); ++k)
    {
        // Odd steps use Ctrl+Y and even ones Ctrl+Shift+Z, so both keys have to work on the same
        // history.
        EXPECT_TRUE (press (k % 2 == 0 ? ctrlShiftZ : ctrlY));
        EXPECT_EQ (installed(), seen[k]);
    }

    EXPECT_FALSE (press (ctrlY));
}

TEST_F (CurveEditingKeysTest, AClickThatMovesNothingAddsNoStep)
{
    // This install is itself an undo step, the one that the single undo at the end must take back.
    curveedits::install (processor, { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    // Lets the view take up the installed curve, so that the presses below meet a handle at (0.5,
    // 0.5).
    view().timerCallback();
    const auto before = installed();

    // A press and release on a handle, and a drag that cannot move the first point's level past 0.
    drag ({ 0.5f, 0.5f }, { { 0.5f, 0.5f } });
    drag ({ 0.0f, 0.0f }, { { 0.0f, -0.2f }, { 0.0f, -0.4f } });
    view().mouseDown (mouseAt (view(), screenOf ({ 0.5f, 0.5f })));
    view().mouseUp (mouseAt (view(), screenOf ({ 0.5f, 0.5f })));
    EXPECT_EQ (installed(), before);

    EXPECT_TRUE (press (ctrlZ));
    // This is the starting curve of four points. Had a click added a step, the undo would have
    // stopped at the three-point curve.
    EXPECT_EQ (installed(), textOf ({ { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } }))
        << "the one undo goes straight past the clicks";
}

TEST_F (CurveEditingKeysTest, TheHistoryOutlivesTheWindow)
{
    drag ({ 0.45f, 0.55f }, { { 0.45f, 0.2f } });
    const auto edited = installed();
    const auto original = textOf ({ { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } });

    // Destroys the editor and everything it owns, so the history can only survive on the
    // processor's side. Undo is tried after the first reopening and redo after the second, which
    // covers both directions.
    close();
    open();

    EXPECT_TRUE (press (ctrlZ));
    EXPECT_EQ (installed(), original);
    EXPECT_EQ (textOf (view().points), original);

    close();
    open();

    EXPECT_TRUE (press (ctrlShiftZ));
    EXPECT_EQ (installed(), edited);
}

TEST_F (CurveEditingKeysTest, KeysDoNothingDuringADrag)
{
    drag ({ 0.45f, 0.55f }, { { 0.45f, 0.2f } });
    const auto edited = installed();

    view().mouseDown (mouseAt (view(), screenOf ({ 0.45f, 0.2f })));
    view().mouseDrag (mouseAt (view(), screenOf ({ 0.45f, 0.3f })));
    // The mouse button is still down, so the key must be refused and leave the history alone.
    EXPECT_FALSE (press (ctrlZ));
    // The drag installs its curve while it is still going on, not only on release.
    EXPECT_NE (installed(), edited);
    view().mouseUp (mouseAt (view(), screenOf ({ 0.45f, 0.3f })));

    EXPECT_TRUE (press (ctrlZ));
    // One undo leads back to the point at (0.45, 0.2), not to the starting curve: the second drag
    // is one step, and the key refused in the middle of it used none up.
    EXPECT_EQ (installed(), edited);
}

TEST_F (CurveEditingKeysTest, CopyPutsTheSavedCurveTextOnTheClipboard)
{
    curveedits::install (processor, quillfen::getShapePoints (9));
    // Different text beforehand, so that a copy which does nothing cannot pass.
    juce::SystemClipboard::copyTextToClipboard ("something else");

    EXPECT_TRUE (press (ctrlC));

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), xml->getStringAttribute ("curve"));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard().toStdString(), installed());
}

TEST_F (CurveEditingKeysTest, PasteInstallsCurveTextAsARestoreWouldAndNothingElse)
{
    // Copied from one instance, pasted into another: the same curve.
    QuillfenSidechain other;
    other.setCurvePoints (quillfen::getShapePoints (11));
    juce::SystemClipboard::copyTextToClipboard (quillfen::formatCurveText (other.getCurvePoints()));
    EXPECT_TRUE (press (ctrlV));
    EXPECT_EQ (installed(), textOf (other.getCurvePoints()));

    // Out of order and out of range, as typed: normalised like a restore of the same text.
    const juce::String typed ("  1,1.5; 0.5,0.25;0.2,-1;0.7,0.25\n");
    // The first x is the largest, and the levels 1.5 and -1 lie outside 0 to 1. The expected
    // result is not spelled out but taken from a real restore below, so the two ways in cannot
    // drift apart.
    juce::SystemClipboard::copyTextToClipboard (typed);
    EXPECT_TRUE (press (ctrlV));

    QuillfenSidechain restored;
    {
        // Starts from a genuine saved state and swaps only the curve attribute, so the restore
        // differs from an ordinary one in nothing else.
        juce::MemoryBlock block;
        restored.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        xml->setAttribute ("curve", typed);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        restored.setStateInformation (changed.getData(), (int) changed.getSize());
    }
    EXPECT_EQ (installed(), textOf (restored.getCurvePoints()));

    // Any other text changes nothing, not even the install counter.
    for (const auto* text : { "", "hello", "0.5,0.5;", "Depth 3, 4; thanks", "0,0;1,1; and more" })
    {
        SCOPED_TRACE (text);
        juce::SystemClipboard::copyTextToClipboard (text);
        // Comparing curves alone would miss an install of the same curve again; the counter shows
        // that none took place.
        const auto version = processor.stagedTableVersion.load();
        const auto before = installed();

        EXPECT_FALSE (press (ctrlV));
        EXPECT_EQ (processor.stagedTableVersion.load(), version);
        EXPECT_EQ (installed(), before);
    }

    // The paste is one undo step.
    EXPECT_TRUE (press (ctrlZ));
    // The undo lands on the curve pasted first, so the five refused texts left no steps of their
    // own.
    EXPECT_EQ (installed(), textOf (other.getCurvePoints()));
}

TEST (CurveCommandKeys, MapsTheEditingKeys)
{
    struct Case { juce::KeyPress key; ui::CurveCommand command; };

    // Ctrl with a capital Z but no Shift, as Caps Lock gives, is still undo. An added Alt, or
    // Shift with Y, makes the key no command. Several entries have no text character, so the
    // mapping must work from key code and modifiers.
    const Case cases[] = {
        { ctrlZ, ui::CurveCommand::undo },
        { juce::KeyPress ('Z', M::commandModifier, 0), ui::CurveCommand::undo },
        { ctrlShiftZ, ui::CurveCommand::redo },
        { ctrlY, ui::CurveCommand::redo },
        { ctrlC, ui::CurveCommand::copy },
        { ctrlV, ui::CurveCommand::paste },
        { juce::KeyPress ('z', 0, 'z'), ui::CurveCommand::none },
        { juce::KeyPress ('z', M::altModifier | M::commandModifier, 0), ui::CurveCommand::none },
        { juce::KeyPress ('y', M::commandModifier | M::shiftModifier, 0), ui::CurveCommand::none },
        { juce::KeyPress ('x', M::commandModifier, 0), ui::CurveCommand::none },
        { juce::KeyPress (juce::KeyPress::leftKey, M::commandModifier, 0), ui::CurveCommand::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ui::curveCommandFor (c.key), c.command) << c.key.getTextDescription();
}

} // namespace
