// Seeded property tests of the saved state: random settings survive save and
// restore into a fresh instance, and damaged blocks either change nothing or, when
// they still decode, restore exactly what the restore rules make of them.

#include "support/ProcessorHarness.h"

#include "curve/CurveText.h"
#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

using namespace quillfen;

namespace
{
    using test::save;
    using test::wrap;
    using test::xmlOf;

    void restore (QuillfenSidechain& p, const juce::MemoryBlock& block)
    {
        // The size goes in as an int, the type the plugin interface takes, so a negative size
        // cannot be passed this way; the last test calls setStateInformation directly for that.
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // id must name a parameter in the tree: the pointer is dereferenced on return, and jassert
    // checks it only in builds with debug assertions enabled.
    juce::RangedAudioParameter& parameterOf (QuillfenSidechain& p, const char* id)
    {
        auto* parameter = p.apvts.getParameter (id);
        jassert (parameter != nullptr);
        return *parameter;
    }

    //==============================================================================
    float randomPlain (juce::Random& rng, const juce::RangedAudioParameter& parameter)
    {
        const auto& range = parameter.getNormalisableRange();

        // Six draws share five branches: 4 and 5 both reach the default, so a third of the values
        // are spread by the skew and each other kind gets a sixth.
        switch (rng.nextInt (6))
        {
            case 0:  return range.start;
            case 1:  return range.end;
            case 2:  return range.start + (range.end - range.start) * rng.nextFloat();
            // Between 10 and 110 below the range start, so the value is out of range whatever the
            // parameter is.
            case 3:  return range.start - 10.0f - 100.0f * rng.nextFloat();     // clamped by the snap
            default: return range.convertFrom0to1 (rng.nextFloat());            // spread as the skew spreads it
        }
    }

    // The kind picks one distribution for a coordinate. randomCurve passes 0 to 4 for x but only 0
    // to 3 for y, so the crowded kind is used for x alone.
    float randomCoordinate (juce::Random& rng, int kind)
    {
        switch (kind)
        {
            case 0:  return rng.nextFloat();
            // nextInt (10001) yields 0 to 10000, so both ends 0.0 and 1.0 can occur; a draw of
            // 1234 gives 0.1234.
            case 1:  return (float) rng.nextInt (10001) / 10000.0f;                   // already on the saved grid
            // Spans -0.5 up to 1.5, so about half the draws fall outside 0 to 1, on either side.
            case 2:  return rng.nextFloat() * 2.0f - 0.5f;                            // clamped
            // One draw in eight is NaN, so a curve usually mixes NaN with ordinary coordinates.
            case 3:  return rng.nextInt (8) == 0 ? std::numeric_limits<float>::quiet_NaN() : rng.nextFloat();
            default: return 0.3f + 0.01f * rng.nextFloat();                           // crowded, pushed apart
        }
    }

    /** Point lists of every count the model meets: empty, single, two, the maximum,
        one and several beyond it; positions plain, on the 4-decimal grid, out of
        range, NaN, crowded or duplicated.
    */
    std::vector<CurvePoint> randomCurve (juce::Random& rng)
    {
        // The counts 2 and 12 are listed twice, which doubles their chance to 2 in 15 each.
        constexpr int counts[] = { 0, 1, 2, 2, 3, 4, 5, 7, 10, 11, 12, 12, 13, 16, 30 };
        const int count = counts[rng.nextInt ((int) std::size (counts))];
        // Each axis draws its kind once per curve, so all its points share one distribution;
        // drawing it per point would rarely give a wholly crowded or wholly on-grid curve.
        const int xKind = rng.nextInt (5), yKind = rng.nextInt (4);
        std::vector<CurvePoint> points;

        for (int i = 0; i < count; ++i)
        {
            // About one point in six repeats the x before it, making exact duplicates, or a second
            // NaN if that was one. Testing i > 0 first keeps back() away from an empty vector.
            const float x = i > 0 && rng.nextInt (6) == 0 ? points.back().x : randomCoordinate (rng, xKind);
            points.push_back ({ x, randomCoordinate (rng, yKind) });
        }

        return points;
    }

    /** A random non-default state: a program, then (mostly) every parameter and the
        curve drawn at random, sometimes an editor width.
    */
    void randomise (QuillfenSidechain& p, juce::Random& rng)
    {
        // The program is chosen before anything else because choosing one sets values and a curve
        // of its own; done later, it would overwrite the random draws below.
        if (rng.nextInt (4) != 0)
            p.setCurrentProgram (rng.nextInt (kNumPrograms));

        if (rng.nextInt (5) != 0)
            for (const char* id : kParameterIds)
                p.setParameterPlain (id, randomPlain (rng, parameterOf (p, id)));

        if (rng.nextInt (5) != 0)
            p.setCurvePoints (randomCurve (rng));

        // Gives 360 to 2000. The width is a plain property on the state tree, not a parameter, and
        // the null undo manager keeps the change out of any undo history.
        if (rng.nextInt (3) == 0)
            p.apvts.state.setProperty ("uiW", 360 + rng.nextInt (1641), nullptr);
    }

    //==============================================================================
    /** What a restore may change: the parameters, the program and the curve. */
    struct Snapshot
    {
        std::map<juce::String, float> values;
        int program = 0;
        std::vector<CurvePoint> curve;
    };

    // The editor width is not captured, so expectMatches does not compare it; the round-trip test
    // checks "uiW" separately.
    Snapshot snapshotOf (QuillfenSidechain& p)
    {
        Snapshot s;

        for (const char* id : kParameterIds)
            s.values[id] = p.getParameterPlain (id);

        s.program = p.getCurrentProgram();
        s.curve = p.getCurvePoints();
        return s;
    }

    // Curve text read with the C library's atof, piece by piece, as a restore reads it.
    std::vector<CurvePoint> readCurveWithAtof (const juce::String& text)
    {
        std::vector<CurvePoint> points;
        const auto utf8 = text.toStdString();
        size_t start = 0;

        for (;;)
        {
            const auto end = utf8.find (';', start);
            // The last piece has no ';' after it and takes the rest of the text.
            const auto piece = utf8.substr (start, end == std::string::npos ? std::string::npos : end - start);

            // Only the first comma splits a piece, and a piece without one is skipped, so
            // "ab;cd;;" gives no points at all. atof returns 0 where it finds no number: ",0.5"
            // becomes the point (0, 0.5).
            if (const auto comma = piece.find (','); comma != std::string::npos)
                points.push_back ({ (float) std::atof (piece.substr (0, comma).c_str()),
                                    (float) std::atof (piece.substr (comma + 1).c_str()) });

            // The only way out of the loop; empty text gets here on the first pass with an empty
            // list.
            if (end == std::string::npos)
                return points;

            start = end + 1;
        }
    }

    // The byte ranges of RFC 3629, section 4.
    bool isWellFormedUtf8 (const std::string& text)
    {
        const auto in = [] (unsigned char c, int lo, int hi) { return c >= lo && c <= hi; };

        for (size_t i = 0; i < text.size();)
        {
            // Reading past the end gives 0, which lies in no continuation range, so a sequence cut
            // short fails the ordinary range tests. Text ending in the lone byte 0xC3 sees 0 as
            // its second byte and is refused.
            const auto at = [&] (size_t k) { return i + k < text.size() ? (unsigned char) text[i + k] : (unsigned char) 0; };
            const unsigned char c = at (0);
            size_t size = 0;

            // The second byte is checked together with the lead because its range depends on it:
            // the narrower ranges after E0, ED, F0 and F4 shut out overlong forms, surrogates and
            // values above U+10FFFF. Stray continuation bytes and leads such as C0 or F5 match no
            // branch.
            if (c <= 0x7F)                                                       size = 1;
            else if (in (c, 0xC2, 0xDF) && in (at (1), 0x80, 0xBF))              size = 2;
            else if (c == 0xE0 && in (at (1), 0xA0, 0xBF))                       size = 3;
            else if ((in (c, 0xE1, 0xEC) || in (c, 0xEE, 0xEF)) && in (at (1), 0x80, 0xBF)) size = 3;
            else if (c == 0xED && in (at (1), 0x80, 0x9F))                       size = 3;
            else if (c == 0xF0 && in (at (1), 0x90, 0xBF))                       size = 4;
            else if (in (c, 0xF1, 0xF3) && in (at (1), 0x80, 0xBF))              size = 4;
            else if (c == 0xF4 && in (at (1), 0x80, 0x8F))                       size = 4;
            else                                                                 return false;

            // Starts at 2 because the chain above has already checked the first two bytes; for
            // sizes 1 and 2 the loop does not run.
            for (size_t k = 2; k < size; ++k)
                if (! in (at (k), 0x80, 0xBF))
                    return false;

            i += size;
        }

        return true;
    }

    /** The state a restore of block must leave, starting from before; empty when the
        block is malformed and must change nothing. Follows the restore rules: JUCE's
        binary XML reader, a "STATE" root in any case, the parameter tree's own rules
        for its children (the last child naming a parameter sets it, one without a
        value sets the default, none leaves the value), the program clamped to the
        list, and a non-empty "curve" read with atof and normalised.
    */
    std::optional<Snapshot> restoredByTheRules (const juce::MemoryBlock& block, const Snapshot& before,
                                                QuillfenSidechain& reference)
    {
        // Text that is not well-formed UTF-8 is not read at all: decoded back, it
        // would have to encode its own bytes again.
        if (block.getSize() > 8)
        {
            const auto* text = static_cast<const char*> (block.getData());
            const auto textLength = juce::jmin ((int) block.getSize() - 8, (int) juce::ByteOrder::littleEndianInt (text + 4));

            if (textLength > 0)
            {
                const std::string bytes (text + 8, (size_t) textLength);

                if (! isWellFormedUtf8 (bytes.substr (0, bytes.find ('\0'))))
                    return {};
            }
        }

        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("STATE"))
            return {};

        // JUCE's reader also takes a document cut off inside its root's opening tag;
        // that text is not XML, and a whole document ends with a '>'.
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (! juce::String::fromUTF8 (bytes + 8, juce::jmin ((int) block.getSize() - 8, length)).trimEnd().endsWithChar ('>'))
            return {};

        // Nor is a tag that repeats an attribute.
        std::function<bool (const juce::XmlElement&)> repeats = [&] (const juce::XmlElement& e)
        {
            for (int i = 0; i < e.getNumAttributes(); ++i)
                for (int k = 0; k < i; ++k)
                    if (e.getAttributeName (k) == e.getAttributeName (i))
                        return true;

            for (auto* child : e.getChildIterator())
                if (repeats (*child))
                    return true;

            return false;
        };

        if (repeats (*xml))
            return {};

        auto expected = before;

        for (const char* id : kParameterIds)
        {
            const juce::XmlElement* naming = nullptr;

            // A child whose value is "nan" counts as none.
            for (auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == id && ! std::isnan (child->getDoubleAttribute ("value")))
                    naming = child;

            auto& parameter = parameterOf (reference, id);

            // A parameter without a child keeps its value, except the detector: a block
            // saved before there was a choice of detector restores the peak detector.
            if (naming == nullptr)
            {
                if (juce::String (id) == ids::detector)
                    expected.values[id] = parameter.convertFrom0to1 (parameter.getDefaultValue());

                continue;
            }

            const float plain = naming->hasAttribute ("value") ? (float) naming->getDoubleAttribute ("value")
                                                               : parameter.convertFrom0to1 (parameter.getDefaultValue());
            expected.values[id] = parameter.convertFrom0to1 (parameter.convertTo0to1 (plain));
        }

        expected.program = juce::jlimit (0, kNumPrograms - 1, xml->getIntAttribute ("program", 0));

        if (const auto curve = xml->getStringAttribute ("curve"); curve.isNotEmpty())
            expected.curve = normaliseCurvePoints (readCurveWithAtof (curve));

        return expected;
    }

    void expectMatches (QuillfenSidechain& p, const Snapshot& expected, QuillfenSidechain& reference, const std::string& what)
    {
        SCOPED_TRACE (what);

        for (const char* id : kParameterIds)
        {
            // The tolerance for float parameters is absolute up to magnitude 1 and relative above
            // it: a wanted 50 allows 0.0005, a wanted 0.2 allows 0.00001.
            const float value = p.getParameterPlain (id), wanted = expected.values.at (id);

            // A float value may come back exactly as written or through its normalised
            // form, a few floats off; the others are whole numbers.
            if (dynamic_cast<juce::AudioParameterFloat*> (&parameterOf (reference, id)) != nullptr)
                EXPECT_NEAR (value, wanted, 1.0e-5f * std::max (1.0f, std::abs (wanted))) << id;
            else
                EXPECT_EQ (value, wanted) << id;
        }

        EXPECT_EQ (p.getCurrentProgram(), expected.program);
        const auto curve = p.getCurvePoints();
        // Stops before the loop could index past the shorter list. A failed ASSERT returns from
        // this helper only, so the caller has to check for failure itself.
        ASSERT_EQ (curve.size(), expected.curve.size());

        for (size_t i = 0; i < curve.size(); ++i)
        {
            // Exact equality is intended: both sides are either the untouched held curve or the
            // same text put through the same reading and normalising.
            EXPECT_EQ (curve[i].x, expected.curve[i].x) << "point " << i;
            EXPECT_EQ (curve[i].y, expected.curve[i].y) << "point " << i;
        }
    }

    // Takes the block by value, so the caller's valid block stays intact for the next case. There
    // is no bounds check: offset plus the number of bytes must fit the block.
    juce::MemoryBlock withBytes (juce::MemoryBlock block, size_t offset, std::initializer_list<uint8_t> bytes)
    {
        auto* data = static_cast<uint8_t*> (block.getData());

        for (const auto b : bytes)
            data[offset++] = b;

        return block;
    }

    juce::MemoryBlock withLengthField (const juce::MemoryBlock& block, uint32_t length)
    {
        // Writes the length lowest byte first, after the four magic bytes: 300 (0x12C) becomes 2C
        // 01 00 00.
        return withBytes (block, 4, { (uint8_t) length, (uint8_t) (length >> 8), (uint8_t) (length >> 16), (uint8_t) (length >> 24) });
    }

    /** One damaged block; mustBeMalformed marks the cases built to be rejected. */
    struct Damaged
    {
        std::string name;
        juce::MemoryBlock block;
        // False does not promise that the block decodes; it leaves the verdict to
        // restoredByTheRules.
        bool mustBeMalformed;
    };

    // Expects a block as save writes it: eight header bytes, the text, one zero byte. Every case
    // is an independent copy with its own damage.
    std::vector<Damaged> damagedVersionsOf (const juce::MemoryBlock& valid, juce::Random& rng, bool everyTruncation)
    {
        std::vector<Damaged> cases;
        const auto size = valid.getSize();
        const auto* bytes = static_cast<const uint8_t*> (valid.getData());
        // The 9 bytes left out are the header and the final zero: a block of 500 bytes holds 491
        // bytes of text.
        const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), size - 9);
        // A character index used below as a byte count; the two agree as long as the text is
        // ASCII.
        const auto closingTag = (size_t) text.lastIndexOf ("</");

        // Every cut into the text leaves the document unfinished; only the final zero byte may go.
        const auto addCut = [&] (size_t length)
        {
            // For a 500-byte block, a cut at 499 loses only the zero and may still decode, while
            // 498 already loses the last character of the closing tag.
            cases.push_back ({ "cut at " + std::to_string (length), juce::MemoryBlock (bytes, length), length + 1 < size });
        };

        if (everyTruncation)
            for (size_t length = 0; length < size; ++length)
                addCut (length);
        else
            for (int i = 0; i < 40; ++i)
                addCut ((size_t) rng.nextInt ((int) size));

        // XOR with 1 to 255 never leaves a byte as it was, so the magic number is certain to be
        // wrong.
        for (size_t i = 0; i < 4; ++i)
            cases.push_back ({ "magic byte " + std::to_string (i), withBytes (valid, i, { (uint8_t) (bytes[i] ^ (1 + rng.nextInt (255))) }), true });

        cases.push_back ({ "length 0", withLengthField (valid, 0), true });
        cases.push_back ({ "length negative", withLengthField (valid, 0x80000000u + (uint32_t) rng.nextInt (0x7fffffff)), true });
        // Between 1 and closingTag bytes, so the text stops at the latest just before the last
        // "</" and the root is never closed.
        cases.push_back ({ "length short", withLengthField (valid, 1 + (uint32_t) rng.nextInt ((int) closingTag)), true });
        cases.push_back ({ "length huge", withLengthField (valid, 0x7fffffffu), false });
        // One more than the real text length, 492 instead of 491 for a 500-byte block; the extra
        // byte is the terminating zero.
        cases.push_back ({ "length with the zero byte", withLengthField (valid, (uint32_t) (size - 8)), false });
        cases.push_back ({ "empty", juce::MemoryBlock(), true });

        for (int i = 0; i < 60; ++i)
        {
            // Covers 8 to size - 2, which is the text alone: neither the header nor the final zero
            // is touched.
            const auto at = 8 + (size_t) rng.nextInt ((int) size - 9);
            cases.push_back ({ "flip at " + std::to_string (at), withBytes (valid, at, { (uint8_t) (bytes[at] ^ (1 + rng.nextInt (255))) }), false });
        }

        // Markup characters turned into letters.
        for (int i = 0; i < 20; ++i)
        {
            // A position that does not hold a markup character is dropped, not redrawn, so a round
            // gets at most 20 of these cases and often far fewer.
            const auto at = 8 + (size_t) rng.nextInt ((int) size - 9);

            if (juce::String ("<>\"=/").containsChar ((juce::juce_wchar) bytes[at]))
                cases.push_back ({ "markup at " + std::to_string (at), withBytes (valid, at, { (uint8_t) ('a' + rng.nextInt (26)) }), false });
        }

        juce::MemoryBlock garbage (valid);
        // The header and the last byte keep their values, so the block gets past the magic and
        // length checks and the parser itself meets the noise.
        for (size_t i = 8; i + 1 < size; ++i)
            static_cast<uint8_t*> (garbage.getData())[i] = (uint8_t) rng.nextInt (256);
        cases.push_back ({ "random text", garbage, false });

        // Edits of the XML itself.
        const auto edited = [&] (const char* name, bool mustBeMalformed, const std::function<void (juce::XmlElement&)>& edit)
        {
            // Parses the valid block afresh each time so edits do not pile up; wrap then gives the
            // edited document a correct header, leaving the XML as the only thing wrong.
            auto xml = xmlOf (valid);
            edit (*xml);
            cases.push_back ({ name, wrap (*xml), mustBeMalformed });
        };

        // Needs at least one child, since the random draw requires a positive limit.
        const auto anyParam = [&] (juce::XmlElement& xml) { return xml.getChildElement (rng.nextInt (xml.getNumChildElements())); };

        edited ("root tag", true, [] (auto& xml) { xml.setTagName ("STATES"); });
        edited ("other root", true, [] (auto& xml) { xml.setTagName ("PARAM"); });
        edited ("root in lower case", false, [] (auto& xml) { xml.setTagName ("state"); });
        edited ("no program", false, [] (auto& xml) { xml.removeAttribute ("program"); });
        edited ("program garbage", false, [] (auto& xml) { xml.setAttribute ("program", "zz"); });
        edited ("program far out", false, [&] (auto& xml) { xml.setAttribute ("program", rng.nextBool() ? 57 : -3); });
        edited ("no curve", false, [] (auto& xml) { xml.removeAttribute ("curve"); });
        edited ("empty curve", false, [] (auto& xml) { xml.setAttribute ("curve", ""); });
        edited ("curve garbage", false, [] (auto& xml) { xml.setAttribute ("curve", "ab;cd;;"); });
        edited ("curve one point", false, [] (auto& xml) { xml.setAttribute ("curve", "0.5,0.25"); });
        // The parameter should return to its default here, whereas a missing or unknown id,
        // further down, should leave it at the target's held value.
        edited ("value missing", false, [&] (auto& xml) { anyParam (xml)->removeAttribute ("value"); });
        edited ("value garbage", false, [&] (auto& xml) { anyParam (xml)->setAttribute ("value", "q1"); });
        edited ("value out of range", false, [&] (auto& xml) { anyParam (xml)->setAttribute ("value", 1.0e6); });
        edited ("id missing", false, [&] (auto& xml) { anyParam (xml)->removeAttribute ("id"); });
        edited ("id unknown", false, [&] (auto& xml) { anyParam (xml)->setAttribute ("id", "nosuch"); });
        edited ("child missing", false, [&] (auto& xml) { xml.removeChildElement (anyParam (xml), true); });
        edited ("no children", false, [] (auto& xml) { xml.deleteAllChildElements(); });
        edited ("extra attribute", false, [] (auto& xml) { xml.setAttribute ("zzz", "1"); });

        return cases;
    }
}

//==============================================================================
TEST (StateRoundTrip, RandomSettingsComeBackExactlyInAFreshInstance)
{
    // The fixed seed repeats the same settings on every run, so the round number in a failure
    // message is enough to reproduce it.
    juce::Random rng (20261221);

    for (int round = 0; round < 1000; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        QuillfenSidechain original;
        randomise (original, rng);
        const auto block = save (original);

        QuillfenSidechain fresh;
        restore (fresh, block);

        for (const char* id : kParameterIds)
            ASSERT_EQ (fresh.getParameterPlain (id), original.getParameterPlain (id)) << id;

        ASSERT_EQ (fresh.getCurrentProgram(), original.getCurrentProgram());

        const auto saved = original.getCurvePoints(), restored = fresh.getCurvePoints();
        ASSERT_EQ (restored.size(), saved.size()) << formatCurveText (saved);

        for (size_t i = 0; i < saved.size(); ++i)
        {
            // Coordinates are saved with four decimals, so rounding moves them by at most 0.00005;
            // the extra 1.0e-6 allows for float error. For example, 0.12347 is saved as 0.1235,
            // 0.00003 away.
            ASSERT_NEAR (restored[i].x, saved[i].x, 0.00005f + 1.0e-6f) << formatCurveText (saved);
            ASSERT_NEAR (restored[i].y, saved[i].y, 0.00005f + 1.0e-6f) << formatCurveText (saved);
        }

        float table[kCurveTableSize], rendered[kCurveTableSize];
        fresh.getCurveTable (table);
        renderCurveTable (restored, rendered);
        // The comparison is bitwise: the table in use must be the very one the restored points
        // render to, not one left over from the fresh instance's initial curve.
        ASSERT_EQ (std::memcmp (table, rendered, sizeof (table)), 0) << formatCurveText (restored);

        ASSERT_EQ (fresh.apvts.state.getProperty ("uiW"), original.apvts.state.getProperty ("uiW"));
        // Rounding must settle after one save: if a second pass moved any value, a session would
        // drift each time it is stored and reopened.
        ASSERT_EQ (save (fresh), block) << "the restored instance saves the same bytes";
    }
}

// For each damaged block, restoredByTheRules predicts the outcome from the block and the held
// state, and the target's real restore is compared with it. The target is put back to the held
// state after every decoded block, so no case depends on an earlier one.
TEST (StateRoundTrip, DamagedBlocksChangeNothingAndStillValidOnesRestoreByTheRules)
{
    juce::Random rng (4711);
    QuillfenSidechain reference;
    int rejected = 0, decoded = 0;

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // The instance holds one random state; the damaged blocks come from another.
        QuillfenSidechain source, target;
        randomise (source, rng);
        randomise (target, rng);
        target.setCurrentProgram (rng.nextInt (kNumPrograms));     // never the default state
        // Taken after the last change to the target; both the "nothing changed" check and the
        // reset after each decoded case rely on these bytes.
        const auto held = save (target);
        const auto valid = save (source);

        for (const auto& damaged : damagedVersionsOf (valid, rng, round < 3))
        {
            // Must be read before the restore, because the prediction starts from it.
            const auto before = snapshotOf (target);
            const auto expected = restoredByTheRules (damaged.block, before, reference);

            if (damaged.mustBeMalformed)
                ASSERT_FALSE (expected.has_value()) << damaged.name << ": the case was meant to be malformed";

            target.setStateInformation (damaged.block.getData(), (int) damaged.block.getSize());

            if (! expected.has_value())
            {
                ++rejected;
                // Comparing whole saved blocks also covers what a Snapshot leaves out, such as the
                // editor width.
                ASSERT_EQ (save (target), held) << damaged.name << " changed the state";
                continue;
            }

            ++decoded;
            expectMatches (target, *expected, reference, damaged.name);

            // expectMatches can neither end this test nor return a result, so without this check a
            // mismatch would be followed by hundreds of further cases.
            if (::testing::Test::HasFailure())
                return;

            restore (target, held);
            ASSERT_EQ (save (target), held);
        }
    }

    // Both kinds really occurred.
    EXPECT_GT (rejected, 3000);
    // Each round has 18 cases built to decode, 16 XML edits and two length edits. Twelve rounds
    // make 216, so reaching 300 also takes flipped, cut or markup-damaged blocks that still parse.
    EXPECT_GT (decoded, 300);
}

TEST (StateRoundTrip, NullOrNegativeSizesChangeNothing)
{
    juce::Random rng (99);
    QuillfenSidechain p;
    randomise (p, rng);
    const auto held = save (p);

    p.setStateInformation (nullptr, 0);
    p.setStateInformation (held.getData(), -1);
    // The most negative int, where even subtracting the header size would overflow, so the size
    // has to be tested before any arithmetic on it.
    p.setStateInformation (held.getData(), std::numeric_limits<int>::min());
    EXPECT_EQ (save (p), held);
}
