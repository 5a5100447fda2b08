#pragma once

// What the threads of this process are blocked in, read from /proc (Linux). Tests use
// it to see how a message thread waits without timing it: a thread parked in poll()
// with no timeout sleeps until something wakes it; one that polls in a loop never
// shows that.

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace quillfen::test
{

/** Why this process cannot see what its threads wait in, or nullptr when it can: under
    qemu-user (the arm64 tests) /proc shows no guest thread's system call. */
inline const char* threadWaitsUnseen()
{
   #if QUILLFEN_TESTS_EMULATED
    return "cannot run under qemu-user: /proc does not show the system call a thread waits in";
   #else
    return nullptr;
   #endif
}

inline pid_t currentThreadId() { return (pid_t) ::syscall (SYS_gettid); }

/** The IDs of the process's threads now. */
inline std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;

    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
            if (const int id = std::atoi (entry->d_name); id > 0)
                ids.insert ((pid_t) id);

        ::closedir (folder);
    }

    return ids;
}

/** True while the thread is blocked in poll() or ppoll() without a timeout. */
inline bool isWaitingInPollWithoutTimeout (pid_t thread)
{
    std::ifstream file ("/proc/self/task/" + std::to_string (thread) + "/syscall");
    std::string line;

    if (! std::getline (file, line))
        return false;

    // "number arg1 arg2 arg3 ... sp pc" while in a system call, "running" otherwise.
    std::istringstream fields (line);
    long number = -1;
    std::string fds, count, timeout;

    if (! (fields >> number >> fds >> count >> timeout))
        return false;

    const auto value = std::strtoull (timeout.c_str(), nullptr, 16);

   #ifdef SYS_poll
    if (number == SYS_poll)
        return (uint32_t) value == 0xffffffffu;         // the int timeout -1
   #endif

    return number == SYS_ppoll && value == 0;           // no timespec
}

/** Looks, a bounded number of times, for one of the threads to be blocked in poll()
    without a timeout; a thread that does so is caught at its first look, one that
    never does is not found.
*/
inline std::optional<pid_t> findThreadWaitingWithoutTimeout (const std::set<pid_t>& candidates)
{
    for (int look = 0; look < 20000; ++look)
    {
        for (const auto thread : candidates)
            if (isWaitingInPollWithoutTimeout (thread))
                return thread;

        std::this_thread::yield();
    }

    return std::nullopt;
}

/** The threads started since an earlier list was taken. */
inline std::set<pid_t> threadsStartedSince (const std::set<pid_t>& before)
{
    std::set<pid_t> started;

    for (const auto thread : threadIds())
        if (before.count (thread) == 0)
            started.insert (thread);

    return started;
}

} // namespace quillfen::test
