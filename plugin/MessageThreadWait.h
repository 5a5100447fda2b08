#pragma once

#include <memory>

namespace quillfen
{

/** The wait between messages of JUCE's Linux plug-in message thread, the thread that
    runs the module's timers and messages while no host run loop drives it.

    JUCE's own loop sleeps 1 ms whenever its queue is empty, a thousand wake-ups a
    second in every session that merely loads the module. This waits on every
    descriptor of JUCE's run loop instead (its message queue, the X connection), with
    no timeout: timers post messages, so the thread sleeps until a timer is due or a
    message arrives. notify() ends a wait at once, from any thread, and so does any
    change to the set of descriptors. JUCE's message thread waits here (a marked
    change in third_party/JUCE's juce_LinuxMessageThread.h).
*/
class MessageThreadWait
{
public:
    MessageThreadWait();
    ~MessageThreadWait();

    /** Returns once a descriptor can be read, notify() was called, or a signal came. */
    void wait();

    /** Ends the current wait, or the next one if none runs. */
    void notify() noexcept;

    MessageThreadWait (const MessageThreadWait&) = delete;
    MessageThreadWait& operator= (const MessageThreadWait&) = delete;

private:
    struct Waker;
    std::unique_ptr<Waker> waker;
};

} // namespace quillfen
