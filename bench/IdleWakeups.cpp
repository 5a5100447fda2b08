// How often each thread of a process that has loaded the plug-in, and opened no
// editor, wakes while nothing plays: the voluntary context switches of every thread
// (/proc/self/task/*/status) over a stretch of idle time.
//
//   quillfen-bench-idle-wakeups [vst3] [lv2] [clap] [seconds, default 10]
//
// With no format named it measures all three, one after the other.
// The module is loaded, prepared for 48 kHz and left alone; the host's own thread
// only sleeps. A DAW's idle session pays for every wake-up listed.

#include "Lv2Host.h"
#include "clap/ClapHost.h"
#include "hosting/HostedPlugin.h"
#include "tests/support/ThreadStats.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using quillfen::test::readThreads;

void measure (const char* format, double seconds)
{
    // Let start-up work (the first timer ticks, a display connection) settle first.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto before = readThreads();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto after = readThreads();

    double total = 0.0;
    std::printf ("%s, %.0f s idle, no editor: wake-ups per second by thread\n", format, seconds);

    for (const auto& [id, count] : after)
    {
        const auto was = before.find (id);
        const auto start = was != before.end() ? was->second.voluntary : 0;
        const double perSecond = (double) (count.voluntary - start) / seconds;
        total += perSecond;
        std::printf ("  %7d  %-16s %9.1f\n", id, count.name.c_str(), perSecond);
    }

    std::printf ("  total                     %9.1f\n", total);
}

int hostVst3 (double seconds)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    auto plugin = quillfen::hosting::HostedPlugin::load (juce::File (QUILLFEN_BENCH_VST3_BUNDLE), error);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "VST3: %s\n", error.toRawUTF8());
        return 1;
    }

    plugin->setLayout (true);
    plugin->prepare (48000.0, 512);
    measure ("VST3", seconds);
    return 0;
}

int hostLv2 (double seconds)
{
    quillfen::test::Lv2Host host (QUILLFEN_BENCH_LV2_BUNDLE, QUILLFEN_BENCH_LV2URI);

    if (! host.found() || ! host.start (48000.0, 512))
    {
        std::fprintf (stderr, "LV2: %s\n", host.error().c_str());
        return 1;
    }

    measure ("LV2", seconds);
    return 0;
}

int hostClap (double seconds)
{
    std::string error;
    auto module = quillfen::clap::Module::load (QUILLFEN_BENCH_CLAP_MODULE, error);
    auto instance = module != nullptr ? quillfen::clap::Instance::create (*module, "example.quillfen.sidechain", error) : nullptr;

    if (instance == nullptr || ! instance->activate (48000.0, 1, 512))
    {
        std::fprintf (stderr, "CLAP: %s\n", error.c_str());
        return 1;
    }

    measure ("CLAP", seconds);
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> formats;
    double seconds = 10.0;

    // Other arguments (./dev.sh bench passes its own to every benchmark) are ignored.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "vst3" || arg == "lv2" || arg == "clap")
            formats.push_back (arg);
        else if (std::atof (arg.c_str()) > 0.0)
            seconds = std::atof (arg.c_str());
    }

    if (formats.empty())
        formats = { "vst3", "lv2", "clap" };

    int result = 0;

    for (const auto& format : formats)
        result |= format == "vst3" ? hostVst3 (seconds) : format == "lv2" ? hostLv2 (seconds) : hostClap (seconds);

    return result;
}
