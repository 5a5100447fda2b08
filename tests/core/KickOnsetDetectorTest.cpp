// The "Kick" detector alone on synthetic drums: what fires, what does not, where it
// places the onset and how soon it re-arms.

#include "engine/KickOnsetDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

using namespace quillfen;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr double twoPi = 6.283185307179586;

    struct Partial
    {
        double hz, level, decaySeconds;
    };

    // A struck drum: decaying partials, the lowest falling from bendHz to its own
    // pitch in the first 15 ms, and a click of noise above 3 kHz for 2 ms.
    void strike (std::vector<float>& signal, int start, std::vector<Partial> partials, double bendHz, double click,
                 double gain = 1.0)
    {
        uint32_t noise = 12345u;
        std::vector<double> phases (partials.size(), 0.0);

        for (int i = 0; i < (int) (0.4 * kRate) && start + i < (int) signal.size(); ++i)
        {
            const double t = i / kRate;
            double x = 0.0;

            for (size_t p = 0; p < partials.size(); ++p)
            {
                const double hz = partials[p].hz + (p == 0 ? bendHz * std::exp (-t / 0.015) : 0.0);
                phases[p] += twoPi * hz / kRate;
                x += partials[p].level * std::exp (-t / partials[p].decaySeconds) * std::sin (phases[p]);
            }

            noise = noise * 1664525u + 1013904223u;
            const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
            if (t < 0.002)
                x += click * white * (1.0 - t / 0.002);

            signal[(size_t) (start + i)] += (float) (gain * x);
        }
    }

    // A kick whose beater rings on for a few milliseconds in the attack band; another
    // layer of it may sound its beater a little higher.
    void kitKick (std::vector<float>& s, int at, double beaterHz = 700.0)
    {
        strike (s, at, { { 55.0, 0.7, 0.08 }, { beaterHz, 0.5, 0.008 } }, 35.0, 0.02);
    }

    void kick (std::vector<float>& s, int at, double gain = 1.0)
    {
        strike (s, at, { { 55.0, 0.7, 0.08 }, { 700.0, 0.3, 0.002 } }, 35.0, 0.02, gain);
    }

    // A long kick with a soft beater: its sub band rings on under the next one.
    void ringingKick (std::vector<float>& s, int at, double beater)
    {
        strike (s, at, { { 55.0, 0.7, 0.5 }, { 700.0, beater, 0.002 } }, 35.0, 0.002);
    }

    void highTom (std::vector<float>& s, int at)
    {
        strike (s, at, { { 180.0, 0.4, 0.15 }, { 290.0, 0.3, 0.1 }, { 700.0, 0.3, 0.06 }, { 1100.0, 0.2, 0.04 } }, 10.0, 0.3);
    }

    // A floor tom: its low partial reaches well into the sub band, but its head keeps
    // ringing in the attack band long after a kick's beater would be over.
    void floorTom (std::vector<float>& s, int at)
    {
        strike (s, at, { { 95.0, 0.6, 0.3 }, { 190.0, 0.2, 0.2 }, { 700.0, 0.25, 0.15 } }, 15.0, 0.2);
    }

    // A floor tom low enough to pass for a kick on its own: most of it in the sub band,
    // and its attack band dies away, but slower than a kick's beater.
    void lowTom (std::vector<float>& s, int at)
    {
        strike (s, at, { { 95.0, 0.6, 0.3 }, { 700.0, 0.3, 0.03 }, { 1100.0, 0.2, 0.03 } }, 10.0, 0.05);
    }

    // White noise at 0.3 from at, dying away with the given time constant: a snare's wires
    // or an open hat's hiss.
    void hiss (std::vector<float>& s, int at, uint32_t seed, double seconds, double decaySeconds)
    {
        uint32_t noise = seed;
        for (int i = 0; i < (int) (seconds * kRate) && at + i < (int) s.size(); ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            s[(size_t) (at + i)] += (float) (0.3 * std::exp (-i / (decaySeconds * kRate)) * ((double) (noise >> 8) / 8388608.0 - 1.0));
        }
    }

    void snare (std::vector<float>& s, int at)
    {
        strike (s, at, { { 200.0, 0.3, 0.05 }, { 700.0, 0.3, 0.03 } }, 0.0, 0.8);
        hiss (s, at, 777u, 0.15, 0.04);
    }

    // A bass note at a kick's level with a soft 25 ms attack.
    void bassNote (std::vector<float>& s, int at)
    {
        for (int i = 0; i < (int) (0.3 * kRate) && at + i < (int) s.size(); ++i)
        {
            const double t = i / kRate, attack = 0.025;
            const double env = t < attack ? 0.5 - 0.5 * std::cos (3.141592653589793 * t / attack) : 1.0;
            const double w = twoPi * 55.0 * t;
            s[(size_t) (at + i)] += (float) (0.6 * env * (std::sin (w) + 0.4 * std::sin (2.0 * w) + 0.2 * std::sin (3.0 * w)));
        }
    }

    // A closed hat: high partials and a burst of noise, nothing below 3 kHz to speak of.
    void hat (std::vector<float>& s, int at)
    {
        strike (s, at, { { 7000.0, 0.15, 0.03 }, { 9500.0, 0.1, 0.02 } }, 0.0, 0.5);
    }

    // A bass note at half a kick's level, sounding for 150 ms before something else
    // lands on it at the given sample.
    void underABassNote (std::vector<float>& s, int at)
    {
        std::vector<float> bass (s.size(), 0.0f);
        bassNote (bass, at - 7200);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] += 0.5f * bass[i];
    }

    struct Found
    {
        std::vector<int> onsets;       // where each kick began, as the detector says
    };

    Found detect (const std::vector<float>& signal, float thresholdDb = -30.0f, float minGapMs = 60.0f)
    {
        KickOnsetDetector detector;
        detector.prepare (kRate);
        detector.setParameters (thresholdDb, 200.0f, minGapMs);
        Found found;

        for (int i = 0; i < (int) signal.size(); ++i)
        {
            const int back = detector.processSample (signal[(size_t) i]);
            if (back >= 0)
                found.onsets.push_back (i - back);
        }

        return found;
    }
}

TEST (KickOnsetDetector, FiresOnKicksAndNotOnOtherDrumsOrABassNote)
{
    struct Case
    {
        const char* name;
        void (*make) (std::vector<float>&, int);
        float thresholdDb;
        int hits;
    };

    const Case cases[] = {
        { "silence", [] (std::vector<float>&, int) {}, -30.0f, 0 },
        { "a kick", [] (std::vector<float>& s, int at) { kick (s, at); }, -30.0f, 1 },
        { "a kick 30 dB down, thr -50", [] (std::vector<float>& s, int at) { kick (s, at, 0.0316); }, -50.0f, 1 },
        { "a kick 30 dB down, thr -30", [] (std::vector<float>& s, int at) { kick (s, at, 0.0316); }, -30.0f, 0 },
        { "a high tom", highTom, -30.0f, 0 },
        { "a floor tom", floorTom, -30.0f, 0 },
        { "a snare", snare, -30.0f, 0 },
        { "a bass note", bassNote, -30.0f, 0 },
        { "a kick struck with a hat", [] (std::vector<float>& s, int at) { kick (s, at); hat (s, at); }, -30.0f, 1 },
        // A snare's wires hiss like a hat: none of that hiss may pass for a hat's over a kick.
        { "a snare struck with a hat", [] (std::vector<float>& s, int at) { snare (s, at); hat (s, at); }, -30.0f, 0 },
        { "a floor tom struck with a hat", [] (std::vector<float>& s, int at) { floorTom (s, at); hat (s, at); }, -30.0f, 0 },
        // The bass keeps the attack band up, so this beater hardly rises there; its click does.
        { "a soft kick over a bass note", [] (std::vector<float>& s, int at) {
              underABassNote (s, at + 4800);
              strike (s, at + 4800, { { 55.0, 0.7, 0.08 }, { 700.0, 0.05, 0.002 } }, 35.0, 0.02); }, -30.0f, 1 },
        { "a hat over a bass note", [] (std::vector<float>& s, int at) {
              underABassNote (s, at + 4800);
              hat (s, at + 4800); }, -30.0f, 0 },
        // The bass note keeps the sub band up under a tom: only what the drum adds there counts.
        { "a floor tom over a bass note", [] (std::vector<float>& s, int at) {
              underABassNote (s, at + 4800);
              floorTom (s, at + 4800); }, -30.0f, 0 },
        { "a kick over a bass note", [] (std::vector<float>& s, int at) {
              underABassNote (s, at + 4800);
              kick (s, at + 4800); }, -30.0f, 1 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> signal ((size_t) (0.5 * kRate), 0.0f);
        c.make (signal, 4800);
        const auto found = detect (signal, c.thresholdDb);
        EXPECT_EQ ((int) found.onsets.size(), c.hits) << c.name;
    }
}

TEST (KickOnsetDetector, PlacesTheOnsetOnTheKicksFirstSampleWithinTheLookAhead)
{
    for (const int at : { 4800, 4801, 10000, 23456 })
    {
        std::vector<float> signal ((size_t) (0.7 * kRate), 0.0f);
        kick (signal, at);
        const auto found = detect (signal);
        ASSERT_EQ (found.onsets.size(), 1u) << at;
        EXPECT_NEAR (found.onsets[0], at, 0.002 * kRate) << at;
    }
}

// A beater that touches the head before it strikes: the attack band rises in steps, each
// too small to open a look (the first below the opening floor at -20 dB), and the kick
// began with the first of them, not where the strike passes a share of its peak.
TEST (KickOnsetDetector, PlacesTheOnsetOnTheFirstStepOfARiseInSteps)
{
    struct Case
    {
        double first, ratio;            // the first step's level (the strike's is 0.3) and each next one's
        int steps;                      // a millisecond each, then the strike
    };

    const Case cases[] = { { 0.018, 1.5, 2 }, { 0.018, 1.5, 3 }, { 0.018, 1.8, 3 } };

    for (const auto& c : cases)
    {
        const int at = 9600, stepLength = (int) (0.001 * kRate), strikeAt = at + c.steps * stepLength;
        std::vector<float> signal ((size_t) (0.5 * kRate), 0.0f);

        for (int i = 0; i < strikeAt - at + (int) (0.02 * kRate); ++i)
        {
            const int step = std::min (i / stepLength, c.steps - 1);
            const double fade = i < strikeAt - at ? 1.0 : std::exp (-(i - (strikeAt - at)) / (0.003 * kRate));
            signal[(size_t) (at + i)] += (float) (c.first * std::pow (c.ratio, step) * fade * std::sin (twoPi * 700.0 * i / kRate));
        }

        kick (signal, strikeAt);
        const auto found = detect (signal, -20.0f);
        ASSERT_EQ (found.onsets.size(), 1u) << c.first << " x " << c.ratio << ", " << c.steps << " steps";
        EXPECT_NEAR (found.onsets[0], at, 0.00075 * kRate) << c.first << " x " << c.ratio << ", " << c.steps << " steps";
    }
}

// A hat a few milliseconds ahead of a kick over a bass note opens the look that takes
// the kick: the steps down from the hat are the bass note's swell, not the kick's.
TEST (KickOnsetDetector, PlacesTheOnsetNoEarlierThanAHatStruckJustBeforeTheKick)
{
    for (const double hatMs : { 2.0, 3.0, 4.0 })
    {
        const int at = 19200, hatAt = at - (int) (hatMs * 0.001 * kRate);
        std::vector<float> signal ((size_t) (0.8 * kRate), 0.0f);
        underABassNote (signal, at);
        hat (signal, hatAt);
        kick (signal, at);
        const auto found = detect (signal);
        ASSERT_EQ (found.onsets.size(), 1u) << hatMs << " ms";
        EXPECT_GE (found.onsets[0], hatAt - (int) (0.001 * kRate)) << hatMs << " ms";
        EXPECT_LE (found.onsets[0], at + (int) (0.001 * kRate)) << hatMs << " ms";
    }
}

// Double kicks a 16th apart at 170 BPM (88 ms) pass a 60 ms Min Gap; with Min Gap
// above their distance only the first counts.
TEST (KickOnsetDetector, ReArmsAsSoonAsMinGapAllows)
{
    struct Case
    {
        double apartMs;
        float minGapMs;
        int hits;
    };

    for (const auto c : { Case { 88.2, 60.0f, 2 }, Case { 65.0, 60.0f, 2 }, Case { 88.2, 100.0f, 1 }, Case { 40.0, 60.0f, 1 } })
    {
        std::vector<float> signal ((size_t) kRate, 0.0f);
        const int second = 4800 + (int) (c.apartMs * 0.001 * kRate);
        kick (signal, 4800);
        kick (signal, second);
        const auto found = detect (signal, -30.0f, c.minGapMs);
        ASSERT_EQ ((int) found.onsets.size(), c.hits) << c.apartMs << " ms apart, Min Gap " << c.minGapMs;
        if (c.hits == 2)
            EXPECT_NEAR (found.onsets[1], second, 0.002 * kRate);
    }
}

// A second kick while the first still rings: its soft beater rises above the ring's level
// only gently (the softest hardly at all in the attack band, only in the click band), yet
// it counts.
TEST (KickOnsetDetector, FindsAKickOverTheLastOnesRing)
{
    struct Case
    {
        double beater, apartMs;
    };

    for (const auto c : { Case { 0.1, 88.2 }, Case { 0.05, 115.0 }, Case { 0.02, 88.2 }, Case { 0.1, 125.0 } })
    {
        std::vector<float> signal ((size_t) kRate, 0.0f);
        const int second = 4800 + (int) (c.apartMs * 0.001 * kRate);
        ringingKick (signal, 4800, c.beater);
        ringingKick (signal, second, c.beater);
        const auto found = detect (signal);
        ASSERT_EQ (found.onsets.size(), 2u) << "beater " << c.beater << ", " << c.apartMs << " ms apart";
        EXPECT_NEAR (found.onsets[1], second, 0.002 * kRate);
    }
}

namespace
{
    // A softer kick struck over the last one's ring: its beater swells over swellMs in the
    // attack band rather than striking at once, and it has no click of its own.
    void softKick (std::vector<float>& s, int at, double sub, double beater, double swellMs)
    {
        double phase = 0.0;

        for (int i = 0; i < (int) (0.3 * kRate) && at + i < (int) s.size(); ++i)
        {
            const double t = i / kRate, swell = swellMs * 0.001;
            const double env = t < swell ? t / swell : std::exp (-(t - swell) / 0.01);
            phase += twoPi * (55.0 + 35.0 * std::exp (-t / 0.015)) / kRate;
            s[(size_t) (at + i)] += (float) (sub * std::exp (-t / 0.08) * std::sin (phase)
                                             + beater * env * std::sin (twoPi * 800.0 * t));
        }
    }
}

// A loud kick whose beater and shell ring on in the attack and click bands, then a softer
// one a 16th later at 170 BPM: its beater lifts the attack band over the ring by less than
// a look's opening asks, yet it counts, on its first sample, when its body lifts the sub
// band well over the ring. One that adds little there is no kick.
TEST (KickOnsetDetector, FindsASoftSecondKickOverTheFirstOnesRing)
{
    struct Case
    {
        double sub, beater, swellMs;
        int hits;
    };

    for (const auto c : { Case { 0.5, 0.02, 2.0, 2 }, Case { 0.5, 0.01, 1.0, 2 }, Case { 0.5, 0.03, 3.0, 2 },
                          Case { 0.35, 0.02, 2.0, 1 } })
    {
        std::vector<float> signal ((size_t) kRate, 0.0f);
        const int first = 4800, second = first + (int) (0.0882 * kRate);
        strike (signal, first, { { 55.0, 0.7, 0.08 }, { 700.0, 0.3, 0.05 }, { 4000.0, 0.01, 0.08 } }, 35.0, 0.02);
        softKick (signal, second, c.sub, c.beater, c.swellMs);
        const auto found = detect (signal);
        ASSERT_EQ ((int) found.onsets.size(), c.hits) << "sub " << c.sub << ", beater " << c.beater;
        EXPECT_NEAR (found.onsets[0], first, 0.002 * kRate);
        if (c.hits == 2)
            EXPECT_NEAR (found.onsets[1], second, 0.002 * kRate) << "sub " << c.sub << ", beater " << c.beater;
    }
}

// A kick struck again while its beater's ring still fills the attack band, whose own beater
// comes some milliseconds into the sample: its body lifts the sub band out of the ring's
// fall from the first sample, and the onset is placed there, not at the late beater. One
// whose first sample reaches the attack band at once stays where it was.
TEST (KickOnsetDetector, PlacesAReStrikeWhoseBeaterComesLateWhereItsBodyBegins)
{
    struct Case
    {
        double beaterMs, bendHz, withinMs;
    };

    for (const auto c : { Case { 4.0, 0.0, 2.5 }, Case { 5.0, 0.0, 2.5 }, Case { 6.0, 0.0, 2.5 }, Case { 5.0, 35.0, 1.0 } })
    {
        std::vector<float> signal ((size_t) kRate, 0.0f);
        const int first = 4800, second = first + (int) (0.0882 * kRate);
        strike (signal, first, { { 55.0, 0.7, 0.08 }, { 700.0, 0.3, 0.05 } }, 35.0, 0.02);
        strike (signal, second, { { 55.0, 0.7, 0.08 } }, c.bendHz, 0.0);
        strike (signal, second + (int) (c.beaterMs * 0.001 * kRate), { { 700.0, 0.3, 0.002 } }, 0.0, 0.02);
        const auto found = detect (signal);
        ASSERT_EQ (found.onsets.size(), 2u) << "beater " << c.beaterMs << " ms late";
        EXPECT_NEAR (found.onsets[1], second, c.withinMs * 0.001 * kRate) << "beater " << c.beaterMs << " ms late";
    }
}

// A drum still ringing in the attack band keeps its recent level up, and a beater that
// swells over a few milliseconds never doubles it: its rise over the level a moment
// before opens the look.
TEST (KickOnsetDetector, FindsABeaterSwellingOverADrumsRing)
{
    struct Case
    {
        double rampMs, beater;
    };

    for (const auto c : { Case { 2.5, 0.2 }, Case { 3.0, 0.2 }, Case { 4.0, 0.25 } })
    {
        std::vector<float> signal ((size_t) (0.6 * kRate), 0.0f);
        const int at = (int) (0.3 * kRate);

        for (size_t i = 0; i < signal.size(); ++i)
        {
            const double t = (double) i / kRate;
            signal[i] += (float) (0.085 * std::sin (twoPi * 700.0 * t) + 0.0255 * std::sin (twoPi * 110.0 * t));
        }

        double phase = 0.0;
        for (int i = 0; i < (int) (0.3 * kRate); ++i)
        {
            const double t = i / kRate, ramp = c.rampMs * 0.001;
            const double swell = t < ramp ? t / ramp : std::exp (-(t - ramp) / 0.002);
            phase += twoPi * (55.0 + 35.0 * std::exp (-t / 0.015)) / kRate;
            signal[(size_t) (at + i)] += (float) (c.beater * swell * std::sin (twoPi * 700.0 * t)
                                                  + 0.8 * std::exp (-t / 0.08) * std::sin (phase));
        }

        const auto found = detect (signal);
        ASSERT_EQ (found.onsets.size(), 1u) << "a " << c.rampMs << " ms swell";
        EXPECT_NEAR (found.onsets[0], at, 0.002 * kRate) << "a " << c.rampMs << " ms swell";
    }
}

// The detector learns the kit's kick: a low tom it takes on its own is turned away
// once it has heard the kit's kicks, and the kicks after it still count, whatever
// their level.
TEST (KickOnsetDetector, LearnsTheKitsKickAndTurnsAwayItsToms)
{
    const int spacing = (int) (0.25 * kRate);
    const auto at = [spacing] (int i) { return 4800 + i * spacing; };

    std::vector<float> alone ((size_t) (0.5 * kRate), 0.0f);
    lowTom (alone, 4800);
    ASSERT_EQ (detect (alone).onsets.size(), 1u) << "the low tom alone passes for a kick";

    // Twelve kicks at two levels, the low tom, then two more kicks.
    std::vector<float> signal ((size_t) (at (16) + kRate * 0.5), 0.0f);
    for (int i = 0; i < 12; ++i)
        kick (signal, at (i), i % 2 == 0 ? 1.0 : 0.5);
    lowTom (signal, at (12));
    kick (signal, at (13), 0.5);
    kick (signal, at (14));

    const auto found = detect (signal);
    ASSERT_EQ (found.onsets.size(), 14u);
    for (int i = 0; i < 14; ++i)
        EXPECT_NEAR (found.onsets[(size_t) i], at (i < 12 ? i : i + 1), 0.002 * kRate) << "kick " << i;
}

// A kick whose body swells over its first milliseconds, as a large shell's does, its
// beater ringing on for a few milliseconds in the attack band.
namespace
{
    void swellingKick (std::vector<float>& s, int at, double beaterDecay)
    {
        std::vector<float> body (s.size(), 0.0f);
        strike (body, at, { { 55.0, 0.7, 0.08 } }, 20.0, 0.0);
        for (int i = 0; i < (int) (0.4 * kRate) && at + i < (int) s.size(); ++i)
            s[(size_t) (at + i)] += (float) (1.0 - std::exp (-i / (0.006 * kRate))) * body[(size_t) (at + i)];
        strike (s, at, { { 700.0, 0.5, beaterDecay } }, 0.0, 0.02);
    }

    // A bell-like hat: loud inharmonic partials in the attack band that die within the
    // look, and a ring above them in the click band.
    void bell (std::vector<float>& s, int at)
    {
        strike (s, at, { { 820.0, 0.3, 0.015 }, { 1230.0, 0.15, 0.015 }, { 3400.0, 0.1, 0.1 }, { 5100.0, 0.06, 0.08 } },
                0.0, 0.1);
    }

    // An open hat: its hiss rings on for tens of milliseconds, some of it in the attack band.
    void openHat (std::vector<float>& s, int at)
    {
        strike (s, at, { { 7000.0, 0.15, 0.1 }, { 9500.0, 0.1, 0.08 } }, 0.0, 0.5);
        hiss (s, at, 4242u, 0.2, 0.08);
    }
}

// Once the detector knows the kit's kick, a hat struck with it does not hide it: a bell
// louder than its beater in the attack band, or an open hat's hiss ringing on there while
// a longer beater dies away. Struck with a drum that is not the kit's kick, or alone,
// either still fires nothing.
TEST (KickOnsetDetector, FindsTheKitsKickStruckWithAHat)
{
    struct Case
    {
        const char* name;
        double beaterDecay;                            // the kit's kicks'
        void (*drum) (std::vector<float>&, int, double);
        void (*hat) (std::vector<float>&, int);
        bool kick;
    };

    const auto none = [] (std::vector<float>&, int, double) {};
    const Case cases[] = {
        { "the kit's kick with a bell", 0.008, swellingKick, bell, true },
        { "a floor tom with a bell", 0.008, [] (std::vector<float>& s, int at, double) { floorTom (s, at); }, bell, false },
        { "a low tom with a bell", 0.008, [] (std::vector<float>& s, int at, double) { lowTom (s, at); }, bell, false },
        { "a high tom with a bell", 0.008, [] (std::vector<float>& s, int at, double) { highTom (s, at); }, bell, false },
        { "a snare with a bell", 0.008, [] (std::vector<float>& s, int at, double) { snare (s, at); }, bell, false },
        { "a bell alone", 0.008, none, bell, false },
        { "the kit's kick with an open hat", 0.016, swellingKick, openHat, true },
        { "a floor tom with an open hat", 0.016, [] (std::vector<float>& s, int at, double) { floorTom (s, at); }, openHat,
          false },
        { "a snare with an open hat", 0.016, [] (std::vector<float>& s, int at, double) { snare (s, at); }, openHat, false },
        { "an open hat alone", 0.016, none, openHat, false },
    };

    const int spacing = (int) (0.25 * kRate);
    const auto at = [spacing] (int i) { return 4800 + i * spacing; };

    for (const auto& c : cases)
    {
        std::vector<float> signal ((size_t) (at (5) + kRate * 0.5), 0.0f);
        for (int i = 0; i < 4; ++i)
            swellingKick (signal, at (i), c.beaterDecay);
        c.drum (signal, at (4), c.beaterDecay);
        c.hat (signal, at (4));

        const auto found = detect (signal);
        ASSERT_EQ (found.onsets.size(), c.kick ? 5u : 4u) << c.name;
        if (c.kick)
            EXPECT_NEAR (found.onsets.back(), at (4), 0.002 * kRate) << c.name;
    }
}

TEST (KickOnsetDetector, ResetForgetsEverything)
{
    std::vector<float> signal ((size_t) (0.3 * kRate), 0.0f);
    kick (signal, 1000);

    KickOnsetDetector used;
    used.prepare (kRate);
    used.setParameters (-30.0f, 200.0f, 60.0f);
    for (size_t i = 0; i < signal.size() / 2; ++i)
        used.processSample (signal[i]);
    used.reset();
    used.setParameters (-30.0f, 200.0f, 60.0f);

    KickOnsetDetector fresh;
    fresh.prepare (kRate);
    fresh.setParameters (-30.0f, 200.0f, 60.0f);

    for (const float x : signal)
        ASSERT_EQ (used.processSample (x), fresh.processSample (x));
}

// run takes the samples in stretches between Min Gap, the re-strike time and the
// history's wrap; any split of the input gives what processSample gives sample by
// sample, to the bit, and leaves the same state. Pairs of kicks step through where
// the second one's rise meets Min Gap and the re-strike time.
namespace
{
    auto lookFields (const KickOnsetDetector::Look& l)
    {
        return std::make_tuple (l.open, l.byClick, l.sinceOpen, l.subAtOpen, l.heldAtOpen, l.lowAtOpen, l.earlyClick,
                                l.earlyBody, l.earlyMid, l.lateSub, l.lateMid, l.lateClick, l.bodySub, l.bodyMid);
    }
}

TEST (KickOnsetDetector, RunGivesWhatProcessSampleGivesWhateverTheStretches)
{
    struct Case
    {
        float minGapMs;
        std::vector<int> stretches;       // taken in turn, over and over
    };

    for (const auto& c : { Case { 60.0f, { 256 } }, Case { 0.0f, { 1000, 7 } }, Case { 100.0f, { 4097, 1, 2 } },
                           Case { 200.0f, { 31, 513 } } })
    {
        const int pairs = 30, apart = (int) (0.3 * kRate);
        std::vector<float> signal ((size_t) ((2 * pairs + 2) * apart), 0.0f);
        const double nearGapMs = std::max (30.0, (double) c.minGapMs) - 0.5;

        for (int p = 0; p < pairs; ++p)
        {
            const int first = 4800 + 2 * p * apart, second = first + apart;
            kick (signal, first);
            kick (signal, first + (int) ((nearGapMs + 0.1 * p) * 0.001 * kRate));
            ringingKick (signal, second, 0.05);
            ringingKick (signal, second + (int) ((KickOnsetDetector::kReStrikeMs - 1.5 + 0.1 * p) * 0.001 * kRate), 0.05);
        }

        const int last = 4800 + 2 * pairs * apart;
        highTom (signal, last);
        snare (signal, last + 4800);
        hat (signal, last + 9600);
        underABassNote (signal, last + 12000);

        KickOnsetDetector single, stretched;
        for (auto* d : { &single, &stretched })
        {
            d->prepare (kRate);
            d->setParameters (-40.0f, 200.0f, c.minGapMs);
        }

        // Both in step, the looks compared at every stretch's end.
        std::vector<std::pair<int, int>> one, many;
        for (int i = 0, s = 0; i < (int) signal.size(); s = (s + 1) % (int) c.stretches.size())
        {
            const int n = std::min (c.stretches[(size_t) s], (int) signal.size() - i);
            for (int j = i; j < i + n; ++j)
                if (const int back = single.processSample (signal[(size_t) j]); back >= 0)
                    one.emplace_back (j, back);

            stretched.run (signal.data() + i, n, [&many, i] (int j, int back) { many.emplace_back (i + j, back); });
            i += n;

            for (int l = 0; l < 2; ++l)
                ASSERT_EQ (lookFields (stretched.looks[l]), lookFields (single.looks[l]))
                    << "look " << l << " at sample " << i << ", Min Gap " << c.minGapMs;
        }

        ASSERT_GE (one.size(), (size_t) pairs) << "Min Gap " << c.minGapMs;
        EXPECT_EQ (many, one) << "Min Gap " << c.minGapMs;
        EXPECT_EQ (std::memcmp (stretched.history, single.history, sizeof (single.history)), 0) << "Min Gap " << c.minGapMs;
        for (const auto level : { &KickOnsetDetector::subLevel, &KickOnsetDetector::midLevel, &KickOnsetDetector::clickLevel,
                                  &KickOnsetDetector::heldLevel, &KickOnsetDetector::recentLevel, &KickOnsetDetector::recentClick })
            EXPECT_EQ (stretched.*level, single.*level) << "Min Gap " << c.minGapMs;
        EXPECT_EQ (stretched.sub2.z1, single.sub2.z1) << "Min Gap " << c.minGapMs;
        EXPECT_EQ (stretched.samplesSinceHit, single.samplesSinceHit) << "Min Gap " << c.minGapMs;
    }
}

// Under a bass note louder than it, a kick hardly raises the sub band; the wave of its
// beater in the attack band is still the kit's kick's (or close to it, for another of
// its layers), once the detector has heard a few clear ones. A hat over the same bass
// note stays what it is. The bass swells in slowly, so it does not pass for a kick
// itself.
TEST (KickOnsetDetector, FindsTheKitsKickUnderALoudBassOnceItHasHeardIt)
{
    struct Case
    {
        const char* name;
        int clearKicks;
        bool kickOverTheBass;
        int hits;
        double beaterHz = 700.0;
        double bassUnderAll = 0.0;     // a softer bass under the clear kicks too, so none rises far
    };

    const Case cases[] = {
        { "a kick over the bass, the kit's kicks heard before", 4, true, 5 },
        { "a kick over the bass, nothing heard before", 0, true, 0 },
        { "a hat over the bass, the kit's kicks heard before", 4, false, 4 },
        { "another layer of the kit's kick over the bass", 4, true, 5, 740.0 },
        { "a kick over the bass, the kit's kicks heard over a softer one", 4, true, 5, 700.0, 0.15 },
    };

    const int spacing = (int) (0.25 * kRate), bassAt = 4800 + 4 * spacing, onBass = bassAt + (int) (0.4 * kRate);

    for (const auto& c : cases)
    {
        std::vector<float> signal ((size_t) (bassAt + kRate), 0.0f);
        for (int i = 0; i < c.clearKicks; ++i)
            kitKick (signal, (c.bassUnderAll > 0.0 ? 19200 : 4800) + i * spacing);

        const auto bassWave = [] (double t) {
            const double w = twoPi * 55.0 * t;
            return std::sin (w) + 0.4 * std::sin (2.0 * w) + 0.2 * std::sin (3.0 * w);
        };

        for (int i = 0; i < (int) signal.size(); ++i)
        {
            const double t = i / kRate, env = t < 0.3 ? 0.5 - 0.5 * std::cos (3.141592653589793 * t / 0.3) : 1.0;
            signal[(size_t) i] += (float) (c.bassUnderAll * env * bassWave (t));
        }

        for (int i = 0; bassAt + i < (int) signal.size(); ++i)
        {
            const double t = i / kRate, env = t < 0.3 ? 0.5 - 0.5 * std::cos (3.141592653589793 * t / 0.3) : 1.0;
            const double w = twoPi * 55.0 * t;
            signal[(size_t) (bassAt + i)] += (float) (1.4 * env * (std::sin (w) + 0.4 * std::sin (2.0 * w) + 0.2 * std::sin (3.0 * w)));
        }

        if (c.kickOverTheBass)
            kitKick (signal, onBass, c.beaterHz);
        else
            hat (signal, onBass);

        const auto found = detect (signal);
        ASSERT_EQ ((int) found.onsets.size(), c.hits) << c.name;
        if (c.kickOverTheBass && c.hits > 0)
            EXPECT_NEAR (found.onsets.back(), onBass, 0.002 * kRate) << c.name;
    }
}

// Soon after a kick the sub band need not rise over its ring for the kick struck
// again, but it comes with a beater's click as the last one did: a bass note plucked
// in the ring, with next to no click, is no second kick.
TEST (KickOnsetDetector, TakesNoClicklessPluckInAKicksRingForASecondKick)
{
    struct Case
    {
        double click;
        size_t kicks;
    };

    for (const auto c : { Case { 0.0, 1u }, Case { 0.5, 2u } })
    {
        std::vector<float> signal ((size_t) kRate, 0.0f);
        const int first = 4800, second = first + (int) (0.08 * kRate);
        strike (signal, first, { { 55.0, 0.7, 0.08 }, { 700.0, 0.3, 0.002 } }, 35.0, 0.5);
        strike (signal, second, { { 700.0, 0.15, 0.004 } }, 0.0, c.click);
        const auto found = detect (signal);
        EXPECT_EQ (found.onsets.size(), c.kicks) << "click " << c.click;
    }
}
