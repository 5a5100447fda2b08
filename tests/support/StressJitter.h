#pragma once

// Test-only: varies how a stress test's threads meet, so a rare interleaving comes up
// in fewer runs. Off unless QUILLFEN_STRESS_JITTER is set; QUILLFEN_STRESS_SEED picks
// the seed (else the clock does), and describe() names it so that a failing run's
// perturbation can be given again. Two kinds:
// - points a test's own threads pass (between blocks, between host calls), where a
//   thread goes on at once, yields, or spins a random while;
// - a nudger that stops the process's other threads at random moments, with a signal
//   whose handler spins, so a thread is caught anywhere in its work: inside a block,
//   inside a save, inside the module's own timer and message threads.
// The plug-in's code is untouched: only the schedule around it changes.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillfen::test
{

class StressJitter
{
public:
    static StressJitter fromEnvironment()
    {
        StressJitter jitter;
        const char* on = std::getenv ("QUILLFEN_STRESS_JITTER");
        jitter.on = on != nullptr && *on != '\0' && *on != '0';

        if (const char* seed = std::getenv ("QUILLFEN_STRESS_SEED"); seed != nullptr && *seed != '\0')
            jitter.seedValue = (uint32_t) std::strtoul (seed, nullptr, 10);
        else
            jitter.seedValue = (uint32_t) std::chrono::steady_clock::now().time_since_epoch().count();

        return jitter;
    }

    bool enabled() const noexcept   { return on; }
    uint32_t seed() const noexcept  { return seedValue; }

    juce::String describe() const
    {
        return on ? "thread jitter on, QUILLFEN_STRESS_SEED=" + juce::String (seedValue) : juce::String ("thread jitter off");
    }

    /** One thread's points, on its own stream of the seed. */
    class Stream
    {
    public:
        Stream() = default;
        Stream (bool enabled, uint32_t seed) : on (enabled), rng (seed) {}

        /** Goes on at once about half the time, else yields or spins up to a few tens of microseconds. */
        void point()
        {
            if (! on)
                return;

            const auto roll = rng() % 8;

            if (roll < 4)
                return;

            if (roll < 6)
            {
                std::this_thread::yield();
                return;
            }

            for (volatile uint32_t i = 0, n = rng() % 20000; i < n; ++i) {}
        }

    private:
        bool on = false;
        std::mt19937 rng;
    };

    Stream stream (uint32_t salt) const  { return { on, seedValue * 2654435761u + salt }; }

private:
    bool on = false;
    uint32_t seedValue = 0;
};

/** While it lives (and its jitter is on), stops a random thread of the process other than
    its own every few hundred microseconds for a random short spin. The pause between
    nudges only paces them: nothing waits for a nudge.
*/
class ThreadNudger
{
public:
    explicit ThreadNudger (const StressJitter& jitter)
    {
        if (! jitter.enabled())
            return;

        installHandler (jitter.seed());
        thread = std::thread ([this, rng = std::mt19937 (jitter.seed() ^ 0x9e3779b9u)]() mutable { run (rng); });
    }

    ~ThreadNudger()
    {
        stopping.store (true);

        if (thread.joinable())
            thread.join();
    }

    long long nudges() const noexcept  { return sent.load(); }

private:
    static constexpr int kSignal = SIGURG;   // ignored by default, and by nothing here

    static std::atomic<uint32_t>& handlerState()
    {
        static std::atomic<uint32_t> state { 1 };
        return state;
    }

    static void onNudge (int)
    {
        const int savedErrno = errno;
        auto& state = handlerState();
        auto x = state.load (std::memory_order_relaxed);
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state.store (x, std::memory_order_relaxed);

        for (volatile uint32_t i = 0, n = x % 50000; i < n; ++i) {}

        if ((x & 3) == 0)
            sched_yield();

        errno = savedErrno;
    }

    static void installHandler (uint32_t seed)
    {
        handlerState().store (seed | 1u);
        struct sigaction action {};
        action.sa_handler = onNudge;
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);
        sigaction (kSignal, &action, nullptr);
    }

    static std::vector<pid_t> threadsOfThisProcess()
    {
        std::vector<pid_t> ids;

        if (DIR* dir = opendir ("/proc/self/task"))
        {
            while (const dirent* entry = readdir (dir))
                if (const auto id = (pid_t) std::atol (entry->d_name); id > 0)
                    ids.push_back (id);

            closedir (dir);
        }

        return ids;
    }

    void run (std::mt19937& rng)
    {
        const auto self = (pid_t) syscall (SYS_gettid);
        const auto process = getpid();

        while (! stopping.load())
        {
            const auto ids = threadsOfThisProcess();

            if (ids.size() > 1)
            {
                const auto target = ids[rng() % ids.size()];

                if (target != self && syscall (SYS_tgkill, process, target, kSignal) == 0)
                    ++sent;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (50 + rng() % 450));
        }
    }

    std::atomic<bool> stopping { false };
    std::atomic<long long> sent { 0 };
    std::thread thread;
};

} // namespace quillfen::test
