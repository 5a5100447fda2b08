#pragma once

#include "Biquad.h"

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace quillfen
{

#if defined (__SSE2__)

/** The "Kick" detector's four sections in the lanes of one SSE register. The attack
    band (lane 0), the first sub section (lane 1) and the click band (lane 2) take the
    same input; the second sub section (lane 3) takes the first one's output a sample
    behind, as SectionPipeline runs the level detector's pair, so no section runs on
    its own. Each lane does the very operations of Biquad::processSample, so the
    outputs are the scalar sections', bit for bit.

    Primed, lanes 0-2 have taken sample k while lane 3 has taken up to k - 1, and
    `out` holds their outputs. advance and drain return the rectified bands' inputs for
    sample k as the followers take them: attack, click, sub, sub.
*/
struct KickBands
{
    __m128 b0, b1, b2, a1, a2;
    __m128 z1, z2;
    __m128 out = _mm_setzero_ps();

    void load (const Biquad& mid, const Biquad& sub1, const Biquad& click, const Biquad& sub2) noexcept
    {
        b0 = _mm_setr_ps (mid.b0, sub1.b0, click.b0, sub2.b0);
        b1 = _mm_setr_ps (mid.b1, sub1.b1, click.b1, sub2.b1);
        b2 = _mm_setr_ps (mid.b2, sub1.b2, click.b2, sub2.b2);
        a1 = _mm_setr_ps (mid.a1, sub1.a1, click.a1, sub2.a1);
        a2 = _mm_setr_ps (mid.a2, sub1.a2, click.a2, sub2.a2);
        z1 = _mm_setr_ps (mid.z1, sub1.z1, click.z1, sub2.z1);
        z2 = _mm_setr_ps (mid.z2, sub1.z2, click.z2, sub2.z2);
    }

    /** The state words back into the sections; drained, all four have taken the same samples. */
    void store (Biquad& mid, Biquad& sub1, Biquad& click, Biquad& sub2) const noexcept
    {
        float z1s[4], z2s[4];
        _mm_storeu_ps (z1s, z1);
        _mm_storeu_ps (z2s, z2);
        mid.z1 = z1s[0]; sub1.z1 = z1s[1]; click.z1 = z1s[2]; sub2.z1 = z1s[3];
        mid.z2 = z2s[0]; sub1.z2 = z2s[1]; click.z2 = z2s[2]; sub2.z2 = z2s[3];
    }

    /** Not primed: lanes 0-2 take x, lane 3 waits for their output. */
    void prime (float x) noexcept
    {
        const __m128 z1Before = z1, z2Before = z2;
        out = step (_mm_set1_ps (x));
        z1 = lane3From (z1, z1Before);
        z2 = lane3From (z2, z2Before);
    }

    /** Primed: lanes 0-2 take the next sample x, lane 3 the first sub section's output
        for this one.
    */
    __m128 advance (float x) noexcept
    {
        const __m128 t = _mm_unpacklo_ps (_mm_set_ss (x), out);                   // x, attack, 0, sub1
        return followed (step (_mm_shuffle_ps (t, t, _MM_SHUFFLE (3, 0, 0, 0))));   // x, x, x, sub1
    }

    /** Primed: lane 3 alone catches up, and all four have taken the same samples. */
    __m128 drain() noexcept
    {
        const __m128 z1Before = z1, z2Before = z2;
        const __m128 next = step (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        z1 = lane3From (z1Before, z1);
        z2 = lane3From (z2Before, z2);
        return followed (next);
    }

private:
    __m128 step (__m128 in) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, in), z1);
        z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, in), _mm_mul_ps (a1, y)), z2);
        z2 = _mm_sub_ps (_mm_mul_ps (b2, in), _mm_mul_ps (a2, y));
        return y;
    }

    // This sample's attack and click bands from out, its sub band from next.
    __m128 followed (__m128 next) noexcept
    {
        const __m128 bands = _mm_shuffle_ps (out, next, _MM_SHUFFLE (3, 3, 2, 0));
        out = next;
        return bands;
    }

    // Lanes 0-2 of rest, lane 3 of last.
    static __m128 lane3From (__m128 rest, __m128 last) noexcept
    {
        const __m128 mask = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, 0, -1));
        return _mm_or_ps (_mm_andnot_ps (mask, rest), _mm_and_ps (mask, last));
    }
};

#endif

} // namespace quillfen
