/*
 * Checks what the CLAP build reports about itself, then renders one session of noise and sidechain
 * kicks through it and through the VST3 module and compares the results. Both tests use the
 * instance held by the fixture; the second also loads its saved state into a fresh one.
 */
#include "clap/ClapTestSupport.h"

// The Windows .clap under Wine, through the project's CLAP host built for Windows,
// beside the Windows VST3 module.
using namespace quillfen::test;
using WindowsClap = ClapFixture;

TEST_F (WindowsClap, LoadsAndDescribesTheDuckingEffect)
{
    auto* factory = module->factory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto& d = *factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (d.id, kClapId);
    EXPECT_STREQ (d.name, "Quillfen Sidechain");
    EXPECT_STREQ (d.version, "1.3.0");

    auto* ports = instance->extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    // The flag picks the direction: true counts input ports, here main and sidechain, false output
    // ports.
    EXPECT_EQ (ports->count (&instance->plugin(), true), 2u);
    EXPECT_EQ (ports->count (&instance->plugin(), false), 1u);
    EXPECT_EQ (instance->parameters().size(), 17u);
}

TEST_F (WindowsClap, DucksAKickTrainAsTheVst3DoesAndKeepsItsState)
{
    auto vst3 = loadModule();
    ASSERT_NE (vst3, nullptr);

    const int total = 48000 * 2;
    Session s;
    s.main = HostedModule::noise (total);
    const auto kickStarts = HostedModule::every (1000, 30000, total);
    s.sidechain = HostedModule::kicks (total, kickStarts);
    s.blockSizes = { 512, 100 };

    const auto fromClap = render (*instance, s);
    // Compares only the number of ducks with the number of kicks, not their positions.
    EXPECT_EQ (HostedModule::duckStarts (fromClap, s.main).size(), kickStarts.size());
    EXPECT_EQ (firstDifference (fromClap, render (*vst3, s)), -1);

    const auto saved = instance->saveState();
    ASSERT_TRUE (saved.has_value());
    auto fresh = create();
    ASSERT_TRUE (fresh->loadState (*saved));
    // An empty result from the second save fails here too, since saved holds a value.
    EXPECT_EQ (fresh->saveState(), saved);
}
