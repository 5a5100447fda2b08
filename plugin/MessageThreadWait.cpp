#include "plugin/MessageThreadWait.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD

// JUCE's internal view of its run loop; the header has no include guard, so only
// this file includes it.
#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace quillfen
{

// A pipe the waiting thread polls beside JUCE's descriptors. It also hears when
// another thread adds or removes a descriptor, which the current wait does not watch.
struct MessageThreadWait::Waker final : juce::LinuxEventLoopInternal::Listener
{
    Waker()
    {
        if (::pipe (fds) != 0)
            fds[0] = fds[1] = -1;

        for (const int fd : fds)
            if (fd >= 0)
            {
                ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
                ::fcntl (fd, F_SETFD, FD_CLOEXEC);
            }

        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }

    ~Waker() override
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

        for (const int fd : fds)
            if (fd >= 0)
                ::close (fd);
    }

    void fdCallbacksChanged() override { wake(); }

    void wake() const noexcept
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (fds[1], &byte, 1);  // a full pipe wakes as well
    }

    void drain() const noexcept
    {
        char bytes[64];
        while (::read (fds[0], bytes, sizeof (bytes)) > 0) {}
    }

    int fds[2] { -1, -1 };
    std::vector<pollfd> polled;
};

MessageThreadWait::MessageThreadWait() : waker (std::make_unique<Waker>()) {}
MessageThreadWait::~MessageThreadWait() = default;

void MessageThreadWait::wait()
{
    auto& polled = waker->polled;
    polled.clear();
    polled.push_back ({ waker->fds[0], POLLIN, 0 });

    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        polled.push_back ({ fd, POLLIN, 0 });

    // Readiness is level-triggered: a message posted since the queue was last found
    // empty has left a byte in JUCE's socket, so this returns at once. Without its
    // pipe nothing could end the wait, so it keeps JUCE's 1 ms poll then.
    const int timeoutMs = waker->fds[0] >= 0 ? -1 : 1;

    if (::poll (polled.data(), (nfds_t) polled.size(), timeoutMs) > 0 && polled.front().revents != 0)
        waker->drain();
}

void MessageThreadWait::notify() noexcept
{
    waker->wake();
}

} // namespace quillfen

#endif
