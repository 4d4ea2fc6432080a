// What the LV2 tests share: the bundle and its two plug-ins as a table, a test signal, and runs of the
// same signal through the VST 2 file (our VST host) and the LV2 plug-in (our LV2 host), seeded alike.
//
// The including target defines KSQ_PLUGIN_DIR and KSQ_LV2_BUNDLE_DIR and links ksq_vsthost, ksq_lv2host.
#pragma once

#include "lv2host/KSQ_Lv2Host.h"
#include "support/KSQ_TestHost.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#ifndef KSQ_LV2_BUNDLE_DIR
#error "KSQ_LV2_BUNDLE_DIR must name the built LV2 bundle"
#endif

namespace KSQ_Lv2Test {

inline constexpr const char* kBundle = KSQ_LV2_BUNDLE_DIR;
inline constexpr const char* kBaseUri = "https://ksq.invalid/lv2/veltrasonic-compressor";
inline constexpr double kRateHz = 44100.0;
inline constexpr std::uint32_t kSeed = 0x5EEDu;

/** One plug-in of the bundle beside the VST 2 build it must equal. */
struct TLv2Build
{
    const char* Name;  // "Mono", "Stereo"
    const char* Uri;
    int Channels;
    const char* VstBuild;
};

inline const TLv2Build kLv2Builds[] = {
    {"Mono", "https://ksq.invalid/lv2/veltrasonic-compressor/mono", 1, "Mono"},
    {"Stereo", "https://ksq.invalid/lv2/veltrasonic-compressor/stereo", 2, "Stereo"},
};

inline void PrintTo(const TLv2Build& build, std::ostream* out)
{
    *out << build.Name;
}

/** Planar audio: one vector per channel. */
using TSignal = std::vector<std::vector<float>>;

/** Tone bursts that fall from 0 dBFS to about -40 dBFS, with a little noise, per channel a different
    pitch: the compressor attacks, releases and rests in every program. */
inline TSignal TestSignal(int channels, int frames)
{
    TSignal signal(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    std::uint32_t noise = 12345u;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double t = i / kRateHz;
            const double burst = std::fmod(t * 8.0, 1.0);
            const double level = std::exp(-4.6 * burst) * (i % 2000 < 1000 ? 1.0 : 0.3);
            const double tone = std::sin(2.0 * 3.14159265358979 * (110.0 + 55.0 * ch) * t);
            signal[ch][i] =
                static_cast<float>(0.95 * level * tone + 0.01 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
        }
    return signal;
}

/** The preset URI of a program. */
inline std::string PresetUri(const TLv2Build& build, int program)
{
    return std::string(build.Uri) + "/preset/" + std::to_string(program);
}

/** Seeds both noise generators of a VST 2 instance (the test request). */
bool SeedVstNoise(TVstPluginInstance& fx, std::uint32_t seed);

/** How a run sets the plug-in up before its first block, and between blocks (block number, host). */
struct TVstRunSetup
{
    int Program = -1;
    std::function<void(TVstPluginInstance&, int block)> BeforeBlock;
};
struct TLv2RunSetup
{
    int Program = -1;
    std::function<void(TLv2HostPlugin&, int block)> BeforeBlock;
    bool InPlace = false;
    std::int32_t HostBlockFrames = 0;  // the buffers and block-length options; 0: the run's block
};

/** The signal through the VST 2 build's 32-bit entry, block by block, noise seeded after open. */
TSignal RunVst(const TLv2Build& build, const TSignal& input, int blockFrames, const TVstRunSetup& setup);
/** The signal through the LV2 plug-in, block by block, noise seeded through our option. */
TSignal RunLv2(const TLv2Build& build, const TSignal& input, int blockFrames, const TLv2RunSetup& setup);

/** The largest magnitude over all channels (a check that a run did produce sound). */
float Peak(const TSignal& signal);

/** Index of the first sample that differs in its bits (-1: none), over all channels in turn. */
long FirstDifference(const TSignal& a, const TSignal& b);

}  // namespace KSQ_Lv2Test
