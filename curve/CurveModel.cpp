/*
 * Turns a loose list of control points into a fixed-size lookup table. renderCurveTable first
 * passes its input through normaliseCurvePoints, so the interpolation can rely on 2 to 12 sorted
 * points with a gap between neighbours. It then works out a slope at each point and walks the
 * table once, blending two points and their slopes per entry. No state is kept between calls.
 */
#include "CurveModel.h"

#include <algorithm>
#include <cmath>

namespace quillfen
{

namespace
{
    // NaN and everything not above 0 become 0.
    float clampUnit (float v) noexcept
    {
        // Written as a negation because comparisons with NaN are false; v <= 0 would let NaN
        // through.
        if (! (v > 0.0f))
            return 0.0f;

        return v > 1.0f ? 1.0f : v;
    }

    double clampUnit (double v) noexcept
    {
        if (! (v > 0.0))
            return 0.0;

        return v > 1.0 ? 1.0 : v;
    }

    // Shape-preserving three-point end tangent.
    double endTangent (double ha, double hb, double da, double db) noexcept
    {
        // With equal widths, da = 1 and db = -4 give e = 3.5, which the cap below cuts to 3.
        const double e = ((2.0 * ha + hb) * da - ha * db) / (ha + hb);

        if (e * da <= 0.0)
            return 0.0;

        if (da * db <= 0.0 && std::fabs (e) > 3.0 * std::fabs (da))
            return 3.0 * da;

        return e;
    }
}

std::vector<CurvePoint> normaliseCurvePoints (std::vector<CurvePoint> points)
{
    if (points.size() < 2)
        points = { { 0.0f, 0.0f }, { 1.0f, 1.0f } };

    for (auto& p : points)
    {
        p.x = clampUnit (p.x);
        p.y = clampUnit (p.y);
    }

    // Clamping comes first because a NaN would break the sort's ordering. Stability keeps points
    // that share an x in list order.
    std::stable_sort (points.begin(), points.end(),
                      [] (const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });

    // Keep the first eleven and the last: the end of the duck always survives.
    while (points.size() > (size_t) kMaxCurvePoints)
        points.erase (points.end() - 2);

    const auto n = points.size();
    points.front().x = 0.0f;
    points.back().x = 1.0f;

    for (size_t i = 1; i + 1 < n; ++i)
        points[i].x = std::max (points[i].x, points[i - 1].x + kMinPointGap);

    // The forward pass can push points past 1; this one pulls them back. x of 0, 1, 1, 1 becomes
    // 0, 1, 1.004, 1 and then 0, 0.992, 0.996, 1.
    for (size_t i = n - 2; i >= 1; --i)
        points[i].x = std::min (points[i].x, points[i + 1].x - kMinPointGap);

    return points;
}

void renderCurveTable (const std::vector<CurvePoint>& input, float* table)
{
    const auto points = normaliseCurvePoints (input);
    const int n = (int) points.size();

    double x[kMaxCurvePoints], y[kMaxCurvePoints], h[kMaxCurvePoints], d[kMaxCurvePoints], m[kMaxCurvePoints];

    for (int i = 0; i < n; ++i)
    {
        x[i] = (double) points[(size_t) i].x;
        y[i] = (double) points[(size_t) i].y;
    }

    for (int i = 0; i < n - 1; ++i)
    {
        h[i] = std::max (x[i + 1] - x[i], 0.000001);
        d[i] = (y[i + 1] - y[i]) / h[i];
    }

    if (n == 2)
    {
        m[0] = m[1] = d[0];
    }
    else
    {
        // Fritsch-Butland weighted harmonic mean; flat at every extremum or flat stretch.
        for (int j = 1; j < n - 1; ++j)
        {
            if (d[j - 1] * d[j] <= 0.0)
                m[j] = 0.0;
            else
                m[j] = 3.0 * (h[j - 1] + h[j])
                       / ((2.0 * h[j - 1] + h[j]) / d[j] + (h[j - 1] + 2.0 * h[j]) / d[j - 1]);
        }

        m[0] = endTangent (h[0], h[1], d[0], d[1]);
        m[n - 1] = endTangent (h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
    }

    int j = 0;

    for (int k = 0; k < kCurveTableSize; ++k)
    {
        // 1023 is kCurveTableSize - 1, so the last entry lands exactly on x = 1; the two must
        // change together.
        const double t = (double) k / 1023.0;

        while (j < n - 2 && t > x[j + 1])
            ++j;

        double s = (t - x[j]) / h[j];
        s = std::isnan (s) ? 0.0 : std::min (std::max (s, 0.0), 1.0);

        const double s2 = s * s, s3 = s2 * s;
        const double v = (2.0 * s3 - 3.0 * s2 + 1.0) * y[j]
                       + (s3 - 2.0 * s2 + s) * h[j] * m[j]
                       + (3.0 * s2 - 2.0 * s3) * y[j + 1]
                       + (s3 - s2) * h[j] * m[j + 1];

        table[k] = (float) clampUnit (v);
    }
}

} // namespace quillfen
