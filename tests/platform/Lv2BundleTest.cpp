#include "Lv2Host.h"
#include "PluginRendering.h"

#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace quillfen::test;

const juce::File lv2Bundle { QUILLFEN_TEST_LV2_BUNDLE };
const std::string lv2Uri { QUILLFEN_TEST_LV2URI };

struct Lv2Hosting : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (host.found()) << host.error();
    }

    Lv2Host host { lv2Bundle.getFullPathName().toStdString(), lv2Uri };
};

TEST_F (Lv2Hosting, ManifestNamesThePluginAndItsBinary)
{
    const auto manifest = lv2Bundle.getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_TRUE (manifest.contains ("<" + juce::String (lv2Uri) + ">\n\ta lv2:Plugin"));
    EXPECT_TRUE (manifest.contains ("lv2:binary <libQuillfen%20Sidechain.so>"));
    EXPECT_TRUE (lv2Bundle.getChildFile ("libQuillfen Sidechain.so").existsAsFile());
    EXPECT_TRUE (host.verifies());
}

TEST_F (Lv2Hosting, HostSeesIdentityPortGroupsAndThePrograms)
{
    EXPECT_EQ (host.name(), "Quillfen Sidechain");
    EXPECT_EQ (host.authorName(), "Quillfen");

    std::vector<std::string> inputGroups, outputGroups;
    for (const auto& port : host.audioInputs())
        inputGroups.push_back (port.groupName);
    for (const auto& port : host.audioOutputs())
        outputGroups.push_back (port.groupName);

    EXPECT_EQ (inputGroups, (std::vector<std::string> { "Input", "Input", "Sidechain", "Sidechain" }));
    EXPECT_EQ (outputGroups, (std::vector<std::string> { "Output", "Output" }));
    EXPECT_EQ (host.eventInputCount(), 1);

    std::vector<std::string> programNames;
    for (const auto& program : quillfen::kFactoryPrograms)
        programNames.push_back (program.name);
    std::sort (programNames.begin(), programNames.end());
    EXPECT_EQ (host.presetLabels(), programNames);
}

// The LV2 build must duck a kick train exactly as the VST3 build does: same code,
// different wrapper, so any difference is a wrapper or port-mapping fault.
TEST_F (Lv2Hosting, DucksAKickTrainAsTheVst3Does)
{
    constexpr int spacing = 24000;                  // a kick every half second
    constexpr int firstKick = 6000;
    const auto sidechain = kickTrain (4 * spacing + firstKick, firstKick, spacing);
    constexpr float main = 0.5f;

    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> vst3Types;
    vst3Format.findAllTypesForFile (vst3Types, QUILLFEN_TEST_VST3_BUNDLE);
    ASSERT_EQ (vst3Types.size(), 1);
    juce::String error;
    auto vst3 = vst3Format.createInstanceFromDescription (*vst3Types[0], kRenderRate, kRenderBlock, error);
    ASSERT_NE (vst3, nullptr) << error;
    ASSERT_TRUE (enableStereoSidechain (*vst3));
    vst3->prepareToPlay (kRenderRate, kRenderBlock);
    const auto reference = renderWithSidechain (*vst3, main, sidechain);

    ASSERT_TRUE (host.start (kRenderRate, kRenderBlock)) << host.error();
    const std::vector<float> mainSignal (sidechain.size(), main);
    const auto outputs = host.run ({ mainSignal, mainSignal, sidechain, sidechain }, kRenderBlock);
    ASSERT_EQ (outputs.size(), 2u);
    const auto& out = outputs[0];
    EXPECT_EQ (outputs[1], outputs[0]);

    // Untouched before the first kick, then a deep duck after each kick that has
    // recovered before the next one.
    EXPECT_NEAR (lowestGain (out, main, 0, firstKick), 1.0f, 1.0e-4f);

    for (int kick = firstKick; kick + spacing <= (int) out.size(); kick += spacing)
    {
        SCOPED_TRACE (kick);
        EXPECT_LT (lowestGain (out, main, kick, kick + 4800), 0.1f);
        EXPECT_GT (lowestGain (out, main, kick + spacing - 2000, kick + spacing), 0.95f);
    }

    float largestDifference = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
        largestDifference = std::max (largestDifference, std::abs (out[i] - reference[i]));

    EXPECT_LT (largestDifference, 1.0e-5f);
}

} // namespace
