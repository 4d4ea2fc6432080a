// Both built plug-in files through our host, as a DAW drives them: parameter texts and labels, text entry,
// programs and factory presets, and the signal path's observable behaviour per build (silence, bad input
// samples, crossfeed and common gain, level below the knee, the shaping at full scale, sample-rate
// changes, long blocks, the accumulating entry, the test seed).
#include "support/KSQ_TestHost.h"
#include "support/KSQ_TestSignals.h"
#include "plugin/VeltrasonicCompressorDM.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using KSQ_Test::kPluginBuilds;
using KSQ_Test::TPluginBuild;
using KSQ_Test::TPluginFileTest;
using KSQ_Test::TPluginTableTest;
using TDM = TVeltrasonicCompressorDataModule;

constexpr double kPi = 3.14159265358979323846;
// "µs" as hosts read it: UTF-8 on Linux, the ANSI code page's byte on Windows.
#ifdef _WIN32
constexpr const char* kMicroSeconds = "\xB5s";
#else
constexpr const char* kMicroSeconds = "\xC2\xB5s";
#endif

// ---- helpers -----------------------------------------------------------------------------------------------

/** Seeds both noise generators of the plug-in (the test request); true when the plug-in took it. */
bool SeedNoise(TVstPluginInstance& fx, std::uint32_t seed)
{
    return fx.Dispatch(effVendorSpecific, TDM::kNoiseSeedRequest, static_cast<VstIntPtr>(seed),
                       const_cast<char*>(TDM::kNoiseSeedKey)) == TDM::kNoiseSeedAnswer;
}

/** The normalised value of a real value on a logarithmic parameter: x = (v - min) / (max - min), then
    log2(x · factor + 1) / log2(factor + 1). */
float LogNormalised(double value, double min, double max, double factor)
{
    const double x = (value - min) / (max - min);
    return static_cast<float>(std::log2(x * factor + 1.0) / std::log2(factor + 1.0));
}

/** The real value of a normalised one on a logarithmic parameter. */
double LogReal(double normalised, double min, double max, double factor)
{
    return min + (max - min) * (std::pow(factor + 1.0, normalised) - 1.0) / factor;
}

struct TLogRange
{
    double Min, Max, Factor;
};
// The Single end points 0.01 and 0.05 as the plug-in stores them.
const TLogRange kAttackRange{0.01f, 500.0, 100000.0};
const TLogRange kReleaseRange{0.05f, 2000.0, 100000.0};
const TLogRange kRatioRange{0.01f, 100.0, 10000.0};

using TChannels = std::vector<std::vector<double>>;

/** Runs the input through the 32-bit replacing (or accumulating) entry or the 64-bit one, in host blocks
    of blockFrames. */
TChannels Process(TVstPluginInstance& fx, const TChannels& input, bool use64, int blockFrames = 512)
{
    const int channels = static_cast<int>(input.size());
    const int frames = static_cast<int>(input[0].size());
    TChannels output(channels, std::vector<double>(frames, 0.0));
    for (int done = 0; done < frames; done += blockFrames)
    {
        const int n = std::min(blockFrames, frames - done);
        if (use64)
        {
            TVstAudioBuffer<double> in(channels, n), out(channels, n);
            for (int ch = 0; ch < channels; ++ch)
                std::copy_n(input[ch].begin() + done, n, in.Channel(ch));
            fx.ProcessDoubleReplacing(in.Pointers(), out.Pointers(), n);
            for (int ch = 0; ch < channels; ++ch)
                std::copy_n(out.Channel(ch), n, output[ch].begin() + done);
        }
        else
        {
            TVstAudioBuffer<float> in(channels, n), out(channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    in.At(ch, i) = static_cast<float>(input[ch][done + i]);
            fx.ProcessReplacing(in.Pointers(), out.Pointers(), n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    output[ch][done + i] = out.At(ch, i);
        }
    }
    return output;
}

TChannels SineInput(int channels, int frames, double frequencyHz, double rateHz, double amplitude)
{
    return TChannels(channels,
                     KSQ_Test::Sine<double>(static_cast<std::size_t>(frames), frequencyHz, rateHz, amplitude));
}

double Rms(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

std::unique_ptr<TVstPluginInstance> OpenInstance(TVstPluginFile& file, float rate = 44100.0f)
{
    auto fx = file.CreateInstance();
    KSQ_Test::OpenForPlaying(*fx, rate);
    return fx;
}

// ---- texts and labels --------------------------------------------------------------------------------------

struct TTextCase
{
    const char* Name;
    VstInt32 Index;
    float Normalised;  // set through setParameter; < 0: the value after open (the start-up value)
    const char* Display;
    const char* Label;
};

void PrintTo(const TTextCase& c, std::ostream* out)
{
    *out << c.Name;
}

const TTextCase kTextCases[] = {
    {"Attack15", TDM::kAttack, -1.0f, "15", "ms"},
    {"AttackAtZero", TDM::kAttack, 0.0f, "10", kMicroSeconds},  // 0.01 ms
    {"AttackAtOne", TDM::kAttack, 1.0f, "500", "ms"},
    {"Attack123", TDM::kAttack, LogNormalised(123.456, kAttackRange.Min, kAttackRange.Max, kAttackRange.Factor), "123",
     "ms"},
    {"Release75", TDM::kRelease, -1.0f, "75", "ms"},
    {"Release1500", TDM::kRelease, LogNormalised(1500.0, kReleaseRange.Min, kReleaseRange.Max, kReleaseRange.Factor),
     "1.5", "s"},
    {"ReleaseAtOne", TDM::kRelease, 1.0f, "2", "s"},
    {"ReleaseAtZero", TDM::kRelease, 0.0f, "50", kMicroSeconds},
    {"ThresholdMinus10", TDM::kThreshold, -1.0f, "-10", "dB"},
    {"ThresholdAtZero", TDM::kThreshold, 0.0f, "-40", "dB"},
    {"Ratio4", TDM::kRatio, -1.0f, "4", ""},
    {"Ratio2_5", TDM::kRatio, LogNormalised(2.5, kRatioRange.Min, kRatioRange.Max, kRatioRange.Factor), "2.5", ""},
    {"Knee2", TDM::kKnee, -1.0f, "2", "dB"},
    {"KneeQuarter", TDM::kKnee, 0.25f, "2.5", "dB"},
    {"OutputGain6", TDM::kOutputGain, -1.0f, "6", "dB"},
    {"OutputGainAtOne", TDM::kOutputGain, 1.0f, "40", "dB"},
};

using PluginTexts = TPluginTableTest<TTextCase>;

TEST_P(PluginTexts, DisplayAndLabel)
{
    auto fx = OpenInstance(*FFile);
    const TTextCase& c = Case();
    if (c.Normalised >= 0.0f)
        fx->SetParameter(c.Index, c.Normalised);
    EXPECT_EQ(fx->ParameterDisplay(c.Index), c.Display);
    EXPECT_EQ(fx->ParameterLabel(c.Index), c.Label);
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginTexts,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kTextCases)),
                         KSQ_Test::BuildAndCaseName<TTextCase>);

using PluginParameters = TPluginFileTest;

TEST_P(PluginParameters, NamesCategoriesAndProperties)
{
    auto fx = Create();
    const char* kNames[] = {"Attack", "Release", "Threshold", "Ratio", "Knee", "Output Gain"};
    const char* kShort[] = {"Attack", "Release", "Thresho", "Ratio", "Knee", "Gain"};
    const char* kCategory[] = {"Time Constants", "Time Constants", "Characteristic",
                               "Characteristic", "Characteristic", "Characteristic"};
    ASSERT_EQ(fx->NumParams(), 6);
    for (VstInt32 i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(fx->ParameterName(i), kNames[i]);
        EXPECT_TRUE(fx->CanBeAutomated(i));
        TVstParameterProperties p{};
        ASSERT_EQ(fx->ParameterProperties(i, p), 1);
        EXPECT_STREQ(p.Caption, kNames[i]);
        EXPECT_STREQ(p.ShortLabel, kShort[i]);
        EXPECT_STREQ(p.CategoryLabel, kCategory[i]);
        EXPECT_EQ(p.Category, i < 2 ? 1 : 2);
        EXPECT_EQ(p.NumParametersInCategory, i < 2 ? 2 : 4);
        EXPECT_EQ(p.DisplayIndex, i);
        EXPECT_EQ(p.StepFloat, 1.0f);
        EXPECT_EQ(p.SmallStepFloat, 0.5f);
        EXPECT_EQ(p.LargeStepFloat, 2.0f);
        // Float steps, display index and category; the integer settings are stored but not reported.
        EXPECT_EQ(p.Flags, (1 << 2) | (1 << 4) | (1 << 5));
    }
}

// Text entry: the built-in parser on the four parameters that have it, none on the two times.
TEST_P(PluginParameters, TextEntry)
{
    auto fx = OpenInstance(*FFile);
    EXPECT_EQ(fx->StringToParameter(TDM::kOutputGain, "30"), 1);
    EXPECT_EQ(fx->ParameterDisplay(TDM::kOutputGain), "30");
    EXPECT_EQ(fx->StringToParameter(TDM::kThreshold, " -12 dB "), 1);
    EXPECT_EQ(fx->ParameterDisplay(TDM::kThreshold), "-12");
    EXPECT_EQ(fx->StringToParameter(TDM::kRatio, "2.5"), 1);
    EXPECT_EQ(fx->ParameterDisplay(TDM::kRatio), "2.5");
    EXPECT_EQ(fx->StringToParameter(TDM::kKnee, "abc"), 1);  // no number: the value stays
    EXPECT_EQ(fx->ParameterDisplay(TDM::kKnee), "2");

    const float attackBefore = fx->GetParameter(TDM::kAttack);
    EXPECT_EQ(fx->StringToParameter(TDM::kAttack, "100"), 0);
    EXPECT_EQ(fx->GetParameter(TDM::kAttack), attackBefore);
    EXPECT_EQ(fx->ParameterDisplay(TDM::kAttack), "15");
}

// Before open nothing fails and no DSP object is touched; open then writes the start-up values.
TEST_P(PluginParameters, ChangesBeforeOpenAreReplacedByTheStartupValues)
{
    auto fx = Create();
    EXPECT_NEAR(fx->GetParameter(TDM::kAttack), 0.6954f, 1e-4f);  // the programs start from the start-up values
    for (VstInt32 i = 0; i < TDM::kParameterCount; ++i)
        fx->SetParameter(i, 0.9f);
    EXPECT_EQ(fx->StringToParameter(TDM::kOutputGain, "33"), 1);
    fx->ClearRequests();
    KSQ_Test::OpenForPlaying(*fx);
    const char* kDisplays[] = {"15", "75", "-10", "4", "2", "6"};
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(fx->ParameterDisplay(i), kDisplays[i]) << i;
    // No user changed anything: the host hears no automation.
    EXPECT_TRUE(fx->RequestsOf(amAutomate).empty());
    EXPECT_NEAR(fx->GetParameter(TDM::kAttack), 0.6954f, 1e-4f);  // 15 ms on the attack curve
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginParameters, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);

// ---- programs and presets ----------------------------------------------------------------------------------

struct TProgramCase
{
    const char* Name;
    VstInt32 Program;
    const char* ProgramName;
    double Values[6];  // attack ms, release ms, threshold dB, ratio, knee dB, output gain dB
    double Tolerance;  // relative (plus 1e-4 absolute)
};

void PrintTo(const TProgramCase& c, std::ostream* out)
{
    *out << c.Name;
}

// Programs 1 to 10 hold their table's Singles; the presets' values are given to four significant digits.
const TProgramCase kProgramCases[] = {
    {"Program1", 1, "Soft Compression", {50, 500, -10, 2, 4, 3}, 1e-4},
    {"Program5", 5, "Pumpkin", {1, 50, -30, 4, 2, 18}, 1e-4},
    {"Program7", 7, "Heavy Compression", {16, 78, -24, 20, 1.8, 19}, 1e-4},
    {"Program10", 10, "Potentials", {8, 56, -11, 12, 4, 5}, 1e-4},
    {"Preset11", 11, "Acoustic Guitar Picking", {0.8279, 0.5661, 0.5096, 0.7258, 0.1729, 0.04689}, 5e-4},
    {"Preset12", 12, "Bass Compressor", {68.96, 13.57, -14.52, 8, 1.729, 1.875}, 5e-4},
    {"Preset13", 13, "Drum Room Smasher", {5.475, 8.58, -38.41, 20, 0, 6.671}, 5e-4},
    {"Preset14", 14, "Drum Group Compression", {19.13, 17.59, -27.04, 4, 0.4929, 2.458}, 5e-4},
    {"Preset15", 15, "Pop Bass Drum", {46.17, 100.1, -35.57, 8, 1.023, 3.189}, 5e-4},
};

/** The real values of the current program, from the normalised values the host reads. */
std::vector<double> RealValues(TVstPluginInstance& fx)
{
    return {LogReal(fx.GetParameter(0), kAttackRange.Min, kAttackRange.Max, kAttackRange.Factor),
            LogReal(fx.GetParameter(1), kReleaseRange.Min, kReleaseRange.Max, kReleaseRange.Factor),
            -40.0 + 50.0 * fx.GetParameter(2),
            LogReal(fx.GetParameter(3), kRatioRange.Min, kRatioRange.Max, kRatioRange.Factor),
            10.0 * fx.GetParameter(4),
            40.0 * fx.GetParameter(5)};
}

using PluginPrograms = TPluginTableTest<TProgramCase>;

TEST_P(PluginPrograms, SelectingTheProgramSetsItsValues)
{
    auto fx = OpenInstance(*FFile);
    const TProgramCase& c = Case();
    EXPECT_EQ(fx->ProgramNameIndexed(c.Program), c.ProgramName);
    fx->SetProgram(c.Program);
    EXPECT_EQ(fx->GetProgram(), c.Program);
    EXPECT_EQ(fx->ProgramName(), c.ProgramName);
    const std::vector<double> values = RealValues(*fx);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(values[static_cast<std::size_t>(i)], c.Values[i], 1e-4 + c.Tolerance * std::fabs(c.Values[i]))
            << "parameter " << i;
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginPrograms,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kProgramCases)),
                         KSQ_Test::BuildAndCaseName<TProgramCase>);

using PluginPresets = TPluginFileTest;

// What a host shows for program 7, and for preset 13 the values its table rounds.
TEST_P(PluginPresets, ProgramTexts)
{
    auto fx = OpenInstance(*FFile);
    fx->SetProgram(7);
    const char* kProgram7[] = {"16", "78", "-24", "20", "1.8", "19"};
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(fx->ParameterDisplay(i), kProgram7[i]) << i;
    fx->SetProgram(13);
    EXPECT_EQ(fx->ParameterDisplay(TDM::kRatio), "20");
    EXPECT_EQ(fx->ParameterDisplay(TDM::kThreshold), "-38.4");
    EXPECT_EQ(fx->ParameterDisplay(TDM::kKnee), "0");
    EXPECT_EQ(fx->ParameterDisplay(TDM::kOutputGain), "6.67");
    fx->SetProgram(11);  // sub-millisecond times in microseconds
    EXPECT_EQ(fx->ParameterDisplay(TDM::kAttack), "828");
    EXPECT_EQ(fx->ParameterLabel(TDM::kAttack), kMicroSeconds);
}

TEST_P(PluginPresets, GatheredAtCreationLoadedAtOpen)
{
    auto fx = Create();
    ASSERT_EQ(fx->NumPrograms(), 16);
    for (VstInt32 p = 11; p <= 15; ++p)
        EXPECT_EQ(fx->ProgramNameIndexed(p), "Init") << p;
    EXPECT_EQ(fx->ProgramNameIndexed(10), "Potentials");
    EXPECT_EQ(fx->ProgramNameIndexed(0), "Default");
    VstIntPtr answer = -1;
    fx->ProgramNameIndexed(16, &answer);
    EXPECT_EQ(answer, 0);

    KSQ_Test::OpenForPlaying(*fx);
    const char* kNames[] = {"Acoustic Guitar Picking", "Bass Compressor", "Drum Room Smasher", "Drum Group Compression",
                            "Pop Bass Drum"};
    for (VstInt32 p = 11; p <= 15; ++p)
        EXPECT_EQ(fx->ProgramNameIndexed(p), kNames[p - 11]) << p;
    EXPECT_EQ(fx->GetProgram(), 0);  // loading the presets selects none of them
    EXPECT_EQ(fx->ParameterDisplay(TDM::kAttack), "15");
}

// The times of preset 12 are those of a curve factor of 100000 (50000 or 40000 would give others).
TEST_P(PluginPresets, BassCompressorTimes)
{
    auto fx = OpenInstance(*FFile);
    fx->SetProgram(12);
    const double attack =
        LogReal(fx->GetParameter(TDM::kAttack), kAttackRange.Min, kAttackRange.Max, kAttackRange.Factor);
    const double release =
        LogReal(fx->GetParameter(TDM::kRelease), kReleaseRange.Min, kReleaseRange.Max, kReleaseRange.Factor);
    EXPECT_NEAR(attack, 68.96, 0.01);
    EXPECT_NEAR(release, 13.57, 0.01);
    // The normalised values are the preset's own.
    EXPECT_FLOAT_EQ(fx->GetParameter(TDM::kAttack), 0.827916384f);
    EXPECT_FLOAT_EQ(fx->GetParameter(TDM::kRelease), 0.566148877f);
}

// Open writes the start-up values into the current program and then the table rows into programs 1 to
// 10: a program selected before open ends with its table row, program 0 then holds nothing.
TEST_P(PluginPresets, OpenOrderWithAnotherProgramSelected)
{
    auto fx = Create();
    fx->SetProgram(3);
    KSQ_Test::OpenForPlaying(*fx);
    EXPECT_EQ(fx->GetProgram(), 3);
    EXPECT_EQ(fx->ProgramName(), "Moderate Compression");
    EXPECT_EQ(fx->ParameterDisplay(TDM::kRatio), "8");
    EXPECT_EQ(fx->ParameterDisplay(TDM::kThreshold), "-15");
    // Program 0 was never written by the open sequence: it holds the start-up values, not zeros (a ratio
    // of 0 would make the compressor's ratio reciprocal infinite and the output silent).
    fx->SetProgram(0);
    EXPECT_EQ(fx->ProgramName(), "Default");
    const char* kDisplays[] = {"15", "75", "-10", "4", "2", "6"};
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(fx->ParameterDisplay(i), kDisplays[i]) << i;
    KSQ_Test::TProcessBuffers<float> b(Build().Channels, 512);
    fx->ProcessReplacing(b.In.Pointers(), b.Out.Pointers(), 512);
    float peak = 0.0f;
    for (float s : b.Out.Data())
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f) << "the output is silent";
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginPresets, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);

// ---- the signal path ---------------------------------------------------------------------------------------

struct TPrecisionCase
{
    const char* Name;
    bool Use64;
};

void PrintTo(const TPrecisionCase& c, std::ostream* out)
{
    *out << c.Name;
}

const TPrecisionCase kPrecisions[] = {{"Single", false}, {"Double", true}};

using PluginSignal = TPluginTableTest<TPrecisionCase>;

// Silence in: only the processed noise comes out, of the order of 1e-8 times the make-up gain.
TEST_P(PluginSignal, SilenceGivesTheProcessedNoise)
{
    auto fx = OpenInstance(*FFile);
    const TChannels out = Process(*fx, TChannels(Build().Channels, std::vector<double>(8192, 0.0)), Case().Use64);
    for (const auto& channel : out)
    {
        const double rms = Rms(channel, 4096, 8192);
        EXPECT_GT(rms, 1e-10);
        EXPECT_LT(rms, 4e-8);
    }
}

// A NaN or an infinite sample counts as silence for its frame, a huge one as ±1e6; the frames after it
// are unaffected. With the noise seeded alike, the outputs equal those of the input with the replacements.
TEST_P(PluginSignal, BadSamplesAndTheNextFrames)
{
    const bool use64 = Case().Use64;
    const double huge = use64 ? 1e300 : 3e38;
    const struct
    {
        const char* Name;
        double Bad;
        double Replacement;
    } kBad[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0.0},
        {"PlusInfinity", std::numeric_limits<double>::infinity(), 0.0},
        {"MinusInfinity", -std::numeric_limits<double>::infinity(), 0.0},
        {"PlusHuge", huge, 1e6},
        {"MinusHuge", -huge, -1e6},
    };
    const int channels = Build().Channels;
    const TChannels clean = SineInput(channels, 4096, 1000.0, 44100.0, 0.25);
    for (const auto& b : kBad)
    {
        SCOPED_TRACE(b.Name);
        TChannels bad = clean, replaced = clean;
        for (int ch = 0; ch < channels; ++ch)
        {
            bad[ch][700] = b.Bad;
            replaced[ch][700] = b.Replacement;
        }
        auto fxA = OpenInstance(*FFile);
        auto fxB = OpenInstance(*FFile);
        ASSERT_TRUE(SeedNoise(*fxA, 1234));
        const TChannels got = Process(*fxA, bad, use64);
        ASSERT_TRUE(SeedNoise(*fxB, 1234));
        const TChannels want = Process(*fxB, replaced, use64);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 4096; ++i)
            {
                ASSERT_TRUE(std::isfinite(got[ch][i])) << "channel " << ch << " frame " << i;
                ASSERT_TRUE(KSQ_Test::SameBits(got[ch][i], want[ch][i])) << "channel " << ch << " frame " << i;
            }
        // The frames well after a sample taken as silence are as loud as without it (a sample taken as
        // +120 dBFS holds the gain down for the release time, as such a peak would).
        if (b.Replacement == 0.0)
        {
            const TChannels reference = Process(*OpenInstance(*FFile), clean, use64);
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_NEAR(Db(Rms(got[ch], 3000, 4096) / Rms(reference[ch], 3000, 4096)), 0.0, 0.5);
        }
    }
}

// With the start-up values (threshold -10 dB, ratio 4, knee 2 dB, make-up 6 dB) a sine well below the knee
// comes out about 6 dB louder, at 44.1 kHz and after a change to 48 kHz alike.
TEST_P(PluginSignal, SixDecibelsLouderWellBelowTheKnee)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        auto fx = Create();
        KSQ_Test::OpenForPlaying(*fx, 44100.0f);
        fx->SetSampleRate(rate);
        const TChannels in = SineInput(Build().Channels, 24000, 1000.0, rate, std::pow(10.0, -50.0 / 20.0));
        const TChannels out = Process(*fx, in, Case().Use64);
        for (int ch = 0; ch < Build().Channels; ++ch)
            EXPECT_NEAR(Db(Rms(out[ch], 12000, 24000) / Rms(in[ch], 12000, 24000)), 6.0, 0.3) << "channel " << ch;
    }
}

// At full scale the shaping alone (no compression: ratio 1, knee 0, output gain 0) turns +1 into
// c1 + c2 + c3 = 1.000998 and -1 into -c1 + c2 - c3 = -0.997005 (a held level, once the filters settled).
TEST_P(PluginSignal, ShapingAtFullScale)
{
    for (double level : {1.0, -1.0})
    {
        SCOPED_TRACE(level);
        auto fx = OpenInstance(*FFile);
        ASSERT_EQ(fx->StringToParameter(TDM::kRatio, "1"), 1);
        ASSERT_EQ(fx->StringToParameter(TDM::kKnee, "0"), 1);
        ASSERT_EQ(fx->StringToParameter(TDM::kOutputGain, "0"), 1);
        // Stereo: the inputs whose crossfeed is exactly ±1 on both channels.
        TChannels in(Build().Channels, std::vector<double>(8192, level));
        if (Build().Channels == 2)
        {
            using TPath = TVeltrasonicCompressorSignalPath;
            const double ll = TPath::kLeftFromLeft, lr = TPath::kLeftFromRight;
            const double rl = TPath::kRightFromLeft, rr = TPath::kRightFromRight;
            const double det = ll * rr - lr * rl;
            std::fill(in[0].begin(), in[0].end(), level * (rr - lr) / det);
            std::fill(in[1].begin(), in[1].end(), level * (ll - rl) / det);
        }
        const TChannels out = Process(*fx, in, Case().Use64);
        for (int ch = 0; ch < Build().Channels; ++ch)
            EXPECT_NEAR(out[ch].back(), level > 0 ? 1.000998 : -0.997005, 2e-5) << "channel " << ch;
    }
}

// Frames past the block size the host announced are processed like the others: a call of 2048 frames
// with block size 1024 gives what two calls of 1024 give.
TEST_P(PluginSignal, EveryFrameOfALongCallIsProcessed)
{
    const TChannels in = SineInput(Build().Channels, 2048, 440.0, 44100.0, 0.5);
    auto one = OpenInstance(*FFile);
    auto two = OpenInstance(*FFile);
    ASSERT_TRUE(SeedNoise(*one, 99));
    const TChannels whole = Process(*one, in, Case().Use64, 2048);
    ASSERT_TRUE(SeedNoise(*two, 99));
    const TChannels halves = Process(*two, in, Case().Use64, 1024);
    for (int ch = 0; ch < Build().Channels; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_TRUE(KSQ_Test::SameBits(whole[ch][i], halves[ch][i])) << "channel " << ch << " frame " << i;
    EXPECT_GT(Rms(whole[0], 1024, 2048), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginSignal,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kPrecisions)),
                         KSQ_Test::BuildAndCaseName<TPrecisionCase>);

using PluginEntries = TPluginFileTest;

// The accumulating entry adds the result into the host's outputs (in chunks of its fixed scratch, so a
// call longer than the scratch works too); the replacing entry replaces them.
TEST_P(PluginEntries, AccumulatingAddsReplacingReplaces)
{
    const int channels = Build().Channels;
    const int frames = 3000;  // longer than the scratch
    TVstAudioBuffer<float> in(channels, frames), replaced(channels, frames, 0.75f), added(channels, frames, 0.25f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            in.At(ch, i) = static_cast<float>(0.3 * std::sin(0.01 * i + ch));
    auto a = OpenInstance(*FFile);
    auto b = OpenInstance(*FFile);
    ASSERT_TRUE(SeedNoise(*a, 5));
    a->ProcessReplacing(in.Pointers(), replaced.Pointers(), frames);
    ASSERT_TRUE(SeedNoise(*b, 5));
    b->Process(in.Pointers(), added.Pointers(), frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(added.At(ch, i), 0.25f + replaced.At(ch, i)) << "channel " << ch << " frame " << i;
}

// In place (outputs are the inputs) gives the same as separate buffers.
TEST_P(PluginEntries, InPlaceProcessing)
{
    const int channels = Build().Channels;
    const int frames = 1500;
    TVstAudioBuffer<float> in(channels, frames), out(channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            in.At(ch, i) = static_cast<float>(0.4 * std::sin(0.02 * i + 2 * ch));
    TVstAudioBuffer<float> inPlace(channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        std::copy_n(in.Channel(ch), frames, inPlace.Channel(ch));
    auto a = OpenInstance(*FFile);
    auto b = OpenInstance(*FFile);
    ASSERT_TRUE(SeedNoise(*a, 17));
    a->ProcessReplacing(in.Pointers(), out.Pointers(), frames);
    ASSERT_TRUE(SeedNoise(*b, 17));
    b->ProcessReplacing(inPlace.Pointers(), inPlace.Pointers(), frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(inPlace.At(ch, i), out.At(ch, i)) << "channel " << ch << " frame " << i;
}

// The seed request: two instances seeded alike give the same bits; without it they differ (clock seed);
// an unrelated vendor request is not taken for it.
TEST_P(PluginEntries, TestSeed)
{
    const TChannels in = SineInput(Build().Channels, 1024, 300.0, 44100.0, 0.1);
    auto a = OpenInstance(*FFile);
    auto b = OpenInstance(*FFile);
    ASSERT_TRUE(SeedNoise(*a, 42));
    const TChannels first = Process(*a, in, false);
    ASSERT_TRUE(SeedNoise(*b, 42));
    EXPECT_EQ(Process(*b, in, false), first);
    auto c = OpenInstance(*FFile);
    ASSERT_TRUE(SeedNoise(*c, 43));
    EXPECT_NE(Process(*c, in, false), first);  // the seed reaches the noise

    char wrongKey[] = "ksq-noise-seed-0";
    EXPECT_NE(a->Dispatch(effVendorSpecific, TDM::kNoiseSeedRequest, 42, wrongKey), TDM::kNoiseSeedAnswer);
    EXPECT_NE(a->Dispatch(effVendorSpecific, TDM::kNoiseSeedRequest, 42, nullptr), TDM::kNoiseSeedAnswer);
    EXPECT_NE(a->Dispatch(effVendorSpecific, 0, 42, const_cast<char*>(TDM::kNoiseSeedKey)), TDM::kNoiseSeedAnswer);
    // Buffers shorter than the key that begin like it: read no further than the first difference (the
    // sanitizer build sees a read past these heap blocks).
    for (const char* text : {"", "k", "ksq-noise"})
    {
        const std::size_t size = std::strlen(text) + 1;
        std::unique_ptr<char[]> shortBuffer(new char[size]);
        std::memcpy(shortBuffer.get(), text, size);
        EXPECT_NE(a->Dispatch(effVendorSpecific, TDM::kNoiseSeedRequest, 42, shortBuffer.get()), TDM::kNoiseSeedAnswer)
            << '"' << text << '"';
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginEntries, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);

// ---- stereo only -------------------------------------------------------------------------------------------

class PluginStereo : public ::testing::TestWithParam<TPrecisionCase>
{
protected:
    void SetUp() override { FFile = KSQ_Test::LoadPluginBuild(KSQ_Test::PluginBuild("Stereo")); }
    std::shared_ptr<TVstPluginFile> FFile;
};

// A signal on one side only: the other output carries what its channel takes from that side (the right
// takes 0.034 of the left, the left 0.033 of the right, so 0.034 / 0.967 or 0.033 / 0.967 of the driven
// output), in quiet and in loud passages alike, so both channels get the same gain whatever the compressor
// does. The tolerance lies well below the 0.001 between the two ratios: cross-terms that trade places fail.
TEST_P(PluginStereo, OneSidedInputCrossfeedAndCommonGain)
{
    struct TSide
    {
        const char* Name;
        int Driven;
        double Expected;  // other output / driven output
    };
    const TSide kSides[] = {{"LeftOnly", 0, 0.034 / 0.967}, {"RightOnly", 1, 0.033 / 0.967}};
    for (const TSide& side : kSides)
    {
        SCOPED_TRACE(side.Name);
        const int other = 1 - side.Driven;
        auto fx = OpenInstance(*FFile);
        const int kFrames = 44100;
        TChannels in(2, std::vector<double>(kFrames, 0.0));
        for (int i = 0; i < kFrames; ++i)
        {
            const double level = (i / 4410) % 2 == 0 ? 0.02 : 0.9;  // 100 ms quiet, 100 ms loud
            in[side.Driven][i] = level * std::sin(2.0 * kPi * 500.0 * i / 44100.0);
        }
        const TChannels out = Process(*fx, in, GetParam().Use64);
        for (int block = 1; block < kFrames / 2205; ++block)
        {
            const std::size_t from = static_cast<std::size_t>(block) * 2205, to = from + 2205;
            EXPECT_NEAR(Rms(out[other], from, to) / Rms(out[side.Driven], from, to), side.Expected, 1e-4)
                << "block " << block;
        }
        // And the compressor does act: the loud passages get less gain than the quiet ones (the detector
        // hears the mean of both channels, about half the driven level).
        const std::vector<double>& x = in[side.Driven];
        const std::vector<double>& y = out[side.Driven];
        const double quietGain = Db(Rms(y, 2000, 4410) / Rms(x, 2000, 4410));
        const double loudGain = Db(Rms(y, 4410 + 2000, 8820) / Rms(x, 4410 + 2000, 8820));
        EXPECT_GT(quietGain, 5.0);
        EXPECT_LT(loudGain, quietGain - 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Precisions, PluginStereo, ::testing::ValuesIn(kPrecisions),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
