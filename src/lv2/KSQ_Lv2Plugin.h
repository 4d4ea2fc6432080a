// The LV2 face of a module: one wrapper per LV2 instance over any TVSTModule-derived module, reached
// through the module's C++ interface (parameter descriptions, programs, the processing handlers, sample
// rate, resume and suspend), never through the VST 2 record.
#pragma once

#include "host/KSQ_VSTBasicModule.h"
#include "lv2/KSQ_Lv2Description.h"

#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVSTModule;

/** What a plug-in file tells the wrapper about one of its LV2 plug-ins. */
struct TLv2PluginTraits
{
    const char* Uri;
    /** Audio inputs and outputs alike: 1 or 2. */
    std::int32_t Channels;
    /** Makes the module (CreateModule<T>); may throw. */
    TModuleFactory Factory;
    /** The control output that follows the control inputs: symbol, name, unit text, range. */
    const char* MeterSymbol;
    const char* MeterName;
    const char* MeterUnit;
    float MeterMinimum;
    float MeterMaximum;
    /** The meter's reading after a block (audio thread, lock-free). */
    float (*ReadMeter)(const TVSTModule& module) noexcept;
    /** Seeds the process-wide noise states between two blocks; null when the module has none. */
    void (*SeedNoise)(TVSTModule& module, std::uint32_t seed);
};

/** An LV2 descriptor with the traits it was made from (the callbacks find them from the descriptor). */
struct TLv2PluginEntry
{
    LV2_Descriptor Descriptor;
    const TLv2PluginTraits* Traits;
};

/** The descriptor of one plug-in over traits (which must outlive it: a static of the entry file). */
TLv2PluginEntry MakeLv2PluginEntry(const TLv2PluginTraits& traits) noexcept;

/**
 * One LV2 instance. Port order: one control input per parameter (port i is parameter i, in plain units),
 * the meter output, Channels audio inputs, Channels audio outputs.
 *
 * Threads (the LV2 classes): instantiate, cleanup and the description interface run on a host thread
 * while the instance is not run; activate and deactivate between runs; connect_port and run on the audio
 * thread. run allocates nothing, takes no lock but the module's block lock (inside its processing and
 * change handlers) and makes no system call.
 */
class TLv2Plugin
{
public:
    /** Frames handed to the module at once at most, when the host names no block length: a longer run is
        processed in pieces (the module's lock is held for one piece). */
    static constexpr std::uint32_t kDefaultPieceFrames = 4096;

    /**
     * A new instance, open at rateHz; null when the rate is one the module keeps out (not finite, or not
     * above TCustomVSTModule::kMinSampleRateHz: the VST 2 files keep their previous rate there, which an
     * LV2 instance, whose rate never changes, cannot do) or the module fails to open. features may be null.
     * Options read: bufsz:nominalBlockLength, bufsz:maxBlockLength (the piece length) and the noise seed.
     */
    static TLv2Plugin* Create(const TLv2PluginTraits& traits, double rateHz,
                              const LV2_Feature* const* features) noexcept;
    /** cleanup: suspends an active module, closes and frees it. */
    ~TLv2Plugin();
    TLv2Plugin(const TLv2Plugin&) = delete;
    TLv2Plugin& operator=(const TLv2Plugin&) = delete;

    /** Any pointer, null included; an index past the last port is ignored. */
    void ConnectPort(std::uint32_t port, void* data) noexcept;
    /** Resume; the control values are applied at the next run. */
    void Activate() noexcept;
    /** Suspend. */
    void Deactivate() noexcept;
    /**
     * Reads each connected control input once, applies a finite value that differs from the last one
     * applied (clamped into the parameter's range first; NaN and infinities keep the last value; no
     * automation report), then processes frames in pieces through the module's 32-bit handler (in place
     * when a host gives one buffer to an input and an output) and writes the meter. Before activate, or
     * with an audio port unconnected, no audio is processed and the connected outputs get silence.
     */
    void Run(std::uint32_t frames) noexcept;

    std::uint32_t PortCount() const noexcept { return static_cast<std::uint32_t>(FPorts.size()); }
    const TLv2PortFacts* Port(std::uint32_t port) const noexcept;
    TVSTModule& Module() noexcept { return *FModule; }

    /** The description interface (extension_data). */
    static const TLv2DescriptionInterface& DescriptionInterface() noexcept;

private:
    struct TPortText
    {
        std::string Symbol, Name, Unit;
    };

    TLv2Plugin(const TLv2PluginTraits& traits, TVSTModule* module);
    void DescribePorts();
    void ApplyControls() noexcept;
    void SilenceOutputs(std::uint32_t frames) noexcept;

    friend struct TLv2DescriptionAccess;

    const TLv2PluginTraits& FTraits;
    TVSTModule* FModule;
    std::uint32_t FParameterCount = 0;
    std::uint32_t FPieceFrames = kDefaultPieceFrames;
    bool FActive = false;
    std::vector<TLv2PortFacts> FPorts;
    std::vector<TPortText> FPortTexts;
    std::vector<void*> FConnections;        // per port
    std::vector<float> FApplied;            // per parameter: the last value applied
    std::vector<float*> FInputs, FOutputs;  // per channel, the piece's pointers
    std::string FProgramName;
};
