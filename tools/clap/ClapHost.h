#pragma once

// A small CLAP host: loads a .clap module by path, creates a plug-in through its
// factory, answers the plug-in's host requests and drives it as a DAW does. No
// JUCE here, so it serves the Linux tests and the Windows ones under Wine alike.

#include <clap/clap.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillfen::clap
{

/** A loaded module: the shared library, its clap_entry, initialised until destruction. */
class Module
{
public:
    /** nullptr, with the reason in error, when the file does not load as a CLAP module. */
    static std::unique_ptr<Module> load (const std::string& path, std::string& error);
    ~Module();

    const clap_plugin_entry& entry() const noexcept         { return *entryPoint; }
    const clap_plugin_factory* factory() const noexcept      { return pluginFactory; }

private:
    Module() = default;

    void* library = nullptr;
    const clap_plugin_entry* entryPoint = nullptr;
    const clap_plugin_factory* pluginFactory = nullptr;
};

/** Events in time order, as one process call or flush receives them. */
class EventList
{
public:
    void add (const clap_event_header& event);
    void clear() noexcept                   { offsets.clear(); storage.clear(); }
    uint32_t size() const noexcept          { return (uint32_t) offsets.size(); }
    const clap_event_header* at (uint32_t index) const noexcept;

    const clap_input_events* input() const noexcept { return &inputEvents; }

    EventList();
    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

private:
    std::vector<size_t> offsets;
    std::vector<uint64_t> storage;          // 8-byte aligned event copies
    clap_input_events inputEvents;
};

clap_event_note noteOn (uint32_t time, int16_t key, double velocity = 1.0, int16_t channel = 0);
clap_event_midi midiNoteOn (uint32_t time, uint8_t key, uint8_t velocity = 100, uint8_t channel = 0);
clap_event_param_value paramValue (uint32_t time, clap_id id, double value, void* cookie = nullptr);

/** A transport as a DAW reports it: tempo, playing flag and beat position. */
clap_event_transport transport (bool playing, double bpm, double beats);

/** One plug-in instance and the host around it. The host functions follow CLAP's
    threading rules: the thread that creates the instance is the main thread, the
    one inside process() the audio thread.
*/
class Instance
{
public:
    /** nullptr with a reason in error when the factory has no such plug-in or init fails. */
    static std::unique_ptr<Instance> create (const Module& module, const std::string& pluginId, std::string& error);
    ~Instance();

    const clap_plugin& plugin() const noexcept { return *clapPlugin; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (clapPlugin->get_extension (clapPlugin, id));
    }

    //==============================================================================
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();

    /** One block on the calling thread (marked as the audio thread meanwhile).
        Main in and out are two channels each; sidechain is nullptr when the host
        leaves that port out. Output events the plug-in sends are kept in outEvents.
    */
    clap_process_status process (uint32_t frames,
                                 const float* const* mainIn,
                                 float* const* mainOut,
                                 const float* const* sidechain,
                                 const EventList& events,
                                 const clap_event_transport* transportInfo,
                                 int64_t steadyTime = -1);

    /** The main thread's share: a requested callback, every registered timer and any
        readable file descriptor, once each. Returns whether anything ran.
    */
    bool idle();

    /** Waits, as a host's event loop does between idle rounds, until a file descriptor
        of the plug-in's is readable, its shortest timer is due or timeoutMs pass.
    */
    void waitForMainThreadWork (int timeoutMs) const;

    /** The latency the plug-in reports now (latency.get), 0 without the extension. */
    uint32_t latency() const;

    /** params.flush on the main thread (while not processing); out events are kept. */
    void flushParams (const EventList& events);

    //==============================================================================
    std::optional<std::vector<uint8_t>> saveState();
    /** Reads the bytes in chunks of at most chunkSize, as a file-backed stream may. */
    bool loadState (const std::vector<uint8_t>& bytes, uint32_t chunkSize = 1024);

    //==============================================================================
    struct Parameter
    {
        clap_param_info info;
        double value;
    };
    std::vector<Parameter> parameters() const;
    std::optional<Parameter> parameter (const std::string& name) const;
    std::string valueText (clap_id id, double value) const;

    //==============================================================================
    struct OutEvent
    {
        uint16_t type;
        uint32_t time;
        clap_id paramId;    // parameter events only
        double value;       // value events only
    };
    std::vector<OutEvent> outEvents;

    // What the plug-in asked of the host.
    std::atomic<int> callbackRequests { 0 }, flushRequests { 0 }, restartRequests { 0 }, processRequests { 0 };
    std::atomic<int> dirtyMarks { 0 }, rescans { 0 }, latencyChanges { 0 };
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::vector<std::string> logMessages;

    bool isMainThread() const noexcept { return std::this_thread::get_id() == mainThread; }

private:
    friend struct HostAccess;
    Instance();

    static const void* getExtension (const clap_host*, const char*);
    static Instance& of (const clap_host* host) { return *static_cast<Instance*> (host->host_data); }
    static void collect (Instance& self, const clap_event_header* event);

    clap_host host {};
    const clap_plugin* clapPlugin = nullptr;
    std::thread::id mainThread;
    bool active = false, processing = false;
    std::atomic<bool> callbackPending { false };

    struct Timer { clap_id id; uint32_t periodMs; };
    std::vector<Timer> timers;
    clap_id nextTimerId = 1;
    std::vector<int> fds;

    clap_output_events outputEvents {};
};

} // namespace quillfen::clap
