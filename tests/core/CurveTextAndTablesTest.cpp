#include "curve/CurveShapes.h"
#include "curve/CurveText.h"
#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quillfen;

TEST (CurveText, FormatsFourDecimalsWithAPoint)
{
    EXPECT_EQ (formatCurveText ({ { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } }),
               "0.0000,0.0000;0.1000,0.0000;0.4500,0.5500;1.0000,1.0000;");
    EXPECT_EQ (formatCurveText ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } }), "0.0000,0.0000;1.0000,1.0000;");
    EXPECT_EQ (formatCurveText ({ { 0.12345f, 0.99996f } }), "0.1235,1.0000;");
}

TEST (CurveText, ParsesLikeAtof)
{
    struct Case { const char* text; std::vector<CurvePoint> expected; };

    const Case cases[] = {
        { "0.5,0.25;1,1;", { { 0.5f, 0.25f }, { 1.0f, 1.0f } } },
        { "0.5,0.25;1,1", { { 0.5f, 0.25f }, { 1.0f, 1.0f } } },           // no final ";"
        { "  0.5 , 0.25 ;", { { 0.5f, 0.25f } } },                           // leading blanks
        { "abc;0.2,x;;+0.3,-0.1e1", { { 0.2f, 0.0f }, { 0.3f, -1.0f } } },   // skip, 0 for junk
        { "0.1,0.2,0.3;", { { 0.1f, 0.2f } } },                              // y stops at its own junk
        { "nothing here", {} },
        { "0x1p-1,.5;", { { 0.5f, 0.5f } } },
    };

    for (const auto& c : cases)
    {
        const auto points = parseCurveText (c.text);
        ASSERT_EQ (points.size(), c.expected.size()) << c.text;

        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_FLOAT_EQ (points[i].x, c.expected[i].x) << c.text;
            EXPECT_FLOAT_EQ (points[i].y, c.expected[i].y) << c.text;
        }
    }
}

// Numbers beyond double's range: atof gives HUGE_VAL for too large and 0 for too small,
// and a too-large coordinate is a 1 after the clamp, so the point moves to the end.
TEST (CurveText, ReadsOutOfRangeNumbersAsAtof)
{
    const std::string longInteger = "1" + std::string (400, '0');
    const std::string longFraction = "0." + std::string (400, '0') + "1";

    for (const std::string number : std::vector<std::string> { "1e400", "-1e400", "1e-400", "-1e-400", "0x1p2000", "-0X1P2000", "0x1p-2000",
                                      "123.456e99999", longInteger, longFraction, " \t-" + longInteger })
    {
        const auto points = parseCurveText (number + ",0.5;");
        ASSERT_EQ (points.size(), 1u) << number;
        EXPECT_EQ (points[0].x, (float) std::atof (number.c_str())) << number;
    }

    const auto curve = normaliseCurvePoints (parseCurveText ("0,0;1e400,0.3;0.5,0.9;"));
    ASSERT_EQ (curve.size(), 3u);
    EXPECT_EQ (curve[1].x, 0.5f);
    EXPECT_EQ (curve[2].x, 1.0f);
    EXPECT_EQ (curve[2].y, 0.3f) << "the point written at 1e400 ends the curve";
}

// After "0x" atof wants a hex digit ("0xinf" is the number 0 followed by junk), and
// an exponent has one sign at most ("0xBp+-1700" is 11 followed by junk).
TEST (CurveText, ReadsHexPrefixWithoutDigitsAsAtof)
{
    for (const std::string number : std::vector<std::string> { "0xinf", "0Xnan", "-0xinfinity", "0x.p1", "0x.", "0x.8",
                                                               "0x.inf", "0xg", "0x1p-1", "-0XA.8", "0xBp+-1700",
                                                               "0x1p-+3", "0x1p--2", "0x1P+", "0x1.8p1x" })
    {
        const auto points = parseCurveText (number + ",0.5;");
        ASSERT_EQ (points.size(), 1u) << number;
        EXPECT_EQ (points[0].x, (float) std::atof (number.c_str())) << number;
    }
}

namespace
{
    // A locale whose decimal separator is a comma: an installed one, or one compiled
    // into a private folder with localedef (glibc reads LOCPATH on every setlocale).
    bool selectDecimalCommaLocale()
    {
        for (const char* name : { "de_DE.UTF-8", "fr_FR.UTF-8" })
            if (std::setlocale (LC_NUMERIC, name) != nullptr)
                return true;

        const std::string folder = ::testing::TempDir() + "quillfen-locales";
        const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder
                                  + "/de_DE.UTF-8' > /dev/null 2>&1";

        if (std::system (command.c_str()) != 0)
            return false;

        setenv ("LOCPATH", folder.c_str(), 1);
        return std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
}

TEST (CurveText, IgnoresTheProcessLocale)
{
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";

    if (! selectDecimalCommaLocale())
        GTEST_SKIP() << "no decimal-comma locale available (Debian package locales)";

    char probe[16];
    std::snprintf (probe, sizeof (probe), "%.1f", 0.5);
    const auto text = formatCurveText ({ { 0.25f, 0.5f } });
    const auto points = parseCurveText ("0.25,0.5;");
    std::setlocale (LC_NUMERIC, saved.c_str());

    ASSERT_STREQ (probe, "0,5") << "the locale really uses a decimal comma";
    EXPECT_EQ (text, "0.2500,0.5000;");
    ASSERT_EQ (points.size(), 1u);
    EXPECT_FLOAT_EQ (points[0].x, 0.25f);
    EXPECT_FLOAT_EQ (points[0].y, 0.5f);
}

// What a paste accepts: the saved form and what a person types or a forum mangles
// around it, but no text that merely contains numbers.
TEST (CurveText, ReadsAsCurveTextOnlyWhenItIsNothingElse)
{
    struct Case { const char* text; bool reads; };

    const Case cases[] = {
        { "0.0000,0.0000;0.1000,0.0000;0.4500,0.5500;1.0000,1.0000;", true },
        { "0,0;1,1", true },                              // last ";" left out
        { "  0.0000,0.0000; 1.0000,1.0000;\n", true },      // blanks and a line end around
        { "0 , 0 ;\t1 , 1 ;", true },
        { "-0.5,1e0;.5,+0.25;1.,2E-1;", true },           // out of range is the restore's to clamp
        { "0,0;0.3,0.3;0.6,0.6;1,1;0.5,0.5;", true },     // unsorted: the restore sorts
        { "", false },
        { "   ", false },
        { "hello", false },
        { "0.5,0.5;", false },                            // one point is no curve
        { "0,0;;1,1;", false },                           // an empty piece
        { "0,0;1;", false },
        { "0,0;1,1,1;", false },
        { "0,0;1,1; and more", false },
        { "Depth: 3, 4; see above", false },
        { "0,0 1,1", false },
        { "nan,0;1,1;", false },
        { "inf,0;1,1;", false },
        { "0x1,0;1,1;", false },
        { "1e,0;1,1;", false },
        { ".,0;1,1;", false },
        { "0;0;1;1;", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quillfen::readsAsCurveText (c.text), c.reads) << '"' << c.text << '"';

    // Whatever the editor copies reads back.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (quillfen::readsAsCurveText (quillfen::formatCurveText (quillfen::getShapePoints (i)))) << i;
}

TEST (CurveShapes, IndexIsClampedToTheLibrary)
{
    EXPECT_EQ (getShapePoints (-3).size(), 5u);
    EXPECT_FLOAT_EQ (getShapePoints (-3)[1].y, 0.5f);  // "Fast Log"
    EXPECT_EQ (getShapePoints (40).size(), 5u);
    EXPECT_FLOAT_EQ (getShapePoints (40)[2].y, 0.24f); // "Bounce"
    EXPECT_STREQ (kCurveShapes[15].name, "Bounce");
}

TEST (CurveShapes, EveryShapeIsAlreadyNormalised)
{
    for (int i = 0; i < kNumCurveShapes; ++i)
    {
        const auto points = getShapePoints (i);
        const auto normalised = normaliseCurvePoints (points);
        ASSERT_EQ (points.size(), normalised.size()) << kCurveShapes[i].name;

        for (size_t k = 0; k < points.size(); ++k)
        {
            EXPECT_EQ (points[k].x, normalised[k].x) << kCurveShapes[i].name;
            EXPECT_EQ (points[k].y, normalised[k].y) << kCurveShapes[i].name;
        }
    }
}

TEST (CurveShapes, EndsOfRenderedShapes)
{
    struct Case { int index; float first, last; };

    for (const auto c : { Case { 3, 0.1f, 1.0f }, Case { 5, 1.0f, 0.04f }, Case { 14, 0.9f, 0.9f } })
    {
        float table[kCurveTableSize];
        renderCurveTable (getShapePoints (c.index), table);
        EXPECT_FLOAT_EQ (table[0], c.first) << kCurveShapes[c.index].name;
        EXPECT_FLOAT_EQ (table[1023], c.last) << kCurveShapes[c.index].name;
    }
}

TEST (FactoryPrograms, TableIsWellFormed)
{
    for (const auto& program : kFactoryPrograms)
    {
        EXPECT_GT (std::strlen (program.name), 0u);
        ASSERT_GE (program.pointCount, 2);
        ASSERT_LE (program.pointCount, 10);
        EXPECT_EQ (program.points[0].x, 0.0f) << program.name;
        EXPECT_EQ (program.points[program.pointCount - 1].x, 1.0f) << program.name;
        EXPECT_EQ (program.lengthMode, 0);
        EXPECT_EQ (program.lengthMs, 300.0f);
        EXPECT_EQ (program.threshold, -30.0f);
        EXPECT_EQ (program.kickFilter, 200.0f);
    }

    EXPECT_STREQ (getFactoryProgram (20).name, "Subtle Glue (Master, 35%)");
    EXPECT_STREQ (getFactoryProgram (-2).name, "Init - Classic Pump");
}
