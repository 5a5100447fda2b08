// What the host reads back after a restore: for every parameter exactly the
// normalised form of the value restored, whatever raw number the host had written
// before. A switch given 0.29 reads as off; a restore that finds it off anyway must
// still leave 0, not 0.29, in the host.
//
// JUCE's VST3 host passes the changes a plug-in makes by itself (a program) on to the
// edit controller only, not to its own parameter objects, so what a program change
// tells the host is checked on the processor (ExactValuesTest).

#include "HostTestSupport.h"

#include "curve/FactoryPrograms.h"
#include "plugin/Parameters.h"

#include <map>

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    // Raw normalised values a host may write: either side of each switch's middle and
    // of each choice's positions, and values between the steps of the rest.
    const std::map<juce::String, std::vector<float>> kRawValues {
        { "usesc",    { 0.0001f, 0.29f, 0.4999f, 0.5f, 0.5001f, 0.696674f, 0.9999f } },
        { "usemidi",  { 0.0001f, 0.290667f, 0.4999f, 0.5f, 0.5001f, 0.7f, 0.9999f } },
        { "usepat",   { 0.0001f, 0.3f, 0.4999f, 0.5f, 0.5001f, 0.7f, 0.9999f } },
        { "lenmode",  { 0.2f, 0.4999f, 0.5001f, 0.8f } },
        { "lensync",  { 0.05f, 0.3f, 0.4999f, 0.5001f, 0.7f, 0.93f } },
        { "scdet",    { 0.2f, 0.4999f, 0.5001f, 0.8f } },
        { "midinote", { 0.123457f, 0.5f, 0.9f } },
        { "pattern",  { 0.123457f, 0.5f, 0.9f } },
        { "thr",      { 0.123457f, 0.61803f } },
        { "scfreq",   { 0.123457f, 0.61803f } },
        { "mingap",   { 0.123457f, 0.61803f } },
        { "lenms",    { 0.123457f, 0.61803f } },
        { "depth",    { 0.123457f, 0.61803f } },
        { "att",      { 0.123457f, 0.61803f } },
        { "smooth",   { 0.123457f, 0.61803f } },
        { "mix",      { 0.123457f, 0.61803f } },
        { "out",      { 0.123457f, 0.61803f } },
        { "Bypass",   { 0.3f, 0.7f } },
        { "Program",  { 0.3f, 0.7f } },
    };

    using HostView = std::map<juce::String, float>;    // host parameter name or ID -> normalised value

    struct Exact : HostedModule
    {
        QuillfenSidechain reference;    // converts plain values as the plug-in does

        juce::AudioProcessorParameter* hosted (const juce::String& key)
        {
            if (key == "Bypass")
                return plugin->instance().getBypassParameter();

            if (key == "Program")
            {
                for (auto* p : plugin->instance().getParameters())
                    if (p->getName (64) == "Program")
                        return p;

                return nullptr;
            }

            return plugin->parameter (key);
        }

        HostView view()
        {
            HostView values;

            for (const auto& entry : kRawValues)
                if (auto* p = hosted (entry.first))
                    values[entry.first] = p->getValue();

            return values;
        }

        /** What a restore of a plug-in block must leave: each switch, choice and integer
            at its exact normalised position (the program over the host's twelve steps),
            and each float at a normalised value that stands for exactly the plain value
            saved.
        */
        struct Expected
        {
            HostView exact;
            std::map<juce::String, float> floatPlain;
        };

        Expected expectedFor (const juce::MemoryBlock& pluginBlock, bool bypassed)
        {
            const auto xml = xmlOf (pluginBlock);
            Expected expected;

            if (xml == nullptr)
            {
                ADD_FAILURE() << "no state";
                return expected;
            }

            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            {
                const auto id = param->getStringAttribute ("id");
                auto* parameter = reference.apvts.getParameter (id);
                const auto plain = (float) param->getDoubleAttribute ("value");

                if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
                    expected.floatPlain[id] = plain;
                else
                    expected.exact[id] = parameter->convertTo0to1 (plain);
            }

            expected.exact["Bypass"] = bypassed ? 1.0f : 0.0f;
            expected.exact["Program"] = (float) xml->getIntAttribute ("program") / (float) (kNumPrograms - 1);
            return expected;
        }

        void expectView (const Expected& expected, const std::string& context)
        {
            const auto actual = view();
            ASSERT_EQ (actual.size(), kRawValues.size());
            ASSERT_EQ (expected.exact.size() + expected.floatPlain.size(), kRawValues.size());

            for (const auto& [key, value] : expected.exact)
                EXPECT_EQ (actual.at (key), value) << key << " after " << context;

            for (const auto& [id, plain] : expected.floatPlain)
                EXPECT_EQ (reference.apvts.getParameter (id)->convertFrom0to1 (actual.at (id)), plain)
                    << id << " after " << context;
        }

        // A state unlike the defaults in every switch and choice, bypassed.
        void makeDistinct()
        {
            plugin->instance().setCurrentProgram (7);       // sidechain off, pattern on, 1/8
            set ("usemidi", 1);
            set ("lenmode", 1);
            set ("lensync", 5);
            set ("midinote", 36);
            set ("depth", 42.5);
            hosted ("Bypass")->setValueNotifyingHost (1.0f);
        }
    };

    enum class Route { hostState, pluginBlock };

    struct RestoreCase
    {
        const char* name;
        bool distinct;      // the saved state: the defaults, or every switch and choice moved
        Route route;        // the host's whole state (with the client layer's bypass), or the plug-in's block alone
    };

    class ExactAfterRestore : public Exact, public ::testing::WithParamInterface<RestoreCase> {};
}

//==============================================================================
// The validator's state restoration case, for every parameter and raw value: write
// the raw value as a host does, restore the state saved before, read back.
TEST_P (ExactAfterRestore, EveryParameterReadsItsRestoredValue)
{
    const auto& c = GetParam();

    if (c.distinct)
        makeDistinct();

    const auto hostState = plugin->getState();
    const auto pluginBlock = plugin->getPluginState();
    const auto expected = expectedFor (pluginBlock, c.distinct);

    // Bypass is the client layer's and travels only in the host's state.
    const auto restore = [&]
    {
        if (c.route == Route::hostState)
            plugin->setState (hostState);
        else
            plugin->setPluginState (pluginBlock);
    };

    restore();
    expectView (expected, "the first restore");

    for (const auto& [key, raws] : kRawValues)
    {
        if (key == "Bypass" && c.route == Route::pluginBlock)
            continue;

        for (const float raw : raws)
        {
            auto* parameter = hosted (key);
            ASSERT_NE (parameter, nullptr) << key;
            parameter->setValue (raw);

            restore();

            expectView (expected, key.toStdString() + " at " + std::to_string (raw));
            ASSERT_EQ (plugin->getPluginState(), pluginBlock) << key << " at " << raw << ": the saved bytes changed";

            if (HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, ExactAfterRestore, ::testing::Values (
    RestoreCase { "DefaultsThroughHostState", false, Route::hostState },
    RestoreCase { "DefaultsThroughPluginBlock", false, Route::pluginBlock },
    RestoreCase { "DistinctThroughHostState", true, Route::hostState },
    RestoreCase { "DistinctThroughPluginBlock", true, Route::pluginBlock }),
    [] (const auto& info) { return std::string (info.param.name); });

// A block without a child for a parameter keeps that parameter's value; what the
// host reads is still its exact normalised form.
TEST_F (Exact, ParameterWithoutChildKeepsItsValueInItsExactForm)
{
    auto xml = xmlOf (plugin->getPluginState());
    ASSERT_NE (xml, nullptr);

    for (const char* id : { "usesc", "usepat", "lensync" })
        xml->removeChildElement (xml->getChildByAttribute ("id", id), true);

    hosted ("usesc")->setValue (0.29f);       // off
    hosted ("usepat")->setValue (0.7f);       // on
    hosted ("lensync")->setValue (0.93f);     // "2 Bars"
    plugin->setPluginState (wrap (*xml));

    EXPECT_EQ (hosted ("usesc")->getValue(), 0.0f);
    EXPECT_EQ (hosted ("usepat")->getValue(), 1.0f);
    EXPECT_EQ (hosted ("lensync")->getValue(), 1.0f);
    EXPECT_EQ (plugin->pluginValue ("usesc"), 0.0);
    EXPECT_EQ (plugin->pluginValue ("usepat"), 1.0);
    EXPECT_EQ (plugin->pluginValue ("lensync"), 5.0);
}
