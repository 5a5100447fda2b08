/*
 * Runs an external inspector program on the built plugin module, parses the JSON it prints and
 * compares the plugin's identity, ports, note dialects, parameter names and extensions with fixed
 * values. The test launches the inspector once and then only walks down the parsed tree. Counts
 * are asserted before the entries behind them are read, so a wrong count ends the test instead of
 * producing a string of follow-on failures.
 */
#include "ClapTestSupport.h"

// clap-info, the CLAP community's inspector, loads the module as a host of its own
// and reports what it finds as JSON. The build always makes it (from third_party/).

namespace
{
juce::var clapInfo()
{
    juce::ChildProcess process;
    EXPECT_TRUE (process.start (juce::StringArray { QUILLFEN_CLAP_INFO, QUILLFEN_TEST_CLAP_MODULE }));
    // The output is read to its end before the wait. The other way round, a child that fills the
    // pipe would stall until someone drained it, and the wait would time out.
    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (60000));
    EXPECT_EQ (process.getExitCode(), 0u) << output;
    // Text that is not valid JSON parses to a void value. Its plugin count then reads as 0, so the
    // caller's first assertion stops the test.
    return juce::JSON::parse (output);
}

juce::StringArray strings (const juce::var& list)
{
    juce::StringArray out;

    // A missing or non-array value gives an empty list, so the caller's comparison fails instead
    // of dereferencing null.
    if (auto* array = list.getArray())
        for (const auto& v : *array)
            out.add (v.toString());

    return out;
}
} // namespace

TEST (ClapInfo, ReportsTheDescriptorPortsNotesParametersAndState)
{
    const auto info = clapInfo();
    ASSERT_EQ ((int) info["plugin_count"], 1);

    const auto plugin = info["plugins"][0];
    const auto descriptor = plugin["descriptor"];
    EXPECT_EQ (descriptor["id"].toString(), "example.quillfen.sidechain");
    EXPECT_EQ (descriptor["name"].toString(), "Quillfen Sidechain");
    EXPECT_EQ (descriptor["vendor"].toString(), "Quillfen");
    EXPECT_EQ (descriptor["version"].toString(), "1.3.0");
    // This comparison depends on order: the same three features listed differently would fail.
    EXPECT_EQ (strings (descriptor["features"]), (juce::StringArray { "audio-effect", "compressor", "stereo" }));

    const auto ext = plugin["extensions"];
    const auto audio = ext["clap.audio-ports"];
    ASSERT_EQ ((int) audio["input-port-count"], 2);
    ASSERT_EQ ((int) audio["output-port-count"], 1);

    struct Port { juce::var port; const char* name; bool main; };
    for (const auto& p : { Port { audio["input-ports"][0], "Input", true },
                           Port { audio["input-ports"][1], "Sidechain", false },
                           Port { audio["output-ports"][0], "Output", true } })
    {
        EXPECT_EQ (p.port["name"].toString(), p.name);
        EXPECT_EQ ((int) p.port["channel-count"], 2) << p.name;
        EXPECT_EQ (p.port["port-type"].toString(), "stereo") << p.name;
        // Both sides are booleans, so the test also fails if the sidechain port carries the main
        // flag.
        EXPECT_EQ (strings (p.port["flags"]["fields"]).contains ("CLAP_AUDIO_PORT_IS_MAIN"), p.main) << p.name;
    }

    const auto notes = ext["clap.note-ports"];
    ASSERT_EQ ((int) notes["input-port-count"], 1);
    EXPECT_EQ ((int) notes["output-port-count"], 0);
    const auto dialects = strings (notes["input-ports"][0]["dialects"]);
    EXPECT_TRUE (dialects.contains ("CLAP_NOTE_DIALECT_CLAP")) << dialects.joinIntoString (",");
    EXPECT_TRUE (dialects.contains ("CLAP_NOTE_DIALECT_MIDI")) << dialects.joinIntoString (",");

    // The order matters as well as the wording, because entry i is compared with the parameter the
    // inspector lists at index i.
    const juce::StringArray names { "Trigger: Audio Sidechain", "Trigger: MIDI", "Trigger: Pattern", "SC Threshold",
                                    "SC Kick Filter", "Min Gap", "MIDI Note (-1 = any)", "Pattern", "Length Mode",
                                    "Length (sync)", "Length (ms)", "Depth", "Attack", "Smooth", "Mix", "Output",
                                    "SC Detector" };
    const auto params = ext["clap.params"];
    ASSERT_EQ ((int) params["param-count"], names.size());

    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (params["param-info"][i]["name"].toString(), names[i]);

    EXPECT_TRUE ((bool) ext["clap.state"]["implemented"]);
    EXPECT_TRUE ((bool) ext["clap.gui"]["implemented"]);
    // This holds only for a module whose GUI offers X11.
    EXPECT_TRUE (strings (ext["clap.gui"]["api_supported"]).contains ("x11"));
}
