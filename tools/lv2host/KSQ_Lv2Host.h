// Our LV2 host: loads a bundle through lilv, instantiates one plug-in of it with the features an offline
// host offers (urid:map, options with the block lengths and, when asked, our noise seed), and runs it on
// planar Single buffers. Used by vsttool (process, info, bench) and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

/** A bundle, plug-in or preset that cannot be found or loaded; the message is one line. */
class ELv2HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** One port as the bundle's Turtle describes it. */
struct TLv2HostPort
{
    std::uint32_t Index = 0;
    std::string Symbol, Name;
    bool Audio = false;                                    // else a control port
    bool Input = false;                                    // else an output
    float Minimum = 0.0f, Maximum = 0.0f, Default = 0.0f;  // NaN where the Turtle gives none
};

/** One preset of the plug-in: its URI and label. */
struct TLv2HostPreset
{
    std::string Uri, Label;
};

/** What the host offers the plug-in at instantiate. */
struct TLv2HostOptions
{
    double RateHz = 44100.0;
    std::int32_t BlockFrames = 512;          // the host's buffers; bufsz:maxBlockLength
    std::int32_t NominalBlockFrames = 0;     // bufsz:nominalBlockLength; 0: BlockFrames
    std::optional<std::uint32_t> NoiseSeed;  // sent as our own option only when set
    bool OfferFeatures = true;               // false: a null feature array
};

/**
 * One plug-in of a bundle, instantiated (one host thread; Run on it too). The control inputs start at
 * their Turtle defaults; every port is connected (audio to the host's own buffers of BlockFrames frames).
 */
class TLv2HostPlugin
{
public:
    /** Throws ELv2HostError: no such bundle, no plug-in of that URI in it, instantiate refused. */
    TLv2HostPlugin(const std::string& bundlePath, const std::string& uri, const TLv2HostOptions& options);
    ~TLv2HostPlugin();
    TLv2HostPlugin(const TLv2HostPlugin&) = delete;
    TLv2HostPlugin& operator=(const TLv2HostPlugin&) = delete;

    /** The URIs of the plug-ins a bundle holds (throws ELv2HostError when it holds none). */
    static std::vector<std::string> PluginUris(const std::string& bundlePath);

    const std::string& Uri() const noexcept { return FUri; }
    std::string Name() const;
    const std::vector<TLv2HostPort>& Ports() const noexcept { return FPorts; }
    int AudioInputs() const noexcept { return static_cast<int>(FAudioIn.size()); }
    int AudioOutputs() const noexcept { return static_cast<int>(FAudioOut.size()); }
    std::int32_t BlockFrames() const noexcept { return FBlockFrames; }

    /** The presets related to the plug-in, in URI order. */
    std::vector<TLv2HostPreset> Presets() const;
    /** Restores a preset (through lilv's state, as hosts do): its port values land in the control
        buffers. Throws ELv2HostError for an unknown URI. */
    void ApplyPreset(const std::string& presetUri);

    /** The port of a symbol or name (any case); null when there is none. */
    const TLv2HostPort* FindPort(const std::string& symbolOrName) const;
    /** The control buffer of a port (inputs the host sets, outputs the plug-in writes). */
    float& Control(std::uint32_t port);
    float Control(std::uint32_t port) const;

    void Activate();
    void Deactivate();
    /** Audio buffers of the host (BlockFrames frames each). */
    float* Input(int channel) noexcept { return FAudioIn[channel].data(); }
    /** Where Run leaves output channel ch (the input's buffer while in place). */
    const float* Output(int channel) const noexcept
    {
        return FInPlace && channel < AudioInputs() ? FAudioIn[channel].data() : FAudioOut[channel].data();
    }
    /** Runs frames (0..BlockFrames) of the staged input. */
    void Run(std::uint32_t frames);
    /** Connects audio input channel to a buffer of the caller's (at least the frames of each Run), as a
        host that hands the plug-in its own ring of blocks; SetInPlace connects the host's buffers again. */
    void ConnectInput(int channel, float* buffer);
    /** Connects an input and an output port to the same buffer (both the input's) or back apart. */
    void SetInPlace(bool inPlace);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::string FUri;
    std::int32_t FBlockFrames = 0;
    bool FInPlace = false;
    std::vector<TLv2HostPort> FPorts;
    std::vector<float> FControls;  // per port (audio ports' slots unused)
    std::vector<std::vector<float>> FAudioIn, FAudioOut;
    std::vector<std::uint32_t> FAudioInPorts, FAudioOutPorts;
};
