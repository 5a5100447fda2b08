#pragma once

/*  Watches one thread for heap use and blocking calls while it is inside an audio
    callback, without LD_PRELOAD or valgrind.

    The test executable itself replaces the global operator new and delete and, by
    ELF symbol interposition, the C allocator (malloc, calloc, realloc, free and the
    aligned forms; glibc dropped its malloc hooks in 2.34) and the calls that can
    put a thread to sleep: mutex and rwlock locks, semaphore waits, sleeps, yields
    and joins. Every replacement forwards to glibc and only counts when the calling
    thread has set its "in audio callback" flag, so the rest of the test run and the
    other threads of a test are never counted.

    Condition-variable waits are not wrapped on their own: every one needs its mutex
    locked first, and that lock is counted.

    Define QUILLFEN_AUDIO_THREAD_MONITOR_IMPLEMENTATION in exactly one source file of
    a test executable before including this header; the replacements live there.
*/

namespace quillfen::test
{

/** False in sanitizer builds: their runtimes own malloc and the thread calls, so the
    replacements stand down there and the counts stay zero. The plain build runs the
    tests that rely on them.
*/
#if defined (QUILLFEN_SANITIZED)
inline constexpr bool kAudioThreadMonitorActive = false;
#else
inline constexpr bool kAudioThreadMonitorActive = true;
#endif

struct AudioThreadCounts
{
    long allocations = 0;
    long deallocations = 0;
    long blockingCalls = 0;
    const char* firstBlockingCall = nullptr;   // name of the first blocking function seen
};

/** What flagged threads have done since the last reset. */
AudioThreadCounts audioThreadCounts() noexcept;
void resetAudioThreadCounts() noexcept;

/** Marks the calling thread as being inside an audio callback for its lifetime. */
struct ScopedAudioCallback
{
    ScopedAudioCallback() noexcept;
    ~ScopedAudioCallback();
    ScopedAudioCallback (const ScopedAudioCallback&) = delete;
    ScopedAudioCallback& operator= (const ScopedAudioCallback&) = delete;
};

/** The next heap allocation made by the calling thread first calls stall (context).
    Lets a test park a thread at an allocation inside code it cannot otherwise pause,
    for instance while that code holds a lock.
*/
void stallNextAllocation (void (*stall) (void*), void* context) noexcept;

} // namespace quillfen::test

#ifdef QUILLFEN_AUDIO_THREAD_MONITOR_IMPLEMENTATION

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <new>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

extern "C"
{
    void* __libc_malloc (size_t) noexcept;
    void* __libc_calloc (size_t, size_t) noexcept;
    void* __libc_realloc (void*, size_t) noexcept;
    void* __libc_memalign (size_t, size_t) noexcept;
    void* __libc_valloc (size_t) noexcept;
    void* __libc_pvalloc (size_t) noexcept;
    void __libc_free (void*) noexcept;
}

namespace quillfen::test
{
namespace monitor
{
    // Constant-initialised and trivially destructible: safe to touch from inside
    // malloc, before main and after static destruction.
    thread_local bool inAudioCallback = false;
    thread_local void (*pendingStall) (void*) = nullptr;
    thread_local void* pendingStallContext = nullptr;

    std::atomic<long> allocations { 0 };
    std::atomic<long> deallocations { 0 };
    std::atomic<long> blockingCalls { 0 };
    std::atomic<const char*> firstBlockingCall { nullptr };

    inline void beforeAllocation() noexcept
    {
        if (pendingStall != nullptr)
        {
            const auto stall = pendingStall;
            pendingStall = nullptr;
            stall (pendingStallContext);
        }

        if (inAudioCallback)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    inline void beforeDeallocation (void* p) noexcept
    {
        if (p != nullptr && inAudioCallback)
            deallocations.fetch_add (1, std::memory_order_relaxed);
    }

    inline void noteBlockingCall (const char* name) noexcept
    {
        if (! inAudioCallback)
            return;

        blockingCalls.fetch_add (1, std::memory_order_relaxed);
        const char* none = nullptr;
        firstBlockingCall.compare_exchange_strong (none, name);
    }

    // The next definition after this executable's own, i.e. glibc's. Resolved on
    // first use; two threads racing here store the same address.
    template <typename Function>
    Function next (std::atomic<void*>& slot, const char* name) noexcept
    {
        void* address = slot.load (std::memory_order_acquire);

        if (address == nullptr)
        {
            address = dlsym (RTLD_NEXT, name);

            if (address == nullptr)
                std::abort();

            slot.store (address, std::memory_order_release);
        }

        return reinterpret_cast<Function> (address);
    }

    inline void* allocateOrThrow (std::size_t size)
    {
        beforeAllocation();

        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    inline void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
    {
        beforeAllocation();

        if (void* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    inline void release (void* p) noexcept
    {
        beforeDeallocation (p);
        __libc_free (p);
    }
} // namespace monitor

AudioThreadCounts audioThreadCounts() noexcept
{
    AudioThreadCounts counts;
    counts.allocations = monitor::allocations.load();
    counts.deallocations = monitor::deallocations.load();
    counts.blockingCalls = monitor::blockingCalls.load();
    counts.firstBlockingCall = monitor::firstBlockingCall.load();
    return counts;
}

void resetAudioThreadCounts() noexcept
{
    monitor::allocations = 0;
    monitor::deallocations = 0;
    monitor::blockingCalls = 0;
    monitor::firstBlockingCall = nullptr;
}

ScopedAudioCallback::ScopedAudioCallback() noexcept { monitor::inAudioCallback = true; }
ScopedAudioCallback::~ScopedAudioCallback() { monitor::inAudioCallback = false; }

void stallNextAllocation (void (*stall) (void*), void* context) noexcept
{
    monitor::pendingStallContext = context;
    monitor::pendingStall = stall;
}

} // namespace quillfen::test

#if ! defined (QUILLFEN_SANITIZED)

//==============================================================================
// The C allocator.
extern "C"
{
    void* malloc (size_t size) noexcept
    {
        quillfen::test::monitor::beforeAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        quillfen::test::monitor::beforeAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        quillfen::test::monitor::beforeAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept
    {
        quillfen::test::monitor::release (p);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        quillfen::test::monitor::beforeAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        quillfen::test::monitor::beforeAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        quillfen::test::monitor::beforeAllocation();
        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void* valloc (size_t size) noexcept
    {
        quillfen::test::monitor::beforeAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size) noexcept
    {
        quillfen::test::monitor::beforeAllocation();
        return __libc_pvalloc (size);
    }
}

//==============================================================================
// Calls that can put the thread to sleep.
#define QUILLFEN_FORWARD_BLOCKING(result, name, params, args, exceptions)                                   \
    extern "C" result name params exceptions                                                             \
    {                                                                                              \
        quillfen::test::monitor::noteBlockingCall (#name);                                         \
        static std::atomic<void*> real { nullptr };                                                \
        return quillfen::test::monitor::next<result (*) params> (real, #name) args;                \
    }

QUILLFEN_FORWARD_BLOCKING (int, pthread_mutex_lock, (pthread_mutex_t* m), (m), noexcept)
QUILLFEN_FORWARD_BLOCKING (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t), noexcept)
QUILLFEN_FORWARD_BLOCKING (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l), noexcept)
QUILLFEN_FORWARD_BLOCKING (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l), noexcept)
QUILLFEN_FORWARD_BLOCKING (int, pthread_join, (pthread_t t, void** r), (t, r), )
QUILLFEN_FORWARD_BLOCKING (int, sem_wait, (sem_t* s), (s), )
QUILLFEN_FORWARD_BLOCKING (int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t), )
QUILLFEN_FORWARD_BLOCKING (int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r), )
QUILLFEN_FORWARD_BLOCKING (int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r), (c, f, t, r), )
QUILLFEN_FORWARD_BLOCKING (int, usleep, (useconds_t u), (u), )
QUILLFEN_FORWARD_BLOCKING (unsigned int, sleep, (unsigned int s), (s), )
QUILLFEN_FORWARD_BLOCKING (int, sched_yield, (void), (), noexcept)

#undef QUILLFEN_FORWARD_BLOCKING

//==============================================================================
// The C++ allocator. Replaced here as well as malloc, so that an allocation is seen
// even where a standard library would not route operator new through malloc.
void* operator new (std::size_t size) { return quillfen::test::monitor::allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return quillfen::test::monitor::allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return quillfen::test::monitor::allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return quillfen::test::monitor::allocateAlignedOrThrow (size, a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    quillfen::test::monitor::beforeAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    quillfen::test::monitor::beforeAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    quillfen::test::monitor::beforeAllocation();
    return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    quillfen::test::monitor::beforeAllocation();
    return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size);
}

void operator delete (void* p) noexcept { quillfen::test::monitor::release (p); }
void operator delete[] (void* p) noexcept { quillfen::test::monitor::release (p); }
void operator delete (void* p, std::size_t) noexcept { quillfen::test::monitor::release (p); }
void operator delete[] (void* p, std::size_t) noexcept { quillfen::test::monitor::release (p); }
void operator delete (void* p, std::align_val_t) noexcept { quillfen::test::monitor::release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { quillfen::test::monitor::release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { quillfen::test::monitor::release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { quillfen::test::monitor::release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { quillfen::test::monitor::release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { quillfen::test::monitor::release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { quillfen::test::monitor::release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { quillfen::test::monitor::release (p); }

#endif // ! QUILLFEN_SANITIZED

#endif // QUILLFEN_AUDIO_THREAD_MONITOR_IMPLEMENTATION
