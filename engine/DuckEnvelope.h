#pragma once

#include "KickDetector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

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
