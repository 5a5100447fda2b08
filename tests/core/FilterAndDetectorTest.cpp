/*
 * Checks a second-order low-pass section and the kick detector whose filter it feeds. Designed
 * coefficients are compared with an independently worked bilinear transform, both as numbers and
 * as a frequency response, and the sample-by-sample output with the plain difference equation. The
 * detector tests share a fixture that prepares the detector at 48 kHz, mixes synthetic kicks into
 * a buffer and collects the sample indices at which a hit is reported. Detector state runs on from
 * sample to sample, so each test starts from a freshly prepared detector.
 */
#include "engine/Biquad.h"
#include "engine/KickDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace quillfen;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // |H(e^jw)| of a designed section, evaluated from its coefficients.
    double magnitudeAt (const Biquad& s, double hz, double rate)
    {
        // The minus sign makes this the one-sample delay z^-1, so b1 and a1 multiply it once, b2
        // and a2 twice. The leading 1.0 in the denominator means the section is stored already
        // divided by a0.
        const auto z = std::polar (1.0, -2.0 * pi * hz / rate);
        const auto num = (double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z;
        const auto den = 1.0 + (double) s.a1 * z + (double) s.a2 * z * z;
        return std::abs (num / den);
    }

    // Analogue prototype 1 / (s^2 + s/Q + 1) under the bilinear transform with the cutoff pre-warped.
    double referenceMagnitude (double hz, double cutoff, double rate, double q)
    {
        // The tangent ratio undoes the bilinear frequency warping. At hz == cutoff k is 1, the
        // first term vanishes and the result is exactly q. The tangent has a pole at half the
        // rate, so hz must stay below it.
        const double k = std::tan (pi * hz / rate) / std::tan (pi * cutoff / rate);
        return 1.0 / std::sqrt ((1.0 - k * k) * (1.0 - k * k) + (k / q) * (k / q));
    }
}

TEST (MakeLowPass, MatchesTheBilinearButterworthSection)
{
    struct Case { double rate, cutoff; };

    for (const auto c : { Case { 44100.0, 200.0 }, Case { 48000.0, 40.0 }, Case { 96000.0, 2000.0 }, Case { 8000.0, 1000.0 } })
    {
        Biquad section;
        makeLowPass (section, c.rate, c.cutoff, 0.70710678);

        // The same section derived independently: bilinear transform of 1 / (s^2 + s/Q + 1)
        // with the cutoff pre-warped, K = tan(pi f / fs).
        const double q = 0.70710678, k = std::tan (pi * c.cutoff / c.rate), norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = k * k * norm, a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;

        // At 48000 / 40 b0 is only about 6.8e-6, so there the fixed 1e-7 carries the tolerance; at
        // 8000 / 1000 the relative part has grown to a similar size.
        EXPECT_NEAR (section.b0, b0, 1e-7 + 1e-6 * b0) << c.rate << " / " << c.cutoff;
        EXPECT_NEAR (section.b1, 2.0 * b0, 1e-7 + 2e-6 * b0);
        EXPECT_EQ (section.b2, section.b0);
        EXPECT_NEAR (section.a1, a1, 4e-7);
        EXPECT_NEAR (section.a2, a2, 4e-7);

        for (double hz : { 10.0, c.cutoff * 0.5, c.cutoff, c.cutoff * 2.0, c.rate * 0.4 })
            EXPECT_NEAR (magnitudeAt (section, hz, c.rate), referenceMagnitude (hz, c.cutoff, c.rate, q), 2e-3)
                << c.rate << " Hz rate, " << c.cutoff << " Hz cutoff, at " << hz;

        // 20 log10 (0.70710678) = -3.0103 dB: at the cutoff the gain equals q.
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (section, c.cutoff, c.rate)), -3.0103, 0.02);
    }
}

TEST (MakeLowPass, CutoffIsHeldBelowPointFourFiveOfTheRate)
{
    Biquad limited, reference;
    // A cutoff of 2000 at a rate of 4000 is half the rate, where tan(pi f / fs) has its pole. The
    // limit 0.45 * 4000 gives 1800, so both calls have to produce identical coefficients.
    makeLowPass (limited, 4000.0, 2000.0, 0.70710678);
    makeLowPass (reference, 4000.0, 1800.0, 0.70710678);

    EXPECT_EQ (limited.b0, reference.b0);
    EXPECT_EQ (limited.b1, reference.b1);
    EXPECT_EQ (limited.a1, reference.a1);
    EXPECT_EQ (limited.a2, reference.a2);
}

TEST (MakeLowPass, LeavesTheStateWordsAlone)
{
    Biquad section;
    section.z1 = 0.25f;
    section.z2 = -0.5f;
    makeLowPass (section, 48000.0, 300.0, 0.70710678);
    EXPECT_EQ (section.z1, 0.25f);
    EXPECT_EQ (section.z2, -0.5f);
}

TEST (Biquad, TransposedDirectFormTwoMatchesTheDifferenceEquation)
{
    Biquad section;
    makeLowPass (section, 48000.0, 500.0, 0.70710678);

    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    for (int i = 0; i < 2000; ++i)
    {
        const double x = std::sin (i * 0.05) + ((i % 37) == 0 ? 1.0 : 0.0);
        // The textbook form keeps two past inputs and two past outputs, while the section keeps
        // only z1 and z2. a1 and a2 are subtracted, matching their sign in the denominator of
        // magnitudeAt.
        const double y = section.b0 * x + section.b1 * x1 + section.b2 * x2 - section.a1 * y1 - section.a2 * y2;
        ASSERT_NEAR (section.processSample ((float) x), y, 1e-4) << i;
        // Older values move first; assigning x1 or y1 before x2 or y2 would lose a sample of
        // history.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
    }
}

class KickDetectorTest : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    KickDetector detector;

    void SetUp() override
    {
        // The rate comes first because the gap is given in milliseconds and kept in samples: 60 ms
        // at 48 kHz is 2880.
        detector.prepare (rate);
        detector.setParameters (-30.0f, 200.0f, 60.0f);
    }

    // Indices of hits over a signal.
    std::vector<int> hits (const std::vector<float>& signal)
    {
        std::vector<int> result;
        for (int i = 0; i < (int) signal.size(); ++i)
            if (detector.processSample (signal[(size_t) i]))
                result.push_back (i);
        return result;
    }

    // A 60 Hz kick: a sine burst with a fast exponential decay.
    static void addKick (std::vector<float>& signal, int start, float level = 0.8f)
    {
        // 4800 samples are 100 ms, by which time the envelope has fallen to e^-4, about 0.018.
        // Samples are added, so kicks may overlap, and a kick running past the end of the buffer
        // is cut off.
        for (int i = 0; i < 4800 && start + i < (int) signal.size(); ++i)
            signal[(size_t) (start + i)] += level * std::exp (-i / 1200.0f) * (float) std::sin (2.0 * pi * 60.0 * i / rate);
    }
};

TEST_F (KickDetectorTest, PrepareSetsTheFiveAndEightyMillisecondConstants)
{
    EXPECT_FLOAT_EQ (detector.releaseCoeff, (float) std::exp (-1.0 / (0.005 * rate)));
    EXPECT_FLOAT_EQ (detector.averageCoeff, (float) (1.0 - std::exp (-1.0 / (0.08 * rate))));
    // The first kick below must hit before sample 1480, sooner than the 2880-sample gap, so a
    // count starting at zero would suppress it.
    EXPECT_EQ (detector.samplesSinceHit, kLongAgo);
    EXPECT_FLOAT_EQ (detector.threshold, std::pow (10.0f, -1.5f));
    EXPECT_EQ (detector.minGapSamples, 2880);
}

TEST_F (KickDetectorTest, OneHitPerKickAtItsOnset)
{
    std::vector<float> signal ((size_t) rate * 2, 0.0f);
    for (int k = 0; k < 4; ++k)
        addKick (signal, 1000 + k * 24000);

    const auto found = hits (signal);
    ASSERT_EQ (found.size(), 4u);

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_GE (found[(size_t) k], 1000 + k * 24000);
        EXPECT_LT (found[(size_t) k], 1000 + k * 24000 + 480) << "within 10 ms of the onset";
    }
}

TEST_F (KickDetectorTest, KicksCloserThanTheGapMakeOneHit)
{
    std::vector<float> signal ((size_t) rate, 0.0f);
    addKick (signal, 1000);
    // The second kick rings until sample 7240, long after the gap opened by the first hit has run
    // out, so its tail must not fire either.
    addKick (signal, 1000 + 1440); // 30 ms later, gap is 60 ms

    EXPECT_EQ (hits (signal).size(), 1u);
}

TEST_F (KickDetectorTest, QuietKicksBelowTheThresholdNeverHit)
{
    std::vector<float> signal ((size_t) rate, 0.0f);
    // A peak of at most 0.01 lies under the threshold of 10^-1.5, about 0.032.
    addKick (signal, 1000, 0.01f);
    EXPECT_TRUE (hits (signal).empty());
}

TEST_F (KickDetectorTest, SteadyToneHitsOnlyAtItsOnset)
{
    std::vector<float> signal ((size_t) rate * 3);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * (float) std::sin (2.0 * pi * 80.0 * (double) i / rate);

    const auto found = hits (signal);
    ASSERT_GE (found.size(), 1u);
    EXPECT_LE (found.size(), 4u);
    EXPECT_LT (found.back(), (int) rate / 2) << "the mean settles and hits stop";
}

TEST_F (KickDetectorTest, FilterIsRedesignedOnlyWhenTheCutoffMoves)
{
    // No samples are processed in this test, so only setParameters could disturb this marker
    // value.
    detector.lowpass1.z1 = 0.125f;
    const auto b0 = detector.lowpass1.b0;

    detector.setParameters (-30.0f, 200.0f, 60.0f);
    EXPECT_EQ (detector.lowpass1.b0, b0);

    detector.setParameters (-30.0f, 400.0f, 60.0f);
    EXPECT_NE (detector.lowpass1.b0, b0);
    EXPECT_EQ (detector.lowpass1.z1, 0.125f) << "state words survive a new cutoff";
    EXPECT_EQ (detector.cutoffHz, 400.0);
}
