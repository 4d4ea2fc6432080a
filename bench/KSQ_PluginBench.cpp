// Cost of the whole plug-in per frame, through our host's process entries as a DAW calls them.
//
// Both builds at 44.1 kHz, program 7 ("Heavy Compression": threshold -24 dB, ratio 20, so the white noise
// at -12 dBFS peak is compressed all the time), blocks of 64, 512 and 4096 frames, 32- and 64-bit entries.
// Counters: per_frame (wall time of the process call per frame, shown in ns) and items_per_second (frames).
// Instructions per frame inside the process call: bench/compare_peers.sh (vsttool bench under callgrind).
#include <benchmark/benchmark.h>

#include "vsthost/KSQ_BenchSignal.h"
#include "vsthost/KSQ_VstHost.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr float kSampleRateHz = 44100.0f;
constexpr VstInt32 kCompressingProgram = 7;
constexpr int kRingBlocks = 16;  // distinct noise blocks the input cycles through

std::string PluginPath(int channels)
{
    return std::string(KSQ_PLUGIN_DIR) +
           (channels == 1 ? "/VeltrasonicCompressorMono.so" : "/VeltrasonicCompressorStereo.so");
}

/** An opened, compressing instance with a ring of noise blocks and one output buffer. */
template <typename Sample>
struct TPluginRig
{
    std::unique_ptr<TVstPluginInstance> Fx;
    std::vector<TVstAudioBuffer<Sample>> Inputs;  // one per ring slot
    TVstAudioBuffer<Sample> Output;

    bool Set(int channels, int frames, std::string& error)
    {
        try
        {
            auto file = TVstPluginFile::Load(PluginPath(channels));
            TVstHostConfig config;
            config.RecordRequests = false;
            Fx = file->CreateInstance(config);
        }
        catch (const std::exception& e)
        {
            error = e.what();
            return false;
        }
        if (!Fx->IsCreated() || Fx->NumInputs() != channels || Fx->NumOutputs() != channels)
        {
            error = "the plug-in has not the expected channels";
            return false;
        }
        Fx->SetSampleRate(kSampleRateHz);
        Fx->SetBlockSize(frames);
        Fx->Open();
        Fx->SetProgram(kCompressingProgram);
        Fx->Resume();
        Fx->StartProcess();
        TBenchNoise noise(0xC0FFEEu + static_cast<std::uint64_t>(channels));
        Inputs.resize(kRingBlocks);
        for (auto& block : Inputs)
        {
            block.Resize(channels, frames);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < frames; ++i)
                    block.At(ch, i) = static_cast<Sample>(kBenchNoisePeak * noise.Next());
        }
        Output.Resize(channels, frames);
        return true;
    }

    void Process(int slot, int frames)
    {
        if constexpr (sizeof(Sample) == sizeof(float))
            Fx->ProcessReplacing(Inputs[static_cast<std::size_t>(slot)].Pointers(), Output.Pointers(), frames);
        else
            Fx->ProcessDoubleReplacing(Inputs[static_cast<std::size_t>(slot)].Pointers(), Output.Pointers(), frames);
    }
};

template <typename Sample>
void BM_Plugin(benchmark::State& state, int channels)
{
    const int frames = static_cast<int>(state.range(0));
    TPluginRig<Sample> rig;
    std::string error;
    if (!rig.Set(channels, frames, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int w = 0; w < 2 * kRingBlocks; ++w)  // warm-up: the envelope settles into compression
        rig.Process(w % kRingBlocks, frames);
    int slot = 0;
    for (auto _ : state)
    {
        rig.Process(slot, frames);
        benchmark::DoNotOptimize(rig.Output.Channel(0)[frames - 1]);
        benchmark::ClobberMemory();
        slot = slot + 1 == kRingBlocks ? 0 : slot + 1;
    }
    state.SetItemsProcessed(state.iterations() * frames);
    // Seconds per frame (an inverted frame rate); the console shows it with its prefix, e.g. "52.1ns".
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    rig.Fx->StopProcess();
    rig.Fx->Suspend();
    rig.Fx->Close();
}

void Stereo32(benchmark::State& state)
{
    BM_Plugin<float>(state, 2);
}
void Stereo64(benchmark::State& state)
{
    BM_Plugin<double>(state, 2);
}
void Mono32(benchmark::State& state)
{
    BM_Plugin<float>(state, 1);
}
void Mono64(benchmark::State& state)
{
    BM_Plugin<double>(state, 1);
}

/** Reference: copying the block through, the least any plug-in costs through this host. */
void CopyThrough(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    TVstAudioBuffer<float> in(2, frames, 0.25f), out(2, frames);
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(in.Channel(ch), frames, out.Channel(ch));
        benchmark::DoNotOptimize(out.Channel(1)[frames - 1]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(Stereo32)->Name("Plugin/Stereo/32bit")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Stereo64)->Name("Plugin/Stereo/64bit")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Mono32)->Name("Plugin/Mono/32bit")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Mono64)->Name("Plugin/Mono/64bit")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(CopyThrough)->Name("Reference/StereoCopy")->Arg(64)->Arg(512)->Arg(4096);

BENCHMARK_MAIN();
