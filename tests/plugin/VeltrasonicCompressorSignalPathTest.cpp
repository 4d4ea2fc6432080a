// The signal path as a unit: what Open builds, the four routines in each form (the product's portable
// form and the block routines) against an independent frame-by-frame reading of the signal path built
// from the DSP objects' single-sample calls (bit for bit, any call length, forms switched between calls),
// bad input samples, sample-rate changes and the published gain reduction.
#include "plugin/VeltrasonicCompressorSignalPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dsp/KSQ_Approximations.h"
#include "platform/KSQ_DenormalGuard.h"
#include "plugin/VeltrasonicCompressorDM.h"
#include "support/KSQ_TestSignals.h"

namespace {

using TPath = TVeltrasonicCompressorSignalPath;
using TModule = TVeltrasonicCompressorDataModule;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** The plug-in's start-up settings, as its change handlers pass them on. */
void ApplyDefaults(TLightweightSoftKneeCompressor& c)
{
    c.SetAttack(TModule::kStartupValues[TModule::kAttack]);
    c.SetRelease(TModule::kStartupValues[TModule::kRelease]);
    c.SetThreshold_dB(TModule::kStartupValues[TModule::kThreshold]);
    c.SetRatio(TModule::kStartupValues[TModule::kRatio]);
    c.SetKnee_dB(TModule::kStartupValues[TModule::kKnee]);
    c.SetMakeUpGain_dB(TModule::kStartupValues[TModule::kOutputGain]);
}

/** Both process-wide noise states to fixed values, so two runs draw the same noise. */
void SeedNoise()
{
    SetFastRandomState(0x1234567u);
    TFirstOrderLowcutFilter::SetNoiseState(0x89ABCDEu);
}

// ---- the reference: the signal path frame by frame, one noise draw and one high-pass call at a time ----
//
// The plain reading of the signal path that the block routines must equal bit for bit: every frame
// passes every stage in turn through the DSP objects' single-sample calls, with the precision of each
// routine spelled out where it rounds.

struct TReference
{
    TLightweightSoftKneeCompressor Compressor;
    TFirstOrderLowcutFilter Highpass;
    TKSQUpDownsampling Resampler[2];
    TCubicShaper Shaper;

    TReference(float hostRate, const TCubicShaper& shaper) : Shaper(shaper)
    {
        Highpass.SetFrequency(TPath::kHighpassFrequencyHz);
        for (TKSQUpDownsampling& r : Resampler)
        {
            r.SetOrder(TPath::kResamplerOrder);
            r.SetFactor(TPath::kOversampling);
            r.SetTransitionBandwidth(TPath::kResamplerBandwidth);
            r.SetSampleRate(hostRate);
        }
        Highpass.SetSampleRate(TPath::kOversampling * static_cast<double>(hostRate));
        Compressor.SetSampleRate(TPath::kOversampling * static_cast<double>(hostRate));
        ApplyDefaults(Compressor);
    }

    // Noise, held as a Single where the routine holds its noisy input as one, then the input unless it is
    // NaN or infinite, clamped to the input limit (the caller holds the sum).
    static double Noisy(double input, bool holdSingle)
    {
        constexpr double kLimit = TPath::kInputLimit;
        double x = FastRandom() * static_cast<double>(TPath::kNoiseAmplitude);
        if (holdSingle)
            x = static_cast<float>(x);
        if (!std::isnan(input) && !std::isinf(input))
            x = x + (input > kLimit ? kLimit : input < -kLimit ? -kLimit : input);
        return x;
    }

    double Shape(double s) const { return ((static_cast<double>(Shaper.C3) * s + Shaper.C2) * s + Shaper.C1) * s; }

    double Gain() const { return Compressor.MakeUpGain() * Compressor.GainReductionFactor(); }

    // The crossfeed of the noisy pair (L, R), in doubles.
    static double ToLeft(double L, double R)
    {
        return static_cast<double>(TPath::kLeftFromLeft) * L + static_cast<double>(TPath::kLeftFromRight) * R;
    }
    static double ToRight(double L, double R)
    {
        return static_cast<double>(TPath::kRightFromLeft) * L + static_cast<double>(TPath::kRightFromRight) * R;
    }

    // Precision: 32-bit mono holds the noisy input, the shaped and the gained samples as Singles, the gain
    // factor not; 64-bit mono holds only the noisy input as a Single.

    float Mono32(float input)
    {
        float s[2];
        Resampler[0].Upsample32(static_cast<float>(Noisy(input, true)), s);
        for (float& v : s)
        {
            v = static_cast<float>(Shape(v));
            Compressor.InputSample(Highpass.ProcessSample32(v));
            v = static_cast<float>(Gain() * v);
        }
        return Resampler[0].Downsample32(s);
    }

    double Mono64(double input)
    {
        double s[2];
        Resampler[0].Upsample64(static_cast<float>(Noisy(input, true)), s);
        for (double& v : s)
        {
            v = Shape(v);
            Compressor.InputSample(Highpass.ProcessSample64(v));
            v = Gain() * v;
        }
        return Resampler[0].Downsample64(s);
    }

    // Precision: 32-bit stereo holds all four as Singles (the gain factor too); 64-bit stereo holds none.
    void Stereo32(float inL, float inR, float& outL, float& outR)
    {
        const float L = static_cast<float>(Noisy(inL, true));
        const float R = static_cast<float>(Noisy(inR, true));
        float l[2], r[2];
        Resampler[0].Upsample32(static_cast<float>(ToLeft(L, R)), l);
        Resampler[1].Upsample32(static_cast<float>(ToRight(L, R)), r);
        for (int k = 0; k < 2; ++k)
        {
            l[k] = static_cast<float>(Shape(l[k]));
            r[k] = static_cast<float>(Shape(r[k]));
        }
        for (int k = 0; k < 2; ++k)
        {
            Compressor.InputSample(
                Highpass.ProcessSample32(static_cast<float>((static_cast<double>(l[k]) + r[k]) * 0.5)));
            const float g = static_cast<float>(Gain());
            l[k] = static_cast<float>(static_cast<double>(g) * l[k]);
            r[k] = static_cast<float>(static_cast<double>(g) * r[k]);
        }
        outL = Resampler[0].Downsample32(l);
        outR = Resampler[1].Downsample32(r);
    }

    void Stereo64(double inL, double inR, double& outL, double& outR)
    {
        const double L = Noisy(inL, false);
        const double R = Noisy(inR, false);
        double l[2], r[2];
        Resampler[0].Upsample64(ToLeft(L, R), l);
        Resampler[1].Upsample64(ToRight(L, R), r);
        for (int k = 0; k < 2; ++k)
        {
            l[k] = Shape(l[k]);
            r[k] = Shape(r[k]);
        }
        for (int k = 0; k < 2; ++k)
        {
            Compressor.InputSample(Highpass.ProcessSample64((l[k] + r[k]) * 0.5));
            const double g = Gain();
            l[k] = g * l[k];
            r[k] = g * r[k];
        }
        outL = Resampler[0].Downsample64(l);
        outR = Resampler[1].Downsample64(r);
    }
};

// ---- the routines under test, by table -------------------------------------------------------------------

enum class TRoutine
{
    Mono32,
    Mono64,
    Stereo32,
    Stereo64
};

constexpr bool IsStereo(TRoutine r)
{
    return r == TRoutine::Stereo32 || r == TRoutine::Stereo64;
}
constexpr bool Is64(TRoutine r)
{
    return r == TRoutine::Mono64 || r == TRoutine::Stereo64;
}

/** Planar buffers of doubles; the 32-bit routines get them rounded. */
using TChannels = std::vector<std::vector<double>>;

/** Runs the path over the input in calls of the given lengths (cycled), returning the outputs. */
TChannels RunPath(TPath& path, TRoutine routine, const TChannels& input, const std::vector<int>& calls)
{
    const int channels = static_cast<int>(input.size());
    const int frames = static_cast<int>(input[0].size());
    TChannels out(channels, std::vector<double>(frames, 0.0));
    std::vector<std::vector<float>> in32(channels), out32(channels, std::vector<float>(frames));
    for (int ch = 0; ch < channels; ++ch)
        in32[ch].assign(input[ch].begin(), input[ch].end());
    std::size_t c = 0;
    for (int done = 0; done < frames;)
    {
        const int n = std::min(calls[c++ % calls.size()], frames - done);
        switch (routine)
        {
        case TRoutine::Mono32: path.Process32Mono(in32[0].data() + done, out32[0].data() + done, n); break;
        case TRoutine::Mono64: path.Process64Mono(input[0].data() + done, out[0].data() + done, n); break;
        case TRoutine::Stereo32:
        {
            const float* i[2] = {in32[0].data() + done, in32[1].data() + done};
            float* o[2] = {out32[0].data() + done, out32[1].data() + done};
            path.Process32Stereo(i, o, n);
            break;
        }
        case TRoutine::Stereo64:
        {
            const double* i[2] = {input[0].data() + done, input[1].data() + done};
            double* o[2] = {out[0].data() + done, out[1].data() + done};
            path.Process64Stereo(i, o, n);
            break;
        }
        }
        done += n;
    }
    if (!Is64(routine))
        for (int ch = 0; ch < channels; ++ch)
            out[ch].assign(out32[ch].begin(), out32[ch].end());
    return out;
}

TChannels RunReference(TReference& ref, TRoutine routine, const TChannels& input)
{
    const int frames = static_cast<int>(input[0].size());
    TChannels out(input.size(), std::vector<double>(frames, 0.0));
    for (int i = 0; i < frames; ++i)
    {
        switch (routine)
        {
        case TRoutine::Mono32: out[0][i] = ref.Mono32(static_cast<float>(input[0][i])); break;
        case TRoutine::Mono64: out[0][i] = ref.Mono64(input[0][i]); break;
        case TRoutine::Stereo32:
        {
            float l, r;
            ref.Stereo32(static_cast<float>(input[0][i]), static_cast<float>(input[1][i]), l, r);
            out[0][i] = l;
            out[1][i] = r;
            break;
        }
        case TRoutine::Stereo64: ref.Stereo64(input[0][i], input[1][i], out[0][i], out[1][i]); break;
        }
    }
    return out;
}

/** White noise at -12 dBFS peak with the bad samples a host may pass sprinkled in. */
TChannels TestInput(int channels, int frames, bool is64)
{
    TChannels in(channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        in[ch] = KSQ_Test::WhiteNoise<double>(static_cast<std::size_t>(frames), 0.25, 7 + ch);
        if (!is64)
            for (double& x : in[ch])
                x = static_cast<float>(x);
    }
    const double huge = is64 ? 1e300 : 3e38;
    const struct
    {
        int Frame;
        int Channel;
        double Value;
    } kBad[] = {
        {3, 0, kNaN},
        {10, 0, kInf},
        {11, channels - 1, -kInf},
        {20, 0, huge},
        {21, channels - 1, -huge},
        {40, channels - 1, kNaN},
        {41, 0, 2.5e6},
        {300, 0, -kInf},
        {301, 0, 1.0},
        {302, 0, -1.0},
        // Samples at and below the noise's level, a denormal Single and -0: the routines may add Singles
        // as Singles only where that gives the double sum's rounding, flush-to-zero included.
        {320, 0, 1e-40},
        {321, channels - 1, -1e-41},
        {322, 0, -0.0},
        {323, channels - 1, 1e-8},
        {324, 0, -2e-8},
        {325, 0, 3e-9},
    };
    for (const auto& b : kBad)
        if (b.Frame < frames)
            in[b.Channel][b.Frame] = b.Value;
    // A quiet stretch: the filters, the detector and the envelope settle to the noise's level.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 900; i < 1200 && i < frames; ++i)
            in[ch][i] = i % 50 == 0 ? 1e-9 * ch : 0.0;
    return in;
}

struct TRoutineCase
{
    const char* Name;
    TRoutine Routine;
};

const TRoutineCase kRoutineCases[] = {
    {"Mono32", TRoutine::Mono32},
    {"Mono64", TRoutine::Mono64},
    {"Stereo32", TRoutine::Stereo32},
    {"Stereo64", TRoutine::Stereo64},
};

const char* FormName(TPath::TForm form)
{
    switch (form)
    {
    case TPath::TForm::Portable: return "portable";
    case TPath::TForm::Sse2: return "SSE2";
    case TPath::TForm::Wide: return "wide";
    case TPath::TForm::Wide512: return "wide (AVX-512)";
    }
    return "?";
}

class SignalPathRoutine : public ::testing::TestWithParam<TRoutineCase>
{
protected:
    int Channels() const { return IsStereo(GetParam().Routine) ? 2 : 1; }

    void OpenPath(TPath& path, float rate = 44100.0f) const
    {
        path.Open(Channels(), rate);
        ApplyDefaults(*path.Compressor());
    }
};

// Every sample of every routine equals the frame-by-frame reading, whatever the call lengths (within a
// chunk, across chunk borders, single frames), with NaN, infinite and huge samples in the input.
TEST_P(SignalPathRoutine, EqualsTheFrameByFrameSignalPathBitForBit)
{
    const TRoutine routine = GetParam().Routine;
    const int kFrames = 1500;
    const TChannels input = TestInput(Channels(), kFrames, Is64(routine));

    // As the host's calls run (flush-to-zero and denormals-are-zero, set by the module's entries) and with
    // the processor's defaults.
    for (const bool flushed : {true, false})
    {
        std::optional<TDenormalGuard> denormals;
        if (flushed)
            denormals.emplace();
        SCOPED_TRACE(flushed ? "denormals flushed" : "denormals kept");
        TPath probe;
        OpenPath(probe);
        TReference ref(44100.0f, probe.ShaperCoefficients());
        SeedNoise();
        const TChannels expected = RunReference(ref, routine, input);

        // Every form of the routines: the product's own frame-by-frame form, the SSE2 block routines, and the
        // AVX2 ones and their AVX-512 build where the processor runs them (Open's choice there).
        const TPath::TForm kForms[] = {TPath::TForm::Portable, TPath::TForm::Sse2, TPath::TForm::Wide,
                                       TPath::TForm::Wide512};
        // Calls shorter and longer than the routines' pipeline depth, with a middle of odd and even length, and
        // across the chunks in which they reserve noise.
        const std::vector<std::vector<int>> kCallPatterns = {
            {kFrames},      {1},        {7, 256, 1, 300, 513},
            {2048},         {127, 129}, {9, 10, 11, 12, 13, 14, 15, 16, 17, 26, 27, 30, 31, 53, 54, 55, 64, 65, 96, 97},
            {2, 3, 4, 5, 6}};
        for (TPath::TForm form : kForms)
            for (const std::vector<int>& calls : kCallPatterns)
            {
                if ((form == TPath::TForm::Wide512 && !KSQ_Wide512PathAvailable()) ||
                    (form == TPath::TForm::Wide && !KSQ_WidePathAvailable()) ||
                    (form == TPath::TForm::Sse2 && !KSQ_BLOCK_FORMS))
                    continue;
                SCOPED_TRACE(std::string(FormName(form)) + " form, first call length " + std::to_string(calls[0]));
                TPath path;
                OpenPath(path);
                path.SetForm(form);
                ASSERT_EQ(path.Form(), form);
                ASSERT_EQ(path.WidePath(), form == TPath::TForm::Wide || form == TPath::TForm::Wide512);
                SeedNoise();
                const TChannels got = RunPath(path, routine, input, calls);
                for (int ch = 0; ch < Channels(); ++ch)
                    for (int i = 0; i < kFrames; ++i)
                        ASSERT_TRUE(KSQ_Test::SameBits(got[ch][i], expected[ch][i]))
                            << "channel " << ch << " frame " << i << ": " << got[ch][i] << " vs " << expected[ch][i];
            }
    }
}

// A host's calls may find another form each time (a test switching them, a build choosing again): the
// objects' states carry over, so switching between two calls changes no bit, for frame counts around the
// pipeline's depth (15) and one call far longer than a chunk. Open chooses the fastest form there is.
TEST_P(SignalPathRoutine, SwitchingFormsBetweenCallsKeepsEveryBit)
{
    const TRoutine routine = GetParam().Routine;
    const std::vector<int> kCalls = {1, 2, 13, 14, 15, 16, 17, 8191, 12, 30, 3};
    int frames = 0;
    for (int n : kCalls)
        frames += n;
    const TChannels input = TestInput(Channels(), frames, Is64(routine));

    TPath probe;
    OpenPath(probe);
    EXPECT_EQ(probe.Form(), TPath::BestForm());
    EXPECT_EQ(TPath::BestForm(), KSQ_Wide512PathAvailable() ? TPath::TForm::Wide512
                                 : KSQ_WidePathAvailable()  ? TPath::TForm::Wide
                                 : KSQ_BLOCK_FORMS          ? TPath::TForm::Sse2
                                                            : TPath::TForm::Portable);
    TReference ref(44100.0f, probe.ShaperCoefficients());
    SeedNoise();
    const TChannels expected = RunReference(ref, routine, input);

    // The forms in turn, call by call, from each starting form.
    const TPath::TForm kForms[] = {TPath::TForm::Portable, TPath::TForm::Sse2, TPath::TForm::Wide,
                                   TPath::TForm::Wide512};
    constexpr int kFormCount = 4;
    for (int start = 0; start < kFormCount; ++start)
    {
        SCOPED_TRACE(std::string("first call in the ") + FormName(kForms[start]) + " form");
        TPath path;
        OpenPath(path);
        SeedNoise();
        TChannels got(input.size(), std::vector<double>(static_cast<std::size_t>(frames)));
        int done = 0, call = 0;
        for (int n : kCalls)
        {
            path.SetForm(kForms[(start + call++) % kFormCount]);
            TChannels part(input.size());
            for (std::size_t ch = 0; ch < input.size(); ++ch)
                part[ch].assign(input[ch].begin() + done, input[ch].begin() + done + n);
            const TChannels out = RunPath(path, routine, part, {n});
            for (std::size_t ch = 0; ch < input.size(); ++ch)
                std::copy(out[ch].begin(), out[ch].end(), got[ch].begin() + done);
            done += n;
        }
        for (int ch = 0; ch < Channels(); ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE(KSQ_Test::SameBits(got[ch][i], expected[ch][i]))
                    << "channel " << ch << " frame " << i << ": " << got[ch][i] << " vs " << expected[ch][i];
    }
}

// The noisy input is held as a Single twice where a routine holds it so: the noise product first, then the
// sum. An input chosen next to a rounding boundary of Singles, between noise + input and the rounded noise +
// input, tells the two readings apart; the 64-bit mono routine (double input, the noisy input held as a
// Single) follows the one that rounds twice.
TEST(SignalPathNoise, NoiseProductAndSumEachHeldAsASingle)
{
    SeedNoise();
    const double product = FastRandom() * static_cast<double>(TPath::kNoiseAmplitude);
    const double heldProduct = static_cast<float>(product);
    ASSERT_NE(product, heldProduct);
    // A rounding boundary of Singles near 0.3: the midpoint between two neighbouring Singles; the input
    // puts the boundary between the two sums.
    const float below = 0.3f;
    const double boundary = (static_cast<double>(below) + std::nextafter(below, 1.0f)) / 2.0;
    const double input = boundary - (product + heldProduct) / 2.0;
    const float once = static_cast<float>(product + input);
    const float twice = static_cast<float>(heldProduct + input);
    ASSERT_NE(once, twice) << "the input does not separate the two readings";

    TPath path;
    path.Open(1, 44100.0f);
    ApplyDefaults(*path.Compressor());
    TReference ref(44100.0f, path.ShaperCoefficients());
    const TChannels in{std::vector<double>(64, input)};
    SeedNoise();
    const TChannels expected = RunReference(ref, TRoutine::Mono64, in);
    SeedNoise();
    const TChannels got = RunPath(path, TRoutine::Mono64, in, {64});
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(KSQ_Test::SameBits(got[0][i], expected[0][i])) << "frame " << i;
    // The first noisy input decides the first output: a reading that rounds once gives another one.
    double up[2][2];
    for (int k = 0; k < 2; ++k)
    {
        TKSQUpDownsampling r;
        r.SetOrder(TPath::kResamplerOrder);
        r.SetFactor(TPath::kOversampling);
        r.SetTransitionBandwidth(TPath::kResamplerBandwidth);
        r.SetSampleRate(44100.0f);
        r.Upsample64(k == 0 ? twice : once, up[k]);
    }
    EXPECT_NE(up[0][0], up[1][0]);
}

// A NaN or infinite sample counts as silence for its frame (the frame gets the noise alone), a huge one as
// ±1e6: seeded alike, the output equals that of the input with those replacements, and every output of
// the block stays finite.
TEST_P(SignalPathRoutine, BadSamplesActAsSilenceOrAsTheLimit)
{
    const TRoutine routine = GetParam().Routine;
    const int kFrames = 600;
    const TChannels input = TestInput(Channels(), kFrames, Is64(routine));
    TChannels replaced = input;
    for (auto& channel : replaced)
        for (double& x : channel)
            x = std::isnan(x) || std::isinf(x) ? 0.0 : std::fmax(-1e6, std::fmin(1e6, x));

    TPath a, b;
    OpenPath(a);
    OpenPath(b);
    SeedNoise();
    const TChannels got = RunPath(a, routine, input, {kFrames});
    SeedNoise();
    const TChannels want = RunPath(b, routine, replaced, {kFrames});
    for (int ch = 0; ch < Channels(); ++ch)
        for (int i = 0; i < kFrames; ++i)
        {
            ASSERT_TRUE(std::isfinite(got[ch][i])) << "channel " << ch << " frame " << i;
            ASSERT_TRUE(KSQ_Test::SameBits(got[ch][i], want[ch][i])) << "channel " << ch << " frame " << i;
        }

    // And after the limit (the filters ring at up to ~1e6 for a while) a quiet signal is processed again.
    const TChannels quiet(Channels(), std::vector<double>(20000, 0.0));
    const TChannels after = RunPath(a, routine, quiet, {512});
    for (int ch = 0; ch < Channels(); ++ch)
    {
        EXPECT_TRUE(std::isfinite(after[ch].back()));
        EXPECT_LT(std::fabs(after[ch].back()), 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(SignalPath, SignalPathRoutine, ::testing::ValuesIn(kRoutineCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- the design constants --------------------------------------------------------------------------------

// Every constant the path and the module publish, against the designed values written out here. The
// frame-by-frame reference above reads the published constants, so it follows a wrong one; this table is
// what holds them to the design. Singles are compared as Singles, bit for bit.
TEST(SignalPathDesign, PublishedConstantsAreTheDesignedOnes)
{
    struct TConstant
    {
        const char* Name;
        double Published, Designed;
    };
    const TConstant kConstants[] = {
        // Crossfeed: the left output takes 0.033 of the right input, the right output 0.034 of the left.
        {"LeftFromLeft", TPath::kLeftFromLeft, 0.967f},
        {"LeftFromRight", TPath::kLeftFromRight, 0.033f},
        {"RightFromLeft", TPath::kRightFromLeft, 0.034f},
        {"RightFromRight", TPath::kRightFromRight, 0.967f},
        {"NoiseAmplitude", TPath::kNoiseAmplitude, 1e-8f},
        {"InputLimit", TPath::kInputLimit, 1e6},  // +120 dBFS
        {"HighpassHz", TPath::kHighpassFrequencyHz, 10.0},
        {"ResamplerOrder", TPath::kResamplerOrder, 4},
        {"Oversampling", TPath::kOversampling, 2},
        {"ResamplerBandwidth", TPath::kResamplerBandwidth, 0.98},
        {"ShaperOrder", TPath::kShaperOrder, 3},
        {"ShaperGainT1", TPath::kShaperGains[0], 1.0},
        {"ShaperGainT2", TPath::kShaperGains[1], 0.001},
        {"ShaperGainT3", TPath::kShaperGains[2], 0.0001},
        {"ShaperInvertedGain", TPath::kShaperInvertedGain, 2},
        {"ShaperC1", TPath::kShaperCoefficients.C1, 0.999400556f},
        {"ShaperC2", TPath::kShaperCoefficients.C2, 0.00199640496f},
        {"ShaperC3", TPath::kShaperCoefficients.C3, -0.000398921955f},
    };
    for (const TConstant& c : kConstants)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(KSQ_Test::SameBits(c.Published, c.Designed)) << c.Published << " vs " << c.Designed;
    }

    // Start-up values and the programs 1 to 10 with their names, in parameter order: attack ms, release ms,
    // threshold dB, ratio, knee dB, output gain dB.
    struct TProgram
    {
        const char* Name;  // null: the start-up values
        float Designed[TModule::kParameterCount];
    };
    const TProgram kPrograms[] = {
        {nullptr, {15, 75, -10, 4, 2, 6}},
        {"Soft Compression", {50, 500, -10, 2, 4, 3}},
        {"Light Compression", {20, 100, -12, 4, 2.5f, 6}},
        {"Moderate Compression", {20, 80, -15, 8, 2, 8}},
        {"Independent", {5, 60, -20, 8, 3, 13}},
        {"Pumpkin", {1, 50, -30, 4, 2, 18}},
        {"More Compression", {8, 64, -30, 12, 5, 17}},
        {"Heavy Compression", {16, 78, -24, 20, 1.8f, 19}},
        {"Percussive", {1, 20, -14, 4, 3, 8}},
        {"Difference", {3, 44, -17, 8, 1, 9}},
        {"Potentials", {8, 56, -11, 12, 4, 5}},
    };
    // Programs 1 to 10 only: the presets have no rows.
    ASSERT_EQ(std::size(TModule::kProgramTable), std::size(kPrograms) - 1);
    for (std::size_t row = 0; row < std::size(kPrograms); ++row)
    {
        const TProgram& p = kPrograms[row];
        SCOPED_TRACE(p.Name ? p.Name : "start-up values");
        const float* published = TModule::kStartupValues;
        if (p.Name != nullptr)
        {
            EXPECT_STREQ(TModule::kProgramTable[row - 1].Name, p.Name);
            published = TModule::kProgramTable[row - 1].Values;
        }
        for (int i = 0; i < TModule::kParameterCount; ++i)
            EXPECT_TRUE(KSQ_Test::SameBits(published[i], p.Designed[i]))
                << "parameter " << i << ": " << published[i] << " vs " << p.Designed[i];
    }
}

// ---- what Open builds ------------------------------------------------------------------------------------

TEST(SignalPath, OpenBuildsTheObjectsAtTheHostAndTheDoubledRate)
{
    TPath path;
    EXPECT_FALSE(path.IsOpen());
    path.Open(2, 44100.0f);
    ASSERT_TRUE(path.IsOpen());
    ASSERT_EQ(path.Channels(), 2);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        const TKSQUpDownsampling* r = path.Resampler(ch);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Order(), 4);
        EXPECT_EQ(r->Factor(), 2);
        EXPECT_DOUBLE_EQ(r->TransitionBandwidth(), 0.98);
        EXPECT_DOUBLE_EQ(r->SampleRate(), 44100.0);
    }
    EXPECT_EQ(path.Resampler(2), nullptr);
    EXPECT_DOUBLE_EQ(path.Highpass()->Frequency(), 10.0);
    EXPECT_DOUBLE_EQ(path.Highpass()->SampleRate(), 88200.0);
    EXPECT_DOUBLE_EQ(path.Compressor()->SampleRate(), 88200.0);

    path.Close();
    EXPECT_FALSE(path.IsOpen());
    EXPECT_EQ(path.Channels(), 0);
    EXPECT_EQ(path.Highpass(), nullptr);
    EXPECT_EQ(path.Waveshaper(), nullptr);
}

TEST(SignalPath, SampleRateChangeMovesEveryObject)
{
    TPath path;
    path.Open(2, 44100.0f);
    path.SetSampleRate(48000.0f);
    EXPECT_DOUBLE_EQ(path.Resampler(0)->SampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(path.Resampler(1)->SampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(path.Highpass()->SampleRate(), 96000.0);
    EXPECT_DOUBLE_EQ(path.Compressor()->SampleRate(), 96000.0);

    TPath closed;
    EXPECT_NO_THROW(closed.SetSampleRate(48000.0f));  // nothing to move
}

// The normalised shaping polynomial: full scale gives 1.000998 and -0.997005, the coefficients are the
// Singles of (1.0003, 0.002, -0.0004) scaled by 1 / 1.0009 per power.
TEST(SignalPath, ShapingCoefficients)
{
    TPath path;
    path.Open(1, 44100.0f);
    const TCubicShaper& c = path.ShaperCoefficients();
    EXPECT_FLOAT_EQ(c.C1, 0.999400556f);
    EXPECT_FLOAT_EQ(c.C2, 0.00199640496f);
    EXPECT_FLOAT_EQ(c.C3, -0.000398921955f);
    EXPECT_NEAR(c.Process64(1.0), 1.000998, 1e-6);
    EXPECT_NEAR(c.Process64(-1.0), -0.997005, 1e-6);
    EXPECT_EQ(c.Process64(0.0), 0.0);  // no constant term
    // The published coefficients (for rigs that shape without opening a path) are the ones Open derives.
    EXPECT_TRUE(KSQ_Test::SameBits(c.C1, TPath::kShaperCoefficients.C1));
    EXPECT_TRUE(KSQ_Test::SameBits(c.C2, TPath::kShaperCoefficients.C2));
    EXPECT_TRUE(KSQ_Test::SameBits(c.C3, TPath::kShaperCoefficients.C3));
}

TEST(SignalPath, ClosedPathOrEmptyCallWritesNothing)
{
    TPath path;
    float in[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float out[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    path.Process32Mono(in, out, 4);
    EXPECT_EQ(out[0], 7.0f);
    path.Open(1, 44100.0f);
    path.Process32Mono(in, out, 0);
    path.Process32Mono(in, out, -5);
    EXPECT_EQ(out[0], 7.0f);
    // A mono path has no second channel for the stereo routines.
    const float* ins[2] = {in, in};
    float* outs[2] = {out, out};
    path.Process32Stereo(ins, outs, 4);
    EXPECT_EQ(out[0], 7.0f);
    path.Process32Mono(in, out, 4);
    EXPECT_NE(out[3], 7.0f);
}

// The reduction the editor's meter reads: 0 at open, negative once a loud block has been processed, back
// towards 0 after silence; published once per block.
TEST(SignalPath, PublishedGainReductionFollowsTheBlocks)
{
    TPath path;
    path.Open(1, 44100.0f);
    ApplyDefaults(*path.Compressor());
    EXPECT_EQ(path.PublishedGainReduction_dB(), 0.0f);
    const std::vector<float> loud = KSQ_Test::Sine<float>(4410, 1000.0, 44100.0, 1.0);
    std::vector<float> out(loud.size());
    path.Process32Mono(loud.data(), out.data(), static_cast<int>(loud.size()));
    const float reduced = path.PublishedGainReduction_dB();
    EXPECT_LT(reduced, -6.0f);
    EXPECT_FLOAT_EQ(reduced, static_cast<float>(path.Compressor()->GainReductiondB()));
    const std::vector<float> silence(44100, 0.0f);
    out.resize(silence.size());
    path.Process32Mono(silence.data(), out.data(), static_cast<int>(silence.size()));
    EXPECT_GT(path.PublishedGainReduction_dB(), -0.5f);
}

}  // namespace
