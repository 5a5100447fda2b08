#include "CurveText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillfen
{

namespace
{
    void appendFixed4 (std::string& out, float value)
    {
        char buffer[64];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), (double) value, std::chars_format::fixed, 4);
        out.append (buffer, result.ptr);
    }

    bool isCSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    // Whether a number that from_chars found out of range is too large rather than too
    // small: the power of its leading digit, from the digits and the exponent.
    bool overflows (const char* first, const char* last, bool hex)
    {
        const auto isDigit = [hex] (char c) { return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))); };
        const int digitWeight = hex ? 4 : 1;
        long magnitude = 0;
        bool seenNonZero = false, afterPoint = false;

        for (; first != last && (isDigit (*first) || *first == '.'); ++first)
        {
            if (*first == '.')
                afterPoint = true;
            else if (seenNonZero && ! afterPoint)
                magnitude += digitWeight;
            else if (! seenNonZero && *first != '0')
                seenNonZero = true;
            else if (! seenNonZero && afterPoint)
                magnitude -= digitWeight;
        }

        if (first != last && (*first == 'e' || *first == 'E' || *first == 'p' || *first == 'P'))
        {
            ++first;
            const bool negativeExponent = first != last && *first == '-';

            if (first != last && (*first == '-' || *first == '+'))
                ++first;

            long exponent = 0;

            for (; first != last && *first >= '0' && *first <= '9'; ++first)
                exponent = std::min (exponent * 10 + (*first - '0'), 100000000L);

            magnitude += negativeExponent ? -exponent : exponent;
        }

        return magnitude > 0;
    }

    bool isHexDigit (char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // End of the hex number at first (after its "0x"): digits, a point and digits, and
    // an exponent only when a digit follows its "p" and optional sign.
    const char* hexNumberEnd (const char* first, const char* last) noexcept
    {
        auto p = first;

        while (p != last && isHexDigit (*p))
            ++p;

        if (p != last && *p == '.')
            for (++p; p != last && isHexDigit (*p);)
                ++p;

        if (p != last && (*p == 'p' || *p == 'P'))
        {
            auto e = p + 1;

            if (e != last && (*e == '+' || *e == '-'))
                ++e;

            if (e != last && *e >= '0' && *e <= '9')
            {
                while (e != last && *e >= '0' && *e <= '9')
                    ++e;

                p = e;
            }
        }

        return p;
    }

    // atof in the "C" locale, without depending on the process locale.
    double atofC (const char* first, const char* last)
    {
        while (first != last && isCSpace (*first))
            ++first;

        bool negative = false;

        if (first != last && (*first == '+' || *first == '-'))
        {
            negative = *first == '-';
            ++first;
        }

        double value = 0.0;
        auto format = std::chars_format::general;

        if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))
        {
            // atof reads "0x" as hex only when a hex digit follows (after an optional
            // point); otherwise it takes the "0" alone, and never an "inf" or "nan" after it.
            const char* digits = first + 2;

            if (*digits == '.' && digits + 1 != last)
                ++digits;

            if (! isHexDigit (*digits))
                return 0.0;

            format = std::chars_format::hex;
            first += 2;
        }

        // A sign may not be followed by a second one, which from_chars would accept.
        if (first != last && (*first == '+' || *first == '-'))
            return 0.0;

        // libstdc++ reads a hex exponent with two signs ("p+-5") as one; give it only the
        // span atof would read.
        if (format == std::chars_format::hex)
            last = hexNumberEnd (first, last);

        const auto result = std::from_chars (first, last, value, format);

        if (result.ec == std::errc::invalid_argument)
            return 0.0;

        // Out of range leaves the value untouched; atof gives HUGE_VAL when the number
        // is too large and 0 when it is too small.
        if (result.ec == std::errc::result_out_of_range)
            value = overflows (first, result.ptr, format == std::chars_format::hex) ? HUGE_VAL : 0.0;

        return negative ? -value : value;
    }
}

std::string formatCurveText (const std::vector<CurvePoint>& points)
{
    std::string text;
    text.reserve (points.size() * 14);

    for (const auto& p : points)
    {
        appendFixed4 (text, p.x);
        text += ',';
        appendFixed4 (text, p.y);
        text += ';';
    }

    return text;
}

std::vector<CurvePoint> parseCurveText (const std::string& text)
{
    std::vector<CurvePoint> points;
    size_t start = 0;

    for (;;)
    {
        const auto end = text.find (';', start);
        const auto pieceEnd = end == std::string::npos ? text.size() : end;
        const auto comma = text.find (',', start);

        if (comma != std::string::npos && comma < pieceEnd)
        {
            const char* base = text.data();
            points.push_back ({ (float) atofC (base + start, base + comma),
                                (float) atofC (base + comma + 1, base + pieceEnd) });
        }

        if (end == std::string::npos)
            break;

        start = end + 1;
    }

    return points;
}

namespace
{
    struct StrictReader
    {
        const std::string& text;
        std::size_t at = 0;

        bool atEnd() const noexcept { return at >= text.size(); }
        bool next (char c) const noexcept { return ! atEnd() && text[at] == c; }
        bool isDigitAt() const noexcept { return ! atEnd() && text[at] >= '0' && text[at] <= '9'; }

        void skipBlanks() noexcept
        {
            while (! atEnd() && isCSpace (text[at]))
                ++at;
        }

        std::size_t digits() noexcept
        {
            const auto start = at;

            while (isDigitAt())
                ++at;

            return at - start;
        }

        // [+-] digits [. digits] | [+-] . digits, then an optional exponent.
        bool number() noexcept
        {
            if (next ('+') || next ('-'))
                ++at;

            auto count = digits();

            if (next ('.'))
            {
                ++at;
                count += digits();
            }

            if (count == 0)
                return false;

            if (next ('e') || next ('E'))
            {
                ++at;

                if (next ('+') || next ('-'))
                    ++at;

                return digits() > 0;
            }

            return true;
        }

        bool pair() noexcept
        {
            skipBlanks();

            if (! number())
                return false;

            skipBlanks();

            if (! next (','))
                return false;

            ++at;
            skipBlanks();

            if (! number())
                return false;

            skipBlanks();
            return true;
        }
    };
}

bool readsAsCurveText (const std::string& text)
{
    StrictReader reader { text };
    int pairs = 0;

    for (;;)
    {
        if (! reader.pair())
            return false;

        ++pairs;

        if (reader.next (';'))
        {
            ++reader.at;
            reader.skipBlanks();
        }
        else
        {
            return reader.atEnd() && pairs >= 2;
        }

        if (reader.atEnd())
            return pairs >= 2;
    }
}

} // namespace quillfen
