#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillfen::fuzz
{

/** Hands out the fuzz bytes as small typed values, front to back; once they run out
    every read gives zeros, so a recipe simply ends. Compiles with any compiler, unlike
    clang's FuzzedDataProvider.
*/
class FuzzInput
{
public:
    FuzzInput (const uint8_t* bytes, size_t length) : data (bytes), size (length) {}

    bool empty() const noexcept { return pos >= size; }
    size_t remaining() const noexcept { return size - pos; }

    uint8_t byte() noexcept { return pos < size ? data[pos++] : 0; }

    uint16_t u16() noexcept
    {
        const uint16_t lo = byte();
        return (uint16_t) (lo | (uint16_t) (byte() << 8));
    }

    uint32_t u32() noexcept
    {
        const uint32_t lo = u16();
        return lo | ((uint32_t) u16() << 16);
    }

    /** A value in 0..count-1. */
    int pick (int count) noexcept { return count <= 1 ? 0 : (int) (byte() % (unsigned) count); }

    bool flag() noexcept { return (byte() & 1) != 0; }

    /** Any float bit pattern: NaN, infinities and denormals included. */
    float rawFloat() noexcept
    {
        const uint32_t bits = u32();
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    /** A float in lo..hi on a 16-bit grid. */
    float unitRange (float lo, float hi) noexcept { return lo + (hi - lo) * (float) u16() / 65535.0f; }

    /** Up to maxLength bytes, as they stand (not necessarily UTF-8). */
    std::string bytes (size_t maxLength)
    {
        size_t n = byte();
        n = n < maxLength ? n : maxLength;
        n = n < remaining() ? n : remaining();
        std::string s (reinterpret_cast<const char*> (data + pos), n);
        pos += n;
        return s;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

/** Text for a message, with bytes that would not print shown as \xNN. */
inline std::string printable (const std::string& text)
{
    std::string out;

    for (const unsigned char c : text)
    {
        if (c >= 0x20 && c < 0x7f)
        {
            out += (char) c;
        }
        else
        {
            char buffer[8];
            std::snprintf (buffer, sizeof (buffer), "\\x%02x", c);
            out += buffer;
        }
    }

    return out;
}

/** A broken invariant: says which on stderr and stops the process so the fuzzer keeps the input. */
[[noreturn]] inline void fail (const char* what, const std::string& detail = {})
{
    std::fprintf (stderr, "\n*** fuzz invariant broken: %s %s\n", what, detail.c_str());
    std::fflush (stderr);
    std::abort();
}

inline void check (bool condition, const char* what, const std::string& detail = {})
{
    if (! condition)
        fail (what, detail);
}

/** For checks in loops: the detail is only put together when the check fails. */
template <typename MakeDetail>
inline void checkThat (bool condition, const char* what, MakeDetail&& makeDetail)
{
    if (! condition)
        fail (what, makeDetail());
}

} // namespace quillfen::fuzz
