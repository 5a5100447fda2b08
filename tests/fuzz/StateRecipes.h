/*
 * Turns fuzz bytes into state blocks by two routes. structuredBlock works on plain text: number
 * and curve strings become attributes, attributes and children become a document, and a header
 * goes in front, with damage possible at each stage. partialBlock builds a real XML element and
 * lets JUCE encode it, so its block is well formed and only its contents vary. Every choice is
 * drawn from the one FuzzInput passed by reference, so adding, removing or reordering a draw
 * changes the block an existing input produces.
 */
#pragma once

// Saved state blocks built from a recipe in the fuzz bytes: the valid shape with
// odd, missing and repeated attributes, huge, negative, NaN and infinite numbers,
// thousands of curve points, bytes that are not UTF-8, broken XML and damaged
// binary headers; and partial blocks as a hand-written preset or an older save
// may be. Shared by the structured and the sequence targets.

#include "FuzzInput.h"
#include "JuceFuzzSupport.h"

#include "curve/CurveText.h"
#include "curve/FactoryPrograms.h"

#include <cstdio>
#include <string>

namespace quillfen::fuzz::recipes
{
    // 2147483647 and -2147483648 are the ends of a 32-bit int, with the next value beyond each
    // beside them; 1e39 overflows a float but not a double, and 1e400 overflows both. The entity
    // entries reach the parser as entities only when attributeValue leaves them raw.
    const char* const kOddNumbers[] = {
        "0", "1", "-1", "12", "13", "57", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "99999999999999999999", "1e400", "-1e400", "1e-400", "3.4e38", "1e39", "nan", "NaN", "-nan",
        "inf", "-inf", "Infinity", "", " ", " 7", "7 ", "12abc", "0x10", "+5", "--5", "1,5", "0.5.5",
        "\xff\xfe", "\xc3\x28", "\xed\xa0\x80", "&amp;", "&#0;", "&#x110000;", "\xe2\x82\xac",
    };

    inline std::string oddNumber (FuzzInput& in)
    {
        switch (in.pick (4))
        {
            case 0:  return kOddNumbers[in.pick ((int) (sizeof (kOddNumbers) / sizeof (kOddNumbers[0])))];
            // The cast makes the upper half of the range negative: 0xffffffff becomes "-1".
            case 1:  return std::to_string ((int32_t) in.u32());
            case 2:
            {
                char buffer[64];
                // Nine significant digits are enough to tell any two finite floats apart, so the
                // text keeps the drawn value.
                std::snprintf (buffer, sizeof (buffer), "%.9g", (double) in.rawFloat());
                return buffer;
            }
            default: return in.bytes (12);
        }
    }

    inline std::string curveText (FuzzInput& in)
    {
        std::string text;
        // Modes 0 and 3 write well-formed points, 1 and 2 write odd numbers. Mode 3 has 500 to
        // 4999 points: a draw of 65535 leaves 2535 after the modulo, so 3035 points.
        const int mode = in.pick (4);
        // Mostly a handful of points; sometimes thousands.
        const int count = mode == 3 ? 500 + (int) in.u16() % 4500 : in.pick (20);

        for (int i = 0; i < count; ++i)
        {
            char buffer[64];

            if (mode == 0 || mode == 3)
            {
                std::snprintf (buffer, sizeof (buffer), "%.4f,%.4f;", (double) in.unitRange (-0.5f, 1.5f), (double) in.unitRange (-0.5f, 1.5f));
                text += buffer;
            }
            else
            {
                text += oddNumber (in);

                // A dropped separator runs two numbers together: "12" and "13" without the comma
                // become "1213".
                if (in.pick (8) != 0)
                    text += ',';

                text += oddNumber (in);

                if (in.pick (8) != 0)
                    text += ';';
            }
        }

        return text;
    }

    // Quotes and markup characters are mostly escaped, sometimes left raw to break the XML.
    inline std::string attributeValue (FuzzInput& in, const std::string& raw)
    {
        if (in.pick (8) == 0)
            return raw;

        std::string escaped;

        for (const char c : raw)
        {
            // A single quote can pass unescaped because the callers put the value between double
            // quotes.
            switch (c)
            {
                case '"': escaped += "&quot;"; break;
                case '&': escaped += "&amp;"; break;
                case '<': escaped += "&lt;"; break;
                case '>': escaped += "&gt;"; break;
                default:  escaped += c; break;
            }
        }

        return escaped;
    }

    inline std::string rootAttributes (FuzzInput& in)
    {
        static const char* const kNames[] = { "program", "curve", "uiW", "PROGRAM", "x", "curve2", "id", "value" };
        std::string out;
        const int count = in.pick (7);
        // Starts as a real name, so a repeat drawn on the first turn gives "program" and not an
        // empty name.
        std::string last = "program";

        for (int i = 0; i < count; ++i)
        {
            // 0 to 7 index kNames, 8 repeats the previous name and 9 takes raw bytes. A repeat
            // after the first turn puts the same attribute on the element twice, which XML
            // forbids.
            const int which = in.pick (10);
            const std::string name = which < 8 ? kNames[which] : (which == 8 ? last : in.bytes (6));
            // Tests the name, not the index, so a repeated "curve" gets curve text too.
            const std::string value = name == "curve" ? curveText (in) : oddNumber (in);
            out += " " + name + "=\"" + attributeValue (in, value) + "\"";
            last = name;
        }

        return out;
    }

    inline std::string paramChildren (FuzzInput& in)
    {
        std::string out;
        const int count = in.pick (24);

        for (int i = 0; i < count; ++i)
        {
            // Nine of the twelve kinds take a known ID. Each child draws its own, so some IDs can
            // repeat while others never appear.
            const int kind = in.pick (12);
            std::string id;

            if (kind < 9)
                id = kParameterIds[in.pick (16)];
            else if (kind == 9)
                id = "unknown";
            else
                id = in.bytes (6);

            std::string value;

            switch (in.pick (3))
            {
                case 0:  value = std::to_string (in.unitRange (-70000.0f, 70000.0f)); break;
                case 1:  value = std::to_string (in.unitRange (-1.0f, 2.0f)); break;
                default: value = oddNumber (in); break;
            }

            // The ID and value are drawn before the shape, even for shapes that leave one out.
            // Shape 2 repeats the value attribute; shape 3 nests a PARAM one level down, where a
            // walk over the root's direct children does not meet it.
            const int shape = in.pick (10);

            if (shape == 0)
                out += "<PARAM id=\"" + attributeValue (in, id) + "\"/>";
            else if (shape == 1)
                out += "<PARAM value=\"" + attributeValue (in, value) + "\"/>";
            else if (shape == 2)
                out += "<PARAM id=\"" + attributeValue (in, id) + "\" value=\"" + attributeValue (in, value) + "\" value=\"1\"/>";
            else if (shape == 3)
                out += "<PARAM id=\"" + attributeValue (in, id) + "\" value=\"" + attributeValue (in, value) + "\"><PARAM id=\"depth\" value=\"5\"/>text</PARAM>";
            else if (shape == 4)
                out += "<" + in.bytes (5) + "/>";
            else
                out += "<PARAM id=\"" + attributeValue (in, id) + "\" value=\"" + attributeValue (in, value) + "\"/>";
        }

        return out;
    }

    inline std::string document (FuzzInput& in)
    {
        static const char* const kRoots[] = { "STATE", "state", "StAtE", "STATES", "PARAM", "" };
        std::string xml;

        switch (in.pick (4))
        {
            case 0:  break;
            case 1:  xml += "<?xml version=\"1.0\"?>"; break;
            case 2:  xml += in.bytes (10); break;
            default: xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"; break;
        }

        // Choices 6 to 11 fall back to "STATE", so with index 0 seven of twelve give that root.
        // The empty name leaves a bare "<" before the attributes.
        const int rootChoice = in.pick (12);
        const std::string root = rootChoice < 6 ? kRoots[rootChoice] : "STATE";
        xml += "<" + root + rootAttributes (in);

        switch (in.pick (6))
        {
            case 0:  xml += "/>"; break;
            case 1:  xml += ">" + paramChildren (in); break;        // never closed
            case 2:  xml += ">" + paramChildren (in) + "</OTHER>"; break;
            default: xml += ">" + paramChildren (in) + "</" + root + ">"; break;
        }

        // The + 1 permits the full length and avoids a modulo by zero. A 16-bit draw also caps
        // what is kept at 65535 bytes, which a curve of 4999 points at 14 characters each (69986)
        // already exceeds.
        if (in.pick (6) == 0)
            xml.resize ((size_t) in.u16() % (xml.size() + 1));

        return xml;
    }

    // Overwrites four bytes in place, lowest first, so s must already reach at + 4. 0x21324356 is
    // stored as 56 43 32 21.
    inline void putLittleEndian (std::string& s, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s[at + (size_t) i] = (char) ((v >> (8 * i)) & 0xff);
    }

    /** A binary state block around a recipe's document, its header sometimes damaged. */
    inline std::string structuredBlock (FuzzInput& in)
    {
        const std::string xml = document (in);

        // Eight bytes of header: one word at 0, the length at 4, and the text from 8 on.
        std::string block (8, '\0');
        putLittleEndian (block, 0, in.pick (16) == 0 ? in.u32() : 0x21324356u);

        // Counts the closing zero byte as well: a 100-byte document gives 101. When that byte is
        // left off below, the length claims one more than follows.
        uint32_t length = (uint32_t) xml.size() + 1;

        // Case 2 gives a length from 0 up to the true one, case 3 one up to 65535 too long. Six of
        // the ten choices leave it alone.
        switch (in.pick (10))
        {
            case 0:  length = 0; break;
            case 1:  length = 0x80000000u + in.u16(); break;          // negative as a signed number
            case 2:  length = (uint32_t) in.u16() % (length + 1); break;
            case 3:  length += in.u16(); break;
            default: break;
        }

        putLittleEndian (block, 4, length);
        block += xml;

        if (in.pick (8) != 0)
            block += '\0';

        // Cuts after the header is written, so the length can promise more than is left. A result
        // under 8 bytes has lost part of the header itself.
        if (in.pick (10) == 0)
            block.resize ((size_t) in.u16() % (block.size() + 1));

        return block;
    }

    /** A block as a hand-written preset or an older save may be: some parameters with
        values, some with none, some left out, the program and curve each maybe.
    */
    inline juce::MemoryBlock partialBlock (FuzzInput& in, QuillfenSidechain& p)
    {
        juce::XmlElement root ("STATE");

        if (in.flag())
            root.setAttribute ("program", in.pick (kNumPrograms));

        // Braced lists evaluate left to right, so the draws have a fixed order: first y, middle x,
        // middle y, last y.
        if (in.flag())
            root.setAttribute ("curve", juce::String (formatCurveText (normaliseCurvePoints ({ { 0.0f, in.unitRange (0.0f, 1.0f) },
                                                                                                 { in.unitRange (0.0f, 1.0f), in.unitRange (0.0f, 1.0f) },
                                                                                                 { 1.0f, in.unitRange (0.0f, 1.0f) } }))));

        for (const char* id : kParameterIds)
        {
            // 0 leaves the parameter out, 1 lists its ID without a value, 2 gives both.
            const int shape = in.pick (3);

            if (shape == 0)
                continue;

            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", id);

            // The draw is a normalised position that the parameter converts to a plain value. p is
            // used just for this conversion; its own settings stay as they are.
            if (shape == 2)
                child->setAttribute ("value", p.apvts.getParameter (id)->convertFrom0to1 (in.unitRange (0.0f, 1.0f)));
        }

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (root, block);
        return block;
    }
} // namespace quillfen::fuzz::recipes
