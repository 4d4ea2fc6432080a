// vsttool soak: a long run of one plug-in under random automation, the way a session with a busy
// automation lane drives it for hours, checked for what must never happen.
//
//   vsttool soak PLUGINFILE [--seconds S] [--rate R] [--seed N] [--double] [--margin M]
//
// Input: a program of its own that changes every 0.05..2 s between silence, white noise, sines and bursts, at
// levels from -80 to 0 dBFS. Every block (random lengths of 1..1024 frames) gets new values for all
// parameters; about one block in 50 a program change instead. The run alternates between stretches of
// 1..5 s where the ratio is drawn from its compressing half (1..100) and, a fifth of the time, stretches
// where it may take any value, so that most windows can be held to the bound below. Checks:
// - no non-finite output sample;
// - no subnormal output sample (they would mean denormal states inside: the plug-in's noise keeps every
//   state well above them);
// - per 100 ms window: output peak <= (input peak over the window and the 10 ms before) x the largest
//   gain in force x 1.5 + 1e-6 x that gain, where the gain in force is the largest make-up gain (Output
//   Gain) of any block touching that span. The 1.5 (--margin) is room for the waveshaper and the resampling
//   filters' overshoot, the 1e-6 for the noise floor. White-noise bursts through the two half-band filters
//   overshoot by up to about 1.6 (measured), so long runs see windows a little above 1.5. A compressor's own gain never exceeds 1 for ratios of 1 and
//   more; below 1 the curve expands upward by design, so windows with such a ratio in force are counted
//   apart and not held to the bound.
// Prints the largest ratio of output peak to bound seen (and where), the counts, and exits 1 when a check
// failed.
#include "vsthost/KSQ_VstHost.h"
#include "vsttool/KSQ_VstToolCommands.h"
#include "vsttool/KSQ_VstToolPluginSetup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {
constexpr int kMaxBlockFrames = 1024;
constexpr double kWindowSeconds = 0.100;
constexpr double kLookBackSeconds = 0.010;
constexpr double kDefaultMargin = 1.5;
constexpr double kNoiseFloor = 1e-6;
constexpr int kProgramChangeOneIn = 50;

class TDice
{
public:
    explicit TDice(std::uint64_t seed) : FState(seed ^ 0x9E3779B97F4A7C15ull) {}
    std::uint64_t Next()
    {
        FState += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = FState;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
    int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }

private:
    std::uint64_t FState;
};

/** The test signal: segments of silence, noise, sines and bursts at random levels. */
class TSoakSignal
{
public:
    TSoakSignal(double rate, std::uint64_t seed) : FRate(rate), FDice(seed) { NextSegment(); }

    double Next()
    {
        if (FLeft-- <= 0)
            NextSegment();
        ++FTime;
        switch (FKind)
        {
        case 0: return 0.0;
        case 1: return FLevel * (2.0 * FDice.Unit() - 1.0);
        case 2: return FLevel * std::sin(FPhase += FStep);
        default:  // bursts: 5 ms of noise every 50 ms
            return (FTime % static_cast<std::int64_t>(0.05 * FRate)) < 0.005 * FRate
                       ? FLevel * (2.0 * FDice.Unit() - 1.0)
                       : 0.0;
        }
    }

private:
    void NextSegment()
    {
        FKind = FDice.Between(0, 3);
        FLevel = std::pow(10.0, (-80.0 + 80.0 * FDice.Unit()) / 20.0);
        FStep = 2.0 * 3.141592653589793 * (20.0 + 15000.0 * FDice.Unit() * FDice.Unit()) / FRate;
        FLeft = static_cast<std::int64_t>((0.05 + 1.95 * FDice.Unit()) * FRate);
    }

    double FRate;
    TDice FDice;
    int FKind = 0;
    double FLevel = 0.0, FStep = 0.0, FPhase = 0.0;
    std::int64_t FLeft = 0, FTime = 0;
};

int Usage(std::ostream& err)
{
    err << "usage: vsttool soak PLUGINFILE [--seconds S] [--rate R] [--seed N] [--double] [--margin M]\n";
    return 2;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

/** The parameter called name (any case), or -1. */
int FindParameter(TVstPluginInstance& fx, const std::string& name)
{
    for (int i = 0; i < fx.NumParams(); ++i)
        if (Lower(fx.ParameterName(i)) == name)
            return i;
    return -1;
}

/** The number at the start of a display text (the plug-in's own text of the value); NaN without one. */
double DisplayedValue(TVstPluginInstance& fx, int index)
{
    if (index < 0)
        return std::nan("");
    const std::string text = fx.ParameterDisplay(index);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? std::nan("") : v;
}

/** What one block had in force. */
struct TBlockState
{
    std::int64_t First;  // frame index of the block's first frame
    int Frames;
    double MakeUp;   // linear factor of Output Gain
    bool Expanding;  // ratio below 1
};
}  // namespace

int RunSoakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string pluginPath;
    double seconds = 60.0, rate = 48000.0;
    std::uint32_t seed = 1;
    bool doublePrecision = false;
    double margin = kDefaultMargin;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if ((a == "--seconds" || a == "--rate" || a == "--seed" || a == "--margin") && i + 1 >= args.size())
            throw EVstToolError(a + " needs a value");
        if (a == "--margin")
            margin = ParseDoubleOption(a, args[++i], 1.0, 100.0);
        else if (a == "--seconds")
            seconds = ParseDoubleOption(a, args[++i], 0.1, 24.0 * 3600.0);
        else if (a == "--rate")
            rate = ParseDoubleOption(a, args[++i], 8000.0, 384000.0);
        else if (a == "--seed")
            seed = static_cast<std::uint32_t>(ParseIntOption(a, args[++i], 0, 0x7FFFFFFF));
        else if (a == "--double")
            doublePrecision = true;
        else if (a.size() > 1 && a[0] == '-')
            return Usage(err);
        else if (pluginPath.empty())
            pluginPath = a;
        else
            return Usage(err);
    }
    if (pluginPath.empty())
        return Usage(err);

    const auto file = LoadPluginFile(pluginPath);
    auto fx = CreatePluginInstance(file);
    TVstPluginSettings settings;
    settings.SeedNoise = true;
    settings.NoiseSeed = seed;
    OpenPluginForProcessing(*fx, static_cast<float>(rate), kMaxBlockFrames, settings);
    const int channels = fx->NumOutputs();
    TVstBlockRunner runner(*fx, channels, kMaxBlockFrames, doublePrecision);
    const int gainIndex = FindParameter(*fx, "output gain");
    const int ratioIndex = FindParameter(*fx, "ratio");
    if (gainIndex < 0 || ratioIndex < 0)
        throw EVstToolError(pluginPath + ": has no 'Output Gain' and 'Ratio' parameters to check the output against");

    TDice dice(seed);
    std::vector<TSoakSignal> signals;
    for (int ch = 0; ch < channels; ++ch)
        signals.emplace_back(rate, seed * 7919ull + static_cast<std::uint64_t>(ch));

    const auto window = static_cast<std::int64_t>(kWindowSeconds * rate);
    const auto lookBack = static_cast<std::int64_t>(kLookBackSeconds * rate);
    const auto total = static_cast<std::int64_t>(seconds * rate);
    std::deque<TBlockState> blocks;  // the blocks that may touch the current window or its look-back
    double windowInPeak = 0.0, windowOutPeak = 0.0;
    std::int64_t windowStart = 0;

    std::int64_t frame = 0, calls = 0, programChanges = 0, nonFinite = 0, subnormal = 0, violations = 0;
    std::int64_t windows = 0, expandingWindows = 0;
    double worstRatio = 0.0, worstAt = 0.0, expandingWorstRatio = 0.0;
    std::vector<double> recentInPeaks;  // peak of |input| per frame, ring of the last lookBack frames
    recentInPeaks.assign(static_cast<std::size_t>(std::max<std::int64_t>(lookBack, 1)), 0.0);
    double lookBackPeak = 0.0;  // input peak of the lookBack frames before the current window

    auto closeWindow = [&](std::int64_t end) {
        // Look-back: the 10 ms before the window.
        const double inPeak = std::max(windowInPeak, lookBackPeak);
        // The ring now holds the window's own last lookBack frames: the look-back of the next window.
        lookBackPeak = 0.0;
        for (double p : recentInPeaks)
            lookBackPeak = std::max(lookBackPeak, p);
        double makeUp = 0.0;
        bool expanding = false;
        for (const TBlockState& b : blocks)
            if (b.First + b.Frames > windowStart - lookBack && b.First < end)
            {
                makeUp = std::max(makeUp, b.MakeUp);
                expanding = expanding || b.Expanding;
            }
        const double bound = inPeak * makeUp * margin + kNoiseFloor * makeUp;
        const double ratio = bound > 0.0 ? windowOutPeak / bound : 0.0;
        ++windows;
        if (expanding)
        {
            ++expandingWindows;
            expandingWorstRatio = std::max(expandingWorstRatio, ratio);
        }
        else
        {
            if (ratio > worstRatio)
            {
                worstRatio = ratio;
                worstAt = static_cast<double>(windowStart) / rate;
            }
            if (ratio > 1.0)
            {
                ++violations;
                if (std::getenv("KSQ_SOAK_DEBUG"))
                    std::fprintf(stderr, "window at %.2f s: in %.3g out %.3g makeup %.3g bound %.3g\n",
                                 static_cast<double>(windowStart) / rate, inPeak, windowOutPeak, makeUp, bound);
            }
        }
        while (!blocks.empty() && blocks.front().First + blocks.front().Frames <= end - lookBack)
            blocks.pop_front();
        windowStart = end;
        windowInPeak = windowOutPeak = 0.0;
    };

    std::int64_t phaseEnd = 0;
    bool anyRatio = false;
    while (frame < total)
    {
        if (frame >= phaseEnd)
        {
            anyRatio = dice.Between(1, 5) == 1;
            phaseEnd = frame + static_cast<std::int64_t>((1.0 + 4.0 * dice.Unit()) * rate);
        }
        const int frames = static_cast<int>(std::min<std::int64_t>(dice.Between(1, kMaxBlockFrames), total - frame));
        if (dice.Between(1, kProgramChangeOneIn) == 1)
        {
            fx->SetProgram(dice.Between(0, std::max(0, fx->NumPrograms() - 1)));
            ++programChanges;
        }
        else
            for (int p = 0; p < fx->NumParams(); ++p)
            {
                const double u = dice.Unit();
                // The ratio's curve puts 1:1 at the middle of its travel.
                fx->SetParameter(p, static_cast<float>(p == ratioIndex && !anyRatio ? 0.5 + 0.5 * u : u));
            }
        const double makeUpDb = DisplayedValue(*fx, gainIndex);
        const double ratioValue = DisplayedValue(*fx, ratioIndex);
        blocks.push_back(
            {frame, frames, std::pow(10.0, (std::isfinite(makeUpDb) ? makeUpDb : 40.0) / 20.0), !(ratioValue >= 1.0)});

        std::vector<double> inPeaks(static_cast<std::size_t>(frames), 0.0);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
            {
                const double x = signals[static_cast<std::size_t>(ch)].Next();
                runner.Input(ch)[i] = x;
                inPeaks[static_cast<std::size_t>(i)] = std::max(inPeaks[static_cast<std::size_t>(i)], std::fabs(x));
            }
        runner.Run(frames);
        ++calls;
        for (int i = 0; i < frames; ++i, ++frame)
        {
            if (frame - windowStart >= window)
                closeWindow(frame);
            double outPeak = 0.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                const double y = runner.Output(ch)[i];
                if (!std::isfinite(y))
                    ++nonFinite;
                else
                {
                    if (y != 0.0 && std::fabs(y) < (doublePrecision ? 2.2250738585072014e-308 : 1.17549435e-38))
                        ++subnormal;
                    outPeak = std::max(outPeak, std::fabs(y));
                }
            }
            windowOutPeak = std::max(windowOutPeak, outPeak);
            windowInPeak = std::max(windowInPeak, inPeaks[static_cast<std::size_t>(i)]);
            if (lookBack > 0)
                recentInPeaks[static_cast<std::size_t>(frame % lookBack)] = inPeaks[static_cast<std::size_t>(i)];
        }
    }
    closeWindow(frame);
    ClosePlugin(*fx);

    char line[1024];
    std::snprintf(
        line, sizeof(line),
        "%s: %.0f s at %.0f Hz, %s, %lld calls, %lld program changes, %lld windows of 100 ms; non-finite %lld, "
        "subnormal %lld; largest output / bound (margin %.2f) %.4f at %.1f s (%lld windows above 1); "
        "%lld windows with a ratio below 1 in force (not bounded; largest output / bound there %.3g)\n",
        pluginPath.c_str(), seconds, rate, doublePrecision ? "64-bit" : "32-bit", static_cast<long long>(calls),
        static_cast<long long>(programChanges), static_cast<long long>(windows), static_cast<long long>(nonFinite),
        static_cast<long long>(subnormal), margin, worstRatio, worstAt, static_cast<long long>(violations),
        static_cast<long long>(expandingWindows), expandingWorstRatio);
    out << line;
    return nonFinite == 0 && subnormal == 0 && violations == 0 ? 0 : 1;
}
