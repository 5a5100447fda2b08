#include "StateText.h"

#include <string_view>

namespace quillfen
{

namespace
{

// JUCE's XML reader takes text that ends inside the root's opening tag as a
// whole element (the attributes read so far, no children), so a block cut short
// there would pass as a state. A whole document ends with a '>'.
bool isWholeXmlDocument (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    return juce::String::fromUTF8 (bytes + 8, juce::jmin (sizeInBytes - 8, length)).trimEnd().endsWithChar ('>');
}

// XML forbids an attribute twice in one tag, but JUCE's reader keeps both: the tree
// then reads the first and a save writes the last, so what was restored would not
// be what is saved.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        for (int k = 0; k < i; ++k)
            if (element.getAttributeName (k) == element.getAttributeName (i))
                return true;

    for (auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

// Well-formed UTF-8 up to the text's end or its first zero byte: no overlong forms,
// surrogates or values past U+10FFFF. JUCE keeps the bytes as they are, its XML
// reader steps over a sequence by its lead byte alone (so a lead byte at the end
// made it read past the buffer), and a name read from an overlong form was saved
// back cut inside its sequence.
bool isWellFormedUtf8 (const unsigned char* text, int length)
{
    for (int i = 0; i < length && text[i] != 0;)
    {
        const unsigned lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const int size = lead >= 0xC2 && lead <= 0xDF ? 2 : (lead >= 0xE0 && lead <= 0xEF ? 3 : (lead >= 0xF0 && lead <= 0xF4 ? 4 : 0));

        if (size == 0 || i + size > length)
            return false;

        unsigned value = lead & (0x7Fu >> size);

        for (int k = 1; k < size; ++k)
        {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;

            value = (value << 6) | (text[i + k] & 0x3Fu);
        }

        const unsigned smallest = size == 2 ? 0x80 : (size == 3 ? 0x800 : 0x10000);

        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;

        i += size;
    }

    return true;
}

bool isUtf8Text (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;        // too short to be read as a state anyway

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    return length <= 0 || isWellFormedUtf8 (bytes + 8, juce::jmin (sizeInBytes - 8, length));
}

// The XML text of a block as the reader takes it: after the 8-byte header, as long
// as the header says and the block holds.
std::string_view xmlTextOf (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    return { text, (size_t) juce::jmax (0, juce::jmin (sizeInBytes - 8, length)) };
}

// JUCE's XML reader loops for ever on a processing instruction ("<?...?>") inside an
// element followed by text: it skips the instruction as white space, rolls back to
// read the text, stops at the instruction's '<' and starts again. A state block has
// none after its declaration.
bool hasInstructionInsideRoot (const void* data, int sizeInBytes)
{
    const auto xml = xmlTextOf (data, sizeInBytes);

    // Before the root: white space, instructions and comments, as the reader skips them.
    size_t i = 0;

    for (;;)
    {
        while (i < xml.size() && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) xml[i]))
            ++i;

        const bool instruction = xml.compare (i, 2, "<?") == 0;
        const bool comment = xml.compare (i, 4, "<!--") == 0;

        if (! instruction && ! comment)
            break;

        const auto close = instruction ? xml.find ("?>", i + 2) : xml.find ("-->", i + 4);

        if (close == std::string_view::npos)
            return false;       // the reader finds no document at all

        i = close + (instruction ? 2 : 3);
    }

    return xml.find ("<?", i) != std::string_view::npos;
}

// JUCE's XML reader steps one character past a hexadecimal character reference that
// breaks off before its ';', and so past the end of its text when the text ends
// there; it also takes any number as a character, zero and surrogates included. A
// state block holds only whole references to characters: JUCE writes "&#N;" for
// each character it escapes.
bool hasBrokenCharacterReference (const void* data, int sizeInBytes)
{
    const auto xml = xmlTextOf (data, sizeInBytes);

    for (auto at = xml.find ("&#"); at != std::string_view::npos; at = xml.find ("&#", at + 2))
    {
        size_t i = at + 2;
        const bool hex = i < xml.size() && (xml[i] == 'x' || xml[i] == 'X');
        i += hex ? 1 : 0;

        const size_t first = i, most = hex ? 8 : 12;
        unsigned long long value = 0;

        for (; i < xml.size() && i - first < most; ++i)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) xml[i])
                                  : (xml[i] >= '0' && xml[i] <= '9' ? xml[i] - '0' : -1);

            if (digit < 0)
                break;

            value = value * (hex ? 16u : 10u) + (unsigned) digit;
        }

        if (i == first || i >= xml.size() || xml[i] != ';')
            return true;

        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return true;
    }

    return false;
}

} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    // The text is checked before JUCE's reader sees it: that reader is what runs past
    // the buffer on a broken sequence.
    if (data == nullptr || ! isUtf8Text (data, sizeInBytes) || hasInstructionInsideRoot (data, sizeInBytes)
        || hasBrokenCharacterReference (data, sizeInBytes))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! isWholeXmlDocument (data, sizeInBytes) || hasRepeatedAttribute (*xml))
        return {};

    return xml;
}

juce::String withBoundedExponent (const juce::String& number)
{
    juce::String result;
    int copied = 0;

    for (int e = 0; e < number.length(); ++e)
    {
        if (number[e] != 'e' && number[e] != 'E')
            continue;

        int start = e + 1;

        if (start < number.length() && (number[start] == '+' || number[start] == '-'))
            ++start;

        // Leading zeros add nothing to the reader's exponent.
        while (start < number.length() && number[start] == '0')
            ++start;

        int end = start;

        while (end < number.length() && juce::CharacterFunctions::isDigit (number[end]))
            ++end;

        if (end - start > 5)
        {
            result += number.substring (copied, start) + "99999";
            copied = end;
        }

        e = end - 1;
    }

    return copied == 0 ? number : result + number.substring (copied);
}

} // namespace quillfen
