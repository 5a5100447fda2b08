#pragma once

#include <cmath>

namespace quillfen
{

/** One second-order section in transposed direct form II.

    Coefficients are normalised (a0 = 1). The initial coefficients pass the input
    through unchanged, so a section that has not been designed yet is harmless.
*/
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    /** Clears the state words; the coefficients stay. */
    void reset() noexcept { z1 = z2 = 0.0f; }

    float processSample (float in) noexcept
    {
        const float out = b0 * in + z1;
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        return out;
    }
};

/** Audio EQ Cookbook low-pass, H(s) = 1 / (s^2 + s/Q + 1), with the cutoff held
    below 0.45 of the rate so the design stays well away from Nyquist.
    Writes the five coefficients and leaves the state words alone, so a running
    section takes a new cutoff without a click.
*/
inline void makeLowPass (Biquad& section, double sampleRate, double cutoffHz, double q) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    const double f = std::fmin (cutoffHz, 0.45 * sampleRate);
    const double w0 = twoPi * f / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    const double b0 = (1.0 - c) * 0.5 / a0;
    section.b0 = (float) b0;
    section.b1 = (float) ((1.0 - c) / a0);
    section.b2 = (float) b0;
    section.a1 = (float) (-2.0 * c / a0);
    section.a2 = (float) ((1.0 - alpha) / a0);
}

/** Audio EQ Cookbook high-pass, H(s) = s^2 / (s^2 + s/Q + 1), with the cutoff held
    below 0.45 of the rate as makeLowPass holds its cutoff.
*/
inline void makeHighPass (Biquad& section, double sampleRate, double cutoffHz, double q) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    const double f = std::fmin (cutoffHz, 0.45 * sampleRate);
    const double w0 = twoPi * f / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    const double b0 = (1.0 + c) * 0.5 / a0;
    section.b0 = (float) b0;
    section.b1 = (float) (-(1.0 + c) / a0);
    section.b2 = (float) b0;
    section.a1 = (float) (-2.0 * c / a0);
    section.a2 = (float) ((1.0 - alpha) / a0);
}

/** Audio EQ Cookbook band-pass with 0 dB peak gain, H(s) = (s/Q) / (s^2 + s/Q + 1),
    with the centre held below 0.45 of the rate as makeLowPass holds its cutoff.
*/
inline void makeBandPass (Biquad& section, double sampleRate, double centreHz, double q) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    const double f = std::fmin (centreHz, 0.45 * sampleRate);
    const double w0 = twoPi * f / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    section.b0 = (float) (alpha / a0);
    section.b1 = 0.0f;
    section.b2 = (float) (-alpha / a0);
    section.a1 = (float) (-2.0 * c / a0);
    section.a2 = (float) ((1.0 - alpha) / a0);
}

} // namespace quillfen
