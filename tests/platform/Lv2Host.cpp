/*
 * Loads one LV2 bundle through lilv, describes the plug-in's ports, presets and parameters, and
 * runs it block by block on buffers owned by Impl. The constructor finds the plug-in, start()
 * creates the instance and connects its ports, and the calls that process audio, handle state or
 * open the editor need that instance. Outgoing messages gather in one pending atom sequence, which
 * prepareBlock() copies to the atom inputs, processBlock() lets the plug-in read and
 * collectBlock() follows by reading the replies. The URID map in Impl is shared by features,
 * messages, state and UI, so a number means the same URI to all of them.
 */
#include "Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace quillfen::test
{
namespace
{

constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kRdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
// Size in bytes of the pending queue and of each atom port buffer. As they are equal, a queue that
// fits the first also fits the second when prepareBlock() copies it.
constexpr size_t kAtomBufferBytes = 65536;

/** A lilv node freed at the end of its scope. */
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    // A copy would free the same node twice.
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;

    LilvNode* node;
};

// A missing value becomes an empty string, because constructing a std::string from a null pointer
// is undefined.
std::string text (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : std::string();
}

} // namespace

// Holds the lilv world and whatever the running plug-in points into. Features, options and the
// URID map keep addresses of members, so an Impl must stay where it was constructed; the host's
// unique_ptr sees to that.
struct Lv2Host::Impl
{
    Impl() : world (lilv_world_new()) {}

    ~Impl()
    {
        // The editor goes first because its UI was given the instance handle, then the instance,
        // and the world last because plug-in data and nodes belong to it.
        closeEditor();

        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        lilv_world_free (world);
    }

    // Gives a URI its number, adding it on first sight. IDs are the map's size plus one, so the
    // first URI gets 1, the second 2, and 0 stays free, which LV2 reserves for no URID. Entries
    // are not removed, so an ID keeps its meaning for the life of the host.
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<Impl*> (handle)->uris;
        const auto it = uris.find (uri);

        if (it != uris.end())
            return it->second;

        const auto id = (LV2_URID) uris.size() + 1;
        uris.emplace (uri, id);
        return id;
    }

    LV2_URID map (const char* uri) { return mapUri (this, uri); }

    // Searches by value, since the map is keyed by URI. An ID that was not handed out by mapUri()
    // gives an empty string.
    std::string unmap (LV2_URID urid) const
    {
        for (const auto& [uri, id] : uris)
            if (id == urid)
                return uri;

        return {};
    }

    // Reads one numeric value of a subject in the world. Turtle may write a bound as 0 or as 0.0,
    // so integers are accepted and converted; a value that is missing or not a number gives the
    // fallback.
    float numberAt (const LilvNode* subject, const char* predicate, float fallback) const
    {
        const Node key (lilv_new_uri (world, predicate));
        const Node value (lilv_world_get (world, subject, key.node, nullptr));
        return value.node != nullptr && lilv_node_is_float (value.node) ? lilv_node_as_float (value.node)
             : value.node != nullptr && lilv_node_is_int (value.node)   ? (float) lilv_node_as_int (value.node)
                                                                        : fallback;
    }

    std::string textAt (const LilvNode* subject, const char* predicate) const
    {
        const Node key (lilv_new_uri (world, predicate));
        const Node value (lilv_world_get (world, subject, key.node, nullptr));
        return text (value.node);
    }

    /** Starts the next block's input sequence on first use. */
    LV2_Atom_Forge& message()
    {
        if (! pendingStarted)
        {
            // Rewinds the forge to the start of the queue, which drops what the previous block
            // left there. The sequence head opened next stays open across the send calls until
            // prepareBlock() pops it.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (pending.data()), kAtomBufferBytes);
            lv2_atom_forge_sequence_head (&forge, &pendingFrame, 0);
            pendingStarted = true;
        }

        // Each message is stamped with frame 0, so it takes effect at the start of the block. The
        // caller must write exactly one atom after this time stamp.
        lv2_atom_forge_frame_time (&forge, 0);
        return forge;
    }

    bool portIs (const LilvPlugin* p, const LilvPort* port, const char* classUri) const
    {
        const Node cls (lilv_new_uri (world, classUri));
        return lilv_port_is_a (p, port, cls.node);
    }

    // Collects the audio ports of one direction in ascending port index. The stored index is the
    // plug-in's own port number, which run() uses to find the buffer in audio; the position in the
    // returned list is the channel number callers see.
    std::vector<AudioPort> audioPorts (const LilvPlugin* p, bool input) const
    {
        std::vector<AudioPort> ports;
        const Node groupKey (lilv_new_uri (world, LV2_PORT_GROUPS__group));
        const Node nameKey (lilv_new_uri (world, LV2_CORE__name));

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (p); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (p, i);

            if (! portIs (p, port, LV2_CORE__AudioPort) || ! portIs (p, port, input ? LV2_CORE__InputPort : LV2_CORE__OutputPort))
                continue;

            const Node sideChain (lilv_new_uri (world, LV2_CORE_PREFIX "isSideChain"));
            AudioPort entry { i, text (lilv_port_get_symbol (p, port)), {}, lilv_port_has_property (p, port, sideChain.node) };
            // The group is a node of its own in the data, so its name takes a second lookup. A
            // port outside a group keeps an empty groupName.
            const Node group (lilv_port_get (p, port, groupKey.node));

            if (group.node != nullptr)
            {
                const Node name (lilv_world_get (world, group.node, nameKey.node, nullptr));
                entry.groupName = text (name.node);
            }

            ports.push_back (entry);
        }

        return ports;
    }

    LilvWorld* world;
    // Grows through map(), so a lookup may allocate.
    std::map<std::string, LV2_URID> uris;
    LV2_URID_Map uridMap { this, &Impl::mapUri };
    LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    LV2_Feature boundedBlockFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The options passed to the plug-in point at these two, so their values must stay in place
    // while the instance lives.
    int32_t minBlock = 1, maxBlock = 0;
    // The list ends with a zeroed entry. optionsFeature holds the address of its data, so filling
    // it again means setting that pointer again.
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    // Three features and the terminating null, filled by start(). They are kept here because
    // saving and restoring state pass them again later.
    const LV2_Feature* features[4] {};

    // Each part is checked for null and reset, so this also clears up an editor that opened
    // halfway, and a second call does nothing.
    void closeEditor()
    {
        // The UI goes before its parent window, and its library is closed last because cleanup()
        // is code inside that library.
        if (ui != nullptr)
            uiDescriptor->cleanup (ui);

        ui = nullptr;
        uiIdle = nullptr;

        if (display != nullptr)
        {
            XDestroyWindow (display, parentWindow);
            XCloseDisplay (display);
        }

        display = nullptr;
        parentWindow = 0;

        if (uiLibrary != nullptr)
            dlclose (uiLibrary);

        uiLibrary = nullptr;
    }

    LilvInstance* instance = nullptr;

    // The UI and the X window it is embedded in.
    Display* display = nullptr;
    Window parentWindow = 0;
    void* uiLibrary = nullptr;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* uiIdle = nullptr;

    std::vector<AudioPort> inputs, outputs;
    std::vector<float> controls;                             // one per port index
    std::vector<std::vector<float>> audio;                   // one per port index
    std::vector<std::vector<uint64_t>> atoms;                // one per port index, 8-byte aligned
    // Marks the atom ports that receive the queue; the other atom ports are the ones
    // collectBlock() reads.
    std::vector<bool> atomIsInput;

    LV2_Atom_Forge forge {};
    // The open sequence in the queue. The forge keeps a pointer to this frame while messages are
    // added, so it cannot be a local of message().
    LV2_Atom_Forge_Frame pendingFrame {};
    // Held as 64-bit words because atoms need 8-byte alignment; 65536 bytes make 8192 words.
    std::vector<uint64_t> pending = std::vector<uint64_t> (kAtomBufferBytes / sizeof (uint64_t));
    bool pendingStarted = false;

    std::string pluginUri;
    // Keyed by the short parameter ID; a later message for the same ID replaces the value, while
    // receivedCount goes on counting.
    std::map<std::string, float> received;
    int receivedCount = 0;
};

Lv2Host::Lv2Host (const std::string& bundleDirectory, const std::string& pluginUri)
    : impl (std::make_unique<Impl>())
{
    auto path = bundleDirectory;
    // lilv expects a bundle URI to end with a slash, as relative paths in the bundle resolve
    // against it: "/tmp/Plug.lv2" becomes "/tmp/Plug.lv2/".
    if (path.empty() || path.back() != '/')
        path += '/';

    const Node bundle (lilv_new_file_uri (impl->world, nullptr, path.c_str()));
    lilv_world_load_bundle (impl->world, bundle.node);

    const Node uri (lilv_new_uri (impl->world, pluginUri.c_str()));
    // The plug-in belongs to the world, so the pointer is not freed here and is valid as long as
    // impl is.
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (impl->world), uri.node);
    impl->pluginUri = pluginUri;
    // The forge looks up its atom type numbers here, through the same map the plug-in receives, so
    // both agree on the types in a message.
    lv2_atom_forge_init (&impl->forge, &impl->uridMap);

    if (plugin == nullptr)
        problem = "no plug-in <" + pluginUri + "> in " + path;
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header declares it
// without a body.
Lv2Host::~Lv2Host() = default;

// Turns the header's untyped pointer back into lilv's type, which keeps lilv out of the header. It
// is null when found() is false, so check found() before using the methods that pass it on.
static const LilvPlugin* asPlugin (const void* p) { return static_cast<const LilvPlugin*> (p); }

std::string Lv2Host::name() const
{
    const Node n (lilv_plugin_get_name (asPlugin (plugin)));
    return text (n.node);
}

std::string Lv2Host::authorName() const
{
    const Node n (lilv_plugin_get_author_name (asPlugin (plugin)));
    return text (n.node);
}

bool Lv2Host::verifies() const { return lilv_plugin_verify (asPlugin (plugin)); }

std::vector<Lv2Host::AudioPort> Lv2Host::audioInputs() const { return impl->audioPorts (asPlugin (plugin), true); }
std::vector<Lv2Host::AudioPort> Lv2Host::audioOutputs() const { return impl->audioPorts (asPlugin (plugin), false); }

int Lv2Host::eventInputCount() const
{
    const auto* p = asPlugin (plugin);
    const Node midiEvent (lilv_new_uri (impl->world, LV2_MIDI__MidiEvent));
    int count = 0;

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (p); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (p, i);

        if (impl->portIs (p, port, LV2_ATOM__AtomPort) && impl->portIs (p, port, LV2_CORE__InputPort)
            && lilv_port_supports_event (p, port, midiEvent.node))
            ++count;
    }

    return count;
}

// Judges the first atom input by port index, whether or not it takes MIDI, and gives false when
// there is no atom input.
bool Lv2Host::eventInputIsSideChain() const
{
    const auto* p = asPlugin (plugin);
    const Node sideChain (lilv_new_uri (impl->world, LV2_CORE_PREFIX "isSideChain"));

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (p); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (p, i);

        if (impl->portIs (p, port, LV2_ATOM__AtomPort) && impl->portIs (p, port, LV2_CORE__InputPort))
            return lilv_port_has_property (p, port, sideChain.node);
    }

    return false;
}

std::vector<std::string> Lv2Host::presetLabels() const
{
    const Node presetClass (lilv_new_uri (impl->world, LV2_PRESETS__Preset));
    const Node labelKey (lilv_new_uri (impl->world, kRdfsLabel));
    auto* presets = lilv_plugin_get_related (asPlugin (plugin), presetClass.node);
    std::vector<std::string> labels;

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // Presets usually sit in files of their own that the manifest only links to, and lilv
        // reads those on request. Without this the label lookup below could find nothing.
        lilv_world_load_resource (impl->world, preset);
        const Node label (lilv_world_get (impl->world, preset, labelKey.node, nullptr));
        labels.push_back (text (label.node));
    }

    lilv_nodes_free (presets);
    // Sorted so that the result does not depend on the order in which lilv returns the presets.
    std::sort (labels.begin(), labels.end());
    return labels;
}

std::vector<Lv2Host::Parameter> Lv2Host::parameters() const
{
    auto& s = *impl;
    const Node writable (lilv_new_uri (s.world, LV2_PATCH__writable));
    const Node scalePointKey (lilv_new_uri (s.world, LV2_CORE__scalePoint));
    // The values are the property URIs themselves; label, range and scale points are then looked
    // up with each URI as subject.
    auto* properties = lilv_plugin_get_value (asPlugin (plugin), writable.node);
    std::vector<Parameter> result;

    LILV_FOREACH (nodes, i, properties)
    {
        const auto* property = lilv_nodes_get (properties, i);
        const auto uri = text (property);

        Parameter parameter;
        // Keeps what follows the last colon: "urn:example:plug:gain" gives "gain". Without a colon
        // find_last_of() returns npos, and npos + 1 wraps to 0, so the whole URI is kept.
        // sendPatchSet() does the reverse.
        parameter.id = uri.substr (uri.find_last_of (':') + 1);
        parameter.label = s.textAt (property, kRdfsLabel);
        // NAN marks a bound the description leaves out, so a test can tell it from a real 0.
        parameter.minimum = s.numberAt (property, LV2_CORE__minimum, NAN);
        parameter.maximum = s.numberAt (property, LV2_CORE__maximum, NAN);
        parameter.defaultValue = s.numberAt (property, LV2_CORE__default, NAN);

        auto* points = lilv_world_find_nodes (s.world, property, scalePointKey.node, nullptr);

        LILV_FOREACH (nodes, k, points)
        {
            const auto* point = lilv_nodes_get (points, k);
            parameter.scalePoints.push_back ({ s.textAt (point, kRdfsLabel), s.numberAt (point, kRdfValue, NAN) });
        }

        lilv_nodes_free (points);
        // Ordered by value, because the order of nodes in the data carries no meaning.
        std::sort (parameter.scalePoints.begin(), parameter.scalePoints.end(),
                   [] (const auto& a, const auto& b) { return a.value < b.value; });
        result.push_back (parameter);
    }

    lilv_nodes_free (properties);
    return result;
}

// Prepares options and features, creates the instance, sizes one buffer per port, connects them
// and activates. The plug-in must have been found, and maxBlockSize must be positive: an empty
// audio buffer would not be recognised as one when the ports are connected.
bool Lv2Host::start (double sampleRate, int maxBlockSize, bool connectSidechain)
{
    auto& s = *impl;
    const auto* p = asPlugin (plugin);
    const auto intType = s.map (LV2_ATOM__Int);

    s.maxBlock = maxBlockSize;
    s.options = {
        { LV2_OPTIONS_INSTANCE, 0, s.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &s.minBlock },
        { LV2_OPTIONS_INSTANCE, 0, s.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &s.maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // Taken after the assignment above, which may have moved the vector's storage.
    s.optionsFeature.data = s.options.data();
    s.features[0] = &s.mapFeature;
    s.features[1] = &s.boundedBlockFeature;
    s.features[2] = &s.optionsFeature;
    s.features[3] = nullptr;

    s.instance = lilv_plugin_instantiate (p, sampleRate, s.features);
    if (s.instance == nullptr)
    {
        problem = "instantiation failed";
        return false;
    }

    const auto numPorts = lilv_plugin_get_num_ports (p);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    // lilv fills in NaN where a port states no value, hence the test when controls get their
    // defaults below. A control with a default of 0.5 starts at 0.5, one without starts at 0.
    lilv_plugin_get_port_ranges_float (p, minimum.data(), maximum.data(), defaults.data());

    s.inputs = audioInputs();
    s.outputs = audioOutputs();
    // Each of these has an entry for each port, so a port index works in any of them; the entries
    // that do not fit the port's type stay empty or unused.
    s.controls.assign (numPorts, 0.0f);
    s.audio.assign (numPorts, {});
    s.atoms.assign (numPorts, {});
    s.atomIsInput.assign (numPorts, false);

    // Every port is connected, as LV2 requires; buffers are sized before any
    // connection so that none moves afterwards.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (p, i);

        if (s.portIs (p, port, LV2_CORE__AudioPort))
            s.audio[i].assign ((size_t) maxBlockSize, 0.0f);
        else if (s.portIs (p, port, LV2_ATOM__AtomPort))
        {
            s.atoms[i].assign (kAtomBufferBytes / sizeof (uint64_t), 0);
            s.atomIsInput[i] = s.portIs (p, port, LV2_CORE__InputPort);
        }
        else
            s.controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
    }

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        // The kind of port shows in which buffer has content: audio first, then atoms, else the
        // single float in controls.
        void* buffer = ! s.audio[i].empty() ? (void*) s.audio[i].data()
                     : ! s.atoms[i].empty() ? (void*) s.atoms[i].data()
                                            : (void*) &s.controls[i];
        lilv_instance_connect_port (s.instance, i, buffer);
    }

    // Replaces the connections made above with null for inputs whose group is named "Sidechain".
    // Their buffers remain, so run() can still copy a signal into them, but the plug-in has no
    // pointer to it.
    if (! connectSidechain)
        for (const auto& port : s.inputs)
            if (port.groupName == "Sidechain")
                lilv_instance_connect_port (s.instance, port.index, nullptr);

    lilv_instance_activate (s.instance);
    return true;
}

void Lv2Host::reactivate()
{
    // The instance and its port connections survive this, so no port has to be connected again.
    lilv_instance_deactivate (impl->instance);
    lilv_instance_activate (impl->instance);
}

// Compares labels exactly and continues to the end of the list, so if two presets share the label
// the later one is applied last. The result is false when no preset matches or no state could be
// read from the match.
bool Lv2Host::loadPreset (const std::string& label)
{
    auto& s = *impl;
    const Node presetClass (lilv_new_uri (s.world, LV2_PRESETS__Preset));
    auto* presets = lilv_plugin_get_related (asPlugin (plugin), presetClass.node);
    bool loaded = false;

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (s.world, preset);

        if (s.textAt (preset, kRdfsLabel) != label)
            continue;

        if (auto* state = lilv_state_new_from_world (s.world, &s.uridMap, preset))
        {
            // No function for setting port values is passed, so the preset reaches the plug-in
            // through its state interface and not through control ports.
            lilv_state_restore (state, s.instance, nullptr, nullptr, 0, s.features);
            lilv_state_free (state);
            loaded = true;
        }
    }

    lilv_nodes_free (presets);
    return loaded;
}

namespace
{
    // What the two C callbacks below get as their handle: the properties to fill or read, and
    // access to the host's URID map.
    struct StateSession
    {
        std::vector<Lv2Host::StateProperty> properties;
        std::function<std::string (LV2_URID)> unmap;
        std::function<LV2_URID (const char*)> map;
    };

    // Called by the plug-in once for each property it saves. The bytes are copied, as the
    // plug-in's pointer need not outlive the call, and key and type are kept as URIs because
    // numbers hold only within one host: a key that is 12 here may be 30 in another.
    LV2_State_Status storeProperty (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                    uint32_t type, uint32_t flags)
    {
        auto& session = *static_cast<StateSession*> (handle);
        const auto* bytes = static_cast<const uint8_t*> (value);
        session.properties.push_back ({ session.unmap (key), session.unmap (type), { bytes, bytes + size }, flags });
        return LV2_STATE_SUCCESS;
    }

    // Finds the property whose URI maps to the requested key; the first match wins. The returned
    // pointer refers to the session's own copy, which lives until restore() has returned. An
    // absent key gives null and leaves the outputs untouched.
    const void* retrieveProperty (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& session = *static_cast<StateSession*> (handle);

        for (const auto& property : session.properties)
        {
            if (session.map (property.key.c_str()) != key)
                continue;

            *size = property.value.size();
            *type = session.map (property.type.c_str());
            *flags = property.flags;
            return property.value.data();
        }

        return nullptr;
    }
}

std::vector<Lv2Host::StateProperty> Lv2Host::saveState()
{
    auto& s = *impl;
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (s.instance, LV2_STATE__interface));

    // An empty list can therefore mean either no state interface or a plug-in that stored nothing.
    if (state == nullptr)
        return {};

    StateSession session { {}, [&s] (LV2_URID id) { return s.unmap (id); }, [&s] (const char* uri) { return s.map (uri); } };
    state->save (lilv_instance_get_handle (s.instance), storeProperty, &session, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, s.features);
    return session.properties;
}

bool Lv2Host::restoreState (const std::vector<StateProperty>& properties)
{
    auto& s = *impl;
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (s.instance, LV2_STATE__interface));

    if (state == nullptr)
        return false;

    // The session takes its own copy of the properties, so the caller's list is not touched by the
    // restore.
    StateSession session { properties, [&s] (LV2_URID id) { return s.unmap (id); }, [&s] (const char* uri) { return s.map (uri); } };
    return state->restore (lilv_instance_get_handle (s.instance), retrieveProperty, &session, 0, s.features) == LV2_STATE_SUCCESS;
}

// Queues a time:Position object for the next block. Negative frame, bar and beat mean unset. With
// bar = 2 and the other defaults it writes speed 1, 120 BPM, bar 2, barBeat 0, beatUnit 4 and
// beatsPerBar 4, but no frame and no beat.
void Lv2Host::sendPosition (const Position& position)
{
    auto& s = *impl;
    auto& forge = s.message();
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object (&forge, &frame, 0, s.map (LV2_TIME__Position));

    lv2_atom_forge_key (&forge, s.map (LV2_TIME__speed));
    lv2_atom_forge_float (&forge, position.speed);
    lv2_atom_forge_key (&forge, s.map (LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float (&forge, (float) position.beatsPerMinute);

    if (position.frame >= 0)
    {
        lv2_atom_forge_key (&forge, s.map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, position.frame);
    }

    // The four bar fields go together, since a beat within a bar means little without the bar and
    // its metre.
    if (position.bar >= 0)
    {
        lv2_atom_forge_key (&forge, s.map (LV2_TIME__bar));
        lv2_atom_forge_long (&forge, position.bar);
        lv2_atom_forge_key (&forge, s.map (LV2_TIME__barBeat));
        lv2_atom_forge_float (&forge, (float) position.barBeat);
        lv2_atom_forge_key (&forge, s.map (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&forge, position.beatUnit);
        lv2_atom_forge_key (&forge, s.map (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&forge, (float) position.beatsPerBar);
    }

    if (position.beat >= 0.0)
    {
        lv2_atom_forge_key (&forge, s.map (LV2_TIME__beat));
        lv2_atom_forge_double (&forge, position.beat);
    }

    // Closes the object while the surrounding sequence stays open, so further messages can follow.
    // Frames must be popped innermost first.
    lv2_atom_forge_pop (&forge, &frame);
}

// The object carries no property, so the request is not limited to one parameter. Replies show up
// in valuesReceived() once a block has run.
void Lv2Host::sendPatchGet()
{
    auto& s = *impl;
    auto& forge = s.message();
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object (&forge, &frame, 0, s.map (LV2_PATCH__Get));
    lv2_atom_forge_pop (&forge, &frame);
}

// Takes the first UI lilv lists, makes a parent window, loads the UI's library and instantiates it
// there. What was opened before a failure stays in Impl until closeEditor() or the destructor
// releases it.
bool Lv2Host::openEditor()
{
    auto& s = *impl;
    const auto* p = asPlugin (plugin);

    if (s.instance == nullptr)
    {
        problem = "the plug-in is not running";
        return false;
    }

    LilvUIs* uis = lilv_plugin_get_uis (p);
    const LilvUI* ui = nullptr;

    LILV_FOREACH (uis, i, uis)
    {
        ui = lilv_uis_get (uis, i);
        break;
    }

    if (ui == nullptr)
    {
        lilv_uis_free (uis);
        problem = "the plug-in has no UI";
        return false;
    }

    // The UI object belongs to the collection, so its URI and paths are copied out before the
    // collection is freed.
    const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
    char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    lilv_uis_free (uis);

    // The common exit: frees both paths, records the reason and returns true when the reason is
    // empty. Success thus also clears an earlier error.
    const auto done = [&] (const std::string& why)
    {
        lilv_free (binary);
        lilv_free (bundle);
        problem = why;
        return why.empty();
    };

    s.display = XOpenDisplay (nullptr);

    if (s.display == nullptr)
        return done ("no X display");

    // Xlib's default handler ends the process on the first error of any connection in
    // it, the UI's own included; a host keeps running, as this one does.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    s.parentWindow = XCreateSimpleWindow (s.display, DefaultRootWindow (s.display), 0, 0, 1000, 690, 0, 0, 0);
    XMapWindow (s.display, s.parentWindow);
    // Waits until the X server has handled the requests, so the window exists before a UI that may
    // use its own connection refers to it.
    XSync (s.display, False);

    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a UI call, and
    // RTLD_LOCAL keeps the library's symbols from serving others.
    s.uiLibrary = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
    const auto entry = s.uiLibrary != nullptr ? (LV2UI_DescriptorFunction) dlsym (s.uiLibrary, "lv2ui_descriptor") : nullptr;

    // LV2 libraries list their descriptors by index and end with null. The loop is skipped when
    // the library or its entry point is missing.
    for (uint32_t i = 0; entry != nullptr; ++i)
    {
        const auto* d = entry (i);

        if (d == nullptr)
            break;

        if (uiUri == d->URI)
            s.uiDescriptor = d;
    }

    if (s.uiDescriptor == nullptr)
        return done ("the UI binary has no descriptor for " + uiUri);

    LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (s.instance) };
    // The window ID itself is the feature's data, cast to a pointer, not the address of a variable
    // that holds it.
    LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (s.parentWindow) };
    const LV2_Feature* features[] { &s.mapFeature, &instanceAccess, &parent, nullptr };
    LV2UI_Widget widget = nullptr;

    // The UI talks to the processor directly; a host's write function has nothing to carry here.
    s.ui = s.uiDescriptor->instantiate (s.uiDescriptor, s.pluginUri.c_str(), bundle,
                                        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                        &s, &widget, features);

    if (s.ui == nullptr)
        return done ("the UI did not instantiate");

    // Both the function and the interface are optional; without them uiIdle stays null and
    // idleEditor() just synchronises the display.
    if (s.uiDescriptor->extension_data != nullptr)
        s.uiIdle = static_cast<const LV2UI_Idle_Interface*> (s.uiDescriptor->extension_data (LV2_UI__idleInterface));

    return done ({});
}

void Lv2Host::idleEditor()
{
    auto& s = *impl;

    if (s.ui != nullptr && s.uiIdle != nullptr)
        s.uiIdle->idle (s.ui);

    if (s.display != nullptr)
        XSync (s.display, False);
}

void Lv2Host::closeEditor()
{
    impl->closeEditor();
}

void Lv2Host::sendPatchSet (const std::string& parameterId, float value)
{
    auto& s = *impl;
    // Rebuilds the full property URI from the short ID: plug-in "urn:example:plug" and "gain" give
    // "urn:example:plug:gain".
    const auto property = s.map ((s.pluginUri + ":" + parameterId).c_str());
    auto& forge = s.message();
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object (&forge, &frame, 0, s.map (LV2_PATCH__Set));
    lv2_atom_forge_key (&forge, s.map (LV2_PATCH__property));
    lv2_atom_forge_urid (&forge, property);
    lv2_atom_forge_key (&forge, s.map (LV2_PATCH__value));
    lv2_atom_forge_float (&forge, value);
    lv2_atom_forge_pop (&forge, &frame);
}

// Closes the queue and resets the atom ports. Call it before each processBlock(), since the
// plug-in overwrites the size and type in its output headers.
void Lv2Host::prepareBlock()
{
    auto& s = *impl;
    const auto sequenceType = s.map (LV2_ATOM__Sequence);
    const auto chunkType = s.map (LV2_ATOM__Chunk);

    if (s.pendingStarted)
        lv2_atom_forge_pop (&s.forge, &s.pendingFrame);

    // The messages sent since the last block in, room for the plug-in's out.
    for (size_t i = 0; i < s.atoms.size(); ++i)
    {
        if (s.atoms[i].empty())
            continue;

        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (s.atoms[i].data());

        if (s.atomIsInput[i] && s.pendingStarted)
        {
            const auto* queued = reinterpret_cast<const LV2_Atom*> (s.pending.data());
            // Each atom input gets the same queue, header included. A single patch:Get takes 24
            // bytes (8 time stamp, 8 atom header, 8 object body); with the 8-byte sequence body
            // the size is 32, so 40 bytes are copied.
            std::memcpy (sequence, queued, sizeof (LV2_Atom) + queued->size);
            continue;
        }

        sequence->body.unit = 0;
        sequence->body.pad = 0;
        // An input without messages is a valid empty sequence: its size of 8 covers just unit and
        // pad. An output is announced as a chunk of 65536 - 8 = 65528 bytes, which tells the
        // plug-in how much it may write.
        sequence->atom.size = s.atomIsInput[i] ? (uint32_t) sizeof (LV2_Atom_Sequence_Body)
                                               : (uint32_t) (kAtomBufferBytes - sizeof (LV2_Atom));
        sequence->atom.type = s.atomIsInput[i] ? sequenceType : chunkType;
    }

    // Cleared after the loop because each input port tests it; the next send call then starts a
    // fresh queue.
    s.pendingStarted = false;
}

// Does nothing but the plug-in's own call. numSamples must not exceed the maxBlockSize given to
// start(), the length of the audio buffers.
void Lv2Host::processBlock (int numSamples)
{
    lilv_instance_run (impl->instance, (uint32_t) numSamples);
}

// Reads the patch:Set messages in the atom outputs. Call it after processBlock() and before the
// next prepareBlock(), which rewrites the output headers.
void Lv2Host::collectBlock()
{
    auto& s = *impl;
    const auto objectType = s.map (LV2_ATOM__Object);
    const auto floatType = s.map (LV2_ATOM__Float);
    const auto patchSet = s.map (LV2_PATCH__Set);
    const auto propertyKey = s.map (LV2_PATCH__property);
    const auto valueKey = s.map (LV2_PATCH__value);

    for (size_t i = 0; i < s.atoms.size(); ++i)
    {
        if (s.atoms[i].empty() || s.atomIsInput[i])
            continue;

        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (s.atoms[i].data());

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != objectType)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // Sets each pointer whose key is present and leaves the other null; the final 0 ends
            // the list of keys.
            lv2_atom_object_get (object, propertyKey, &property, valueKey, &value, 0);

            if (object->body.otype != patchSet || property == nullptr || value == nullptr || value->type != floatType)
                continue;

            const auto uri = s.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            // Stored under the short ID. Three messages for "gain" leave one entry with the last
            // value, but raise the count by 3.
            s.received[uri.substr (uri.find_last_of (':') + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            ++s.receivedCount;
        }
    }
}

const std::map<std::string, float>& Lv2Host::valuesReceived() const { return impl->received; }
int Lv2Host::messagesReceived() const { return impl->receivedCount; }

int Lv2Host::reportedLatency() const
{
    const auto* p = asPlugin (plugin);

    if (! lilv_plugin_has_latency (p))
        return -1;

    const auto index = lilv_plugin_get_latency_port_index (p);
    // The plug-in writes its latency into this control slot as a float, cast here to whole
    // samples. Before start() controls is empty, so the result is -1 then too.
    return index < impl->controls.size() ? (int) impl->controls[index] : -1;
}

void Lv2Host::clearReceived()
{
    impl->received.clear();
    impl->receivedCount = 0;
}

// Splits the signals into blocks and joins the results. The first input sets the length, so the
// others must be at least as long; without inputs no block runs and the outputs are empty.
// blockSize must be positive and no larger than start()'s maxBlockSize.
std::vector<std::vector<float>> Lv2Host::run (const std::vector<std::vector<float>>& inputs, int blockSize)
{
    auto& s = *impl;
    const size_t total = inputs.empty() ? 0 : inputs[0].size();
    std::vector<std::vector<float>> outputs (s.outputs.size(), std::vector<float> (total));

    for (size_t start = 0; start < total; start += (size_t) blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 256 run as 256, 256, 256 and
        // 232.
        const auto n = std::min ((size_t) blockSize, total - start);

        // Surplus signals are ignored, and a port without a signal keeps what its buffer already
        // holds, which is silence after start().
        for (size_t k = 0; k < s.inputs.size() && k < inputs.size(); ++k)
            std::copy_n (inputs[k].begin() + (long) start, n, s.audio[s.inputs[k].index].begin());

        // Messages queued before run() reach the plug-in in the first block, as prepareBlock()
        // empties the queue.
        prepareBlock();
        processBlock ((int) n);
        collectBlock();

        for (size_t k = 0; k < s.outputs.size(); ++k)
            std::copy_n (s.audio[s.outputs[k].index].begin(), n, outputs[k].begin() + (long) start);
    }

    return outputs;
}

} // namespace quillfen::test
