#pragma once

#include "Biquad.h"
#include "KickDetector.h"
#include "Memoised.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillfen
{

/** Finds kick drums in a drum bus or a mix group, where the level detector also fires on
    toms, snares and bass notes.

    The mono sidechain is split into a sub band (two low-pass sections at half the kick
    filter's frequency), a low-mid band (a band-pass at the kick filter's frequency) and
    a click band (a high-pass at fifteen times it), with a peak follower on each. A quick
    rise of the low bands above their recent level opens a look at the onset; a fixed
    time later the look decides. It is a kick when

    - the sub band, after the first few milliseconds, is above the threshold and well
      above where it stood when the look opened (a kick over a bass note or the tail of
      the last kick counts only by what it adds);
    - it holds its own against the low-mid band there (a tom or a snare puts relatively
      more of itself in the low-mid band; a floor tom too);
    - the onset's click is small beside its body (a stick's attack on a tom or a snare
      is not, a beater on a kick is);
    - and the sub band got most of the way up in the first half of the look (a bass note
      swells slowly).

    The look's result comes kDecideMs after it opened, with how many samples back the
    kick's first sample lies: the low bands' follower is kept for some milliseconds, and
    the onset is where its rise began, less the sections' delay. The caller looks ahead
    far enough to place the duck there.

    Nothing per sample calls a library function, so the bits are the same wherever the
    build keeps to plain IEEE arithmetic without contraction.
*/
struct KickOnsetDetector
{
    // The detector's own constants.
    static constexpr double kSubRatio = 0.5;          // the sub band's cutoff, times the kick filter's
    static constexpr double kMidRatio = 1.0;          // the low-mid band's centre, times the kick filter's
    static constexpr double kMidQ = 0.7;
    static constexpr double kClickRatio = 15.0;       // the click band's cutoff, times the kick filter's
    static constexpr double kReleaseMs = 10.0;        // every follower
    static constexpr double kRecentMs = 6.0;          // the recent level a rise is measured against
    static constexpr float kOpenRise = 1.5f;          // the low bands above their recent level by this open a look
    static constexpr float kOpenFloor = 0.25f;        // ... and above this share of the threshold
    static constexpr double kEarlyMs = 4.0;           // the onset's first part, where the click is
    static constexpr double kDecideMs = 9.0;          // the look's length
    static constexpr float kKickRise = 1.4f;          // the sub band's peak over its level at the opening
    static constexpr float kSubShare = 0.6f;          // the sub band's peak at least this times the low-mid's
    static constexpr float kClickShare = 0.25f;       // the click's peak at most this times the body's
    static constexpr float kAttackShare = 0.35f;      // the sub band halfway through, at least this of its end
    static constexpr double kOnsetLagMs = 0.5;        // from the kick's first sample to the low bands' rise
    static constexpr float kOnsetShare = 0.1f;        // the rise begins where it passes this share of itself

    static constexpr int kHistory = 1024;             // samples of the low bands' follower kept, a power of two

    Biquad sub1, sub2, mid, click;
    double sampleRate = 44100.0;
    double cutoffHz = -1.0;                           // kick filter the bands were designed for; -1 = none yet

    float subLevel = 0.0f, midLevel = 0.0f, clickLevel = 0.0f, recentLevel = 0.0f;
    float releaseCoeff = 0.0f, recentCoeff = 0.0f;
    float threshold = 0.03f;
    int64_t samplesSinceHit = kLongAgo;
    int64_t minGapSamples = 0;
    Memoised thresholdOf;

    int earlySamples = 1, halfSamples = 1, decideSamples = 2, onsetLagSamples = 0;

    // The look at one onset.
    bool looking = false;
    int sinceOpen = 0;
    float subAtOpen = 0.0f, lowAtOpen = 0.0f, subHalfway = 0.0f;
    float earlyClick = 0.0f, earlyBody = 0.0f, lateSub = 0.0f, lateMid = 0.0f;

    float history[kHistory] {};
    uint32_t historyPos = 0;

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        releaseCoeff = (float) std::exp (-1.0 / (kReleaseMs * 0.001 * sampleRate));
        recentCoeff = (float) (1.0 - std::exp (-1.0 / (kRecentMs * 0.001 * sampleRate)));
        decideSamples = std::clamp ((int) (kDecideMs * 0.001 * sampleRate), 2, kHistory / 2);
        earlySamples = std::clamp ((int) (kEarlyMs * 0.001 * sampleRate), 1, decideSamples - 1);
        halfSamples = decideSamples / 2;
        onsetLagSamples = (int) (kOnsetLagMs * 0.001 * sampleRate + 0.5);
        reset();
    }

    void reset() noexcept
    {
        cutoffHz = -1.0;
        sub1.reset();
        sub2.reset();
        mid.reset();
        click.reset();
        subLevel = midLevel = clickLevel = recentLevel = 0.0f;
        samplesSinceHit = kLongAgo;
        looking = false;

        for (auto& h : history)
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
        subLevel = follow (subLevel, std::fabs (sub2.processSample (sub1.processSample (x))));
        midLevel = follow (midLevel, std::fabs (mid.processSample (x)));
        clickLevel = follow (clickLevel, std::fabs (click.processSample (x)));

        const float low = subLevel + midLevel;
        history[historyPos++ & (kHistory - 1)] = low;
        ++samplesSinceHit;

        int onset = -1;

        if (looking)
            onset = look();
        else if (low > kOpenRise * recentLevel && low > kOpenFloor * threshold && samplesSinceHit >= minGapSamples)
            open();

        recentLevel += (low - recentLevel) * recentCoeff;
        return onset;
    }

private:
    // A peak follower as the level detector's: the larger of the input and the release.
    float follow (float level, float e) const noexcept
    {
        const float released = e + (level - e) * releaseCoeff;
        return e > released ? e : released;
    }

    float historyAt (int samplesBack) const noexcept
    {
        return history[(historyPos - 1u - (uint32_t) samplesBack) & (kHistory - 1)];
    }

    void open() noexcept
    {
        looking = true;
        sinceOpen = 0;
        subAtOpen = subLevel;
        lowAtOpen = recentLevel;
        earlyClick = clickLevel;
        earlyBody = std::max (subLevel, midLevel);
        lateSub = lateMid = 0.0f;
    }

    int look() noexcept
    {
        ++sinceOpen;

        if (sinceOpen <= earlySamples)
        {
            earlyClick = std::max (earlyClick, clickLevel);
            earlyBody = std::max (earlyBody, std::max (subLevel, midLevel));
        }
        else
        {
            lateSub = std::max (lateSub, subLevel);
            lateMid = std::max (lateMid, midLevel);
        }

        if (sinceOpen == halfSamples)
            subHalfway = subLevel;

        if (sinceOpen < decideSamples)
            return -1;

        looking = false;
        return isKick() ? onsetBack() : -1;
    }

    bool isKick() const noexcept
    {
        return lateSub > threshold
            && lateSub > kKickRise * subAtOpen
            && lateSub >= kSubShare * lateMid
            && earlyClick <= kClickShare * earlyBody
            && subHalfway >= kAttackShare * subLevel;
    }

    // Back from the opening to where the rise passed kOnsetShare of itself.
    int onsetBack() noexcept
    {
        const float base = lowAtOpen;
        const float mark = base + (earlyBody - base) * kOnsetShare;
        int back = sinceOpen;
        const int limit = decideSamples + earlySamples;

        while (back < limit && historyAt (back + 1) > mark)
            ++back;

        // The gap counts from the onset, so a second kick Min Gap after the first passes.
        samplesSinceHit = back + onsetLagSamples;
        return back + onsetLagSamples;
    }
};

} // namespace quillfen
