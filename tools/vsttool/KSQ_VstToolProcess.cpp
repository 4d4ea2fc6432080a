// vsttool process: an audio file through a plug-in, offline, the way a DAW renders a track.
//
// The file is read and written in blocks of the host block size, so its length is not limited by memory.
// The output's container comes from OUT's extension (.wav, .flac, .aiff/.aif, .ogg), or is the input's when
// OUT has no extension (a device, "-" for standard output); it keeps the input's sample encoding where the
// container can hold it, its rate, channel count and text tags. It is written to a temporary file and put
// in place only when everything succeeded (see TAudioFileWriter).
#include "audiofile/KSQ_AudioFile.h"
#include "outputfile/KSQ_OutputFile.h"
#include "vsthost/KSQ_VstHost.h"
#include "vsttool/KSQ_VstToolCommands.h"
#include "vsttool/KSQ_VstToolPluginSetup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <limits>
#include <ostream>
#include <sstream>

#include <unistd.h>

namespace {
constexpr int kDefaultBlockFrames = 512;
constexpr int kMaxBlockFrames = 65536;
constexpr double kLevelWindowSeconds = 0.010;  // short-term level window of the gain-reduction meter
// Windows quieter than this (RMS, dBFS) carry no usable gain: the plug-in's noise floor dominates.
constexpr double kQuietWindowDbfs = -70.0;
// The plug-in's gain without compression is measured on a sine at this level (RMS dBFS, about −67 dBFS
// peak), below any threshold our plug-in offers (−40 dB less a 10 dB knee).
constexpr double kReferenceProbeDbfs = -70.0;
constexpr double kReferenceProbeSeconds = 0.5;
constexpr double kProgressMinSeconds = 5.0;  // shorter files get no progress bar
constexpr int kProgressBarWidth = 40;

/** The output's format: the container named by OUT's extension (any case) with the input's sample encoding,
    or an encoding that container takes when it cannot hold the input's; the input's format when OUT has
    no extension. Throws EVstToolError for an extension we do not write. */
TAudioFileInfo OutputFormat(const std::string& outPath, const TAudioFileInfo& input)
{
    std::string extension = outPath == "-" ? std::string() : std::filesystem::path(outPath).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension.empty())
        return input;
    struct TContainer
    {
        const char* Extension;
        int Type;
        int Fallback;  // encoding when the input's does not fit the container
    };
    static constexpr TContainer kContainers[] = {
        {".wav", KSQ_AudioFormat::Wav, KSQ_AudioFormat::Float},
        {".flac", KSQ_AudioFormat::Flac, KSQ_AudioFormat::Pcm24},
        {".aiff", KSQ_AudioFormat::Aiff, KSQ_AudioFormat::Float},
        {".aif", KSQ_AudioFormat::Aiff, KSQ_AudioFormat::Float},
        {".ogg", KSQ_AudioFormat::Ogg, KSQ_AudioFormat::Vorbis},
    };
    for (const TContainer& c : kContainers)
    {
        if (extension != c.Extension)
            continue;
        TAudioFileInfo out = input;
        if ((input.Format & KSQ_AudioFormat::ContainerMask) == c.Type)
            return out;
        for (const int encoding : {input.Format & KSQ_AudioFormat::EncodingMask, c.Fallback})
        {
            TAudioFileInfo probe = input;
            probe.Format = c.Type | encoding;
            if (CanWriteAudioFormat(probe))
            {
                out.Format = probe.Format;
                return out;
            }
        }
        throw EVstToolError(outPath + ": this build cannot write " + std::string(c.Extension + 1) + " files");
    }
    throw EVstToolError(outPath + ": unknown output extension '" + extension +
                        "' (known: .wav, .flac, .aiff, .aif, .ogg; none: the input's format)");
}

int Usage(std::ostream& err)
{
    err << "usage: vsttool process IN OUT " << kPluginSettingUsage
        << " [--block B] [--double] [--plugin FILE] [--levels CSV]\n"
#if defined(_WIN32)
           "  IN: a WAV file (16/24/32-bit PCM, 32/64-bit float; this build reads and writes WAV only), mono or\n"
           "    stereo. OUT: a WAV file (replaced if it exists) or NUL; no standard output in this build.\n"
           "  Default plug-in: ..\\plugins\\VeltrasonicCompressor{Mono,Stereo}.dll beside this tool's folder.\n"
#else
           "  IN: WAV, FLAC, AIFF (anything libsndfile reads), mono or stereo; - (or a FIFO) is read whole first.\n"
           "  OUT's extension (.wav, .flac, .aiff/.aif, .ogg) picks its format; without one (a device, - for\n"
           "    standard output) OUT gets IN's. An existing OUT keeps its mode, owner and other names.\n"
           "  Default plug-in: ../plugins/VeltrasonicCompressor{Mono,Stereo}.so beside this tool's folder.\n"
#endif
           "  --param Name=value: the name as the plug-in reports it (any case), the value in its unit through\n"
           "    the plug-in's text entry; Name=norm:0..1 sets a normalised value (for parameters without one).\n"
           "  --block B: frames per process call (default 512); --double: the 64-bit entry.\n"
           "  --noise-seed N: seeds the plug-in's noise sources, so that two runs give the same bits.\n"
           "  Summary: sample peaks in and out, and the largest gain reduction: over 10 ms windows, how far the\n"
           "    output level falls below input level + the gain the same settings give a quiet sine (measured\n"
           "    by this tool; the plug-in reports no meter through its interface).\n"
           "  --levels CSV: per 10 ms window the extremes, RMS levels in and out and the gain reduction.\n";
    return 2;
}

double PowerToDb(double meanSquare)
{
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -std::numeric_limits<double>::infinity();
}

double AmplitudeToDb(double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

std::string DbText(double db)
{
    if (!std::isfinite(db))
        return db < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", db);
    return text;
}

/** Gain of the plug-in (dB) on a quiet 1 kHz sine through a fresh instance with the same settings: the
    reference the gain reduction is measured against, so that make-up gain does not count as the
    opposite of reduction. NaN when the plug-in's output is silent. */
double MeasureReferenceGainDb(const std::shared_ptr<TVstPluginFile>& file, int channels, int rate, int block,
                              bool doublePrecision, const TVstPluginSettings& settings)
{
    auto fx = CreatePluginInstance(file);
    OpenPluginForProcessing(*fx, static_cast<float>(rate), block, settings);
    TVstBlockRunner runner(*fx, channels, block, doublePrecision);
    const double frequencyHz = std::min(1000.0, rate / 8.0);
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, kReferenceProbeDbfs / 20.0);
    const std::int64_t total =
        std::max<std::int64_t>(2 * block, static_cast<std::int64_t>(kReferenceProbeSeconds * rate));
    double inPower = 0.0, outPower = 0.0;
    for (std::int64_t done = 0; done < total;)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(block, total - done));
        for (int i = 0; i < n; ++i)
        {
            const double x =
                amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(done + i) / rate);
            for (int ch = 0; ch < channels; ++ch)
                runner.Input(ch)[i] = x;
        }
        runner.Run(n);
        for (int i = 0; i < n; ++i)
        {
            if (done + i < total / 2)
                continue;  // settling
            for (int ch = 0; ch < channels; ++ch)
            {
                inPower += runner.Input(ch)[i] * runner.Input(ch)[i];
                outPower += runner.Output(ch)[i] * runner.Output(ch)[i];
            }
        }
        done += n;
    }
    ClosePlugin(*fx);
    if (!(outPower > 0.0) || !std::isfinite(outPower))
        return std::numeric_limits<double>::quiet_NaN();
    return 10.0 * std::log10(outPower / inPower);
}

/** Short-term levels over fixed windows; gives the largest gain reduction and the optional level table. */
class TLevelWindows
{
public:
    TLevelWindows(int rate, double referenceGainDb, std::ostream* table)
        : FRate(rate), FWindow(std::max(1, static_cast<int>(std::lround(rate * kLevelWindowSeconds)))),
          FReferenceGainDb(referenceGainDb), FTable(table)
    {
        if (FTable != nullptr)
            *FTable << "time_s,in_min,in_max,out_min,out_max,in_rms_dbfs,out_rms_dbfs,gain_reduction_db\n";
        Reset();
    }

    /** One frame of all channels. */
    void Add(const double* in, const double* out, int channels)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            FInPower += in[ch] * in[ch];
            FOutPower += out[ch] * out[ch];
            FInMin = std::min(FInMin, in[ch]);
            FInMax = std::max(FInMax, in[ch]);
            FOutMin = std::min(FOutMin, out[ch]);
            FOutMax = std::max(FOutMax, out[ch]);
        }
        FChannels = channels;
        if (++FFrames == FWindow)
            Flush();
    }

    void Finish()
    {
        if (FFrames > 0)
            Flush();
    }

    double LargestReductionDb() const { return FLargestDb; }
    double LargestReductionSeconds() const { return FLargestAt; }
    bool HasReduction() const { return FMeasured; }

private:
    void Reset()
    {
        FFrames = 0;
        FInPower = FOutPower = 0.0;
        FInMin = FOutMin = std::numeric_limits<double>::infinity();
        FInMax = FOutMax = -std::numeric_limits<double>::infinity();
    }

    void Flush()
    {
        const double count = static_cast<double>(FFrames) * FChannels;
        const double inDb = PowerToDb(FInPower / count);
        const double outDb = PowerToDb(FOutPower / count);
        const double start = static_cast<double>(FStartFrame) / FRate;
        double reduction = std::numeric_limits<double>::quiet_NaN();
        // A partial last window shorter than half a window is too short to measure.
        // An infinite input sample makes the window's level infinite: no reduction can be measured there.
        if (std::isfinite(inDb) && inDb > kQuietWindowDbfs && std::isfinite(outDb) && std::isfinite(FReferenceGainDb) &&
            2 * FFrames >= FWindow)
        {
            reduction = FReferenceGainDb - (outDb - inDb);
            if (!FMeasured || reduction > FLargestDb)
            {
                FLargestDb = reduction;
                FLargestAt = start;
            }
            FMeasured = true;
        }
        if (FTable != nullptr)
        {
            char row[256];
            std::snprintf(row, sizeof(row), "%.4f,%.6f,%.6f,%.6f,%.6f,%s,%s,%s\n", start, FInMin, FInMax, FOutMin,
                          FOutMax, std::isfinite(inDb) ? DbText(inDb).c_str() : "nan",
                          std::isfinite(outDb) ? DbText(outDb).c_str() : "nan",
                          std::isfinite(reduction) ? DbText(reduction).c_str() : "nan");
            *FTable << row;
        }
        FStartFrame += FFrames;
        Reset();
    }

    int FRate;
    int FWindow;
    double FReferenceGainDb;
    std::ostream* FTable;
    int FChannels = 1;
    int FFrames = 0;
    std::int64_t FStartFrame = 0;
    double FInPower = 0, FOutPower = 0, FInMin = 0, FInMax = 0, FOutMin = 0, FOutMax = 0;
    bool FMeasured = false;
    double FLargestDb = 0.0;
    double FLargestAt = 0.0;
};

/** One line on stderr, redrawn with a carriage return whenever the percentage moves (in steps of 10 %
    when stderr is not a terminal, so that a log keeps a short line). */
class TProgressBar
{
public:
    TProgressBar(std::ostream& err, bool enabled)
        : FErr(err), FEnabled(enabled), FStepPercent(::isatty(STDERR_FILENO) ? 1 : 10)
    {}
    void Show(std::int64_t done, std::int64_t total)
    {
        if (!FEnabled || total <= 0)
            return;
        const int percent = static_cast<int>(100 * done / total) / FStepPercent * FStepPercent;
        if (percent == FShown)
            return;
        FShown = percent;
        const int filled = kProgressBarWidth * percent / 100;
        FErr << "\rprocessing [" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kProgressBarWidth - filled), '.') << "] " << percent << "%"
             << std::flush;
    }
    void End()
    {
        if (FEnabled && FShown >= 0)
            FErr << '\n' << std::flush;
    }

private:
    std::ostream& FErr;
    bool FEnabled;
    int FStepPercent;
    int FShown = -1;
};
}  // namespace

int RunProcessCommand(const std::vector<std::string>& args, std::ostream& stdOut, std::ostream& err)
{
#ifdef KSQ_VSTTOOL_HAS_LV2
    if (IsLv2Request(args))
        return RunLv2ProcessCommand(args, stdOut, err);
#endif
    TVstPluginSettings settings;
    std::string inPath, outPath, pluginPath, levelsPath;
    int block = kDefaultBlockFrames;
    bool doublePrecision = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (TakePluginSettingOption(args, i, settings))
            continue;
        if (a == "--double")
            doublePrecision = true;
        else if ((a == "--block" || a == "--plugin" || a == "--levels") && i + 1 >= args.size())
            throw EVstToolError(a + " needs a value");
        else if (a == "--block")
            block = ParseIntOption(a, args[++i], 1, kMaxBlockFrames);
        else if (a == "--plugin")
            pluginPath = args[++i];
        else if (a == "--levels")
            levelsPath = args[++i];
        else if (a.size() > 1 && a[0] == '-')
            return Usage(err);
        else if (inPath.empty())
            inPath = a;
        else if (outPath.empty())
            outPath = a;
        else
            return Usage(err);
    }
    if (inPath.empty() || outPath.empty())
        return Usage(err);
    // With the audio or the level table on standard output, the summary goes to standard error.
    std::ostream& out = IsStandardOutputName(outPath) || IsStandardOutputName(levelsPath) ? err : stdOut;

    TAudioFileReader reader(inPath);
    const TAudioFileInfo info = reader.Info();
    const int channels = info.Channels;
    if (pluginPath.empty())
    {
        if (channels > 2)
            throw EVstToolError(inPath + ": has " + std::to_string(channels) +
                                " channels; only mono and stereo files can be processed");
        pluginPath = DefaultPluginPath(channels);
    }
    try
    {
        CheckHostSampleRate(info.SampleRate);
    }
    catch (const EVstToolError& e)
    {
        throw EVstToolError(inPath + ": " + e.what());
    }

    const TAudioFileInfo outInfo = OutputFormat(outPath, info);
    const auto file = LoadPluginFile(pluginPath);
    const double referenceGainDb =
        MeasureReferenceGainDb(file, channels, info.SampleRate, block, doublePrecision, settings);

    auto fx = CreatePluginInstance(file);
    OpenPluginForProcessing(*fx, static_cast<float>(info.SampleRate), block, settings);
    TVstBlockRunner runner(*fx, channels, block, doublePrecision);

    // The level table is kept in memory (about 70 bytes per 10 ms) and written after the audio, through
    // the output routine made here (so an unwritable table is refused before any work), so a failed or
    // interrupted run leaves no table either.
    std::ostringstream levels;
    std::unique_ptr<TOutputFile> levelsFile;
    if (!levelsPath.empty())
    {
        try
        {
            levelsFile = std::make_unique<TOutputFile>(levelsPath);
        }
        catch (const EOutputFileError& e)
        {
            throw EVstToolError(levelsPath + ": cannot be written (" + e.Reason() + ")");
        }
    }

    TAudioFileWriter writer(outPath, outInfo);
    for (const auto& [id, text] : reader.Tags())
        writer.SetTag(id, text);

    TLevelWindows meter(info.SampleRate, referenceGainDb, levelsPath.empty() ? nullptr : &levels);
    TProgressBar progress(err, info.Seconds() > kProgressMinSeconds);
    std::vector<double> inFrames(static_cast<std::size_t>(block) * channels);
    std::vector<double> outFrames(inFrames.size());
    double peakIn = 0.0, peakOut = 0.0;
    std::int64_t nonFinite = 0;
    std::int64_t nonFiniteIn = 0;  // NaN and infinite input samples (they pass to the plug-in as they are)
    std::int64_t got = 0;
    while ((got = reader.Read(inFrames.data(), block)) > 0)
    {
        const int n = static_cast<int>(got);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
            {
                const double x = inFrames[static_cast<std::size_t>(i * channels + ch)];
                runner.Input(ch)[i] = x;
                if (std::isfinite(x))
                    peakIn = std::max(peakIn, std::fabs(x));
                else
                    ++nonFiniteIn;
            }
        runner.Run(n);
        for (int i = 0; i < n; ++i)
        {
            double* frame = &outFrames[static_cast<std::size_t>(i * channels)];
            for (int ch = 0; ch < channels; ++ch)
            {
                double y = runner.Output(ch)[i];
                if (!std::isfinite(y))
                {
                    ++nonFinite;
                    y = 0.0;
                }
                frame[ch] = y;
                peakOut = std::max(peakOut, std::fabs(y));
            }
            meter.Add(&inFrames[static_cast<std::size_t>(i * channels)], frame, channels);
        }
        writer.Write(outFrames.data(), n);
        progress.Show(reader.Position(), info.Frames);
    }
    progress.End();
    meter.Finish();
    ClosePlugin(*fx);

    if (levelsFile)
    {
        const std::string table = levels.str();
        try
        {
            levelsFile->Write(table.data(), table.size());
            levelsFile->Commit();
        }
        catch (const EOutputFileError& e)
        {
            throw EVstToolError(levelsPath + ": cannot be written (" + e.Reason() + ")");
        }
    }
    writer.Commit();

    char line[512];
    std::string reduction;
    // A window with a non-finite sample has no level: input that is all NaN or infinite is not "quiet".
    if (!meter.HasReduction())
        reduction = nonFiniteIn > 0                  ? "largest gain reduction n/a (input is not finite)"
                    : std::isfinite(referenceGainDb) ? "largest gain reduction n/a (input too quiet)"
                                                     : "largest gain reduction n/a (the plug-in's output is silent)";
    else
    {
        std::snprintf(line, sizeof(line), "largest gain reduction %.2f dB at %.2f s",
                      std::max(0.0, meter.LargestReductionDb()), meter.LargestReductionSeconds());
        reduction = line;
    }
    std::snprintf(line, sizeof(line), "%s -> %s: %.2f s, %d ch, %d Hz, %s; peak in %s dBFS, peak out %s dBFS, %s",
                  inPath.c_str(), outPath.c_str(), info.Seconds(), channels, info.SampleRate,
                  doublePrecision ? "64-bit" : "32-bit", DbText(AmplitudeToDb(peakIn)).c_str(),
                  DbText(AmplitudeToDb(peakOut)).c_str(), reduction.c_str());
    out << line;
    if (writer.ClippedSamples() > 0)
        out << "; " << writer.ClippedSamples() << " samples clipped at full scale";
    if (nonFiniteIn > 0)
        out << "; " << nonFiniteIn << " non-finite input samples";
    if (nonFinite > 0)
        out << "; " << nonFinite << " non-finite output samples written as 0";
    out << '\n';
    return 0;
}
