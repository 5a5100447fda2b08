#pragma once

#include <vector>

namespace quillfen::test
{
    /** Sample indices where the output gain (out / in) first drops below a level after being above it. */
    inline std::vector<int> duckStarts (const std::vector<float>& out, float in, float level = 0.9f)
    {
        std::vector<int> starts;
        bool above = true;

        for (int i = 0; i < (int) out.size(); ++i)
        {
            const float gain = out[(size_t) i] / in;

            if (above && gain < level)
                starts.push_back (i);

            above = gain >= level;
        }

        return starts;
    }
}
