/*
 * Holds a compile-time table of ready-made curves and a lookup that copies one out by position.
 * The lookup reads only as many points as the entry's count, so shapes of different sizes share
 * one array size. The copy belongs to the caller, who can edit it or hand it to renderCurveTable.
 */
#pragma once

#include "CurveModel.h"

#include <vector>

namespace quillfen
{

/** A named shape of the curve library. Slots past count hold (0, 0) and are never read. */
struct CurveShape
{
    const char* name;
    // Must not exceed the 8 slots, since getShapePoints uses it unchecked as the end of the copy.
    int count;
    CurvePoint points[8];
};

// Raising this without adding an entry leaves a zero-filled one, with a null name and no points.
constexpr int kNumCurveShapes = 16;

// Reordering entries changes which shape an index selects. All of them already run from x = 0 to x
// = 1 with gaps wider than kMinPointGap, so normalising leaves them unchanged.
constexpr CurveShape kCurveShapes[kNumCurveShapes] = {
    { "Fast Log",       5, { { 0.0f, 0.0f }, { 0.08f, 0.5f }, { 0.25f, 0.85f }, { 0.55f, 0.97f }, { 1.0f, 1.0f } } },
    { "Soft Log",       5, { { 0.0f, 0.0f }, { 0.1f, 0.12f }, { 0.28f, 0.62f }, { 0.5f, 0.92f }, { 1.0f, 1.0f } } },
    { "S-Curve",        6, { { 0.0f, 0.0f }, { 0.18f, 0.03f }, { 0.36f, 0.3f }, { 0.5f, 0.75f }, { 0.66f, 0.96f }, { 1.0f, 1.0f } } },
    { "Ramp",           4, { { 0.0f, 0.1f }, { 0.3f, 0.55f }, { 0.6f, 0.9f }, { 1.0f, 1.0f } } },
    { "Rise & Release", 6, { { 0.0f, 0.0f }, { 0.12f, 0.45f }, { 0.32f, 0.88f }, { 0.65f, 1.0f }, { 0.85f, 0.8f }, { 1.0f, 0.35f } } },
    { "Reverse Gate",   4, { { 0.0f, 1.0f }, { 0.1f, 0.55f }, { 0.3f, 0.1f }, { 1.0f, 0.04f } } },
    { "Dip",            5, { { 0.0f, 0.95f }, { 0.28f, 0.38f }, { 0.58f, 0.12f }, { 0.82f, 0.22f }, { 1.0f, 0.9f } } },
    { "Peak",           5, { { 0.0f, 0.0f }, { 0.35f, 0.12f }, { 0.68f, 0.55f }, { 0.8f, 0.98f }, { 1.0f, 0.15f } } },
    { "Swell",          5, { { 0.0f, 0.0f }, { 0.25f, 0.3f }, { 0.55f, 0.72f }, { 0.85f, 0.96f }, { 1.0f, 1.0f } } },
    { "Shelf Rise",     5, { { 0.0f, 0.22f }, { 0.14f, 0.24f }, { 0.32f, 0.7f }, { 0.55f, 0.95f }, { 1.0f, 1.0f } } },
    { "Hard Step",      5, { { 0.0f, 0.0f }, { 0.12f, 0.0f }, { 0.16f, 0.92f }, { 0.4f, 1.0f }, { 1.0f, 1.0f } } },
    { "Long Gate",      5, { { 0.0f, 0.0f }, { 0.32f, 0.02f }, { 0.42f, 0.95f }, { 0.9f, 1.0f }, { 1.0f, 1.0f } } },
    { "Pulse",          6, { { 0.0f, 0.0f }, { 0.24f, 0.04f }, { 0.38f, 0.92f }, { 0.62f, 0.96f }, { 0.8f, 0.4f }, { 1.0f, 0.05f } } },
    { "Fall",           4, { { 0.0f, 1.0f }, { 0.28f, 0.86f }, { 0.62f, 0.28f }, { 1.0f, 0.05f } } },
    { "Valley",         4, { { 0.0f, 0.9f }, { 0.3f, 0.3f }, { 0.7f, 0.3f }, { 1.0f, 0.9f } } },
    { "Bounce",         5, { { 0.0f, 0.0f }, { 0.24f, 0.36f }, { 0.4f, 0.24f }, { 0.7f, 0.86f }, { 1.0f, 1.0f } } },
};

/** The points of shape index, clamped to the library; neither normalised nor rendered. */
inline std::vector<CurvePoint> getShapePoints (int index)
{
    // -1 selects Fast Log and 16 selects Bounce.
    const auto& shape = kCurveShapes[index < 0 ? 0 : (index >= kNumCurveShapes ? kNumCurveShapes - 1 : index)];
    return { shape.points, shape.points + shape.count };
}

} // namespace quillfen
