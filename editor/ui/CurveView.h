#pragma once

#include "DeviceLayer.h"

#include "../../plugin/QuillfenSidechain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace ui
{

/** The ducking-curve graph: drag, add and remove points, with the running duck's
    playhead and gain dot on top.

    Edits are made on a working copy and pushed to the processor at once; the graph
    draws the table the processor rendered back, so it shows what the audio thread
    plays. Curves installed elsewhere are picked up on the timer, and at the start of
    an edit that comes before the timer, never mid-drag.
    It is opaque: it sits on the window background and paints that into its corners.
*/
struct CurveView : public juce::Component,
                   public juce::Timer
{
    explicit CurveView (QuillfenSidechain& processorToEdit);
    ~CurveView() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void timerCallback() override;

    /** With the focus: Page Up / Page Down (or Home / End) pick a point, the arrow keys
        move it by 0.01 (0.001 with Shift) under the drag's rules, Delete removes an inner
        point and Insert adds one halfway to the next. Each change is one undo step.
    */
    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void reloadFromProcessor();
    void commitToProcessor();

    /** Reloads the copy, unless a drag holds it, when a curve was installed elsewhere
        since the copy was taken: called before an edit starts from it.
    */
    void catchUp();

    /** The nearest point within 12 units of position (lower index on a tie), or -1. */
    int pointIndexAt (juce::Point<float> position) const;

    /** Screen position to curve coordinates, clamped to the plot. */
    quillfen::CurvePoint toCurveCoordinates (juce::Point<float> position) const;

    QuillfenSidechain& processor;
    std::vector<quillfen::CurvePoint> points;
    float table[quillfen::kCurveTableSize] {};
    int seenVersion = -1;
    int dragIndex = -1;
    int hoverIndex = -1;
    int keyIndex = 0;           // the point the keyboard works on, lit while the view has the focus

private:
    /** Moves point index to (x, y) under the drag's rules: end points only in y, inner
        points 0.01 clear of their neighbours.
    */
    void movePoint (int index, quillfen::CurvePoint target);

    juce::String describeKeyPoint() const;

    /** Works hoverIndex out again from the last pointer position, after the list changed. */
    void updateHover();

    /** Texts, grid and the curve drawn from table: everything below playhead and handles. */
    void paintGraph (juce::Graphics& g) const;

    /** The running duck as paint() draws it; none between ducks. */
    struct Playhead
    {
        float phase = 1.0f, gain = 1.0f;
        bool operator== (const Playhead& o) const noexcept { return phase == o.phase && gain == o.gain; }
    };

    /** The part of the view a playhead covers: its line and its dot's glow. Empty when none runs. */
    juce::Rectangle<int> areaOf (const Playhead& playhead) const;

    /** What the handles are drawn from besides the points. */
    struct Handles
    {
        int hover = -1, drag = -1, key = -1;
        bool focused = false;
        bool operator== (const Handles& o) const noexcept
        {
            return hover == o.hover && drag == o.drag && key == o.key && focused == o.focused;
        }
    };

    /** The running duck now, from the processor. */
    Playhead livePlayhead() const noexcept;

    Playhead polledPlayhead;    // read on the last tick; its strip has been repainted
    Playhead paintedPlayhead;   // what the screen shows
    Handles shownHandles;
    std::vector<quillfen::CurvePoint> shownPoints;
    int shownVersion = -1;

    bool dragStepOpen = false;                   // the press being dragged has opened its undo step
    std::optional<juce::Point<float>> pointer;   // last position inside the view, none after an exit
    DeviceLayer graphLayer;
    float layerTable[quillfen::kCurveTableSize] {};   // the table graphLayer was drawn from

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};

} // namespace ui
