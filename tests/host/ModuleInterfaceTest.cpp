// What a DAW sees of the module before any audio runs: identity, parameters, buses.

#include "HostTestSupport.h"

#include "plugin/Parameters.h"

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    // Checks a hosted instance of the built module against fixed tables and against the same
    // processor compiled into the test. Each test loads its own instance, so no setting carries
    // over from one to the next. A table of IDs, names and plain defaults drives the parameter
    // checks. Plain values become normalised ones on two paths, the hosted parameter's text
    // conversion and the processor's own parameter objects, and the two must agree exactly. The
    // layout test runs once per table row and looks at the instance's buses after both accepted
    // and refused requests.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        float defaultPlain;
    };

    // The order is part of the check: row i is compared with entry i of the host's parameter list.
    // A new parameter needs a row at its own position here, and the literal counts 17, 18 and 19
    // below move with it.
    constexpr ExpectedParameter kExpected[] = {
        { "usesc", "Trigger: Audio Sidechain", 1.0f },
        { "usemidi", "Trigger: MIDI", 0.0f },
        { "usepat", "Trigger: Pattern", 0.0f },
        { "thr", "SC Threshold", -30.0f },
        { "scfreq", "SC Kick Filter", 200.0f },
        { "mingap", "Min Gap", 60.0f },
        { "midinote", "MIDI Note (-1 = any)", -1.0f },
        { "pattern", "Pattern", 4369.0f },
        { "lenmode", "Length Mode", 0.0f },
        { "lensync", "Length (sync)", 2.0f },
        { "lenms", "Length (ms)", 300.0f },
        { "depth", "Depth", 100.0f },
        { "att", "Attack", 1.0f },
        { "smooth", "Smooth", 3.0f },
        { "mix", "Mix", 100.0f },
        { "out", "Output", 0.0f },
        { "scdet", "SC Detector", 0.0f },
    };

    // The plug-in's own parameters, straight from its layout: the reference for conversions.
    struct Reference
    {
        // Runs in the test itself with no VST3 layer in between, so a difference from the hosted
        // value comes from the way through the module.
        QuillfenSidechain processor;

        // The ID must exist in the plug-in's layout, as the looked-up pointer is used unchecked.
        float normalised (const char* id, float plain)
        {
            return processor.apvts.getParameter (id)->convertTo0to1 (plain);
        }
    };
}

TEST (ModuleIdentity, DescribesAnAudioEffectThatTakesMidi)
{
    const auto plugin = loadModule();
    ASSERT_NE (plugin, nullptr);
    const auto& type = plugin->description();

    EXPECT_EQ (type.pluginFormatName, "VST3");
    // The module asked for, not some other copy (on Windows, the DLL inside the bundle).
    const juce::File loaded (type.fileOrIdentifier);
    EXPECT_TRUE (loaded == moduleBundle() || loaded.isAChildOf (moduleBundle()))
        << loaded.getFullPathName() << " is not " << moduleBundle().getFullPathName();
    EXPECT_EQ (type.name, "Quillfen Sidechain");
    EXPECT_EQ (type.manufacturerName, "Quillfen");
    // A literal, so a change of the plug-in's version has to be made here too.
    EXPECT_EQ (type.version, "1.3.0");
    EXPECT_TRUE (type.category.contains ("Fx")) << type.category;
    EXPECT_FALSE (type.isInstrument);

    auto& instance = plugin->instance();
    EXPECT_EQ (instance.getName(), "Quillfen Sidechain");
    EXPECT_TRUE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (plugin->eventBusCount (true), 1);
    EXPECT_EQ (plugin->eventBusCount (false), 0);
    EXPECT_EQ (instance.getTailLengthSeconds(), 0.0);
}

TEST (ModuleParameters, SeventeenInOrderThenOnlyTheWrappersBypassAndProgram)
{
    const auto plugin = loadModule();
    ASSERT_NE (plugin, nullptr);
    Reference reference;
    const auto& parameters = plugin->instance().getParameters();

    // No MIDI-controller stand-ins: exactly the seventeen, bypass and the program list.
    ASSERT_EQ (parameters.size(), 19);

    for (int i = 0; i < 17; ++i)
    {
        const auto& expected = kExpected[i];
        SCOPED_TRACE (expected.id);

        // Compares pointers: looking up the ID must yield the very object at that place in the
        // list, which ties ID and order together.
        EXPECT_EQ (plugin->parameter (expected.id), parameters[i]);
        EXPECT_EQ (parameters[i]->getName (128), expected.name);

        const float defaultNormalised = reference.normalised (expected.id, expected.defaultPlain);
        // Exact float equality is intended, since the expected value comes from the plug-in's own
        // conversion of the plain default.
        EXPECT_EQ (parameters[i]->getDefaultValue(), defaultNormalised);
        EXPECT_EQ (parameters[i]->getValue(), defaultNormalised);
        EXPECT_TRUE (parameters[i]->isAutomatable());
    }

    EXPECT_EQ (parameters[17], plugin->instance().getBypassParameter());
    EXPECT_EQ (parameters[17]->getValue(), 0.0f);

    EXPECT_EQ (parameters[18]->getName (128), "Program");
    // Counts the values, not the gaps between them: 13 programs have indices 0 to 12.
    EXPECT_EQ (parameters[18]->getNumSteps(), 13);
    EXPECT_EQ (plugin->instance().getNumPrograms(), 13);
    EXPECT_EQ (plugin->instance().getCurrentProgram(), 0);

    EXPECT_EQ (plugin->parameter ("nosuch"), nullptr);
}

// Plain values reach the plug-in through the hosted parameter's own text
// conversion; the result must be the normalised value the plug-in itself
// computes from that plain value, snapping and clamping included.
TEST (ModuleParameters, PlainValuesConvertExactlyAsThePluginConvertsThem)
{
    const auto plugin = loadModule();
    ASSERT_NE (plugin, nullptr);
    Reference reference;

    // Every parameter gets the whole list whatever its range, so a value that is ordinary for one
    // tests the limits of another: 4369 is the pattern's default but far beyond a switch's two
    // positions.
    const std::vector<float> values = { -1000.0f, -61.0f, -30.0f, -12.0f, -5.04f, -1.0f, -0.4f, 0.0f, 0.05f, 0.3f,
                                        0.5f, 1.0f, 1.6f, 2.0f, 2.5f, 3.7f, 5.0f, 7.0f, 10.0f, 12.005f, 36.0f,
                                        80.0f, 127.0f, 200.0f, 333.3f, 1999.0f, 4369.0f, 65535.0f, 1.0e6f };

    for (const char* id : kParameterIds)
    {
        auto* hosted = plugin->parameter (id);
        ASSERT_NE (hosted, nullptr) << id;

        // Switches and choices take whole indices only (see the next test).
        const bool wholeOnly = hosted->isDiscrete();

        for (float plain : values)
        {
            // For a switch or choice 2.0 is tried and 2.5 skipped: the text conversion refuses a
            // fraction there, while the reference would return a number, so the two could not be
            // compared.
            if (wholeOnly && plain != std::floor (plain))
                continue;

            // Six decimals bring each listed value back as the same float, 12.005 as "12.005000"
            // for instance, so the text costs no precision.
            const auto normalised = hosting::HostedPlugin::normalisedForPlain (*hosted, juce::String (plain, 6));
            ASSERT_TRUE (normalised.has_value()) << id << " " << plain;
            EXPECT_EQ (*normalised, reference.normalised (id, plain)) << id << " = " << plain;
        }
    }
}

TEST (ModuleParameters, SwitchesAndChoicesAlsoTakeTheirValueTexts)
{
    const auto plugin = loadModule();
    ASSERT_NE (plugin, nullptr);
    Reference reference;

    const struct { const char* id; const char* text; float plain; } cases[] = {
        { "usesc", "off", 0.0f }, { "usepat", "On", 1.0f }, { "lenmode", "Free", 1.0f },
        { "lensync", "1/8", 1.0f }, { "lensync", "2 Bars", 5.0f },
    };

    // Comparing optionals makes a refused text a plain mismatch instead of reading a missing
    // value. A choice's text stands for its index, so "2 Bars" must give the same value as plain
    // 5.
    for (const auto& c : cases)
        EXPECT_EQ (hosting::HostedPlugin::normalisedForPlain (*plugin->parameter (c.id), c.text),
                   std::optional<float> (reference.normalised (c.id, c.plain))) << c.id << " " << c.text;

    // Refusal means no value at all, not a nearest guess: "1.5" must not round to a neighbouring
    // choice, and "1e999", too large for a double, must not end up as full mix.
    for (const auto& [id, text] : { std::pair { "lensync", "1/3" }, { "usesc", "maybe" }, { "usesc", "0.5" },
                                        { "lensync", "1.5" }, { "depth", "fifty" }, { "thr", "" }, { "mix", "1e999" } })
        EXPECT_FALSE (hosting::HostedPlugin::normalisedForPlain (*plugin->parameter (id), text).has_value()) << id << " " << text;
}

struct LayoutCase
{
    // Becomes part of the GoogleTest test name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    // A disabled set keeps the bus in the layout with no channels, so the sidechain is still the
    // second input.
    juce::AudioChannelSet mainIn, sidechain, mainOut;
    bool supported;
};

class ModuleLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (ModuleLayouts, AcceptsStereoMainsWithAnOptionalStereoSidechainOnly)
{
    const auto plugin = loadModule();
    ASSERT_NE (plugin, nullptr);
    const auto& c = GetParam();

    juce::AudioProcessor::BusesLayout layout;
    // The order of adding sets the bus index: main input first, sidechain second.
    layout.inputBuses.add (c.mainIn);
    layout.inputBuses.add (c.sidechain);
    layout.outputBuses.add (c.mainOut);

    // This only asks; the next line really applies the layout, and both must give the same answer.
    EXPECT_EQ (plugin->instance().checkBusesLayoutSupported (layout), c.supported);
    EXPECT_EQ (plugin->setLayout (layout), c.supported);

    // A refused request must not be applied in part: after "MonoMainOut" the output is still
    // stereo.
    if (c.supported)
        EXPECT_EQ (plugin->instance().getBusesLayout(), layout);
    else
        EXPECT_EQ (plugin->instance().getBusesLayout(), hosting::HostedPlugin::stereoLayout (false));
}

INSTANTIATE_TEST_SUITE_P (Cases, ModuleLayouts, ::testing::Values (
    LayoutCase { "StereoSidechainDisabled", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), true },
    LayoutCase { "StereoSidechain", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
    LayoutCase { "MonoSidechain", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
    LayoutCase { "SurroundSidechain", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::stereo(), false },
    LayoutCase { "MonoMainIn", juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
    LayoutCase { "MonoMainOut", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono(), false }),
    [] (const auto& info) { return std::string (info.param.name); });
