#pragma once

// What each thread of this process has done so far, read from /proc/self/task (Linux):
// its name, how often it went to sleep of its own accord (each such sleep ends in a
// wake-up) and the CPU time it ran.

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <dirent.h>

namespace quillfen::test
{

struct ThreadStats
{
    std::string name;
    long long voluntary = 0;
    double cpuSeconds = 0.0;
};

/** Every thread's figures, by thread ID. */
inline std::map<int, ThreadStats> readThreads()
{
    std::map<int, ThreadStats> threads;
    DIR* folder = ::opendir ("/proc/self/task");

    if (folder == nullptr)
        return threads;

    while (const auto* entry = ::readdir (folder))
    {
        const int id = std::atoi (entry->d_name);

        if (id <= 0)
            continue;

        const std::string task = std::string ("/proc/self/task/") + entry->d_name;
        ThreadStats stats;
        std::ifstream status (task + "/status");

        for (std::string line; std::getline (status, line);)
        {
            if (line.rfind ("Name:\t", 0) == 0)
                stats.name = line.substr (6);
            else if (line.rfind ("voluntary_ctxt_switches:\t", 0) == 0)
                stats.voluntary = std::atoll (line.c_str() + 25);
        }

        // The first field is the time spent on the CPU, in nanoseconds.
        std::ifstream schedstat (task + "/schedstat");
        long long nanoseconds = 0;

        if (schedstat >> nanoseconds)
            stats.cpuSeconds = (double) nanoseconds * 1.0e-9;

        threads[id] = stats;
    }

    ::closedir (folder);
    return threads;
}

} // namespace quillfen::test
