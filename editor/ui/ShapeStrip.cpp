/*
 * Offers ready-made curves as thumbnails and shows which of them, if any, equals the curve now in
 * use. The constructor samples each shape once into a polyline that paint() only has to scale. A
 * click or an item's press goes to installShape(), which leaves the highlight alone; the timer
 * later sees a changed table version, compares the current points with the shapes and sets
 * matchedShape. The highlight, the accessible text and the items' on state read that field.
 * cellBounds() is the one source of the grid for hit tests, layout and drawing.
 */
#include "ShapeStrip.h"

#include "Fonts.h"
#include "Palette.h"

#include "../../curve/CurveShapes.h"

#include <cmath>

namespace ui
{

namespace
{
    const juce::Colour hoveredFill { 0xFF222C47 };
    const juce::Colour idleOutline { 0xFF3A4668 };

    constexpr float matchTolerance = 0.006f;

    // Takes off the two side margins of 14 and the seven gaps of 6, then divides by eight columns:
    // width 710 gives 640 / 8 = 80.
    float cellWidthOf (const juce::Component& c) noexcept
    {
        return ((float) c.getWidth() - 28.0f - 42.0f) * 0.125f;
    }

    // Rows are 34 apart, 28 for the cell and 6 for the gap, and start below the title. With cells
    // 80 wide, shape 9 is in column 1 of row 1, at x = 86 + 14 = 100 and y = 34 + 28 = 62.
    juce::Rectangle<float> cellBounds (int i, float cellW) noexcept
    {
        return { (float) (i % 8) * (cellW + 6.0f) + 14.0f, (float) (i / 8) * 34.0f + 28.0f, cellW, 28.0f };
    }

    // Points are compared in order and each coordinate on its own: 0.500 and 0.505 match, 0.500
    // and 0.507 do not. A different number of points is a mismatch, however alike the curves look.
    bool sameCurve (const std::vector<quillfen::CurvePoint>& a, const std::vector<quillfen::CurvePoint>& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t k = 0; k < a.size(); ++k)
            if (std::abs (a[k].x - b[k].x) > matchTolerance || std::abs (a[k].y - b[k].y) > matchTolerance)
                return false;

        return true;
    }
}

ShapeStrip::ShapeStrip (QuillfenSidechain& processorToEdit)
    : processor (processorToEdit)
{
    // One buffer serves all the shapes in turn, so each polyline is copied out before the next
    // shape is rendered.
    float shapeTable[quillfen::kCurveTableSize];

    for (int s = 0; s < quillfen::kNumCurveShapes; ++s)
    {
        quillfen::renderCurveTable (quillfen::getShapePoints (s), shapeTable);

        // y runs downwards in a thumbnail, so the polyline can be drawn as it stands.
        auto& polyline = thumbnails[(size_t) s];
        polyline.clear();

        // Takes 64 points, at 0, 16 and so on up to 1008. The next multiple, 1024, would lie
        // beyond x = 1, so the end point is added separately to make the line reach the right edge
        // exactly.
        for (int j = 0; j <= 1008; j += 16)
            polyline.push_back ({ (float) j / 1023.0f, 1.0f - shapeTable[j] });

        polyline.push_back ({ 1.0f, 1.0f - shapeTable[quillfen::kCurveTableSize - 1] });
    }

    matchedShape = -1;
    hoverIndex = -1;
    // With -1 here, a version of 0 or above makes the first tick compare the curve. Until then the
    // strip reads "custom curve".
    seenVersion = -1;

    setTitle ("Curve shapes");

    for (int i = 0; i < quillfen::kNumCurveShapes; ++i)
    {
        auto& item = items[(size_t) i];
        item.setTitle (quillfen::kCurveShapes[i].name);
        item.setDescription ("curve shape " + juce::String (i + 1) + " of 16");
        item.setExplicitFocusOrder (i + 1);
        // Must equal the number of columns in cellBounds().
        item.rowStep = 8;
        item.press = [this, i] { installShape (i); };
        item.isOn = [this, i] { return matchedShape == i; };
        // Clamped to the ends: a move of 8 from item 12 lands on 15, not outside the array.
        item.moveFocus = [this, i] (int delta) { items[(size_t) juce::jlimit (0, 15, i + delta)].grabKeyboardFocus(); };
        addAndMakeVisible (item);
    }

    startTimer (100);
}

ShapeStrip::~ShapeStrip() = default;

int ShapeStrip::cellAt (juce::Point<float> position) const
{
    const auto cellW = cellWidthOf (*this);

    for (int i = 0; i < quillfen::kNumCurveShapes; ++i)
        if (cellBounds (i, cellW).contains (position))
            return i;

    return -1;
}

void ShapeStrip::timerCallback()
{
    const auto version = processor.stagedTableVersion.load();

    if (version == seenVersion)
        return;

    // The version is read before the points. In the other order, a curve installed between the two
    // reads could be marked as seen although the older points were compared.
    seenVersion = version;
    const auto current = processor.getCurvePoints();

    // Compare with the shapes as installing would store them.
    matchedShape = -1;

    for (int i = 0; i < quillfen::kNumCurveShapes; ++i)
    {
        // Normalising sixteen shapes is acceptable here because it runs only after a version
        // change. The first match wins, so of two shapes within tolerance the lower index is
        // shown.
        if (sameCurve (current, quillfen::normaliseCurvePoints (quillfen::getShapePoints (i))))
        {
            matchedShape = i;
            break;
        }
    }

    repaint();
}

void ShapeStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto h = cellAt (e.position);

    // Repaints only when the pointer enters another cell or a gap, not on every movement.
    if (h != hoverIndex)
    {
        hoverIndex = h;
        repaint();
    }
}

void ShapeStrip::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void ShapeStrip::mouseDown (const juce::MouseEvent& e)
{
    // The highlight follows on the next tick, like any other install.
    const auto i = cellAt (e.position);

    if (i >= 0)
        installShape (i);
}

void ShapeStrip::installShape (int i)
{
    curveedits::install (processor, quillfen::getShapePoints (i));
}

void ShapeStrip::resized()
{
    const auto cellW = cellWidthOf (*this);

    // Uses the rectangles that paint() draws, rounded to whole pixels, so the items lie on their
    // thumbnails.
    for (int i = 0; i < quillfen::kNumCurveShapes; ++i)
        items[(size_t) i].setBounds (cellBounds (i, cellW).toNearestInt());
}

std::unique_ptr<juce::AccessibilityHandler> ShapeStrip::createAccessibilityHandler()
{
    // What the name label says: the matched shape or "custom curve".
    return readOnlyValueHandler (*this, juce::AccessibilityRole::group, [this]
    {
        return matchedShape >= 0 ? juce::String (quillfen::kCurveShapes[matchedShape].name) : juce::String ("custom curve");
    });
}

void ShapeStrip::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto cellW = cellWidthOf (*this);
    using R = juce::Rectangle<float>;

    g.setColour (palette::panel);
    g.fillRoundedRectangle (R (0.0f, 0.0f, width, height), 8.0f);
    g.setColour (palette::line);
    g.drawRoundedRectangle (R (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f)), 8.0f, 1.4f);

    g.setFont (editorFont (13.0f, true));
    g.setColour (palette::text);
    g.drawText ("CURVE SHAPES", R (14.0f, 6.0f, 200.0f, 18.0f), juce::Justification::centredLeft, true);

    // The hovered shape takes over the label, and the matched one returns when the pointer leaves
    // the cells.
    const auto named = hoverIndex >= 0 ? hoverIndex : matchedShape;
    g.setColour (palette::cyan);
    g.drawText (named >= 0 ? juce::String (quillfen::kCurveShapes[named].name) : juce::String ("custom curve"),
                R (width - 220.0f, 6.0f, 206.0f, 18.0f), juce::Justification::centredRight, true);

    // Leaves 11 free on each side, so a cell 80 wide has a thumbnail 58 wide. Vertically, 6 above
    // and 6 below leave 16 of the cell's 28.
    const auto thumbW = juce::jmax (cellW - 22.0f, 0.0f);

    for (int i = 0; i < quillfen::kNumCurveShapes; ++i)
    {
        const auto cell = cellBounds (i, cellW);
        const auto matched = i == matchedShape;
        // The match takes precedence, so hovering over the matched cell does not change its look.
        const auto hovered = ! matched && i == hoverIndex;

        g.setColour (matched ? palette::cyan : (hovered ? hoveredFill : palette::surface));
        g.fillRoundedRectangle (cell, 5.0f);

        g.setColour (matched ? palette::cyan : (hovered ? palette::cyan.withAlpha (0.7f) : idleOutline));
        g.drawRoundedRectangle (cell, 5.0f, 1.2f);

        const auto& polyline = thumbnails[(size_t) i];
        const auto originX = cell.getX() + 11.0f;
        const auto originY = cell.getY() + 6.0f;

        juce::Path path;
        // Reading the first point needs no check, since the constructor gives each polyline 65
        // points.
        path.startNewSubPath (originX + thumbW * polyline[0].x, originY + 16.0f * polyline[0].y);

        for (size_t k = 1; k < polyline.size(); ++k)
            path.lineTo (originX + thumbW * polyline[k].x, originY + 16.0f * polyline[k].y);

        // A dark line on the cyan cell marks the match.
        g.setColour (matched ? palette::bg : juce::Colours::white.withAlpha (hovered ? 0.95f : 0.7f));
        g.strokePath (path, juce::PathStrokeType (matched ? 2.4f : 1.6f, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }
}

} // namespace ui
