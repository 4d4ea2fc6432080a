/*
 * Sends one signal through a VST 2 instance and through an LV2 plug-in and compares the outputs
 * bit for bit. RunVst and RunLv2 follow the same course: choose the program, cut the input into
 * the same blocks, call BeforeBlock between filling the inputs and processing, and append each
 * block's output. Both seed the noise with kSeed, without which two runs could not be compared by
 * their bits. Peak tells a silent run from one with sound, as two silent runs would compare equal.
 */
#include "lv2/KSQ_Lv2TestSupport.h"

#include "plugin/VeltrasonicCompressorDM.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace KSQ_Lv2Test {

bool SeedVstNoise(TVstPluginInstance& fx, std::uint32_t seed)
{
    using TDM = TVeltrasonicCompressorDataModule;
    return fx.Dispatch(effVendorSpecific, TDM::kNoiseSeedRequest, static_cast<VstIntPtr>(seed),
                       const_cast<char*>(TDM::kNoiseSeedKey)) == TDM::kNoiseSeedAnswer;
}

namespace {
std::shared_ptr<TVstPluginFile> VstFile(const TLv2Build& build)
{
    // The cache holds each loaded file for the rest of the process, so later runs only create
    // another instance. A new key starts as a null pointer, which is what triggers the load.
    static std::map<std::string, std::shared_ptr<TVstPluginFile>> files;
    auto& file = files[build.VstBuild];
    if (!file)
        file = KSQ_Test::LoadPluginBuild(KSQ_Test::PluginBuild(build.VstBuild));
    return file;
}
}  // namespace

TSignal RunVst(const TLv2Build& build, const TSignal& input, int blockFrames, const TVstRunSetup& setup)
{
    auto fx = VstFile(build)->CreateInstance();
    KSQ_Test::OpenForPlaying(*fx, static_cast<float>(kRateHz), blockFrames);
    if (setup.Program >= 0)
        fx->SetProgram(setup.Program);
    EXPECT_TRUE(SeedVstNoise(*fx, kSeed));
    const int channels = build.Channels;
    const int frames = static_cast<int>(input[0].size());
    TSignal output(input.size(), std::vector<float>(input[0].size()));
    std::vector<float> in(static_cast<std::size_t>(channels * blockFrames)), out(in.size());
    std::vector<float*> inputs(channels), outputs(channels);
    // The last block may be short: 1000 frames in blocks of 256 run as 256, 256, 256 and 232.
    for (int done = 0, block = 0; done < frames; ++block)
    {
        const int n = std::min(blockFrames, frames - done);
        for (int ch = 0; ch < channels; ++ch)
        {
            inputs[ch] = in.data() + ch * blockFrames;
            outputs[ch] = out.data() + ch * blockFrames;
            std::copy_n(input[ch].begin() + done, n, inputs[ch]);
        }
        if (setup.BeforeBlock)
            setup.BeforeBlock(*fx, block);
        fx->ProcessReplacing(inputs.data(), outputs.data(), n);
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n(outputs[ch], n, output[ch].begin() + done);
        done += n;
    }
    fx->Suspend();
    fx->Close();
    return output;
}

TSignal RunLv2(const TLv2Build& build, const TSignal& input, int blockFrames, const TLv2RunSetup& setup)
{
    TLv2HostOptions options;
    options.RateHz = kRateHz;
    // A larger HostBlockFrames gives the host longer buffers than the runs fill; a value below
    // blockFrames would leave no room for the copies into plugin.Input.
    options.BlockFrames = setup.HostBlockFrames > 0 ? setup.HostBlockFrames : blockFrames;
    options.NoiseSeed = kSeed;
    TLv2HostPlugin plugin(kBundle, build.Uri, options);
    if (setup.Program >= 0)
        plugin.ApplyPreset(PresetUri(build, setup.Program));
    plugin.SetInPlace(setup.InPlace);
    plugin.Activate();
    const int channels = build.Channels;
    const int frames = static_cast<int>(input[0].size());
    TSignal output(input.size(), std::vector<float>(input[0].size()));
    for (int done = 0, block = 0; done < frames; ++block)
    {
        const int n = std::min(blockFrames, frames - done);
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n(input[ch].begin() + done, n, plugin.Input(ch));
        if (setup.BeforeBlock)
            setup.BeforeBlock(plugin, block);
        plugin.Run(static_cast<std::uint32_t>(n));
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n(plugin.Output(ch), n, output[ch].begin() + done);
        done += n;
    }
    plugin.Deactivate();
    return output;
}

float Peak(const TSignal& signal)
{
    float peak = 0.0f;
    for (const auto& channel : signal)
        for (const float s : channel)
            peak = std::max(peak, std::fabs(s));
    return peak;
}

// The index counts on across channels: with 100 frames each, a difference at frame 5 of the second
// channel gives 105. Comparing bits tells 0.0 from -0.0 and lets identical NaNs match, which a
// comparison of floats would not.
long FirstDifference(const TSignal& a, const TSignal& b)
{
    long index = 0;
    for (std::size_t ch = 0; ch < std::min(a.size(), b.size()); ++ch)
        for (std::size_t i = 0; i < std::min(a[ch].size(), b[ch].size()); ++i, ++index)
            if (std::bit_cast<std::uint32_t>(a[ch][i]) != std::bit_cast<std::uint32_t>(b[ch][i]))
                return index;
    return a.size() == b.size() ? -1 : index;
}

}  // namespace KSQ_Lv2Test
