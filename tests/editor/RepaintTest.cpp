// What the editor asks to repaint while the timers run: nothing while nothing it
// shows changes, and only the control that shows a change when one does. The
// timers are called by hand, one call per 33 ms tick, so no clock is involved.

#include "RepaintRecorder.h"

#include "editor/QuillfenEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using quillfen::viewtest::RepaintRecorder;

constexpr int kTicksPerSecond = 30;   // the window's timers run every 33 ms

struct RecordedEditor
{
    explicit RecordedEditor (int width)
    {
        processor.apvts.state.setProperty ("uiW", width, nullptr);
        editor = std::make_unique<QuillfenEditor> (processor);
        recorder = std::make_unique<RepaintRecorder> (*editor);
    }

    ~RecordedEditor()
    {
        recorder.reset();
    }

    ui::Content& content() { return editor->content; }

    /** One 33 ms tick of every timer in the window, and the frame painted after it. */
    void tick()
    {
        auto& c = content();
        c.timerCallback();
        c.curveView.timerCallback();
        c.shapeStrip.timerCallback();
        c.patternView.timerCallback();
        c.duckMeter.timerCallback();
        c.scMeter.timerCallback();
        recorder->paintPending();
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    /** Opens the window and lets the first paint and any fading settle. */
    void settle()
    {
        ticks (3 * kTicksPerSecond);
        recorder->areas.clear();
    }

    QuillfenSidechain processor;
    std::unique_ptr<QuillfenEditor> editor;
    std::unique_ptr<RepaintRecorder> recorder;
};

class IdleEditor : public ::testing::TestWithParam<int> {};

TEST_P (IdleEditor, AsksForNoRepaintForASecond)
{
    RecordedEditor window (GetParam());
    ASSERT_EQ (window.editor->getWidth(), GetParam());
    window.settle();

    window.ticks (kTicksPerSecond);
    EXPECT_TRUE (window.recorder->areas.empty()) << window.recorder->areas.size() << " areas, first "
                                                 << window.recorder->areas.front().toString();
}

INSTANTIATE_TEST_SUITE_P (Widths, IdleEditor, ::testing::Values (1000, 2000));

//==============================================================================
struct Change
{
    const char* what;
    std::function<void (QuillfenSidechain&)> apply;
    std::function<juce::Component& (ui::Content&)> shows;
};

const Change changes[] = {
    { "the host moves a knob's parameter", [] (QuillfenSidechain& p) { p.setParameterPlain ("thr", -12.5f); },
      [] (ui::Content& c) -> juce::Component& { return *c.knobs[0]; } },
    { "the host moves the free length", [] (QuillfenSidechain& p) { p.setParameterPlain ("lenmode", 1.0f); },
      [] (ui::Content& c) -> juce::Component& { return c.lenMsSlider; } },
    { "the host switches a trigger", [] (QuillfenSidechain& p) { p.setParameterPlain ("usemidi", 1.0f); },
      [] (ui::Content& c) -> juce::Component& { return c.midiToggle; } },
    { "a sidechain hit", [] (QuillfenSidechain& p) { ++p.scHitCount; },
      [] (ui::Content& c) -> juce::Component& { return c.triggerLamps[0]; } },
    { "the pattern step moves on", [] (QuillfenSidechain& p) { p.currentStep = 5; },
      [] (ui::Content& c) -> juce::Component& { return c.patternView; } },
    { "a step is set", [] (QuillfenSidechain& p) { p.setParameterPlain ("pattern", 3.0f); },
      [] (ui::Content& c) -> juce::Component& { return c.patternView; } },
    { "the sidechain level rises", [] (QuillfenSidechain& p) { p.scLevelDb = -20.0f; },
      [] (ui::Content& c) -> juce::Component& { return c.scMeter; } },
    { "the learn progress moves", [] (QuillfenSidechain& p) { p.learnState = 1; p.learnProgress = 0.25f; },
      [] (ui::Content& c) -> juce::Component& { return c.learnButton; } },
    { "the sidechain goes missing", [] (QuillfenSidechain& p) { p.scConnected = ! p.scConnected.load(); },
      [] (ui::Content& c) -> juce::Component& { return c.statusLamp; } },
    { "a duck runs", [] (QuillfenSidechain& p) { p.duckPhase = 0.3f; p.currentGain = 0.6f; },
      [] (ui::Content& c) -> juce::Component& { return c.curveView; } },
};

TEST (EditorRepaints, EachChangeRepaintsWhatShowsItAndLeavesTheCurveAlone)
{
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        RecordedEditor window (1000);
        window.settle();

        change.apply (window.processor);
        window.tick();

        auto& c = window.content();
        EXPECT_GT (window.recorder->countOver (change.shows (c)), 0);

        if (&change.shows (c) != &c.curveView)
            EXPECT_EQ (window.recorder->countOver (c.curveView), 0);

        // It settles again: no repaint once it has shown the change and any flash has faded.
        window.settle();
        window.ticks (kTicksPerSecond);
        EXPECT_TRUE (window.recorder->areas.empty());
    }
}

TEST (EditorRepaints, TheRunningStepRepaintsOnlyTheCellsItLeavesAndEnters)
{
    RecordedEditor window (1000);
    window.settle();
    auto& grid = window.content().patternView;
    const auto gridArea = window.recorder->getLocalArea (&grid, grid.getLocalBounds());

    for (const auto step : { 0, 1, 2, 7, 15, -1 })
    {
        SCOPED_TRACE (step);
        window.recorder->areas.clear();
        window.processor.currentStep = step;
        window.tick();

        ASSERT_FALSE (window.recorder->areas.empty());

        // Each asked-for area lies in the grid and spans at most one cell and its mark.
        for (const auto& area : window.recorder->areas)
        {
            EXPECT_TRUE (gridArea.expanded (4).contains (area)) << area.toString();
            EXPECT_LT (area.getWidth(), 48) << area.toString();
        }
    }
}

TEST (EditorRepaints, ARunningDuckRepaintsOnlyThePlayheadsStrips)
{
    RecordedEditor window (1000);
    window.settle();
    auto& view = window.content().curveView;
    const auto viewPixels = (long long) view.getWidth() * view.getHeight();

    window.processor.currentGain = 0.6f;

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        window.recorder->areas.clear();
        window.processor.duckPhase = 0.05f + 0.08f * (float) i;
        window.tick();

        // The duck meter and the playhead's old and new strips, each a few percent of the view.
        EXPECT_GT (window.recorder->countOver (view), 0);
        EXPECT_LT (window.recorder->pixelsAskedFor(), viewPixels / 4);
    }

    // The duck ends: the strip it left is repainted once, then nothing more.
    window.processor.duckPhase = 1.0f;
    window.processor.currentGain = 1.0f;
    window.recorder->areas.clear();
    window.tick();
    EXPECT_GT (window.recorder->countOver (view), 0);

    window.settle();
    window.ticks (kTicksPerSecond);
    EXPECT_TRUE (window.recorder->areas.empty());
}

} // namespace
