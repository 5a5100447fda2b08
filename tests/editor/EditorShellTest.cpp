/*
 * Checks the plug-in window's shell: the size it opens at, how it scales its content and what it
 * stores. The width is kept as the property "uiW" in the processor's state; the editor reads it
 * when it is built, limits it and writes it back on opening and on each resize. Height follows
 * from the 1000 x 690 design, and one scale transform fits the fixed-size content to the window.
 * Tests therefore set the property before calling open.
 */
#include "EditorPixels.h"

#include "editor/QuillfenEditor.h"
#include "editor/ui/Palette.h"

#include <memory>

using namespace quillfen::editortest;
namespace palette = ui::palette;

namespace
{

struct EditorShellTest : ::testing::Test
{
    std::unique_ptr<QuillfenEditor> open() { return std::make_unique<QuillfenEditor> (processor); }

    // Read from the processor and not the editor, so it can still be checked once the window is
    // gone.
    juce::var savedWidth() const { return processor.apvts.state.getProperty ("uiW"); }

    QuillfenSidechain processor;
};

TEST_F (EditorShellTest, OpensAtTheSavedWidthWithinItsLimits)
{
    struct Case { juce::var saved; int w, h; };

    // Heights are width * 0.69, rounded: 360 gives 248.4 and so 248. Widths outside 360..2000 are
    // moved to the nearer limit.
    const Case cases[] = {
        { juce::var(), 500, 345 },      // absent
        { 200,  360, 248 },             // set directly, so below the constrainer's minimum height
        { 3000, 2000, 1380 },
        { 1000, 1000, 690 },
        { 650,  650, 449 },             // 448.5 rounds up
        { 360,  360, 248 },
        { 2000, 2000, 1380 },
    };

    for (const auto& c : cases)
    {
        // Opening an editor stores a width, so the property has to be removed again for the case
        // that needs it absent.
        if (c.saved.isVoid())
            processor.apvts.state.removeProperty ("uiW", nullptr);
        else
            processor.apvts.state.setProperty ("uiW", c.saved, nullptr);

        auto editor = open();
        SCOPED_TRACE (c.saved.toString());

        EXPECT_EQ (editor->getWidth(), c.w);
        EXPECT_EQ (editor->getHeight(), c.h);
        // The open itself writes the width back.
        EXPECT_EQ ((int) savedWidth(), c.w);
    }
}

TEST_F (EditorShellTest, ContentIsTheDesignCanvasScaledByOneTransform)
{
    for (const int width : { 500, 1000, 650, 2000 })
    {
        processor.apvts.state.setProperty ("uiW", width, nullptr);
        auto editor = open();

        // The scale depends on the width alone: 650 gives 0.65. The content's own bounds must stay
        // at the design size.
        const auto s = (float) width / 1000.0f;
        EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 1000, 690));
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (s)) << width;
        EXPECT_EQ (editor->getLocalArea (&editor->content, editor->content.getLocalBounds()).getWidth(), width);
    }

    processor.apvts.state.setProperty ("uiW", 1000, nullptr);
    // The temporary editor lives until the end of the whole statement, so the transform is still
    // valid when it is tested.
    EXPECT_TRUE (open()->content.getTransform().isIdentity());
}

TEST_F (EditorShellTest, EveryResizeRewritesTheWidthAndTheScale)
{
    auto editor = open();

    editor->setSize (800, 552);
    EXPECT_EQ ((int) savedWidth(), 800);
    EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (0.8f));

    editor->setSize (1234, 851);
    EXPECT_EQ ((int) savedWidth(), 1234);

    // The width travels with the saved state, and the next window opens at it.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The first window is closed and a second processor takes the saved block, so the width can
    // only have come through the state.
    editor.reset();

    QuillfenSidechain restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    QuillfenEditor reopened (restored);
    EXPECT_EQ (reopened.getWidth(), 1234);
    EXPECT_EQ (reopened.getHeight(), 851);
}

TEST_F (EditorShellTest, HostResizesKeepTheRatioWithinTheLimits)
{
    auto editor = open();

    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (editor->getConstrainer(), &editor->constrainer);
    EXPECT_DOUBLE_EQ (editor->constrainer.getFixedAspectRatio(), 1000.0 / 690.0);

    // Too large, too small, and off the ratio in either direction; each request starts from the
    // size the previous one left.
    const juce::Rectangle<int> requests[] = { { 0, 0, 3000, 3000 }, { 0, 0, 100, 100 }, { 0, 0, 800, 800 },
                                              { 0, 0, 1200, 400 }, { 0, 0, 725, 500 } };

    for (const auto& request : requests)
    {
        editor->setBoundsConstrained (request);
        const auto w = editor->getWidth();
        const auto h = editor->getHeight();
        SCOPED_TRACE (request.toString() + " gave " + juce::String (w) + " x " + juce::String (h));

        EXPECT_GE (w, 360);
        EXPECT_LE (w, 2000);
        // One more than the 248 reached by opening at 360, since here the constrainer's own
        // minimum applies.
        EXPECT_GE (h, 249);
        EXPECT_LE (h, 1380);
        // Whole-pixel sizes cannot hit the ratio exactly: 360 x 249 gives 1.446 against 1.449.
        EXPECT_NEAR ((double) w / (double) h, 1000.0 / 690.0, 0.01);
        EXPECT_EQ ((int) savedWidth(), w);
    }
}

// JUCE looks up the parent chain for a look-and-feel, so setting it on the editor is enough for a
// slider nested several levels down.
TEST_F (EditorShellTest, TheLookAndFeelReachesEveryControl)
{
    auto editor = open();

    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lnf);
    EXPECT_EQ (&editor->content.scToggle.getLookAndFeel(), &editor->lnf);
    EXPECT_EQ (&editor->content.knobs[4]->slider.getLookAndFeel(), &editor->lnf);
}

TEST_F (EditorShellTest, HalfSizeWindowShowsTheWholeCanvasScaled)
{
    processor.apvts.state.setProperty ("uiW", 500, nullptr);
    auto editor = open();
    editor->content.timerCallback();

    const auto image = snapshot (*editor, juce::Colours::magenta);
    dumpForInspection (image, "editor-500");

    // Design (665, 320) inside the TRIGGER panel, (655, 200) the gap beside it,
    // (5, 5) the window's margin: all land at half their coordinates.
    EXPECT_TRUE (pixelNear (image, 332, 160, palette::panel, 2));
    EXPECT_TRUE (pixelNear (image, 327, 100, palette::bg, 2));
    EXPECT_TRUE (pixelNear (image, 2, 2, palette::bg, 0));
    // Magenta is only the backdrop, so a single pixel of it would mean the editor left part of its
    // area unpainted.
    EXPECT_EQ (countNear (image, image.getBounds(), juce::Colours::magenta, 0), 0);
}

TEST_F (EditorShellTest, CreateEditorGivesTheNeonWindow)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<QuillfenEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 500);

    // The processor remembers its active editor, so it must be told before the object is
    // destroyed; otherwise it would keep a dangling pointer.
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    // Opened and closed again, as hosts do.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> again (processor.createEditorIfNeeded());
        again->setSize (700, 483);
        processor.editorBeingDeleted (again.get());
    }

    // The width set in the last round outlives all the closed windows, as it is stored in the
    // processor.
    EXPECT_EQ ((int) savedWidth(), 700);
}

} // namespace
