#pragma once

#include "KickDetector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace quillfen
{

constexpr int kCurveTableEntries = 1024;

/** Quarter notes per "lensync" choice. Bars are always four quarter notes,
    whatever time signature the host reports.
*/
constexpr double kSyncBeats[] = { 0.25, 0.5, 1.0, 2.0, 4.0, 8.0 };

/** Length of one duck in samples, kept fractional. Never below 16 samples, so the
    table is never read faster than it can be interpolated.
*/
inline double computeDuckLength (float lengthMode, float lengthSync, float lengthMs,
                                  double tempoUsed, double sampleRate) noexcept
{
    double seconds;

    if ((int) lengthMode == 0)
    {
        int index = (int) lengthSync;
        index = index < 0 ? 0 : (index > 5 ? 5 : index);
        seconds = kSyncBeats[index] * 60.0 / tempoUsed;
    }
    else
    {
        seconds = (double) lengthMs * 0.001;
    }

    return std::fmax (seconds * sampleRate, 16.0);
}

/** One-pole coefficient for a time constant in milliseconds: 1 - e^(-1 / (ms * rate)). */
inline float onePoleCoefficient (float milliseconds, float sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (milliseconds * 0.001f * sampleRate));
}

/** The curve's level at a position p (a whole number of samples) inside a running
    duck, 0 <= p < duckLength, linearly interpolated between table entries.
*/
inline float readRunningCurve (const float* table, double p, double duckLength) noexcept
{
    // 0 <= t <= 1023: the index is the same in any integer type, and a pointer-sized
    // one saves a widening per sample.
    const double t = p / duckLength * 1023.0;
    const auto i = (std::ptrdiff_t) t;
    const float frac = (float) (t - (double) i);
    const auto i1 = i + 1 < 1023 ? i + 1 : std::ptrdiff_t (1023);
    return table[i] + (table[i1] - table[i]) * frac;
}

/** Duck targets 1 - (1 - level) * depthFactor for count samples of a running duck
    whose positions count up from p, each exactly as readRunningCurve gives the level.
    The divisions dominate the cost; two run per instruction where SSE2 is there,
    each lane doing the very operations of the scalar code.
*/
inline void readRunningTargets (const float* table, double p, double duckLength, float depthFactor,
                                float* out, int count) noexcept
{
    int k = 0;

   #if defined (__SSE2__)
    const __m128d length = _mm_set1_pd (duckLength);
    const __m128d scale = _mm_set1_pd (1023.0);
    const __m128d two = _mm_set1_pd (2.0);
    // A whole p below duckLength leaves p / duckLength at most 1 - 2^-53, so t stays
    // below 1023 and the entry after t's is always there: each lane loads the pair
    // in one go. The hold below 1023 only keeps the loads inside the table.
    const __m128d below1023 = _mm_set1_pd (1022.9999999999999);
    const __m128 unity = _mm_set1_ps (1.0f);
    const __m128 depth = _mm_set1_ps (depthFactor);
    __m128d p01 = _mm_set_pd (p + 1.0, p);
    __m128d p23 = _mm_add_pd (p01, two);

    // Both loads below take any alignment: the pair's address goes to them untyped.
    const auto pairAt = [table] (__m128d t) -> const void*
    {
       #if defined (__x86_64__) || defined (_M_X64)
        return table + _mm_cvttsd_si64 (t);                                 // no widening needed
       #else
        return table + _mm_cvttsd_si32 (t);
       #endif
    };

    for (; k + 4 <= count; k += 4)
    {
        const __m128d t01 = _mm_min_pd (_mm_mul_pd (_mm_div_pd (p01, length), scale), below1023);
        const __m128d t23 = _mm_min_pd (_mm_mul_pd (_mm_div_pd (p23, length), scale), below1023);
        const __m128 frac = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (t01, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (t01)))),
                                           _mm_cvtpd_ps (_mm_sub_pd (t23, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (t23)))));

        // (lo, hi) pairs of lanes 0 and 1, then of lanes 2 and 3.
        const __m128 pairs01 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) pairAt (t01))),
                                             (const __m64*) pairAt (_mm_unpackhi_pd (t01, t01)));
        const __m128 pairs23 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) pairAt (t23))),
                                             (const __m64*) pairAt (_mm_unpackhi_pd (t23, t23)));
        const __m128 lo = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 hi = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (3, 1, 3, 1));

        const __m128 level = _mm_add_ps (lo, _mm_mul_ps (_mm_sub_ps (hi, lo), frac));
        _mm_storeu_ps (out + k, _mm_sub_ps (unity, _mm_mul_ps (_mm_sub_ps (unity, level), depth)));

        p01 = _mm_add_pd (p01, _mm_add_pd (two, two));
        p23 = _mm_add_pd (p23, _mm_add_pd (two, two));
    }

    p += (double) k;
   #endif

    for (; k < count; ++k, p += 1.0)
        out[k] = 1.0f - (1.0f - readRunningCurve (table, p, duckLength)) * depthFactor;
}

/** The curve's level at a duck position, linearly interpolated between table
    entries; past the end of the duck it is the table's last entry.
*/
inline float readCurveTable (const float* table, int64_t duckPos, double duckLength) noexcept
{
    const double p = (double) duckPos;
    return p < duckLength ? readRunningCurve (table, p, duckLength) : table[1023];
}

/** The smoothed duck gain: follows the target with the attack coefficient on the
    way down and the smooth coefficient on the way up.
*/
inline float smoothTowards (float smoothedGain, float target, float attackCoeff, float smoothCoeff) noexcept
{
    return smoothedGain + (target - smoothedGain) * (smoothedGain > target ? attackCoeff : smoothCoeff);
}

/** Duck phase for the editor, 0 at the trigger and exactly 1 once the duck is over. */
inline float duckPhaseOf (int64_t duckPos, double duckLength) noexcept
{
    return (float) std::fmin ((double) duckPos / duckLength, 1.0);
}

} // namespace quillfen
