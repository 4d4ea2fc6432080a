// vsttool's LV2 face: process, info and bench on a plug-in of an LV2 bundle (through lilv), with the same
// options as on a VST 2 file where they apply. The noise seed reaches the plug-in as our own LV2 option.
#include "audiofile/KSQ_AudioFile.h"
#include "lv2host/KSQ_Lv2Host.h"
#include "vsthost/KSQ_BenchSignal.h"
#include "vsttool/KSQ_VstToolCommands.h"
#include "vsttool/KSQ_VstToolPluginSetup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace {
// Holds three LV2 commands and the test that tells whether the arguments are meant for them.
// Process and bench take the same course: parse the options, build a TLv2HostPlugin for one rate
// and a largest block, apply the settings, activate, then run block by block. Info builds a
// default instance for each URI and prints what it reports. In process and bench, missing required
// arguments give the usage text and 2, while an unknown option throws EVstToolError for the caller
// to handle.
constexpr int kDefaultBlockFrames = 512;
constexpr int kMaxBlockFrames = 65536;
constexpr double kBenchRateHz = 44100.0;

/** Sets a plug-in up as the settings ask: a program (the preset ".../preset/N") or a preset by label,
    then each --param Name=value (port symbol or name, plain value; out of range: refused). Returns what
    was set, for the summary line. */
std::string ApplyLv2Settings(TLv2HostPlugin& plugin, const TVstPluginSettings& settings)
{
    std::string summary;
    if (settings.Program >= 0 || !settings.Preset.empty())
    {
        // The list is held in a local because chosen points into it until the summary is written.
        const std::vector<TLv2HostPreset> presets = plugin.Presets();
        const TLv2HostPreset* chosen = nullptr;
        // The leading slash keeps numbers apart: program 3 looks for "/preset/3", which the end of
        // ".../preset/13" does not match. The Turtle writer's PresetUri builds the same ending, so
        // the two must change together.
        const std::string suffix = "/preset/" + std::to_string(settings.Program);
        // The search does not stop at a hit, so when several presets match, the last one is taken.
        for (const TLv2HostPreset& p : presets)
        {
            const bool byNumber = settings.Program >= 0 && p.Uri.size() >= suffix.size() &&
                                  p.Uri.compare(p.Uri.size() - suffix.size(), suffix.size(), suffix) == 0;
            if (byNumber || (!settings.Preset.empty() && p.Label == settings.Preset))
                chosen = &p;
        }
        if (chosen == nullptr)
            throw EVstToolError(settings.Program >= 0 ? "no program " + std::to_string(settings.Program)
                                                      : "no preset named '" + settings.Preset + "'");
        // The preset goes first, so that a --param given with it overrides the preset's value.
        plugin.ApplyPreset(chosen->Uri);
        summary = "preset " + chosen->Label;
    }
    for (const TVstParamSetting& s : settings.Params)
    {
        const TLv2HostPort* port = plugin.FindPort(s.Name);
        // An audio port or a control output, such as a meter, can be found by name too, but
        // neither can be set.
        if (port == nullptr || port->Audio || !port->Input)
            throw EVstToolError("no control input '" + s.Name + "'");
        char* end = nullptr;
        const double value = std::strtod(s.Value.c_str(), &end);
        // Refuses text without a number, text left over after it ("3dB"), and "inf" or "nan",
        // which strtod accepts. NaN has to be caught here: both range comparisons below are false
        // for it, so it would pass.
        if (end == s.Value.c_str() || *end != '\0' || !std::isfinite(value))
            throw EVstToolError("--param " + s.Name + " needs a number, not '" + s.Value + "'");
        // The limits are inclusive and tested in double, before the value is narrowed to float.
        if (value < port->Minimum || value > port->Maximum)
            throw EVstToolError("--param " + s.Name + ": " + s.Value + " lies outside " +
                                std::to_string(port->Minimum) + ".." + std::to_string(port->Maximum));
        plugin.Control(port->Index) = static_cast<float>(value);
        summary += (summary.empty() ? "" : "; ") + port->Name + " = " + s.Value;
    }
    return summary;
}

bool IsBundle(const std::string& path)
{
    std::error_code error;
    // The overload with an error code returns false for a path that does not exist, where the
    // other one could throw.
    return std::filesystem::is_directory(path, error);
}
}  // namespace

bool IsLv2Request(const std::vector<std::string>& args)
{
    // A --uri at any position decides at once, whatever the other arguments are. Without it, the
    // first argument must be an existing folder with ".lv2" somewhere in its path, so "Comp.lv2/"
    // with a trailing slash counts too.
    if (std::find(args.begin(), args.end(), "--uri") != args.end())
        return true;
    // info BUNDLE: a folder is a bundle (a VST 2 plug-in is a file)
    return args.size() >= 1 && IsBundle(args[0]) && args[0].find(".lv2") != std::string::npos;
}

// Streams an audio file through the plug-in in blocks. The file is opened before the plug-in
// because its sample rate and channel count decide how the plug-in is created and whether it fits.
// The output has one frame for each input frame: no delay is trimmed and no tail is added.
int RunLv2ProcessCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    TVstPluginSettings settings;
    std::string inPath, outPath, bundle, uri;
    int block = kDefaultBlockFrames;
    bool inPlace = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // A reference to the argument itself, so it still names the option in the error texts
        // after i has moved on to the value.
        const std::string& a = args[i];
        if (TakePluginSettingOption(args, i, settings))
            continue;
        // Each branch below that reads args[++i] relies on this test; a new option with a value
        // must be added here as well.
        if ((a == "--plugin" || a == "--uri" || a == "--block") && i + 1 >= args.size())
            throw EVstToolError(a + " needs a value");
        if (a == "--plugin")
            bundle = args[++i];
        else if (a == "--uri")
            uri = args[++i];
        else if (a == "--block")
            block = ParseIntOption(a, args[++i], 1, kMaxBlockFrames);
        else if (a == "--in-place")
            inPlace = true;
        else if (!a.empty() && a[0] == '-' && a != "-")
            throw EVstToolError("unknown option " + a);
        else if (inPath.empty())
            inPath = a;
        else if (outPath.empty())
            outPath = a;
        else
            throw EVstToolError("one input and one output, not '" + a + "'");
    }
    if (inPath.empty() || outPath.empty() || bundle.empty() || uri.empty())
    {
        err << "usage: vsttool process IN OUT --plugin BUNDLE.lv2 --uri URI " << kPluginSettingUsage
            << " [--block B] [--in-place]\n"
               "  --param Name=value: a control input by symbol or name, the value in its unit (plain).\n"
               "  OUT gets IN's format. --in-place: inputs and outputs share the host's buffers.\n";
        return 2;
    }
    TAudioFileReader reader(inPath);
    const TAudioFileInfo info = reader.Info();
    // Comes before the plug-in is created, so a rate the check refuses never reaches it.
    CheckHostSampleRate(info.SampleRate);
    TLv2HostOptions options;
    options.RateHz = info.SampleRate;
    options.BlockFrames = block;
    if (settings.SeedNoise)
        options.NoiseSeed = settings.NoiseSeed;
    TLv2HostPlugin plugin(bundle, uri, options);
    // Both directions must match the file exactly, so a plug-in with additional side-chain inputs
    // is refused: four inputs and two outputs do not fit a stereo file.
    if (plugin.AudioInputs() != info.Channels || plugin.AudioOutputs() != info.Channels)
        throw EVstToolError(inPath + " has " + std::to_string(info.Channels) + " channel(s), " + uri + " takes " +
                            std::to_string(plugin.AudioInputs()));
    const std::string summary = ApplyLv2Settings(plugin, settings);
    plugin.SetInPlace(inPlace);
    plugin.Activate();

    TAudioFileWriter writer(outPath, info);
    const int channels = info.Channels;
    // Frame f of channel ch lies at f * channels + ch; in a stereo file, frame 10 of the second
    // channel is element 21.
    std::vector<double> interleaved(static_cast<std::size_t>(block) * channels);
    for (;;)
    {
        // The count is in frames and the last block may be short: 1000 frames at a block of 512
        // run as 512 and 488. Zero or a negative count ends the loop.
        const std::int64_t got = reader.Read(interleaved.data(), block);
        if (got <= 0)
            break;
        for (int ch = 0; ch < channels; ++ch)
            for (std::int64_t f = 0; f < got; ++f)
                plugin.Input(ch)[f] = static_cast<float>(interleaved[f * channels + ch]);
        // Every channel is filled before the run and read after it. With --in-place the outputs
        // overwrite the inputs, so the copying can't be merged into one loop per channel around
        // the run.
        plugin.Run(static_cast<std::uint32_t>(got));
        for (int ch = 0; ch < channels; ++ch)
            for (std::int64_t f = 0; f < got; ++f)
                interleaved[f * channels + ch] = plugin.Output(ch)[f];
        writer.Write(interleaved.data(), got);
    }
    plugin.Deactivate();
    // Reached only when each block went through; an exception from the loop leaves the output
    // uncommitted.
    writer.Commit();
    if (outPath != "-")
        out << inPath << " -> " << outPath << " through " << plugin.Name()
            << (summary.empty() ? "" : " (" + summary + ")") << ": " << writer.FramesWritten() << " frames\n";
    return 0;
}

int RunLv2InfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&)
{
    std::string bundle = args[0];
    std::vector<std::string> uris;
    // A URI counts with or without --uri before it, and several may be given. A --uri at the end,
    // with no value, is passed over.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--uri" && i + 1 < args.size())
            uris.push_back(args[++i]);
        else if (args[i] != "--uri")
            uris.push_back(args[i]);
    // With no URI named, each plug-in the bundle lists is shown.
    if (uris.empty())
        uris = TLv2HostPlugin::PluginUris(bundle);
    for (const std::string& uri : uris)
    {
        TLv2HostPlugin plugin(bundle, uri, TLv2HostOptions{});
        out << "plugin: " << uri << "\nname: " << plugin.Name() << "\naudio: " << plugin.AudioInputs() << " in, "
            << plugin.AudioOutputs() << " out\nports:\n";
        char line[256];
        for (const TLv2HostPort& p : plugin.Ports())
        {
            std::snprintf(line, sizeof(line), "  %2u %-8s %-14s %-16s", p.Index,
                          p.Audio ? (p.Input ? "audio in" : "audio out") : (p.Input ? "ctl in" : "ctl out"),
                          p.Symbol.c_str(), p.Name.c_str());
            out << line;
            // Audio ports have no range to show. Control outputs get the range but no default,
            // since the host does not set them.
            if (!p.Audio)
            {
                std::snprintf(line, sizeof(line), " %g..%g", p.Minimum, p.Maximum);
                out << line;
                if (p.Input)
                {
                    std::snprintf(line, sizeof(line), " default %g", p.Default);
                    out << line;
                }
            }
            out << '\n';
        }
        out << "presets:\n";
        for (const TLv2HostPreset& p : plugin.Presets())
            out << "  " << p.Uri << "  " << p.Label << '\n';
    }
    return 0;
}

/** What the measured blocks run over: the plug-in and the noise ring of the VST 2 bench (main channels
    with their own noise, one second of blocks; side-chain inputs at silence). */
struct TLv2BenchLoop
{
    TLv2HostPlugin* Plugin = nullptr;
    std::uint32_t Frames = 0;
    int RingBlocks = 0;
    // The ring slot the next block plays, from 0 to RingBlocks - 1. It carries on from the warm-up
    // into the measured blocks and from one run to the next.
    int Next = 0;
    std::vector<std::vector<float>> Ring;  // per main channel, RingBlocks * Frames samples
};

/** The only caller of run while instructions are counted (callgrind --toggle-collect): each block points
    the inputs at the next slot of the ring and runs. */
extern "C" __attribute__((noinline, used)) void KSQ_Lv2BenchMeasuredBlocks(TLv2BenchLoop* loop, std::int64_t blocks)
{
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        // Slot 3 at 512 frames starts at sample 1536. The input is pointed there instead of being
        // filled, so no copying is measured along with the plug-in.
        const std::size_t offset = static_cast<std::size_t>(loop->Next) * loop->Frames;
        for (std::size_t ch = 0; ch < loop->Ring.size(); ++ch)
            loop->Plugin->ConnectInput(static_cast<int>(ch), loop->Ring[ch].data() + offset);
        loop->Plugin->Run(loop->Frames);
        // Wraps to the first slot after the last: with 87 slots, 86 is followed by 0.
        loop->Next = loop->Next + 1 == loop->RingBlocks ? 0 : loop->Next + 1;
    }
}

// Measures the cost of Run in one of two ways: wall-clock time over several runs, reported as a
// median, or a fixed number of blocks for callgrind to count. Both use the same ring of noise and
// the same warm-up.
int RunLv2BenchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    TVstPluginSettings settings;
    std::string bundle, uri;
    int frames = 512, runs = 5;
    double seconds = 2.0;
    std::int64_t callgrindBlocks = 0;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (TakePluginSettingOption(args, i, settings))
            continue;
        // This list and the branches below must name the same options: one missing here would read
        // past the end of the arguments when its value is left out.
        const bool valued = a == "--uri" || a == "--frames-per-block" || a == "--seconds" || a == "--runs" ||
                            a == "--callgrind-iterations";
        if (valued && i + 1 >= args.size())
            throw EVstToolError(a + " needs a value");
        if (a == "--uri")
            uri = args[++i];
        else if (a == "--frames-per-block")
            frames = ParseIntOption(a, args[++i], 1, kMaxBlockFrames);
        else if (a == "--seconds")
            seconds = ParseDoubleOption(a, args[++i], 0.01, 3600.0);
        else if (a == "--runs")
            runs = ParseIntOption(a, args[++i], 1, 1000);
        else if (a == "--callgrind-iterations")
            callgrindBlocks = ParseIntOption(a, args[++i], 1, 100000000);
        else if (!a.empty() && a[0] == '-')
            throw EVstToolError("unknown option " + a);
        else if (bundle.empty())
            bundle = a;
        else
            throw EVstToolError("one bundle, not '" + a + "'");
    }
    if (bundle.empty() || uri.empty())
    {
        err << "usage: vsttool bench BUNDLE.lv2 --uri URI [--frames-per-block B] [--seconds S] [--runs K] "
            << kPluginSettingUsage << " [--callgrind-iterations N]\n";
        return 2;
    }
    TLv2HostOptions options;
    options.RateHz = kBenchRateHz;
    options.BlockFrames = frames;
    if (settings.SeedNoise)
        options.NoiseSeed = settings.NoiseSeed;
    TLv2HostPlugin plugin(bundle, uri, options);
    const std::string summary = ApplyLv2Settings(plugin, settings);
    out << "plug-in: " << plugin.Name() << " (LV2, " << uri
        << ")\nsettings: " << (summary.empty() ? "defaults" : summary) << '\n';
    // The VST 2 bench's signal: a ring of one second of noise per main channel (seeded per channel as
    // there); inputs past the outputs (a side-chain) keep the host's silent buffers.
    TLv2BenchLoop loop;
    loop.Plugin = &plugin;
    loop.Frames = static_cast<std::uint32_t>(frames);
    // Rounded up to whole blocks, and at least eight: 512 frames give 44100 / 512 = 86.1, so 87
    // slots; 8192 frames would give 6 and get 8.
    loop.RingBlocks = std::max(8, static_cast<int>(std::ceil(kBenchRateHz / frames)));
    // Inputs beyond the number of outputs are taken as side-chain: four inputs and two outputs
    // make two main channels.
    const int mainChannels = std::min(plugin.AudioInputs(), plugin.AudioOutputs());
    for (int ch = 0; ch < mainChannels; ++ch)
    {
        // The factor ch + 1 gives each channel its own seed and keeps the first one from being
        // zero.
        TBenchNoise noise(0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(ch + 1));
        loop.Ring.emplace_back(static_cast<std::size_t>(loop.RingBlocks) * frames);
        for (float& sample : loop.Ring.back())
            sample = static_cast<float>(kBenchNoisePeak * noise.Next());
    }
    // Set once, since the loops below reconnect only the main channels.
    for (int ch = mainChannels; ch < plugin.AudioInputs(); ++ch)
        std::fill(plugin.Input(ch), plugin.Input(ch) + frames, 0.0f);
    plugin.Activate();
    const auto blocksFor = [&](double s) {
        // Rounds down to whole blocks, at least one: at 512 frames, 0.2 s is 17 blocks and 2 s is
        // 172.
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(s * kBenchRateHz / frames));
    };
    // The warm-up runs outside the measured function, so callgrind counts the measured blocks alone.
    for (std::int64_t b = blocksFor(0.2); b > 0; --b)
    {
        // The same steps as in KSQ_Lv2BenchMeasuredBlocks, repeated here on purpose; a change to
        // one belongs in the other, or the warm-up no longer prepares what is measured.
        const std::size_t offset = static_cast<std::size_t>(loop.Next) * loop.Frames;
        for (std::size_t ch = 0; ch < loop.Ring.size(); ++ch)
            plugin.ConnectInput(static_cast<int>(ch), loop.Ring[ch].data() + offset);
        plugin.Run(loop.Frames);
        loop.Next = loop.Next + 1 == loop.RingBlocks ? 0 : loop.Next + 1;
    }
    if (callgrindBlocks > 0)
    {
        // Callgrind finds the function by its name, which extern "C" leaves unmangled, and
        // noinline keeps it a real call. Renaming it means changing the result line below too.
        KSQ_Lv2BenchMeasuredBlocks(&loop, callgrindBlocks);
        out << "result measured_frames=" << callgrindBlocks * frames << " function=KSQ_Lv2BenchMeasuredBlocks\n";
        return 0;
    }
    // Fixed before the runs, so each one does the same amount of work and their times can be
    // compared.
    const std::int64_t blocks = blocksFor(seconds);
    std::vector<double> perFrame;
    out << "runs (ns per frame):";
    char line[160];
    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        KSQ_Lv2BenchMeasuredBlocks(&loop, blocks);
        const auto stop = std::chrono::steady_clock::now();
        // Total time over total frames: 172 blocks of 512 are 88064 frames, so 880640 ns would be
        // 10 ns per frame. The unrounded figure is kept for the median; only the printed one has
        // two decimals.
        perFrame.push_back(std::chrono::duration<double, std::nano>(stop - start).count() /
                           static_cast<double>(blocks * frames));
        std::snprintf(line, sizeof(line), " %.2f", perFrame.back());
        // Flushed so that each run shows as it ends; this happens after the clock was read and is
        // not timed.
        out << line << std::flush;
    }
    out << '\n';
    plugin.Deactivate();
    // Sorted only now, so the line above lists the runs in the order they were made.
    std::sort(perFrame.begin(), perFrame.end());
    const std::size_t n = perFrame.size();
    // The median keeps one disturbed run from shifting the result. Five runs take the third value,
    // four the mean of the second and third. At least one run is guaranteed by the option's lower
    // limit.
    const double median = n % 2 == 1 ? perFrame[n / 2] : 0.5 * (perFrame[n / 2 - 1] + perFrame[n / 2]);
    std::snprintf(line, sizeof(line), "result ns_per_frame=%.3f runs=%d frames_per_run=%lld\n", median, runs,
                  static_cast<long long>(blocks * frames));
    out << line;
    return 0;
}
