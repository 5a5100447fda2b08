/*
 * Loads a CLAP module and plays the host to a plug-in made from it. Module::load opens the library
 * and fetches the factory; Instance::create makes a plug-in from that factory and hands it a host
 * structure whose callbacks find their way back through host_data. The callbacks mainly count or
 * record what the plug-in asks for, and the caller acts on it by calling idle(), process(),
 * flushParams() or activate(). Events go in through an EventList, kept sorted by time, and come
 * back through collect() into outEvents. An Instance must be destroyed before its Module, since
 * its destructor still calls code in the library.
 */
#include "ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#if defined (_WIN32)
 #define NOMINMAX
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <poll.h>
#endif

namespace quillfen::clap
{
namespace
{
    // One flag per thread, so a thread is the audio thread only while it is inside an
    // AudioThreadScope, whichever thread that is. hostThreadCheck answers from it, and hostLog
    // uses it to decide whether it may store a message.
    thread_local bool onAudioThread = false;

    // Marks the calling thread as the audio thread for a block of code. Scopes must not be nested:
    // the destructor clears the flag rather than restoring its earlier value, so an inner scope
    // would end the outer one too.
    struct AudioThreadScope
    {
        AudioThreadScope() noexcept  { onAudioThread = true; }
        ~AudioThreadScope()          { onAudioThread = false; }
    };

#if defined (_WIN32)
    void* openLibrary (const std::string& path, std::string& error)
    {
        // The length -1 makes the count include the terminator, so "a.clap" gives 7. A failed
        // conversion gives 0, and the max below then leaves one null character, an empty path that
        // goes on to LoadLibraryW.
        const int length = MultiByteToWideChar (CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
        std::wstring wide ((size_t) std::max (length, 1), L'\0');
        MultiByteToWideChar (CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
        auto* library = (void*) LoadLibraryW (wide.c_str());

        if (library == nullptr)
            error = "LoadLibrary failed with error " + std::to_string (GetLastError());

        return library;
    }

    void* findSymbol (void* library, const char* name) { return (void*) GetProcAddress ((HMODULE) library, name); }
    void closeLibrary (void* library)                  { FreeLibrary ((HMODULE) library); }
#else
    void* openLibrary (const std::string& path, std::string& error)
    {
        // Local binding, as hosts load plug-ins: the module keeps its own copy of
        // everything it links statically.
        auto* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        // dlerror() describes the latest failure and is reset by being read, so it is copied into
        // the caller's string before any other dl call.
        if (library == nullptr)
            error = dlerror();

        return library;
    }

    void* findSymbol (void* library, const char* name) { return dlsym (library, name); }
    void closeLibrary (void* library)                  { dlclose (library); }
#endif
} // namespace

//==============================================================================
std::unique_ptr<Module> Module::load (const std::string& path, std::string& error)
{
    // Owned from the start, so every early return below closes an opened library through ~Module.
    std::unique_ptr<Module> module (new Module());
    module->library = openLibrary (path, error);

    if (module->library == nullptr)
        return nullptr;

    module->entryPoint = static_cast<const clap_plugin_entry*> (findSymbol (module->library, "clap_entry"));

    if (module->entryPoint == nullptr)
    {
        error = "no clap_entry in " + path;
        return nullptr;
    }

    if (! clap_version_is_compatible (module->entryPoint->clap_version))
    {
        error = "incompatible CLAP version";
        return nullptr;
    }

    if (! module->entryPoint->init (path.c_str()))
    {
        // The destructor calls deinit() whenever entryPoint is set; clearing it here keeps
        // deinit() from following an init() that failed.
        module->entryPoint = nullptr;
        error = "clap_entry.init failed";
        return nullptr;
    }

    // Asked for only after init() has succeeded, as CLAP requires. The factory lives inside the
    // library, so the pointer is good only as long as the module stays loaded.
    module->pluginFactory = static_cast<const clap_plugin_factory*> (
        module->entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID));

    if (module->pluginFactory == nullptr)
    {
        error = "no plug-in factory";
        return nullptr;
    }

    return module;
}

Module::~Module()
{
    // deinit() is code inside the library, so it has to run before the library is closed.
    if (entryPoint != nullptr)
        entryPoint->deinit();

    if (library != nullptr)
        closeLibrary (library);
}

//==============================================================================
EventList::EventList()
{
    // CLAP takes plain function pointers, so the lambdas capture nothing and reach the list
    // through ctx. That ties inputEvents to this object's address.
    inputEvents.ctx = this;
    inputEvents.size = [] (const clap_input_events* list) { return static_cast<const EventList*> (list->ctx)->size(); };
    inputEvents.get = [] (const clap_input_events* list, uint32_t index)
    {
        return static_cast<const EventList*> (list->ctx)->at (index);
    };
}

void EventList::add (const clap_event_header& event)
{
    // Rounds up to whole 64-bit words, so the next event starts on an 8-byte boundary, as its
    // double fields need: 20 bytes take (20 + 7) / 8 = 3 words. event.size must be the size of the
    // full event, not of the header, because that many bytes are copied.
    const size_t words = (event.size + sizeof (uint64_t) - 1) / sizeof (uint64_t);
    // Events are known by their offset, not by pointer, because resize() may move the storage. For
    // the same reason a pointer from at() must not be kept across another add().
    const size_t offset = storage.size();
    storage.resize (offset + words);
    std::memcpy (storage.data() + offset, &event, event.size);

    // Stable by time: the plug-in may rely on the order of equal stamps.
    auto position = std::upper_bound (offsets.begin(), offsets.end(), event.time, [this] (uint32_t time, size_t o)
    {
        return time < reinterpret_cast<const clap_event_header*> (storage.data() + o)->time;
    });
    // Only the offsets are sorted; the bytes stay in the order they were added. With stamps 0, 10,
    // 10, a further event at 10 goes in at position 3, after its equals, and one at 5 goes in at
    // position 1.
    offsets.insert (position, offset);
}

const clap_event_header* EventList::at (uint32_t index) const noexcept
{
    // An index past the end gives null rather than reading outside the storage.
    if (index >= offsets.size())
        return nullptr;

    return reinterpret_cast<const clap_event_header*> (storage.data() + offsets[index]);
}

clap_event_note noteOn (uint32_t time, int16_t key, double velocity, int16_t channel)
{
    clap_event_note e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
    // -1 means that the note carries no ID of its own, so the plug-in has to match it by port,
    // channel and key.
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

clap_event_midi midiNoteOn (uint32_t time, uint8_t key, uint8_t velocity, uint8_t channel)
{
    clap_event_midi e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    e.port_index = 0;
    // The status byte holds the channel in its low four bits: channel 2 gives 0x92. The mask keeps
    // a larger channel from altering the message type, so 16 wraps to channel 0. Key and velocity
    // are not masked and must be 0 to 127.
    e.data[0] = (uint8_t) (0x90 | (channel & 0x0f));
    e.data[1] = key;
    e.data[2] = velocity;
    return e;
}

clap_event_param_value paramValue (uint32_t time, clap_id id, double value, void* cookie)
{
    clap_event_param_value e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    e.param_id = id;
    e.cookie = cookie;
    // With note, port, channel and key all -1, the value applies to the parameter as a whole and
    // not to a single voice.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

clap_event_transport transport (bool playing, double bpm, double beats)
{
    clap_event_transport t {};
    t.header = { sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE
              | (playing ? (uint32_t) CLAP_TRANSPORT_IS_PLAYING : 0u);
    // CLAP beat times are fixed-point integers with 31 fractional bits, so 1.5 beats becomes 1.5 *
    // 2^31 = 3221225472.
    t.song_pos_beats = (clap_beattime) std::llround (beats * (double) CLAP_BEATTIME_FACTOR);
    t.tempo = bpm;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    // The bar is 4 beats long, to agree with the 4/4 signature above. At beat 5.5 the bar starts
    // at beat 4 and has number 1. floor() also holds before zero: beat -1 lies in bar -1, which
    // starts at beat -4, where truncation would give bar 0.
    t.bar_start = (clap_beattime) std::llround (std::floor (beats / 4.0) * 4.0 * (double) CLAP_BEATTIME_FACTOR);
    t.bar_number = (int32_t) std::floor (beats / 4.0);
    return t;
}

//==============================================================================
namespace
{
    const clap_host_log hostLog {
        [] (const clap_host* h, clap_log_severity, const char* message)
        {
            auto& self = *static_cast<Instance*> (h->host_data);

            if (! onAudioThread)    // never allocate for the audio thread
                self.logMessages.emplace_back (message != nullptr ? message : "");
        }
    };

    const clap_host_thread_check hostThreadCheck {
        [] (const clap_host* h) { return static_cast<Instance*> (h->host_data)->isMainThread(); },
        [] (const clap_host*) { return onAudioThread; }
    };

    // Requests are only counted. A flush request in particular does nothing by itself: the caller
    // has to notice it and call flushParams() or process().
    const clap_host_params hostParams {
        [] (const clap_host* h, clap_param_rescan_flags) { ++static_cast<Instance*> (h->host_data)->rescans; },
        [] (const clap_host*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host* h) { ++static_cast<Instance*> (h->host_data)->flushRequests; }
    };

    const clap_host_state hostState {
        [] (const clap_host* h) { ++static_cast<Instance*> (h->host_data)->dirtyMarks; }
    };

    const clap_host_latency hostLatency {
        [] (const clap_host* h) { ++static_cast<Instance*> (h->host_data)->latencyChanges; }
    };

    // No rescan flag is reported as supported. A rescan is counted in the same counter that the
    // parameter and note port tables use, so the total does not tell which of them asked.
    const clap_host_audio_ports hostAudioPorts {
        [] (const clap_host*, uint32_t) { return false; },
        [] (const clap_host* h, uint32_t) { ++static_cast<Instance*> (h->host_data)->rescans; }
    };

    // Offers both kinds of note that noteOn() and midiNoteOn() build.
    const clap_host_note_ports hostNotePorts {
        [] (const clap_host*) -> uint32_t { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; },
        [] (const clap_host* h, uint32_t) { ++static_cast<Instance*> (h->host_data)->rescans; }
    };

    // Each request is granted without touching a window; a resize is recorded with its size so
    // that the caller can look at it or carry it out.
    const clap_host_gui hostGui {
        [] (const clap_host*) {},
        [] (const clap_host* h, uint32_t width, uint32_t height)
        {
            static_cast<Instance*> (h->host_data)->resizeRequests.emplace_back (width, height);
            return true;
        },
        [] (const clap_host*) { return true; },
        [] (const clap_host*) { return true; },
        [] (const clap_host*, bool) {}
    };
} // namespace

// The changes to an instance's timer and descriptor lists are gathered here, and the callback
// tables below only forward to them.
struct HostAccess
{
    static bool registerTimer (Instance& self, uint32_t periodMs, clap_id* id)
    {
        *id = self.nextTimerId++;
        self.timers.push_back ({ *id, periodMs });
        return true;
    }

    static bool unregisterTimer (Instance& self, clap_id id)
    {
        // Comparing sizes tells whether the ID was known, so removing one twice returns false the
        // second time.
        const auto before = self.timers.size();
        self.timers.erase (std::remove_if (self.timers.begin(), self.timers.end(),
                                           [id] (const Instance::Timer& t) { return t.id == id; }),
                           self.timers.end());
        return self.timers.size() != before;
    }

    static bool registerFd (Instance& self, int fd)
    {
        // The descriptor's flags are not kept: idle() and waitForMainThreadWork() watch for
        // reading alone.
        self.fds.push_back (fd);
        return true;
    }

    static bool unregisterFd (Instance& self, int fd)
    {
        const auto found = std::find (self.fds.begin(), self.fds.end(), fd);

        if (found == self.fds.end())
            return false;

        self.fds.erase (found);
        return true;
    }
};

namespace
{
    const clap_host_timer_support hostTimers {
        [] (const clap_host* h, uint32_t period, clap_id* id)
        {
            return HostAccess::registerTimer (*static_cast<Instance*> (h->host_data), period, id);
        },
        [] (const clap_host* h, clap_id id) { return HostAccess::unregisterTimer (*static_cast<Instance*> (h->host_data), id); }
    };

    const clap_host_posix_fd_support hostFds {
        [] (const clap_host* h, int fd, clap_posix_fd_flags_t)
        {
            return HostAccess::registerFd (*static_cast<Instance*> (h->host_data), fd);
        },
        [] (const clap_host*, int, clap_posix_fd_flags_t) { return true; },
        [] (const clap_host* h, int fd) { return HostAccess::unregisterFd (*static_cast<Instance*> (h->host_data), fd); }
    };
} // namespace

// Finds the host's table for an extension name. Null tells the plug-in that the host lacks the
// extension. The local array is gone after the call, but the pointers in it are to objects that
// last as long as the program, so the plug-in may hold on to them.
const void* Instance::getExtension (const clap_host*, const char* id)
{
    const struct { const char* name; const void* extension; } table[] = {
        { CLAP_EXT_LOG, &hostLog },
        { CLAP_EXT_THREAD_CHECK, &hostThreadCheck },
        { CLAP_EXT_PARAMS, &hostParams },
        { CLAP_EXT_STATE, &hostState },
        { CLAP_EXT_LATENCY, &hostLatency },
        { CLAP_EXT_AUDIO_PORTS, &hostAudioPorts },
        { CLAP_EXT_NOTE_PORTS, &hostNotePorts },
        { CLAP_EXT_GUI, &hostGui },
        { CLAP_EXT_TIMER_SUPPORT, &hostTimers },
#if ! defined (_WIN32)
        { CLAP_EXT_POSIX_FD_SUPPORT, &hostFds },
#endif
    };

    for (const auto& entry : table)
        if (std::strcmp (entry.name, id) == 0)
            return entry.extension;

    return nullptr;
}

//==============================================================================
Instance::Instance() : mainThread (std::this_thread::get_id())
{
    // The thread that constructs the instance is recorded as the main thread. The callbacks cast
    // host_data back to the Instance, so the object must stay where it is while the plug-in lives.
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "Quillfen test host";
    host.vendor = "Quillfen";
    host.url = "";
    host.version = "1.0.0";
    host.get_extension = getExtension;
    host.request_restart = [] (const clap_host* h) { ++of (h).restartRequests; };
    host.request_process = [] (const clap_host* h) { ++of (h).processRequests; };
    // Only leaves a mark, since a plug-in may ask from any thread; the callback itself is made by
    // the next idle().
    host.request_callback = [] (const clap_host* h)
    {
        ++of (h).callbackRequests;
        of (h).callbackPending = true;
    };

    outEvents.reserve (4096);     // pushes from process() must not allocate
    outputEvents.ctx = this;
    outputEvents.try_push = [] (const clap_output_events* list, const clap_event_header* event)
    {
        collect (*static_cast<Instance*> (list->ctx), event);
        return true;
    };
}

// Copies an event's essentials into outEvents, for process() and flushParams() alike. The
// plug-in's event need not outlive the call.
void Instance::collect (Instance& self, const clap_event_header* event)
{
    // Type numbers have meaning only within their own event space, so events of other spaces are
    // dropped, though try_push still reports them as accepted.
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;

    // Types not handled below keep the invalid ID and 0.0, so they can still be counted by type
    // and time.
    OutEvent out { event->type, event->time, CLAP_INVALID_ID, 0.0 };

    if (event->type == CLAP_EVENT_PARAM_VALUE)
    {
        const auto* value = reinterpret_cast<const clap_event_param_value*> (event);
        out.paramId = value->param_id;
        out.value = value->value;
    }
    else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
    {
        out.paramId = reinterpret_cast<const clap_event_param_gesture*> (event)->param_id;
    }

    self.outEvents.push_back (out);
}

std::unique_ptr<Instance> Instance::create (const Module& module, const std::string& pluginId, std::string& error)
{
    std::unique_ptr<Instance> instance (new Instance());
    // The plug-in receives the address of the host member, which is why the instance is on the
    // heap before the plug-in is made.
    instance->clapPlugin = module.factory()->create_plugin (module.factory(), &instance->host, pluginId.c_str());

    if (instance->clapPlugin == nullptr)
    {
        error = "the factory made no plug-in for " + pluginId;
        return nullptr;
    }

    // On failure the instance's destructor still destroys the plug-in, as CLAP asks of a host
    // after a failed init().
    if (! instance->clapPlugin->init (instance->clapPlugin))
    {
        error = "plug-in init failed";
        return nullptr;
    }

    return instance;
}

Instance::~Instance()
{
    if (clapPlugin == nullptr)
        return;

    // A plug-in must be neither processing nor active when it is destroyed.
    deactivate();
    clapPlugin->destroy (clapPlugin);
}

bool Instance::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    // Lets activate() be called again with another rate or block size, as a plug-in must be
    // inactive first. If the plug-in refuses, the instance is left inactive.
    deactivate();
    active = clapPlugin->activate (clapPlugin, sampleRate, minFrames, maxFrames);
    return active;
}

void Instance::deactivate()
{
    // Processing must stop before deactivation. The scope ends with this block, so the
    // deactivate() call below is no longer marked as coming from the audio thread, where CLAP does
    // not allow it.
    if (processing)
    {
        // stop_processing belongs to the audio thread.
        AudioThreadScope audio;
        clapPlugin->stop_processing (clapPlugin);
        processing = false;
    }

    if (active)
        clapPlugin->deactivate (clapPlugin);

    active = false;
}

clap_process_status Instance::process (uint32_t frames,
                                       const float* const* mainIn,
                                       float* const* mainOut,
                                       const float* const* sidechain,
                                       const EventList& events,
                                       const clap_event_transport* transportInfo,
                                       int64_t steadyTime)
{
    AudioThreadScope audio;

    // Processing starts with the first block after an activation, inside the audio scope because
    // start_processing belongs to that thread too. The caller must have activated the plug-in;
    // nothing here checks it.
    if (! processing)
        processing = clapPlugin->start_processing (clapPlugin);

    // Both inputs and the output are stereo, so each array passed in must hold two channel
    // pointers with at least the given number of frames behind them. The casts only fit CLAP's
    // non-const type.
    clap_audio_buffer inputs[2] {};
    inputs[0].data32 = const_cast<float**> (mainIn);
    inputs[0].channel_count = 2;
    inputs[1].data32 = const_cast<float**> (sidechain);
    inputs[1].channel_count = 2;

    clap_audio_buffer output {};
    output.data32 = const_cast<float**> (mainOut);
    output.channel_count = 2;

    clap_process p {};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.transport = transportInfo;
    p.audio_inputs = inputs;
    // Without a sidechain the second buffer is still filled in, with null data, but the count of 1
    // keeps it from the plug-in.
    p.audio_inputs_count = sidechain != nullptr ? 2 : 1;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = events.input();
    p.out_events = &outputEvents;

    return clapPlugin->process (clapPlugin, &p);
}

bool Instance::idle()
{
    bool ran = false;

    // The mark is cleared before the call, so a request made from within on_main_thread() stays
    // pending for the next idle() instead of being lost.
    if (callbackPending.exchange (false))
    {
        clapPlugin->on_main_thread (clapPlugin);
        ran = true;
    }

    // No time is measured here: each registered timer is called once per idle(), and pacing comes
    // from how the caller waits between calls.
    if (auto* timerExt = extension<clap_plugin_timer_support> (CLAP_EXT_TIMER_SUPPORT))
    {
        const auto current = timers;     // a callback may register or unregister

        for (const auto& timer : current)
        {
            timerExt->on_timer (clapPlugin, timer.id);
            ran = true;
        }
    }

#if ! defined (_WIN32)
    if (auto* fdExt = extension<clap_plugin_posix_fd_support> (CLAP_EXT_POSIX_FD_SUPPORT))
    {
        // Runs over a copy, because on_fd() may change the list while the loop is going.
        for (const int fd : std::vector<int> (fds))
        {
            pollfd request { fd, POLLIN, 0 };

            // The zero timeout makes this a look, not a wait, so idle() does not block on a quiet
            // descriptor.
            if (poll (&request, 1, 0) > 0 && (request.revents & POLLIN) != 0)
            {
                fdExt->on_fd (clapPlugin, fd, CLAP_POSIX_FD_READ);
                ran = true;
            }
        }
    }
#endif

    return ran;
}

void Instance::waitForMainThreadWork (int timeoutMs) const
{
    // The shortest period wins: a timeout of 100 ms with timers of 16 and 30 ms waits at most 16
    // ms.
    for (const auto& timer : timers)
        timeoutMs = std::min (timeoutMs, (int) timer.periodMs);

    // A negative timeout would make poll() wait without limit, so it becomes 0.
    timeoutMs = std::max (timeoutMs, 0);

#if ! defined (_WIN32)
    std::vector<pollfd> requests;

    for (const int fd : fds)
        requests.push_back ({ fd, POLLIN, 0 });

    // Returns early when a descriptor becomes ready; with none registered it simply sleeps. A
    // callback request does not end the wait, so it can be delayed by up to the timeout.
    poll (requests.data(), (nfds_t) requests.size(), timeoutMs);
#else
    std::this_thread::sleep_for (std::chrono::milliseconds (timeoutMs));
#endif
}

uint32_t Instance::latency() const
{
    auto* ext = extension<clap_plugin_latency> (CLAP_EXT_LATENCY);
    // A result of 0 can mean either no latency or no latency extension.
    return ext != nullptr ? ext->get (clapPlugin) : 0;
}

void Instance::flushParams (const EventList& events)
{
    // Runs without an AudioThreadScope, so it suits a plug-in that is not active. Whatever the
    // plug-in sends back joins the output of process() in outEvents.
    if (auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS))
        params->flush (clapPlugin, events.input(), &outputEvents);
}

//==============================================================================
std::optional<std::vector<uint8_t>> Instance::saveState()
{
    auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);

    // Having no state extension and a failed save both give nullopt, whereas a successful save
    // that wrote nothing gives an empty vector.
    if (state == nullptr)
        return std::nullopt;

    std::vector<uint8_t> bytes;
    clap_ostream stream { &bytes, [] (const clap_ostream* s, const void* data, uint64_t size) -> int64_t
    {
        auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
        const auto* first = static_cast<const uint8_t*> (data);
        out.insert (out.end(), first, first + size);
        // Each write is taken whole, so the plug-in never sees a short write.
        return (int64_t) size;
    } };

    if (! state->save (clapPlugin, &stream))
        return std::nullopt;

    return bytes;
}

bool Instance::loadState (const std::vector<uint8_t>& bytes, uint32_t chunkSize)
{
    auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);

    if (state == nullptr)
        return false;

    struct Reader { const std::vector<uint8_t>& bytes; size_t position; uint32_t chunk; } reader { bytes, 0, chunkSize };
    clap_istream stream { &reader, [] (const clap_istream* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& r = *static_cast<Reader*> (s->ctx);
        // chunkSize caps each read, to show whether the plug-in copes with short reads. With 10
        // bytes and a chunk of 4, requests for 8 return 4, 4, 2 and then 0, which marks the end. A
        // chunkSize of 0 looks like an empty state.
        const auto count = std::min<uint64_t> ({ size, (uint64_t) r.chunk, (uint64_t) (r.bytes.size() - r.position) });

        if (count > 0)      // an empty vector's data() may be null
            std::memcpy (buffer, r.bytes.data() + r.position, (size_t) count);

        r.position += (size_t) count;
        return (int64_t) count;
    } };

    return state->load (clapPlugin, &stream);
}

//==============================================================================
std::vector<Instance::Parameter> Instance::parameters() const
{
    std::vector<Parameter> list;
    auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);

    if (params == nullptr)
        return list;

    for (uint32_t i = 0; i < params->count (clapPlugin); ++i)
    {
        Parameter p {};

        // A parameter whose info cannot be read is left out, so a position in this list need not
        // equal the plug-in's own index; use info.id to address it.
        if (params->get_info (clapPlugin, i, &p.info))
        {
            params->get_value (clapPlugin, p.info.id, &p.value);
            list.push_back (p);
        }
    }

    return list;
}

std::optional<Instance::Parameter> Instance::parameter (const std::string& name) const
{
    // Queries every parameter afresh on each call, so the value is current. The name must match
    // exactly, and the first of several equal names is returned.
    for (const auto& p : parameters())
        if (name == p.info.name)
            return p;

    return std::nullopt;
}

std::string Instance::valueText (clap_id id, double value) const
{
    // Text is limited to this buffer. An empty result means that the plug-in has no parameter
    // extension, could not convert the value, or gave an empty text.
    char text[256] {};

    if (auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS))
        if (params->value_to_text (clapPlugin, id, value, text, sizeof (text)))
            return text;

    return {};
}

} // namespace quillfen::clap
