#pragma once

#include "Biquad.h"

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace quillfen
{

#if defined (__SSE2__)

/** Two cascaded sections run one sample apart in the lanes of one SSE register: lane
    0 is the first section, lane 1 the second, so one set of packed operations moves
    both on. Each lane does the very operations of Biquad::processSample, so the
    outputs are the scalar cascade's, bit for bit.

    Primed, the first section is one sample ahead: it has taken sample k while the
    second has taken up to k - 1, and lane 0 of `out` holds its output for k.
*/
struct SectionPipeline
{
    __m128 b0, b1, b2, a1, a2;
    __m128 z1, z2;
    __m128 out = _mm_setzero_ps();
    bool primed = false;

    void load (const Biquad& first, const Biquad& second) noexcept
    {
        b0 = _mm_setr_ps (first.b0, second.b0, 0.0f, 0.0f);
        b1 = _mm_setr_ps (first.b1, second.b1, 0.0f, 0.0f);
        b2 = _mm_setr_ps (first.b2, second.b2, 0.0f, 0.0f);
        a1 = _mm_setr_ps (first.a1, second.a1, 0.0f, 0.0f);
        a2 = _mm_setr_ps (first.a2, second.a2, 0.0f, 0.0f);
        z1 = _mm_setr_ps (first.z1, second.z1, 0.0f, 0.0f);
        z2 = _mm_setr_ps (first.z2, second.z2, 0.0f, 0.0f);
    }

    /** The state words back into the sections; primed, the first is a sample ahead. */
    void store (Biquad& first, Biquad& second) const noexcept
    {
        first.z1 = _mm_cvtss_f32 (z1);
        first.z2 = _mm_cvtss_f32 (z2);
        second.z1 = lane1 (z1);
        second.z2 = lane1 (z2);
    }

    /** Both lanes on in; returns the outputs. */
    __m128 step (__m128 in) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, in), z1);
        z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, in), _mm_mul_ps (a1, y)), z2);
        z2 = _mm_sub_ps (_mm_mul_ps (b2, in), _mm_mul_ps (a2, y));
        return y;
    }

    /** Primed: the first section takes the next sample x, the second the first's
        output for this one; returns the second's output (the cascade's for this sample).
    */
    float advance (float x) noexcept
    {
        out = step (_mm_unpacklo_ps (_mm_set_ss (x), out));
        return lane1 (out);
    }

    /** Not primed: the first section alone takes x. */
    void prime (float x) noexcept
    {
        const __m128 z1Before = z1, z2Before = z2;
        out = step (_mm_set_ss (x));
        z1 = _mm_move_ss (z1Before, z1);
        z2 = _mm_move_ss (z2Before, z2);
        primed = true;
    }

    /** Primed: the second section alone catches up; returns its output. */
    float drain() noexcept
    {
        const __m128 z1Before = z1, z2Before = z2;
        const __m128 y = step (_mm_unpacklo_ps (_mm_setzero_ps(), out));
        z1 = _mm_move_ss (z1, z1Before);
        z2 = _mm_move_ss (z2, z2Before);
        primed = false;
        return lane1 (y);
    }

    // The integer shuffle leaves its source alone, which saves a copy per sample.
    static float lane1 (__m128 v) noexcept
    {
        return _mm_cvtss_f32 (_mm_castsi128_ps (_mm_shuffle_epi32 (_mm_castps_si128 (v), 0x55)));
    }
};

#endif

} // namespace quillfen
