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

    The mono sidechain is split into a sub band (two low-pass sections at 0.7 times the
    kick filter's frequency), an attack band (a band-pass at 3.5 times it, where a
    beater's or a stick's attack is and a bass note has little) and a click band (a
    high-pass at 25 times it), with a peak follower on each. A quick rise of the attack
    band above its recent level opens a look at the onset (a bass note's slow swell
    opens none); kDecideMs later the look decides. It is a kick when, after the first
    few milliseconds,

    - the sub band is above the threshold and well above where it stood when the look
      opened (a tom over a bass note or over the tail of the last kick adds little there);
    - it holds its own against the attack band (a tom or a snare keeps ringing there,
      a kick's beater is soon over);
    - and the onset's click is not far above its body (a stick's crack on a snare).

    A much larger rise during a look (a kick just after a hat or a snare) starts the look
    again. The result comes with how many samples back the kick's first sample lies: the
    attack band's follower is kept for some milliseconds and the onset is where its rise
    began, less the section's delay. The caller looks ahead far enough to place the duck
    there. The gap counts from the onset, so Min Gap is the re-arm time.

    Nothing per sample calls a library function, so the bits are the same wherever the
    build keeps to plain IEEE arithmetic without contraction.
*/
struct KickOnsetDetector
{
    // The detector's own constants.
    static constexpr double kSubRatio = 0.7;          // the sub band's cutoff, times the kick filter's
    static constexpr double kMidRatio = 3.5;          // the attack band's centre, times the kick filter's
    static constexpr double kMidQ = 1.0;
    static constexpr double kClickRatio = 25.0;       // the click band's cutoff, times the kick filter's
    static constexpr double kReleaseMs = 30.0;        // every follower
    static constexpr double kRecentMs = 1.5;          // the recent level a rise is measured against
    static constexpr float kOpenRise = 2.0f;          // the attack band above its recent level by this opens a look
    static constexpr float kOpenFloor = 0.25f;        // ... and above this share of the threshold
    static constexpr float kRestartRise = 1.5f;       // a new onset this much above a look's restarts it
    static constexpr double kEarlyMs = 5.0;           // the onset's first part, where the click is
    static constexpr double kDecideMs = 9.0;          // the look's length
    static constexpr float kKickRise = 1.5f;          // the sub band's peak over its level at the opening
    static constexpr float kSubShare = 0.6f;          // the sub band's peak at least this times the attack band's
    static constexpr float kClickShare = 2.0f;        // the click's peak at most this times the body's
    static constexpr double kOnsetLagMs = 0.5;        // from the kick's first sample to the attack band's rise
    static constexpr float kOnsetShare = 0.1f;        // the rise begins where it passes this share of itself

    static constexpr int kHistory = 1024;             // samples of the attack band's follower kept, a power of two

    Biquad sub1, sub2, mid, click;
    double sampleRate = 44100.0;
    double cutoffHz = -1.0;                           // kick filter the bands were designed for; -1 = none yet

    float subLevel = 0.0f, midLevel = 0.0f, clickLevel = 0.0f, recentLevel = 0.0f;
    float releaseCoeff = 0.0f, recentCoeff = 0.0f;
    float threshold = 0.03f;
    int64_t samplesSinceHit = kLongAgo;
    int64_t minGapSamples = 0;
    Memoised thresholdOf;

    int earlySamples = 1, decideSamples = 2, onsetLagSamples = 0;

    // The look at one onset.
    bool looking = false;
    int sinceOpen = 0;
    float subAtOpen = 0.0f, lowAtOpen = 0.0f;
    float earlyClick = 0.0f, earlyBody = 0.0f, earlyMid = 0.0f, lateSub = 0.0f, lateMid = 0.0f;

    float history[kHistory] {};
    uint32_t historyPos = 0;

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        releaseCoeff = (float) std::exp (-1.0 / (kReleaseMs * 0.001 * sampleRate));
        recentCoeff = (float) (1.0 - std::exp (-1.0 / (kRecentMs * 0.001 * sampleRate)));
        decideSamples = std::clamp ((int) (kDecideMs * 0.001 * sampleRate), 2, kHistory / 2);
        earlySamples = std::clamp ((int) (kEarlyMs * 0.001 * sampleRate), 1, decideSamples - 1);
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

        history[historyPos++ & (kHistory - 1)] = midLevel;
        ++samplesSinceHit;

        int onset = -1;

        const bool rising = midLevel > kOpenRise * recentLevel && midLevel > kOpenFloor * threshold
                         && samplesSinceHit >= minGapSamples;

        // A much larger onset inside a look (a kick just after a hat, a snare or a bass
        // note's swell) starts the look again from there.
        if (looking && ! (rising && midLevel > kRestartRise * earlyMid))
            onset = look();
        else if (rising)
            open();

        recentLevel += (midLevel - recentLevel) * recentCoeff;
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
        earlyBody = midLevel;
        earlyMid = midLevel;
        lateSub = lateMid = 0.0f;
    }

    int look() noexcept
    {
        ++sinceOpen;

        if (sinceOpen <= earlySamples)
        {
            earlyClick = std::max (earlyClick, clickLevel);
            earlyBody = std::max (earlyBody, std::max (subLevel, midLevel));
            earlyMid = std::max (earlyMid, midLevel);
        }
        else
        {
            lateSub = std::max (lateSub, subLevel);
            lateMid = std::max (lateMid, midLevel);
        }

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
            && earlyClick <= kClickShare * earlyBody;
    }

    // Back from the opening to where the rise passed kOnsetShare of itself.
    int onsetBack() noexcept
    {
        const float base = lowAtOpen;
        const float mark = base + (earlyMid - base) * kOnsetShare;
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
