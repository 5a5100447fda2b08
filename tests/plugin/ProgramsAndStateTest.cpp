/*
 * Checks the factory programs and the saving and loading of the processor's state. The usual path
 * is save, which gives a binary block, then xmlOf and wrap to edit it as XML, or blockOfText to
 * build one from raw bytes, and then setStateInformation on an instance whose values, program
 * number and curve are compared. Two rules run through the state tests: a block that cannot be
 * read as state changes nothing at all, while a NaN value leaves just its own parameter alone.
 * Parameter values must come back as the very same floats, curve points to four decimals.
 */
#include "support/ProcessorHarness.h"

#include "curve/CurveText.h"
#include "curve/FactoryPrograms.h"
#include "plugin/StateText.h"

#include <gtest/gtest.h>

using namespace quillfen;

namespace
{
    using test::save;
    using test::wrap;
    using test::xmlOf;

    // A snapshot of the plain values by parameter ID. Comparing two of them with == demands
    // identical floats, with no tolerance.
    std::map<juce::String, float> allValues (QuillfenSidechain& p)
    {
        std::map<juce::String, float> values;
        for (const char* id : kParameterIds)
            values[id] = p.getParameterPlain (id);
        return values;
    }
}

TEST (Programs, EachProgramSetsItsFourteenValuesAndCurve)
{
    QuillfenSidechain p;
    // Both are moved off their defaults, so a program that touched either of them would be
    // noticed.
    p.setParameterPlain ("out", -3.0f);
    p.setParameterPlain ("midinote", 36.0f);

    for (int i = 0; i < kNumPrograms; ++i)
    {
        const auto& program = kFactoryPrograms[i];
        // A program sets the mix to 100, which is also the default, so it is moved away before
        // each round. Otherwise the check below would hold even if the program left the mix alone.
        p.setParameterPlain ("mix", 20.0f);
        const int version = p.stagedTableVersion.load();
        p.setCurrentProgram (i);

        EXPECT_EQ (p.getCurrentProgram(), i);
        EXPECT_EQ (p.getProgramName (i), program.name);
        EXPECT_NEAR (p.getParameterPlain ("depth"), program.depth, 1e-4f);
        EXPECT_NEAR (p.getParameterPlain ("att"), program.attack, 1e-4f);
        EXPECT_NEAR (p.getParameterPlain ("smooth"), program.smooth, 1e-4f);
        EXPECT_EQ (p.getParameterPlain ("lenmode"), (float) program.lengthMode);
        EXPECT_EQ (p.getParameterPlain ("lensync"), (float) program.lengthSync);
        EXPECT_NEAR (p.getParameterPlain ("lenms"), program.lengthMs, 1e-3f);
        EXPECT_EQ (p.getParameterPlain ("usesc"), program.useSidechain ? 1.0f : 0.0f);
        EXPECT_EQ (p.getParameterPlain ("usemidi"), program.useMidi ? 1.0f : 0.0f);
        EXPECT_EQ (p.getParameterPlain ("usepat"), program.usePattern ? 1.0f : 0.0f);
        EXPECT_EQ ((int) p.getParameterPlain ("pattern"), program.pattern);
        EXPECT_NEAR (p.getParameterPlain ("thr"), program.threshold, 1e-4f);
        EXPECT_NEAR (p.getParameterPlain ("scfreq"), program.kickFilter, 1e-2f);
        EXPECT_NEAR (p.getParameterPlain ("mingap"), program.minGap, 1e-3f);
        EXPECT_EQ (p.getParameterPlain ("mix"), 100.0f);
        EXPECT_EQ (p.getParameterPlain ("out"), -3.0f) << "not part of a program";
        EXPECT_EQ (p.getParameterPlain ("midinote"), 36.0f) << "not part of a program";
        // Many parameters and the curve change, but just one new table is staged.
        EXPECT_EQ (p.stagedTableVersion.load(), version + 1);

        const auto points = p.getCurvePoints();
        // ASSERT, because the loop below indexes the points by the program's own count.
        ASSERT_EQ ((int) points.size(), program.pointCount) << program.name;
        for (int k = 0; k < program.pointCount; ++k)
        {
            EXPECT_EQ (points[(size_t) k].x, program.points[k].x);
            EXPECT_EQ (points[(size_t) k].y, program.points[k].y);
        }
    }
}

TEST (Programs, IndexAndNameAreClamped)
{
    QuillfenSidechain p;
    struct Case { int set, current; };
    // Valid indices run from 0 to 12, so 13 and 100 end at the last program and -1 at the first.
    for (const auto c : { Case { -1, 0 }, Case { 13, 12 }, Case { 100, 12 }, Case { 5, 5 } })
    {
        p.setCurrentProgram (c.set);
        EXPECT_EQ (p.getCurrentProgram(), c.current) << c.set;
    }

    // The name lookup clamps its own argument and does not depend on the current program, which is
    // 5 here.
    EXPECT_EQ (p.getProgramName (20), "Subtle Glue (Master, 35%)");
    EXPECT_EQ (p.getProgramName (-2), "Init - Classic Pump");
}

TEST (State, RoundTripIntoAFreshInstance)
{
    QuillfenSidechain a;
    // The program comes first, since it would overwrite "lenms" and the curve that are set after
    // it.
    a.setCurrentProgram (7);
    a.setParameterPlain ("out", 4.5f);
    a.setParameterPlain ("midinote", 60.0f);
    a.setParameterPlain ("lenms", 123.0f);
    a.setCurvePoints ({ { 0.0f, 0.2f }, { 0.33333f, 0.12345f }, { 0.7f, 0.9f }, { 1.0f, 0.8f } });

    const auto block = save (a);
    EXPECT_EQ (block, save (a)) << "two saves in a row are byte-identical";

    QuillfenSidechain b;
    b.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (allValues (a), allValues (b));
    // The number is kept although the values and the curve have moved away from that program.
    EXPECT_EQ (b.getCurrentProgram(), 7);

    const auto pa = a.getCurvePoints(), pb = b.getCurvePoints();
    ASSERT_EQ (pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); ++i)
    {
        // The text holds four decimals, so a coordinate may move by half of the last one: 0.33333
        // is stored as 0.3333 and 0.12345 as 0.1235.
        EXPECT_NEAR (pb[i].x, pa[i].x, 0.00005f);
        EXPECT_NEAR (pb[i].y, pa[i].y, 0.00005f);
    }

    // The stored text is looked at as well, since two errors that cancel each other out in saving
    // and loading would pass the checks above.
    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getStringAttribute ("curve"), "0.0000,0.2000;0.3333,0.1235;0.7000,0.9000;1.0000,0.8000;");
    EXPECT_FALSE (a.apvts.state.hasProperty ("curve")) << "saving leaves the live tree alone";
}

TEST (State, BlockLayoutIsTheBinaryXmlWrapper)
{
    QuillfenSidechain p;
    const auto block = save (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    // Four bytes of magic, four of length and the closing zero make 9, so a block of that size
    // would hold no text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is little-endian. The top byte is widened before the shift, because a byte of 128
    // or more shifted by 24 does not fit an int.
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    // The length counts the text without its closing zero.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));
    // Four decimals for each coordinate and a ';' after each point, the last one included.
    EXPECT_TRUE (text.contains ("program=\"0\" curve=\"0.0000,0.0000;0.1000,0.0000;0.4500,0.5500;1.0000,1.0000;\""));
}

TEST (State, MalformedBlocksChangeNothing)
{
    QuillfenSidechain p;
    p.setCurrentProgram (4);
    p.setParameterPlain ("out", 2.0f);
    const auto before = allValues (p);
    const auto curveBefore = formatCurveText (p.getCurvePoints());
    const auto good = save (p);

    std::vector<juce::MemoryBlock> bad;
    // Keeps the whole header but not one byte of text.
    bad.emplace_back (good.getData(), 8);                          // too short
    auto wrongMagic = good;  static_cast<char*> (wrongMagic.getData())[0] = 'X';  bad.push_back (wrongMagic);
    auto zeroLength = good;  for (int i = 4; i < 8; ++i) static_cast<char*> (zeroLength.getData())[i] = 0;  bad.push_back (zeroLength);
    // Sets the top bit of the length, which makes it negative when read as a signed 32-bit number.
    auto negative = good;    static_cast<uint8_t*> (negative.getData())[7] = 0x80;  bad.push_back (negative);
    // The container and the XML are well formed here; the root tag is the wrong one.
    bad.push_back (wrap (juce::XmlElement ("NOTSTATE")));

    auto notXml = good;
    // The header and the closing zero stay as they were, so it is the text alone that cannot be
    // read.
    for (size_t i = 8; i + 1 < notXml.getSize(); ++i) static_cast<char*> (notXml.getData())[i] = '<';
    bad.push_back (notXml);

    for (const auto& block : bad)
    {
        QuillfenSidechain fresh;
        // The good block goes in first, so the instance holds values other than the defaults. This
        // way a bad block that reset the instance would be caught as well as one that was applied
        // in part.
        fresh.setStateInformation (good.getData(), (int) good.getSize());
        fresh.setStateInformation (block.getData(), (int) block.getSize());
        for (const auto& [id, value] : allValues (fresh))
            EXPECT_EQ (value, before.at (id)) << id;
        EXPECT_EQ (fresh.getCurrentProgram(), 4);
        EXPECT_EQ (formatCurveText (fresh.getCurvePoints()), curveBefore);
    }
}

namespace
{
    // A block around XML text given byte for byte, as a damaged file would hold it.
    juce::MemoryBlock blockOfText (const std::string& text)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        // The count includes the closing zero here, unlike in a saved block; the tests that expect
        // a restore show that this is accepted too. The swap keeps the length little-endian on any
        // machine.
        const auto length = juce::ByteOrder::swapIfBigEndian ((uint32_t) text.size() + 1);
        block.append (&length, 4);
        // c_str() ends in a zero, which the extra byte copies into the block.
        block.append (text.c_str(), text.size() + 1);
        return block;
    }
}

// JUCE's XML reader steps over a UTF-8 sequence by its lead byte, so a lead byte at
// the end of the text had it read past the end of its buffer.
TEST (State, TextThatIsNotUtf8ChangesNothing)
{
    // Program 7, the curve and a depth of 5 all differ from a fresh instance, so a part that got
    // through would show.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATE program=\"7\" curve=\"0,1;1,0;\">"
                             "<PARAM id=\"depth\" value=\"5.0\"/>";

    // 0xF0 and 0xF4 announce four bytes, and 0xFF occurs in no UTF-8 text. 0xC3 needs a
    // continuation byte, which 0x28 is not. C0 8A spells a line feed in two bytes, ED A0 80 stands
    // for U+D800 and F4 90 80 80 for U+110000.
    for (const std::string text : std::vector<std::string> { head + "text\xf0", head + "</STATE>\xf4",
                                                             head + "<PARAM id=\"mix\" value=\"\xff\"/></STATE>",
                                                             head + "\xc3\x28</STATE>",
                                                             head + "<PAR\xc0\x8a id=\"mix\" value=\"5\"/></STATE>",     // overlong
                                                             head + "\xed\xa0\x80</STATE>",                                // surrogate
                                                             head + "\xf4\x90\x80\x80</STATE>" })                         // past U+10FFFF
    {
        QuillfenSidechain p;
        const auto curveBefore = formatCurveText (p.getCurvePoints());
        const auto block = blockOfText (text);
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (p.getCurrentProgram(), 0);
        // The PARAM ahead of the bad bytes is well formed, yet it must not be applied either.
        EXPECT_EQ (p.getParameterPlain ("depth"), 100.0f);
        EXPECT_EQ (formatCurveText (p.getCurvePoints()), curveBefore);
    }

    // The same text in valid UTF-8 is restored.
    QuillfenSidechain p;
    // C3 A9 is a complete two-byte sequence, U+00E9. That this block loads shows that the head
    // itself is acceptable.
    const auto block = blockOfText (head + "\xc3\xa9</STATE>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getCurrentProgram(), 7);
    EXPECT_EQ (p.getParameterPlain ("depth"), 5.0f);
}

// JUCE's reader keeps a repeated attribute twice; the tree read the first ("depth"
// set to 1) and a save wrote the last, so the next load lost the value.
TEST (State, RepeatedAttributeChangesNothing)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    // The repeats are on a parameter, on the root and on a nested element. In the last case both
    // copies are equal, so the repeat itself is what counts, whatever the values are.
    for (const std::string text : std::vector<std::string> {
             head + "<STATE program=\"7\"><PARAM id=\"depth\" id=\"usesc\" value=\"1.0\"/></STATE>",
             head + "<STATE program=\"7\"><PARAM id=\"depth\" value=\"1.0\" value=\"2.0\"/></STATE>",
             head + "<STATE program=\"7\" curve=\"0,1;1,0;\" program=\"3\"><PARAM id=\"depth\" value=\"1.0\"/></STATE>",
             head + "<STATE program=\"7\"><PARAM id=\"depth\" value=\"1.0\"><X a=\"1\" a=\"1\"/></PARAM></STATE>" })
    {
        QuillfenSidechain p;
        const auto curveBefore = formatCurveText (p.getCurvePoints());
        const auto block = blockOfText (text);
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (p.getCurrentProgram(), 0) << text;
        EXPECT_EQ (p.getParameterPlain ("depth"), 100.0f) << text;
        EXPECT_EQ (formatCurveText (p.getCurvePoints()), curveBefore) << text;
    }
}

// The tree passed a "nan" value on, and the parameter held it outside its range.
TEST (State, NaNValueKeepsTheParameterAsItWas)
{
    QuillfenSidechain p;
    // None of these four values is a default, so keeping the old value can be told from a reset.
    p.setParameterPlain ("depth", 40.0f);
    p.setParameterPlain ("pattern", 0x0F0F);
    p.setParameterPlain ("usesc", 0.0f);
    p.setParameterPlain ("lensync", 4.0f);

    // "nan", "NaN" and "-nan" go to a percentage, the step mask, a switch and a choice of length.
    // "mix" has a usable value, to show that the others do not hold it back.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATE program=\"2\">"
                             "<PARAM id=\"depth\" value=\"nan\"/><PARAM id=\"pattern\" value=\"NaN\"/>"
                             "<PARAM id=\"usesc\" value=\"-nan\"/><PARAM id=\"lensync\" value=\"nan\"/>"
                             "<PARAM id=\"mix\" value=\"25.0\"/></STATE>";
    const auto block = blockOfText (text);
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (p.getParameterPlain ("depth"), 40.0f);
    EXPECT_EQ (p.getParameterPlain ("pattern"), (float) 0x0F0F);
    EXPECT_EQ (p.getParameterPlain ("usesc"), 0.0f);
    EXPECT_EQ (p.getParameterPlain ("lensync"), 4.0f);
    EXPECT_EQ (p.getParameterPlain ("mix"), 25.0f) << "the rest of the block is restored";
    EXPECT_EQ (p.getCurrentProgram(), 2);

    // What it saves comes back the same.
    QuillfenSidechain again;
    // If a NaN stayed behind in the tree, the save would carry it, and the second instance would
    // keep its defaults instead of taking over 40 and the other values.
    const auto saved = save (p);
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (allValues (again), allValues (p));
}

// The tree applies the last child naming a parameter; the exact restore of a skewed
// value looked at the first, so the value came back a float step off.
TEST (State, LastOfRepeatedChildrenComesBackExactly)
{
    // The two values are far enough apart to tell which child was applied. The comparison below is
    // exact, so it also catches a result that is off by one float step.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATE program=\"0\">"
                             "<PARAM id=\"smooth\" value=\"0.847059\"/><PARAM id=\"smooth\" value=\"0.8425258994102478\"/></STATE>";
    const auto block = blockOfText (text);
    QuillfenSidechain p;
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (p.getParameterPlain ("smooth"), (float) 0.8425258994102478);
}

TEST (State, CurveTextVariantsAndMissingAttributes)
{
    struct Case { const char* curve; const char* expected; };
    // Fewer than two readable points give the straight line. Otherwise the points are put in order
    // of x, blanks around numbers are skipped and the last ';' may be missing.
    const Case cases[] = {
        { "0.5,0.5;", "0.0000,0.0000;1.0000,1.0000;" },                         // one point: the straight line
        { "nothing", "0.0000,0.0000;1.0000,1.0000;" },
        { "1,1;0.5,0.2;0,0.3", "0.0000,0.3000;0.5000,0.2000;1.0000,1.0000;" },   // descending, no final ";"
        { " 0 , 0.1 ; 1 , 0.9 ;", "0.0000,0.1000;1.0000,0.9000;" },
    };

    for (const auto& c : cases)
    {
        QuillfenSidechain p;
        // A real save with one attribute replaced, so the curve text is all that differs from a
        // normal block.
        auto xml = xmlOf (save (p));
        xml->setAttribute ("curve", c.curve);
        const auto block = wrap (*xml);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (formatCurveText (p.getCurvePoints()), c.expected) << c.curve;
    }

    // No "curve": the installed one stays; no "program": 0; lower-case root accepted.
    QuillfenSidechain p;
    p.setCurvePoints ({ { 0.0f, 0.5f }, { 1.0f, 0.5f } });
    p.setCurrentProgram (3);
    // Choosing program 3 has installed its own curve, so the flat one is set again.
    p.setCurvePoints ({ { 0.0f, 0.5f }, { 1.0f, 0.5f } });
    auto xml = xmlOf (save (p));
    xml->removeAttribute ("curve");
    xml->removeAttribute ("program");
    xml->setTagName ("state");
    const auto block = wrap (*xml);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Falling back to program 0 changes the number only; the curve of that program does not
    // replace the flat one.
    EXPECT_EQ (formatCurveText (p.getCurvePoints()), "0.0000,0.5000;1.0000,0.5000;");
}

TEST (State, OutOfRangeProgramIsClampedAndKeepsTheRestoredValues)
{
    QuillfenSidechain a;
    a.setParameterPlain ("depth", 42.0f);
    a.setCurvePoints ({ { 0.0f, 0.3f }, { 1.0f, 0.6f } });

    // 57 lies above the last index, 12, and -4 below the first.
    for (const auto [stored, restored] : { std::pair { 57, 12 }, std::pair { -4, 0 } })
    {
        auto xml = xmlOf (save (a));
        xml->setAttribute ("program", stored);
        const auto block = wrap (*xml);

        QuillfenSidechain b;
        b.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (b.getCurrentProgram(), restored);
        // Restoring the number must not load the factory program, whose depth and curve would take
        // the place of those in the block.
        EXPECT_FLOAT_EQ (b.getParameterPlain ("depth"), 42.0f);
        EXPECT_EQ (formatCurveText (b.getCurvePoints()), "0.0000,0.3000;1.0000,0.6000;");
    }
}

TEST (State, ExtraRootPropertiesTravelAlong)
{
    QuillfenSidechain a;
    // "uiW" is no parameter but a property on the root of the tree. It has to survive a load and
    // be written again by the next save.
    a.apvts.state.setProperty ("uiW", 740, nullptr);
    const auto block = save (a);

    QuillfenSidechain b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiW"), 740);
    EXPECT_EQ (xmlOf (save (b))->getIntAttribute ("uiW"), 740);
}

TEST (State, EveryProgramComesBackExactlyDespiteSkewedRanges)
{
    // Skewed ranges do not map plain -> normalised -> plain exactly; a reload must
    // still give the very same floats, or the project would not sound the same.
    for (int i = 0; i < kNumPrograms; ++i)
    {
        QuillfenSidechain a;
        a.setCurrentProgram (i);
        // Both are set after the program, which writes them too. Their ranges are skewed, the case
        // in which the way through the normalised value is inexact.
        a.setParameterPlain ("lenms", 777.7f);
        a.setParameterPlain ("scfreq", 61.3f);
        const auto block = save (a);

        QuillfenSidechain b;
        b.setStateInformation (block.getData(), (int) block.getSize());

        for (const char* id : kParameterIds)
            EXPECT_EQ (b.getParameterPlain (id), a.getParameterPlain (id)) << kFactoryPrograms[i].name << " " << id;

        // Equal bytes mean that repeated saving and loading cannot make the values drift.
        EXPECT_EQ (save (b), block) << "saving the restored instance gives the same bytes";
    }
}

// JUCE's number reader overflows on an exponent of many digits; a damaged file may hold
// one, and it reads as the limit it points to.
TEST (State, HugeExponentsReadAsTheLimitTheyPointTo)
{
    struct Case { const char* id; const char* text; float plain; };
    // The limit is then cut to the parameter's range: 1e99999999999 ends at a depth of 100, its
    // negative at a threshold of -60. 1999999e-999999999999999 is practically 0, which the range
    // of "lenms" lifts to 20. Leading zeros add nothing to an exponent: 3E+0000000000000000000001
    // is 30.
    const Case cases[] = {
        { "depth", "1e99999999999", 100.0f },
        { "thr", "-1e99999999999", -60.0f },
        { "mix", "5e-99999999999", 0.0f },
        { "out", "2.5e00000000000000000000", 2.5f },        // leading zeros: an exponent of 0
        { "depth", "3E+0000000000000000000001", 30.0f },
        { "lenms", "1999999e-999999999999999", 20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto block = blockOfText (std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATE program=\"0\"><PARAM id=\"")
                                        + c.id + "\" value=\"" + c.text + "\"/></STATE>");
        QuillfenSidechain p;
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.getParameterPlain (c.id), c.plain);
    }

    // An exponent of more than five digits, leading zeros aside, becomes 99999. In the second text
    // 1234567 is replaced, while the sign, the zeros and the trailing x stay. 12345 has just five
    // digits and is kept.
    EXPECT_EQ (withBoundedExponent ("1.5e123456"), "1.5e99999");
    EXPECT_EQ (withBoundedExponent ("-2E-0001234567x"), "-2E-00099999x");
    EXPECT_EQ (withBoundedExponent ("1e12345"), "1e12345");
    EXPECT_EQ (withBoundedExponent ("0.25"), "0.25");
}

// JUCE's XML reader steps one character past a hexadecimal character reference that
// breaks off before its ';' (a closing quote, or the end of its buffer) and takes any
// number as a character; such a block is no state. Whole references still read.
TEST (State, BrokenCharacterReferencesChangeNothing)
{
    // The reference sits in a root attribute ahead of the parameter. Program 3 and depth 10 both
    // differ from a fresh instance, so a block that was accepted would show.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATE program=\"3\" x=\"";
    const std::string tail = "\"><PARAM id=\"depth\" value=\"10\"/></STATE>";
    // The first three break off before a ';'. Then come two without digits, two for the zero
    // character, a surrogate, one past U+10FFFF, two numbers too large for 32 bits and one with a
    // letter among decimal digits.
    const char* const refused[] = { "&#x0", "&#x41 ", "&#x", "&#;", "&#x;", "&#0;", "&#x0;", "&#xD800;", "&#x110000;",
                                    "&#x123456789;", "&#1234567890123;", "&#12a;" };

    for (const char* reference : refused)
    {
        SCOPED_TRACE (reference);
        QuillfenSidechain p;
        // Equal state saves to equal bytes, so one comparison covers the values, the program, the
        // curve and the root properties.
        const auto before = save (p);
        const auto block = blockOfText (head + reference + tail);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (save (p), before);
    }

    // U+10FFFF is the highest code point and the direct neighbour of the refused 110000. 9 is a
    // tab, a control character that XML allows.
    for (const char* reference : { "&#x41;", "&#65;", "&#x10FFFF;", "&#9;" })
    {
        SCOPED_TRACE (reference);
        QuillfenSidechain p;
        const auto block = blockOfText (head + reference + tail);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.getParameterPlain ("depth"), 10.0f);
    }

    // JUCE writes each character it escapes as a whole reference ("&#233;", "&#9;"), so
    // a block holding such text comes back whole.
    QuillfenSidechain a;
    // U+00E9 is 233 in decimal, which gives the "&#233;" looked for below.
    a.apvts.state.setProperty ("note", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9\tbar")), nullptr);
    a.setParameterPlain ("depth", 10.0f);
    const auto block = save (a);
    // The text starts after the 8-byte header.
    const std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 8);
    // Without an escaped character in the block, the round trip below would say nothing about
    // references.
    ASSERT_NE (text.find ("&#233;"), std::string::npos) << text;

    QuillfenSidechain b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (b.getParameterPlain ("depth"), 10.0f);
    EXPECT_EQ (save (b), block);
}

// JUCE's XML reader never returns from a processing instruction inside an element that
// text follows; such a block is no state. One before the root is the declaration's place.
TEST (State, InstructionInsideTheRootChangesNothing)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string refused[] = {
        head + "<STATE program=\"3\"><?x?>text<PARAM id=\"depth\" value=\"10\"/></STATE>",
        head + "<STATE program=\"3\"><PARAM id=\"depth\" value=\"10\"/><?xml version=\"1.0\"?></STATE>",
        head + "<STATE program=\"3\"><?\?\?\?\?>PARAM id=\"depth\" value=\"10\"/></STATE>",
    };

    for (const auto& text : refused)
    {
        SCOPED_TRACE (text);
        QuillfenSidechain p;
        const auto before = save (p);
        const auto block = blockOfText (text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (save (p), before);
    }

    // Instructions and comments before the root still read.
    QuillfenSidechain p;
    // The declaration, a comment and a second instruction all come before the root here, so it is
    // the place of an instruction that decides, not its presence.
    const auto block = blockOfText (head + "<!-- a preset --><?x y?> <STATE program=\"3\"><PARAM id=\"depth\" value=\"10\"/></STATE>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getParameterPlain ("depth"), 10.0f);
    EXPECT_EQ (p.getCurrentProgram(), 3);
}
