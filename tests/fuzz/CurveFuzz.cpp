// Curve text parser, normalisation and table rendering with arbitrary input.
//
// The first byte chooses the input: curve text (the saved form, or any bytes at
// all) or raw float coordinates (NaN, infinities, denormals). Every list goes
// through the same checks: the parser matches the C library's atof piece by piece,
// the normalisation matches a step-by-step restatement of its rules, the result is
// normalised, and its table is finite, within 0..1 and shape-preserving.

#include "CurveChecks.h"

#include "curve/CurveText.h"

#include <clocale>
#include <cstdlib>

using namespace quillfen;
using namespace quillfen::fuzz;

namespace
{
    // Curve text read as the saved form is defined: split at ';', skip pieces
    // without ',', atof of the text before and after the first ','.
    std::vector<CurvePoint> referenceParse (const std::string& text)
    {
        std::vector<CurvePoint> points;
        size_t start = 0;

        for (;;)
        {
            const auto end = text.find (';', start);
            const auto piece = text.substr (start, end == std::string::npos ? std::string::npos : end - start);
            const auto comma = piece.find (',');

            if (comma != std::string::npos)
            {
                // atof stops at the first NUL; std::string keeps it, c_str() ends there.
                const std::string xText = piece.substr (0, comma), yText = piece.substr (comma + 1);
                points.push_back ({ (float) std::atof (xText.c_str()), (float) std::atof (yText.c_str()) });
            }

            if (end == std::string::npos)
                break;

            start = end + 1;
        }

        return points;
    }

    float clampUnit (float v)
    {
        if (! (v > 0.0f))
            return 0.0f;

        return v > 1.0f ? 1.0f : v;
    }

    // The normalisation rules one by one, as plainly as they can be written.
    std::vector<CurvePoint> referenceNormalise (std::vector<CurvePoint> p)
    {
        if (p.size() < 2)
            p = { { 0.0f, 0.0f }, { 1.0f, 1.0f } };

        for (auto& q : p)
            q = { clampUnit (q.x), clampUnit (q.y) };

        std::stable_sort (p.begin(), p.end(), [] (const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });

        while (p.size() > 12)
            p.erase (p.end() - 2);

        p.front().x = 0.0f;
        p.back().x = 1.0f;
        const int n = (int) p.size();

        for (int i = 1; i <= n - 2; ++i)
            p[(size_t) i].x = std::max (p[(size_t) i].x, p[(size_t) i - 1].x + 0.004f);

        for (int i = n - 2; i >= 1; --i)
            p[(size_t) i].x = std::min (p[(size_t) i].x, p[(size_t) i + 1].x - 0.004f);

        return p;
    }

    bool samePoints (const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
        {
            const bool xSame = a[i].x == b[i].x || (std::isnan (a[i].x) && std::isnan (b[i].x));
            const bool ySame = a[i].y == b[i].y || (std::isnan (a[i].y) && std::isnan (b[i].y));

            if (! xSame || ! ySame)
                return false;
        }

        return true;
    }

    void checkList (const std::vector<CurvePoint>& input)
    {
        const auto normalised = normaliseCurvePoints (input);
        checkNormalised (normalised, "normaliseCurvePoints");
        checkThat (samePoints (normalised, referenceNormalise (input)), "normalisation differs from its rules",
                   [&] { return "input " + describe (input) + " gave " + describe (normalised); });

        float table[kCurveTableSize];
        renderCurveTable (input, table);
        checkTable (table, normalised, "renderCurveTable");

        // The saved form keeps four decimals of a normalised curve.
        const auto reread = parseCurveText (formatCurveText (normalised));
        checkThat (reread.size() == normalised.size(), "curve text lost points", [&] { return describe (normalised); });

        for (size_t i = 0; i < reread.size(); ++i)
            checkThat (std::fabs (reread[i].x - normalised[i].x) <= 0.00005f + 1.0e-6f
                           && std::fabs (reread[i].y - normalised[i].y) <= 0.00005f + 1.0e-6f,
                       "curve text does not keep four decimals", [&] { return formatCurveText (normalised); });
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzInput in (data, size);

    switch (in.pick (3))
    {
        case 0:
        {
            // Any bytes as curve text.
            const std::string text (reinterpret_cast<const char*> (data) + 1, size > 0 ? size - 1 : 0);
            const auto parsed = parseCurveText (text);
            checkThat (samePoints (parsed, referenceParse (text)), "curve text is not read as atof reads it",
                       [&] { return "'" + printable (text) + "' gave " + describe (parsed); });
            checkList (parsed);
            break;
        }

        case 1:
        {
            // Text assembled from numbers in awkward forms.
            static const char* const kPieces[] = {
                "0", "1", "0.5", "-0.5", "1.7", "2", "1e400", "-1e400", "1e-400", "nan", "-nan", "inf",
                "-inf", "infinity", "0x1p-2", "0x", "0X.8P1", " 0.25", "\t.75", "+0.1", "+-1", "--1",
                "1e", "1e+", ".", "", "0.0040", "0.9960", "nan(1)", "1,2", ";", ",", "0.5abc", "1e39",
                "00000000000000000000000000000000000000000000000000000001", "\xff\xfe", "\xc3\xa9",
            };
            std::string text;

            while (! in.empty())
            {
                const int kind = in.pick (4);

                if (kind == 0)
                    text += kPieces[in.pick ((int) (sizeof (kPieces) / sizeof (kPieces[0])))];
                else if (kind == 1)
                    text += ',';
                else if (kind == 2)
                    text += ';';
                else
                    text += in.bytes (8);
            }

            const auto parsed = parseCurveText (text);
            checkThat (samePoints (parsed, referenceParse (text)), "curve text is not read as atof reads it",
                       [&] { return "'" + printable (text) + "' gave " + describe (parsed); });
            checkList (parsed);
            break;
        }

        default:
        {
            // Raw coordinates, up to thousands of points.
            std::vector<CurvePoint> points;

            while (in.remaining() >= 8)
            {
                const float x = in.rawFloat();
                points.push_back ({ x, in.rawFloat() });
            }

            checkList (points);
            break;
        }
    }

    return 0;
}
