/*
 * Tests the two steps from curve points to a gain table: tidying the points (clamped, sorted,
 * spaced, ends pinned) and rendering them by PCHIP interpolation. Tidied lists are compared point
 * by point with written-out results. Rendered tables are compared with a second PCHIP evaluation
 * done here in double, which shares no code with the renderer. The remaining cases check shape
 * alone: rising points give a rising table, and peaks and valleys stay within their points.
 */
#include "curve/CurveModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillfen;

namespace
{
    std::vector<CurvePoint> line() { return { { 0.0f, 0.0f }, { 1.0f, 1.0f } }; }

    void expectPoints (const std::vector<CurvePoint>& actual, const std::vector<CurvePoint>& expected)
    {
        // A size mismatch returns from this helper at once, so the loop never indexes past the
        // shorter list. The calling test still goes on.
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_FLOAT_EQ (actual[i].x, expected[i].x) << "point " << i;
            EXPECT_FLOAT_EQ (actual[i].y, expected[i].y) << "point " << i;
        }
    }

    CurveTable render (const std::vector<CurvePoint>& points)
    {
        CurveTable table {};
        renderCurveTable (points, table.data());
        return table;
    }

    // Straightforward PCHIP evaluation at one x, written from the textbook form:
    // find the interval by scanning, Hermite basis on it.
    double referencePchip (const std::vector<CurvePoint>& pts, double t)
    {
        // Needs at least two points with strictly increasing x, since each secant slope d is
        // divided by its interval width h.
        const int n = (int) pts.size();
        std::vector<double> x (n), y (n), h (n - 1), d (n - 1), m (n);

        for (int i = 0; i < n; ++i) { x[i] = pts[i].x; y[i] = pts[i].y; }
        for (int i = 0; i < n - 1; ++i) { h[i] = x[i + 1] - x[i]; d[i] = (y[i + 1] - y[i]) / h[i]; }

        // Three-point slope estimate for an end point, with the interval touching that end given
        // first. It becomes 0 when it points against the end secant, and is held to three times
        // that secant when the secants change sign: widths 1 and 1 with slopes 1 and -5 estimate
        // 4, which is cut to 3.
        auto endSlope = [] (double h0, double h1, double d0, double d1)
        {
            double e = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
            if (std::signbit (e) != std::signbit (d0) || e == 0 || d0 == 0) return 0.0;
            if (std::signbit (d0) != std::signbit (d1) && std::abs (e) > 3 * std::abs (d0)) return 3 * d0;
            return e;
        };

        if (n == 2) { m[0] = m[1] = d[0]; }
        else
        {
            for (int k = 1; k < n - 1; ++k)
            {
                // A flat neighbour or a change of direction gives tangent 0, which keeps a peak or
                // valley at its point and also avoids dividing by zero below.
                if (d[k - 1] == 0 || d[k] == 0 || std::signbit (d[k - 1]) != std::signbit (d[k])) { m[k] = 0; continue; }
                const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
                // Weighted harmonic mean, which leans to the flatter side: equal widths with
                // slopes 1 and 3 give 1.5, not 2.
                m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
            }
            m[0] = endSlope (h[0], h[1], d[0], d[1]);
            // Mirrored for the right end: the last interval comes first, then the one before it.
            m[n - 1] = endSlope (h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
        }

        // Stops at the last interval at the latest, so k + 1 stays a valid index.
        int k = 0;
        while (k < n - 2 && t > x[k + 1]) ++k;
        const double s = std::clamp ((t - x[k]) / h[k], 0.0, 1.0);
        const double v = (2 * s * s * s - 3 * s * s + 1) * y[k] + (s * s * s - 2 * s * s + s) * h[k] * m[k]
                       + (-2 * s * s * s + 3 * s * s) * y[k + 1] + (s * s * s - s * s) * h[k] * m[k + 1];
        return std::clamp (v, 0.0, 1.0);
    }
}

TEST (NormaliseCurvePoints, FewerThanTwoPointsBecomeTheStraightLine)
{
    expectPoints (normaliseCurvePoints ({}), line());
    expectPoints (normaliseCurvePoints ({ { 0.5f, 0.5f } }), line());
}

TEST (NormaliseCurvePoints, ClampsSortsAndPinsTheEnds)
{
    // After sorting, -0.5 becomes the start and 1.7 the end, y 2.0 is cut to 1, and the NaN y
    // turns into 0.
    const auto result = normaliseCurvePoints ({ { 1.7f, 2.0f }, { 0.5f, NAN }, { -0.5f, 0.3f } });
    expectPoints (result, { { 0.0f, 0.3f }, { 0.5f, 0.0f }, { 1.0f, 1.0f } });

    // The ends are pinned to 0 and 1 whatever x they had, keeping their y.
    expectPoints (normaliseCurvePoints ({ { 0.2f, 0.7f }, { 0.8f, 0.1f } }), { { 0.0f, 0.7f }, { 1.0f, 0.1f } });
}

TEST (NormaliseCurvePoints, ThirteenPointsLoseTheSecondToLast)
{
    std::vector<CurvePoint> points;
    for (int i = 0; i < 13; ++i)
        points.push_back ({ (float) i / 12.0f, (float) i / 24.0f });

    auto expected = points;
    // Index 11 goes rather than 12, so the curve keeps its end point and twelve points remain.
    expected.erase (expected.begin() + 11);

    expectPoints (normaliseCurvePoints (points), expected);
}

TEST (NormaliseCurvePoints, EqualXKeepInputOrderAndAreSpacedApart)
{
    const auto result = normaliseCurvePoints ({ { 0.0f, 0.0f }, { 0.5f, 0.9f }, { 0.5f, 0.1f }, { 1.0f, 1.0f } });
    ASSERT_EQ (result.size(), 4u);
    EXPECT_FLOAT_EQ (result[1].y, 0.9f);
    EXPECT_FLOAT_EQ (result[2].y, 0.1f);
    EXPECT_FLOAT_EQ (result[1].x, 0.5f);
    // The later of the two equal points moves right by the minimum gap, 0.004.
    EXPECT_FLOAT_EQ (result[2].x, 0.504f);
}

TEST (NormaliseCurvePoints, CrowdedRightEndIsPulledBackByTheGap)
{
    // Spacing to the right alone would run past 1, so the points are pushed back from the pinned
    // end: 0.996, 0.992, and 0.999 becomes 0.988.
    const auto result = normaliseCurvePoints ({ { 0.0f, 0.0f }, { 0.999f, 0.2f }, { 1.0f, 0.3f }, { 1.0f, 0.4f }, { 1.0f, 1.0f } });
    ASSERT_EQ (result.size(), 5u);
    EXPECT_NEAR (result[3].x, 1.0f - 0.004f, 1e-6f);
    EXPECT_NEAR (result[2].x, 1.0f - 2 * 0.004f, 1e-6f);
    EXPECT_NEAR (result[1].x, 1.0f - 3 * 0.004f, 1e-6f);

    for (size_t i = 1; i < result.size(); ++i)
        EXPECT_GE (result[i].x - result[i - 1].x, 0.004f - 1e-6f);
}

TEST (RenderCurveTable, StraightLineIsLinear)
{
    const auto table = render ({});

    for (int k = 0; k < kCurveTableSize; ++k)
        ASSERT_NEAR (table[(size_t) k], k / 1023.0, 1e-6) << k;
}

TEST (RenderCurveTable, MatchesAnIndependentPchipReference)
{
    const std::vector<std::vector<CurvePoint>> curves = {
        { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } },
        { { 0.0f, 0.0f }, { 0.12f, 0.45f }, { 0.32f, 0.88f }, { 0.65f, 1.0f }, { 0.85f, 0.8f }, { 1.0f, 0.35f } },
        { { 0.0f, 0.95f }, { 0.28f, 0.38f }, { 0.58f, 0.12f }, { 0.82f, 0.22f }, { 1.0f, 0.9f } },
        { { 0.0f, 0.2f }, { 0.3f, 0.7f }, { 1.0f, 1.0f } },
        { { 0.0f, 1.0f }, { 0.1f, 0.55f }, { 0.3f, 0.1f }, { 1.0f, 0.04f } },
    };

    for (const auto& curve : curves)
    {
        const auto table = render (curve);

        for (int k = 0; k < kCurveTableSize; ++k)
            ASSERT_NEAR (table[(size_t) k], referencePchip (curve, k / 1023.0), 1e-6) << "entry " << k;

        EXPECT_FLOAT_EQ (table[0], curve.front().y);
        EXPECT_FLOAT_EQ (table[1023], curve.back().y);
    }
}

TEST (RenderCurveTable, MonotonePointsGiveAMonotoneTableWithoutOvershoot)
{
    const auto table = render ({ { 0.0f, 0.0f }, { 0.04f, 0.0f }, { 0.25f, 0.72f }, { 0.6f, 0.96f }, { 1.0f, 1.0f } });

    for (int k = 1; k < kCurveTableSize; ++k)
        ASSERT_GE (table[(size_t) k], table[(size_t) k - 1]) << k;

    // A peak keeps its height: flat tangent, no overshoot above the peak value.
    const auto peak = render ({ { 0.0f, 0.0f }, { 0.5f, 0.8f }, { 1.0f, 0.1f } });
    EXPECT_LE (*std::max_element (peak.begin(), peak.end()), 0.8f + 1e-6f);
}

TEST (RenderCurveTable, ValleyHasFlatInteriorTangentsAndEqualEnds)
{
    // Entries 320 to 699 lie at x 0.313 to 0.683, inside the flat stretch from 0.3 to 0.7.
    const auto table = render ({ { 0.0f, 0.9f }, { 0.3f, 0.3f }, { 0.7f, 0.3f }, { 1.0f, 0.9f } });
    EXPECT_FLOAT_EQ (table[0], 0.9f);
    EXPECT_FLOAT_EQ (table[1023], 0.9f);

    // Between the two equal interior points the curve is exactly flat.
    for (int k = 320; k < 700; ++k)
        ASSERT_NEAR (table[(size_t) k], 0.3f, 1e-6f) << k;
}
