#include "Lv2Host.h"
#include "PluginRendering.h"

#include "TemporaryFolder.h"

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

// Ardour feeds a sidechain only to marked ports, and writes the transport and MIDI
// only into an event input its pin map connects: on an audio track, only as part of
// the sidechain.
TEST_F (Lv2Hosting, OnlyTheSidechainPortsAndTheEventInputAreMarkedAsSidechain)
{
    std::vector<bool> inputs, outputs;
    for (const auto& port : host.audioInputs())
        inputs.push_back (port.sideChain);
    for (const auto& port : host.audioOutputs())
        outputs.push_back (port.sideChain);

    EXPECT_EQ (inputs, (std::vector<bool> { false, false, true, true }));
    EXPECT_EQ (outputs, (std::vector<bool> { false, false }));
    EXPECT_TRUE (host.eventInputIsSideChain());
}

// Every value the description gives is the plain value the processor works in: the
// range and default, and for choices and switches each scale point's value is the
// one its label selects.
TEST_F (Lv2Hosting, EveryParameterDescribesItsPlainRangeDefaultAndChoices)
{
    QuillfenSidechain processor;
    const auto parameters = host.parameters();
    ASSERT_EQ (parameters.size(), (size_t) quillfen::kNumParameters);

    for (const auto& described : parameters)
    {
        SCOPED_TRACE (described.id);
        auto* parameter = processor.apvts.getParameter (described.id);
        ASSERT_NE (parameter, nullptr);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (described.label, parameter->getName (1024).toStdString());
        EXPECT_EQ (described.minimum, range.start);
        EXPECT_EQ (described.maximum, range.end);
        EXPECT_FLOAT_EQ (described.defaultValue, parameter->convertFrom0to1 (parameter->getDefaultValue()));

        const bool stepped = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                          || dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
        EXPECT_EQ (described.scalePoints.size(), stepped ? (size_t) parameter->getNumSteps() : 0u);

        for (const auto& point : described.scalePoints)
            EXPECT_EQ (point.value, parameter->convertFrom0to1 (parameter->getValueForText (point.label))) << point.label;
    }

    // The one a host offering the enumeration gets wrong first.
    const auto lensync = std::find_if (parameters.begin(), parameters.end(), [] (const auto& p) { return p.id == "lensync"; });
    ASSERT_NE (lensync, parameters.end());
    ASSERT_EQ (lensync->scalePoints.size(), 6u);
    EXPECT_EQ (lensync->scalePoints[5].label, "2 Bars");
    EXPECT_EQ (lensync->scalePoints[5].value, 5.0f);
}

/** Runs a program, returns its exit code and what it printed on both streams. */
int runProgram (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess child;

    if (! child.start (command))
    {
        output = "could not start " + command[0];
        return -1;
    }

    output = child.readAllProcessOutput();

    // The output ends before the program has exited; JUCE reads an exit code it has not
    // yet seen as 0.
    return child.waitForProcessToFinish (60000) ? (int) child.getExitCode() : -1;
}

// Against every LV2 schema that Debian's lv2-dev installs.
TEST_F (Lv2Hosting, DescriptionValidatesAgainstTheLv2Schemas)
{
    juce::String listing;
    ASSERT_EQ (runProgram ({ "dpkg-query", "-L", "lv2-dev" }, listing), 0) << listing;

    juce::StringArray command { "sord_validate" };
    for (const auto& line : juce::StringArray::fromLines (listing))
        if (line.endsWith (".ttl") && juce::File (line).existsAsFile())
            command.add (line);

    ASSERT_GT (command.size(), 20) << "no schemas listed by lv2-dev";

    for (const auto& file : lv2Bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        command.add (file.getFullPathName());

    juce::String output;
    EXPECT_EQ (runProgram (command, output), 0) << output;
    EXPECT_TRUE (output.contains ("Found 0 errors")) << output;

    // The maintainer has no homepage or e-mail; an empty link would name dsp.ttl itself.
    EXPECT_FALSE (lv2Bundle.getChildFile ("dsp.ttl").loadFileAsString().contains ("<>"));
}

// lilv's own tool, with the bundle alone on LV2_PATH, as a new user would try it.
TEST_F (Lv2Hosting, Lv2infoDescribesThePluginWithoutComplaint)
{
    TemporaryFolder path;
    ASSERT_TRUE (juce::File (lv2Bundle).createSymbolicLink (path.folder.getChildFile (lv2Bundle.getFileName()), true));

    juce::String output;
    EXPECT_EQ (runProgram ({ "env", "LV2_PATH=" + path.folder.getFullPathName(), "lv2info", lv2Uri }, output), 0) << output;
    EXPECT_TRUE (output.contains ("Name:              Quillfen Sidechain")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("error")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("warning")) << output;
    EXPECT_TRUE (output.contains ("Port 10:")) << output;      // every port read, the last one too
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
