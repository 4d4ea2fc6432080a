#include "plugin/VeltrasonicCompressorSignalPath.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include <emmintrin.h>

#include "dsp/KSQ_Approximations.h"

// Layout of the oversampled work buffers: mono keeps sample k of frame i at [i · 2 + k]; stereo interleaves
// the channels as the resamplers' stereo passes do, sample k of frame i of channel ch at [(i · 2 + k) · 2 + ch].
//
// Every filter (each resampler's two filters, the high-pass) and the compressor's envelope see the same
// inputs in the same order as in a frame-by-frame walk through the DSP objects' single-sample calls; the
// block routines only interleave the work of different filters, so their output is that walk's bit for bit
// (the plug-in tests hold them to it).

namespace {

using TPath = TVeltrasonicCompressorSignalPath;

static_assert(TPath::kOversampling == 2, "the routines are written for factor 2");

// ---- hold points -------------------------------------------------------------------------------------------

/** A value held as a Single: rounded once to Single (and widened again where arithmetic goes on). */
struct THoldSingle
{
    static constexpr bool kRounds = true;
    static double Hold(double x) noexcept { return KSQ_ToSingle(x); }
    static __m128d Hold2(__m128d x) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
};

/** A value kept as the double it was computed as. */
struct THoldExact
{
    static constexpr bool kRounds = false;
    static double Hold(double x) noexcept { return x; }
    static __m128d Hold2(__m128d x) noexcept { return x; }
};

// ---- sample formats: the DSP objects' forms of one width, and the lane kernels that differ by width ----------

/** Input part of the noisy input on double lanes: NaN and infinities become 0, any other value is clamped
    to ±kInputLimit, so no later stage can overflow. */
inline __m128d CleanInput2(__m128d input) noexcept
{
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d finite = _mm_cmplt_pd(_mm_and_pd(input, absMask), _mm_set1_pd(std::numeric_limits<double>::infinity()));
    const __m128d limit = _mm_set1_pd(TPath::kInputLimit);
    const __m128d clamped = _mm_min_pd(_mm_max_pd(input, _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
    return _mm_and_pd(clamped, finite);
}

/** The same for four Singles at once (the limit is exact as a Single, so this equals the clamp of the
    widened value). */
inline __m128 CleanInput4(__m128 input) noexcept
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 finite = _mm_cmplt_ps(_mm_and_ps(input, absMask), _mm_set1_ps(std::numeric_limits<float>::infinity()));
    const __m128 limit = _mm_set1_ps(static_cast<float>(TPath::kInputLimit));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(input, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
    return _mm_and_ps(clamped, finite);
}

/** noise · amplitude + the cleaned input (the noise product is never -0, so adding +0 leaves it unchanged). */
inline __m128d AddNoise2(__m128d cleaned, __m128d noise) noexcept
{
    return _mm_add_pd(_mm_mul_pd(noise, _mm_set1_pd(static_cast<double>(TPath::kNoiseAmplitude))), cleaned);
}

inline double NoisyInput(double input, double noise) noexcept
{
    return _mm_cvtsd_f64(AddNoise2(CleanInput2(_mm_set_sd(input)), _mm_set_sd(noise)));
}

/** The 32-bit forms; lanes of Singles where the Single operation gives the bits of the double one rounded
    once (the sum and the product of two Singles; halving is exact). */
struct TFormat32
{
    using T = float;

    static void DownUp(TKSQUpDownsampling& r, const float* downIn, float* downOut, std::int32_t downCount,
                       const float* upIn, float* upOut, std::int32_t upCount, const TCubicShaper* shaper) noexcept
    {
        TKSQUpDownsampling::DownUpBlock32(r, downIn, downOut, downCount, upIn, upOut, upCount, shaper);
    }
    static void Downsample(TKSQUpDownsampling& r, const float* in, float* out, std::int32_t count) noexcept
    {
        r.DownsampleBlock32(in, out, count);
    }
    static void UpsampleStereo(TKSQUpDownsampling& l, TKSQUpDownsampling& r, const float* inL, const float* inR,
                               float* over, std::int32_t count, const TCubicShaper* shaper) noexcept
    {
        TKSQUpDownsampling::UpsampleStereoBlock32(l, r, inL, inR, over, count, shaper);
    }
    static void DownsampleStereo(TKSQUpDownsampling& l, TKSQUpDownsampling& r, const float* over, float* outL,
                                 float* outR, std::int32_t count) noexcept
    {
        TKSQUpDownsampling::DownsampleStereoBlock32(l, r, over, outL, outR, count);
    }
    static void Highpass(TFirstOrderLowcutFilter& f, float* data, const float* offsets, std::int32_t count) noexcept
    {
        f.ProcessBlock32(data, offsets, count);
    }

    /** count (1 or 2) frames of both channels, cleaned: frame k in lane k of l and r (lane 1 is 0 for one). */
    static void LoadInputs(const float* inL, const float* inR, std::int32_t count, __m128d& l, __m128d& r) noexcept
    {
        const __m128 x = count == 2 ? _mm_movelh_ps(LoadTwo(inL), LoadTwo(inR))
                                    : _mm_movelh_ps(_mm_load_ss(inL), _mm_load_ss(inR));
        const __m128 c = CleanInput4(x); // L0 L1 R0 R1
        l = _mm_cvtps_pd(c);
        r = _mm_cvtps_pd(_mm_movehl_ps(c, c));
    }
    /** Lanes 0 .. count-1 as Singles. */
    static void Store(float* p, __m128d v, std::int32_t count) noexcept
    {
        const __m128 s = _mm_cvtpd_ps(v);
        if (count == 2)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(s));
        else
            _mm_store_ss(p, s);
    }
    /** det[k] = (l_k + r_k) · 0.5 for the 2n oversampled stereo samples, two frames a time (a frame past an
        odd n is read and its mean written, unused). */
    static void DetectorMeans(const float* over, float* det, std::int32_t n) noexcept
    {
        const __m128 half = _mm_set1_ps(Half32);
        for (std::int32_t i = 0; i < n; i += 2) {
            const __m128 a = _mm_load_ps(over + 4 * i);     // l0 r0 l1 r1 of frame i
            const __m128 b = _mm_load_ps(over + 4 * i + 4); // ... of frame i + 1
            const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_store_ps(det + 2 * i, _mm_mul_ps(_mm_add_ps(left, right), half));
        }
    }
    /** Two stereo frames (l0 r0 l1 r1 each) times their gain factors g01 (frame 0) and g23 (frame 1), both
        already held: in Single lanes, which needs the factors held as Singles. */
    template <typename TPrecision>
    static void ScaleTwoFrames(float* frames, __m128d g01, __m128d g23) noexcept
    {
        static_assert(TPrecision::GainFactor::kRounds && TPrecision::Gained::kRounds,
                      "the Single product equals the rounded double product only for two Singles");
        const __m128 gs = _mm_movelh_ps(_mm_cvtpd_ps(g01), _mm_cvtpd_ps(g23)); // g0 g1 of each frame
        _mm_store_ps(frames, _mm_mul_ps(_mm_unpacklo_ps(gs, gs), _mm_load_ps(frames)));
        _mm_store_ps(frames + 4, _mm_mul_ps(_mm_unpackhi_ps(gs, gs), _mm_load_ps(frames + 4)));
    }

private:
    /** Two adjacent Singles (any alignment) into lanes 0 and 1. */
    static __m128 LoadTwo(const float* p) noexcept
    {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
};

/** The 64-bit forms; double lanes throughout. */
struct TFormat64
{
    using T = double;

    static void DownUp(TKSQUpDownsampling& r, const double* downIn, double* downOut, std::int32_t downCount,
                       const double* upIn, double* upOut, std::int32_t upCount, const TCubicShaper* shaper) noexcept
    {
        TKSQUpDownsampling::DownUpBlock64(r, downIn, downOut, downCount, upIn, upOut, upCount, shaper);
    }
    static void Downsample(TKSQUpDownsampling& r, const double* in, double* out, std::int32_t count) noexcept
    {
        r.DownsampleBlock64(in, out, count);
    }
    static void UpsampleStereo(TKSQUpDownsampling& l, TKSQUpDownsampling& r, const double* inL, const double* inR,
                               double* over, std::int32_t count, const TCubicShaper* shaper) noexcept
    {
        TKSQUpDownsampling::UpsampleStereoBlock64(l, r, inL, inR, over, count, shaper);
    }
    static void DownsampleStereo(TKSQUpDownsampling& l, TKSQUpDownsampling& r, const double* over, double* outL,
                                 double* outR, std::int32_t count) noexcept
    {
        TKSQUpDownsampling::DownsampleStereoBlock64(l, r, over, outL, outR, count);
    }
    static void Highpass(TFirstOrderLowcutFilter& f, double* data, const float* offsets, std::int32_t count) noexcept
    {
        f.ProcessBlock64(data, offsets, count);
    }

    static void LoadInputs(const double* inL, const double* inR, std::int32_t count, __m128d& l, __m128d& r) noexcept
    {
        l = CleanInput2(count == 2 ? _mm_loadu_pd(inL) : _mm_load_sd(inL));
        r = CleanInput2(count == 2 ? _mm_loadu_pd(inR) : _mm_load_sd(inR));
    }
    static void Store(double* p, __m128d v, std::int32_t count) noexcept
    {
        if (count == 2)
            _mm_storeu_pd(p, v);
        else
            _mm_store_sd(p, v);
    }
    static void DetectorMeans(const double* over, double* det, std::int32_t n) noexcept
    {
        const __m128d half = _mm_set1_pd(static_cast<double>(Half32));
        for (std::int32_t i = 0; i < n; ++i) {
            const __m128d x0 = _mm_load_pd(over + 4 * i);     // l0 r0
            const __m128d x1 = _mm_load_pd(over + 4 * i + 2); // l1 r1
            _mm_store_pd(det + 2 * i, _mm_mul_pd(_mm_add_pd(_mm_unpacklo_pd(x0, x1), _mm_unpackhi_pd(x0, x1)), half));
        }
    }
    template <typename TPrecision>
    static void ScaleTwoFrames(double* frames, __m128d g01, __m128d g23) noexcept
    {
        using TGained = typename TPrecision::Gained;
        const __m128d g[2] = {g01, g23};
        for (int f = 0; f < 2; ++f) {
            double* frame = frames + 4 * f; // l0 r0 l1 r1
            _mm_store_pd(frame, TGained::Hold2(_mm_mul_pd(_mm_unpacklo_pd(g[f], g[f]), _mm_load_pd(frame))));
            _mm_store_pd(frame + 2, TGained::Hold2(_mm_mul_pd(_mm_unpackhi_pd(g[f], g[f]), _mm_load_pd(frame + 2))));
        }
    }
};

// ---- the precision of each routine -------------------------------------------------------------------------

/**
 * A routine's precision: the DSP objects' forms it calls (TFormat32 or TFormat64) and how it holds the
 * values at the four points where the signal path rounds:
 *   NoisyInput  noise · amplitude + input, before it goes on (stereo: before the crossfeed)
 *   Shaped      each up-sampled sample after the shaping polynomial
 *   GainFactor  make-up gain · the compressor's gain, before it multiplies the shaped sample
 *   Gained      the product of the gain factor and the shaped sample, before the down-sampler takes it
 * The 32-bit forms take and give Singles, so there the shaped and the gained samples are Singles.
 */
template <typename TFormat, typename TNoisyInput, typename TShaped, typename TGainFactor, typename TGained>
struct TPrecision
{
    using Format = TFormat;
    using T = typename TFormat::T;
    using NoisyInput = TNoisyInput;
    using Shaped = TShaped;
    using GainFactor = TGainFactor;
    using Gained = TGained;

    static constexpr bool kSingleForms = std::is_same_v<T, float>;
    static_assert(Shaped::kRounds == kSingleForms, "the up-sampler's form holds the shaped samples as T");
    static_assert(Gained::kRounds || !kSingleForms, "the 32-bit down-sampler takes Singles");
};

//                                     forms      noisy input  shaped       gain factor  gained
using TPrecision32Mono = TPrecision<TFormat32, THoldSingle, THoldSingle, THoldExact, THoldSingle>;
using TPrecision64Mono = TPrecision<TFormat64, THoldSingle, THoldExact, THoldExact, THoldExact>;
using TPrecision32Stereo = TPrecision<TFormat32, THoldSingle, THoldSingle, THoldSingle, THoldSingle>;
using TPrecision64Stereo = TPrecision<TFormat64, THoldExact, THoldExact, THoldExact, THoldExact>;

// ---- chunk pipeline of the mono routine -----------------------------------------------------------------

/**
 * Runs prepare/up/mid for every chunk and down for every chunk, chunk k's down in the same loop as chunk
 * k+1's up, so the recursions of the down- and the up-sampler overlap. The callbacks get the chunk's first
 * frame and frame count and the buffer index (0, 1); two oversampled buffers alternate between the
 * chunks. The last chunk's down-sampling closes the call, so every output of the call is written by it.
 */
template <typename TPrepare, typename TUp, typename TMid, typename TDownUp, typename TDown>
void RunPipeline(std::int32_t frames, std::int32_t chunkFrames, TPrepare prepare, TUp up, TMid mid, TDownUp downUp,
                 TDown down) noexcept
{
    std::int32_t n = frames < chunkFrames ? frames : chunkFrames;
    std::int32_t buffer = 0;
    prepare(0, n);
    up(buffer, n);
    mid(buffer, n);
    std::int32_t previous = 0;
    std::int32_t previousFrames = n;
    for (std::int32_t done = n; done < frames; done += n) {
        n = frames - done < chunkFrames ? frames - done : chunkFrames;
        prepare(done, n);
        downUp(buffer, previous, previousFrames, 1 - buffer, n);
        buffer = 1 - buffer;
        mid(buffer, n);
        previous = done;
        previousFrames = n;
    }
    down(buffer, previous, previousFrames);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Work buffers of one call, on the calling thread's stack (not value-initialised: every pass writes what the
// next one reads, and the stereo passes that run a frame past a chunk of odd length get that frame zeroed).

template <typename T>
void TVeltrasonicCompressorSignalPath::DetectorGains(const T* detector, double* gains, std::int32_t count) noexcept
{
#if KSQ_WIDE_PATH
    if (FWide) {
        FCompressor->InputSampleBlockWide(detector, gains, count);
        return;
    }
#endif
    FCompressor->InputSampleBlock(detector, gains, count);
}

template <typename T>
struct TVeltrasonicCompressorSignalPath::TMonoBuffers
{
    static constexpr std::int32_t kFrames = kMonoChunkFrames;
    alignas(16) T In[kFrames];                         // noisy inputs
    alignas(16) T Over[2][kOversampling * kFrames];    // oversampled, two chunks (see RunPipeline)
    alignas(16) T Detector[kOversampling * kFrames];   // the high-pass's in- and output
    alignas(16) double Noise[kFrames];                 // FastRandom draws
    alignas(16) float HighpassNoise[kOversampling * kFrames];
    alignas(16) double Gains[kOversampling * kFrames]; // the compressor's gain factors
};

template <typename T>
struct TVeltrasonicCompressorSignalPath::TStereoBuffers
{
    static constexpr std::int32_t kFrames = kChunkFrames;
    alignas(16) T In[2][kFrames];                       // crossfed noisy inputs, per channel
    alignas(16) T Over[2 * kOversampling * kFrames];    // oversampled, channels interleaved
    alignas(16) T Detector[kOversampling * kFrames];
    alignas(16) double Noise[2 * kFrames];              // FastRandom draws, frame-major
    alignas(16) float HighpassNoise[kOversampling * kFrames];
    alignas(16) double Gains[kOversampling * kFrames];
};

// ---------------------------------------------------------------------------------------------------------
// Life cycle

TVeltrasonicCompressorSignalPath::TVeltrasonicCompressorSignalPath() = default;

TVeltrasonicCompressorSignalPath::~TVeltrasonicCompressorSignalPath()
{
    Close();
}

void TVeltrasonicCompressorSignalPath::Open(std::int32_t channels, float hostRateHz)
{
    Close();
    try {
        FCompressor = std::make_unique<TLightweightSoftKneeCompressor>();
        FHighpass = std::make_unique<TFirstOrderLowcutFilter>();
        FHighpass->SetFrequency(kHighpassFrequencyHz);

        FResampler.resize(static_cast<std::size_t>(channels > 0 ? channels : 0));
        for (std::unique_ptr<TKSQUpDownsampling>& r : FResampler) {
            r = std::make_unique<TKSQUpDownsampling>();
            r->SetOrder(kResamplerOrder);
            r->SetFactor(kOversampling);
            r->SetTransitionBandwidth(kResamplerBandwidth);
            r->SetSampleRate(hostRateHz); // the host rate: the resampler runs its filters at twice it
        }

        // P(x) = T1(x) + 0.001 · T2(x) - 0.0001 · T3(x) = -0.001 + 1.0003 x + 0.002 x² - 0.0004 x³. Scaled
        // so that full scale stays full scale (a = 1 / P(1)); the constant term is dropped, so silence
        // stays silence.
        FWaveshaper = std::make_unique<TChebyshevWaveshaper>();
        FWaveshaper->SetOrder(kShaperOrder);
        for (std::int32_t h = 0; h < kShaperOrder; ++h)
            FWaveshaper->SetGain(h, kShaperGains[h]);
        FWaveshaper->SetInverted(kShaperInvertedGain, true);
        const double a = 1.0 / FWaveshaper->ProcessSample64(1.0);
        FWSCoeffs.C1 = KSQ_ToSingle(FWaveshaper->Coefficient(1) * a);
        FWSCoeffs.C2 = KSQ_ToSingle(FWaveshaper->Coefficient(2) * (a * a));
        FWSCoeffs.C3 = KSQ_ToSingle(FWaveshaper->Coefficient(3) * (a * a * a));

        const double oversampledRate = kOversampling * static_cast<double>(hostRateHz);
        FHighpass->SetSampleRate(oversampledRate);
        FCompressor->SetSampleRate(oversampledRate);
        FWide = KSQ_WidePathAvailable();
    } catch (...) {
        Close();
        throw;
    }
    FGainReduction_dB.store(0.0f, std::memory_order_relaxed);
}

void TVeltrasonicCompressorSignalPath::Close() noexcept
{
    FCompressor.reset();
    FHighpass.reset();
    for (std::unique_ptr<TKSQUpDownsampling>& r : FResampler)
        r.reset();
    FResampler.clear();
    FWaveshaper.reset();
    FWSCoeffs = TCubicShaper{};
}

void TVeltrasonicCompressorSignalPath::SetSampleRate(float hostRateHz)
{
    for (std::unique_ptr<TKSQUpDownsampling>& r : FResampler)
        if (r)
            r->SetSampleRate(hostRateHz);
    const double oversampledRate = kOversampling * static_cast<double>(hostRateHz);
    if (FCompressor)
        FCompressor->SetSampleRate(oversampledRate);
    if (FHighpass)
        FHighpass->SetSampleRate(oversampledRate);
}

const TKSQUpDownsampling* TVeltrasonicCompressorSignalPath::Resampler(std::int32_t channel) const noexcept
{
    if (channel < 0 || channel >= Channels())
        return nullptr;
    return FResampler[static_cast<std::size_t>(channel)].get();
}


void TVeltrasonicCompressorSignalPath::PublishGainReduction() noexcept
{
    FGainReduction_dB.store(static_cast<float>(FCompressor->GainReductiondB()), std::memory_order_relaxed);
}

void TVeltrasonicCompressorSignalPath::ReserveNoise(double* noise, float* highpassNoise, std::int32_t frames,
                                                    std::int32_t channels) noexcept
{
    FastRandomBlock(noise, channels * frames); // frame after frame, left before right
    TFirstOrderLowcutFilter::ReserveNoiseOffsets(highpassNoise, kOversampling * frames);
}

// ---------------------------------------------------------------------------------------------------------
// Processing. The settings cannot change inside a block (the owner holds its lock), so the make-up factor
// read once per chunk equals the one the compressor gives after each detector sample.

void TVeltrasonicCompressorSignalPath::Process32Mono(const float* input, float* output, std::int32_t frames) noexcept
{
    ProcessMono<TPrecision32Mono>(input, output, frames);
}

void TVeltrasonicCompressorSignalPath::Process64Mono(const double* input, double* output, std::int32_t frames) noexcept
{
    ProcessMono<TPrecision64Mono>(input, output, frames);
}

void TVeltrasonicCompressorSignalPath::Process32Stereo(const float* const* inputs, float* const* outputs,
                                                       std::int32_t frames) noexcept
{
    ProcessStereo<TPrecision32Stereo>(inputs, outputs, frames);
}

void TVeltrasonicCompressorSignalPath::Process64Stereo(const double* const* inputs, double* const* outputs,
                                                       std::int32_t frames) noexcept
{
    ProcessStereo<TPrecision64Stereo>(inputs, outputs, frames);
}

/**
 * Mono, in chunks of kMonoChunkFrames through RunPipeline: per chunk the noisy inputs, the up-sampling
 * with the shaping, then the detector (the shaped samples through the high-pass to the compressor; the
 * signal itself is not high-passed) and the gains in place; the down-sampling runs with the next chunk's
 * up-sampling.
 */
template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::ProcessMono(const typename TPrecision::T* input, typename TPrecision::T* output,
                                                   std::int32_t frames) noexcept
{
    using T = typename TPrecision::T;
    using TFormat = typename TPrecision::Format;
    if (!IsOpen() || Channels() < 1 || frames <= 0)
        return;
    TMonoBuffers<T> w;
    TKSQUpDownsampling& r = *FResampler[0];
    const TCubicShaper* shaper = &FWSCoeffs;
    RunPipeline(
        frames, kMonoChunkFrames,
        [&](std::int32_t first, std::int32_t n) {
            ReserveNoise(w.Noise, w.HighpassNoise, n, 1);
            for (std::int32_t i = 0; i < n; ++i)
                w.In[i] = static_cast<T>(TPrecision::NoisyInput::Hold(NoisyInput(input[first + i], w.Noise[i])));
        },
        [&](std::int32_t b, std::int32_t n) { TFormat::DownUp(r, nullptr, nullptr, 0, w.In, w.Over[b], n, shaper); },
        [&](std::int32_t b, std::int32_t n) {
            T* over = w.Over[b];
            const std::int32_t m = kOversampling * n;
            std::memcpy(w.Detector, over, sizeof(T) * static_cast<std::size_t>(m));
            TFormat::Highpass(*FHighpass, w.Detector, w.HighpassNoise, m);
            DetectorGains(w.Detector, w.Gains, m);
            const double makeUp = FCompressor->MakeUpGain();
            for (std::int32_t j = 0; j < m; ++j)
                over[j] = static_cast<T>(
                    TPrecision::Gained::Hold(TPrecision::GainFactor::Hold(makeUp * w.Gains[j]) * over[j]));
        },
        [&](std::int32_t bd, std::int32_t first, std::int32_t nd, std::int32_t bu, std::int32_t nu) {
            TFormat::DownUp(r, w.Over[bd], output + first, nd, w.In, w.Over[bu], nu, shaper);
        },
        [&](std::int32_t b, std::int32_t first, std::int32_t n) { TFormat::Downsample(r, w.Over[b], output + first, n); });
    PublishGainReduction();
}

template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::ProcessStereo(const typename TPrecision::T* const* inputs,
                                                     typename TPrecision::T* const* outputs, std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 2 || frames <= 0)
        return;
    TStereoBuffers<typename TPrecision::T> w;
    for (std::int32_t done = 0; done < frames; done += kChunkFrames)
        StereoChunk<TPrecision>(w, inputs[0] + done, inputs[1] + done, outputs[0] + done, outputs[1] + done,
                                frames - done < kChunkFrames ? frames - done : kChunkFrames);
    PublishGainReduction();
}

/**
 * Stereo, one chunk, stage by stage: the noisy inputs and the crossfeed, two frames a time with each
 * channel's frames in the lanes of one register; both up-samplers with the shaping in one pass; the
 * detector on the mean of both channels through the high-pass to the compressor; the gains; both
 * down-samplers in one pass.
 */
template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::StereoChunk(TStereoBuffers<typename TPrecision::T>& w,
                                                   const typename TPrecision::T* inL, const typename TPrecision::T* inR,
                                                   typename TPrecision::T* outL, typename TPrecision::T* outR,
                                                   std::int32_t n) noexcept
{
    using T = typename TPrecision::T;
    using TFormat = typename TPrecision::Format;
    ReserveNoise(w.Noise, w.HighpassNoise, n, 2);
    // The passes below run two frames a time; a frame past an odd chunk's end is computed from zeros and
    // not used.
    const bool odd = (n & 1) != 0;
    if (odd) {
        w.Noise[2 * n] = 0.0;
        w.Noise[2 * n + 1] = 0.0;
    }
    TKSQUpDownsampling& rl = *FResampler[0];
    TKSQUpDownsampling& rr = *FResampler[1];

    // Left 0.967·L + 0.033·R, right 0.034·L + 0.967·R of the held noisy inputs, as the up-samplers' input.
    const auto crossfed = [&](std::int32_t i, std::int32_t count) {
        __m128d l, r; // frames i and i + 1 of each channel
        TFormat::LoadInputs(inL + i, inR + i, count, l, r);
        const __m128d n01 = _mm_load_pd(w.Noise + 2 * i);     // left and right draw of frame i
        const __m128d n23 = _mm_load_pd(w.Noise + 2 * i + 2); // ... of frame i + 1 (past an odd chunk: unused)
        l = TPrecision::NoisyInput::Hold2(AddNoise2(l, _mm_unpacklo_pd(n01, n23)));
        r = TPrecision::NoisyInput::Hold2(AddNoise2(r, _mm_unpackhi_pd(n01, n23)));
        TFormat::Store(w.In[0] + i, _mm_add_pd(_mm_mul_pd(l, _mm_set1_pd(static_cast<double>(kLeftFromLeft))),
                                               _mm_mul_pd(r, _mm_set1_pd(static_cast<double>(kLeftFromRight)))),
                       count);
        TFormat::Store(w.In[1] + i, _mm_add_pd(_mm_mul_pd(l, _mm_set1_pd(static_cast<double>(kRightFromLeft))),
                                               _mm_mul_pd(r, _mm_set1_pd(static_cast<double>(kRightFromRight)))),
                       count);
    };
    const std::int32_t even = n & ~1;
    for (std::int32_t i = 0; i < even; i += 2)
        crossfed(i, 2);
    if (even < n)
        crossfed(even, 1);

    T* over = w.Over;
    TFormat::UpsampleStereo(rl, rr, w.In[0], w.In[1], over, n, &FWSCoeffs);
    if (odd)
        std::memset(over + 4 * n, 0, 4 * sizeof(T));
    TFormat::DetectorMeans(over, w.Detector, n);
    TFormat::Highpass(*FHighpass, w.Detector, w.HighpassNoise, kOversampling * n);
    DetectorGains(w.Detector, w.Gains, kOversampling * n);
    if (odd) {
        w.Gains[2 * n] = 0.0;
        w.Gains[2 * n + 1] = 0.0;
    }
    const __m128d makeUp = _mm_set1_pd(FCompressor->MakeUpGain());
    for (std::int32_t i = 0; i < n; i += 2) { // a frame past an odd chunk's end is computed and not used
        const __m128d g01 = TPrecision::GainFactor::Hold2(_mm_mul_pd(makeUp, _mm_load_pd(w.Gains + 2 * i)));
        const __m128d g23 = TPrecision::GainFactor::Hold2(_mm_mul_pd(makeUp, _mm_load_pd(w.Gains + 2 * i + 2)));
        TFormat::template ScaleTwoFrames<TPrecision>(over + 4 * i, g01, g23);
    }
    TFormat::DownsampleStereo(rl, rr, over, outL, outR, n);
}
