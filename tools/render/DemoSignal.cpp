#include "DemoSignal.h"

#include <cmath>

namespace quillfen::render
{

namespace
{
    constexpr double kTwoPi = 6.283185307179586;

    // A minor 9 spread over three octaves: full enough that the ducking is obvious.
    constexpr double kChordHz[] = { 110.0, 164.81, 220.0, 261.63, 329.63, 493.88 };

    // A pitch-swept sine with a fast decay: the usual synthetic kick drum.
    float kickSample (double t)
    {
        const double startHz = 150.0, endHz = 48.0, sweepSeconds = 0.045;
        const double phase = t < sweepSeconds
            ? kTwoPi * (startHz * t + (endHz - startHz) * t * t / (2.0 * sweepSeconds))
            : kTwoPi * (startHz * sweepSeconds + (endHz - startHz) * sweepSeconds / 2.0 + endHz * (t - sweepSeconds));
        return (float) (0.9 * std::exp (-t / 0.09) * std::sin (phase));
    }
}

DemoSignal makeDemoSignal (double sampleRate, double bpm, int bars)
{
    const double secondsPerBeat = 60.0 / bpm;
    const int beats = bars * 4;
    const int length = (int) std::llround (beats * secondsPerBeat * sampleRate);
    const int fade = (int) (0.01 * sampleRate);

    DemoSignal demo;
    demo.chord.setSize (2, length);
    demo.kick.setSize (2, length);
    demo.kick.clear();

    for (int c = 0; c < 2; ++c)
    {
        // A slight detune between the channels makes the chord wide.
        const double detune = c == 0 ? 0.9985 : 1.0015;
        float* out = demo.chord.getWritePointer (c);
        demo.chord.clear (c, 0, length);

        for (double hz : kChordHz)
        {
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
            {
                // Each partial as a rotating phasor: one complex multiply per sample instead of a sine.
                const double w = kTwoPi * hz * detune * harmonic / sampleRate;
                const double cosW = std::cos (w), sinW = std::sin (w);
                const double level = 0.09 / (harmonic * harmonic);
                double x = 1.0, y = 0.0;

                for (int i = 0; i < length; ++i)
                {
                    out[i] += (float) (level * y);
                    const double nextX = x * cosW - y * sinW;
                    y = x * sinW + y * cosW;
                    x = nextX;
                }
            }
        }

        for (int i = 0; i < length; ++i)
            out[i] *= (float) std::min (1.0, std::min (i, length - 1 - i) / (double) std::max (1, fade));
    }

    const int kickLength = (int) (0.35 * sampleRate);

    for (int beat = 0; beat < beats; ++beat)
    {
        const int start = (int) std::llround (beat * secondsPerBeat * sampleRate);

        for (int i = 0; i < kickLength && start + i < length; ++i)
        {
            const float s = kickSample (i / sampleRate);
            demo.kick.setSample (0, start + i, s);
            demo.kick.setSample (1, start + i, s);
        }
    }

    return demo;
}

} // namespace quillfen::render
