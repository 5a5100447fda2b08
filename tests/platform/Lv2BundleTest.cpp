#include "PluginRendering.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#if JUCE_PLUGINHOST_LV2

namespace
{
using namespace quillfen::test;

const juce::File lv2Bundle { QUILLFEN_TEST_LV2_BUNDLE };
const juce::String lv2Uri { QUILLFEN_TEST_LV2URI };

/** HOME set to an empty folder while it lives: JUCE's LV2 host always scans ~/.lv2
    first, and an installed copy with the same URI would win over the build.
*/
struct ScopedEmptyHome
{
    ScopedEmptyHome()
    {
        if (const char* home = std::getenv ("HOME"))
            previous = home;

        setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedEmptyHome()
    {
        if (previous)
            setenv ("HOME", previous->c_str(), 1);
        else
            unsetenv ("HOME");
    }

    TemporaryFolder home;
    std::optional<std::string> previous;
};

/** True when the process has mapped this file, i.e. the host loaded this copy of the binary. */
bool isMapped (const juce::File& binary)
{
    std::ifstream maps ("/proc/self/maps");
    const auto wanted = binary.getFullPathName().toStdString();

    for (std::string line; std::getline (maps, line);)
        if (line.find (wanted) != std::string::npos)
            return true;

    return false;
}

struct Lv2Hosting : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (lv2Bundle.getChildFile ("manifest.ttl").existsAsFile()) << lv2Bundle.getFullPathName();

        {
            ScopedEmptyHome home;
            format = std::make_unique<juce::LV2PluginFormat>();
        }

        const auto found = format->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle.getParentDirectory().getFullPathName()), true);
        ASSERT_TRUE (found.contains (lv2Uri)) << found.joinIntoString (", ").toStdString();

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, lv2Uri);
        ASSERT_EQ (types.size(), 1);
        description = *types[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, kRenderRate, kRenderBlock, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::LV2PluginFormat> format;
    juce::PluginDescription description;
};

TEST_F (Lv2Hosting, ManifestNamesThePluginAndItsBinary)
{
    const auto manifest = lv2Bundle.getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_TRUE (manifest.contains ("<" + lv2Uri + ">\n\ta lv2:Plugin"));
    EXPECT_TRUE (manifest.contains ("lv2:binary <libQuillfen%20Sidechain.so>"));
    EXPECT_TRUE (lv2Bundle.getChildFile ("libQuillfen Sidechain.so").existsAsFile());
    EXPECT_TRUE (lv2Bundle.getChildFile ("dsp.ttl").existsAsFile());
}

TEST_F (Lv2Hosting, HostSeesIdentityBusesAndPrograms)
{
    EXPECT_EQ (description.name, "Quillfen Sidechain");
    EXPECT_EQ (description.manufacturerName, "Quillfen");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 4);     // main pair and sidechain pair
    EXPECT_EQ (description.numOutputChannels, 2);

    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (isMapped (lv2Bundle.getChildFile ("libQuillfen Sidechain.so")))
        << "another copy of the plug-in with the same URI was loaded instead of the build";

    EXPECT_EQ (plugin->getName(), "Quillfen Sidechain");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getNumPrograms(), 13);

    juce::StringArray names;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        names.add (plugin->getProgramName (i));
    EXPECT_TRUE (names.contains ("Init - Classic Pump")) << names.joinIntoString (", ").toStdString();
    EXPECT_TRUE (names.contains ("Audio Kick Only (Sidechain)"));
}

// The LV2 build must duck a kick train exactly as the VST3 build does: same code,
// different wrapper, so any difference is a wrapper or bus-mapping fault.
TEST_F (Lv2Hosting, DucksAKickTrainAsTheVst3Does)
{
    auto lv2 = create();
    ASSERT_NE (lv2, nullptr);

    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> vst3Types;
    vst3Format.findAllTypesForFile (vst3Types, QUILLFEN_TEST_VST3_BUNDLE);
    ASSERT_EQ (vst3Types.size(), 1);
    juce::String error;
    auto vst3 = vst3Format.createInstanceFromDescription (*vst3Types[0], kRenderRate, kRenderBlock, error);
    ASSERT_NE (vst3, nullptr) << error;

    constexpr int spacing = 24000;                  // a kick every half second
    constexpr int firstKick = 6000;
    const auto sidechain = kickTrain (4 * spacing + firstKick, firstKick, spacing);
    constexpr float main = 0.5f;

    std::vector<float> rendered[2];
    juce::AudioPluginInstance* plugins[] = { vst3.get(), lv2.get() };

    for (int p = 0; p < 2; ++p)
    {
        auto& plugin = *plugins[p];
        enableStereoSidechain (plugin);
        ASSERT_EQ (plugin.getTotalNumInputChannels(), 4) << p;
        plugin.prepareToPlay (kRenderRate, kRenderBlock);
        rendered[p] = renderWithSidechain (plugin, main, sidechain);
        plugin.releaseResources();
    }

    const auto& out = rendered[1];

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
        largestDifference = std::max (largestDifference, std::abs (out[i] - rendered[0][i]));

    EXPECT_LT (largestDifference, 1.0e-5f);
}

} // namespace

#endif
