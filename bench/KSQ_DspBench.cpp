// Cost of each DSP block at the plug-in's settings (44.1 kHz host: resamplers at 44.1 kHz, compressor and
// high-pass at 88.2 kHz, order-4 filters, factor 2, bandwidth 0.98).
//
// Two modes:
//   KSQ_DspBench [benchmark flags]        Google Benchmark: ns and items_per_second per block
//   KSQ_DspBench --ksq-callgrind=NAME     runs one fixed workload inside a function named KsqCg_NAME and
//                                         prints the item count; bench/callgrind_dsp.sh counts the
//                                         instructions of that function under valgrind and divides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_DspFilterSimple.h"
#include "dsp/KSQ_DspLightweightDynamics.h"
#include "dsp/KSQ_DspUpDownsampling.h"
#include "dsp/KSQ_DspWaveshaper.h"
// Only for the plug-in's settings (constants); nothing of the plug-in is linked.
#include "plugin/VeltrasonicCompressorDM.h"
#include "plugin/VeltrasonicCompressorSignalPath.h"

namespace {

// The block workloads step through their buffers by this size, or by twice this size at the
// doubled rate, with no handling of a remainder. Item counts must therefore be whole multiples:
// 600 host frames would make a second pass that reaches up to frame 1024. Both modes keep to this
// with 512, 4096 and 64 * 512 frames.
constexpr int kBlock = 512;  // host frames per block in the block workloads

// ----- the plug-in's objects, at its start-up settings

using TPath = TVeltrasonicCompressorSignalPath;
using TModule = TVeltrasonicCompressorDataModule;
constexpr double kHostRateHz = 44100.0;
constexpr double kOversampledRateHz = TPath::kOversampling * kHostRateHz;

void ConfigureCompressor(TLightweightSoftKneeCompressor& c)
{
    c.SetSampleRate(kOversampledRateHz);
    c.SetAttack(TModule::kStartupValues[TModule::kAttack]);
    c.SetRelease(TModule::kStartupValues[TModule::kRelease]);
    c.SetThreshold_dB(TModule::kStartupValues[TModule::kThreshold]);
    c.SetRatio(TModule::kStartupValues[TModule::kRatio]);
    c.SetKnee_dB(TModule::kStartupValues[TModule::kKnee]);
    c.SetMakeUpGain_dB(TModule::kStartupValues[TModule::kOutputGain]);
}

void ConfigureHighpass(TFirstOrderLowcutFilter& f)
{
    f.SetFrequency(TPath::kHighpassFrequencyHz);
    f.SetSampleRate(kOversampledRateHz);
}

void ConfigureResampler(TKSQUpDownsampling& r)
{
    r.SetOrder(TPath::kResamplerOrder);
    r.SetFactor(TPath::kOversampling);
    r.SetTransitionBandwidth(TPath::kResamplerBandwidth);
    r.SetSampleRate(kHostRateHz);
}

TCubicShaper PluginShaper()
{
    return TPath::kShaperCoefficients;
}

// White noise at -12 dBFS peak (the peers' comparison signal), deterministic.
template <typename T>
std::vector<T> Noise(std::size_t count, double amplitude = 0.25)
{
    std::vector<T> v(count);
    // The seed is fixed, so each call restarts the same sequence and two buffers of equal type and
    // amplitude hold the same samples.
    std::uint32_t s = 22222u;
    for (T& x : v)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        s = s * 1664525u + 1013904223u;
        // Maps the 32-bit state onto -1 up to just below 1 before scaling: 0 gives -amplitude,
        // 2^31 gives 0.
        x = static_cast<T>(amplitude * (static_cast<double>(s) * 0x1p-31 - 1.0));
    }
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Workloads: one function per measured block, shared by both modes. Each processes `items` items.

extern "C" {

// The baseline is a plain copy of floats. Here and in the workloads below, C linkage keeps the
// symbol name unmangled and noinline keeps the body in a function of its own, so instructions can
// be counted by that name.
[[gnu::noinline]] void KsqCg_Reference(const float* in, float* out, int items)
{
    for (int i = 0; i < items; ++i)
        out[i] = in[i];
    // Makes the compiler treat the copied values as read, so it cannot drop the stores.
    benchmark::ClobberMemory();
}

[[gnu::noinline]] void KsqCg_InputSample(TLightweightSoftKneeCompressor& c, const double* in, double* gains, int items)
{
    for (int i = 0; i < items; ++i)
    {
        c.InputSample(in[i]);
        // The gain is read after each sample, so the cost of reading it is part of this figure.
        gains[i] = c.GainReductionFactor();
    }
}

[[gnu::noinline]] void KsqCg_InputSamplePair(TLightweightSoftKneeCompressor& c, const double* in, double* gains,
                                             int items)
{
    // The bound i + 1 < items keeps the pair inside the input; an odd last item is skipped (with 5
    // items, i takes 0 and 2). The cases have two items per frame, so their counts are even.
    for (int i = 0; i + 1 < items; i += 2)
        c.InputSamplePair(in[i], in[i + 1], gains + i);
}

[[gnu::noinline]] void KsqCg_HighpassSingle(TFirstOrderLowcutFilter& f, float* data, int items)
{
    for (int i = 0; i < items; ++i)
        data[i] = f.ProcessSample32(data[i]);
}

// The sample entry with offsets already reserved (the reservation is measured on its own below).
[[gnu::noinline]] void KsqCg_HighpassReserved(TFirstOrderLowcutFilter& f, float* data, const float* noise, int items)
{
    // One host block of 512 frames is 1024 samples at the doubled rate, hence the step of 2 *
    // kBlock.
    for (int i = 0; i < items; i += 2 * kBlock)
        f.ProcessBlock32(data + i, noise + i, 2 * kBlock);
}

[[gnu::noinline]] void KsqCg_HighpassReserve(float* noise, int items)
{
    for (int i = 0; i < items; i += 2 * kBlock)
        TFirstOrderLowcutFilter::ReserveNoiseOffsets(noise + i, 2 * kBlock);
}

// One channel, per host sample: Upsample32 and Downsample32 calls.
[[gnu::noinline]] void KsqCg_ResamplerPerSample(TKSQUpDownsampling& r, const float* in, float* out, int items)
{
    for (int i = 0; i < items; ++i)
    {
        // Holds the two oversampled samples of one host sample, so its size is tied to an
        // oversampling factor of 2.
        float pair[2];
        r.Upsample32(in[i], pair);
        out[i] = r.Downsample32(pair);
    }
}

// One channel, per host sample: block passes.
[[gnu::noinline]] void KsqCg_ResamplerBlock(TKSQUpDownsampling& r, const float* in, float* over, float* out, int items)
{
    // The buffer between the passes is overwritten by each block, so it needs room for one block
    // at the doubled rate, not for all items.
    for (int i = 0; i < items; i += kBlock)
    {
        r.UpsampleBlock32(in + i, over, kBlock);
        r.DownsampleBlock32(over, out + i, kBlock);
    }
}

// Both channels, per stereo frame: lanes, with the shaping fused into the up-sampling pass.
[[gnu::noinline]] void KsqCg_ResamplerStereoShaped(TKSQUpDownsampling& l, TKSQUpDownsampling& r, const TCubicShaper& s,
                                                   const float* inL, const float* inR, float* over, float* outL,
                                                   float* outR, int items)
{
    for (int i = 0; i < items; i += kBlock)
    {
        // Up-sampling has to come first, because it fills the buffer that the down-sampling pass
        // reads. That buffer carries both channels: 2 * 2 * 512 = 2048 floats.
        TKSQUpDownsampling::UpsampleStereoBlock32(l, r, inL + i, inR + i, over, kBlock, &s);
        TKSQUpDownsampling::DownsampleStereoBlock32(l, r, over, outL + i, outR + i, kBlock);
    }
}

[[gnu::noinline]] void KsqCg_WaveshaperSample(const TCubicShaper& s, float* data, int items)
{
    for (int i = 0; i < items; ++i)
        data[i] = s.Process32(data[i]);
}

[[gnu::noinline]] void KsqCg_WaveshaperBlock(const TCubicShaper& s, float* data, int items)
{
    // Passes all items in a single call, unlike the other block workloads: 4096 host frames arrive
    // as one run of 8192 samples.
    s.ProcessBlock32(data, items);
}

[[gnu::noinline]] void KsqCg_FastRandomSingle(double* out, int items)
{
    for (int i = 0; i < items; ++i)
        out[i] = FastRandom();
}

[[gnu::noinline]] void KsqCg_FastRandomBlock(double* out, int items)
{
    for (int i = 0; i < items; i += 2 * kBlock)
        FastRandomBlock(out + i, 2 * kBlock);
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------------------
// Fixtures shared by both modes.

namespace {

// Holds the configured DSP objects and all buffers, so that allocation, noise generation and
// set-up happen before a workload starts. The objects and buffers carry over from one run of a
// workload to the next on the same workbench.
struct TWorkbench
{
    TLightweightSoftKneeCompressor Compressor;
    TFirstOrderLowcutFilter Highpass;
    TKSQUpDownsampling Left, Right;
    TCubicShaper Shaper = PluginShaper();
    std::vector<double> Detector, Gains, Random;
    std::vector<float> Input, InputR, Over, Out, OutR, Data, NoiseOffsets;

    // Here items means host frames, not the items of a case. Buffers at the host rate get n
    // elements and those at the doubled rate 2 * n: 512 frames give 512 in Input and 1024 in
    // Detector.
    explicit TWorkbench(int items)
    {
        ConfigureCompressor(Compressor);
        ConfigureHighpass(Highpass);
        ConfigureResampler(Left);
        ConfigureResampler(Right);
        const auto n = static_cast<std::size_t>(items);
        Detector = Noise<double>(2 * n);
        Gains.resize(2 * n);
        Random.resize(2 * n);
        Input = Noise<float>(n);
        // The right channel is the left one's sequence at a lower level (0.2 instead of 0.25),
        // since the generator restarts from the same seed.
        InputR = Noise<float>(n, 0.2);
        // Does not grow with the frame count, as the block loops reuse it. The factor 4 is two
        // channels times an oversampling of two; a higher factor needs a larger buffer.
        Over.resize(4 * static_cast<std::size_t>(kBlock));
        Out.resize(n);
        OutR.resize(n);
        Data = Noise<float>(2 * n);
        NoiseOffsets.resize(2 * n);
        // HighpassReserved reads these offsets without reserving any itself, so they must be
        // filled here.
        TFirstOrderLowcutFilter::ReserveNoiseOffsets(NoiseOffsets.data(), items * 2);
    }
};

using TWorkload = std::function<void(TWorkbench&, int)>;

// name -> (workload, items per call of the workload for `frames` host frames)
struct TCase
{
    // The int is the item count, already multiplied by ItemsPerFrame by the caller.
    TWorkload Run;
    // Sets both the loop bound and the divisor of the results, so it must fit the buffers: 2 for
    // work on doubled-rate samples, 1 for work counted per host frame. The stereo case also has 1,
    // because a frame of both channels is one item.
    int ItemsPerFrame;  // items of the case per host frame
};

// The one table behind both modes. A key must equal the part of its function's name after KsqCg_,
// since the same name selects the case and the function whose instructions are counted. The map is
// sorted, so benchmarks are registered alphabetically and not in the order written here.
const std::map<std::string, TCase>& Cases()
{
    static const std::map<std::string, TCase> cases = {
        {"Reference", {[](TWorkbench& w, int n) { KsqCg_Reference(w.Input.data(), w.Out.data(), n); }, 1}},
        {"InputSample",
         {[](TWorkbench& w, int n) { KsqCg_InputSample(w.Compressor, w.Detector.data(), w.Gains.data(), n); }, 2}},
        {"InputSamplePair",
         {[](TWorkbench& w, int n) { KsqCg_InputSamplePair(w.Compressor, w.Detector.data(), w.Gains.data(), n); }, 2}},
        {"HighpassSingle", {[](TWorkbench& w, int n) { KsqCg_HighpassSingle(w.Highpass, w.Data.data(), n); }, 2}},
        {"HighpassReserved",
         {[](TWorkbench& w, int n) { KsqCg_HighpassReserved(w.Highpass, w.Data.data(), w.NoiseOffsets.data(), n); },
          2}},
        {"HighpassReserve", {[](TWorkbench& w, int n) { KsqCg_HighpassReserve(w.NoiseOffsets.data(), n); }, 2}},
        {"ResamplerPerSample",
         {[](TWorkbench& w, int n) { KsqCg_ResamplerPerSample(w.Left, w.Input.data(), w.Out.data(), n); }, 1}},
        {"ResamplerBlock",
         {[](TWorkbench& w, int n) { KsqCg_ResamplerBlock(w.Left, w.Input.data(), w.Over.data(), w.Out.data(), n); },
          1}},
        {"ResamplerStereoShaped",
         {[](TWorkbench& w, int n) {
              KsqCg_ResamplerStereoShaped(w.Left, w.Right, w.Shaper, w.Input.data(), w.InputR.data(), w.Over.data(),
                                          w.Out.data(), w.OutR.data(), n);
          },
          1}},
        {"WaveshaperSample", {[](TWorkbench& w, int n) { KsqCg_WaveshaperSample(w.Shaper, w.Data.data(), n); }, 2}},
        {"WaveshaperBlock", {[](TWorkbench& w, int n) { KsqCg_WaveshaperBlock(w.Shaper, w.Data.data(), n); }, 2}},
        {"FastRandomSingle", {[](TWorkbench& w, int n) { KsqCg_FastRandomSingle(w.Random.data(), n); }, 2}},
        {"FastRandomBlock", {[](TWorkbench& w, int n) { KsqCg_FastRandomBlock(w.Random.data(), n); }, 2}},
    };
    return cases;
}

// Builds a new workbench for each call, outside the timed loop, so one case's state cannot leak
// into another.
void RunCase(benchmark::State& state, const std::string& name)
{
    const int frames = static_cast<int>(state.range(0));
    const TCase& c = Cases().at(name);
    const int items = frames * c.ItemsPerFrame;
    TWorkbench w(frames);
    for (auto _ : state)
    {
        c.Run(w, items);
        // Letting the buffer addresses escape makes the ClobberMemory below count as a possible
        // read of their contents, which keeps the results from being optimised away.
        benchmark::DoNotOptimize(w.Out.data());
        benchmark::DoNotOptimize(w.Gains.data());
        benchmark::DoNotOptimize(w.Data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * items);
    // The flags multiply the items by the iterations, divide by the time and invert the rate, so
    // the stored value is in seconds per item. With 1024 items in 2048 ns it is 2e-9, which the
    // console prints with a nano prefix.
    state.counters["ns_per_item"] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int CallgrindMode(const std::string& name)
{
    const auto it = Cases().find(name);
    if (it == Cases().end())
    {
        // Goes to stderr because stdout is reserved for the item count.
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    // A fixed 32768 frames, so the instruction count does not depend on timing. A case with two
    // items per frame handles 65536 items per run and prints 131072.
    constexpr int kFrames = 64 * kBlock;
    const int items = kFrames * it->second.ItemsPerFrame;
    TWorkbench w(kFrames);
    // Two runs (the first warms the caches); the script divides the instructions of both by the total.
    it->second.Run(w, items);
    it->second.Run(w, items);
    std::printf("%d\n", 2 * items);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Searched before Google Benchmark sees the arguments, which would otherwise report this flag
    // as unrecognised. The 16 is the length of the prefix, so the case name starts right after it;
    // the first match decides and the other arguments are ignored.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ksq-callgrind=", 16) == 0)
            return CallgrindMode(argv[i] + 16);

    for (const auto& [name, c] : Cases())
    {
        // A named copy, because C++17 does not let a lambda capture a structured binding. The
        // lambda then owns its string when it runs later.
        const std::string caseName = name;
        benchmark::RegisterBenchmark(("BM_" + caseName).c_str(),
                                     [caseName](benchmark::State& s) { RunCase(s, caseName); })
            ->Arg(kBlock)
            ->Arg(8 * kBlock);
    }
    // Removes the flags the library knows from argv, so whatever remains is an error for the check
    // that follows.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
