// vsttool curve: the static input level -> output level curve of a plug-in, measured through the real
// plug-in with steady sines, as CSV on stdout (row by row, as each level is measured), or into OUT through
// the tools' output routine (whole, once every level is measured).
//
// Levels are sine levels in dBFS (AES17: a full-scale sine is 0 dBFS, so level = RMS in dB + 3.01). Each
// level runs through a fresh instance with the same settings, so no level inherits the envelope of the
// one before; the output level is the RMS of the second half of the sine, after the attack has settled.
#include "outputfile/KSQ_OutputFile.h"
#include "vsthost/KSQ_VstHost.h"
#include "vsttool/KSQ_VstToolCommands.h"
#include "vsttool/KSQ_VstToolPluginSetup.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

namespace {
constexpr int kLowestLevelDbfs = -60;
constexpr int kHighestLevelDbfs = 10;
constexpr double kProbeFrequencyHz = 1000.0;
constexpr double kDefaultSecondsPerLevel = 2.0;  // the second half is measured
constexpr int kBlockFrames = 512;
constexpr double kSineRmsToFullScaleDb = 3.0102999566398120;  // 10·log10(2)

int Usage(std::ostream& err)
{
    err << "usage: vsttool curve [--plugin FILE] " << kPluginSettingUsage
        << " [--rate R] [--seconds S] [--double] [OUT]\n"
           "  OUT: the CSV file (default: standard output, a row as each level is measured)\n";
    return 2;
}

/** Output sine level (dBFS) of one input level; -inf when the output is silent. */
double MeasureLevel(const std::shared_ptr<TVstPluginFile>& file, const TVstPluginSettings& settings, int rate,
                    double seconds, bool doublePrecision, double levelDbfs)
{
    auto fx = CreatePluginInstance(file);
    OpenPluginForProcessing(*fx, static_cast<float>(rate), kBlockFrames, settings);
    const int channels = fx->NumOutputs();
    if (channels < 1)
        throw EVstToolError("the plug-in has no outputs");
    TVstBlockRunner runner(*fx, channels, kBlockFrames, doublePrecision);
    const double frequencyHz = std::min(kProbeFrequencyHz, rate / 8.0);
    const double amplitude = std::pow(10.0, levelDbfs / 20.0);
    const std::int64_t total = std::max<std::int64_t>(2 * kBlockFrames, std::llround(seconds * rate));
    const std::int64_t settled = total / 2;
    double power = 0.0;
    std::int64_t counted = 0;
    for (std::int64_t done = 0; done < total;)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(kBlockFrames, total - done));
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
            if (done + i < settled)
                continue;
            for (int ch = 0; ch < channels; ++ch)
                power += runner.Output(ch)[i] * runner.Output(ch)[i];
            counted += channels;
        }
        done += n;
    }
    ClosePlugin(*fx);
    const double meanSquare = power / static_cast<double>(counted);
    if (!std::isfinite(meanSquare))
        throw EVstToolError("the plug-in's output is not finite at " + std::to_string(static_cast<int>(levelDbfs)) +
                            " dBFS");
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) + kSineRmsToFullScaleDb
                            : -std::numeric_limits<double>::infinity();
}

std::string Number(double value)
{
    if (!std::isfinite(value))
        return value < 0 ? "-inf" : "inf";
    if (std::fabs(value) < 0.0005)
        value = 0.0;  // no "-0.000"
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return text;
}
}  // namespace

int RunCurveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    TVstPluginSettings settings;
    std::string pluginPath, outPath;
    int rate = 44100;
    double seconds = kDefaultSecondsPerLevel;
    bool doublePrecision = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (TakePluginSettingOption(args, i, settings))
            continue;
        if (a == "--double")
            doublePrecision = true;
        else if ((a == "--plugin" || a == "--rate" || a == "--seconds") && i + 1 >= args.size())
            throw EVstToolError(a + " needs a value");
        else if (a == "--plugin")
            pluginPath = args[++i];
        else if (a == "--rate")
        {
            const std::string& text = args[++i];
            rate = ParseIntOption(a, text, 1, 10'000'000);
            CheckHostSampleRate(rate);
        }
        else if (a == "--seconds")
            seconds = ParseDoubleOption(a, args[++i], 0.01, 600.0);
        else if (outPath.empty() && (a == "-" || (!a.empty() && a[0] != '-')))
            outPath = a;
        else
            return Usage(err);
    }
    // OUT is checked (and its temporary file made) before the first level is measured.
    std::unique_ptr<TOutputFile> outFile = outPath.empty() ? nullptr : std::make_unique<TOutputFile>(outPath);
    std::ostringstream table;
    std::ostream& rows = outFile ? static_cast<std::ostream&>(table) : out;
    if (pluginPath.empty())
        pluginPath = DefaultPluginPath(2);

    const auto file = LoadPluginFile(pluginPath);
    rows << "input_dbfs,output_dbfs,gain_db\n";
    for (int level = kLowestLevelDbfs; level <= kHighestLevelDbfs; ++level)
    {
        const double outDb = MeasureLevel(file, settings, rate, seconds, doublePrecision, level);
        rows << level << ',' << Number(outDb) << ',' << Number(outDb - level) << '\n';
    }
    if (outFile)
    {
        const std::string text = table.str();
        outFile->Write(text.data(), text.size());
        outFile->Commit();
    }
    return 0;
}
