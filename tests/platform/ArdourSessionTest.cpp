#include "PluginRendering.h"
#include "TemporaryFolder.h"

#include "curve/FactoryPrograms.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

// The LV2 bundle in Ardour 7 or 8, headless (ardour7-lua or ardour8-lua with the
// dummy backend), set up as a user would: a pad track through the plug-in, a kick
// track with a sidechain send to it, the session tempo, an export of the master.
// tests/ardour/session.lua builds the session; the exported levels are compared with
// the VST3 module rendering the same signals at the same transport.

namespace
{
using namespace quillfen::test;

const juce::File sourceDir { QUILLFEN_SOURCE_DIR };
const juce::File lv2Bundle { QUILLFEN_TEST_LV2_BUNDLE };
constexpr float kPad = 0.5f;
constexpr int kAttempts = 4;

/** The headless Ardour that is installed: Debian 12 has Ardour 7 (ardour7-lua), Debian 13
    Ardour 8 (ardour8-lua). Each reads scripts and export presets from its own folder
    in the user's configuration, named "ardour" and its major version.
*/
struct ArdourLua
{
    juce::String program, configName;
};

std::optional<ArdourLua> findArdourLua()
{
    const auto path = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", "");

    for (const auto* name : { "ardour8", "ardour7" })
        for (const auto& folder : path)
            if (juce::File::isAbsolutePath (folder) && juce::File (folder).getChildFile (juce::String (name) + "-lua").existsAsFile())
                return ArdourLua { juce::String (name) + "-lua", name };

    return {};
}

/** The kick track's signal at session samples start .. start + length, as the
    test signal script computes it (in double, stored as float).
*/
std::vector<float> ardourKicks (int64_t start, int length, int first, int spacing)
{
    std::vector<float> kicks ((size_t) length, 0.0f);
    const double level = (double) 0.8f;        // the script's level control is a float

    for (int s = 0; s < length && spacing > 0; ++s)
    {
        const auto position = start + s;

        if (position < first)
            continue;

        const auto i = (double) ((position - first) % spacing);

        if (i < 4800.0)
            kicks[(size_t) s] = (float) (level * std::exp (-i / 1200.0)
                                         * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / kRenderRate));
    }

    return kicks;
}

struct ArdourSession : ::testing::Test
{
    void SetUp() override
    {
        const auto found = findArdourLua();
        ASSERT_TRUE (found.has_value()) << "neither ardour8-lua nor ardour7-lua is on PATH (Debian package ardour)";
        ardour = *found;

        const auto config = root.folder.getChildFile ("config").getChildFile (ardour.configName);
        const auto tests = sourceDir.getChildFile ("tests/ardour");
        ASSERT_TRUE (config.getChildFile ("scripts").createDirectory());
        ASSERT_TRUE (config.getChildFile ("export").createDirectory());
        ASSERT_TRUE (tests.getChildFile ("quillfen_test_signal.lua").copyFileTo (config.getChildFile ("scripts/quillfen_test_signal.lua")));
        ASSERT_TRUE (tests.getChildFile ("quillfen-float.preset").copyFileTo (config.getChildFile ("export/quillfen-float.preset")));

        // The bundle alone on LV2_PATH.
        ASSERT_TRUE (root.folder.getChildFile ("lv2").createDirectory());
        ASSERT_TRUE (lv2Bundle.createSymbolicLink (root.folder.getChildFile ("lv2").getChildFile (lv2Bundle.getFileName()), true));
        ASSERT_TRUE (root.folder.getChildFile ("home").createDirectory());
    }

    /** Runs the session script once more until it ends other than by a signal:
        Ardour 7.3's ardour7-lua sometimes dies of heap corruption after an export.
        Returns the left channel of the export, empty when the run failed.
    */
    std::vector<float> runArdour (const juce::StringPairArray& settings, bool reopen = false)
    {
        const auto session = root.folder.getChildFile ("session");

        for (int attempt = 1; attempt <= kAttempts; ++attempt)
        {
            const auto exportFolder = root.folder.getChildFile ("export-" + juce::String (++runs));
            exportFolder.createDirectory();

            if (! reopen)
                session.deleteRecursively();

            juce::StringArray command { "env",
                                        "HOME=" + root.folder.getChildFile ("home").getFullPathName(),
                                        "XDG_CONFIG_HOME=" + root.folder.getChildFile ("config").getFullPathName(),
                                        "LV2_PATH=" + root.folder.getChildFile ("lv2").getFullPathName(),
                                        "QUILLFEN_SESSION_DIR=" + session.getFullPathName(),
                                        "QUILLFEN_REOPEN=" + juce::String (reopen ? "1" : "0"),
                                        "QUILLFEN_EXPORT=" + exportFolder.getChildFile ("render.wav").getFullPathName() };

            for (const auto& key : settings.getAllKeys())
                command.add (key + "=" + settings[key]);

            // The shell reports how the run ended: 128 + n for signal n.
            command.addArray ({ "sh", "-c", "timeout 300 \"$0\" \"$1\"; echo \"quillfen-exit-status $?\"", ardour.program,
                                sourceDir.getChildFile ("tests/ardour/session.lua").getFullPathName() });

            juce::ChildProcess child;

            if (! child.start (command))
            {
                ADD_FAILURE() << "cannot start " << ardour.program;
                return {};
            }

            lastOutput = child.readAllProcessOutput();
            const auto status = lastOutput.fromLastOccurrenceOf ("quillfen-exit-status ", false, false).getIntValue();

            // The script's own failure is no crash to retry (Ardour 8 can abort on its
            // way out after one).
            const auto scriptFailed = lastOutput.contains ("quillfen-error");

            if (status > 128 && status < 128 + 65 && ! scriptFailed && attempt < kAttempts)
            {
                std::cout << ardour.program << " ended by signal " << (status - 128) << " (attempt " << attempt
                          << " of " << kAttempts << "); retrying" << std::endl;
                ++retries;
                continue;
            }

            if (status != 0 || ! lastOutput.contains ("quillfen-exported"))
            {
                ADD_FAILURE() << ardour.program << " exit status " << status << ":\n" << lastOutput;
                return {};
            }

            const auto wavs = exportFolder.findChildFiles (juce::File::findFiles, false, "*.wav");

            if (wavs.size() != 1)
            {
                ADD_FAILURE() << "no single export in " << exportFolder.getFullPathName() << ":\n" << lastOutput;
                return {};
            }

            return readLeft (wavs[0]);
        }

        return {};
    }

    static std::vector<float> readLeft (const juce::File& wav)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        const auto* left = buffer.getReadPointer (0);
        return { left, left + buffer.getNumSamples() };
    }

    /** The VST3 module over the same signals, the transport rolling from `start`. */
    std::vector<float> vst3Reference (double bpm, int64_t start, const std::vector<float>& kicks,
                                      const std::vector<std::pair<juce::String, float>>& parameters = {}, int program = -1)
    {
        auto vst3 = loadVst3WithSidechain();

        if (vst3 == nullptr)
            return {};

        if (program >= 0)
            vst3->setCurrentProgram (program);

        for (const auto& [id, value] : parameters)
            setPlain (*vst3, id, value);

        RollingTransport transport (bpm);
        transport.positionAt = [start] (int blockStart) { return start + blockStart; };
        vst3->setPlayHead (&transport);
        auto out = renderWithSidechain (*vst3, kPad, kicks, &transport);
        vst3->setPlayHead (nullptr);
        return out;
    }

    /** Every dip, as deep as the reference's to 0.01 dB, and the whole signal close. */
    static void expectSameDucks (const std::vector<float>& out, const std::vector<float>& reference,
                                 const std::vector<int>& dips, int window)
    {
        ASSERT_EQ (out.size(), reference.size());

        for (const int dip : dips)
        {
            SCOPED_TRACE (dip);
            const auto depth = juce::Decibels::gainToDecibels (lowestGain (out, kPad, dip, dip + window));
            const auto expected = juce::Decibels::gainToDecibels (lowestGain (reference, kPad, dip, dip + window));
            EXPECT_LT (expected, -20.0f);
            EXPECT_NEAR (depth, expected, 0.01f);
        }

        EXPECT_LT (largestDifference (out, reference), 1.0e-4f);
    }

    ArdourLua ardour;
    TemporaryFolder root;
    juce::String lastOutput;
    int runs = 0, retries = 0;
};

juce::StringPairArray settingsOf (std::initializer_list<std::pair<const char*, juce::String>> pairs)
{
    juce::StringPairArray settings;
    for (const auto& [key, value] : pairs)
        settings.set (key, value);
    return settings;
}

//==============================================================================
TEST_F (ArdourSession, SidechainSendDucksEveryKickAsTheVst3Does)
{
    constexpr int length = 4 * 48000;
    const auto out = runArdour (settingsOf ({ { "QUILLFEN_BPM", "120" }, { "QUILLFEN_KICK_FIRST", "6000" },
                                              { "QUILLFEN_KICK_SPACING", "24000" },
                                              { "QUILLFEN_EXPORT_LENGTH", juce::String (length) } }));
    ASSERT_EQ ((int) out.size(), length) << lastOutput;

    EXPECT_TRUE (lastOutput.contains ("quillfen-sidechain-ports 2")) << lastOutput;
    EXPECT_EQ (lowestGain (out, kPad, 0, 6000), 1.0f);

    std::vector<int> kicks;
    for (int kick = 6000; kick + 24000 <= length; kick += 24000)
        kicks.push_back (kick);

    expectSameDucks (out, vst3Reference (120.0, 0, ardourKicks (0, length, 6000, 24000)), kicks, 4800);
}

// At 90 BPM a synced quarter note lasts 32000 samples, 120 BPM's 24000 no longer.
TEST_F (ArdourSession, SyncedLengthFollowsTheSessionTempo)
{
    constexpr int length = 4 * 48000;
    const auto out = runArdour (settingsOf ({ { "QUILLFEN_BPM", "90" }, { "QUILLFEN_KICK_FIRST", "6000" },
                                              { "QUILLFEN_KICK_SPACING", "48000" },
                                              { "QUILLFEN_EXPORT_LENGTH", juce::String (length) } }));
    ASSERT_EQ ((int) out.size(), length) << lastOutput;

    for (int kick = 6000; kick + 48000 <= length; kick += 48000)
    {
        SCOPED_TRACE (kick);
        EXPECT_LT (lowestGain (out, kPad, kick + 26000, kick + 28000), 0.95f);
        EXPECT_GT (lowestGain (out, kPad, kick + 34000, kick + 48000), 0.99f);
    }

    expectSameDucks (out, vst3Reference (90.0, 0, ardourKicks (0, length, 6000, 48000)), { 6000, 54000, 102000 }, 4800);
}

// Pattern 257 (steps 0 and 8) with the sidechain trigger off, exported from 1.25 s:
// the export locates there, between steps, and the next set step is quarter note 4.
TEST_F (ArdourSession, PatternFiresOnItsStepsFromALocate)
{
    constexpr int start = 60000, length = 150000;
    const auto out = runArdour (settingsOf ({ { "QUILLFEN_BPM", "120" }, { "QUILLFEN_KICK_SPACING", "0" },
                                              { "QUILLFEN_SET", "usesc=0 usepat=1 pattern=257" },
                                              { "QUILLFEN_EXPORT_START", juce::String (start) },
                                              { "QUILLFEN_EXPORT_LENGTH", juce::String (length) } }));
    ASSERT_EQ ((int) out.size(), length) << lastOutput;

    EXPECT_GT (lowestGain (out, kPad, 0, 96000 - start - 100), 0.5f);

    const auto reference = vst3Reference (120.0, start, std::vector<float> (length, 0.0f),
                                          { { "usesc", 0.0f }, { "usepat", 1.0f }, { "pattern", 257.0f } });
    expectSameDucks (out, reference, { 96000 - start, 144000 - start, 192000 - start }, 4800);
}

// A factory preset loaded in Ardour, the session saved, then opened and exported
// again in a new process.
TEST_F (ArdourSession, PresetSelectsItsProgramAndTheReopenedSessionRendersTheSame)
{
    constexpr int program = 6;      // "Half-Time - Kick on 1 and 3 (SC + Pattern)"
    constexpr int length = 4 * 48000;
    const auto settings = settingsOf ({ { "QUILLFEN_BPM", "120" }, { "QUILLFEN_KICK_FIRST", "6000" },
                                        { "QUILLFEN_KICK_SPACING", "24000" },
                                        { "QUILLFEN_PRESET", quillfen::kFactoryPrograms[program].name },
                                        { "QUILLFEN_EXPORT_LENGTH", juce::String (length) } });

    const auto first = runArdour (settings);
    ASSERT_EQ ((int) first.size(), length) << lastOutput;

    const auto reopened = runArdour (settings, true);
    ASSERT_EQ ((int) reopened.size(), length) << lastOutput;
    EXPECT_EQ (reopened, first);

    std::vector<int> kicks;
    for (int kick = 6000; kick + 24000 <= length; kick += 24000)
        kicks.push_back (kick);

    expectSameDucks (first, vst3Reference (120.0, 0, ardourKicks (0, length, 6000, 24000), {}, program), kicks, 4800);
}

} // namespace
