#pragma once

#include "Biquad.h"
#include "KickBands.h"
#include "KickDetector.h"
#include "Memoised.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// A look decides once, not once a sample: marked cold, its code stays out of the way of
// the per-sample loop it is inlined into.
#if defined (__GNUC__)
 #define QUILLFEN_COLD __attribute__ ((cold))
#else
 #define QUILLFEN_COLD
#endif

namespace quillfen
{

/** Finds kick drums in a drum bus or a mix group, where the level detector also fires on
    toms, snares and bass notes.

    The mono sidechain is split into a sub band (two low-pass sections at 0.7 times the
    kick filter's frequency), an attack band (a band-pass at 3.5 times it, where a
    beater's or a stick's attack is and a bass note has little) and a click band (a
    high-pass at 15 times it), with a peak follower on each. A quick rise of the attack
    band above its recent level opens a look at the onset (a bass note's slow swell
    opens none), and so does a rise of the click band: a sustained bass or a kick's
    ring keeps the attack band's recent level up, so a beater over it may rise too
    little there. A rise above the attack band's level a moment before opens one too,
    unless a look opened just before: a beater swelling over another drum's ring or
    just after a hat rises more slowly than the recent level follows. Such a look
    needs the sub band far above where it stood and a click, and its kick does not
    teach the detector the kit's kick (below). kDecideMs later the look decides. It
    is a kick when, after the first few milliseconds of the attack,

    - the sub band is above the threshold and well above where it stood when the look
      opened (a tom over a bass note adds little there); a kick soon after the last one
      need only reach the last one's tail, since a drum struck again stops its own ring,
      as long as its beater clicks about as the last one's did (a bass note's swell in
      the ring has next to no click);
      on a look the click band alone opened, long after a kick, the sub band must also
      be well above its held level, a slow follower that bridges a bass note's peaks
      (a hat over a bass note finds the faster follower between two of them);
    - it holds its own against the attack band (a tom or a snare keeps ringing there,
      a kick's beater is soon over); when the sub band rose out of quiet and the body
      is like the kit's kicks, a share of the click band's level comes off the attack
      band's, as much as a hat struck with the kick leaks into it;
    - the onset's click is not far above its body (a stick's crack on a snare);
    - and in the body that follows, up to kDecideMs, the sub band clearly outweighs the
      attack band or the attack band is dying away: a kick's beater is over while its
      sub rings on, a tom or a snare goes on ringing in the attack band;
    - and in that body the sub band stands to the attack band about as this kit's kicks
      do. The detector keeps the share of the kicks it has found, a running quantile
      that each kick moves by a step, and takes no onset whose share falls far below
      it: a kit's kick is one drum, its toms ring on higher and keep less in the sub
      band. Its steps down are larger than those up, so it settles near the kit's layer
      with the least sub band (a soft layer may have three times a hard one's). The
      first kick sets it at half its own, so a loud first kick cannot lock out the
      other layers, and the first few kicks move it by larger steps, so it has found
      the kit within a bar or two.

    A second kick struck softly soon after a loud one may lift the attack band over the
    first one's ring by less than a look's opening asks (its beater is soft, or comes a
    few milliseconds into the sample). A smaller rise over the level a moment before
    opens a look then, when no other is open; such a look takes a kick only when the sub
    band comes up well above the ring by the look's end, the attack band rose as a
    beater's does, and the onset clicks lightly: at least a share of the last kick's
    click (a ring's later swell has none) and less than a hat struck over the ring.

    A bass as loud as the kick hides its sub band's rise; then the beater's wave in the
    attack band (from kShapeStartMs into the look) may stand for it, when the attack
    band rose and its wave correlates closely with that of one of the kit's first clear
    kicks, kept as they are found. The wave is kept only while a look is open, so it
    costs next to nothing per sample.

    Two looks may run at once, so a hat or a snare a few milliseconds ahead of a kick
    does not hide it; a second look on the same onset measures its rise from where the
    first one began, so either places the onset alike. The result comes with how many
    samples back the kick's first sample lies: the attack band's follower is kept for
    some milliseconds and the onset is where its rise began (at its lowest step, when a
    beater's touch or a soft layer brought it up in steps), less the section's delay.
    The sub band's follower is kept alike: soon after a kick, a re-struck kick's beater
    may stay under the ring for milliseconds while its body already lifts the sub band,
    and the onset is then no later than where that rise began.
    The caller looks ahead far enough to place the duck there (the look's length and a
    little more). The gap counts from the onset, so Min Gap is the re-arm time.

    Nothing per sample calls a library function, so the bits are the same wherever the
    build keeps to plain IEEE arithmetic without contraction.
*/
struct KickOnsetDetector
{
    // The detector's own constants.
    static constexpr double kSubRatio = 0.7;          // the sub band's cutoff, times the kick filter's
    static constexpr double kMidRatio = 3.5;          // the attack band's centre, times the kick filter's
    static constexpr double kMidQ = 1.0;
    static constexpr double kClickRatio = 15.0;       // the click band's cutoff, times the kick filter's
    static constexpr double kReleaseMs = 20.0;        // every follower but the held one
    static constexpr double kHeldMs = 60.0;           // the sub band's held level: a bass note's peaks bridged
    static constexpr double kRecentMs = 1.5;          // the recent level a rise is measured against
    static constexpr float kOpenRise = 2.0f;          // the attack band above its recent level by this opens a look
    static constexpr float kOpenFloor = 0.25f;        // ... and above this share of the threshold
    static constexpr float kRestartRise = 2.0f;       // a rise this much above a young look opens another
    static constexpr double kSpacingMs = 3.0;         // the nearest a second look opens after the first
    static constexpr double kEarlyMs = 6.0;           // the onset's first part, where the click is
    static constexpr double kJudgeMs = 9.0;           // the onset's attack, where the sub band must come up
    static constexpr double kDecideMs = 17.0;         // the look's length: its last part is the drum's body
    static constexpr float kKickRise = 1.5f;          // the sub band's peak over its level at the opening
    static constexpr float kHeldRise = 1.5f;          // ... and over its held level, on a look the click band opened
    static constexpr double kReStrikeMs = 120.0;      // a kick this soon after the last one rings over its tail,
    static constexpr float kReStrikeRise = 0.8f;      // ... which its own choke cuts: the sub band need not rise as far
    static constexpr double kReStrikeRiseMs = 1.0;    // ... and its beater rises above the ring's level this long before
    static constexpr float kReStrikeClick = 0.13f;    // ... and its click over its body is at least this share of the
                                                      // last kick's: a bass note's swell in the ring has next to none
    static constexpr float kReStrikeOpen = 1.5f;      // ... by this much, to open a look: a softer second kick's
                                                      // beater over the first one's ring
    static constexpr float kSoftSubRise = 1.5f;       // ... and then its sub band this far above where it stood
    static constexpr float kSoftClick = 0.2f;         // ... and its click at least this share of the last kick's
    static constexpr float kSoftClickMax = 0.08f;     // ... and at most this share of its body (a hat over the ring)
    static constexpr float kMomentRise = std::min (kOpenRise, kReStrikeOpen);   // the least rise over the level a
                                                      // moment before that opens a look
    static constexpr double kRingMs = 150.0;          // so does a kick this soon that is the last one struck again:
    static constexpr float kSameClick = 1.12f;        // ... its click as far above its body as the last kick's, within
                                                      // this factor, its attack over as the look judges and its sub
                                                      // band not still coming up in the body (a kick after a hat)
    static constexpr double kStepQuietMs = 10.0;      // the attack band's rise over its level a moment before opens a
                                                      // look at any time too (a beater rising over a ring or a hat
                                                      // more slowly than its recent level follows), unless a look
                                                      // opened less than this long ago (the same drum's later rise)
    static constexpr float kStepSubRise = 3.5f;       // ... and such a look needs the sub band this far above where
                                                      // it stood: a drum's later swell adds less there than a kick
    static constexpr float kStepClick = 0.02f;        // ... and its click band this share of its body at least
    static constexpr float kClickRise = 3.0f;         // the click band this far above its recent level opens a look too
    static constexpr double kClickSoonMs = 200.0;     // ... which is all a look needs this soon after a kick, whose
                                                      // low ring hides the next beater in the attack band but not in
                                                      // the click band; later the sub band must also rise above its
                                                      // held level (a hat over a bass note)
    static constexpr float kSubShare = 0.6f;          // the sub band's peak at least this times the attack band's
    static constexpr float kHatLeak = 0.2f;           // ... less this share of the click band's, on a drum that rose
    static constexpr float kHatRise = 5.0f;           // ... this far out of a quiet sub band: a hat's hiss with it
    static constexpr float kHatKit = 0.8f;            // ... once its body's sub share is near the kit's kicks'
    static constexpr float kHatBodyLeak = 0.1f;       // ... and this share of it off the body's attack band, when
    static constexpr float kHatAhead = 1.25f;         // ... the attack band peaked by then, within this factor
    static constexpr float kBellShare = 0.35f;        // ... or at least this times the attack band's, when the body's
                                                      // sub share is near the kit's kicks' and a bell-like hat struck
                                                      // with the kick rings in the attack band: the click band at least
    static constexpr float kBellClick = 0.3f;         // ... this share of the attack band's peak, the onset's click
                                                      // still below its body
    static constexpr float kBellSwell = 2.0f;         // ... and the sub band not still coming up in the body beyond
                                                      // this times its attack's peak (a bass note under a snare)
    static constexpr float kClickShare = 4.0f;        // the click's peak at most this times the body's
    static constexpr float kBodyShare = 1.5f;         // in the body, the sub band this times the attack band's peak,
    static constexpr float kBodyRing = 0.9f;          // ... or the attack band below this share of its attack's peak
    static constexpr float kBodyLeft = 0.5f;          // ... the sub band's peak less this share of its level at the
    static constexpr float kBodyFalling = 1.05f;      // opening, when that was falling away (its held level this far
                                                      // above it) long after a kick: a drum over another's ring or
                                                      // over a bass note adds to what is there, a kick's body stands
                                                      // out of it
    static constexpr double kOnsetLagMs = 0.5;        // from the kick's first sample to the attack band's rise
    static constexpr float kOnsetShare = 0.1f;        // the rise begins where it passes this share of itself,
    static constexpr double kStepMs = 4.0;            // ... or earlier, on a rise in steps (a beater's first touch,
    static constexpr float kStepFall = 0.7f;          // a layer's soft start, a first step hidden by a bass), as long
    static constexpr float kStepFloor = 0.05f;        // as the level this long before is below this share of here,
                                                      // for at most as long and down to this share of the peak
    static constexpr float kKitMatch = 0.58f;         // the body's sub share at least this times the kit's kicks'
    static constexpr float kKitStart = 0.5f;          // the first kick sets the kit's share at this times its own
    static constexpr float kKitUp = 1.02f;            // each kick moves the kit's share up by this factor
    static constexpr float kKitDown = 0.97f;          // ... or down: it settles below the median, near the layer
                                                      // with the least sub band
    static constexpr int kKitYoung = 8;               // the first kicks after the first move it further:
    static constexpr float kKitYoungUp = 1.15f;       // ... up by this
    static constexpr float kKitYoungDown = 0.83f;     // ... or down by this

    static constexpr int kKickShapes = 4;             // the attack band's wave of the kit's first clear kicks, kept
    static constexpr float kShapeRise = 5.0f;         // ... from kicks whose sub band rose this far out of quiet
    static constexpr float kShapeFirstRise = 2.5f;    // ... or, while none is kept (a bass under every kick), this
    static constexpr float kShapeFirstBeater = 5.0f;  // ... far, its attack band this far over its recent level
    static constexpr double kShapeRate = 11025.0;     // ... at this many points a second
    static constexpr double kShapeStartMs = 1.5;      // ... from this long after the look opened
    static constexpr double kShapeLengthMs = 6.0;     // ... for this long
    static constexpr double kShapeLagMs = 1.5;        // a wave is matched this far either side, within the look
    static constexpr float kShapeMatch = 0.9f;        // a look whose sub band hides under a bass needs no rise there
                                                      // when its attack band's wave correlates with a kept kick's
                                                      // at least this well
    static constexpr float kShapeBeater = 1.5f;       // ... and its attack band rose this far over its recent level
    static constexpr int kShapePoints = 128;          // room for the wave's points, above kShapeRate's share of
                                                      // kShapeLengthMs
    static_assert (kShapeLagMs <= kShapeStartMs && kShapeStartMs + kShapeLagMs + kShapeLengthMs < kDecideMs,
                   "the attack band's wave is kept only while a look is open");

    static constexpr int kHistory = 8192;             // samples of the attack band's follower kept, a power of two
                                                      // above twice the look at 192 kHz

    Biquad sub1, sub2, mid, click;
    double sampleRate = 44100.0;
    double cutoffHz = -1.0;                           // kick filter the bands were designed for; -1 = none yet

    float subLevel = 0.0f, midLevel = 0.0f, clickLevel = 0.0f, heldLevel = 0.0f, recentLevel = 0.0f, recentClick = 0.0f;
    float releaseCoeff = 0.0f, heldCoeff = 0.0f, recentCoeff = 0.0f;
    float threshold = 0.03f;
    int64_t samplesSinceHit = kLongAgo;
    int64_t minGapSamples = 0;
    Memoised thresholdOf;

    int earlySamples = 1, judgeSamples = 2, decideSamples = 2, onsetLagSamples = 0, reStrikeRiseSamples = 1;
    int stepSamples = 1;

    // The looks at onsets: two may run at once, so a hat or a snare a few milliseconds
    // before a kick does not hide it.
    struct Look
    {
        bool open = false, byClick = false, bySlowRise = false, bySoftReStrike = false;
        int sinceOpen = 0;
        float subAtOpen = 0.0f, heldAtOpen = 0.0f, lowAtOpen = 0.0f;
        float earlyClick = 0.0f, earlyBody = 0.0f, earlyMid = 0.0f, lateSub = 0.0f, lateMid = 0.0f, lateClick = 0.0f;
        float bodySub = 0.0f, bodyMid = 0.0f;
    };

    Look looks[2];
    float kitShare = 0.0f;                            // the sub band's share of the kit's kicks; 0 = none found yet
    float lastClick = 0.0f;                           // the last kick's click over its body
    int kitKicks = 0;                                 // kicks that moved it, up to kKitYoung
    bool looking = false;                             // either look open
    int spacingSamples = 1;
    int64_t reStrikeSamples = 0, clickSoonSamples = 0, ringSamples = 0;
    int stepQuietSamples = 1;

    float history[kHistory] {};
    float subHistory[kHistory] {};                    // the sub band's follower, at the same positions
    float attackWave[kHistory] {};                    // the attack band itself, before its follower, kept while
                                                      // a look is open
    float shapes[kKickShapes][kShapePoints] {};
    float shapeEnergy[kKickShapes] {};
    int shapeCount = 0;
    int shapeStride = 1, shapeLength = 1, shapeStart = 0, shapeLag = 0, shapeLagStep = 1;
    uint32_t historyPos = 0;

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        releaseCoeff = (float) std::exp (-1.0 / (kReleaseMs * 0.001 * sampleRate));
        heldCoeff = (float) std::exp (-1.0 / (kHeldMs * 0.001 * sampleRate));
        recentCoeff = (float) (1.0 - std::exp (-1.0 / (kRecentMs * 0.001 * sampleRate)));
        decideSamples = std::clamp ((int) (kDecideMs * 0.001 * sampleRate), 2, kHistory / 2);
        earlySamples = std::clamp ((int) (kEarlyMs * 0.001 * sampleRate), 1, decideSamples - 1);
        judgeSamples = std::clamp ((int) (kJudgeMs * 0.001 * sampleRate), earlySamples + 1, decideSamples);
        onsetLagSamples = (int) (kOnsetLagMs * 0.001 * sampleRate + 0.5);
        stepSamples = std::clamp ((int) (kStepMs * 0.001 * sampleRate), 1, kHistory / 4);
        reStrikeSamples = (int64_t) (kReStrikeMs * 0.001 * sampleRate);
        clickSoonSamples = (int64_t) (kClickSoonMs * 0.001 * sampleRate);
        ringSamples = (int64_t) (kRingMs * 0.001 * sampleRate);
        reStrikeRiseSamples = std::clamp ((int) (kReStrikeRiseMs * 0.001 * sampleRate), 1, kHistory / 4);
        stepQuietSamples = std::clamp ((int) (kStepQuietMs * 0.001 * sampleRate), 1, kHistory / 2);
        spacingSamples = std::clamp ((int) (kSpacingMs * 0.001 * sampleRate), 1, earlySamples);
        shapeStride = std::max (1, (int) (sampleRate / kShapeRate + 0.5));
        shapeLength = std::clamp ((int) (kShapeLengthMs * 0.001 * sampleRate) / shapeStride, 1, kShapePoints);
        shapeStart = (int) (kShapeStartMs * 0.001 * sampleRate);
        shapeLag = (int) (kShapeLagMs * 0.001 * sampleRate);
        shapeLagStep = std::max (1, shapeStride / 2);
        reset();
    }

    void reset() noexcept
    {
        cutoffHz = -1.0;
        sub1.reset();
        sub2.reset();
        mid.reset();
        click.reset();
        subLevel = midLevel = clickLevel = heldLevel = recentLevel = recentClick = 0.0f;
        samplesSinceHit = kLongAgo;
        looks[0] = looks[1] = Look {};
        looking = false;
        kitShare = 0.0f;
        kitKicks = 0;
        lastClick = 0.0f;
        shapeCount = 0;

        for (auto& h : history)
            h = 0.0f;

        for (auto& h : subHistory)
            h = 0.0f;

        for (auto& h : attackWave)
            h = 0.0f;
    }

    /** Once per block, as the level detector takes them. */
    void setParameters (float thresholdDb, float kickFilterHz, float minGapMs) noexcept
    {
        threshold = thresholdOf (thresholdDb, [] (float db) { return std::pow (10.0f, db / 20.0f); });

        const double cutoff = (double) kickFilterHz;

        if (cutoff != cutoffHz || std::isnan (cutoff) || std::isnan (cutoffHz))
        {
            cutoffHz = cutoff;
            kitShare = 0.0f;                          // the bands' shares change with them
            kitKicks = 0;
            shapeCount = 0;
            makeLowPass (sub1, sampleRate, cutoffHz * kSubRatio, 0.70710678);
            makeLowPass (sub2, sampleRate, cutoffHz * kSubRatio, 0.70710678);
            makeBandPass (mid, sampleRate, cutoffHz * kMidRatio, kMidQ);
            makeHighPass (click, sampleRate, cutoffHz * kClickRatio, 0.70710678);
        }

        minGapSamples = (int64_t) ((double) minGapMs * 0.001 * sampleRate);
    }

    /** Runs one sample; returns -1, or on a kick how many samples before this one its
        first sample was (at most the look's length and the history's).
    */
    int processSample (float x) noexcept
    {
        int onset = -1;
        run (&x, 1, [&onset] (int, int back) { onset = back; });
        return onset;
    }

    /** Runs count samples, calling found (i, back) for a kick found at input[i] that
        began back samples earlier, exactly as processSample would sample by sample.

        The filters and followers are worked on as locals, so the stores into the
        history cannot force them through memory on every sample; the look runs on the
        members, on the few samples where one is open or opens.
    */
    template <typename Found>
    void run (const float* input, int count, Found&& found) noexcept
    {
       #if defined (__SSE2__)
        runInLanes (input, count, found);
       #else
        runScalar (input, count, found);
       #endif
    }

private:
   #if defined (__SSE2__)
    // The four sections run in the lanes of one register (KickBands), and so do the
    // followers: lanes 0-3 follow the attack band, the click band, the sub band and its
    // held level; lanes 0 and 1 of another keep the first two's recent levels. Each
    // lane does the very operations of the scalar code (maxps (e, r) is e > r ? e : r),
    // so the bits are the same.
    //
    // While no look is open, the samples run in stretches where the gap counter stays
    // on one side of Min Gap and the history's positions do not wrap: short of Min Gap
    // nothing can open a look, and past it a sample that may rise (above the recent
    // levels or the level a moment before) is taken in full, as every sample is while a
    // look is open.
    template <typename Found>
    void runInLanes (const float* input, int count, Found& found) noexcept
    {
        int64_t since = samplesSinceHit;
        uint32_t pos = historyPos;
        bool lookOpen = looking;
        const float openFloor = kOpenFloor * threshold;
        const int64_t gap = minGapSamples;
        const uint32_t reStrikeRise = (uint32_t) reStrikeRiseSamples;
        const int64_t reStrike = reStrikeSamples;

        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 release = _mm_setr_ps (releaseCoeff, releaseCoeff, releaseCoeff, heldCoeff);
        const __m128 recentSteps = _mm_setr_ps (recentCoeff, recentCoeff, 0.0f, 0.0f);
        const __m128 riseBy = _mm_setr_ps (kOpenRise, kClickRise, 0.0f, 0.0f);
        __m128 levels = _mm_setr_ps (midLevel, clickLevel, subLevel, heldLevel);
        __m128 recents = _mm_setr_ps (recentLevel, recentClick, 0.0f, 0.0f);
        KickBands bands;
        bands.load (mid, sub1, click, sub2);

        const auto lane = [] (__m128 v, int i)
        {
            return _mm_cvtss_f32 (i == 1 ? _mm_shuffle_ps (v, v, 0x55) : (i == 2 ? _mm_shuffle_ps (v, v, 0xaa)
                                                                                 : _mm_shuffle_ps (v, v, 0xff)));
        };

        const auto follow = [&] (__m128 in)
        {
            const __m128 e = _mm_and_ps (in, magnitude);
            levels = _mm_max_ps (e, _mm_add_ps (e, _mm_mul_ps (_mm_sub_ps (levels, e), release)));
        };

        const auto moveRecents = [&] { recents = _mm_add_ps (recents, _mm_mul_ps (_mm_sub_ps (levels, recents), recentSteps)); };

        // The rest of sample i once its levels are in the history and the gap counter.
        const auto finish = [&] (int i, float attack)
        {
            const float mi = _mm_cvtss_f32 (levels), cl = lane (levels, 1);
            const float recent = _mm_cvtss_f32 (recents), recentCl = lane (recents, 1);
            const bool rising = mi > openFloor && since >= gap
                             && (risesAtAll (mi, recent, history[(pos - 1u - reStrikeRise) & (kHistory - 1)], since < reStrike)
                                 || cl > kClickRise * recentCl);

            if (lookOpen || rising)
            {
                attackWave[(pos - 1u) & (kHistory - 1)] = attack;
                subLevel = lane (levels, 2);
                heldLevel = lane (levels, 3);
                midLevel = mi;
                clickLevel = cl;
                recentLevel = recent;
                recentClick = recentCl;
                samplesSinceHit = since;
                historyPos = pos;
                const int onset = lookAt (rising);
                since = samplesSinceHit;
                lookOpen = looking;

                if (onset >= 0)
                    found (i, onset);
            }

            moveRecents();
        };

        const auto take = [&] (int i, __m128 in)
        {
            follow (in);
            subHistory[pos & (kHistory - 1)] = lane (levels, 2);
            history[pos++ & (kHistory - 1)] = _mm_cvtss_f32 (levels);
            ++since;
            finish (i, _mm_cvtss_f32 (in));
        };

        // Samples [i, end) with no look open; returns the first not taken. Armed, a
        // sample that may rise (a superset of rises) ends the stretch, taken in full.
        const auto stretch = [&] (int i, int end, auto armed)
        {
            // One index for the input, the history and the moment before.
            const float* const next = input + i + 1;
            float* const written = history + (pos & (kHistory - 1));
            float* const subWritten = subHistory + (pos & (kHistory - 1));
            const float* const moment = history + ((pos - reStrikeRise) & (kHistory - 1));
            const std::ptrdiff_t n = end - i;
            float attack = 0.0f;                       // the attack band of the sample that may rise

            // Sample k of the stretch; false when it may rise and waits to be finished.
            const auto quiet = [&] (std::ptrdiff_t k)
            {
                const __m128 in = bands.advance (next[k]);
                follow (in);
                written[k] = _mm_cvtss_f32 (levels);
                subWritten[k] = lane (levels, 2);

                if constexpr (decltype (armed)::value)
                {
                    if ((_mm_movemask_ps (_mm_cmplt_ps (_mm_mul_ps (recents, riseBy), levels)) & 3) != 0
                        || _mm_cvtss_f32 (levels) > kMomentRise * moment[k])
                    {
                        attack = _mm_cvtss_f32 (in);
                        return false;
                    }
                }

                moveRecents();
                return true;
            };

            const auto finishAt = [&] (std::ptrdiff_t k)
            {
                pos += (uint32_t) k + 1u;
                since += k + 1;
                finish (i + (int) k, attack);
                return i + (int) k + 1;
            };

            // Two at a time, so the registers need no shuffling round between samples.
            std::ptrdiff_t k = 0;

            for (; k + 1 < n; k += 2)
            {
                if (! quiet (k))
                    return finishAt (k);

                if (! quiet (k + 1))
                    return finishAt (k + 1);
            }

            if (k < n && ! quiet (k))
                return finishAt (k);

            pos += (uint32_t) n;
            since += n;
            return end;
        };

        if (count > 0)
        {
            bands.prime (input[0]);
            int i = 0;
            const int last = count - 1;                // the last sample drains the sections

            while (i < last)
            {
                if (lookOpen)
                {
                    take (i, bands.advance (input[i + 1]));
                    ++i;
                    continue;
                }

                // The gap counter as sample i takes it, and how far a stretch may go.
                const int64_t next = since + 1;
                const auto within = [&] (int64_t limit) { return (int) std::min ((int64_t) last, (int64_t) i + limit); };
                const int end = within ((int64_t) (kHistory - (pos & (kHistory - 1))));

                if (next < gap)
                    i = stretch (i, std::min (end, within (gap - next)), std::false_type {});
                else
                    i = stretch (i, std::min (end, within ((int64_t) (kHistory - ((pos - reStrikeRise) & (kHistory - 1))))),
                                 std::true_type {});
            }

            take (last, bands.drain());
        }

        float levelsOut[4], recentsOut[4];
        _mm_storeu_ps (levelsOut, levels);
        _mm_storeu_ps (recentsOut, recents);
        bands.store (mid, sub1, click, sub2);
        midLevel = levelsOut[0];
        clickLevel = levelsOut[1];
        subLevel = levelsOut[2];
        heldLevel = levelsOut[3];
        recentLevel = recentsOut[0];
        recentClick = recentsOut[1];
        samplesSinceHit = since;
        historyPos = pos;
    }
   #else
    template <typename Found>
    void runScalar (const float* input, int count, Found& found) noexcept
    {
        float recent = recentLevel, recentCl = recentClick;
        int64_t since = samplesSinceHit;
        uint32_t pos = historyPos;
        bool lookOpen = looking;
        const float recentStep = recentCoeff, openFloor = kOpenFloor * threshold;
        const int64_t gap = minGapSamples;
        const uint32_t reStrikeRise = (uint32_t) reStrikeRiseSamples;
        const int64_t reStrike = reStrikeSamples;
        Biquad s1 = sub1, md = mid, ck = click, s2 = sub2;
        float sub = subLevel, mi = midLevel, cl = clickLevel, held = heldLevel;
        const float release = releaseCoeff, heldRelease = heldCoeff;

        for (int i = 0; i < count; ++i)
        {
            const float x = input[i];
            const float subOut = std::fabs (s2.processSample (s1.processSample (x)));
            sub = follow (release, sub, subOut);
            held = follow (heldRelease, held, subOut);
            const float attack = md.processSample (x);
            mi = follow (release, mi, std::fabs (attack));
            cl = follow (release, cl, std::fabs (ck.processSample (x)));

            subHistory[pos & (kHistory - 1)] = sub;
            history[pos++ & (kHistory - 1)] = mi;
            ++since;

            const bool rising = mi > openFloor && since >= gap
                             && (risesAtAll (mi, recent, history[(pos - 1u - reStrikeRise) & (kHistory - 1)], since < reStrike)
                                 || cl > kClickRise * recentCl);

            if (lookOpen || rising)
            {
                attackWave[(pos - 1u) & (kHistory - 1)] = attack;
                subLevel = sub;
                heldLevel = held;
                midLevel = mi;
                clickLevel = cl;
                recentLevel = recent;
                recentClick = recentCl;
                samplesSinceHit = since;
                historyPos = pos;
                const int onset = lookAt (rising);
                since = samplesSinceHit;
                lookOpen = looking;

                if (onset >= 0)
                    found (i, onset);
            }

            recent += (mi - recent) * recentStep;
            recentCl += (cl - recentCl) * recentStep;
        }

        sub1 = s1;
        mid = md;
        click = ck;
        sub2 = s2;
        subLevel = sub;
        heldLevel = held;
        midLevel = mi;
        clickLevel = cl;
        recentLevel = recent;
        recentClick = recentCl;
        samplesSinceHit = since;
        historyPos = pos;
    }
   #endif

    // The attack band rises quickly above its recent level. Soon after a kick its ring
    // keeps the recent level up and a second kick's beater rises above it less steeply,
    // so then a rise above the level a moment before also counts.
    static bool rises (float level, float recent, float moment, bool soon) noexcept
    {
        return level > kOpenRise * recent || (soon && level > kOpenRise * moment);
    }

    // Later a rise above the level a moment before opens a look too: a beater over a ringing
    // drum, or just after a hat, may rise more slowly than the recent level follows. Such a
    // look is a slow rise's (see steepRise) and must show more. Soon after a kick a smaller
    // rise counts (see softReStrike).
    static bool risesAtAll (float level, float recent, float moment, bool soon) noexcept
    {
        return level > kOpenRise * recent || level > (soon ? kReStrikeOpen : kOpenRise) * moment;
    }

    // A peak follower as the level detector's: the larger of the input and the release.
    static float follow (float releaseCoeff, float level, float e) noexcept
    {
        const float released = e + (level - e) * releaseCoeff;
        return e > released ? e : released;
    }

    // The looks go on; a rise opens one, unless one opened on it already (less than
    // spacingSamples ago, and it is no much larger onset).
    int lookAt (bool rising) noexcept
    {
        int onset = -1;

        for (auto& l : looks)
            if (l.open)
            {
                const int found = look (l);
                if (found >= 0 && onset < 0)
                    onset = found;
            }

        const bool steeply = rising && steepRise();
        const bool soft = rising && ! steeply && softReStrike();
        const bool steep = steeply || soft;

        if (rising && ! steep)
            for (const auto& l : looks)
                if (l.open && l.sinceOpen < stepQuietSamples)
                    rising = false;

        if (rising)
        {
            Look* slot = nullptr;
            bool justOpened = false;

            for (auto& l : looks)
            {
                if (! l.open)
                    slot = slot == nullptr ? &l : slot;
                else if (l.sinceOpen < spacingSamples && ! (midLevel > kRestartRise * l.earlyMid))
                {
                    justOpened = true;

                    if ((l.bySlowRise && steep) || (l.bySoftReStrike && steep && ! soft))
                    {                               // the steeper rise came a few samples later: the look is
                                                    // judged as one it opened
                        l.bySlowRise = false;
                        l.bySoftReStrike = soft;
                        l.byClick = byClickAlone();
                    }
                }
            }

            if (! justOpened && ! (soft && (looks[0].open || looks[1].open)))   // a soft rise opens only alone
            {
                if (slot == nullptr)       // both busy: the older starts again here
                    slot = looks[0].sinceOpen >= looks[1].sinceOpen ? &looks[0] : &looks[1];

                open (*slot);
                slot->bySlowRise = ! steep;
                slot->bySoftReStrike = soft;

                // A second look on the same onset measures the rise from where the first began.
                const Look& other = slot == &looks[0] ? looks[1] : looks[0];
                if (other.open && other.sinceOpen < earlySamples)
                    slot->lowAtOpen = std::min (slot->lowAtOpen, other.lowAtOpen);
            }
        }

        looking = looks[0].open || looks[1].open;
        return onset;
    }

    // The rises that opened every look so far: above the attack band's recent level, over the
    // level a moment before soon after a kick, or in the click band.
    bool steepRise() const noexcept
    {
        return attackRose() || clickLevel > kClickRise * recentClick;
    }

    // The attack band rose steeply at this sample (see rises).
    bool attackRose() const noexcept
    {
        return rises (midLevel, recentLevel, historyAt (reStrikeRiseSamples), samplesSinceHit < reStrikeSamples);
    }

    // Soon after a kick, a softer second kick's beater rises over the first one's ring less
    // steeply than a look's opening asks; such a look must show its own body (softSubRises).
    bool softReStrike() const noexcept
    {
        return samplesSinceHit < reStrikeSamples && midLevel > kReStrikeOpen * historyAt (reStrikeRiseSamples);
    }

    // A look the click band opened long after a kick, with no rise in the attack band.
    bool byClickAlone() const noexcept
    {
        return samplesSinceHit >= clickSoonSamples && ! attackRose();
    }

    // What a follower's ring of kHistory samples held samplesBack before the last sample.
    float atBack (const float (&ring)[kHistory], int samplesBack) const noexcept
    {
        return ring[(historyPos - 1u - (uint32_t) samplesBack) & (kHistory - 1)];
    }

    float historyAt (int samplesBack) const noexcept { return atBack (history, samplesBack); }

    void open (Look& l) noexcept
    {
        l.open = true;
        l.sinceOpen = 0;
        l.subAtOpen = subLevel;
        l.heldAtOpen = heldLevel;
        l.byClick = byClickAlone();
        l.lowAtOpen = recentLevel;
        l.earlyClick = clickLevel;
        l.earlyBody = midLevel;
        l.earlyMid = midLevel;
        l.lateSub = l.lateMid = l.lateClick = l.bodySub = l.bodyMid = 0.0f;
    }

    int look (Look& l) noexcept
    {
        ++l.sinceOpen;

        if (l.sinceOpen <= earlySamples)
        {
            l.earlyClick = std::max (l.earlyClick, clickLevel);
            l.earlyBody = std::max (l.earlyBody, std::max (subLevel, midLevel));
            l.earlyMid = std::max (l.earlyMid, midLevel);
        }
        else if (l.sinceOpen <= judgeSamples)
        {
            l.lateSub = std::max (l.lateSub, subLevel);
            l.lateMid = std::max (l.lateMid, midLevel);
            l.lateClick = std::max (l.lateClick, clickLevel);
        }
        else
        {
            l.bodySub = std::max (l.bodySub, subLevel);
            l.bodyMid = std::max (l.bodyMid, midLevel);
        }

        if (l.sinceOpen < decideSamples)
            return -1;

        return decide (l);
    }

    QUILLFEN_COLD int decide (Look& l) noexcept
    {
        l.open = false;

        const bool subRose = l.bySoftReStrike ? softSubRises (l) : subRises (l);

        if (! bodyLikeKick (l) || ! matchesKit (l) || ! (subRose || (! l.bySoftReStrike && beaterLikeTheKits (l))))
            return -1;

        const int onset = onsetBack (l);

        if (onset >= 0)
        {
            if (! l.bySlowRise)            // a swell over another drum's ring shows the kit's kick less clearly
                learnKit (l);
            lastClick = clickShare (l);

            if (subRose && clearKick (l))
                learnShape();
        }

        return onset;
    }

    // The body's sub band against its attack band, as this kit's kicks have it.
    bool matchesKit (const Look& l) const noexcept
    {
        return kitShare == 0.0f || l.bodySub >= kKitMatch * kitShare * l.bodyMid;
    }

    // A running quantile: a step towards each kick's share, never a jump.
    void learnKit (const Look& l) noexcept
    {
        if (kitShare == 0.0f)
        {
            if (l.bodyMid > 0.0f)
                kitShare = kKitStart * (l.bodySub / l.bodyMid);
        }
        else
        {
            const bool young = kitKicks < kKitYoung;
            kitKicks += young ? 1 : 0;

            if (l.bodySub > kitShare * l.bodyMid)
                kitShare *= young ? kKitYoungUp : kKitUp;
            else
                kitShare *= young ? kKitYoungDown : kKitDown;
        }
    }

    // The attack band's peak in the attack, less what a hat struck with the kick leaks
    // into it, when the sub band rose out of quiet (a tom soon after a kick rises less)
    // and the body keeps about as much in the sub band as the kit's kicks: a snare's
    // wires hiss like a hat, but its body is not the kit's kick.
    float attackBesideHat (const Look& l) const noexcept
    {
        return withAHat (l) ? l.lateMid - kHatLeak * l.lateClick : l.lateMid;
    }

    // The sub band rose out of quiet and the body is about the kit's kick's.
    bool withAHat (const Look& l) const noexcept
    {
        return l.lateSub > kHatRise * l.subAtOpen && bodyNearTheKits (l);
    }

    // The body keeps about as much in the sub band as the kit's kicks.
    bool bodyNearTheKits (const Look& l) const noexcept
    {
        return kitShare > 0.0f && l.bodySub >= kHatKit * kitShare * l.bodyMid;
    }

    // Less of the hat comes off the body's attack band, where its hiss is dying too, so a
    // kick's beater falling away under it still shows; not when the attack band is still
    // rising past the onset's first part (a hat opened the look ahead of the kick) or
    // holds level into the body (a tom's head rings on).
    float bodyBesideHat (const Look& l) const noexcept
    {
        return withAHat (l) && l.lateMid <= kHatAhead * l.earlyMid && l.bodyMid < l.lateMid
             ? l.bodyMid - kHatBodyLeak * l.lateClick : l.bodyMid;
    }

    // A bell-like hat struck with the kick rings on in the attack band, where a hat's hiss
    // only leaks: the sub band may then stand lower to it, when the body is the kit's kick's
    // and the click band shows the hat (a floor tom has little there) without topping the
    // onset's body (a hat or a snare's crack on its own).
    bool besideABell (const Look& l) const noexcept
    {
        return bodyNearTheKits (l)
            && l.lateClick >= kBellClick * l.lateMid && l.earlyClick <= l.earlyBody
            && l.lateSub >= kBellShare * l.lateMid && l.bodySub <= kBellSwell * l.lateSub;
    }

    static float clickShare (const Look& l) noexcept
    {
        return l.earlyBody > 0.0f ? l.earlyClick / l.earlyBody : 0.0f;
    }

    // The sub band need not rise far over a ring: soon after a kick, when a beater
    // clicks again, or a little later when this is the same drum struck again (a tom
    // over the ring has another click).
    bool overRing (const Look& l) const noexcept
    {
        const float share = clickShare (l);

        if (samplesSinceHit < reStrikeSamples)
            return share >= kReStrikeClick * lastClick;

        return samplesSinceHit < ringSamples && share <= kSameClick * lastClick && lastClick <= kSameClick * share
            && l.lateMid <= l.earlyMid && l.bodySub <= 2.0f * l.lateSub;
    }

    // The sub band came up at the onset, as a kick's does out of quiet or over its own ring.
    bool subRises (const Look& l) const noexcept
    {
        return l.lateSub > (overRing (l) ? kReStrikeRise : kKickRise) * l.subAtOpen
            && (! l.byClick || l.lateSub > kHeldRise * l.heldAtOpen);
    }

    // A second kick struck softly over the first one's ring: its body lifts the sub band
    // above the ring by the look's end, and its beater clicks, as a ring's later swell or
    // another drum over it do not both.
    bool softSubRises (const Look& l) const noexcept
    {
        const float share = clickShare (l);
        return std::max (l.lateSub, l.bodySub) > kSoftSubRise * l.subAtOpen && l.earlyMid >= kShapeBeater * l.lowAtOpen
            && share >= kStepClick && share >= kSoftClick * lastClick && share <= kSoftClickMax;
    }

    // The attack band's wave in the look, one point every shapeStride samples from
    // shapeStart after it opened, shifted lag samples later; the look decides
    // decideSamples after it opened.
    float waveAt (int point, int lag) const noexcept
    {
        return atBack (attackWave, decideSamples - shapeStart - lag - point * shapeStride);
    }

    // A kick clear enough to keep its wave: its sub band rose far out of quiet, or, while
    // none is kept yet (a bass under every kick), less far under a beater that rose steeply.
    bool clearKick (const Look& l) const noexcept
    {
        return l.lateSub > kShapeRise * l.subAtOpen
            || (shapeCount == 0 && l.lateSub > kShapeFirstRise * l.subAtOpen && l.earlyMid >= kShapeFirstBeater * l.lowAtOpen);
    }

    // The attack band rose, as a beater's does, and its wave is one of the kit's kicks';
    // not looked at within Min Gap of the last kick, where onsetBack would find none.
    bool beaterLikeTheKits (const Look& l) const noexcept
    {
        return l.earlyMid >= kShapeBeater * l.lowAtOpen && samplesSinceHit - decideSamples >= minGapSamples
            && matchesShape();
    }

    void learnShape() noexcept
    {
        if (shapeCount >= kKickShapes)
            return;

        float energy = 0.0f;

        for (int i = 0; i < shapeLength; ++i)
        {
            const float v = waveAt (i, 0);
            shapes[shapeCount][i] = v;
            energy += v * v;
        }

        shapeEnergy[shapeCount++] = energy;
    }

    // A bass as loud as the kick hides its sub band, but not its beater: the attack
    // band's wave is the kit's kick's, shifted a little, whatever else plays.
    bool matchesShape() const noexcept
    {
        const float match = kShapeMatch * kShapeMatch;

        for (int lag = -shapeLag; lag <= shapeLag; lag += shapeLagStep)
        {
            float energy = 0.0f;

            for (int i = 0; i < shapeLength; ++i)
            {
                const float v = waveAt (i, lag);
                energy += v * v;
            }

            for (int s = 0; s < shapeCount; ++s)
            {
                float dot = 0.0f;

                for (int i = 0; i < shapeLength; ++i)
                    dot += waveAt (i, lag) * shapes[s][i];

                if (dot > 0.0f && dot * dot >= match * energy * shapeEnergy[s])
                    return true;
            }
        }

        return false;
    }

    // The body's sub band, less part of what was there already: long after a kick, a
    // level falling away at the opening is another drum's ring or a bass note, which a
    // tom struck over it keeps; a kick's own ring is left whole.
    float bodySubOwn (const Look& l) const noexcept
    {
        const bool fallingAtOpen = l.heldAtOpen > kBodyFalling * l.subAtOpen;
        return samplesSinceHit >= ringSamples && fallingAtOpen ? l.bodySub - kBodyLeft * l.subAtOpen : l.bodySub;
    }

    // All a kick needs but its sub band's rise.
    bool bodyLikeKick (const Look& l) const noexcept
    {
        return l.lateSub > threshold
            && (! l.bySlowRise || (l.lateSub > kStepSubRise * l.subAtOpen && l.earlyClick >= kStepClick * l.earlyBody))
            && (l.lateSub >= kSubShare * attackBesideHat (l) || besideABell (l))
            && l.earlyClick <= kClickShare * l.earlyBody
            && (bodySubOwn (l) >= kBodyShare * l.bodyMid || bodyBesideHat (l) <= kBodyRing * std::max (l.earlyMid, l.lateMid));
    }

    // Back from the opening to where the rise passed kOnsetShare of itself, and on down
    // its lower steps; no hit when that is within Min Gap of the last (the other look
    // took this kick already).
    int onsetBack (const Look& l) noexcept
    {
        const float mark = l.lowAtOpen + (l.earlyMid - l.lowAtOpen) * kOnsetShare;
        int back = l.sinceOpen;
        const int limit = decideSamples + earlySamples;

        // A look the click band opened below the mark opened on a hat struck before the
        // kick: the steps down from there are the hat's and what sounded before it (a
        // bass note's swell), not the kick's.
        const bool onAHat = l.byClick && ! (historyAt (back) > mark);

        while (back < limit && historyAt (back + 1) > mark)
            ++back;

        if (! onAHat)
            back = stepsBack (back, l.earlyMid);

        int onset = back + onsetLagSamples;

        if (samplesSinceHit < reStrikeSamples + decideSamples)
            onset = std::max (onset, subRiseBack (back));

        if (samplesSinceHit - onset < minGapSamples)
            return -1;

        // The gap counts from the onset, so a second kick Min Gap after the first passes.
        samplesSinceHit = onset;
        return onset;
    }

    // Over the last kick's ring a re-struck kick's beater may stay under the ring's level in
    // the attack band for some milliseconds, while its body already lifts the sub band out
    // of the ring's fall: the onset is no later than where that rise began, up to kStepMs
    // further back.
    int subRiseBack (int back) const noexcept
    {
        const int stop = back + stepSamples;
        int at = back;

        while (at < stop && subHistoryAt (at + 1) < subHistoryAt (at))
            ++at;

        return at;
    }

    float subHistoryAt (int samplesBack) const noexcept { return atBack (subHistory, samplesBack); }

    // A rise that came in steps began at the lowest: while the level kStepMs before is
    // well below this one, this is still the rise (a floor, a ring or a bass note's
    // level stays about level or falls). At most kStepMs further back, so a hat struck
    // before the kick or a bass note's swell is not taken for its start.
    int stepsBack (int back, float peak) const noexcept
    {
        const int stop = back + stepSamples;

        while (back < stop && historyAt (back) > kStepFloor * peak
               && historyAt (back + stepSamples) < kStepFall * historyAt (back))
            ++back;

        return back;
    }
};

} // namespace quillfen
