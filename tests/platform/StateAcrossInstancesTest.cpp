// A block one instance saves gives a second instance, whatever its settings, exactly
// the first's parameters, program and curve: a preset load, an A/B compare or a copy
// to another track. Every format, through the built modules as hosts load them.

#include "Lv2Host.h"
#include "PluginRendering.h"
#include "clap/ClapHost.h"
#include "hosting/HostedPlugin.h"
#include "curve/FactoryPrograms.h"
#include "plugin/QuillfenSidechain.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quillfen;
using namespace quillfen::test;

namespace
{

/** What a saved block says: program, curve, and each PARAM child's value, or NaN when it has none. */
struct SavedBlock
{
    // Stays false when the bytes hold no XML that JUCE can decode. The other fields are then
    // empty, so two unreadable blocks would compare equal; checkSequences therefore asserts this
    // flag before it compares anything.
    bool readable = false;
    juce::String program, curve;
    // A vector rather than one number, so that two PARAM children with the same ID show up as two
    // entries instead of the later one hiding the earlier.
    std::map<std::string, std::vector<double>> values;     // by ID, one entry per child

    // Values are compared exactly, with no tolerance. A NaN entry never equals anything, itself
    // included, so a block with a valueless child is unequal even to its own copy.
    bool operator== (const SavedBlock& other) const
    {
        return readable == other.readable && program == other.program && curve == other.curve && values == other.values;
    }
};

// Undoes the binary wrapping that copyXmlToBinary puts around the XML. A missing program or curve
// attribute reads as an empty string, not as an error.
SavedBlock readBlock (const juce::MemoryBlock& block)
{
    SavedBlock saved;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    if (xml == nullptr)
        return saved;

    saved.readable = true;
    saved.program = xml->getStringAttribute ("program");
    saved.curve = xml->getStringAttribute ("curve");

    // A missing attribute is asked for explicitly, because getDoubleAttribute would return 0 for
    // it, and that could not be told from a saved zero.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        saved.values[child->getStringAttribute ("id").toStdString()].push_back (
            child->hasAttribute ("value") ? child->getDoubleAttribute ("value") : std::nan (""));

    return saved;
}

// Text for failure messages only. std::to_string prints six decimals (72.5 becomes 72.500000), so
// two values that differ by less can look alike here and still fail the exact comparison.
std::string describe (const SavedBlock& b)
{
    std::string text = "program " + b.program.toStdString() + ", curve " + b.curve.toStdString() + ";";

    for (const auto& [id, values] : b.values)
        for (const double v : values)
            text += " " + id + "=" + std::to_string (v);

    return text;
}

// Makes a block of the kind the plug-in itself saves, from readable XML. The text must be
// well-formed, since the parse result is dereferenced directly.
juce::MemoryBlock blockOf (const char* xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String (xmlText)), block);
    return block;
}

/** One plug-in instance in one format, driven as that format's hosts drive it. */
struct Format
{
    virtual ~Format() = default;
    virtual void restoreBlock (const juce::MemoryBlock& pluginBlock) = 0;  // a preset or an older project
    virtual void changeProgram (int index) = 0;
    virtual void edit (const char* id, float plain) = 0;
    virtual juce::MemoryBlock pluginBlock() = 0;                           // the plug-in's own block in the host's save
    virtual std::map<std::string, float> hostValues() = 0;                // plain values as the host reads them; empty if it cannot

    /** The host's own save, handed to another instance of the same format. */
    virtual void copyStateTo (Format& other) = 0;

    // Only its ranges and names matter. It is a separate processor, so its current values say
    // nothing about the instance under test.
    QuillfenSidechain ranges;       // the plug-in's own parameter ranges, for conversions
};

struct Vst3 final : Format
{
    Vst3()
    {
        juce::String error;
        plugin = hosting::HostedPlugin::load (juce::File (QUILLFEN_TEST_VST3_BUNDLE), error);
        // An EXPECT because ASSERT macros return from the function, which a constructor does not
        // allow; a failed load is recorded with the loader's message.
        EXPECT_NE (plugin, nullptr) << error;
    }

    // Takes the plug-in's own block, the counterpart of pluginBlock; copyStateTo goes through
    // setState and getState instead, the host's save as a whole.
    void restoreBlock (const juce::MemoryBlock& block) override { plugin->setPluginState (block); }
    void changeProgram (int index) override { plugin->instance().setCurrentProgram (index); }
    void edit (const char* id, float plain) override { EXPECT_TRUE (plugin->setPlain (id, (double) plain)) << id; }
    juce::MemoryBlock pluginBlock() override { return plugin->getPluginState(); }

    // JUCE's VST3 host hears of a plug-in's own changes only through audio processing,
    // so its parameter objects do not show a restore; the program it does show.
    std::map<std::string, float> hostValues() override { return {}; }

    // The cast relies on both instances being of the same format, which checkSequences ensures by
    // declaring them with one type.
    void copyStateTo (Format& other) override { static_cast<Vst3&> (other).plugin->setState (plugin->getState()); }

    std::unique_ptr<hosting::HostedPlugin> plugin;
};

struct Clap final : Format
{
    Clap()
    {
        std::string error;
        module = clap::Module::load (QUILLFEN_TEST_CLAP_MODULE, error);
        EXPECT_NE (module, nullptr) << error;

        if (module != nullptr)
            instance = clap::Instance::create (*module, "example.quillfen.sidechain", error);

        EXPECT_NE (instance, nullptr) << error;
    }

    // The instance's code lives in the loaded module, so the instance has to go first.
    ~Clap() override
    {
        instance.reset();
        module.reset();
    }

    static std::vector<uint8_t> bytesOf (const juce::MemoryBlock& b)
    {
        const auto* data = static_cast<const uint8_t*> (b.getData());
        return { data, data + b.getSize() };
    }

    // The CLAP state stream is read here as the plug-in's block itself: the same bytes go in as
    // pluginBlock gets out, with no host wrapper to add or strip.
    void restoreBlock (const juce::MemoryBlock& block) override { EXPECT_TRUE (instance->loadState (bytesOf (block))); }

    // CLAP has no program list; its hosts change presets by loading state.
    void changeProgram (int) override {}

    // The parameter is found by its display name, since the string ID is not what the host looks
    // up. The plain value is normalised to 0..1 and sent as an event through a flush, so no audio
    // block is needed.
    void edit (const char* id, float plain) override
    {
        auto* own = ranges.apvts.getParameter (id);
        const auto p = instance->parameter (own->getName (256).toStdString());
        // Stops this edit before p is dereferenced. The assertion leaves only this function; the
        // caller goes on with its next step.
        ASSERT_TRUE (p.has_value()) << id;
        clap::EventList events;
        const auto e = clap::paramValue (0, p->info.id, (double) own->convertTo0to1 (plain), p->info.cookie);
        events.add (e.header);
        instance->flushParams (events);
    }

    juce::MemoryBlock pluginBlock() override
    {
        const auto saved = instance->saveState();
        EXPECT_TRUE (saved.has_value());
        // A failed save gives an empty block, which readBlock reports as unreadable, so the
        // sequence ends at the readable check.
        return saved.has_value() ? juce::MemoryBlock (saved->data(), saved->size()) : juce::MemoryBlock();
    }

    std::map<std::string, float> hostValues() override
    {
        std::map<std::string, float> values;

        for (const char* id : kParameterIds)
        {
            auto* own = ranges.apvts.getParameter (id);

            // The host holds normalised values, so they are converted back to plain ones to be
            // comparable with the saved block. A parameter not found by name gets no entry.
            if (const auto p = instance->parameter (own->getName (256).toStdString()))
                values[id] = own->convertFrom0to1 ((float) p->value);
        }

        return values;
    }

    void copyStateTo (Format& other) override
    {
        const auto saved = instance->saveState();
        ASSERT_TRUE (saved.has_value());
        EXPECT_TRUE (static_cast<Clap&> (other).instance->loadState (*saved));
    }

    std::unique_ptr<clap::Module> module;
    std::unique_ptr<clap::Instance> instance;
};

struct Lv2 final : Format
{
    // The key of the one state property that holds the plug-in's block: restoreBlock writes it and
    // pluginBlock searches for it, so both must use the same string.
    static constexpr const char* kStateKey = QUILLFEN_TEST_LV2URI ":StateString";

    Lv2()
    {
        EXPECT_TRUE (host.found()) << host.error();
        EXPECT_TRUE (host.start (kRenderRate, kRenderBlock)) << host.error();
    }

    void restoreBlock (const juce::MemoryBlock& block) override
    {
        // JUCE's own base64 form, which puts the byte count in front of the data. Only
        // fromBase64Encoding reads it back, as pluginBlock does; a standard encoder would not
        // match.
        const auto text = block.toBase64Encoding().toStdString();
        std::vector<uint8_t> value (text.begin(), text.end());
        // An LV2 string atom includes its terminating zero in its size.
        value.push_back (0);
        EXPECT_TRUE (host.restoreState ({ { kStateKey, LV2_ATOM__String, value, 0 } }));
    }

    void changeProgram (int index) override { EXPECT_TRUE (host.loadPreset (kFactoryPrograms[index].name)); }

    // The message only reaches the plug-in when a block runs, so one is run at once; otherwise a
    // following save could miss the edit.
    void edit (const char* id, float plain) override
    {
        host.sendPatchSet (id, plain);
        runBlock();
    }

    juce::MemoryBlock pluginBlock() override
    {
        for (const auto& property : host.saveState())
        {
            if (property.key != kStateKey)
                continue;

            juce::MemoryBlock block;
            // The property's size bounds the read, so the conversion does not depend on a
            // terminator being there.
            block.fromBase64Encoding (juce::String::fromUTF8 ((const char*) property.value.data(), (int) property.value.size()));
            return block;
        }

        ADD_FAILURE() << "no state string saved";
        return {};
    }

    // Old replies are dropped first, so the values returned are answers to this request. The block
    // in between delivers the request and brings the answers back.
    std::map<std::string, float> hostValues() override
    {
        host.clearReceived();
        host.sendPatchGet();
        runBlock();
        return host.valuesReceived();
    }

    void copyStateTo (Format& other) override { EXPECT_TRUE (static_cast<Lv2&> (other).host.restoreState (host.saveState())); }

    // Silence on the main and the sidechain pair: the block is there to carry messages, not to
    // make audio.
    void runBlock()
    {
        const std::vector<float> silence ((size_t) kRenderBlock, 0.0f);
        host.run ({ silence, silence, silence, silence }, kRenderBlock);
    }

    Lv2Host host { QUILLFEN_TEST_LV2_BUNDLE, QUILLFEN_TEST_LV2URI };
};

//==============================================================================
struct Step
{
    // Decides which of the two fields below counts: restore uses text, program uses value, edit
    // uses both.
    enum Kind { restore, program, edit } kind;
    const char* text = nullptr;     // the block to restore, or the parameter to edit
    float value = 0;                // the program index or plain value
};

Step restoreOf (const char* xml)            { return { Step::restore, xml, 0 }; }
Step programOf (int index)                  { return { Step::program, nullptr, (float) index }; }
Step editOf (const char* id, float plain)   { return { Step::edit, id, plain }; }

struct Sequence
{
    const char* name;
    std::vector<Step> steps;
};

// The pattern is a bit mask of steps: 4681 is 4096 + 512 + 64 + 8 + 1, so steps 0, 3, 6, 9 and 12.
const char* const kFullBlock =
    "<STATE program=\"4\" curve=\"0.0000,1.0000;0.1000,0.0000;0.6000,0.7000;1.0000,1.0000;\">"
    "<PARAM id=\"usesc\" value=\"0.0\"/><PARAM id=\"usemidi\" value=\"1.0\"/><PARAM id=\"usepat\" value=\"1.0\"/>"
    "<PARAM id=\"thr\" value=\"-41.5\"/><PARAM id=\"scfreq\" value=\"120.0\"/><PARAM id=\"mingap\" value=\"90.0\"/>"
    "<PARAM id=\"midinote\" value=\"38.0\"/><PARAM id=\"pattern\" value=\"4681.0\"/><PARAM id=\"lenmode\" value=\"1.0\"/>"
    "<PARAM id=\"lensync\" value=\"4.0\"/><PARAM id=\"lenms\" value=\"450.0\"/><PARAM id=\"depth\" value=\"72.5\"/>"
    "<PARAM id=\"att\" value=\"4.0\"/><PARAM id=\"smooth\" value=\"20.0\"/><PARAM id=\"mix\" value=\"80.0\"/>"
    "<PARAM id=\"out\" value=\"-3.0\"/></STATE>";

// Each sequence starts from a new instance. The expected values are not written down: after edits
// to thr, pattern and depth and a block with depth alone, the test does not say what thr becomes,
// only that it is saved once, with a value, and arrives unchanged in the second instance.
const Sequence kSequences[] = {
    { "a block with only the program and curve", { restoreOf ("<STATE program=\"3\" curve=\"0.0000,1.0000;0.5000,0.2000;1.0000,1.0000;\"/>") } },
    { "a partial block after edits",
      { editOf ("thr", -20.0f), editOf ("pattern", 1234.0f), editOf ("depth", 40.0f),
        restoreOf ("<STATE program=\"0\" curve=\"0.0000,0.0000;1.0000,1.0000;\"><PARAM id=\"depth\" value=\"60.0\"/></STATE>") } },
    { "children without values",
      { editOf ("mix", 70.0f), restoreOf ("<STATE program=\"2\" curve=\"0.0000,1.0000;1.0000,0.5000;\"><PARAM id=\"thr\"/><PARAM id=\"pattern\"/><PARAM id=\"mix\"/></STATE>") } },
    { "a program, then a partial block",
      { programOf (5), restoreOf ("<STATE program=\"5\" curve=\"0.0000,1.0000;1.0000,0.2000;\"><PARAM id=\"out\" value=\"2.5\"/></STATE>") } },
    { "a partial block, then a program", { restoreOf ("<STATE program=\"1\"><PARAM id=\"att\" value=\"7.0\"/></STATE>"), programOf (9) } },
    { "a whole block, then edits", { restoreOf (kFullBlock), editOf ("smooth", 50.0f), editOf ("usesc", 1.0f) } },
    { "a whole block restored twice", { restoreOf (kFullBlock), restoreOf (kFullBlock) } },
};

/** Other settings in everything: program, every parameter, the curve. */
void moveAway (Format& f)
{
    // The program goes first so that the block's values are the last word. For CLAP this call does
    // nothing, and the program attribute in the block has to do the work.
    f.changeProgram (11);
    f.restoreBlock (blockOf ("<STATE program=\"11\" curve=\"0.0000,0.3000;0.4000,0.9000;1.0000,0.1000;\">"
                             "<PARAM id=\"usesc\" value=\"0.0\"/><PARAM id=\"usemidi\" value=\"1.0\"/><PARAM id=\"usepat\" value=\"1.0\"/>"
                             "<PARAM id=\"thr\" value=\"-12.0\"/><PARAM id=\"scfreq\" value=\"900.0\"/><PARAM id=\"mingap\" value=\"300.0\"/>"
                             "<PARAM id=\"midinote\" value=\"60.0\"/><PARAM id=\"pattern\" value=\"65535.0\"/><PARAM id=\"lenmode\" value=\"1.0\"/>"
                             "<PARAM id=\"lensync\" value=\"5.0\"/><PARAM id=\"lenms\" value=\"1500.0\"/><PARAM id=\"depth\" value=\"10.0\"/>"
                             "<PARAM id=\"att\" value=\"30.0\"/><PARAM id=\"smooth\" value=\"150.0\"/><PARAM id=\"mix\" value=\"5.0\"/>"
                             "<PARAM id=\"out\" value=\"9.0\"/></STATE>"));
}

// F is one of the concrete formats, not the base, so that both instances share a type and the VST3
// check at the end can reach its own member.
template <typename F>
void checkSequences()
{
    for (const auto& sequence : kSequences)
    {
        SCOPED_TRACE (sequence.name);
        F a, b;
        // Without this, b would still have its defaults, and a value the copy failed to carry
        // could match by chance. Now a lost depth of 72.5 would show as something else, such as
        // the 10 set here.
        moveAway (b);

        for (const auto& step : sequence.steps)
        {
            switch (step.kind)
            {
                case Step::restore: a.restoreBlock (blockOf (step.text)); break;
                case Step::program: a.changeProgram ((int) step.value); break;
                case Step::edit:    a.edit (step.text, step.value); break;
            }
        }

        // Taken before hostValues, which for LV2 runs a further block.
        const auto saved = readBlock (a.pluginBlock());
        ASSERT_TRUE (saved.readable);
        // With the loop below, this fixes the exact set: every known ID is present and there is no
        // room for an unknown one. A failed assertion here also skips the remaining sequences.
        ASSERT_EQ (saved.values.size(), (size_t) kNumParameters) << describe (saved);

        for (const char* id : kParameterIds)
        {
            const auto found = saved.values.find (id);
            ASSERT_NE (found, saved.values.end()) << id;
            // Exactly one child per ID; a restore that appended children instead of replacing them
            // would give two.
            ASSERT_EQ (found->second.size(), 1u) << id << " in " << describe (saved);
            EXPECT_FALSE (std::isnan (found->second[0])) << id << " saved without a value: " << describe (saved);
        }

        // The saved values are the ones the host reads.
        for (const auto& [id, value] : a.hostValues())
            EXPECT_EQ ((float) saved.values.at (id)[0], value) << id;

        a.copyStateTo (b);
        // Read back from b's own save, so the comparison covers program and curve as well as the
        // values.
        const auto restored = readBlock (b.pluginBlock());
        EXPECT_TRUE (restored == saved) << "saved:    " << describe (saved) << "\nrestored: " << describe (restored);

        // Runs no iteration for VST3, whose hostValues is empty; there the block comparison and
        // the program check below carry the test.
        for (const auto& [id, value] : b.hostValues())
            EXPECT_EQ (value, (float) saved.values.at (id)[0]) << id;

        // The branch must be constexpr: Clap and Lv2 have no plugin member, and the discarded
        // branch is not compiled for them.
        if constexpr (std::is_same_v<F, Vst3>)
            EXPECT_EQ (b.plugin->instance().getCurrentProgram(), saved.program.getIntValue());
    }
}

} // namespace

TEST (StateAcrossInstances, Vst3GivesAnotherInstanceEverySavedValue) { checkSequences<Vst3>(); }
// Program steps do nothing here, so "a program, then a partial block" comes down to the partial
// block alone.
TEST (StateAcrossInstances, ClapGivesAnotherInstanceEverySavedValue) { checkSequences<Clap>(); }
TEST (StateAcrossInstances, Lv2GivesAnotherInstanceEverySavedValue)  { checkSequences<Lv2>(); }
