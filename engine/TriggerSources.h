#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillfen
{

/** The sample positions of one block's qualifying MIDI note-ons.

    A fixed array: a block that floods the input with notes costs at most 64
    triggers' worth of work, and nothing is allocated on the audio thread.
*/
struct MidiTriggerList
{
    static constexpr int kMaxPositions = 64;

    int positions[kMaxPositions] {};
    int count = 0;
    int consumed = 0;

    void clear() noexcept { count = consumed = 0; }

    /** Looks at one raw MIDI event stamped at samplePosition of a block of
        numSamples; keeps its position when it is a note-on with a non-zero velocity
        that passes the note filter (a negative filter accepts every note).
    */
    void addEvent (const uint8_t* data, int numBytes, int samplePosition, int numSamples, int noteFilter) noexcept
    {
        if (numBytes < 3 || (data[0] & 0xF0) != 0x90 || data[2] == 0)
            return;

        if (noteFilter >= 0 && data[1] != noteFilter)
            return;

        if (count < kMaxPositions)
            positions[count++] = samplePosition < 0 ? 0 : (samplePosition >= numSamples ? numSamples - 1 : samplePosition);
    }

    /** Consumes the positions due at sample j; returns how many there were. */
    int takeDue (int j) noexcept
    {
        int due = 0;

        while (consumed < count && positions[consumed] <= j)
        {
            ++consumed;
            ++due;
        }

        return due;
    }
};

/** Marks "no step seen yet". Kept apart from every real 16th-note index: positions
    just before the host's zero (a pre-roll ending on the downbeat) really are
    index -1, and that step must still count as entered.
*/
constexpr int64_t kNoStepIndex = std::numeric_limits<int64_t>::min();

/** The absolute 16th-note index at a quarter-note position. The tiny offset keeps
    a position that lands on a step boundary through rounding inside that step.
*/
inline int64_t sixteenthIndexAt (double ppq) noexcept
{
    const double s = std::floor (ppq * 4.0 + 0.000001);

    // Out-of-range positions would make the conversion undefined; nothing real is that far.
    constexpr double limit = 4.0e18;
    return (int64_t) (s < -limit ? -limit : (s > limit ? limit : s));
}

/** Nearest 16th-note index, for counting hits when learning a pattern. */
inline int64_t nearestSixteenthAt (double ppq) noexcept
{
    const double s = ppq * 4.0;
    constexpr double limit = 4.0e18;
    return (int64_t) std::llround (s < -limit ? -limit : (s > limit ? limit : s));
}

/** Step 0..15 of the four-quarter-note cycle, also for negative indices. */
inline int stepOfIndex (int64_t index) noexcept
{
    return (int) (((index % 16) + 16) % 16);
}

} // namespace quillfen
