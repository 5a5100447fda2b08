#pragma once

#include "Biquad.h"
#include "Memoised.h"

#include <cmath>
#include <cstdint>

namespace quillfen
{

/** Stands for an event long past: the next trigger passes at once and a duck reads
    the end of its curve. Counters saturate here instead of wrapping.
*/
constexpr int64_t kLongAgo = int64_t (1) << 40;

/** Finds kick drums in a mono sidechain signal.

    Two low-pass sections isolate the kick's body, a peak follower with a 5 ms
    release tracks its level and an 80 ms mean of that level tells a transient from
    a sustained sound: a hit needs the follower above the threshold and above twice
    the mean, and at least minGapSamples since the previous hit. There is no
    hysteresis band; the gap and the mean are what re-arm it.
*/
struct KickDetector
{
    Biquad lowpass1, lowpass2;
    double sampleRate = 44100.0;
    double cutoffHz = -1.0;        // cutoff the sections were designed for; -1 = none yet
    float envelope = 0.0f;
    float average = 0.0f;
    float releaseCoeff = 0.0f;
    float averageCoeff = 0.0f;
    float threshold = 0.03f;       // linear
    int64_t samplesSinceHit = kLongAgo;
    int64_t minGapSamples = 0;
    Memoised thresholdOf;          // the pow runs only when "thr" moves

    /** Sets the rate and clears every running value; the next setParameters designs
        the filters again.
    */
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
    }

    void reset() noexcept
    {
        cutoffHz = -1.0;
        envelope = 0.0f;
        average = 0.0f;
        lowpass1.reset();
        lowpass2.reset();
        samplesSinceHit = kLongAgo;
        releaseCoeff = (float) std::exp (-1.0 / (0.005 * sampleRate));
        averageCoeff = (float) (1.0 - std::exp (-1.0 / (0.08 * sampleRate)));
    }

    /** Once per block. The filters are redesigned only when the cutoff moves, since
        that costs a sine and a cosine.
    */
    void setParameters (float thresholdDb, float kickFilterHz, float minGapMs) noexcept
    {
        threshold = thresholdOf (thresholdDb, [] (float db) { return std::pow (10.0f, db / 20.0f); });

        const double cutoff = (double) kickFilterHz;

        if (cutoff != cutoffHz || std::isnan (cutoff) || std::isnan (cutoffHz))
        {
            cutoffHz = cutoff;
            makeLowPass (lowpass1, sampleRate, cutoffHz, 0.70710678);
            makeLowPass (lowpass2, sampleRate, cutoffHz, 0.70710678);
        }

        minGapSamples = (int64_t) ((double) minGapMs * 0.001 * sampleRate);
    }

    /** Filters one sidechain sample and moves the follower and the mean on; the gap
        counter is left to the caller.
    */
    void followLevel (float x) noexcept
    {
        followFiltered (lowpass2.processSample (lowpass1.processSample (x)));
    }

    /** The follower and the mean on a sample the two sections have already filtered. */
    void followFiltered (float filtered) noexcept
    {
        const float e = std::fabs (filtered);

        // The peak follower takes e when it rises above the envelope, otherwise it
        // releases towards e. The release never passes e on either side (the
        // coefficient is in 0..1), so taking the larger of e and the release is the same
        // rule, NaNs included, without a branch that a noisy sidechain sends either way.
        const float released = e + (envelope - e) * releaseCoeff;
        envelope = e > released ? e : released;
        average += (envelope - average) * averageCoeff;
    }

    /** The level half of the hit rule: above the threshold and a transient, not a
        sustained sound.
    */
    bool levelSaysHit() const noexcept { return envelope > threshold && envelope > 2.0f * average; }

    /** Runs one sidechain sample through the detector; true on a hit. */
    bool processSample (float x) noexcept
    {
        followLevel (x);
        ++samplesSinceHit;

        if (levelSaysHit() && samplesSinceHit >= minGapSamples)
        {
            samplesSinceHit = 0;
            return true;
        }

        return false;
    }
};

} // namespace quillfen
