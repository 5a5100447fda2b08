#pragma once

namespace quillfen
{

/** A value that glides to each new target in a straight line over a fixed number of
    samples, so a gain stage moved once per block does not step (zipper noise) or jump
    (a click). The rule is juce::LinearSmoothedValue<float>'s, step for step, so both
    give the same bits.

    While the target stands still the value is the target itself: a stage that reads
    it computes exactly what it would with the plain value.
*/
struct LinearRamp
{
    float current = 1.0f, target = 1.0f, step = 0.0f;
    int countdown = 0;                 // samples left in the running glide
    int rampLength = 0;                // samples a glide takes; 0 jumps at once

    /** The glide length for a rate: 10 ms, in whole samples. */
    void prepare (double sampleRate) noexcept
    {
        // Truncation is the floor here, the product being positive.
        rampLength = (int) (0.01 * sampleRate);
    }

    /** Stands at a value, with no glide running. */
    void reset (float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    /** Starts a glide from wherever the value is now; an unchanged target changes nothing. */
    void setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return;

        if (rampLength <= 0)
        {
            reset (newTarget);
            return;
        }

        target = newTarget;
        countdown = rampLength;
        step = (target - current) / (float) countdown;
    }

    bool isGliding() const noexcept { return countdown > 0; }

    /** The value for the next sample. The last step lands on the target exactly. */
    float next() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }
};

} // namespace quillfen
