/*
 * Runs a TVSTModule as an LV2 plug-in. The descriptor's C callbacks forward to a TLv2Plugin, which
 * Create builds around a module from the traits' factory, then opens and describes as ports. Run
 * hands changed control values to the module, processes the block in pieces and writes the meter.
 * It produces sound only after Activate and with every audio port connected; otherwise it writes
 * silence. The plug-in owns its module, and the port pointers belong to the host.
 */
#include "lv2/KSQ_Lv2Plugin.h"

#include "module/KSQ_VSTModule.h"
#include "params/KSQ_VSTParameterProperties.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
/** An LV2 symbol from a parameter's name: lower case, every run of other characters one '_'
    ("Output Gain" gives "output_gain"); a leading digit gets a '_' in front. */
std::string SymbolFor(const std::string& name)
{
    std::string symbol;
    bool gap = false;
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned value is needed because isalnum is undefined for negative characters. The
        // limit of 0x80 shuts out letters that a locale might accept but an LV2 symbol may not
        // hold.
        if (std::isalnum(u) && u < 0x80)
        {
            // The '_' is written only when another kept character follows, so runs at either end
            // vanish: "Gain (dB)" gives "gain_db".
            if (gap && !symbol.empty())
                symbol.push_back('_');
            symbol.push_back(static_cast<char>(std::tolower(u)));
            gap = false;
        }
        else
            gap = true;
    }
    // A name with no usable character becomes "_", and "3rd Band" becomes "_3rd_band".
    if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0])))
        symbol.insert(symbol.begin(), '_');
    return symbol;
}

/** What instantiate finds among the host's features. */
struct THostOptions
{
    std::uint32_t PieceFrames = TLv2Plugin::kDefaultPieceFrames;
    // Kept apart from the seed because 0 is a valid seed.
    bool HasSeed = false;
    std::uint32_t Seed = 0;
};

THostOptions ReadHostOptions(const LV2_Feature* const* features) noexcept
{
    THostOptions result;
    if (features == nullptr)
        return result;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    // The list ends with a null pointer. Both features are gathered before either is used, since
    // the host may list them in any order.
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
    {
        if ((*f)->URI == nullptr)
            continue;
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    // Options are named by URIDs: without the map they cannot be read.
    if (map == nullptr || map->map == nullptr || options == nullptr)
        return result;
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID maximum = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID seed = map->map(map->handle, KSQ_LV2_NOISE_SEED_OPTION_URI);
    // Collected separately so that the order of the options does not matter: nominal 512 with
    // maximum 4096 gives pieces of 512 either way.
    std::uint32_t nominalFrames = 0, maximumFrames = 0;
    // Only an entry with both key 0 and a null value ends the list.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        // Other scopes, types and sizes are passed over. The test of intType matters when the map
        // could not give a number for atom:Int: an option of type 0 would otherwise match.
        if (o->context != LV2_OPTIONS_INSTANCE || o->type != intType || o->size != sizeof(std::int32_t) ||
            o->value == nullptr || intType == 0)
            continue;
        std::int32_t value = 0;
        // Copied bytewise, so the host's value need not be aligned for an integer.
        std::memcpy(&value, o->value, sizeof(value));
        // Any seed is taken, 0 and negative ones too: -1 becomes 4294967295. The two lengths must
        // be positive.
        if (o->key == seed)
        {
            result.HasSeed = true;
            result.Seed = static_cast<std::uint32_t>(value);
        }
        else if (o->key == nominal && value > 0)
            nominalFrames = static_cast<std::uint32_t>(value);
        else if (o->key == maximum && value > 0)
            maximumFrames = static_cast<std::uint32_t>(value);
    }
    // The nominal length where the host gives one (the block size the module is told), else the maximum.
    if (nominalFrames > 0)
        result.PieceFrames = nominalFrames;
    else if (maximumFrames > 0)
        result.PieceFrames = maximumFrames;
    return result;
}

TLv2Plugin* Self(LV2_Handle instance) noexcept
{
    return static_cast<TLv2Plugin*>(instance);
}

// Works only for a descriptor that still lies inside its TLv2PluginEntry. One copied out on its
// own would have no Traits behind it.
const TLv2PluginTraits& TraitsOf(const LV2_Descriptor* descriptor) noexcept
{
    // The descriptor is the first member of its entry (a standard-layout struct).
    return *reinterpret_cast<const TLv2PluginEntry*>(descriptor)->Traits;
}

// The bundle path is not used. A null result tells the host that instantiation failed.
LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rateHz, const char*, const LV2_Feature* const* features)
{
    if (descriptor == nullptr)
        return nullptr;
    return TLv2Plugin::Create(TraitsOf(descriptor), rateHz, features);
}

void ConnectPort(LV2_Handle instance, std::uint32_t port, void* data)
{
    if (instance != nullptr)
        Self(instance)->ConnectPort(port, data);
}

void Activate(LV2_Handle instance)
{
    if (instance != nullptr)
        Self(instance)->Activate();
}

void Run(LV2_Handle instance, std::uint32_t frames)
{
    if (instance != nullptr)
        Self(instance)->Run(frames);
}

void Deactivate(LV2_Handle instance)
{
    if (instance != nullptr)
        Self(instance)->Deactivate();
}

void Cleanup(LV2_Handle instance)
{
    // Deleting a null handle does nothing; for a live one the destructor closes and frees the
    // module.
    delete Self(instance);
}

const void* ExtensionData(const char* uri)
{
    if (uri != nullptr && std::strcmp(uri, KSQ_LV2_DESCRIPTION_URI) == 0)
        return &TLv2Plugin::DescriptionInterface();
    return nullptr;
}
}  // namespace

// The entry keeps a pointer to traits, so the traits must outlive it and its copies. The host has
// to be given the address of the Descriptor inside the stored entry, because TraitsOf finds the
// traits from that address.
TLv2PluginEntry MakeLv2PluginEntry(const TLv2PluginTraits& traits) noexcept
{
    TLv2PluginEntry entry{};
    entry.Descriptor.URI = traits.Uri;
    entry.Descriptor.instantiate = &Instantiate;
    entry.Descriptor.connect_port = &ConnectPort;
    entry.Descriptor.activate = &Activate;
    entry.Descriptor.run = &Run;
    entry.Descriptor.deactivate = &Deactivate;
    entry.Descriptor.cleanup = &Cleanup;
    entry.Descriptor.extension_data = &ExtensionData;
    entry.Traits = &traits;
    return entry;
}

// ---------------------------------------------------------------------------------------------------------
// Construction

TLv2Plugin* TLv2Plugin::Create(const TLv2PluginTraits& traits, double rateHz,
                               const LV2_Feature* const* features) noexcept
{
    // The lower limit itself is refused. The upper one protects the cast to float further down,
    // which is undefined for a value beyond float's range.
    if (!std::isfinite(rateHz) || !(rateHz > TCustomVSTModule::kMinSampleRateHz) ||
        rateHz > static_cast<double>(std::numeric_limits<float>::max()))
        return nullptr;
    // DescribePorts has port names for one channel or for a left and right pair only.
    if (traits.Factory == nullptr || traits.Channels < 1 || traits.Channels > 2)
        return nullptr;
    const THostOptions options = ReadHostOptions(features);
    TVSTModule* module = nullptr;
    try
    {
        TBasicVSTModule* made = traits.Factory();
        module = dynamic_cast<TVSTModule*>(made);
        if (module == nullptr)
        {
            // BeforeDestruction comes before each delete of a module here: in this branch, in the
            // failure path below and in the destructor.
            made->BeforeDestruction();
            delete made;
            return nullptr;
        }
    }
    catch (...)
    {
        return nullptr;
    }
    TLv2Plugin* plugin = nullptr;
    try
    {
        // As the VST 2 entry and a host's open sequence set the module up: channels, rate, block, open.
        module->SetNumInputs(traits.Channels);
        module->SetNumOutputs(traits.Channels);
        module->SetSampleRate(static_cast<float>(rateHz));
        // The module's block size is signed, so the length is capped before the cast; a larger one
        // would turn negative.
        module->SetBlockSize(static_cast<VstInt32>(std::min<std::uint32_t>(options.PieceFrames, INT32_MAX)));
        // From here on the plug-in owns the module. If this line throws, plugin is still null and
        // the handler below frees the module itself.
        plugin = new TLv2Plugin(traits, module);
        // At least 1: with pieces of 0 frames the loop in Run would never advance.
        plugin->FPieceFrames = std::max<std::uint32_t>(1, options.PieceFrames);
        // Opening comes before DescribePorts, so the start-up values it reads are those of the
        // opened module.
        module->HostCallOpen(0, 0, nullptr, 0.0f);
        plugin->DescribePorts();
        // Seeded after opening and before the host can run a block. Modules without a SeedNoise
        // function ignore the option.
        if (options.HasSeed && traits.SeedNoise != nullptr)
            traits.SeedNoise(*module, options.Seed);
        return plugin;
    }
    catch (...)
    {
        if (plugin != nullptr)
            delete plugin;  // closes and frees the module
        else
        {
            module->BeforeDestruction();
            delete module;
        }
        return nullptr;
    }
}

TLv2Plugin::TLv2Plugin(const TLv2PluginTraits& traits, TVSTModule* module) : FTraits(traits), FModule(module)
{}

TLv2Plugin::~TLv2Plugin()
{
    try
    {
        // The host may free an instance it never deactivated, so the module is switched off before
        // it is closed.
        if (FActive)
            FModule->HostCallMainsChanged(0, 0, nullptr, 0.0f);
        FModule->HostCallClose(0, 0, nullptr, 0.0f);
    }
    catch (...)
    {}
    // Outside the try block, so the module is freed even when switching off or closing has thrown.
    FModule->BeforeDestruction();
    delete FModule;
}

void TLv2Plugin::DescribePorts()
{
    const TCustomVstParameterProperties& parameters = FModule->ParameterProperties();
    // The smaller count wins, so every index used below is valid both in the property list and in
    // the module.
    const VstInt32 described = std::min(parameters.Count(), FModule->numParams());
    FParameterCount = static_cast<std::uint32_t>(std::max<VstInt32>(0, described));
    const auto channels = static_cast<std::uint32_t>(FTraits.Channels);
    // Controls come first, then the meter, the inputs and the outputs. Five parameters in stereo
    // make 5 + 1 + 4 = 10 ports: 0 to 4 controls, 5 the meter, 6 and 7 inputs, 8 and 9 outputs.
    const std::uint32_t count = FParameterCount + 1 + 2 * channels;
    FPortTexts.resize(count);
    FPorts.resize(count);
    // Every port starts unconnected; ConnectPort fills these in.
    FConnections.assign(count, nullptr);
    FApplied.resize(FParameterCount);
    FInputs.assign(channels, nullptr);
    FOutputs.assign(channels, nullptr);
    for (std::uint32_t i = 0; i < FParameterCount; ++i)
    {
        const TCustomVstParameterProperty& p = parameters[static_cast<VstInt32>(i)];
        FPortTexts[i] = {SymbolFor(p.DisplayName()), p.DisplayName(), p.Units()};
        const float value = FModule->ParameterValue(static_cast<VstInt32>(i));
        // The three null texts are filled in by the last loop. The limits are sorted, so Minimum
        // never exceeds Maximum even for a parameter whose range runs downwards.
        FPorts[i] = {kLv2ControlInput,
                     nullptr,
                     nullptr,
                     nullptr,
                     std::min(p.Min(), p.Max()),
                     std::max(p.Min(), p.Max()),
                     value,
                     p.Curve() == ctLogarithmic ? 1u : 0u};
        // Starts at the module's own value, so a host that sends the default causes no store in
        // the first block.
        FApplied[i] = value;
    }
    const std::uint32_t meter = FParameterCount;
    FPortTexts[meter] = {FTraits.MeterSymbol, FTraits.MeterName, FTraits.MeterUnit};
    FPorts[meter] = {kLv2ControlOutput, nullptr, nullptr, nullptr, FTraits.MeterMinimum, FTraits.MeterMaximum, 0.0f, 0};
    for (std::uint32_t ch = 0; ch < channels; ++ch)
    {
        const std::string side = channels == 1 ? "" : (ch == 0 ? "_left" : "_right");
        const std::string sideName = channels == 1 ? "" : (ch == 0 ? " Left" : " Right");
        FPortTexts[meter + 1 + ch] = {"in" + side, "Input" + sideName, ""};
        FPorts[meter + 1 + ch] = {kLv2AudioInput, nullptr, nullptr, nullptr, 0.0f, 0.0f, 0.0f, 0};
        FPortTexts[meter + 1 + channels + ch] = {"out" + side, "Output" + sideName, ""};
        FPorts[meter + 1 + channels + ch] = {kLv2AudioOutput, nullptr, nullptr, nullptr, 0.0f, 0.0f, 0.0f, 0};
    }
    // The pointers are taken in a pass of their own, once every text has its final content. A
    // later assignment or a resize of FPortTexts could move the characters and leave them
    // dangling.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        FPorts[i].Symbol = FPortTexts[i].Symbol.c_str();
        FPorts[i].Name = FPortTexts[i].Name.c_str();
        FPorts[i].Unit = FPortTexts[i].Unit.c_str();
    }
}

const TLv2PortFacts* TLv2Plugin::Port(std::uint32_t port) const noexcept
{
    return port < FPorts.size() ? &FPorts[port] : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Host state

void TLv2Plugin::ConnectPort(std::uint32_t port, void* data) noexcept
{
    // Numbers past the last port are ignored. The pointer is only stored here; null disconnects
    // the port.
    if (port < FConnections.size())
        FConnections[port] = data;
}

void TLv2Plugin::Activate() noexcept
{
    if (FActive)
        return;
    try
    {
        FModule->HostCallMainsChanged(0, 1, nullptr, 0.0f);
        // Set only after the module has switched on. If that throws, the plug-in stays inactive
        // and Run gives silence.
        FActive = true;
    }
    catch (...)
    {}
}

void TLv2Plugin::Deactivate() noexcept
{
    if (!FActive)
        return;
    // Cleared before the call, so that even if the module throws, the destructor does not switch
    // it off a second time.
    FActive = false;
    try
    {
        FModule->HostCallMainsChanged(0, 0, nullptr, 0.0f);
    }
    catch (...)
    {}
}

// ---------------------------------------------------------------------------------------------------------
// Processing

void TLv2Plugin::ApplyControls() noexcept
{
    for (std::uint32_t i = 0; i < FParameterCount; ++i)
    {
        // An unconnected control leaves its parameter as it is.
        const auto* port = static_cast<const float*>(FConnections[i]);
        if (port == nullptr)
            continue;
        const float given = *port;
        if (!std::isfinite(given))
            continue;  // the last valid value stays
        const auto index = static_cast<VstInt32>(i);
        // Limited before the comparison: with a range of 0 to 10, a port held at 12 stores 10
        // once, and later blocks find nothing changed.
        const float value = FModule->ClampToParameterRange(index, given);
        if (value == FApplied[i])
            continue;
        // Noted before the store, so a value whose handler throws is not tried again in every
        // block.
        FApplied[i] = value;
        try
        {
            // Stored and handed to the change handlers, no report to a host (the value came from it).
            FModule->StoreParameterValue(index, value);
        }
        catch (...)
        {}
    }
}

void TLv2Plugin::SilenceOutputs(std::uint32_t frames) noexcept
{
    const auto channels = static_cast<std::uint32_t>(FTraits.Channels);
    // The first output port, past the controls, the meter and the inputs. Outputs without a buffer
    // are skipped below.
    const std::uint32_t first = FParameterCount + 1 + channels;
    for (std::uint32_t ch = 0; ch < channels; ++ch)
        if (auto* out = static_cast<float*>(FConnections[first + ch]))
            std::fill(out, out + frames, 0.0f);
}

void TLv2Plugin::Run(std::uint32_t frames) noexcept
{
    // Done even when the plug-in is inactive or lacks a buffer, so the module already has the
    // current values when processing begins.
    ApplyControls();
    const auto channels = static_cast<std::uint32_t>(FTraits.Channels);
    const std::uint32_t meter = FParameterCount;
    bool connected = FActive;
    // Stops at the first channel that lacks an input or output buffer; one missing buffer silences
    // the whole block.
    for (std::uint32_t ch = 0; ch < channels && connected; ++ch)
        connected = FConnections[meter + 1 + ch] != nullptr && FConnections[meter + 1 + channels + ch] != nullptr;
    if (!connected)
    {
        SilenceOutputs(frames);
        // Leaves before the meter is written, so its port keeps the last reading.
        return;
    }
    try
    {
        for (std::uint32_t done = 0; done < frames;)
        {
            // A block of 1000 frames with pieces of 512 runs as 512 and then 488.
            const std::uint32_t piece = std::min(frames - done, FPieceFrames);
            for (std::uint32_t ch = 0; ch < channels; ++ch)
            {
                // The pointers are set anew for each piece, moved on by the frames already done.
                // Both arrays got their size in DescribePorts, so nothing is allocated here.
                FInputs[ch] = static_cast<float*>(FConnections[meter + 1 + ch]) + done;
                FOutputs[ch] = static_cast<float*>(FConnections[meter + 1 + channels + ch]) + done;
            }
            FModule->HostCallProcess32Replacing(FInputs.data(), FOutputs.data(), static_cast<VstInt32>(piece));
            done += piece;
        }
    }
    catch (...)
    {}
    // Read once, after the last piece. A run of 0 frames skips the loop but still updates the
    // meter.
    if (auto* reading = static_cast<float*>(FConnections[meter]))
        *reading = FTraits.ReadMeter != nullptr ? FTraits.ReadMeter(*FModule) : 0.0f;
}

// ---------------------------------------------------------------------------------------------------------
// Description interface

struct TLv2DescriptionAccess
{
    static std::uint32_t PortCount(void* instance) { return instance != nullptr ? Self(instance)->PortCount() : 0; }
    static int PortFacts(void* instance, std::uint32_t port, TLv2PortFacts* facts)
    {
        // A null instance and a port past the end both end up as a null pointer, so one test below
        // covers them.
        const TLv2PortFacts* p = instance != nullptr ? Self(instance)->Port(port) : nullptr;
        if (p == nullptr || facts == nullptr)
            return 0;
        *facts = *p;
        return 1;
    }
    static std::uint32_t ProgramCount(void* instance)
    {
        if (instance == nullptr)
            return 0;
        // A negative count is raised to 0 before the cast, which would turn -1 into 4294967295.
        return static_cast<std::uint32_t>(std::max(0, Self(instance)->FModule->numPrograms()));
    }
    static const char* ProgramName(void* instance, std::uint32_t program)
    {
        // ProgramCount gives 0 for a null instance, so this test also guards the use of Self
        // below.
        if (program >= ProgramCount(instance))
            return nullptr;
        TLv2Plugin& self = *Self(instance);
        try
        {
            // Copied into the instance so that the returned pointer outlives this call; the next
            // call overwrites it.
            self.FProgramName = self.FModule->Programs()[static_cast<VstInt32>(program)].DisplayName();
        }
        catch (...)
        {
            return nullptr;
        }
        return self.FProgramName.c_str();
    }
    static float ProgramValue(void* instance, std::uint32_t program, std::uint32_t port)
    {
        // The order matters: the first test fails a null instance before the second reads from it.
        // The meter and audio ports lie past FParameterCount and give 0.
        if (program >= ProgramCount(instance) || port >= Self(instance)->FParameterCount)
            return 0.0f;
        try
        {
            return Self(instance)->FModule->Programs()[static_cast<VstInt32>(program)].ParameterValue(
                static_cast<VstInt32>(port));
        }
        catch (...)
        {
            return 0.0f;
        }
    }
    static const char* EffectName(void* instance)
    {
        return instance != nullptr ? Self(instance)->FModule->EffectName().c_str() : nullptr;
    }
    static const char* VendorName(void* instance)
    {
        return instance != nullptr ? Self(instance)->FModule->VendorName().c_str() : nullptr;
    }
    static const char* Version(void* instance)
    {
        return instance != nullptr ? Self(instance)->FModule->Version().c_str() : nullptr;
    }
};

const TLv2DescriptionInterface& TLv2Plugin::DescriptionInterface() noexcept
{
    // One constant table serves every instance. It is filled by position, so its order must follow
    // the struct: EffectName, VendorName and Version share a signature, and swapping them would
    // compile unnoticed.
    static const TLv2DescriptionInterface description{
        &TLv2DescriptionAccess::PortCount,   &TLv2DescriptionAccess::PortFacts,    &TLv2DescriptionAccess::ProgramCount,
        &TLv2DescriptionAccess::ProgramName, &TLv2DescriptionAccess::ProgramValue, &TLv2DescriptionAccess::EffectName,
        &TLv2DescriptionAccess::VendorName,  &TLv2DescriptionAccess::Version,
    };
    return description;
}
