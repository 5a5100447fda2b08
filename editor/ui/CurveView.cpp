#include "CurveView.h"

#include "Accessibility.h"
#include "DeviceLayer.h"
#include "Fonts.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ui
{

namespace
{
    const juce::Colour viewBackground { 0xFF0A0F1D };

    constexpr float plotLeft = 46.0f;
    constexpr float plotTop = 30.0f;
    constexpr float pickRadius = 12.0f;
    constexpr float neighbourGap = 0.01f;

    struct Plot
    {
        float w, h;
        float right() const noexcept  { return plotLeft + w; }
        float bottom() const noexcept { return plotTop + h; }
    };

    Plot plotOf (const juce::Component& c) noexcept
    {
        const auto width = (float) c.getWidth();
        const auto height = (float) c.getHeight();
        return { juce::jmax (juce::jmax (width - 46.0f, 0.0f) - 16.0f, 0.0f),
                 juce::jmax (juce::jmax (height - 30.0f, 0.0f) - 28.0f, 0.0f) };
    }

    // JUCE counts Ctrl as a pop-up-menu press only on macOS; here it removes on every platform.
    bool isRemovePress (const juce::ModifierKeys& mods) noexcept
    {
        return mods.isPopupMenu() || mods.isCtrlDown();
    }

    // Below 0 (NaN included, from an empty plot) gives 0.
    float clampUnit (float v) noexcept
    {
        return v < 0.0f ? 0.0f : juce::jmin (1.0f, v);
    }
}

CurveView::CurveView (QuillfenSidechain& processorToEdit)
    : processor (processorToEdit)
{
    setTitle ("Ducking curve");
    setDescription ("Page Up and Page Down pick a point, the arrow keys move it, Delete removes it, Insert adds one");
    setWantsKeyboardFocus (true);

    // It paints the window background into its corners itself, so a repaint of the
    // playhead's strip never has to paint the window behind it.
    setOpaque (true);

    reloadFromProcessor();
    startTimer (33);
}

CurveView::~CurveView() = default;

void CurveView::reloadFromProcessor()
{
    points = processor.getCurvePoints();
    processor.getCurveTable (table);
    seenVersion = processor.stagedTableVersion.load();
    updateHover();
}

void CurveView::catchUp()
{
    // The tick brings in a curve installed elsewhere up to 33 ms late; an edit made from
    // the copy before that would install the old curve over the new one.
    if (dragIndex < 0 && processor.stagedTableVersion.load() != seenVersion)
        reloadFromProcessor();
}

void CurveView::commitToProcessor()
{
    // A whole drag is one undo step: the first event that changes the curve opens it.
    const auto opened = curveedits::install (processor, points, ! dragStepOpen);
    dragStepOpen = dragIndex >= 0 && (dragStepOpen || opened);
    processor.getCurveTable (table);
    seenVersion = processor.stagedTableVersion.load();
    updateHover();
}

void CurveView::updateHover()
{
    // A point that took a removed point's index must not inherit its halo.
    const auto h = pointer.has_value() ? pointIndexAt (*pointer) : -1;

    if (h != hoverIndex)
    {
        hoverIndex = h;
        repaint();
    }
}

int CurveView::pointIndexAt (juce::Point<float> position) const
{
    const auto plot = plotOf (*this);
    int best = -1;
    float bestDistance = pickRadius;

    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto sx = plotLeft + plot.w * points[k].x;
        const auto sy = plotTop + plot.h - plot.h * points[k].y;
        const auto distance = std::hypotf (position.x - sx, position.y - sy);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = (int) k;
        }
    }

    return best;
}

quillfen::CurvePoint CurveView::toCurveCoordinates (juce::Point<float> position) const
{
    const auto plot = plotOf (*this);
    return { clampUnit ((position.x - plotLeft) / plot.w),
             clampUnit ((plotTop + plot.h - position.y) / plot.h) };
}

void CurveView::timerCallback()
{
    // A drag owns the curve until release; reloading mid-drag would yank the point away.
    if (dragIndex < 0 && processor.stagedTableVersion.load() != seenVersion)
        reloadFromProcessor();

    const auto sameCurve = seenVersion == shownVersion && points.size() == shownPoints.size()
                           && std::equal (points.begin(), points.end(), shownPoints.begin(),
                                          [] (const quillfen::CurvePoint& a, const quillfen::CurvePoint& b) { return a.x == b.x && a.y == b.y; });
    const Handles handles { hoverIndex, dragIndex, keyIndex, hasKeyboardFocus (false) };
    polledPlayhead = livePlayhead();

    if (! sameCurve || ! (handles == shownHandles))
    {
        shownVersion = seenVersion;
        shownPoints = points;
        shownHandles = handles;
        repaint();
        return;
    }

    // Only the strips the playhead leaves and enters; the rest of the frame stays.
    if (polledPlayhead == paintedPlayhead)
        return;

    repaint (areaOf (paintedPlayhead));
    repaint (areaOf (polledPlayhead));
}

CurveView::Playhead CurveView::livePlayhead() const noexcept
{
    const auto phase = processor.duckPhase.load();
    return phase < 1.0f ? Playhead { phase, processor.currentGain.load() } : Playhead {};
}

juce::Rectangle<int> CurveView::areaOf (const Playhead& playhead) const
{
    if (playhead.phase >= 1.0f)
        return {};

    // The dot's glow reaches 9 units around its centre, which may lie above or below the plot.
    const auto plot = plotOf (*this);
    const auto x = plotLeft + plot.w * playhead.phase;
    const auto y = plot.bottom() - playhead.gain * plot.h;
    const auto top = juce::jmin (plotTop, y - 9.0f);
    const auto bottom = juce::jmax (plot.bottom(), y + 9.0f);
    return juce::Rectangle<float>::leftTopRightBottom (x - 10.0f, top - 1.0f, x + 10.0f, bottom + 1.0f).getSmallestIntegerContainer();
}

void CurveView::mouseMove (const juce::MouseEvent& e)
{
    pointer = e.position;
    updateHover();
}

void CurveView::mouseExit (const juce::MouseEvent&)
{
    pointer.reset();
    hoverIndex = -1;
}

void CurveView::mouseDown (const juce::MouseEvent& e)
{
    pointer = e.position;
    catchUp();
    const auto d = pointIndexAt (e.position);
    dragIndex = d;
    dragStepOpen = false;

    // The end points cannot go: a right-click on one starts an ordinary drag instead.
    if (d > 0 && d < (int) points.size() - 1 && isRemovePress (e.mods))
    {
        points.erase (points.begin() + d);
        dragIndex = -1;
        commitToProcessor();
    }
}

void CurveView::mouseDrag (const juce::MouseEvent& e)
{
    pointer = e.position;
    const auto n = (int) points.size();

    if (dragIndex < 0 || dragIndex >= n)
        return;

    movePoint (dragIndex, toCurveCoordinates (e.position));
    commitToProcessor();
}

void CurveView::movePoint (int index, quillfen::CurvePoint target)
{
    const auto n = (int) points.size();
    auto& point = points[(size_t) index];
    point.y = target.y;

    if (index > 0 && index < n - 1)
    {
        const auto previousX = points[(size_t) index - 1].x;
        const auto nextX = points[(size_t) index + 1].x;

        point.x = target.x < previousX + neighbourGap ? previousX + neighbourGap
                                                      : juce::jmin (target.x, nextX - neighbourGap);
    }
}

bool CurveView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (dragIndex >= 0 || mods.isCommandDown() || mods.isAltDown())
        return false;

    catchUp();
    const auto n = (int) points.size();

    if (n == 0)
        return false;

    keyIndex = juce::jlimit (0, n - 1, keyIndex);
    const auto code = key.getKeyCode();

    const auto select = [this] (int index)
    {
        keyIndex = index;
        repaint();

        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);

        return true;
    };

    if (code == juce::KeyPress::pageUpKey)    return select (juce::jmax (0, keyIndex - 1));
    if (code == juce::KeyPress::pageDownKey)  return select (juce::jmin (n - 1, keyIndex + 1));
    if (code == juce::KeyPress::homeKey)      return select (0);
    if (code == juce::KeyPress::endKey)       return select (n - 1);

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        // The end points stay, as they do for the mouse.
        if (keyIndex > 0 && keyIndex < n - 1)
        {
            points.erase (points.begin() + keyIndex);
            commitToProcessor();
            select (keyIndex - 1);
        }

        return true;
    }

    if (code == juce::KeyPress::insertKey)
    {
        if (n < quillfen::kMaxCurvePoints && keyIndex < n - 1)
        {
            // Halfway to the next point, on the curve as it sounds there.
            const auto x = 0.5f * (points[(size_t) keyIndex].x + points[(size_t) keyIndex + 1].x);
            const auto entry = juce::jlimit (0, quillfen::kCurveTableSize - 1, juce::roundToInt (x * 1023.0f));
            points.insert (points.begin() + keyIndex + 1, { x, table[entry] });
            commitToProcessor();
            select (keyIndex + 1);
        }

        return true;
    }

    const auto step = mods.isShiftDown() ? 0.001f : 0.01f;
    const auto dx = code == juce::KeyPress::leftKey ? -step : code == juce::KeyPress::rightKey ? step : 0.0f;
    const auto dy = code == juce::KeyPress::downKey ? -step : code == juce::KeyPress::upKey ? step : 0.0f;

    if (dx == 0.0f && dy == 0.0f)
        return false;

    const auto& point = points[(size_t) keyIndex];
    movePoint (keyIndex, { juce::jlimit (0.0f, 1.0f, point.x + dx), juce::jlimit (0.0f, 1.0f, point.y + dy) });
    commitToProcessor();
    return select (keyIndex);
}

juce::String CurveView::describeKeyPoint() const
{
    if (points.empty())
        return {};

    const auto k = juce::jlimit (0, (int) points.size() - 1, keyIndex);
    const auto& p = points[(size_t) k];
    return "point " + juce::String (k + 1) + " of " + juce::String (points.size()) + ": time "
           + juce::String (juce::roundToInt (p.x * 100.0f)) + " %, level " + juce::String (juce::roundToInt (p.y * 100.0f)) + " %";
}

std::unique_ptr<juce::AccessibilityHandler> CurveView::createAccessibilityHandler()
{
    return readOnlyValueHandler (*this, juce::AccessibilityRole::group, [this] { return describeKeyPoint(); });
}

void CurveView::mouseUp (const juce::MouseEvent&)
{
    dragIndex = -1;
    dragStepOpen = false;
}

void CurveView::mouseDoubleClick (const juce::MouseEvent& e)
{
    pointer = e.position;
    catchUp();
    const auto h = pointIndexAt (e.position);
    const auto n = (int) points.size();

    if (h > 0 && h < n - 1)
    {
        points.erase (points.begin() + h);
    }
    else if (h == -1 && n < quillfen::kMaxCurvePoints)
    {
        auto added = toCurveCoordinates (e.position);
        // Keep clear of the end points' x, which never move.
        added.x = added.x < 0.01f ? 0.01f : juce::jmin (0.99f, added.x);
        points.push_back (added);
        std::stable_sort (points.begin(), points.end(),
                          [] (const quillfen::CurvePoint& a, const quillfen::CurvePoint& b) { return a.x < b.x; });
    }

    dragIndex = -1;
    commitToProcessor();
}

void CurveView::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto plot = plotOf (*this);
    const auto bottom = plot.bottom();
    using R = juce::Rectangle<float>;

    g.fillAll (palette::bg);   // what the window shows around the rounded frame
    g.setColour (viewBackground);
    g.fillRoundedRectangle (R (0.0f, 0.0f, width, height), 6.0f);

    g.setColour (palette::line);
    g.drawRoundedRectangle (R (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f)), 6.0f, 1.2f);

    // Texts, grid and curve change only with the table and the size, but cost most of a
    // frame, and the view repaints the playhead's strip on every tick a duck runs: they
    // are kept as an image of the inside of the frame, which lies on the opaque background.
    if (! std::equal (std::begin (table), std::end (table), std::begin (layerTable)))
    {
        std::copy (std::begin (table), std::end (table), std::begin (layerTable));
        graphLayer.invalidate();
    }

    const auto drawn = graphLayer.draw (g, *this, R (3.0f, 3.0f, juce::jmax (width - 6.0f, 0.0f), juce::jmax (height - 6.0f, 0.0f)),
                                        [this] (juce::Graphics& layer)
    {
        layer.fillAll (viewBackground);
        paintGraph (layer);
    });

    if (! drawn)
        paintGraph (g);

    // A repaint of the whole view shows the duck as it is now. A repaint of strips shows
    // it where the last tick found it, whose strip is among them: the duck has moved on
    // since, and drawn there it could be cut off by the clip.
    if (g.getClipBounds().contains (getLocalBounds()))
        polledPlayhead = livePlayhead();

    paintedPlayhead = polledPlayhead;
    const auto phase = paintedPlayhead.phase;

    if (phase < 1.0f)
    {
        const auto x = plotLeft + plot.w * phase;
        g.setColour (palette::orange.withAlpha (0.55f));

        if (bottom > plotTop)
            g.drawVerticalLine ((int) x, plotTop, bottom);

        // The smoothed gain after depth and filters, so the dot may sit off the curve.
        const auto y = bottom - paintedPlayhead.gain * plot.h;
        g.setColour (palette::orange.withAlpha (0.3f));
        g.fillEllipse (x - 9.0f, y - 9.0f, 18.0f, 18.0f);
        g.setColour (palette::orange);
        g.fillEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f);
    }

    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto sx = plotLeft + plot.w * points[k].x;
        const auto sy = plotTop + plot.h - plot.h * points[k].y;
        const auto active = (int) k == hoverIndex || (int) k == dragIndex || ((int) k == keyIndex && hasKeyboardFocus (false));

        g.setColour (palette::cyan.withAlpha (active ? 0.45f : 0.2f));
        g.fillEllipse (sx - 11.0f, sy - 11.0f, 22.0f, 22.0f);

        g.setColour (k == points.size() - 1 ? palette::cyan.withAlpha (0.6f) : juce::Colours::white);
        g.fillEllipse (sx - 5.5f, sy - 5.5f, 11.0f, 11.0f);
    }
}

void CurveView::paintGraph (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    const auto plot = plotOf (*this);
    const auto right = plot.right();
    const auto bottom = plot.bottom();
    using R = juce::Rectangle<float>;

    g.setColour (palette::text);
    g.setFont (editorFont (13.0f, true));
    g.drawText ("DUCKING CURVE", R (14.0f, 6.0f, 200.0f, 18.0f), juce::Justification::centredLeft, true);

    g.setColour (palette::text.withAlpha (0.5f));
    g.setFont (editorFont (11.0f));
    g.drawText ("drag points  |  double-click: add / remove", R (200.0f, 6.0f, width - 214.0f, 18.0f),
                juce::Justification::centredRight, true);

    for (int i = 0; i <= 4; ++i)
    {
        const auto fraction = (float) i * 0.25f;
        g.setColour (juce::Colours::white.withAlpha (i == 0 || i == 4 ? 0.14f : 0.06f));

        if (bottom > plotTop)
            g.drawVerticalLine ((int) (plotLeft + plot.w * fraction), plotTop, bottom);

        if (right > plotLeft)
            g.drawHorizontalLine ((int) (plotTop + plot.h * fraction), plotLeft, right);

        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawText (juce::String (100 - 25 * i) + "%", R (6.0f, plotTop + plot.h * fraction - 7.0f, 36.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.drawText ("trigger", R (42.0f, bottom + 6.0f, 80.0f, 14.0f), juce::Justification::centredLeft, true);
    g.drawText ("end of duck", R (right - 80.0f, bottom + 6.0f, 84.0f, 14.0f), juce::Justification::centredRight, true);

    // Every fourth entry is plenty at this size; the last one pins the right end.
    const auto vertex = [&] (int j)
    {
        return juce::Point<float> (plotLeft + (float) j * plot.w / 1023.0f, bottom - plot.h * table[j]);
    };

    juce::Path curve;
    curve.startNewSubPath (vertex (0));

    for (int j = 4; j <= 1020; j += 4)
        curve.lineTo (vertex (j));

    curve.lineTo (vertex (quillfen::kCurveTableSize - 1));

    auto area = curve;
    area.lineTo (right, bottom);
    area.lineTo (plotLeft, bottom);
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (palette::cyan.withAlpha (0.3f), 0.0f, plotTop,
                                             palette::cyan.withAlpha (0.02f), 0.0f, bottom, false));
    g.fillPath (area);

    g.setColour (palette::cyan.withAlpha (0.25f));
    g.strokePath (curve, juce::PathStrokeType (7.0f));
    g.setColour (palette::cyan);
    g.strokePath (curve, juce::PathStrokeType (2.4f));
}

} // namespace ui
