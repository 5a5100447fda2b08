/*
 * Checks how a curve editor view and the audio processor behind it keep one list of curve points
 * in step, and how the view picks, edits and draws those points. Test bodies send mouse events, a
 * key press and timer ticks to the view by calling its handlers directly, then compare the
 * processor's installed curve with the view's working copy. Edits travel from view to processor at
 * once, while curves installed on the processor reach the view at a tick or when an edit begins.
 * The drawing tests render the view to an image and probe single pixels.
 */
#include "ViewTestHelpers.h"

#include "curve/CurveShapes.h"
#include "editor/ui/CurveView.h"
#include "editor/ui/Palette.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

using quillfen::CurvePoint;
using namespace quillfen::viewtest;

namespace
{

const juce::Colour viewBackground { 0xFF0A0F1D };

// At 640 x 258 the plot spans x 46..624 and y 30..230.
juce::Point<float> screenOf (CurvePoint p)
{
    // Level grows upwards and screen y downwards, hence the subtraction: the point (0.45, 0.55)
    // lands at (306.1, 120). The result may lie outside the plot if the point is outside 0..1.
    return { 46.0f + 578.0f * p.x, 230.0f - 200.0f * p.y };
}

// Compares each axis on its own, so the tolerance is a square and not a radius; a tolerance of 0
// demands equal values. The expected value's type is deduced, so callers must spell out CurvePoint
// rather than pass a bare braced list.
MATCHER_P2 (PointNear, expected, tolerance, "")
{
    return std::abs (arg.x - expected.x) <= tolerance && std::abs (arg.y - expected.y) <= tolerance;
}

struct CurveViewTest : ::testing::Test
{
    CurveViewTest()
    {
        // The numbers in screenOf and every fixed pixel position below hold only for this size;
        // change them together.
        view.setBounds (0, 0, 640, 258);
    }

    // Ticks by hand right after the install, so the view has reloaded by the time this returns.
    // That holds only with no drag under way, because a tick during a drag leaves the view's
    // points alone.
    void install (std::vector<CurvePoint> points)
    {
        processor.setCurvePoints (std::move (points));
        view.timerCallback();
    }

    void press (CurvePoint p)         { view.mouseDown (mouseAt (view, screenOf (p))); }
    void dragTo (juce::Point<float> s) { view.mouseDrag (mouseAt (view, s)); }
    // The release position is the view's origin, far from the handles, so a drag's result must
    // come from the drag events before it.
    void release()                    { view.mouseUp (mouseAt (view, {})); }
    void doubleClick (juce::Point<float> s) { view.mouseDoubleClick (mouseAt (view, s, {}, 2)); }

    // Goes up by one with each install the tests count. Tests take a value first and compare
    // against it, because the installs made during set-up have already moved it.
    int version() const { return processor.stagedTableVersion.load(); }

    // Must stay declared before the view, which is built from a reference to it; members are
    // destroyed in reverse order, so the view also goes first.
    QuillfenSidechain processor;
    ui::CurveView view { processor };

    // Program 0's curve, installed by the processor's constructor.
    const std::vector<CurvePoint> defaultCurve { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } };
};

//==============================================================================
TEST_F (CurveViewTest, StartsWithTheInstalledCurveAndItsTable)
{
    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (view.points.size(), installed.size());

    for (size_t k = 0; k < installed.size(); ++k)
        EXPECT_THAT (view.points[k], PointNear (installed[k], 0.0f));

    float table[quillfen::kCurveTableSize];
    processor.getCurveTable (table);
    // Compares entry by entry for exact equality, so the view must hold the processor's own table
    // values, not a close approximation.
    EXPECT_TRUE (std::equal (table, table + quillfen::kCurveTableSize, view.table));
    EXPECT_EQ (view.seenVersion, version());
}

TEST_F (CurveViewTest, PicksUpACurveInstalledElsewhereOnTheNextTick)
{
    // Six points against the default four, so the size alone tells which curve the view holds.
    processor.setCurvePoints (quillfen::getShapePoints (12));   // "Pulse", six points
    EXPECT_EQ (view.points.size(), 4u) << "nothing is reloaded before the tick";

    view.timerCallback();

    const auto shape = quillfen::getShapePoints (12);
    ASSERT_EQ (view.points.size(), shape.size());
    for (size_t k = 0; k < shape.size(); ++k)
        EXPECT_THAT (view.points[k], PointNear (shape[k], 1.0e-6f));

    // The table has to be reloaded along with the points; both of these entries belong to the new
    // shape.
    EXPECT_FLOAT_EQ (view.table[0], 0.0f);
    EXPECT_FLOAT_EQ (view.table[1023], 0.05f);
    EXPECT_EQ (view.seenVersion, version());
}

TEST_F (CurveViewTest, AnInstallDuringADragWaitsForTheRelease)
{
    press (defaultCurve[2]);
    dragTo (screenOf ({ 0.3f, 0.8f }));

    // Five points against the four being dragged: the sizes below show whose curve is in place at
    // each step.
    processor.setCurvePoints (quillfen::getShapePoints (0));   // five points
    view.timerCallback();
    EXPECT_EQ (view.points.size(), 4u) << "a drag is never overwritten";

    // The next drag event installs the working copy over the outside curve...
    dragTo (screenOf ({ 0.35f, 0.8f }));
    // Four points again: the drag step sends the view's whole list, so the five-point curve is
    // replaced and not merged.
    EXPECT_EQ (processor.getCurvePoints().size(), 4u);

    // ...but one installed after the last drag event shows once the press ends.
    processor.setCurvePoints (quillfen::getShapePoints (0));
    view.timerCallback();
    EXPECT_EQ (view.points.size(), 4u);

    release();
    // The reload is left to the tick, so the check comes after both the release and a tick.
    view.timerCallback();
    EXPECT_EQ (view.points.size(), 5u);
}

// Until the tick the copy is the old curve: an edit started in between must take the
// new one, not install the old one over it.
TEST_F (CurveViewTest, AnEditBeforeTheTickStartsFromACurveInstalledElsewhere)
{
    // The edits take the fixture as a parameter because the table's lambdas capture nothing. Each
    // expected list is the outside curve plus one edit; had the edit begun from the old copy, the
    // default's points at 0.1 and 0.45 would show up in the result.
    struct Case { const char* how; std::function<void (CurveViewTest&)> edit; std::vector<CurvePoint> expected; };

    const Case cases[] = {
        { "a drag of the end point", [] (CurveViewTest& t) { t.press ({ 1.0f, 1.0f }); t.dragTo (screenOf ({ 1.0f, 0.5f })); t.release(); },
          { { 0.0f, 0.0f }, { 0.3f, 0.9f }, { 1.0f, 0.5f } } },
        { "a double-click that adds", [] (CurveViewTest& t) { t.doubleClick (screenOf ({ 0.7f, 0.2f })); },
          { { 0.0f, 0.0f }, { 0.3f, 0.9f }, { 0.7f, 0.2f }, { 1.0f, 1.0f } } },
        { "the Up key", [] (CurveViewTest& t) { t.view.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); },
          { { 0.0f, 0.01f }, { 0.3f, 0.9f }, { 1.0f, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        // The cases share one view, so each must first put the old four-point curve back in it.
        install (defaultCurve);
        // Selects the point the Up key acts on: the first, whose level goes from 0 to 0.01 in the
        // last case.
        view.keyIndex = 0;

        processor.setCurvePoints ({ { 0.0f, 0.0f }, { 0.3f, 0.9f }, { 1.0f, 1.0f } });   // no tick yet
        c.edit (*this);

        const auto installed = processor.getCurvePoints();
        EXPECT_EQ (installed.size(), c.expected.size());

        // The size check above does not stop the test, so the loop stays within the shorter list;
        // a wrong size then still reports the points that differ and lets the remaining cases run.
        for (size_t k = 0; k < std::min (installed.size(), c.expected.size()); ++k)
            EXPECT_THAT (installed[k], PointNear (c.expected[k], 1.0e-4f)) << k;
    }
}

//==============================================================================
TEST_F (CurveViewTest, DraggingAnInnerPointInstallsEveryStep)
{
    const auto before = version();
    press (defaultCurve[2]);
    EXPECT_EQ (view.dragIndex, 2);

    dragTo (screenOf ({ 0.3f, 0.8f }));
    // Every drag event is an install of its own, so the processor follows the pointer before the
    // button is let go.
    EXPECT_EQ (version(), before + 1);
    EXPECT_THAT (processor.getCurvePoints()[2], PointNear (CurvePoint { 0.3f, 0.8f }, 1.0e-4f));

    dragTo (screenOf ({ 0.6f, 0.2f }));
    EXPECT_EQ (version(), before + 2);
    EXPECT_THAT (processor.getCurvePoints()[2], PointNear (CurvePoint { 0.6f, 0.2f }, 1.0e-4f));

    release();
    EXPECT_EQ (view.dragIndex, -1);
    EXPECT_EQ (version(), before + 2) << "the release commits nothing";
}

// The pointer is in view units and may lie outside the view; the expected point is in curve units,
// 0..1 on both axes.
struct DragLimitCase
{
    const char* what;
    juce::Point<float> pointer;
    CurvePoint expected;
};

class CurveViewDragLimits : public CurveViewTest,
                            public ::testing::WithParamInterface<DragLimitCase> {};

// The dragged point sits between neighbours at x 0.1 and 1.0 and must keep 0.01 from each, which
// leaves it 0.11..0.99. The view's copy is checked too, since the limit has to hold there and not
// just in the installed curve.
TEST_P (CurveViewDragLimits, InnerPointStaysInsideItsNeighboursAndThePlot)
{
    press (defaultCurve[2]);
    dragTo (GetParam().pointer);

    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), 4u);
    EXPECT_THAT (installed[2], PointNear (GetParam().expected, 1.0e-4f)) << GetParam().what;
    EXPECT_THAT (view.points[2], PointNear (GetParam().expected, 1.0e-4f)) << GetParam().what;
}

// In the last two cases x 335 maps to (335 - 46) / 578 = 0.5, inside the limits, so only the level
// is clamped: y -40 would give 1.35 and becomes 1, y 400 would give -0.85 and becomes 0.
INSTANTIATE_TEST_SUITE_P (Limits, CurveViewDragLimits, ::testing::Values (
    DragLimitCase { "past the left neighbour",   screenOf ({ 0.02f, 0.5f }), { 0.11f, 0.5f } },
    DragLimitCase { "onto the right neighbour",  screenOf ({ 1.0f, 0.5f }),  { 0.99f, 0.5f } },
    DragLimitCase { "left of the plot",          { -200.0f, 130.0f },        { 0.11f, 0.5f } },
    DragLimitCase { "right of the plot",         { 900.0f, 130.0f },         { 0.99f, 0.5f } },
    DragLimitCase { "above the plot",            { 335.0f, -40.0f },         { 0.5f, 1.0f } },
    DragLimitCase { "below the plot",            { 335.0f, 400.0f },         { 0.5f, 0.0f } }));

// Both drags also move far sideways, to x 0.5 and 0.2, yet the ends must stay at x 0 and 1 and
// take just the level.
TEST_F (CurveViewTest, EndPointsMoveOnlyInLevel)
{
    press (defaultCurve[0]);
    dragTo (screenOf ({ 0.5f, 0.7f }));
    release();

    press (defaultCurve[3]);
    dragTo (screenOf ({ 0.2f, 0.25f }));
    release();

    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), 4u);
    EXPECT_THAT (installed.front(), PointNear (CurvePoint { 0.0f, 0.7f }, 1.0e-4f));
    EXPECT_THAT (installed.back(), PointNear (CurvePoint { 1.0f, 0.25f }, 1.0e-4f));
}

TEST_F (CurveViewTest, PressingEmptySpaceAndDraggingChangesNothing)
{
    const auto before = version();
    view.mouseDown (mouseAt (view, screenOf ({ 0.7f, 0.2f })));
    EXPECT_EQ (view.dragIndex, -1);

    // Ends exactly on an existing handle: a drag must not pick up a point on the way, as the
    // choice is made at the press.
    dragTo (screenOf ({ 0.45f, 0.55f }));
    release();

    EXPECT_EQ (version(), before);
    EXPECT_EQ (processor.getCurvePoints().size(), 4u);
}

//==============================================================================
TEST_F (CurveViewTest, DoubleClickOnEmptySpaceAddsAPointInOrder)
{
    doubleClick (screenOf ({ 0.7f, 0.3f }));

    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), 5u);
    // 0.7 falls between 0.45 and 1.0, so the new point takes index 3 and the end point moves up to
    // index 4.
    EXPECT_THAT (installed[3], PointNear (CurvePoint { 0.7f, 0.3f }, 1.0e-4f));
    EXPECT_FLOAT_EQ (installed.back().x, 1.0f);
    EXPECT_EQ (view.dragIndex, -1);
}

TEST_F (CurveViewTest, PointsAddedAtTheEdgesKeepClearOfTheEndPoints)
{
    // View x 47 is only 1 / 578 = 0.0017 into the plot and is pushed in to 0.01; 700 lies beyond
    // the right edge and is pulled back to 0.99. Neither position is near a handle, so both clicks
    // add.
    doubleClick ({ 47.0f, screenOf ({ 0.0f, 0.6f }).y });
    doubleClick ({ 700.0f, screenOf ({ 0.0f, 0.5f }).y });

    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), 6u);
    EXPECT_THAT (installed[1], PointNear (CurvePoint { 0.01f, 0.6f }, 1.0e-4f));
    EXPECT_THAT (installed[4], PointNear (CurvePoint { 0.99f, 0.5f }, 1.0e-4f));
    EXPECT_FLOAT_EQ (installed.front().x, 0.0f);
    EXPECT_FLOAT_EQ (installed.back().x, 1.0f);
}

TEST_F (CurveViewTest, TwelvePointsIsTheLimitButTheCurveIsStillCommitted)
{
    // All twelve lie at level 0.2, y 190, while the double-click is at y 70: it cannot hit a
    // handle and count as a removal.
    std::vector<CurvePoint> twelve;
    for (int k = 0; k < 12; ++k)
        twelve.push_back ({ (float) k / 11.0f, 0.2f });

    install (twelve);
    const auto before = version();

    doubleClick (screenOf ({ 0.5f, 0.8f }));

    EXPECT_EQ (view.points.size(), 12u);
    EXPECT_EQ (processor.getCurvePoints().size(), 12u);
    // Nothing was added, yet the double-click still installs the list once.
    EXPECT_EQ (version(), before + 1);

    // One fewer, and the same double-click adds the twelfth.
    twelve.pop_back();
    // Dropping the twelfth point leaves 10 / 11 as the last x; an end point belongs at 1.
    twelve.back().x = 1.0f;
    install (twelve);
    doubleClick (screenOf ({ 0.5f, 0.8f }));
    EXPECT_EQ (processor.getCurvePoints().size(), 12u);
}

TEST_F (CurveViewTest, DoubleClickRemovesInnerPointsButNeverTheEnds)
{
    doubleClick (screenOf (defaultCurve[0]));
    doubleClick (screenOf (defaultCurve[3]));
    // A double-click on an end must not add a second point there either, so the count stays the
    // same.
    EXPECT_EQ (processor.getCurvePoints().size(), 4u);

    doubleClick (screenOf (defaultCurve[2]));
    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), 3u);
    EXPECT_THAT (installed[1], PointNear (defaultCurve[1], 1.0e-6f));
    EXPECT_THAT (installed[2], PointNear (defaultCurve[3], 1.0e-6f));
}

TEST_F (CurveViewTest, RightClickRemovesAnInnerPointAndALeftClickDoesNot)
{
    view.mouseDown (mouseAt (view, screenOf (defaultCurve[2])));
    EXPECT_EQ (view.dragIndex, 2);
    release();
    EXPECT_EQ (processor.getCurvePoints().size(), 4u);

    const auto before = version();
    view.mouseDown (rightClickAt (view, screenOf (defaultCurve[2])));
    // The removal is done on the press itself and leaves no drag behind, so later movement with
    // the button held has no point to move.
    EXPECT_EQ (view.dragIndex, -1);
    EXPECT_EQ (version(), before + 1);

    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), 3u);
    EXPECT_THAT (installed[1], PointNear (defaultCurve[1], 0.0f));
}

TEST_F (CurveViewTest, RightClickOnAnEndPointStartsALevelDrag)
{
    view.mouseDown (rightClickAt (view, screenOf (defaultCurve[0])));
    EXPECT_EQ (view.dragIndex, 0);
    EXPECT_EQ (processor.getCurvePoints().size(), 4u);

    // The right button stays down in the drag event. Only the 0.4 level is taken; the 0.3 sideways
    // is ignored.
    view.mouseDrag (rightClickAt (view, screenOf ({ 0.3f, 0.4f })));
    EXPECT_THAT (processor.getCurvePoints()[0], PointNear (CurvePoint { 0.0f, 0.4f }, 1.0e-4f));
}

// The removal press as the document's users meet it on Linux and Windows, where JUCE
// reports Ctrl+click as a plain left press.
TEST_F (CurveViewTest, CtrlClickRemovesLikeARightClick)
{
    using M = juce::ModifierKeys;
    struct Case { const char* name; int flags; bool removes; };

    const Case cases[] = {
        { "left",             M::leftButtonModifier,                      false },
        { "right",            M::rightButtonModifier,                     true },
        { "ctrl+left",        M::leftButtonModifier | M::ctrlModifier,    true },
        { "ctrl+right",       M::rightButtonModifier | M::ctrlModifier,   true },
        { "shift+left",       M::leftButtonModifier | M::shiftModifier,   false },
        { "alt+left",         M::leftButtonModifier | M::altModifier,     false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        install (defaultCurve);

        // The default curve is reinstalled for each row, so every press meets the same inner point
        // at index 2, whatever the row before removed.
        view.mouseDown (mouseAt (view, screenOf (defaultCurve[2]), M (c.flags)));
        EXPECT_EQ (processor.getCurvePoints().size(), c.removes ? 3u : 4u);
        EXPECT_EQ (view.dragIndex, c.removes ? -1 : 2);
        release();
    }

    // On an end point Ctrl+click is a level drag, as a right-click is.
    install (defaultCurve);
    const M ctrlLeft (M::leftButtonModifier | M::ctrlModifier);
    view.mouseDown (mouseAt (view, screenOf (defaultCurve[3]), ctrlLeft));
    EXPECT_EQ (view.dragIndex, 3);
    view.mouseDrag (mouseAt (view, screenOf ({ 0.7f, 0.25f }), ctrlLeft));
    ASSERT_EQ (processor.getCurvePoints().size(), 4u);
    EXPECT_THAT (processor.getCurvePoints()[3], PointNear (CurvePoint { 1.0f, 0.25f }, 1.0e-4f));
}

// Whatever changes the list, the halo goes to the point under the pointer, if any:
// never to the point that took over the index of a removed one.
TEST_F (CurveViewTest, TheHoverFollowsTheListAfterEveryChange)
{
    // All levels are equal, so the line runs at y 130 and a pixel 9 above a handle shows its halo
    // over bare background.
    const std::vector<CurvePoint> curve { { 0.0f, 0.5f }, { 0.4f, 0.5f }, { 0.6f, 0.5f }, { 1.0f, 0.5f } };
    const auto idleHalo = viewBackground.overlaidWith (ui::palette::cyan.withAlpha ((juce::uint8) 0x33));
    const auto shifted = screenOf (curve[2]).toInt();   // index 2 before, index 1 after the removal

    using Change = std::function<void (juce::Point<float>)>;
    struct Case { const char* name; Change change; };

    const Case cases[] = {
        { "right-click", [this] (juce::Point<float> at) { view.mouseDown (rightClickAt (view, at)); release(); } },
        { "ctrl+click",  [this] (juce::Point<float> at)
          {
              view.mouseDown (mouseAt (view, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                                     | juce::ModifierKeys::ctrlModifier)));
              release();
          } },
        { "double-click", [this] (juce::Point<float> at) { doubleClick (at); } },
        { "installed elsewhere", [this] (juce::Point<float>)
          {
              processor.setCurvePoints ({ { 0.0f, 0.5f }, { 0.6f, 0.5f }, { 1.0f, 0.5f } });
              view.timerCallback();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        install (curve);
        const auto at = screenOf (curve[1]);
        view.mouseMove (mouseAt (view, at));
        // The changes below mean something only if the hover really starts on index 1.
        ASSERT_EQ (view.hoverIndex, 1);

        c.change (at);
        ASSERT_EQ (view.points.size(), 3u);
        // The pointer is still where the removed point was, 115.6 units from the nearest remaining
        // handle, so nothing is hovered. Keeping the old index would light the point at x 0.6,
        // which has just become index 1; the pixel check covers what is drawn as well.
        EXPECT_EQ (view.hoverIndex, -1);

        const auto image = render (view, ui::palette::bg);
        EXPECT_TRUE (pixelIs (image, shifted.x, shifted.y - 9, idleHalo)) << "the point now at index 1 is not lit";
    }

    // A point added under the pointer is the one under it.
    install (curve);
    doubleClick ({ 450.0f, 80.0f });
    ASSERT_EQ (view.points.size(), 5u);
    // View x 450 is 404 / 578 = 0.699, between 0.6 and 1.0, hence index 3.
    EXPECT_EQ (view.hoverIndex, 3);

    // Leaving the view forgets the pointer: a later change lights nothing.
    view.mouseExit (mouseAt (view, { 450.0f, 80.0f }));
    processor.setCurvePoints (curve);
    view.timerCallback();
    EXPECT_EQ (view.hoverIndex, -1);
}

TEST_F (CurveViewTest, APointAddedStraightAboveAnotherIsSpacedOnlyInTheInstalledCurve)
{
    install ({ { 0.0f, 0.0f }, { 0.5f, 0.3f }, { 1.0f, 1.0f } });   // the inner handle at (335, 170)
    // Being 40 units from the handle, the double-click is outside the 12-unit pick range and adds
    // a point instead of removing one.
    doubleClick ({ 335.0f, 130.0f });                              // 40 units straight above it

    ASSERT_EQ (view.points.size(), 4u);
    EXPECT_THAT (view.points[1], PointNear (CurvePoint { 0.5f, 0.3f }, 0.0f)) << "the existing point stays first";
    // The view's list keeps the tie at x 0.5, in the order the points were added. Only the
    // processor's copy moves the later one right by the minimum gap, so the two lists may differ
    // slightly after an edit.
    EXPECT_THAT (view.points[2], PointNear (CurvePoint { 0.5f, 0.5f }, 0.0f));

    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), 4u);
    EXPECT_FLOAT_EQ (installed[1].y, 0.3f);
    EXPECT_NEAR (installed[2].x - installed[1].x, quillfen::kMinPointGap, 1.0e-6f);
}

// The position is in view units; the expected value is a point index, or -1 when no handle is in
// range.
struct PickCase
{
    juce::Point<float> position;
    int expected;
};

class CurveViewPicking : public CurveViewTest,
                         public ::testing::WithParamInterface<PickCase> {};

// Writes the view's list directly, because going through the processor would push the two points
// with equal x apart.
TEST_P (CurveViewPicking, PicksTheNearestPointWithinTwelveUnits)
{
    // Two handles 12.5 units apart, one above the other: (335, 130) and (335, 117.5).
    view.points = { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 0.5f, 0.5625f }, { 1.0f, 1.0f } };
    EXPECT_EQ (view.pointIndexAt (GetParam().position), GetParam().expected);
}

// At y 123.7 the distances are 6.3 and 6.2, so the upper handle wins; at 123.75 both are 6.25 and
// the lower index is kept. Sideways, 11.9 is a hit and 12 is a miss, so the range excludes its
// limit.
INSTANTIATE_TEST_SUITE_P (Picking, CurveViewPicking, ::testing::Values (
    PickCase { { 335.0f, 130.0f },   1 },
    PickCase { { 335.0f, 123.7f },   2 },    // nearer the upper one
    PickCase { { 335.0f, 123.75f },  1 },    // equal distance: the earlier wins
    PickCase { { 346.9f, 130.0f },   1 },
    PickCase { { 347.0f, 130.0f },  -1 },    // exactly 12 away is too far
    PickCase { { 47.0f, 226.0f },    0 },
    PickCase { { 620.0f, 32.0f },    3 },
    PickCase { { 200.0f, 200.0f },  -1 }));

//==============================================================================
TEST_F (CurveViewTest, DrawsTheRenderedCurveInCyanOverItsFill)
{
    install ({ { 0.0f, 0.4f }, { 1.0f, 0.4f } });   // a flat line at y 150
    const auto image = render (view, ui::palette::bg);

    // The stroke is centred on y 150, the border between pixel rows 149 and 150, so both rows must
    // be fully cyan.
    EXPECT_TRUE (pixelIs (image, 400, 149, ui::palette::cyan));
    EXPECT_TRUE (pixelIs (image, 400, 150, ui::palette::cyan));
    EXPECT_TRUE (pixelIs (image, 400, 100, viewBackground)) << "nothing above the curve";

    // The area fill fades from alpha 0.3 at the plot top to 0.02 at its bottom.
    const auto alphaAt200 = 0.3f + (0.02f - 0.3f) * (200.5f - 30.0f) / 200.0f;
    // Row 200 is sampled at its centre, 200.5, which gives an alpha of about 0.061. The tolerance
    // of 4 leaves room for rounding in the gradient.
    EXPECT_TRUE (pixelIs (image, 400, 200, viewBackground.overlaidWith (ui::palette::cyan.withAlpha (alphaAt200)), 4));
}

TEST_F (CurveViewTest, DrawsFrameGridAndBackground)
{
    // With the line at y 150, the probes at y 100 and above see grid and background without the
    // curve's fill.
    install ({ { 0.0f, 0.4f }, { 1.0f, 0.4f } });
    const auto image = render (view, ui::palette::bg);

    EXPECT_TRUE (pixelIs (image, 3, 100, viewBackground));
    EXPECT_TRUE (pixelIs (image, 0, 100, ui::palette::line, 12)) << "border";
    EXPECT_TRUE (pixelIs (image, 400, 30, viewBackground.overlaidWith (juce::Colour (0x24ffffff)))) << "plot top";
    EXPECT_TRUE (pixelIs (image, 400, 80, viewBackground.overlaidWith (juce::Colour (0x0fffffff)))) << "inner line";
    // Column 190 is the pixel that holds 190.5, a quarter of the plot's width; row 80 above is
    // likewise a quarter of its height.
    EXPECT_TRUE (pixelIs (image, 190, 100, viewBackground.overlaidWith (juce::Colour (0x0fffffff)))) << "inner column";
    EXPECT_TRUE (pixelIs (image, 624, 100, viewBackground.overlaidWith (juce::Colour (0x24ffffff)))) << "plot right";
}

struct PlayheadCase
{
    float phase;
    bool shown;
};

class CurveViewPlayhead : public CurveViewTest,
                          public ::testing::WithParamInterface<PlayheadCase> {};

// The curve is kept low so that the probes at y 60 and 110 meet only the playhead and the gain
// dot. The dot's height comes from the processor's current gain, not from the curve: 0.6 gives 230
// - 120 = 110.
TEST_P (CurveViewPlayhead, ShowsPlayheadAndGainDotOnlyWhileTheDuckRuns)
{
    install ({ { 0.0f, 0.1f }, { 1.0f, 0.1f } });   // the curve keeps to y 210
    processor.duckPhase = GetParam().phase;
    processor.currentGain = 0.6f;                   // dot centre at y 110

    const auto image = render (view, ui::palette::bg);
    // Truncated to the pixel column: phase 0.3 gives 219.4, so 219, and 0.6 gives 392.8, so 392.
    const auto x = (int) (46.0f + 578.0f * GetParam().phase);

    if (GetParam().shown)
    {
        EXPECT_TRUE (pixelIs (image, x, 60, viewBackground.overlaidWith (ui::palette::orange.withAlpha ((juce::uint8) 0x8C))));
        EXPECT_TRUE (pixelIs (image, x, 110, ui::palette::orange));
        // Seven pixels out from the centre is past the solid dot and inside its fainter halo.
        EXPECT_TRUE (pixelIs (image, x + 7, 110, viewBackground.overlaidWith (ui::palette::orange.withAlpha ((juce::uint8) 0x4C))));
    }
    else
    {
        // Where the playhead would stand at phase 0.3.
        EXPECT_TRUE (pixelIs (image, 219, 60, viewBackground));
        // Fixed positions are used because phase 1 would put x at 624, the plot's right edge,
        // where a frame line is drawn anyway.
        EXPECT_TRUE (pixelIs (image, 219, 110, viewBackground));
        EXPECT_TRUE (pixelIs (image, 226, 110, viewBackground));
    }
}

INSTANTIATE_TEST_SUITE_P (Phases, CurveViewPlayhead, ::testing::Values (
    PlayheadCase { 0.3f, true },
    PlayheadCase { 0.6f, true },
    PlayheadCase { 1.0f, false }));

TEST_F (CurveViewTest, HandlesShowCentresAndHoverHalo)
{
    install ({ { 0.0f, 0.5f }, { 0.4f, 0.5f }, { 1.0f, 0.5f } });   // handle 1 at (277.2, 130)

    // The halo's alpha is the only difference between an idle and a lit handle, so the same pixel,
    // 9 above the centre, tells them apart.
    const auto idleHalo = viewBackground.overlaidWith (ui::palette::cyan.withAlpha ((juce::uint8) 0x33));
    const auto activeHalo = viewBackground.overlaidWith (ui::palette::cyan.withAlpha ((juce::uint8) 0x73));

    auto image = render (view, ui::palette::bg);
    EXPECT_TRUE (pixelIs (image, 277, 121, idleHalo));
    EXPECT_TRUE (pixelIs (image, 277, 130, juce::Colours::white)) << "inner handle centre";
    // The last handle is centred at (624, 130); the probe is moved right and up to avoid the frame
    // line and the curve, which cross there.
    EXPECT_TRUE (pixelIs (image, 626, 127, idleHalo.overlaidWith (ui::palette::cyan.withAlpha ((juce::uint8) 0x99))))
        << "the last handle's centre is translucent cyan";

    // About 3 units from the handle's centre: hovering takes a near hit, not an exact one.
    view.mouseMove (mouseAt (view, { 280.0f, 131.0f }));
    EXPECT_EQ (view.hoverIndex, 1);
    image = render (view, ui::palette::bg);
    EXPECT_TRUE (pixelIs (image, 277, 121, activeHalo));

    view.mouseMove (mouseAt (view, { 400.0f, 60.0f }));
    EXPECT_EQ (view.hoverIndex, -1);

    // The dragged handle is lit as well, wherever the pointer is.
    press ({ 0.4f, 0.5f });
    image = render (view, ui::palette::bg);
    EXPECT_TRUE (pixelIs (image, 277, 121, activeHalo));
}

} // namespace
