#pragma once

#include <array>
#include <vector>

namespace quillfen
{

/** One control point of a duck's shape: x is the position inside the duck (0 at the
    trigger, 1 at its end), y the level factor there (0 the full reduction that
    "depth" allows, 1 none).
*/
struct CurvePoint
{
    float x = 0.0f;
    float y = 0.0f;
};

constexpr int kMaxCurvePoints = 12;
constexpr float kMinPointGap = 0.004f;
constexpr int kCurveTableSize = 1024;

using CurveTable = std::array<float, kCurveTableSize>;

/** Returns the list in the only form the processor stores: 2 to 12 points,
    coordinates within 0..1, ascending x from exactly 0 to exactly 1 with
    neighbours at least kMinPointGap apart. Only the clamp touches y.
*/
std::vector<CurvePoint> normaliseCurvePoints (std::vector<CurvePoint> points);

/** Renders any point list (normalised first) into a table whose entry k is the
    curve at x = k / 1023, using monotone cubic (PCHIP) interpolation so the table
    never overshoots the points.
*/
void renderCurveTable (const std::vector<CurvePoint>& points, float* table);

} // namespace quillfen
