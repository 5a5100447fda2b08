#pragma once

#include "FuzzInput.h"

#include "curve/CurveModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillfen::fuzz
{

inline std::string describe (const std::vector<CurvePoint>& points)
{
    std::string s;
    char buffer[64];

    for (const auto& p : points)
    {
        std::snprintf (buffer, sizeof (buffer), "(%.9g, %.9g) ", (double) p.x, (double) p.y);
        s += buffer;
    }

    return s;
}

/** The form the processor stores: 2..12 points, coordinates within 0..1, x from
    exactly 0 to exactly 1, strictly rising with neighbours 0.004 apart up to
    single-precision rounding.
*/
inline void checkNormalised (const std::vector<CurvePoint>& points, const char* where)
{
    const auto detail = [&] { return std::string (where) + ": " + describe (points); };
    checkThat (points.size() >= 2 && points.size() <= (size_t) kMaxCurvePoints, "curve point count outside 2..12", detail);
    checkThat (points.front().x == 0.0f && points.back().x == 1.0f, "curve does not run from x 0 to x 1", detail);

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        checkThat (p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f, "curve coordinate outside 0..1", detail);

        if (i > 0)
            checkThat (p.x - points[i - 1].x >= kMinPointGap - 1.0e-6f, "curve points closer than the least gap", detail);
    }
}

/** A table rendered from a normalised list: finite, within 0..1, its ends at the end
    points' levels, and never outside the levels of the two points around an entry
    (the interpolation is shape-preserving).
*/
inline void checkTable (const float* table, const std::vector<CurvePoint>& normalised, const char* where)
{
    const auto detail = [&] { return std::string (where) + ": " + describe (normalised); };

    for (int k = 0; k < kCurveTableSize; ++k)
        checkThat (std::isfinite (table[k]) && table[k] >= 0.0f && table[k] <= 1.0f, "table entry outside 0..1", detail);

    checkThat (std::fabs (table[0] - normalised.front().y) <= 1.0e-6f, "table entry 0 is not the first level", detail);
    checkThat (std::fabs (table[kCurveTableSize - 1] - normalised.back().y) <= 1.0e-6f, "last table entry is not the last level", detail);

    size_t j = 0;

    for (int k = 0; k < kCurveTableSize; ++k)
    {
        const double t = (double) k / (kCurveTableSize - 1);

        while (j + 2 < normalised.size() && t > (double) normalised[j + 1].x)
            ++j;

        const float a = normalised[j].y, b = normalised[j + 1].y;
        const float tolerance = 1.0e-5f;
        checkThat (table[k] >= std::min (a, b) - tolerance && table[k] <= std::max (a, b) + tolerance,
                   "table overshoots the levels of its segment", [&] { return detail() + " entry " + std::to_string (k); });
    }
}

} // namespace quillfen::fuzz
