/*
 * Loads the built CLAP module and compares its descriptor, ports, parameters, audio and state with
 * fixed expectations and with the VST3 module of the same effect. For audio, both modules get the
 * same settings and input and must give equal samples; duck counts and gain limits stand beside
 * that comparison, since equality alone would also hold if both were wrong in the same way. Tests
 * that run a table of cases create new instances for each row, so no setting or running duck
 * carries over. Tests that call process themselves activate the instance first.
 */
#include "ClapTestSupport.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

using namespace quillfen::test;
using quillfen::clap::EventList;
using quillfen::clap::Instance;

namespace
{
using HostedModuleSignals = HostedModule;   // kicks(), every(), duckStarts()

// Walks the descriptor's null-terminated feature array; a null array gives an empty set. Being a
// set, the result ignores order and duplicates when compared.
std::set<std::string> featuresOf (const clap_plugin_descriptor& d)
{
    std::set<std::string> features;

    for (auto* f = d.features; f != nullptr && *f != nullptr; ++f)
        features.insert (*f);

    return features;
}
} // namespace

TEST_F (ClapFixture, DescriptorNamesTheDuckingEffectUnderAStableReverseDnsId)
{
    auto* factory = module->factory();
    // Asserted, not just expected, because the descriptor at index 0 is dereferenced next.
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);

    const auto& d = *factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (d.id, "example.quillfen.sidechain");
    EXPECT_STREQ (d.name, "Quillfen Sidechain");
    EXPECT_STREQ (d.vendor, "Quillfen");
    EXPECT_STREQ (d.version, "1.3.0");
    EXPECT_TRUE (clap_version_is_compatible (d.clap_version));
    EXPECT_EQ (featuresOf (d), (std::set<std::string> { "audio-effect", "compressor", "stereo" }));

    // Another id gets nothing.
    EXPECT_EQ (factory->create_plugin (factory, nullptr, "example.quillfen.other"), nullptr);
}

TEST_F (ClapFixture, PortsAreStereoMainInAndOutAnOptionalStereoSidechainAndOneNoteInput)
{
    auto* ports = instance->extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    ASSERT_EQ (ports->count (&instance->plugin(), true), 2u);
    ASSERT_EQ (ports->count (&instance->plugin(), false), 1u);

    // The index counts within one direction, so the main input and the main output are both 0 and
    // the sidechain is input 1.
    struct Expected { bool input; uint32_t index; const char* name; bool main; };
    const Expected table[] = {
        { true, 0, "Input", true },
        { true, 1, "Sidechain", false },
        { false, 0, "Output", true },
    };

    // Collects the ids of inputs and outputs together. An id used twice, even across the two
    // directions, would leave fewer than three entries.
    std::set<clap_id> ids;

    for (const auto& e : table)
    {
        clap_audio_port_info info {};
        ASSERT_TRUE (ports->get (&instance->plugin(), e.index, e.input, &info)) << e.name;
        EXPECT_STREQ (info.name, e.name);
        EXPECT_EQ (info.channel_count, 2u) << e.name;
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO) << e.name;
        EXPECT_EQ ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0, e.main) << e.name;
        ids.insert (info.id);
    }

    EXPECT_EQ (ids.size(), 3u);

    auto* notes = instance->extension<clap_plugin_note_ports> (CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->count (&instance->plugin(), true), 1u);
    EXPECT_EQ (notes->count (&instance->plugin(), false), 0u);

    clap_note_port_info info {};
    ASSERT_TRUE (notes->get (&instance->plugin(), 0, true, &info));
    // Masking with the two dialects lets the port support others as well, but both of these must
    // be present.
    EXPECT_EQ (info.supported_dialects & (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI),
               (uint32_t) (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
}

// The ids hosts store automation under: they must never change between builds.
TEST_F (ClapFixture, ParametersAreTheSeventeenOfTheVst3WithTheirNamesRangesDefaultsAndStableIds)
{
    // Row i is checked against the i-th parameter the CLAP instance lists, so the rows must stay
    // in the module's parameter order. The string id finds the VST3 parameter to compare with; the
    // number is the id a CLAP host sees.
    const struct { const char* id; clap_id clapId; } table[] = {
        { "usesc", 111578647u }, { "usemidi", 4147694888u }, { "usepat", 3458935228u },
        { "thr", 114814u }, { "scfreq", 3386932424u }, { "mingap", 3220926276u },
        { "midinote", 2649643667u }, { "pattern", 3503877008u }, { "lenmode", 62638392u },
        { "lensync", 62827056u }, { "lenms", 102858363u }, { "depth", 95472323u },
        { "att", 96929u }, { "smooth", 3396433326u }, { "mix", 108124u }, { "out", 110414u },
        { "scdet", 109253571u },
    };

    auto vst3 = loadModule();
    ASSERT_NE (vst3, nullptr);

    const auto params = instance->parameters();
    // The loop below indexes the table with positions from this list, so a different count has to
    // stop the test here.
    ASSERT_EQ (params.size(), std::size (table));

    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        auto* v = vst3->parameter (table[i].id);
        ASSERT_NE (v, nullptr) << table[i].id;

        EXPECT_EQ (p.info.id, table[i].clapId) << table[i].id;
        EXPECT_EQ (p.info.name, v->getName (256).toStdString()) << table[i].id;
        // Each parameter spans 0 to 1 on the CLAP side, so values in events and in parameter lists
        // are normalised, not in units such as dB or ms.
        EXPECT_EQ (p.info.min_value, 0.0);
        EXPECT_EQ (p.info.max_value, 1.0);
        // CLAP keeps these values as double and JUCE as float, so they are narrowed before
        // comparing. The next check uses the current value: a fresh instance must sit at its
        // defaults.
        EXPECT_FLOAT_EQ ((float) p.info.default_value, v->getDefaultValue()) << table[i].id;
        EXPECT_FLOAT_EQ ((float) p.value, v->getDefaultValue()) << table[i].id;
        EXPECT_NE (p.info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << table[i].id;

        // The same range and skew: the same texts along the normalised line.
        for (double x : { 0.0, 0.25, 0.5, 0.8, 1.0 })
            EXPECT_EQ (instance->valueText (p.info.id, x), v->getText ((float) x, 256).toStdString())
                << table[i].id << " at " << x;
    }

    // A second instance from a second load reports the same ids.
    auto other = create();
    ASSERT_NE (other, nullptr);
    const auto again = other->parameters();
    ASSERT_EQ (again.size(), params.size());

    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ (again[i].info.id, params[i].info.id);
}

// Feeds both modules block by block by hand rather than through render, because the Depth change
// has to arrive at one chosen block.
TEST_F (ClapFixture, ParameterEventsTakeEffectInTheBlockThatCarriesThem)
{
    auto vst3 = loadModule();
    ASSERT_NE (vst3, nullptr);

    // Six blocks of 4000 make 24000 samples, with the sidechain kicks spaced one block apart so
    // that each block has a trigger of its own.
    const int block = 4000, blocks = 6, total = block * blocks;
    const auto main = HostedModuleSignals::noise (total);
    const auto sidechain = HostedModuleSignals::kicks (total, HostedModuleSignals::every (0, block, total));

    // Depth 0 arrives in the third block's event list, stamped mid-block; the VST3
    // module gets the same change before its third block. The engine reads
    // parameters once per block, so both must give the same samples.
    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));
    const auto depth = instance->parameter ("Depth");
    ASSERT_TRUE (depth.has_value());
    ASSERT_TRUE (vst3->setLayout (true));
    vst3->prepare (kRate, kMaxBlock);
    // The CLAP instance is given a null transport below, so the VST3 play head must report no
    // position either for the two to run under the same conditions.
    vst3->playHead.hasPosition = false;

    std::vector<float> out ((size_t) total), right ((size_t) block), fromVst3 ((size_t) total);
    // Channels 0 and 1 carry the main input and 2 and 3 the sidechain. Processing works in place,
    // so the output is read back from channel 0.
    juce::AudioBuffer<float> vst3Block (4, block);
    juce::MidiBuffer midi;
    EventList events;

    for (int b = 0; b < blocks; ++b)
    {
        // Without this the Depth event would be sent again in each later block.
        events.clear();

        if (b == 2)
        {
            // Block index 2 covers samples 8000 to 11999, so the stamp of 1000 points at sample
            // 9000. The equality check still expects the new value from sample 8000 on, because
            // the VST3 parameter is set before that whole block.
            events.add (quillfen::clap::paramValue (1000, depth->info.id, 0.0, depth->info.cookie).header);
            vst3->parameter ("depth")->setValueNotifyingHost (0.0f);
        }

        // One mono signal feeds both input channels. Only the left output is kept and compared;
        // the right goes to a scratch buffer that each block overwrites.
        const float* in[2] = { main.data() + b * block, main.data() + b * block };
        const float* sc[2] = { sidechain.data() + b * block, sidechain.data() + b * block };
        float* outs[2] = { out.data() + b * block, right.data() };
        instance->process ((uint32_t) block, in, outs, sc, events, nullptr);

        for (int ch = 0; ch < 4; ++ch)
            vst3Block.copyFrom (ch, 0, (ch < 2 ? main : sidechain).data() + b * block, block);

        vst3->process (vst3Block, midi);
        std::copy (vst3Block.getReadPointer (0), vst3Block.getReadPointer (0) + block, fromVst3.begin() + b * block);
    }

    EXPECT_EQ (firstDifference (out, fromVst3), -1);
    // The second block shows deep ducking before the change, and from the fourth block on no duck
    // may start. The third, where the change lands, is covered only by the sample comparison.
    EXPECT_LT (HostedModuleSignals::minGain (out, main, block, 2 * block), 0.2f);
    EXPECT_EQ (HostedModuleSignals::duckStarts (std::vector<float> (out.begin() + 3 * block, out.end()),
                                                std::vector<float> (main.begin() + 3 * block, main.end())).size(), 0u);
    EXPECT_EQ (instance->parameter ("Depth")->value, 0.0);

    // Not processing: params.flush sets the value for the next block.
    instance->deactivate();
    setNormalised (*instance, { { "Depth", 1.0 } });
    EXPECT_EQ (instance->parameter ("Depth")->value, 1.0);
}

TEST_F (ClapFixture, SidechainKicksDuckAndTheOutputEqualsTheVst3SampleForSample)
{
    auto vst3 = loadModule();
    ASSERT_NE (vst3, nullptr);

    const int total = 48000 * 3;
    Session s;
    s.main = HostedModuleSignals::noise (total);
    // Over 144000 samples this puts kicks at 2000, 32000, 62000, 92000 and 122000, so five ducks
    // are expected. The wide spacing lets each duck end before the next kick.
    const auto kickStarts = HostedModuleSignals::every (2000, 30000, total);
    s.sidechain = HostedModuleSignals::kicks (total, kickStarts);

    // The settings are plain values as text, keyed by the string parameter ids, and are applied to
    // both modules alike. An empty list leaves the defaults.
    struct Case { const char* what; std::vector<int> blocks; std::vector<std::pair<const char*, const char*>> settings; };
    const Case cases[] = {
        { "defaults, 512", { 512 }, {} },
        { "odd block sizes", { 17, 1000, 64, 333, 4096, 1 }, {} },
        { "free length, shallow", { 480 }, { { "lenmode", "1" }, { "lenms", "120" }, { "depth", "80" }, { "mix", "80" } } },
        { "synced 1/8 at 90 BPM, slow attack", { 256 }, { { "lensync", "1" }, { "att", "20" }, { "smooth", "40" }, { "thr", "-20" } } },
    };

    for (const auto& c : cases)
    {
        auto clapInstance = create();
        auto vst3Instance = loadModule();
        ASSERT_NE (clapInstance, nullptr);
        ASSERT_NE (vst3Instance, nullptr);
        setPlain (*clapInstance, *vst3Instance, c.settings);

        Session run = s;
        run.blockSizes = c.blocks;
        // The tempo is taken from the label: a case whose text contains "90 BPM" runs at 90, the
        // others at 120. Rewording that label would change what the case tests.
        run.bpm = std::strstr (c.what, "90 BPM") != nullptr ? 90.0 : 120.0;

        const auto fromClap = render (*clapInstance, run);
        const auto fromVst3 = render (*vst3Instance, run);
        EXPECT_EQ (firstDifference (fromClap, fromVst3), -1) << c.what;

        // A duck at every kick (within the detector, attack and smoothing delays), none elsewhere.
        const auto ducks = HostedModuleSignals::duckStarts (fromClap, run.main);
        // The counts must match before the loop pairs duck k with kick k; otherwise the index
        // could run past the kick list.
        ASSERT_EQ (ducks.size(), kickStarts.size()) << c.what;

        for (size_t k = 0; k < ducks.size(); ++k)
        {
            // A duck may not start before its kick, and must start less than 2400 samples after
            // it, which is 50 ms at 48 kHz.
            EXPECT_GE (ducks[k], kickStarts[k]) << c.what << " kick " << k;
            EXPECT_LT (ducks[k] - kickStarts[k], 2400) << c.what << " kick " << k;
        }
    }
}

// CLAP's wrapper keeps the sidechain bus on, so a host leaving the port out must
// read as no sidechain, whatever the blocks before carried.
TEST_F (ClapFixture, AHostLeavingTheSidechainPortOutGivesNoSidechainEvenAfterBlocksWithIt)
{
    auto vst3 = loadModule();
    ASSERT_NE (vst3, nullptr);

    const int block = 512, total = 48000 * 2;
    const auto main = HostedModuleSignals::constant (total);
    const auto sidechain = HostedModuleSignals::kicks (total, HostedModuleSignals::every (1000, 6000, total));

    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));
    std::vector<float> out ((size_t) total), right ((size_t) block);
    EventList none;

    for (int start = 0; start < total; start += block)
    {
        // The last block is shorter: 187 blocks of 512 end at 95744, which leaves 256 of the 96000
        // samples.
        const int n = std::min (block, total - start);
        // Decided by where a block starts. The block at 47616 is still below 48000, so the port is
        // present up to sample 48127.
        const bool withPort = start < total / 2;
        const float* in[2] = { main.data() + start, main.data() + start };
        const float* sc[2] = { sidechain.data() + start, sidechain.data() + start };
        float* outs[2] = { out.data() + start, right.data() };
        instance->process ((uint32_t) n, in, outs, withPort ? sc : nullptr, none, nullptr);
    }

    // Ducks while the port is there; after the last duck has run out (1/4 at 120 BPM
    // is 24000 samples), the audio passes untouched.
    EXPECT_LT (HostedModuleSignals::minGain (out, main, 0, total / 2), 0.2f);
    // Kicks come every 6000 samples from 1000, so the last one heard is at 43000; the next, at
    // 49000, falls where the port is left out. A duck of 24000 samples from 43000 ends near 67000,
    // before this range begins at 72000.
    EXPECT_GT (HostedModuleSignals::minGain (out, main, total / 2 + 24000, total), 0.9999f);

    // The same without the port from the start equals the VST3 without a sidechain bus.
    auto fresh = create();
    Session s;
    s.main = HostedModuleSignals::noise (total);
    const auto fromClap = render (*fresh, s);
    const auto fromVst3 = render (*vst3, s);
    EXPECT_EQ (firstDifference (fromClap, fromVst3), -1);
}

// Sends note-ons as CLAP events, as MIDI events and as a mix of both, and counts the ducks that
// get past the note filter.
TEST_F (ClapFixture, ClapAndMidiNoteOnsTriggerThroughTheNoteFilter)
{
    const int total = 48000 * 2;

    struct Case { const char* what; const char* note; std::vector<std::pair<int, int>> clap, midi; size_t ducks; };
    // Each pair is a sample position and a key. With filter 36, the notes 36, 40, 36 give two
    // ducks; with filter 40 the same notes give one. In the mixed case the CLAP 36 and the MIDI 36
    // pass and the MIDI 41 is dropped, which gives two.
    const Case cases[] = {
        { "CLAP notes, any key", "-1", { { 1000, 36 }, { 30000, 40 } }, {}, 2 },
        { "MIDI notes, any key", "-1", {}, { { 1000, 36 }, { 30000, 40 } }, 2 },
        { "CLAP notes, filter 36", "36", { { 1000, 36 }, { 30000, 40 }, { 60000, 36 } }, {}, 2 },
        { "MIDI notes, filter 40", "40", {}, { { 1000, 36 }, { 30000, 40 }, { 60000, 36 } }, 1 },
        { "both kinds mixed, filter 36", "36", { { 1000, 36 } }, { { 30000, 36 }, { 60000, 41 } }, 2 },
    };

    for (const auto& c : cases)
    {
        auto clapInstance = create();
        auto vst3 = loadModule();
        ASSERT_NE (vst3, nullptr);
        // The audio trigger is turned off so that only notes can start a duck.
        setPlain (*clapInstance, *vst3, { { "usesc", "0" }, { "usemidi", "1" }, { "midinote", c.note } });

        Session s;
        s.main = HostedModuleSignals::constant (total);
        s.clapNotes = c.clap;
        s.midiNotes = c.midi;
        // No sum of 300s and 1024s makes 1000, so the first note falls inside a block and its
        // offset within the block matters.
        s.blockSizes = { 300, 1024 };

        const auto fromClap = render (*clapInstance, s);
        EXPECT_EQ (HostedModuleSignals::duckStarts (fromClap, s.main).size(), c.ducks) << c.what;
        EXPECT_EQ (firstDifference (fromClap, render (*vst3, s)), -1) << c.what;
    }
}

TEST_F (ClapFixture, AMovingTransportFiresThePatternStepsAndAStoppedOneDoesNot)
{
    const int total = 48000 * 4;   // eight quarter notes at 120 BPM

    struct Case { const char* what; bool playing; double bpm, start; size_t ducks; };
    // At 120 BPM a quarter lasts 24000 samples, so the 192000 samples hold eight. Starting at beat
    // 2.5 the run ends at 10.5 and crosses beats 3 to 10, again eight. At 96 BPM a quarter lasts
    // 30000 samples.
    const Case cases[] = {
        { "playing from 0", true, 120.0, 0.0, 8 },
        { "playing from beat 2.5", true, 120.0, 2.5, 8 },
        { "playing at 96 BPM", true, 96.0, 0.0, 7 },   // 6.4 quarters: steps 0..6
        { "stopped", false, 120.0, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        auto clapInstance = create();
        auto vst3 = loadModule();
        ASSERT_NE (vst3, nullptr);
        // With the audio trigger off and the pattern on, ducks can come only from the transport
        // crossing steps, which is why the stopped case expects none.
        setPlain (*clapInstance, *vst3, { { "usesc", "0" }, { "usepat", "1" }, { "lensync", "0" } });

        Session s;
        s.main = HostedModuleSignals::constant (total);
        s.playing = c.playing;
        s.bpm = c.bpm;
        s.startBeats = c.start;
        s.blockSizes = { 512, 77 };

        const auto fromClap = render (*clapInstance, s);
        EXPECT_EQ (HostedModuleSignals::duckStarts (fromClap, s.main).size(), c.ducks) << c.what;
        EXPECT_EQ (firstDifference (fromClap, render (*vst3, s)), -1) << c.what;
    }
}

// Passes one state block from VST3 to CLAP, on to a second CLAP instance and back to a second VST3
// instance, comparing bytes at each stop, then offers the first CLAP instance damaged blocks.
TEST_F (ClapFixture, StateRestoresIntoAFreshInstanceAndTravelsBetweenClapAndVst3)
{
    auto vst3 = loadModule();
    ASSERT_NE (vst3, nullptr);

    // A program and a few changes on the VST3 side make a state that is not the default.
    vst3->instance().setCurrentProgram (7);
    ASSERT_TRUE (vst3->setPlain ("depth", 42.5));
    ASSERT_TRUE (vst3->setPlain ("pattern", 1234));
    const auto fromVst3 = vst3->getPluginState();
    const std::vector<uint8_t> vst3Bytes ((const uint8_t*) fromVst3.getData(),
                                          (const uint8_t*) fromVst3.getData() + fromVst3.getSize());

    // VST3 to CLAP: every parameter, the program and the curve arrive.
    ASSERT_TRUE (instance->loadState (vst3Bytes, 100));
    const auto saved = instance->saveState();
    ASSERT_TRUE (saved.has_value());
    // The comparison is byte for byte, so both formats must write the same state block, with no
    // wrapper data of their own around it.
    EXPECT_EQ (*saved, vst3Bytes);

    for (const auto* id : { "usesc", "usepat", "depth", "pattern", "lensync", "smooth" })
    {
        auto* v = vst3->parameter (id);
        const auto plain = vst3->pluginValue (id);
        ASSERT_TRUE (plain.has_value()) << id;
        // The VST3 side gives a plain value and the CLAP side a normalised one, so the plain value
        // is converted through the VST3 parameter, as text with six decimals, before the two are
        // compared.
        const auto expected = quillfen::hosting::HostedPlugin::normalisedForPlain (*v, juce::String (*plain, 6));
        ASSERT_TRUE (expected.has_value()) << id;
        EXPECT_FLOAT_EQ ((float) instance->parameter (v->getName (256).toStdString())->value, *expected) << id;
    }

    // CLAP to a fresh CLAP instance, and CLAP to a fresh VST3 instance.
    auto fresh = create();
    ASSERT_TRUE (fresh->loadState (*saved));
    // Both sides are optionals and the saved one is known to hold bytes, so a failed save here
    // counts as a mismatch.
    EXPECT_EQ (fresh->saveState(), saved);

    auto otherVst3 = loadModule();
    ASSERT_NE (otherVst3, nullptr);
    otherVst3->setPluginState (juce::MemoryBlock (saved->data(), saved->size()));
    const auto back = otherVst3->getPluginState();
    EXPECT_EQ (std::vector<uint8_t> ((const uint8_t*) back.getData(), (const uint8_t*) back.getData() + back.getSize()),
               *saved);
    // The program number is not among the parameters, so it is checked on its own.
    EXPECT_EQ (otherVst3->instance().getCurrentProgram(), 7);

    // Bytes that are no whole state block change nothing, and the load says it failed.
    auto truncated = *saved;
    truncated.resize (truncated.size() / 2);
    auto otherRoot = *saved;
    const std::string_view rootTag = "<STATE";
    // Finds the opening root tag so that one letter of it can be changed. The tag becomes "<XTATE"
    // and the block keeps its length, so only the root name tells it from a valid state.
    const auto root = std::search (otherRoot.begin(), otherRoot.end(), rootTag.begin(), rootTag.end());
    ASSERT_NE (root, otherRoot.end());
    root[1] = 'X';

    const std::vector<std::pair<const char*, std::vector<uint8_t>>> notStates {
        { "junk", { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' } },
        { "nothing", {} },
        { "half a block", truncated },
        { "another root", otherRoot },
    };

    for (const auto& [name, bytes] : notStates)
    {
        EXPECT_FALSE (instance->loadState (bytes)) << name;
        // Saving again after each refusal shows that no part of the bad block was applied before
        // the load gave up.
        EXPECT_EQ (instance->saveState(), saved) << name;
    }

    // After four refused loads the same instance must still accept a good block.
    EXPECT_TRUE (instance->loadState (*saved));
}
