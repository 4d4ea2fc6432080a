// vsttool bench: the cost of a plug-in's process call per frame, through our host, as a DAW calls it.
//
// Input: white noise at −12 dBFS peak (uniform, seeded, one independent stream per channel) from a ring of
// about a second of blocks, so the plug-in sees a continuous signal; one output buffer; 44.1 kHz.
//
// Time: after one second of warm-up audio, several runs of S seconds of audio each; the figure is the
// median of the runs' ns per frame (wall clock around the blocks only).
//
// Instructions: with --callgrind-iterations N the timing runs are left out; after the warm-up, N blocks go
// through KSQ_BenchMeasuredBlocks, the one function that calls the process entry. Counted by
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=KSQ_BenchMeasuredBlocks
//            vsttool bench PLUGIN --callgrind-iterations N
// the total Ir of the run divided by the frames printed is the instruction count per frame inside the
// process call (the loop around it costs a few instructions per block).
//
// Instances: with --instances N the file is loaded once and N instances are opened on the same host buffers
// (one input ring, one output buffer, no request log); every block goes through instance 1, 2, ... N in turn
// on this thread, and the figures are per frame of one instance (time and instructions divided by N). The
// line "memory" gives the resident memory the N instances added: read from /proc/self/statm before the
// first of them is created (by then the tool's own instance has processed a block, so one-time costs are
// left out) and after each of them has processed one block, divided by N.
#include "vsthost/KSQ_VstHost.h"
#include "vsttool/KSQ_VstToolCommands.h"
#include "vsthost/KSQ_BenchSignal.h"
#include "vsttool/KSQ_VstToolPluginSetup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include <unistd.h>

namespace {
constexpr float kBenchSampleRateHz = 44100.0f;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kRingSeconds = 1.0;
constexpr int kMinRingBlocks = 8;

/** Everything one measured block needs, prepared outside the measured function. */
struct TBenchLoop
{
    std::vector<TVSTEffect*> Effects;  // processed in turn, each with the same block
    bool Double = false;
    int Frames = 0;
    int RingBlocks = 0;
    int Next = 0;                           // ring slot of the next block
    std::vector<std::vector<float*>> In32;  // per ring slot: the input pointer array
    std::vector<std::vector<double*>> In64;
    std::vector<float*> Out32;
    std::vector<double*> Out64;
};

/** The blocks of one loop; shared by the warm-up and the measured function. */
inline void RunBlocks(TBenchLoop& loop, std::int64_t blocks)
{
    int slot = loop.Next;
    if (loop.Double)
    {
        for (std::int64_t b = 0; b < blocks; ++b)
        {
            for (TVSTEffect* effect : loop.Effects)
                effect->Process64Replacing(effect, loop.In64[static_cast<std::size_t>(slot)].data(), loop.Out64.data(),
                                           loop.Frames);
            slot = slot + 1 == loop.RingBlocks ? 0 : slot + 1;
        }
    }
    else
    {
        for (std::int64_t b = 0; b < blocks; ++b)
        {
            for (TVSTEffect* effect : loop.Effects)
                effect->Process32Replacing(effect, loop.In32[static_cast<std::size_t>(slot)].data(), loop.Out32.data(),
                                           loop.Frames);
            slot = slot + 1 == loop.RingBlocks ? 0 : slot + 1;
        }
    }
    loop.Next = slot;
}

/** Resident bytes of this process (/proc/self/statm); 0 where that cannot be read. */
std::int64_t ResidentBytes()
{
#if defined(_WIN32)
    return 0;
#else
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE)) : 0;
#endif
}

__attribute__((noinline)) void WarmUpBlocks(TBenchLoop& loop, std::int64_t blocks)
{
    RunBlocks(loop, blocks);
}

int Usage(std::ostream& err)
{
    err << "usage: vsttool bench PLUGINFILE [--frames-per-block B] [--double] [--seconds S] [--runs K] "
        << kPluginSettingUsage << " [--sidechain] [--instances N] [--callgrind-iterations N]\n";
    return 2;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
}  // namespace

/** The only caller of the process entry while instructions are counted (callgrind --toggle-collect). */
extern "C" __attribute__((noinline, used)) void KSQ_BenchMeasuredBlocks(TBenchLoop* loop, std::int64_t blocks)
{
    RunBlocks(*loop, blocks);
}

int RunBenchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
#ifdef KSQ_VSTTOOL_HAS_LV2
    if (IsLv2Request(args))
        return RunLv2BenchCommand(args, out, err);
#endif
    TVstPluginSettings settings;
    std::string pluginPath;
    int frames = 512;
    bool doublePrecision = false;
    bool sideChainCopies = false;
    double seconds = 10.0;
    int runs = 7;
    std::int64_t callgrindBlocks = 0;
    int instances = 1;
    bool instancesGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (TakePluginSettingOption(args, i, settings))
            continue;
        if (a == "--double")
            doublePrecision = true;
        else if (a == "--sidechain")
            sideChainCopies = true;
        else if ((a == "--frames-per-block" || a == "--seconds" || a == "--runs" || a == "--callgrind-iterations" ||
                  a == "--instances") &&
                 i + 1 >= args.size())
            throw EVstToolError(a + " needs a value");
        else if (a == "--frames-per-block")
            frames = ParseIntOption(a, args[++i], 1, 65536);
        else if (a == "--seconds")
            seconds = ParseDoubleOption(a, args[++i], 0.01, 3600.0);
        else if (a == "--runs")
            runs = ParseIntOption(a, args[++i], 1, 1000);
        else if (a == "--instances")
        {
            instances = ParseIntOption(a, args[++i], 1, 4096);
            instancesGiven = true;
        }
        else if (a == "--callgrind-iterations")
            callgrindBlocks = ParseIntOption(a, args[++i], 1, 100'000'000);
        else if (a.size() > 1 && a[0] == '-')
            return Usage(err);
        else if (pluginPath.empty())
            pluginPath = a;
        else
            return Usage(err);
    }
    if (pluginPath.empty())
        return Usage(err);

    const std::shared_ptr<TVstPluginFile> file = LoadPluginFile(pluginPath);
    auto fx = CreatePluginInstance(file);
    const std::string shown = OpenPluginForProcessing(*fx, kBenchSampleRateHz, frames, settings);
    const int ins = fx->NumInputs();
    const int outs = fx->NumOutputs();
    const int mainChannels = std::min(ins, outs);
    if (outs < 1)
        throw EVstToolError("the plug-in has no outputs");
    if (doublePrecision && fx->Effect()->Process64Replacing == nullptr)
        throw EVstToolError("the plug-in has no 64-bit processing entry (leave out --double)");
    if (!doublePrecision && fx->Effect()->Process32Replacing == nullptr)
        throw EVstToolError("the plug-in has no replacing 32-bit processing entry");

    // The noise ring: main channels carry independent noise; side-chain inputs point at silence or, with
    // --sidechain, at main channel (k mod main) of the same slot.
    TBenchLoop loop;
    loop.Effects.push_back(fx->Effect());
    loop.Double = doublePrecision;
    loop.Frames = frames;
    loop.RingBlocks = std::max(kMinRingBlocks, static_cast<int>(std::ceil(kRingSeconds * kBenchSampleRateHz / frames)));
    const std::size_t ringFrames = static_cast<std::size_t>(loop.RingBlocks) * frames;
    std::vector<std::vector<float>> ring32(static_cast<std::size_t>(std::max(mainChannels, 1)));
    std::vector<std::vector<double>> ring64(ring32.size());
    for (std::size_t ch = 0; ch < ring32.size(); ++ch)
    {
        TBenchNoise noise(0x9E3779B97F4A7C15ULL * (ch + 1));
        ring32[ch].resize(ringFrames);
        ring64[ch].resize(ringFrames);
        for (std::size_t i = 0; i < ringFrames; ++i)
        {
            const double x = kBenchNoisePeak * noise.Next();
            ring32[ch][i] = static_cast<float>(x);
            ring64[ch][i] = static_cast<float>(x);  // the same samples in both precisions
        }
    }
    std::vector<float> silence32(static_cast<std::size_t>(frames), 0.0f);
    std::vector<double> silence64(static_cast<std::size_t>(frames), 0.0);
    TVstAudioBuffer<float> out32(outs, frames);
    TVstAudioBuffer<double> out64(outs, frames);
    for (int slot = 0; slot < loop.RingBlocks; ++slot)
    {
        std::vector<float*> in32(static_cast<std::size_t>(std::max(ins, 1)));
        std::vector<double*> in64(in32.size());
        for (int ch = 0; ch < ins; ++ch)
        {
            const bool main = ch < mainChannels;
            const std::size_t source = static_cast<std::size_t>(mainChannels > 0 ? ch % mainChannels : 0);
            const std::size_t offset = static_cast<std::size_t>(slot) * frames;
            in32[static_cast<std::size_t>(ch)] =
                main || sideChainCopies ? ring32[source].data() + offset : silence32.data();
            in64[static_cast<std::size_t>(ch)] =
                main || sideChainCopies ? ring64[source].data() + offset : silence64.data();
        }
        loop.In32.push_back(std::move(in32));
        loop.In64.push_back(std::move(in64));
    }
    for (int ch = 0; ch < outs; ++ch)
    {
        loop.Out32.push_back(out32.Channel(ch));
        loop.Out64.push_back(out64.Channel(ch));
    }

    char line[512];
    const int sideChains = ins - mainChannels;
    std::snprintf(line, sizeof(line), "%s (%s): %d input%s%s, %d output%s, %.0f Hz, %d frames per block, %s\n",
                  fx->EffectName().c_str(), pluginPath.c_str(), mainChannels, mainChannels == 1 ? "" : "s",
                  sideChains > 0 ? (" + " + std::to_string(sideChains) + " side-chain (" +
                                    (sideChainCopies ? "the same signal" : "silence") + ")")
                                       .c_str()
                                 : "",
                  outs, outs == 1 ? "" : "s", kBenchSampleRateHz, frames, doublePrecision ? "64-bit" : "32-bit");
    out << line;
    if (!shown.empty())
        out << "settings: " << shown << '\n';

    const auto blocksFor = [frames](double s) {
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(s * kBenchSampleRateHz / frames)));
    };

    // --instances: N fresh instances on the same buffers replace the first one in the loop; the first one
    // stays open and processes one block first, so that the one-time costs (the plug-in file's pages of
    // creating and processing, the thread's stack its work buffers reach) are not counted.
    std::vector<std::unique_ptr<TVstPluginInstance>> others;
    if (instancesGiven)
    {
        RunBlocks(loop, 1);
        const std::int64_t before = ResidentBytes();
        loop.Effects.clear();
        for (int k = 0; k < instances; ++k)
        {
            others.push_back(CreatePluginInstance(file));
            OpenPluginForProcessing(*others.back(), kBenchSampleRateHz, frames, settings);
            TBenchLoop one = loop;
            one.Effects.assign(1, others.back()->Effect());
            RunBlocks(one, 1);
            loop.Effects.push_back(others.back()->Effect());
        }
        const std::int64_t after = ResidentBytes();
        std::snprintf(line, sizeof(line),
                      "memory instances=%d resident_before_kib=%.0f resident_after_kib=%.0f per_instance_kib=%.2f\n",
                      instances, before / 1024.0, after / 1024.0,
                      static_cast<double>(after - before) / 1024.0 / instances);
        out << line;
    }
    const auto closeAll = [&] {
        for (std::unique_ptr<TVstPluginInstance>& other : others)
            ClosePlugin(*other);
        ClosePlugin(*fx);
    };
    const std::int64_t perBlock = static_cast<std::int64_t>(frames) * static_cast<std::int64_t>(loop.Effects.size());
    WarmUpBlocks(loop, blocksFor(kWarmUpSeconds));

    if (callgrindBlocks > 0)
    {
        KSQ_BenchMeasuredBlocks(&loop, callgrindBlocks);
        closeAll();
        out << "result measured_frames=" << callgrindBlocks * perBlock << " function=KSQ_BenchMeasuredBlocks\n";
        return 0;
    }

    const std::int64_t blocks = blocksFor(seconds);
    std::vector<double> perFrame;
    out << "runs (ns per frame):";
    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        KSQ_BenchMeasuredBlocks(&loop, blocks);
        const auto stop = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
        perFrame.push_back(ns / static_cast<double>(blocks * perBlock));
        std::snprintf(line, sizeof(line), " %.2f", perFrame.back());
        out << line << std::flush;
    }
    out << '\n';
    closeAll();
    std::snprintf(line, sizeof(line), "result ns_per_frame=%.3f runs=%d frames_per_run=%lld\n", Median(perFrame), runs,
                  static_cast<long long>(blocks * perBlock));
    out << line;
    return 0;
}
