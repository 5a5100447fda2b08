#pragma once

#include <algorithm>
#include <cstdint>

namespace quillfen
{

/** The main pair's delay while a detector looks ahead: a fixed ring, so nothing is
    allocated; the delay is set when the rate is.
*/
struct LookAheadDelay
{
    static constexpr int kCapacity = 8192;           // a power of two, above the longest look-ahead

    float left[kCapacity] {}, right[kCapacity] {};
    uint32_t writePos = 0;
    int delay = 0;                                    // samples, below kCapacity

    void clear() noexcept
    {
        for (int i = 0; i < kCapacity; ++i)
            left[i] = right[i] = 0.0f;

        writePos = 0;
    }

    /** Writes count frames and replaces them with the frames delay samples older. */
    void process (float* l, float* r, int count) noexcept
    {
        auto unscaled = [] (int) { return 1.0f; };
        run<false> (l, r, count, unscaled);
    }

    /** As process, with the older frames multiplied by gainAt (i) on their way out, i
        counting from 0 for l[0].
    */
    template <typename GainAt>
    void process (float* l, float* r, int count, GainAt&& gainAt) noexcept
    {
        run<true> (l, r, count, gainAt);
    }

private:
    template <bool scaled, typename GainAt>
    void run (float* l, float* r, int count, GainAt& gainAt) noexcept
    {
        for (int done = 0; done < count;)
        {
            // A stretch that wraps neither the write nor the read position, and reads
            // nothing it writes (the delay is at least one sample).
            const uint32_t w = writePos & (kCapacity - 1), d = (writePos - (uint32_t) delay) & (kCapacity - 1);
            const int n = std::min ({ count - done, kCapacity - (int) w, kCapacity - (int) d, delay });

            for (int i = 0; i < n; ++i)
            {
                const float inL = l[done + i], inR = r[done + i];
                const float outL = left[d + (uint32_t) i], outR = right[d + (uint32_t) i];

                if constexpr (scaled)
                {
                    const float g = gainAt (done + i);
                    l[done + i] = outL * g;
                    r[done + i] = outR * g;
                }
                else
                {
                    l[done + i] = outL;
                    r[done + i] = outR;
                }

                left[w + (uint32_t) i] = inL;
                right[w + (uint32_t) i] = inR;
            }

            writePos += (uint32_t) n;
            done += n;
        }
    }

public:
};

/** Trigger times waiting for the look-ahead to pass, in order, on the engine's own
    sample clock. A fixed ring; a flood beyond its size loses the latest.
*/
struct PendingTriggers
{
    static constexpr int kCapacity = 256;

    int64_t times[kCapacity] {};
    int first = 0, count = 0;

    void clear() noexcept { first = count = 0; }

    /** Keeps the ring in order: a kick's time is its onset, which may lie before a note
        taken after it.
    */
    void add (int64_t time) noexcept
    {
        if (count == kCapacity)
            return;

        int i = count++;

        while (i > 0 && at (i - 1) > time)
        {
            at (i) = at (i - 1);
            --i;
        }

        at (i) = time;
    }

    bool dueBefore (int64_t time) const noexcept { return count > 0 && times[first] < time; }

    int64_t take() noexcept
    {
        const int64_t t = times[first];
        first = (first + 1) % kCapacity;
        --count;
        return t;
    }

private:
    int64_t& at (int i) noexcept { return times[(first + i) % kCapacity]; }
};

} // namespace quillfen
