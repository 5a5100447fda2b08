/*
 * Paints a whole editor window into an image and compares it, pixel for pixel, with a second
 * window opened on the same processor once the state has changed. The first window has drawn a
 * frame before the change, so it may hold images that are out of date; the second starts with
 * none. The timer callbacks are called by hand, because the window learns of processor changes
 * through them. A table of changes drives one test and a run of window widths the other.
 */
#include "EditorPixels.h"
#include "ViewTestHelpers.h"

#include "curve/CurveShapes.h"
#include "editor/QuillfenEditor.h"

#include <functional>

using namespace quillfen::editortest;

namespace
{

// The window keeps parts that cost much to draw and rarely change as images. Whatever
// changes, the next frame must look exactly like the first frame of a window opened
// in that state; a kept image that missed the change shows as a difference.
struct Window
{
    Window (QuillfenSidechain& processor, int width)
    {
        // Set before the editor is built, so that it can open at this width.
        processor.apvts.state.setProperty ("uiW", width, nullptr);
        editor = std::make_unique<QuillfenEditor> (processor);
        tick();
    }

    ui::Content& content() { return editor->content; }

    // The timers that follow the processor; meters and lamps stay at rest in both windows.
    void tick()
    {
        content().timerCallback();
        content().curveView.timerCallback();
        content().shapeStrip.timerCallback();
    }

    juce::Image frame()
    {
        // Cleared and held in software memory, so two frames differ only where their painting
        // does.
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    std::unique_ptr<QuillfenEditor> editor;
};

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // Pixels of different sizes cannot be paired, so a mismatch counts all of a's pixels as
    // different, which fails the checks for 0.
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();

    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;

    return count;
}

void setPlain (QuillfenSidechain& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // On a null parameter ASSERT_NE leaves only this helper: the failure is recorded with the id,
    // and the change that called it runs on.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void hoverShape (Window& window, int cell)
{
    auto& strip = window.content().shapeStrip;
    // Cell 11 is column 11 % 8 = 3 in row 11 / 8 = 1, so x is three steps of cellWidth + 6 plus
    // 30, and y is 34 + 40 = 74.
    const auto cellWidth = ((float) strip.getWidth() - 70.0f) / 8.0f;
    strip.mouseMove (quillfen::viewtest::mouseAt (strip, { (float) (cell % 8) * (cellWidth + 6.0f) + 30.0f,
                                                           (float) (cell / 8) * 34.0f + 40.0f }));
}

struct Change
{
    const char* what;
    std::function<void (QuillfenSidechain&, Window&)> apply;
    std::function<void (Window&)> alsoInFreshWindow;   // what the fresh window needs besides the processor's state
};

const Change changes[] = {
    { "the host moves a knob's parameter", [] (QuillfenSidechain& p, Window& w) { setPlain (p, "thr", -12.5f); w.tick(); }, {} },
    { "the host switches a trigger off", [] (QuillfenSidechain& p, Window& w) { setPlain (p, "usesc", 0.0f); w.tick(); }, {} },
    { "a program change", [] (QuillfenSidechain& p, Window& w) { p.setCurrentProgram (4); w.tick(); }, {} },
    { "the free length is changed while hidden, then shown again",
      [] (QuillfenSidechain& p, Window& w)
      {
          setPlain (p, "lenmode", 1.0f);
          w.tick();
          // Gives the window a chance to keep an image with the old length. The new length and the
          // switch back then arrive in a single tick, so the window gets no tick for the length
          // while it is hidden.
          w.frame();
          setPlain (p, "lenmode", 0.0f);
          w.tick();
          setPlain (p, "lenms", 420.0f);
          setPlain (p, "lenmode", 1.0f);
          w.tick();
      }, {} },
    { "a shape installed from the strip",
      [] (QuillfenSidechain& p, Window& w) { p.setCurvePoints (quillfen::getShapePoints (9)); w.tick(); }, {} },
    { "the sidechain goes missing",
      [] (QuillfenSidechain& p, Window& w) { p.scConnected = false; w.tick(); }, {} },
    { "the pointer over a shape", [] (QuillfenSidechain&, Window& w) { hoverShape (w, 11); },
      [] (Window& w) { hoverShape (w, 11); } },
};

TEST (KeptImagesTest, EveryChangeShowsAsInAFreshWindow)
{
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);

        QuillfenSidechain processor;
        processor.scConnected = true;
        Window window (processor, 1000);
        // Without this frame nothing would have been kept yet, and nothing could be out of date
        // after the change.
        window.frame();

        change.apply (processor, window);
        const auto seen = window.frame();

        // Shares the processor, so it opens in the changed state. The frame in seen is already
        // taken, so opening this window cannot alter it.
        Window fresh (processor, 1000);
        // Most changes leave this function empty, and calling an empty std::function throws.
        if (change.alsoInFreshWindow)
            change.alsoInFreshWindow (fresh);

        const auto expected = fresh.frame();
        EXPECT_EQ (differingPixels (seen, expected), 0);
        dumpForInspection (seen, juce::String ("kept-") + juce::String (change.what).replace (" ", "-"));
    }
}

TEST (KeptImagesTest, AResizedWindowLooksAsOneOpenedAtThatSize)
{
    QuillfenSidechain processor;
    Window window (processor, 1000);

    for (const auto width : { 2000, 650, 1000, 777 })
    {
        SCOPED_TRACE (width);
        window.frame();
        Window fresh (processor, width);
        // The height is taken from the fresh editor, so both frames have the same bounds. The same
        // window goes through all the widths, 1000 to 2000, 650, 1000 and 777, and draws at the
        // old size before each step.
        window.editor->setSize (fresh.editor->getWidth(), fresh.editor->getHeight());

        EXPECT_EQ (differingPixels (window.frame(), fresh.frame()), 0);
    }
}

} // namespace
