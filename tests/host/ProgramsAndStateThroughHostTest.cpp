// Factory programs and saved state through the host's program list and state calls.

#include "HostTestSupport.h"

#include "curve/CurveText.h"
#include "curve/FactoryPrograms.h"
#include "plugin/Parameters.h"

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    constexpr int kSecond = 48000;

    // The parameter values of a program, in plain units, by ID.
    std::vector<std::pair<const char*, float>> programValues (const FactoryProgram& p)
    {
        return { { "depth", p.depth }, { "att", p.attack }, { "smooth", p.smooth },
                 { "lenmode", (float) p.lengthMode }, { "lensync", (float) p.lengthSync }, { "lenms", p.lengthMs },
                 { "usesc", p.useSidechain ? 1.0f : 0.0f }, { "usemidi", p.useMidi ? 1.0f : 0.0f },
                 { "usepat", p.usePattern ? 1.0f : 0.0f }, { "pattern", (float) p.pattern },
                 { "thr", p.threshold }, { "scfreq", p.kickFilter }, { "mingap", p.minGap }, { "mix", 100.0f } };
    }

    std::string curveTextOf (const FactoryProgram& p)
    {
        return formatCurveText ({ p.points, p.points + p.pointCount });
    }

    // The host's view: the normalised values of all its parameters, in list order.
    std::vector<float> hostedValues (hosting::HostedPlugin& plugin)
    {
        std::vector<float> values;

        for (auto* parameter : plugin.instance().getParameters())
            values.push_back (parameter->getValue());

        return values;
    }

    // What the plug-in holds: the plain values of all its parameters.
    std::map<juce::String, double> pluginValues (hosting::HostedPlugin& plugin)
    {
        const auto xml = xmlOf (plugin.getPluginState());
        std::map<juce::String, double> values;

        if (xml != nullptr)
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");

        EXPECT_EQ (values.size(), (size_t) kNumParameters);
        return values;
    }

    juce::MemoryBlock bytes (std::initializer_list<unsigned char> list)
    {
        return { std::data (list), list.size() };
    }
}

//==============================================================================
enum class ProgramRoute { programList, programParameter };

class HostPrograms : public HostedModule, public ::testing::WithParamInterface<ProgramRoute>
{
protected:
    void select (int index)
    {
        if (GetParam() == ProgramRoute::programList)
        {
            plugin->instance().setCurrentProgram (index);
            return;
        }

        auto* programParameter = plugin->instance().getParameters()[kNumParameters + 1];
        ASSERT_EQ (programParameter->getName (64), "Program");
        programParameter->setValueNotifyingHost ((float) index / 12.0f);
    }

    QuillfenSidechain reference;
};

TEST_P (HostPrograms, EachProgramSetsItsValuesAndCurveAndLeavesOutputNoteAndDetectorAlone)
{
    set ("out", 3.5);
    set ("midinote", 36);
    set ("scdet", 1);

    // From the last program down, so that every selection is a change.
    for (int index = kNumPrograms - 1; index >= 0; --index)
    {
        const auto& program = kFactoryPrograms[index];
        SCOPED_TRACE (program.name);
        set ("mix", 20.0);

        select (index);

        EXPECT_EQ (plugin->instance().getCurrentProgram(), index);
        EXPECT_EQ (plugin->instance().getProgramName (index), program.name);

        // The values as the plug-in saves them: the table's, and bit for bit what the
        // processor itself holds after the same program.
        auto values = pluginValues (*plugin);
        reference.setCurrentProgram (index);

        for (const auto& [id, plain] : programValues (program))
        {
            EXPECT_NEAR (values[id], plain, 1.0e-4 * std::max (1.0f, std::abs (plain))) << id;
            EXPECT_EQ ((float) values[id], reference.getParameterPlain (id)) << id;
        }

        EXPECT_EQ (values["out"], 3.5);
        EXPECT_EQ (values["midinote"], 36.0);
        EXPECT_EQ (values["scdet"], 1.0) << "Kick stays";

        const auto state = xmlOf (plugin->getPluginState());
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("curve").toStdString(), curveTextOf (program));
        EXPECT_EQ (state->getIntAttribute ("program", -1), index);
    }
}

INSTANTIATE_TEST_SUITE_P (Routes, HostPrograms, ::testing::Values (ProgramRoute::programList, ProgramRoute::programParameter),
                          [] (const auto& info) { return info.param == ProgramRoute::programList ? "ProgramList" : "ProgramParameter"; });

//==============================================================================
struct HostState : HostedModule
{
    QuillfenSidechain reference;

    // A state that differs from the defaults in parameters, program and curve.
    void makeDistinctive (hosting::HostedPlugin& p)
    {
        p.instance().setCurrentProgram (8);
        ASSERT_TRUE (p.setPlain ("depth", 42.5));
        ASSERT_TRUE (p.setPlain ("out", -3.0));
        ASSERT_TRUE (p.setPlain ("midinote", 40));
        ASSERT_TRUE (p.setPlain ("usesc", 1));
        ASSERT_TRUE (p.setPlain ("mix", 80));
    }

    // Renders the same kicks and pattern through an instance; the curve shows in the output.
    std::vector<float> fingerprint (hosting::HostedPlugin& p)
    {
        const int length = 2 * kSecond;
        p.playHead.playing = true;
        p.playHead.ppq = 0.0;
        p.playHead.samplePosition = 0;
        return render (noise (length), kicks (length, every (1000, kSecond / 2, length)), {}, &p);
    }
};

TEST_F (HostState, RestoresIntoAFreshInstanceExactly)
{
    makeDistinctive (*plugin);
    const auto saved = plugin->getPluginState();
    ASSERT_GT (saved.getSize(), 9u);

    auto fresh = loadModule();
    ASSERT_NE (fresh, nullptr);
    fresh->setPluginState (saved);

    // The plug-in holds the same values, and after the restore the host's view shows them.
    const auto values = pluginValues (*plugin);
    EXPECT_EQ (pluginValues (*fresh), values);

    for (const auto& [id, plain] : values)
        EXPECT_EQ (fresh->parameter (id)->getValue(),
                   reference.apvts.getParameter (id)->convertTo0to1 ((float) plain)) << id;

    EXPECT_EQ (fresh->instance().getCurrentProgram(), 8);
    EXPECT_EQ (fresh->getPluginState(), saved);
    EXPECT_TRUE (fingerprint (*fresh) == fingerprint (*plugin));
}

TEST_F (HostState, TwoSavesInARowAreByteIdentical)
{
    makeDistinctive (*plugin);
    EXPECT_EQ (plugin->getPluginState(), plugin->getPluginState());
    EXPECT_EQ (plugin->getState(), plugin->getState());
}

TEST_F (HostState, HostStateRoundTripsToo)
{
    makeDistinctive (*plugin);
    const auto saved = plugin->getState();

    auto fresh = loadModule();
    ASSERT_NE (fresh, nullptr);
    fresh->setState (saved);
    EXPECT_EQ (fresh->getPluginState(), plugin->getPluginState());
}

// IBStream's read may hand over fewer bytes than it is asked for, as a host's stream
// reading a project file in pieces does: the component takes the state whole all the same.
TEST_F (HostState, RestoresFromAStreamThatHandsItOverInPieces)
{
    makeDistinctive (*plugin);
    const auto saved = plugin->getPluginState();
    ASSERT_GT (saved.getSize(), 100u);

    for (const int largestRead : { 1, 64, (int) saved.getSize() / 2, (int) saved.getSize() - 1 })
    {
        auto fresh = loadModule();
        ASSERT_NE (fresh, nullptr);
        ASSERT_NE (fresh->componentState(), saved);
        ASSERT_TRUE (fresh->setComponentState (saved, largestRead)) << largestRead;
        EXPECT_EQ (fresh->componentState(), saved) << "read at most " << largestRead << " bytes at a time";
    }
}

struct MalformedCase
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
};

class MalformedState : public HostState, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P (MalformedState, ChangesNothing)
{
    makeDistinctive (*plugin);
    const auto before = plugin->getPluginState();

    // A valid state of other settings, for the cases that damage one.
    auto other = loadModule();
    ASSERT_NE (other, nullptr);
    other->instance().setCurrentProgram (3);
    const auto block = GetParam().make (other->getPluginState());

    plugin->setPluginState (block);

    EXPECT_EQ (plugin->getPluginState(), before);
    EXPECT_EQ (plugin->instance().getCurrentProgram(), 8);
}

INSTANTIATE_TEST_SUITE_P (Cases, MalformedState, ::testing::Values (
    MalformedCase { "TooShort", [] (const auto&) { return bytes ({ 0x56, 0x43, 0x32, 0x21, 0x10, 0, 0, 0 }); } },
    MalformedCase { "WrongMagic", [] (const auto& valid) { auto b = valid; static_cast<char*> (b.getData())[0] ^= 0x01; return b; } },
    MalformedCase { "LengthZero", [] (const auto& valid) { auto b = valid; std::memset (static_cast<char*> (b.getData()) + 4, 0, 4); return b; } },
    MalformedCase { "LengthNegative", [] (const auto& valid) { auto b = valid; std::memset (static_cast<char*> (b.getData()) + 4, 0xFF, 4); return b; } },
    MalformedCase { "BadXml", [] (const auto&) {
        const char text[] = "<?xml version=\"1.0\"?><STATE program=\"3\"><PARAM id=\"depth\" value=\"5\"";
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) sizeof (text) - 1);
        out.write (text, sizeof (text) - 1);
        out.writeByte (0);
        out.flush();
        return b; } },
    MalformedCase { "WrongRootTag", [] (const auto& valid) {
        auto xml = xmlOf (valid);
        xml->setTagName ("OTHER");
        return wrap (*xml); } }),
    [] (const auto& info) { return std::string (info.param.name); });

// A program index outside the list can only come from a damaged or hand-made
// file. The host's program parameter must not re-apply the last program over
// the restored parameters and curve.
TEST_F (HostState, ProgramOutOfRangeIsClampedAndKeepsTheRestoredValues)
{
    makeDistinctive (*plugin);
    auto xml = xmlOf (plugin->getPluginState());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("curve", "0.0000,0.3000;0.2000,0.0500;0.7000,0.8000;1.0000,0.9500;");

    auto restoreWithProgram = [&] (int program)
    {
        xml->setAttribute ("program", program);
        auto p = loadModule();
        p->setPluginState (wrap (*xml));
        return p;
    };

    auto clamped = restoreWithProgram (57);
    auto reference = restoreWithProgram (8);
    ASSERT_NE (clamped, nullptr);
    ASSERT_NE (reference, nullptr);

    EXPECT_EQ (clamped->instance().getCurrentProgram(), 12);
    EXPECT_EQ (xmlOf (clamped->getPluginState())->getIntAttribute ("program"), 12);
    const auto values = pluginValues (*clamped);
    EXPECT_EQ (values, pluginValues (*plugin));
    EXPECT_DOUBLE_EQ (values.at ("depth"), 42.5);
    EXPECT_DOUBLE_EQ (values.at ("mix"), 80.0);
    EXPECT_EQ (xmlOf (clamped->getPluginState())->getStringAttribute ("curve"), xml->getStringAttribute ("curve"));

    // The same parameters and curve as a restore whose program was valid, also in the host's view.
    const auto hosted = hostedValues (*clamped);
    const auto hostedReference = hostedValues (*reference);
    EXPECT_TRUE (std::equal (hosted.begin(), hosted.begin() + kNumParameters + 1, hostedReference.begin()));
    EXPECT_TRUE (fingerprint (*clamped) == fingerprint (*reference));
}

//==============================================================================
// A host may write the program parameter anywhere in 0..1 (automation, a generic
// slider). The program that plays is the one the host's value names, and the one the
// plug-in saves; JUCE's host itself keeps and rounds the value it wrote.
TEST_F (HostState, ProgramValueTheHostWroteNamesTheProgramThatPlays)
{
    struct Case { float written; int plays; };

    // VST3 counts a normalised value v of a 12-step list as program min (12, floor (v * 13)).
    const Case cases[] = {
        { 0.3f, 3 }, { 0.5f, 6 }, { 0.97f, 12 }, { 0.04f, 0 }, { 1.0f, 12 }, { 0.0f, 0 }, { 4.0f / 12.0f, 4 }, { 0.999f, 12 },
        { 0.62f, 8 },
    };

    auto* programParameter = plugin->instance().getParameters()[kNumParameters + 1];
    ASSERT_EQ (programParameter->getName (64), "Program");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        programParameter->setValueNotifyingHost (c.written);

        EXPECT_EQ (xmlOf (plugin->getPluginState())->getIntAttribute ("program"), c.plays);
        EXPECT_EQ (programParameter->getText (c.written, 64), juce::String (kFactoryPrograms[c.plays].name));
        EXPECT_EQ (programParameter->getText ((float) c.plays / 12.0f, 64), juce::String (kFactoryPrograms[c.plays].name));
    }
}
