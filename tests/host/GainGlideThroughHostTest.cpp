// "out" and "mix" automated through the loaded module as a DAW automates them, once
// per block at its first sample: the gain glides instead of stepping or jumping.

#include "HostTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <string>

using namespace quillfen;
using namespace quillfen::render;
using namespace quillfen::test;

namespace
{
    constexpr double kChangeAt = 0.5;   // seconds: the duck envelope has long settled by then

    struct GlideCase
    {
        const char* id;
        float from, to;
        double rampSeconds;             // the host's own ramp; 0 for a jump
        int blockSize;
        double rate;
    };

    std::string nameOf (const GlideCase& c)
    {
        char text[96];
        std::snprintf (text, sizeof (text), "%s%s%dBlocksAt%dHz", std::string (c.id) == "out" ? "Output" : "Mix",
                       c.rampSeconds > 0.0 ? "Ramp" : "Jump", c.blockSize, (int) c.rate);
        return text;
    }

    std::vector<GlideCase> allCases()
    {
        const GlideCase moves[] = {
            { "out", 0.0f, -12.0f, 1.0, 0, 0.0 },       // the ramp of a fade
            { "out", 12.0f, -12.0f, 0.0, 0, 0.0 },      // the largest jump there is
            { "mix", 100.0f, 0.0f, 1.0, 0, 0.0 },
            { "mix", 100.0f, 0.0f, 0.0, 0, 0.0 },
        };
        std::vector<GlideCase> cases;

        for (const auto& move : moves)
            for (const int blockSize : { 32, 512, 4096 })
                for (const double rate : { 44100.0, 96000.0 })
                    cases.push_back ({ move.id, move.from, move.to, move.rampSeconds, blockSize, rate });

        return cases;
    }

    AutomationLane laneOf (const GlideCase& c)
    {
        const double end = kChangeAt + (c.rampSeconds > 0.0 ? c.rampSeconds : 1.0e-6);
        return { c.id, { { kChangeAt, c.from }, { end, c.to } } };
    }

    AutomationLane standing (const char* id, double value) { return { id, { { 0.0, value } } }; }
}

// A curve that stands at 0.5 with "depth" at 100 holds the duck gain at 0.5, so both
// "out" and "mix" move the output; the input of ones makes the output the gain itself.
class GainGlide : public HostedModule, public ::testing::WithParamInterface<GlideCase>
{
protected:
    void SetUp() override
    {
        HostedModule::SetUp();
        auto xml = xmlOf (plugin->getPluginState());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("curve", "0.0000,0.5000;1.0000,0.5000;");
        plugin->setPluginState (wrap (*xml));
        set ("depth", 100);
    }

    std::vector<float> renderWith (const AutomationLane& lane, std::vector<std::pair<int, float>>* sent = nullptr)
    {
        const auto& c = GetParam();
        const int total = (int) ((kChangeAt + c.rampSeconds + 0.2) * c.rate);
        return renderAutomated (*plugin, std::vector<float> ((size_t) total, 1.0f), { lane }, c.rate, c.blockSize, sent);
    }

    /** The steady gain a plain value of the case's parameter gives, the other one at its default. */
    static double gainFor (const GlideCase& c, double duckGain, float normalised)
    {
        if (std::string (c.id) == "out")
            return duckGain * std::pow (10.0, (-12.0 + 24.0 * normalised) / 20.0);

        return 1.0 - (1.0 - duckGain) * (100.0 * normalised) / 100.0;
    }
};

TEST_P (GainGlide, MovesByAtMostTheChangeOverTheRampAndLandsExactly)
{
    const auto& c = GetParam();
    const int rampLength = (int) (0.01 * c.rate);

    std::vector<std::pair<int, float>> sent;
    const auto glide = renderWith (laneOf (c), &sent);
    const auto before = renderWith (standing (c.id, c.from));
    const auto after = renderWith (standing (c.id, c.to));
    set ("out", 0);
    set ("mix", 100);
    const double duckGain = renderWith (standing ("mix", 100)).back();

    ASSERT_FALSE (sent.empty());
    ASSERT_TRUE (c.rampSeconds > 0.0 || sent.size() == 1) << "a jump is one change";
    const int first = sent.front().first, last = sent.back().first;
    const int landed = last + rampLength - 1;
    ASSERT_LT (landed + 1, (int) glide.size());

    // Where nothing moves, the gain stands: what differs below is the glide alone.
    for (int j = first - (int) (0.1 * c.rate); j < (int) glide.size(); ++j)
    {
        ASSERT_EQ (before[(size_t) j], before.back()) << j;
        ASSERT_EQ (after[(size_t) j], after.back()) << j;
    }

    for (int j = 0; j < first; ++j)
        ASSERT_EQ (glide[(size_t) j], before[(size_t) j]) << "unchanged before the first change, sample " << j;

    for (int j = landed; j < (int) glide.size(); ++j)
        ASSERT_EQ (glide[(size_t) j], after[(size_t) j]) << "exactly at the target after the ramp, sample " << j;

    if (c.rampSeconds == 0.0)
        EXPECT_NE (glide[(size_t) landed - 1], after[(size_t) landed - 1]) << "the jump glides for the whole ramp";

    // A single change is spread over the ramp. Changes that come faster than the ramp
    // is long overlap, each block's glide starting from where the last one was: the
    // gain then moves no faster than the host's own values do, one change per block.
    double largestChange = 0.0, previous = gainFor (c, duckGain, hosting::HostedPlugin::normalisedForPlain (
                                                            *plugin->parameter (c.id), juce::String (c.from)).value());

    for (const auto& [start, normalised] : sent)
    {
        const double g = gainFor (c, duckGain, normalised);
        largestChange = std::max (largestChange, std::abs (g - previous));
        previous = g;
    }

    const int spread = c.rampSeconds > 0.0 ? std::min (rampLength, c.blockSize) : rampLength;
    const double ideal = largestChange / spread * 1.001;

    // The glide adds its step in float: a sample is off the straight line by a few
    // units in the last place, and the sample where a glide lands on its target takes
    // up what the sums gathered, at most half a unit per sample of the ramp.
    const float loudest = std::max ({ before.back(), after.back(), 1.0f });
    const double unit = std::nextafter (loudest, 10.0f) - loudest;
    std::vector<bool> lands (glide.size(), false);

    for (size_t k = 0; k < sent.size(); ++k)
        if (const int end = sent[k].first + rampLength - 1; k + 1 == sent.size() || sent[k + 1].first > end)
            lands[(size_t) end] = true;

    double largestStep = 0.0, largestExcess = -1.0;
    int at = 0;

    for (int j = first; j < (int) glide.size(); ++j)
    {
        const double step = std::abs ((double) glide[(size_t) j] - glide[(size_t) j - 1]);
        const double bound = ideal + (lands[(size_t) j] ? 0.5 * rampLength + 8.0 : 8.0) * unit;
        largestStep = std::max (largestStep, step);

        if (step - bound > largestExcess)
        {
            largestExcess = step - bound;
            at = j;
        }
    }

    EXPECT_GT (largestStep, 0.0);
    EXPECT_LE (largestExcess, 0.0) << "at sample " << at << (lands[(size_t) at] ? " (a landing)" : "") << ", "
                                   << sent.size() << " changes, the largest " << largestChange << ", spread over "
                                   << spread << " samples, each at most " << ideal;
}

INSTANTIATE_TEST_SUITE_P (Cases, GainGlide, ::testing::ValuesIn (allCases()),
                          [] (const auto& info) { return nameOf (info.param); });

// A restart stands the gain stage at the parameters' values: nothing glides after
// prepareToPlay, whatever the values were before it.
TEST_F (HostedModule, PrepareStandsOutputAndMixWithoutAGlide)
{
    constexpr double rate = 48000.0;
    const std::vector<float> ones (4800, 1.0f);
    renderAutomated (*plugin, ones, { standing ("out", 12.0) }, rate, 512);

    const auto out = renderAutomated (*plugin, ones, { standing ("out", -12.0) }, rate, 512);
    const float expected = out.back();
    EXPECT_NEAR (expected, std::pow (10.0f, -12.0f / 20.0f), 1.0e-6f);

    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_EQ (out[j], expected) << j;
}
