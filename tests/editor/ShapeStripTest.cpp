/*
 * Checks the strip of 16 curve thumbnails by calling its mouse handlers and timer by hand, then
 * reading its state, its rendered pixels and the processor's curve. A click installs a shape in
 * the processor at once, but the highlight follows on the strip's next tick, so the tests click,
 * tick and then look. Hovering changes the displayed name without a tick. The geometry helpers
 * work out the layout of a 640 x 94 strip apart from the strip's own code, and the clicks and
 * pixel checks depend on them.
 */
#include "ViewTestHelpers.h"

#include "curve/CurveShapes.h"
#include "editor/ui/CurveView.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/Palette.h"
#include "editor/ui/ShapeStrip.h"

using quillfen::CurvePoint;
using namespace quillfen::viewtest;

namespace
{

const juce::Colour hoveredFill { 0xFF222C47 };
const juce::Colour idleOutline { 0xFF3A4668 };

// At 640 x 94 a cell is 71.25 by 28 on a stride of 77.25; the rows start at y 28 and 62.
juce::Rectangle<float> cellArea (int i)
{
    // Eight cells to a row: cell 13 is column 5 of row 1, so it starts at x 5 * 77.25 + 14 =
    // 400.25 and y 34 + 28 = 62.
    return { (float) (i % 8) * 77.25f + 14.0f, (float) (i / 8) * 34.0f + 28.0f, 71.25f, 28.0f };
}

juce::Rectangle<int> thumbnailPixels (int i)
{
    const auto cell = cellArea (i);
    // Rounding outwards keeps the partly covered pixels at the sides in the area.
    return juce::Rectangle<float> (cell.getX() + 9.0f, cell.getY() + 3.0f, cell.getWidth() - 18.0f, 22.0f)
        .getSmallestIntegerContainer();
}

// Inside a cell, clear of its outline and thumbnail.
juce::Point<int> fillPixel (int i)
{
    // Cell 0 gives (18, 42), 4 units in from the edge at 14 and 5 short of the thumbnail, which
    // starts at 23.
    const auto cell = cellArea (i);
    return { (int) cell.getX() + 4, (int) cell.getY() + 14 };
}

// The top row of pixels of a cell, mid-width: the outline (centred on the edge) covers 0.6 of it.
juce::Point<int> topEdgePixel (int i)
{
    const auto cell = cellArea (i);
    return { (int) cell.getCentreX(), (int) cell.getY() };
}

juce::Colour edgeOver (juce::Colour fill, juce::Colour outline)
{
    // The outline's own alpha is scaled, not replaced, so a translucent outline works too: 0xB2 is
    // about 0.7, and 0.7 * 0.6 leaves about 0.42.
    return fill.overlaidWith (outline.withMultipliedAlpha (0.6f));
}

// Ends at x 626, the right edge of the last column (540.75 + 14 + 71.25), where the right-aligned
// name stops.
const juce::Rectangle<float> nameArea { 420.0f, 6.0f, 206.0f, 18.0f };

// The strip refers to the processor, so the processor is declared first and outlives it. Tests
// that need a second view build it on this same processor.
struct ShapeStripTest : ::testing::Test
{
    ShapeStripTest()
    {
        strip.setBounds (0, 0, 640, 94);
    }

    void click (juce::Point<float> p) { strip.mouseDown (mouseAt (strip, p)); }
    void clickShape (int i)           { click (cellArea (i).getCentre()); }
    void hover (juce::Point<float> p) { strip.mouseMove (mouseAt (strip, p)); }
    // Goes up by one when a click installs a shape, which tells a repeated install from none even
    // when the points stay the same.
    int version() const               { return processor.stagedTableVersion.load(); }

    juce::Image image() { return render (strip, ui::palette::bg); }

    /** Does the name label read text, exactly as the strip is to draw it? */
    ::testing::AssertionResult nameReads (const juce::String& text)
    {
        // The reference is drawn on the panel colour while image() starts from bg, so a match also
        // needs the strip to paint its panel behind the name.
        const auto expected = textReference (640, 94, ui::palette::panel, text, ui::editorFont (13.0f, true),
                                             ui::palette::cyan, nameArea, juce::Justification::centredRight);
        return regionsMatch (image(), expected, nameArea.getSmallestIntegerContainer()) << " for \"" << text << "\"";
    }

    QuillfenSidechain processor;
    ui::ShapeStrip strip { processor };
};

//==============================================================================
TEST_F (ShapeStripTest, ThumbnailsAreTheRenderedShapesUpsideDown)
{
    // The checks below read the first, second and last points, so a wrong size has to stop the
    // test here.
    for (const auto& polyline : strip.thumbnails)
        ASSERT_EQ (polyline.size(), 65u);

    // "Ramp" starts at level 0.1, "Reverse Gate" ends at 0.04; y grows downwards.
    EXPECT_FLOAT_EQ (strip.thumbnails[3].front().y, 0.9f);
    EXPECT_FLOAT_EQ (strip.thumbnails[3].back().y, 0.0f);
    EXPECT_FLOAT_EQ (strip.thumbnails[5].front().y, 0.0f);
    EXPECT_FLOAT_EQ (strip.thumbnails[5].back().y, 0.96f);
    // There are 64 intervals. At 16 / 1023 each, the last point would land on 1024 / 1023, so it
    // has to be held at 1.0.
    EXPECT_FLOAT_EQ (strip.thumbnails[5][1].x, 16.0f / 1023.0f);
    EXPECT_FLOAT_EQ (strip.thumbnails[5].back().x, 1.0f);
}

TEST_F (ShapeStripTest, TheDefaultCurveIsACustomCurve)
{
    strip.timerCallback();
    EXPECT_EQ (strip.matchedShape, -1);
    EXPECT_TRUE (nameReads ("custom curve"));
    // Shows that nameReads can fail: a comparison too loose to tell two names apart would be
    // caught here.
    EXPECT_FALSE (nameReads ("Fast Log"));
}

TEST_F (ShapeStripTest, ACurveInstalledBeforeTheStripIsMatchedOnItsFirstTick)
{
    processor.setCurvePoints (quillfen::getShapePoints (7));
    ui::ShapeStrip late { processor };
    // No curve change happens after this strip is built, so one that waited for a change before
    // comparing would stay at -1.
    late.timerCallback();
    EXPECT_EQ (late.matchedShape, 7);
}

class ShapeStripEveryShape : public ShapeStripTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P (ShapeStripEveryShape, AClickInstallsTheShapeAndTheNextTickMatchesIt)
{
    const auto shape = GetParam();
    // Settles the match for the default curve first, so the -1 expected after the click is a
    // worked-out result and not just the starting value.
    strip.timerCallback();
    const auto before = version();

    clickShape (shape);

    EXPECT_EQ (version(), before + 1);
    // The processor is expected to hold normalised points, so the library's points go through the
    // same function before they are compared.
    const auto expected = quillfen::normaliseCurvePoints (quillfen::getShapePoints (shape));
    const auto installed = processor.getCurvePoints();
    ASSERT_EQ (installed.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
    {
        EXPECT_FLOAT_EQ (installed[k].x, expected[k].x);
        EXPECT_FLOAT_EQ (installed[k].y, expected[k].y);
    }

    EXPECT_EQ (strip.matchedShape, -1) << "the highlight follows on the tick, not the click";
    strip.timerCallback();
    EXPECT_EQ (strip.matchedShape, shape);
    EXPECT_TRUE (nameReads (quillfen::kCurveShapes[shape].name));
}

// Range leaves out its end value, so the last shape tested is kNumCurveShapes - 1.
INSTANTIATE_TEST_SUITE_P (Library, ShapeStripEveryShape, ::testing::Range (0, quillfen::kNumCurveShapes));

TEST_F (ShapeStripTest, TheMatchedCellTurnsCyanWithADarkLine)
{
    clickShape (0);
    strip.timerCallback();
    const auto picture = image();

    const auto matchedFill = fillPixel (0);
    EXPECT_TRUE (pixelIs (picture, matchedFill.x, matchedFill.y, ui::palette::cyan));
    // Cyan over cyan stays cyan, so edgeOver is not needed here; an outline left in the idle
    // colour would tint this pixel.
    EXPECT_TRUE (pixelIs (picture, topEdgePixel (0).x, topEdgePixel (0).y, ui::palette::cyan)) << "outline";
    EXPECT_GT (pixelsLike (picture, thumbnailPixels (0), ui::palette::bg), 10) << "dark thumbnail line";
    EXPECT_EQ (pixelsLike (picture, thumbnailPixels (0), juce::Colours::white, 60), 0);

    // Every other cell stays idle: surface fill, blue-grey outline, a light line.
    for (int i = 1; i < 16; ++i)
    {
        const auto fill = fillPixel (i);
        const auto edge = topEdgePixel (i);
        EXPECT_TRUE (pixelIs (picture, fill.x, fill.y, ui::palette::surface)) << "cell " << i;
        EXPECT_TRUE (pixelIs (picture, edge.x, edge.y, edgeOver (ui::palette::surface, idleOutline), 4)) << "cell " << i;
        EXPECT_EQ (pixelsLike (picture, thumbnailPixels (i), ui::palette::bg, 3), 0) << "cell " << i;
    }
}

TEST_F (ShapeStripTest, ClickingTheMatchedShapeInstallsItAgainAndStaysMatched)
{
    clickShape (4);
    strip.timerCallback();
    const auto before = version();

    clickShape (4);
    // The curve is the same as before, yet the click still counts as an install.
    EXPECT_EQ (version(), before + 1);
    strip.timerCallback();
    EXPECT_EQ (strip.matchedShape, 4);
}

struct EditCase
{
    const char* what;
    // Zero or more moves that point by dx and dy; the two negative values ignore the offsets.
    int pointIndex;      // -1: add a point, -2: remove point 1
    float dx, dy;
    bool stillMatches;
};

class ShapeStripEdits : public ShapeStripTest,
                        public ::testing::WithParamInterface<EditCase> {};

TEST_P (ShapeStripEdits, AnEditedCurveMatchesOnlyWithinTolerance)
{
    const auto& c = GetParam();
    clickShape (2);   // "S-Curve", six points
    strip.timerCallback();
    ASSERT_EQ (strip.matchedShape, 2);

    auto points = processor.getCurvePoints();

    if (c.pointIndex == -1)
        points.push_back ({ 0.8f, 0.98f });
    else if (c.pointIndex == -2)
        points.erase (points.begin() + 1);
    else
        points[(size_t) c.pointIndex] = { points[(size_t) c.pointIndex].x + c.dx, points[(size_t) c.pointIndex].y + c.dy };

    processor.setCurvePoints (points);
    strip.timerCallback();

    EXPECT_EQ (strip.matchedShape, c.stillMatches ? 2 : -1) << c.what;
    EXPECT_TRUE (nameReads (c.stillMatches ? "S-Curve" : "custom curve")) << c.what;
}

// The cases place the tolerance between 0.005 and 0.007, for x and y alike, and the negative y
// offset checks that the size of a difference counts, not its sign. Adding or removing a point
// gives seven or five against the shape's six, which is no match however close the others are.
INSTANTIATE_TEST_SUITE_P (Edits, ShapeStripEdits, ::testing::Values (
    EditCase { "x moved by 0.005",  3, 0.005f, 0.0f, true },
    EditCase { "y moved by 0.005",  3, 0.0f, -0.005f, true },
    EditCase { "x moved by 0.007",  3, 0.007f, 0.0f, false },
    EditCase { "y moved by 0.007",  2, 0.0f, 0.007f, false },
    EditCase { "a point added",    -1, 0.0f, 0.0f, false },
    EditCase { "a point removed",  -2, 0.0f, 0.0f, false }));

TEST_F (ShapeStripTest, DraggingInTheCurveEditorMakesItACustomCurve)
{
    // The two views are joined only by the processor, so the strip has to learn of the edit from
    // the curve held there.
    ui::CurveView curveView { processor };
    curveView.setBounds (0, 0, 640, 258);

    clickShape (8);   // "Swell"
    // The graph has to take over the new shape before the drag, or the press would be aimed at a
    // handle it does not show yet.
    curveView.timerCallback();
    strip.timerCallback();
    ASSERT_EQ (strip.matchedShape, 8);

    const auto shape = quillfen::getShapePoints (8);
    ASSERT_EQ (curveView.points.size(), shape.size()) << "the graph shows the shape within one tick";
    for (size_t k = 0; k < shape.size(); ++k)
        EXPECT_FLOAT_EQ (curveView.points[k].y, shape[k].y);

    // Point 2 of "Swell" is (0.55, 0.72); drag it 10 units up, about 0.05 in level.
    const juce::Point<float> handle (46.0f + 578.0f * 0.55f, 230.0f - 200.0f * 0.72f);
    curveView.mouseDown (mouseAt (curveView, handle));
    // Moves the handle from y 86 to 76, which is level (230 - 76) / 200 = 0.77 instead of 0.72,
    // well beyond the matching tolerance.
    curveView.mouseDrag (mouseAt (curveView, handle - juce::Point<float> (0.0f, 10.0f)));
    // The release is reported at the starting point on purpose of the check below: if it moved the
    // handle back, the curve would be "Swell" again and still match.
    curveView.mouseUp (mouseAt (curveView, handle));

    strip.timerCallback();
    EXPECT_EQ (strip.matchedShape, -1);
    EXPECT_TRUE (nameReads ("custom curve"));
}

TEST_F (ShapeStripTest, HoverNamesTheThumbnailUnderTheMouse)
{
    clickShape (0);
    strip.timerCallback();

    hover (cellArea (13).getCentre());
    EXPECT_EQ (strip.hoverIndex, 13);
    EXPECT_TRUE (nameReads ("Fall")) << "hover wins over the match";

    // Cell 0 ends at x 85.25 and cell 1 starts at 91.25.
    hover ({ 88.0f, 42.0f });   // a gap
    EXPECT_EQ (strip.hoverIndex, -1);
    EXPECT_TRUE (nameReads ("Fast Log"));

    hover (cellArea (13).getCentre());
    strip.mouseExit (mouseAt (strip, { -5.0f, 40.0f }));
    EXPECT_TRUE (nameReads ("Fast Log")) << "leaving restores the matched name at once";

    // A flat curve is expected to match no shape, so leaving the strip now has to bring back the
    // other fallback name.
    processor.setCurvePoints ({ { 0.0f, 0.5f }, { 1.0f, 0.5f } });
    strip.timerCallback();
    hover (cellArea (15).getCentre());
    EXPECT_TRUE (nameReads ("Bounce"));
    strip.mouseExit (mouseAt (strip, { -5.0f, 40.0f }));
    EXPECT_TRUE (nameReads ("custom curve"));
}

TEST_F (ShapeStripTest, HoveredCellsLightUpUnlessMatched)
{
    clickShape (3);
    strip.timerCallback();

    // Taken after the tick and before the hover, so the mouse position is what sets the two
    // pictures apart.
    const auto idle = image();
    hover (cellArea (9).getCentre());
    const auto hovered = image();

    const auto fill = fillPixel (9);
    EXPECT_TRUE (pixelIs (hovered, fill.x, fill.y, hoveredFill));
    const auto edge = topEdgePixel (9);
    EXPECT_TRUE (pixelIs (hovered, edge.x, edge.y, edgeOver (hoveredFill, ui::palette::cyan.withAlpha ((juce::uint8) 0xB2)), 4))
        << "outline";

    // The hovered line is brighter than the idle one (alpha 0.95 against 0.7).
    const auto brightest = [] (const juce::Image& img, juce::Rectangle<int> area)
    {
        // The peak follows the line itself; an average would be swayed by the fill, which also
        // changes under the mouse.
        float best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, img.getPixelAt (x, y).getPerceivedBrightness());
        return best;
    };
    EXPECT_GT (brightest (hovered, thumbnailPixels (9)), brightest (idle, thumbnailPixels (9)) + 0.05f);

    // The matched cell under the mouse is drawn as matched.
    hover (cellArea (3).getCentre());
    const auto both = image();
    const auto matchedFill = fillPixel (3);
    EXPECT_TRUE (pixelIs (both, matchedFill.x, matchedFill.y, ui::palette::cyan));
    // A cyan fill with the light hover line would pass the check above, so the dark line is looked
    // for as well.
    EXPECT_GT (pixelsLike (both, thumbnailPixels (3), ui::palette::bg), 10);
}

struct MissCase
{
    const char* where;
    juce::Point<float> position;
};

class ShapeStripMisses : public ShapeStripTest,
                         public ::testing::WithParamInterface<MissCase> {};

TEST_P (ShapeStripMisses, AClickOutsideEveryCellInstallsNothing)
{
    const auto before = version();
    // The hit test and the click are checked separately, since a correct cellAt does not show that
    // mouseDown heeds its -1.
    EXPECT_EQ (strip.cellAt (GetParam().position), -1) << GetParam().where;
    click (GetParam().position);
    EXPECT_EQ (version(), before) << GetParam().where;
}

// The columns span x 14 to 626, and the rows y 28 to 56 and 62 to 90. Right and bottom edges
// belong to no cell, so 85.25 and 90, which sit exactly on them, miss.
INSTANTIATE_TEST_SUITE_P (Misses, ShapeStripMisses, ::testing::Values (
    MissCase { "gap between cells 0 and 1",     { 88.0f, 42.0f } },
    MissCase { "right edge of cell 0",          { 85.25f, 42.0f } },
    MissCase { "left margin",                   { 5.0f, 42.0f } },
    MissCase { "right margin",                  { 630.0f, 75.0f } },
    MissCase { "title row",                     { 40.0f, 10.0f } },
    MissCase { "between the rows",              { 40.0f, 59.0f } },
    MissCase { "bottom edge of the lower row",  { 40.0f, 90.0f } }));

TEST_F (ShapeStripTest, CellEdgesAreInclusiveOnTheTopLeft)
{
    // Cell 0 takes x from 14 up to but not including 85.25, and y from 28 up to but not including
    // 56. The third position is the exact corner of cell 9, column 1 of row 1.
    EXPECT_EQ (strip.cellAt ({ 14.0f, 28.0f }), 0);
    EXPECT_EQ (strip.cellAt ({ 85.2f, 55.9f }), 0);
    EXPECT_EQ (strip.cellAt ({ 91.25f, 62.0f }), 9);
    EXPECT_EQ (strip.cellAt ({ 625.9f, 89.9f }), 15);
}

TEST_F (ShapeStripTest, DrawsItsPanelAndTitle)
{
    const auto picture = image();
    // Column 300 lies between the title's area, which ends at 214, and the name's, which starts at
    // 420, so no text touches it.
    EXPECT_TRUE (pixelIs (picture, 300, 15, ui::palette::panel));
    // Half-way down the left edge, well away from the corners.
    EXPECT_TRUE (pixelIs (picture, 0, 47, ui::palette::line, 12)) << "frame";

    const auto title = textReference (640, 94, ui::palette::panel, "CURVE SHAPES", ui::editorFont (13.0f, true),
                                      ui::palette::text, { 14.0f, 6.0f, 200.0f, 18.0f },
                                      juce::Justification::centredLeft);
    EXPECT_TRUE (regionsMatch (picture, title, { 14, 6, 200, 18 }));
}

} // namespace
