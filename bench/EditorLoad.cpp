// What the open editor costs the host: process CPU time over a stretch of wall time
// with the editor closed and open, and how often its window is updated, with the
// built VST3 module loaded through JUCE's VST3 hosting as a DAW loads it. An audio
// thread plays real-time blocks throughout (silence with the transport stopped, or
// a kick on every quarter at 120 BPM); the message loop runs on the main thread.
// Window updates are counted by the X server (Damage extension) over the editor's
// windows, so the figure is what actually reached the screen: the number of 20 ms
// slices of the message loop in which anything was drawn (at most 50 a second).
//
//   quillfen-editor-load [--module path.vst3] [--seconds 10] [--runs 5] [--widths 1000,2000]
//                        [--signals idle,ducking] [--threads 1]
//
// Needs a display (run under xvfb-run). Prints, per width and signal, the medians
// over the runs: CPU % of one core closed and open, their difference, frames/s, and
// how many more context switches a second the process makes with the editor open;
// --threads 1 adds, for the last run of each row, every thread's CPU and wake-ups a
// second with the editor closed and open, so the cost can be told host from plug-in.

#include "hosting/HostedEditor.h"
#include "hosting/HostedPlugin.h"
#include "hosting/WindowCapture.h"
#include "tests/support/ThreadStats.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace quillfen;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;

    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** Context switches of all the process's threads: each is a thread going to sleep or woken. */
    double contextSwitches()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) (usage.ru_nvcsw + usage.ru_nivcsw);
    }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        const auto n = v.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
    }

    /** The sound card: real-time blocks on a thread of their own until stopped. */
    struct AudioThread
    {
        AudioThread (hosting::HostedPlugin& p, bool duckingIn) : plugin (p), ducking (duckingIn)
        {
            plugin.playHead.playing = ducking;
            plugin.playHead.bpm = 120.0;
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        void run()
        {
            juce::AudioBuffer<float> buffer (4, kBlock);
            juce::MidiBuffer midi;
            long long sample = 0;
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                std::chrono::duration<double> (kBlock / kRate));

            while (running.load())
            {
                buffer.clear();

                if (ducking)
                {
                    for (int i = 0; i < kBlock; ++i)
                    {
                        // A 55 Hz kick with a fast decay on every quarter (24000 samples at 120 BPM).
                        const auto t = (double) ((sample + i) % 24000);
                        const auto kick = (float) (0.9 * std::exp (-t / 2400.0) * std::sin (2.0 * 3.141592653589793 * 55.0 * t / kRate));
                        const auto pad = (float) (0.2 * std::sin (2.0 * 3.141592653589793 * 220.0 * (double) (sample + i) / kRate));
                        buffer.setSample (0, i, pad);
                        buffer.setSample (1, i, pad);
                        buffer.setSample (2, i, kick);
                        buffer.setSample (3, i, kick);
                    }
                }

                plugin.process (buffer, midi);

                if (ducking)
                    plugin.playHead.advance (kBlock, kRate);

                sample += kBlock;
                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        hosting::HostedPlugin& plugin;
        const bool ducking;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    /** Counts the frames the X server sees drawn into a window and everything inside it. */
    struct UpdateCounter
    {
        explicit UpdateCounter (unsigned long window)
        {
            display = XOpenDisplay (nullptr);
            int error = 0;

            if (display == nullptr || ! XDamageQueryExtension (display, &eventBase, &error))
                return;

            watch (window);
            XSync (display, False);
        }

        ~UpdateCounter()
        {
            if (display == nullptr)
                return;

            for (auto d : damages)
                XDamageDestroy (display, d);

            XCloseDisplay (display);
        }

        void watch (Window w)
        {
            damages.push_back (XDamageCreate (display, w, XDamageReportNonEmpty));
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, w, &root, &parent, &children, &count) != 0)
                for (unsigned int i = 0; i < count; ++i)
                    watch (children[i]);

            if (children != nullptr)
                XFree (children);
        }

        /** Whether anything was drawn since the last call; every report is re-armed. */
        bool drain()
        {
            if (display == nullptr)
                return false;

            XSync (display, False);
            int n = 0;

            while (XPending (display) > 0)
            {
                XEvent e;
                XNextEvent (display, &e);

                if (e.type == eventBase + XDamageNotify)
                {
                    ++n;
                    XDamageSubtract (display, reinterpret_cast<XDamageNotifyEvent&> (e).damage, None, None);
                }
            }

            return n > 0;
        }

        Display* display = nullptr;
        int eventBase = 0;
        std::vector<Damage> damages;
    };

    struct Sample
    {
        double cpuPercent;
        double updatesPerSecond;
        double switchesPerSecond;
        std::map<int, test::ThreadStats> threadsBefore, threadsAfter;
        double seconds;
    };

    /** One stretch of wall time with the message loop running. */
    Sample measure (double seconds, UpdateCounter* counter)
    {
        if (counter != nullptr)
            counter->drain();

        const auto threads0 = test::readThreads();
        const auto cpu0 = processCpuSeconds();
        const auto switches0 = contextSwitches();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        int updates = 0;

        while (juce::Time::getMillisecondCounterHiRes() - wall0 < seconds * 1000.0)
        {
            hosting::HostedEditor::runFor (20);

            // A slice of 20 ms is shorter than a tick of the editor's timers, so each
            // frame the editor draws shows in a slice of its own.
            if (counter != nullptr)
                updates += counter->drain() ? 1 : 0;
        }

        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
        return { 100.0 * (processCpuSeconds() - cpu0) / wall, updates / wall, (contextSwitches() - switches0) / wall,
                 threads0, test::readThreads(), wall };
    }

    /** Each thread's CPU % of a core and wake-ups a second over a measurement; a thread
        missing from it shows as a dash. */
    void printThreads (const Sample& closed, const Sample& open)
    {
        std::map<int, std::string> names;

        for (const auto* sample : { &closed, &open })
            for (const auto& [id, stats] : sample->threadsAfter)
                names[id] = stats.name;

        std::printf ("       %-8s %-18s %10s %10s %10s %10s\n", "thread", "name", "closed %", "wakes/s", "open %", "wakes/s");

        for (const auto& [id, name] : names)
        {
            std::printf ("       %-8d %-18s", id, name.c_str());

            for (const auto* sample : { &closed, &open })
            {
                const auto was = sample->threadsBefore.find (id);
                const auto now = sample->threadsAfter.find (id);

                if (was == sample->threadsBefore.end() || now == sample->threadsAfter.end())
                {
                    std::printf (" %10s %10s", "-", "-");
                    continue;
                }

                std::printf (" %10.2f %10.1f", 100.0 * (now->second.cpuSeconds - was->second.cpuSeconds) / sample->seconds,
                             (double) (now->second.voluntary - was->second.voluntary) / sample->seconds);
            }

            std::printf ("\n");
        }
    }

    std::vector<int> parseWidths (const juce::String& text)
    {
        std::vector<int> widths;

        for (const auto& part : juce::StringArray::fromTokens (text, ",", {}))
            widths.push_back (part.getIntValue());

        return widths;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    hosting::installHostXErrorHandler();

    juce::String module (QUILLFEN_DEFAULT_VST3_BUNDLE);
    double seconds = 10.0;
    int runs = 5;
    auto widths = parseWidths ("1000,2000");
    juce::String signals ("idle,ducking");
    bool threads = false;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);

        if (key == "--module")       module = value;
        else if (key == "--seconds") seconds = value.getDoubleValue();
        else if (key == "--runs")    runs = value.getIntValue();
        else if (key == "--widths")  widths = parseWidths (value);
        else if (key == "--signals") signals = value;
        else if (key == "--threads") threads = value.getIntValue() != 0;
    }

    juce::String error;
    auto plugin = hosting::HostedPlugin::load (juce::File (module), error);

    if (plugin == nullptr || ! plugin->setLayout (true))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", module.toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    plugin->prepare (kRate, kBlock);
    std::printf ("%s\n%.0f s per measurement, medians of %d runs\n", module.toRawUTF8(), seconds, runs);
    std::printf ("%-6s %-8s %10s %10s %10s %10s %12s\n", "width", "signal", "closed %", "open %", "editor %", "frames/s",
                 "switches/s+");

    for (const bool ducking : { false, true })
    {
        if (! signals.contains (ducking ? "ducking" : "idle"))
            continue;

        AudioThread audio (*plugin, ducking);

        for (const auto width : widths)
        {
            std::vector<double> closed, open, cost, updates, switches;
            Sample lastClosed {}, lastOpen {};

            for (int run = 0; run < runs; ++run)
            {
                const auto without = measure (seconds, nullptr);

                auto editor = hosting::HostedEditor::open (*plugin, error);

                if (editor == nullptr)
                {
                    std::fprintf (stderr, "no editor: %s\n", error.toRawUTF8());
                    return 1;
                }

                editor->resize (width, (int) std::lround (width * 0.69));
                hosting::HostedEditor::runFor (1000);   // opened, sized and painted once

                const auto windowId = (unsigned long) (juce::pointer_sized_uint) editor->editor().getTopLevelComponent()->getWindowHandle();
                UpdateCounter counter (windowId);
                const auto with = measure (seconds, &counter);

                editor.reset();
                hosting::HostedEditor::runFor (500);

                closed.push_back (without.cpuPercent);
                open.push_back (with.cpuPercent);
                cost.push_back (with.cpuPercent - without.cpuPercent);
                updates.push_back (with.updatesPerSecond);
                switches.push_back (with.switchesPerSecond - without.switchesPerSecond);
                lastClosed = without;
                lastOpen = with;
            }

            std::printf ("%-6d %-8s %10.2f %10.2f %10.2f %10.1f %12.0f\n", width, ducking ? "ducking" : "idle",
                         median (closed), median (open), median (cost), median (updates), median (switches));

            if (threads)
                printThreads (lastClosed, lastOpen);

            std::fflush (stdout);
        }
    }

    return 0;
}
