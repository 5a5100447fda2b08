#pragma once

#include <limits>

namespace quillfen
{

/** Remembers the last input and result of a costly per-block conversion (an exp, a
    pow), so short blocks do not pay for it while the parameter stands still. The
    result is the very value the conversion gives, so nothing audible changes.
*/
struct Memoised
{
    float input = std::numeric_limits<float>::quiet_NaN();
    float output = 0.0f;

    template <typename Conversion>
    float operator() (float value, Conversion&& convert)
    {
        if (! (value == input))
        {
            input = value;
            output = convert (value);
        }

        return output;
    }

    void reset() noexcept { input = std::numeric_limits<float>::quiet_NaN(); }
};

} // namespace quillfen
