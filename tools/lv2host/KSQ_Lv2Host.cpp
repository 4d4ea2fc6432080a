/*
 * Loads one LV2 plug-in from a bundle folder through lilv and runs it block by block on buffers
 * owned by the host object. The constructor does the whole setup: load the bundle, find the
 * plug-in, build the options, instantiate, then describe and connect every port. After that a
 * caller sets controls directly or through ApplyPreset, calls Activate, and then Run for each
 * block. The plug-in holds raw pointers to the control values and audio buffers, so a changed
 * control is seen at the next Run without another call, and those buffers must not be reallocated
 * while connected.
 */
#include "lv2host/KSQ_Lv2Host.h"

#include "lv2/KSQ_Lv2Description.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

namespace {
/** lilv's nodes freed on scope exit. */
struct TNode
{
    // Owned by this struct, so wrap only nodes that lilv hands over to the caller. Nodes that
    // belong to the world, such as a port's symbol, must stay unwrapped or they would be freed
    // twice.
    LilvNode* Node;
    explicit TNode(LilvNode* node) : Node(node) {}
    ~TNode() { lilv_node_free(Node); }
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;
};

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/** The bundle folder as lilv wants it (a file URI of a path with a trailing slash); throws when it is
    not a folder. */
std::string BundleFolder(const std::string& bundlePath)
{
    std::error_code error;
    // With the error code a failed query returns false instead of throwing, so an unreadable path
    // ends in the same message as a missing folder.
    if (!std::filesystem::is_directory(bundlePath, error))
        throw ELv2HostError(bundlePath + ": no such bundle (not a folder)");
    std::string folder = std::filesystem::absolute(bundlePath).lexically_normal().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The caller owns the returned world. Only this one bundle is loaded, not the installed plug-ins,
// so a lookup cannot find a plug-in from elsewhere. A bundle that fails to load raises nothing
// here; callers notice it by the plug-in missing from the list.
LilvWorld* LoadBundle(const std::string& bundlePath)
{
    const std::string folder = BundleFolder(bundlePath);
    LilvWorld* world = lilv_world_new();
    TNode bundle(lilv_new_file_uri(world, nullptr, folder.c_str()));
    lilv_world_load_bundle(world, bundle.Node);
    return world;
}
}  // namespace

// The object holds pointers into itself (Map to this, the features to Map and the options, the
// options to the numbers below), so it must stay at one address; it lives behind a unique_ptr and
// is never copied or moved.
struct TLv2HostPlugin::TImpl
{
    LilvWorld* World = nullptr;
    // Belongs to World and is never freed by itself.
    const LilvPlugin* Plugin = nullptr;
    LilvInstance* Instance = nullptr;
    bool Active = false;

    // urid:map over a table of our own.
    std::map<std::string, LV2_URID> Uris;
    LV2_URID_Map Map{this, &TImpl::MapUri};
    static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<TImpl*>(handle)->Uris;
        // IDs start at 1 because LV2 reserves 0 for a failed mapping. The constructor's first
        // request, LV2_ATOM__Int, gets 1 and the next new URI 2. A known URI leaves the table as
        // it is and returns its earlier ID.
        const auto [it, added] = uris.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
        return it->second;
    }

    // These numbers are members, not locals of the constructor, because the options pass their
    // addresses to the plug-in.
    std::int32_t BlockFrames = 0;
    std::int32_t NominalFrames = 0;
    std::uint32_t Seed = 0;
    std::vector<LV2_Options_Option> Options;
    LV2_Feature MapFeature{LV2_URID__map, &Map};
    LV2_Feature OptionsFeature{LV2_OPTIONS__options, nullptr};
    std::vector<const LV2_Feature*> Features;

    ~TImpl()
    {
        // The instance goes before the world its plug-in came from, and is deactivated first if
        // still active. The tests for null let this run after a constructor that threw halfway.
        if (Instance != nullptr)
        {
            if (Active)
                lilv_instance_deactivate(Instance);
            lilv_instance_free(Instance);
        }
        if (World != nullptr)
            lilv_world_free(World);
    }
};

TLv2HostPlugin::TLv2HostPlugin(const std::string& bundlePath, const std::string& uri, const TLv2HostOptions& options)
    : FImpl(std::make_unique<TImpl>()), FUri(uri), FBlockFrames(options.BlockFrames)
{
    if (FBlockFrames < 1)
        throw ELv2HostError("the block length must be at least 1 frame");
    TImpl& impl = *FImpl;
    // Stored in the member at once, so that each throw below frees the world through TImpl's
    // destructor.
    impl.World = LoadBundle(bundlePath);
    {
        TNode pluginUri(lilv_new_uri(impl.World, uri.c_str()));
        impl.Plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(impl.World), pluginUri.Node);
    }
    if (impl.Plugin == nullptr)
        throw ELv2HostError(bundlePath + ": no plug-in " + uri);

    // The options an offline host gives: both block lengths; our seed only when asked.
    impl.BlockFrames = FBlockFrames;
    // Zero or a negative nominal length means "same as the maximum": with 512 block frames and 0
    // here, both options say 512.
    impl.NominalFrames = options.NominalBlockFrames > 0 ? options.NominalBlockFrames : FBlockFrames;
    const LV2_URID intType = impl.MapUri(&impl, LV2_ATOM__Int);
    impl.Options.push_back({LV2_OPTIONS_INSTANCE, 0, impl.MapUri(&impl, LV2_BUF_SIZE__nominalBlockLength),
                            sizeof(std::int32_t), intType, &impl.NominalFrames});
    impl.Options.push_back({LV2_OPTIONS_INSTANCE, 0, impl.MapUri(&impl, LV2_BUF_SIZE__maxBlockLength),
                            sizeof(std::int32_t), intType, &impl.BlockFrames});
    // Without a seed the option is left out entirely, so the plug-in can tell "not given" from a
    // seed of 0.
    if (options.NoiseSeed)
    {
        impl.Seed = *options.NoiseSeed;
        impl.Options.push_back({LV2_OPTIONS_INSTANCE, 0, impl.MapUri(&impl, KSQ_LV2_NOISE_SEED_OPTION_URI),
                                sizeof(std::int32_t), intType, &impl.Seed});
    }
    // The entry with key 0 and a null value ends the array, which carries no count.
    impl.Options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    // Taken only after the last push_back, since a growing vector would move the array and leave
    // this pointer dangling.
    impl.OptionsFeature.data = impl.Options.data();
    // The feature list also ends with a null pointer in place of a count.
    impl.Features = {&impl.MapFeature, &impl.OptionsFeature, nullptr};

    impl.Instance =
        lilv_plugin_instantiate(impl.Plugin, options.RateHz, options.OfferFeatures ? impl.Features.data() : nullptr);
    if (impl.Instance == nullptr)
        throw ELv2HostError(uri + ": instantiate refused (rate " + std::to_string(options.RateHz) + " Hz)");

    const std::uint32_t count = lilv_plugin_get_num_ports(impl.Plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(impl.Plugin, minimum.data(), maximum.data(), defaults.data());
    TNode audioClass(lilv_new_uri(impl.World, LV2_CORE__AudioPort));
    TNode inputClass(lilv_new_uri(impl.World, LV2_CORE__InputPort));
    // One slot per port, audio ports included, so that a port index serves directly as the index
    // here. The size is final from this point on, which the connected addresses depend on.
    FControls.assign(count, 0.0f);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(impl.Plugin, i);
        TLv2HostPort p;
        p.Index = i;
        p.Symbol = lilv_node_as_string(lilv_port_get_symbol(impl.Plugin, port));
        // Unlike the symbol above, the name is a node the caller must free, hence the wrapper. A
        // port without a name shows its symbol.
        TNode name(lilv_port_get_name(impl.Plugin, port));
        p.Name = name.Node != nullptr ? lilv_node_as_string(name.Node) : p.Symbol;
        p.Audio = lilv_port_is_a(impl.Plugin, port, audioClass.Node);
        p.Input = lilv_port_is_a(impl.Plugin, port, inputClass.Node);
        p.Minimum = minimum[i];
        p.Maximum = maximum[i];
        p.Default = defaults[i];
        if (p.Audio)
        {
            // Buffers and port numbers grow in step: entry k of FAudioIn belongs to the port in
            // entry k of FAudioInPorts. With audio inputs at ports 0 and 1 and an output at 4, the
            // lists are {0, 1} and {4}.
            auto& buffers = p.Input ? FAudioIn : FAudioOut;
            (p.Input ? FAudioInPorts : FAudioOutPorts).push_back(i);
            buffers.emplace_back(static_cast<std::size_t>(FBlockFrames), 0.0f);
            lilv_instance_connect_port(impl.Instance, i, buffers.back().data());
        }
        else
        {
            // lilv reports a missing default as NaN; it must not reach the plug-in as a control
            // value.
            FControls[i] = std::isnan(p.Default) ? 0.0f : p.Default;
        }
        FPorts.push_back(std::move(p));
    }
    // Control buffers last: FControls no longer moves.
    for (const TLv2HostPort& p : FPorts)
        if (!p.Audio)
            lilv_instance_connect_port(impl.Instance, p.Index, &FControls[p.Index]);
    // The audio buffers did move while the vectors grew: connect them again.
    SetInPlace(false);
}

// Defined here, where TImpl is a complete type, as unique_ptr needs for deleting it.
TLv2HostPlugin::~TLv2HostPlugin() = default;

std::vector<std::string> TLv2HostPlugin::PluginUris(const std::string& bundlePath)
{
    LilvWorld* world = LoadBundle(bundlePath);
    std::vector<std::string> uris;
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    // The URIs are copied into strings before the world is freed, because the nodes and their text
    // belong to it.
    LILV_FOREACH(plugins, i, plugins)
    uris.emplace_back(lilv_node_as_uri(lilv_plugin_get_uri(lilv_plugins_get(plugins, i))));
    lilv_world_free(world);
    if (uris.empty())
        throw ELv2HostError(bundlePath + ": the bundle holds no plug-in");
    return uris;
}

std::string TLv2HostPlugin::Name() const
{
    TNode name(lilv_plugin_get_name(FImpl->Plugin));
    return name.Node != nullptr ? lilv_node_as_string(name.Node) : FUri;
}

std::vector<TLv2HostPreset> TLv2HostPlugin::Presets() const
{
    TImpl& impl = *FImpl;
    std::vector<TLv2HostPreset> result;
    TNode presetClass(lilv_new_uri(impl.World, LV2_PRESETS__Preset));
    TNode labelPredicate(lilv_new_uri(impl.World, LILV_NS_RDFS "label"));
    LilvNodes* presets = lilv_plugin_get_related(impl.Plugin, presetClass.Node);
    LILV_FOREACH(nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // A preset's data may sit in a file of its own that the bundle only refers to; without
        // this load the label would not be found.
        lilv_world_load_resource(impl.World, preset);
        TLv2HostPreset p;
        p.Uri = lilv_node_as_uri(preset);
        LilvNodes* labels = lilv_world_find_nodes(impl.World, preset, labelPredicate.Node, nullptr);
        // A preset without a label stays in the list with an empty Label.
        if (labels != nullptr && lilv_nodes_size(labels) > 0)
            p.Label = lilv_node_as_string(lilv_nodes_get_first(labels));
        lilv_nodes_free(labels);
        result.push_back(std::move(p));
    }
    lilv_nodes_free(presets);
    std::sort(result.begin(), result.end(), [](const TLv2HostPreset& a, const TLv2HostPreset& b) {
        // Numbered alike ("/preset/2" before "/preset/10"): shorter URIs first.
        return a.Uri.size() != b.Uri.size() ? a.Uri.size() < b.Uri.size() : a.Uri < b.Uri;
    });
    return result;
}

namespace {
// The type IDs are mapped once before the restore, so that SetPortValue can compare numbers; they
// must come from the same map that the state was loaded with.
struct TRestore
{
    TLv2HostPlugin* Host;
    LV2_URID Float, Double, Int;
};

// Called by lilv for each port value of a preset. Symbols the plug-in does not have, audio ports
// and outputs are skipped, so a preset that only partly fits still applies the rest.
void SetPortValue(const char* symbol, void* userData, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& restore = *static_cast<TRestore*>(userData);
    const TLv2HostPort* port = restore.Host->FindPort(symbol);
    if (port == nullptr || port->Audio || !port->Input || value == nullptr)
        return;
    // Type and size must both match; a value of another type is ignored and the control keeps its
    // setting. The bytes are copied with memcpy because the pointer need not be aligned.
    if (type == restore.Float && size == sizeof(float))
        std::memcpy(&restore.Host->Control(port->Index), value, sizeof(float));
    else if (type == restore.Double && size == sizeof(double))
    {
        double d = 0.0;
        std::memcpy(&d, value, sizeof(d));
        restore.Host->Control(port->Index) = static_cast<float>(d);
    }
    else if (type == restore.Int && size == sizeof(std::int32_t))
    {
        std::int32_t n = 0;
        std::memcpy(&n, value, sizeof(n));
        restore.Host->Control(port->Index) = static_cast<float>(n);
    }
}
}  // namespace

// The preset's resource is loaded first, as the state is built from what the world already holds.
// Port values then arrive through SetPortValue, so ports the preset does not name keep their
// current values.
void TLv2HostPlugin::ApplyPreset(const std::string& presetUri)
{
    TImpl& impl = *FImpl;
    TNode preset(lilv_new_uri(impl.World, presetUri.c_str()));
    lilv_world_load_resource(impl.World, preset.Node);
    LilvState* state = lilv_state_new_from_world(impl.World, &impl.Map, preset.Node);
    if (state == nullptr)
        throw ELv2HostError(FUri + ": no preset " + presetUri);
    TRestore restore{this, impl.MapUri(&impl, LV2_ATOM__Float), impl.MapUri(&impl, LV2_ATOM__Double),
                     impl.MapUri(&impl, LV2_ATOM__Int)};
    lilv_state_restore(state, impl.Instance, &SetPortValue, &restore, 0, impl.Features.data());
    lilv_state_free(state);
}

const TLv2HostPort* TLv2HostPlugin::FindPort(const std::string& symbolOrName) const
{
    const std::string wanted = Lower(symbolOrName);
    // Upper and lower case are treated alike, and the first port in index order that matches by
    // symbol or by name wins. The returned pointer refers into FPorts.
    for (const TLv2HostPort& p : FPorts)
        if (Lower(p.Symbol) == wanted || Lower(p.Name) == wanted)
            return &p;
    return nullptr;
}

// The reference is the very memory the plug-in reads or writes for this port. An index outside the
// port list throws std::out_of_range.
float& TLv2HostPlugin::Control(std::uint32_t port)
{
    return FControls.at(port);
}

float TLv2HostPlugin::Control(std::uint32_t port) const
{
    return FControls.at(port);
}

void TLv2HostPlugin::Activate()
{
    // The flag makes repeated calls harmless and tells TImpl's destructor whether a deactivate is
    // still due.
    if (!FImpl->Active)
    {
        lilv_instance_activate(FImpl->Instance);
        FImpl->Active = true;
    }
}

void TLv2HostPlugin::Deactivate()
{
    if (FImpl->Active)
    {
        lilv_instance_deactivate(FImpl->Instance);
        FImpl->Active = false;
    }
}

void TLv2HostPlugin::Run(std::uint32_t frames)
{
    // A larger block would make the plug-in read and write past the buffers; with 512 block
    // frames, 512 passes and 513 throws. Shorter blocks are fine. Activation is left to the
    // caller, who must call Activate first.
    if (frames > static_cast<std::uint32_t>(FBlockFrames))
        throw ELv2HostError("run of " + std::to_string(frames) + " frames with buffers of " +
                            std::to_string(FBlockFrames));
    lilv_instance_run(FImpl->Instance, frames);
}

// The channel counts audio inputs, not ports; a negative one becomes a huge index and throws like
// one too high. The caller's buffer must hold every frame of each Run and stay alive until the
// input is connected elsewhere. SetInPlace connects all inputs back to the host's own buffers.
void TLv2HostPlugin::ConnectInput(int channel, float* buffer)
{
    lilv_instance_connect_port(FImpl->Instance, FAudioInPorts.at(static_cast<std::size_t>(channel)), buffer);
}

void TLv2HostPlugin::SetInPlace(bool inPlace)
{
    FInPlace = inPlace;
    for (std::size_t ch = 0; ch < FAudioInPorts.size(); ++ch)
        lilv_instance_connect_port(FImpl->Instance, FAudioInPorts[ch], FAudioIn[ch].data());
    for (std::size_t ch = 0; ch < FAudioOutPorts.size(); ++ch)
    {
        // An output shares the input buffer of the same number; outputs beyond the last input keep
        // their own. With one input and two outputs, output 0 overwrites FAudioIn[0] and output 1
        // still writes to FAudioOut[1].
        const bool shared = inPlace && ch < FAudioIn.size();
        lilv_instance_connect_port(FImpl->Instance, FAudioOutPorts[ch],
                                   shared ? FAudioIn[ch].data() : FAudioOut[ch].data());
    }
}
