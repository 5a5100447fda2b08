#pragma once

// Shared by the host tests: the built VST3 module loaded through JUCE's VST3
// hosting, prepared with a layout and driven block by block as a DAW drives it.

#include "hosting/HostedPlugin.h"
#include "plugin/QuillfenSidechain.h"
#include "support/ProcessorHarness.h"   // the state block helpers xmlOf and wrap
#include "tools/render/RenderSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace quillfen::test
{

/** The module under test: the build's, or an installed copy named by QUILLFEN_TEST_VST3_BUNDLE. */
inline juce::File moduleBundle()
{
    const auto installed = juce::SystemStats::getEnvironmentVariable ("QUILLFEN_TEST_VST3_BUNDLE", {});
    return juce::File (installed.isNotEmpty() ? installed : juce::String (QUILLFEN_TEST_VST3_BUNDLE));
}

inline std::unique_ptr<hosting::HostedPlugin> loadModule()
{
    juce::String error;
    auto plugin = hosting::HostedPlugin::load (moduleBundle(), error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Renders a mono signal (fed to both channels, no sidechain) through a loaded module
    with automation sent as the render tool and a DAW send it: each lane's value at
    time 0 is set before prepare, then before every block the value at the block's
    first sample, whenever it differs from the last one sent. Returns the left output;
    sent, when given, receives each block start that carried a change with the
    normalised value the host sent.
*/
inline std::vector<float> renderAutomated (hosting::HostedPlugin& plugin, const std::vector<float>& signal,
                                           const std::vector<render::AutomationLane>& lanes, double rate, int blockSize,
                                           std::vector<std::pair<int, float>>* sent = nullptr)
{
    std::vector<float> last (lanes.size(), -1.0f);

    const auto send = [&] (int start)
    {
        for (size_t k = 0; k < lanes.size(); ++k)
        {
            auto* parameter = plugin.parameter (lanes[k].id);
            EXPECT_NE (parameter, nullptr) << lanes[k].id;
            char text[64];
            std::snprintf (text, sizeof (text), "%.17g", render::automationValueAt (lanes[k], start / rate));
            const auto normalised = hosting::HostedPlugin::normalisedForPlain (*parameter, text);
            EXPECT_TRUE (normalised.has_value()) << lanes[k].id;

            if (normalised.has_value() && *normalised != last[k])
            {
                parameter->setValueNotifyingHost (*normalised);
                last[k] = *normalised;

                if (sent != nullptr && start > 0)
                    sent->emplace_back (start, *normalised);
            }
        }
    };

    // A host sets a session's values with its transport stopped. JUCE's VST3 client
    // layer hands a value to the processor at once only then; while the last block
    // it saw was playing, the value comes with the next block instead.
    EXPECT_TRUE (plugin.setLayout (false));
    const bool playing = plugin.playHead.playing;
    plugin.playHead.playing = false;
    plugin.prepare (rate, blockSize);
    plugin.render (juce::AudioBuffer<float> (1, 1), nullptr, {}, 1);
    plugin.playHead.playing = playing;

    send (0);
    plugin.prepare (rate, blockSize);

    juce::AudioBuffer<float> main (1, (int) signal.size());
    main.copyFrom (0, 0, signal.data(), (int) signal.size());
    const auto out = plugin.render (main, nullptr, {}, blockSize, {}, [&] (int start) { if (start > 0) send (start); });
    return { out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples() };
}

/** A loaded module with a chosen layout; render() prepares it once and processes signals. */
struct HostedModule : ::testing::Test
{
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;
    static constexpr int kQuarter = 24000;  // samples per quarter note at 120 BPM

    std::unique_ptr<hosting::HostedPlugin> plugin = loadModule();

    void SetUp() override { ASSERT_NE (plugin, nullptr); }

    void set (const char* id, double plain) { ASSERT_TRUE (plugin->setPlain (id, plain)) << id; }

    /** Prepares (with a sidechain when one is given) and renders; returns the left output. */
    std::vector<float> render (const std::vector<float>& main,
                               const std::vector<float>& sidechain = {},
                               const juce::MidiBuffer& midi = {},
                               hosting::HostedPlugin* target = nullptr)
    {
        auto& p = target != nullptr ? *target : *plugin;
        const bool withSidechain = ! sidechain.empty();
        EXPECT_TRUE (p.setLayout (withSidechain));
        p.prepare (kRate, kBlock);

        const auto mainBuffer = toBuffer (main);
        const auto sidechainBuffer = toBuffer (sidechain);
        const auto out = p.render (mainBuffer, withSidechain ? &sidechainBuffer : nullptr, midi, kBlock);
        return { out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples() };
    }

    static juce::AudioBuffer<float> toBuffer (const std::vector<float>& samples)
    {
        juce::AudioBuffer<float> buffer (1, (int) samples.size());

        for (int i = 0; i < (int) samples.size(); ++i)
            buffer.setSample (0, i, samples[(size_t) i]);

        return buffer;
    }

    static std::vector<float> constant (int samples, float value = 0.5f)
    {
        return std::vector<float> ((size_t) samples, value);
    }

    /** Deterministic full-band test signal within +-0.5. */
    static std::vector<float> noise (int samples)
    {
        juce::Random random (1234);
        std::vector<float> signal ((size_t) samples);

        for (auto& s : signal)
            s = random.nextFloat() - 0.5f;

        return signal;
    }

    /** Decaying 60 Hz sine bursts, 100 ms long, one at each start sample. */
    static std::vector<float> kicks (int samples, const std::vector<int>& starts)
    {
        std::vector<float> signal ((size_t) samples, 0.0f);
        const int length = (int) (0.1 * kRate);

        for (int start : starts)
            for (int i = 0; i < length && start + i < samples; ++i)
                signal[(size_t) (start + i)] = 0.8f * std::exp (-i / (0.03f * (float) kRate))
                                               * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / kRate);
        return signal;
    }

    static std::vector<int> every (int first, int step, int samples)
    {
        std::vector<int> starts;

        for (int s = first; s < samples; s += step)
            starts.push_back (s);

        return starts;
    }

    /** Where the gain (out / in) first falls below 0.5 after having been above 0.9. */
    static std::vector<int> duckStarts (const std::vector<float>& out, const std::vector<float>& in)
    {
        std::vector<int> starts;
        bool armed = true;

        for (size_t i = 0; i < out.size(); ++i)
        {
            const float gain = out[i] / in[i];

            if (armed && gain < 0.5f)
            {
                starts.push_back ((int) i);
                armed = false;
            }
            else if (gain > 0.9f)
            {
                armed = true;
            }
        }

        return starts;
    }

    static float minGain (const std::vector<float>& out, const std::vector<float>& in, int from, int to)
    {
        float lowest = 1.0e9f;

        for (int i = from; i < to; ++i)
            lowest = std::min (lowest, out[(size_t) i] / in[(size_t) i]);

        return lowest;
    }
};


/** A name for a scratch folder of the running case alone: ctest runs the cases as
    parallel processes, so a shared name would let one case delete another's files.
*/
inline juce::String scratchName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return juce::String (info != nullptr ? info->name() : "case") + "-"
         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

#ifdef QUILLFEN_RENDER_TOOL
/** Runs the built render tool in a scratch folder of the case's own. */
class RenderToolFixture : public ::testing::Test
{
protected:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quillfen-render-" + scratchName(), "", false);

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    struct Run
    {
        int exitCode;
        juce::String output;
    };

    /** Runs the built tool; output is its stdout, or its stderr when errors is true. */
    static Run run (juce::StringArray args, bool errors = false, bool withoutDisplay = false)
    {
        args.insert (0, QUILLFEN_RENDER_TOOL);

        if (withoutDisplay)
        {
            args.insert (0, "DISPLAY");
            args.insert (0, "-u");
            args.insert (0, "/usr/bin/env");
        }

        juce::ChildProcess process;
        EXPECT_TRUE (process.start (args, errors ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut));
        auto output = process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (120000));
        return { (int) process.getExitCode(), output };
    }

    /** Every entry of the scratch folder, hidden ones included: that is where unfinished output would hide. */
    juce::StringArray files() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }
};
#endif

} // namespace quillfen::test
