#include "plugin/VeltrasonicCompressorSignalPath.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "dsp/KSQ_Approximations.h"

// Layout of the oversampled work buffers: mono keeps sample k of frame i at [i · 2 + k]; stereo interleaves
// the channels as the resamplers' stereo passes do, sample k of frame i of channel ch at [(i · 2 + k) · 2 + ch].
//
// Both strategies run the same operations on the same values: every filter (each resampler's two filters,
// the high-pass) and the compressor's envelope see the same inputs in the same order, so they only differ
// in how the work of different filters is interleaved.

namespace {

static_assert(TVeltrasonicCompressorSignalPath::kOversampling == 2, "the routines are written for factor 2");

// ---- noisy input ------------------------------------------------------------------------------------------

/**
 * noise · amplitude + input, on both lanes. An input that is NaN or infinite counts as 0, so the result is
 * the noise alone; any other input is clamped to ±kInputLimit first, so no later stage can overflow. (The
 * noise product is never -0, so adding +0 leaves it unchanged bit for bit.)
 */
inline __m128d NoisyInput2(__m128d input, __m128d noise) noexcept
{
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d finite = _mm_cmplt_pd(_mm_and_pd(input, absMask), _mm_set1_pd(std::numeric_limits<double>::infinity()));
    const __m128d limit = _mm_set1_pd(TVeltrasonicCompressorSignalPath::kInputLimit);
    const __m128d clamped = _mm_min_pd(_mm_max_pd(input, _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
    const __m128d amplitude = _mm_set1_pd(static_cast<double>(TVeltrasonicCompressorSignalPath::kNoiseAmplitude));
    return _mm_add_pd(_mm_mul_pd(noise, amplitude), _mm_and_pd(clamped, finite));
}

inline double NoisyInput(double input, double noise) noexcept
{
    return _mm_cvtsd_f64(NoisyInput2(_mm_set_sd(input), _mm_set_sd(noise)));
}

/** The input part of NoisyInput2 for four Singles at once: NaN and infinities become 0, any other value is
    clamped to ±kInputLimit (exact as a Single, so this equals the clamp of the widened value). */
inline __m128 CleanInput4(__m128 input) noexcept
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 finite = _mm_cmplt_ps(_mm_and_ps(input, absMask), _mm_set1_ps(std::numeric_limits<float>::infinity()));
    const __m128 limit = _mm_set1_ps(static_cast<float>(TVeltrasonicCompressorSignalPath::kInputLimit));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(input, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
    return _mm_and_ps(clamped, finite);
}

/** Two adjacent Singles (any alignment) into lanes 0 and 1. */
inline __m128 LoadTwo(const float* p) noexcept
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

/** Lanes 0 and 1 to two adjacent Singles (any alignment). */
inline void StoreTwo(float* p, __m128 v) noexcept
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}

inline __m128d LoadPair(const float* left, const float* right) noexcept
{
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right)));
}

inline __m128d LoadPair(const double* left, const double* right) noexcept
{
    return _mm_loadh_pd(_mm_load_sd(left), right);
}

/** Rounds both lanes to Single and widens them again (a value "held as Single"). */
inline __m128d RoundToSingle2(__m128d x) noexcept
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(x));
}

/** Crossfeed of the pair (L, R): (0.967·L + 0.033·R, 0.034·L + 0.967·R). */
inline __m128d Crossfeed2(__m128d lr) noexcept
{
    using P = TVeltrasonicCompressorSignalPath;
    const __m128d fromLeft = _mm_set_pd(static_cast<double>(P::kRightFromLeft), static_cast<double>(P::kLeftFromLeft));
    const __m128d fromRight =
        _mm_set_pd(static_cast<double>(P::kRightFromRight), static_cast<double>(P::kLeftFromRight));
    return _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(lr, lr), fromLeft), _mm_mul_pd(_mm_unpackhi_pd(lr, lr), fromRight));
}

// ---- detector and gain of one stereo frame ---------------------------------------------------------------

// Detector input of the two oversampled samples of a frame, (l0 + r0) · 0.5 and (l1 + r1) · 0.5, from the
// lane pairs x0 = (l0, r0) and x1 = (l1, r1).
inline __m128d DetectorMean2(__m128d x0, __m128d x1) noexcept
{
    return _mm_mul_pd(_mm_add_pd(_mm_unpacklo_pd(x0, x1), _mm_unpackhi_pd(x0, x1)),
                      _mm_set1_pd(static_cast<double>(Half32)));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Life cycle

TVeltrasonicCompressorSignalPath::TVeltrasonicCompressorSignalPath()
    : FStrategy32(TStrategy::BlockPasses), FStrategy64(TStrategy::BlockPasses)
{
}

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
            r->SetOrder(4);
            r->SetFactor(kOversampling);
            r->SetTransitionBandwidth(0.98);
            r->SetSampleRate(hostRateHz); // the host rate: the resampler runs its filters at twice it
        }

        // P(x) = T1(x) + 0.001 · T2(x) - 0.0001 · T3(x) = -0.001 + 1.0003 x + 0.002 x² - 0.0004 x³. Scaled
        // so that full scale stays full scale (a = 1 / P(1)); the constant term is dropped, so silence
        // stays silence.
        FWaveshaper = std::make_unique<TChebyshevWaveshaper>();
        FWaveshaper->SetOrder(3);
        FWaveshaper->SetGain(0, 1.0);
        FWaveshaper->SetGain(1, 0.001);
        FWaveshaper->SetGain(2, 0.0001);
        FWaveshaper->SetInverted(2, true);
        const double a = 1.0 / FWaveshaper->ProcessSample64(1.0);
        FWSCoeffs.C1 = KSQ_ToSingle(FWaveshaper->Coefficient(1) * a);
        FWSCoeffs.C2 = KSQ_ToSingle(FWaveshaper->Coefficient(2) * (a * a));
        FWSCoeffs.C3 = KSQ_ToSingle(FWaveshaper->Coefficient(3) * (a * a * a));

        const double oversampledRate = kOversampling * static_cast<double>(hostRateHz);
        FHighpass->SetSampleRate(oversampledRate);
        FCompressor->SetSampleRate(oversampledRate);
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

void TVeltrasonicCompressorSignalPath::SetStrategies(TStrategy strategy32, TStrategy strategy64) noexcept
{
    FStrategy32 = strategy32;
    FStrategy64 = strategy64;
}

void TVeltrasonicCompressorSignalPath::PublishGainReduction() noexcept
{
    FGainReduction_dB.store(static_cast<float>(FCompressor->GainReductiondB()), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------------------
// Processing
//
// Frame by frame: each chunk's noise is reserved, then every frame passes every stage in turn.
//
// Block passes: the chunks form a pipeline. For chunk k the inputs are prepared (noise and crossfeed), the
// up-samplers run (with the shaping), then the detector (high-pass over the chunk, then the compressor
// over it) and the gains; the down-samplers of chunk k then run in the same loop as the up-samplers of
// chunk k+1, so the recursions of those filters overlap. Two oversampled buffers alternate between the
// chunks. The last chunk's down-sampling closes the call, so every output of the call is written by it.

namespace {

/** Runs prepare/up/mid for every chunk and down for every chunk, chunk k's down together with chunk
    k+1's up. The callbacks get the chunk's first frame and frame count and the buffer index (0, 1). */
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

void TVeltrasonicCompressorSignalPath::Process32Mono(const float* input, float* output, std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 1 || frames <= 0)
        return;
    if (FStrategy32 == TStrategy::PerFrame) {
        for (std::int32_t done = 0; done < frames; done += kChunkFrames)
            Frames32Mono(input + done, output + done, frames - done < kChunkFrames ? frames - done : kChunkFrames);
    } else {
        TKSQUpDownsampling& r = *FResampler[0];
        const TCubicShaper* shaper = &FWSCoeffs;
        RunPipeline(
            frames, kMonoChunkFrames,
            [&](std::int32_t first, std::int32_t n) {
                ReserveNoise(n, 1);
                for (std::int32_t i = 0; i < n; ++i)
                    FIn32[0][i] = KSQ_ToSingle(NoisyInput(input[first + i], FNoise[i]));
            },
            [&](std::int32_t b, std::int32_t n) {
                TKSQUpDownsampling::DownUpBlock32(r, nullptr, nullptr, 0, FIn32[0], FOver32[b], n, shaper);
            },
            [&](std::int32_t b, std::int32_t n) { Detector32Mono(FOver32[b], n); },
            [&](std::int32_t bd, std::int32_t first, std::int32_t nd, std::int32_t bu, std::int32_t nu) {
                TKSQUpDownsampling::DownUpBlock32(r, FOver32[bd], output + first, nd, FIn32[0], FOver32[bu], nu, shaper);
            },
            [&](std::int32_t b, std::int32_t first, std::int32_t n) { r.DownsampleBlock32(FOver32[b], output + first, n); });
    }
    PublishGainReduction();
}

void TVeltrasonicCompressorSignalPath::Process64Mono(const double* input, double* output, std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 1 || frames <= 0)
        return;
    if (FStrategy64 == TStrategy::PerFrame) {
        for (std::int32_t done = 0; done < frames; done += kChunkFrames)
            Frames64Mono(input + done, output + done, frames - done < kChunkFrames ? frames - done : kChunkFrames);
    } else {
        TKSQUpDownsampling& r = *FResampler[0];
        const TCubicShaper* shaper = &FWSCoeffs;
        RunPipeline(
            frames, kMonoChunkFrames,
            [&](std::int32_t first, std::int32_t n) {
                ReserveNoise(n, 1);
                // The noisy input is held as a Single, then widened.
                for (std::int32_t i = 0; i < n; ++i)
                    FIn64[0][i] = KSQ_ToSingle(NoisyInput(input[first + i], FNoise[i]));
            },
            [&](std::int32_t b, std::int32_t n) {
                TKSQUpDownsampling::DownUpBlock64(r, nullptr, nullptr, 0, FIn64[0], FOver64[b], n, shaper);
            },
            [&](std::int32_t b, std::int32_t n) { Detector64Mono(FOver64[b], n); },
            [&](std::int32_t bd, std::int32_t first, std::int32_t nd, std::int32_t bu, std::int32_t nu) {
                TKSQUpDownsampling::DownUpBlock64(r, FOver64[bd], output + first, nd, FIn64[0], FOver64[bu], nu, shaper);
            },
            [&](std::int32_t b, std::int32_t first, std::int32_t n) { r.DownsampleBlock64(FOver64[b], output + first, n); });
    }
    PublishGainReduction();
}

void TVeltrasonicCompressorSignalPath::Process32Stereo(const float* const* inputs, float* const* outputs,
                                                       std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 2 || frames <= 0)
        return;
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    if (FStrategy32 == TStrategy::PerFrame) {
        for (std::int32_t done = 0; done < frames; done += kChunkFrames)
            Frames32Stereo(inL + done, inR + done, outL + done, outR + done,
                           frames - done < kChunkFrames ? frames - done : kChunkFrames);
    } else {
        for (std::int32_t done = 0; done < frames; done += kChunkFrames)
            Blocks32Stereo(inL + done, inR + done, outL + done, outR + done,
                           frames - done < kChunkFrames ? frames - done : kChunkFrames);
    }
    PublishGainReduction();
}

void TVeltrasonicCompressorSignalPath::Process64Stereo(const double* const* inputs, double* const* outputs,
                                                       std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 2 || frames <= 0)
        return;
    const double* inL = inputs[0];
    const double* inR = inputs[1];
    double* outL = outputs[0];
    double* outR = outputs[1];
    if (FStrategy64 == TStrategy::PerFrame) {
        for (std::int32_t done = 0; done < frames; done += kChunkFrames)
            Frames64Stereo(inL + done, inR + done, outL + done, outR + done,
                           frames - done < kChunkFrames ? frames - done : kChunkFrames);
    } else {
        for (std::int32_t done = 0; done < frames; done += kChunkFrames)
            Blocks64Stereo(inL + done, inR + done, outL + done, outR + done,
                           frames - done < kChunkFrames ? frames - done : kChunkFrames);
    }
    PublishGainReduction();
}

// ---------------------------------------------------------------------------------------------------------
// Block passes: noise, detector and gains of one chunk. The settings cannot change inside a block (the
// owner holds its lock), so the make-up factor read once equals the one the compressor gives after each
// detector sample.

void TVeltrasonicCompressorSignalPath::ReserveNoise(std::int32_t frames, std::int32_t channels) noexcept
{
    FastRandomBlock(FNoise, channels * frames); // frame after frame, left before right
    TFirstOrderLowcutFilter::ReserveNoiseOffsets(FHighpassNoise, kOversampling * frames);
}

void TVeltrasonicCompressorSignalPath::Detector32Mono(float* over, std::int32_t n) noexcept
{
    // The detector hears the shaped samples through the high-pass; the signal itself is not high-passed.
    const std::int32_t m = kOversampling * n;
    std::memcpy(FDetector32, over, sizeof(float) * static_cast<std::size_t>(m));
    FHighpass->ProcessBlock32(FDetector32, FHighpassNoise, m);
    FCompressor->InputSampleBlock(FDetector32, FGains, m);
    const double makeUp = FCompressor->MakeUpGain();
    for (std::int32_t j = 0; j < m; ++j)
        over[j] = KSQ_ToSingle(makeUp * FGains[j] * over[j]); // rounded once, after the sample
}

void TVeltrasonicCompressorSignalPath::Detector64Mono(double* over, std::int32_t n) noexcept
{
    const std::int32_t m = kOversampling * n;
    std::memcpy(FDetector64, over, sizeof(double) * static_cast<std::size_t>(m));
    FHighpass->ProcessBlock64(FDetector64, FHighpassNoise, m);
    FCompressor->InputSampleBlock(FDetector64, FGains, m);
    const double makeUp = FCompressor->MakeUpGain();
    for (std::int32_t j = 0; j < m; ++j)
        over[j] = makeUp * FGains[j] * over[j];
}

void TVeltrasonicCompressorSignalPath::Blocks32Stereo(const float* inL, const float* inR, float* outL, float* outR,
                                                      std::int32_t n) noexcept
{
    ReserveNoise(n, 2);
    TKSQUpDownsampling& rl = *FResampler[0];
    TKSQUpDownsampling& rr = *FResampler[1];
    float* cl = FIn32[0];
    float* cr = FIn32[1];
    // (L, R) held as Singles, then the crossfeed, whose results the 32-bit up-samplers take as Singles; two
    // frames at a time, each channel's pair in the lanes of one register.
    const __m128d amplitude = _mm_set1_pd(static_cast<double>(kNoiseAmplitude));
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 x = _mm_movelh_ps(LoadTwo(inL + i), LoadTwo(inR + i));
        const __m128 clean = CleanInput4(x); // L0 L1 R0 R1
        const __m128d n01 = _mm_load_pd(FNoise + 2 * i);
        const __m128d n23 = _mm_load_pd(FNoise + 2 * i + 2);
        const __m128d l = _mm_cvtps_pd(_mm_cvtpd_ps(
            _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(n01, n23), amplitude), _mm_cvtps_pd(clean))));
        const __m128d r = _mm_cvtps_pd(_mm_cvtpd_ps(
            _mm_add_pd(_mm_mul_pd(_mm_unpackhi_pd(n01, n23), amplitude), _mm_cvtps_pd(_mm_movehl_ps(clean, clean)))));
        const __m128d left = _mm_add_pd(_mm_mul_pd(l, _mm_set1_pd(static_cast<double>(kLeftFromLeft))),
                                        _mm_mul_pd(r, _mm_set1_pd(static_cast<double>(kLeftFromRight))));
        const __m128d right = _mm_add_pd(_mm_mul_pd(l, _mm_set1_pd(static_cast<double>(kRightFromLeft))),
                                         _mm_mul_pd(r, _mm_set1_pd(static_cast<double>(kRightFromRight))));
        StoreTwo(cl + i, _mm_cvtpd_ps(left));
        StoreTwo(cr + i, _mm_cvtpd_ps(right));
    }
    if (i < n) {
        const __m128d lr = RoundToSingle2(NoisyInput2(LoadPair(inL + i, inR + i), _mm_load_pd(FNoise + 2 * i)));
        const __m128 c = _mm_cvtpd_ps(Crossfeed2(lr));
        _mm_store_ss(cl + i, c);
        _mm_store_ss(cr + i, _mm_shuffle_ps(c, c, 1));
    }
    float* over = FOver32[0];
    TKSQUpDownsampling::UpsampleStereoBlock32(rl, rr, cl, cr, over, n, &FWSCoeffs); // shaped, as Singles

    // Single arithmetic where it gives the bits of the double expression rounded once: the sum of two
    // Singles rounds to the same Single either way (halving is exact), and so does the product of two
    // Singles (exact in double).
    const __m128 half = _mm_set1_ps(Half32);
    for (i = 0; i < n; i += 2) {
        const __m128 a = _mm_load_ps(over + 4 * i);     // l0 r0 l1 r1 of frame i
        const __m128 b = _mm_load_ps(over + 4 * i + 4); // ... of frame i + 1 (past the chunk: unused)
        const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_store_ps(FDetector32 + 2 * i, _mm_mul_ps(_mm_add_ps(left, right), half));
    }
    FHighpass->ProcessBlock32(FDetector32, FHighpassNoise, kOversampling * n);
    FCompressor->InputSampleBlock(FDetector32, FGains, kOversampling * n);
    const __m128d makeUp = _mm_set1_pd(FCompressor->MakeUpGain());
    for (i = 0; i < n; i += 2) { // a frame past an odd chunk's end is computed and not used
        float* frame = over + 4 * i;
        const __m128 gs = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(makeUp, _mm_load_pd(FGains + 2 * i))),
                                        _mm_cvtpd_ps(_mm_mul_pd(makeUp, _mm_load_pd(FGains + 2 * i + 2))));
        // the gains as Singles: g0 g1 of frame i, g0 g1 of frame i + 1
        _mm_store_ps(frame, _mm_mul_ps(_mm_unpacklo_ps(gs, gs), _mm_load_ps(frame)));
        _mm_store_ps(frame + 4, _mm_mul_ps(_mm_unpackhi_ps(gs, gs), _mm_load_ps(frame + 4)));
    }
    TKSQUpDownsampling::DownsampleStereoBlock32(rl, rr, over, outL, outR, n);
}

void TVeltrasonicCompressorSignalPath::Blocks64Stereo(const double* inL, const double* inR, double* outL,
                                                      double* outR, std::int32_t n) noexcept
{
    ReserveNoise(n, 2);
    TKSQUpDownsampling& rl = *FResampler[0];
    TKSQUpDownsampling& rr = *FResampler[1];
    double* cl = FIn64[0];
    double* cr = FIn64[1];
    for (std::int32_t i = 0; i < n; ++i) {
        const __m128d c = Crossfeed2(NoisyInput2(LoadPair(inL + i, inR + i), _mm_load_pd(FNoise + 2 * i)));
        _mm_storel_pd(cl + i, c);
        _mm_storeh_pd(cr + i, c);
    }
    double* over = FOver64[0];
    TKSQUpDownsampling::UpsampleStereoBlock64(rl, rr, cl, cr, over, n, &FWSCoeffs);
    for (std::int32_t i = 0; i < n; ++i)
        _mm_store_pd(FDetector64 + 2 * i, DetectorMean2(_mm_load_pd(over + 4 * i), _mm_load_pd(over + 4 * i + 2)));
    FHighpass->ProcessBlock64(FDetector64, FHighpassNoise, kOversampling * n);
    FCompressor->InputSampleBlock(FDetector64, FGains, kOversampling * n);
    const __m128d makeUp = _mm_set1_pd(FCompressor->MakeUpGain());
    for (std::int32_t i = 0; i < n; ++i) {
        double* frame = over + 4 * i; // l0 r0 l1 r1
        const __m128d gg = _mm_mul_pd(makeUp, _mm_load_pd(FGains + 2 * i));
        _mm_store_pd(frame, _mm_mul_pd(_mm_unpacklo_pd(gg, gg), _mm_load_pd(frame)));
        _mm_store_pd(frame + 2, _mm_mul_pd(_mm_unpackhi_pd(gg, gg), _mm_load_pd(frame + 2)));
    }
    TKSQUpDownsampling::DownsampleStereoBlock64(rl, rr, over, outL, outR, n);
}

// ---------------------------------------------------------------------------------------------------------
// Frame by frame

void TVeltrasonicCompressorSignalPath::Frames32Mono(const float* input, float* output, std::int32_t n) noexcept
{
    ReserveNoise(n, 1);
    TKSQUpDownsampling& r = *FResampler[0];
    TFirstOrderLowcutFilter& hp = *FHighpass;
    TLightweightSoftKneeCompressor& comp = *FCompressor;
    const TCubicShaper shaper = FWSCoeffs;
    const double makeUp = comp.MakeUpGain();
    const float* hpNoise = FHighpassNoise;
    for (std::int32_t i = 0; i < n; ++i) {
        const float x = KSQ_ToSingle(NoisyInput(input[i], FNoise[i]));
        float s[2];
        r.Upsample32(x, s);
        s[0] = shaper.Process32(s[0]);
        s[1] = shaper.Process32(s[1]);
        const float h0 = hp.ProcessSample32(s[0], hpNoise[2 * i]); // in this order: one recursion
        const float h1 = hp.ProcessSample32(s[1], hpNoise[2 * i + 1]);
        double g[2];
        comp.InputSamplePair(h0, h1, g);
        s[0] = KSQ_ToSingle(makeUp * g[0] * s[0]);
        s[1] = KSQ_ToSingle(makeUp * g[1] * s[1]);
        output[i] = r.Downsample32(s);
    }
}

void TVeltrasonicCompressorSignalPath::Frames64Mono(const double* input, double* output, std::int32_t n) noexcept
{
    ReserveNoise(n, 1);
    TKSQUpDownsampling& r = *FResampler[0];
    TFirstOrderLowcutFilter& hp = *FHighpass;
    TLightweightSoftKneeCompressor& comp = *FCompressor;
    const TCubicShaper shaper = FWSCoeffs;
    const double makeUp = comp.MakeUpGain();
    const float* hpNoise = FHighpassNoise;
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = KSQ_ToSingle(NoisyInput(input[i], FNoise[i]));
        double s[2];
        r.Upsample64(x, s);
        s[0] = shaper.Process64(s[0]);
        s[1] = shaper.Process64(s[1]);
        const double h0 = hp.ProcessSample64(s[0], hpNoise[2 * i]);
        const double h1 = hp.ProcessSample64(s[1], hpNoise[2 * i + 1]);
        double g[2];
        comp.InputSamplePair(h0, h1, g);
        s[0] = makeUp * g[0] * s[0];
        s[1] = makeUp * g[1] * s[1];
        output[i] = r.Downsample64(s);
    }
}

void TVeltrasonicCompressorSignalPath::Frames32Stereo(const float* inL, const float* inR, float* outL, float* outR,
                                                      std::int32_t n) noexcept
{
    ReserveNoise(n, 2);
    TKSQUpDownsampling& rl = *FResampler[0];
    TKSQUpDownsampling& rr = *FResampler[1];
    TFirstOrderLowcutFilter& hp = *FHighpass;
    TLightweightSoftKneeCompressor& comp = *FCompressor;
    const TCubicShaper shaper = FWSCoeffs;
    const __m128d makeUp = _mm_set1_pd(comp.MakeUpGain());
    const float* hpNoise = FHighpassNoise;
    for (std::int32_t i = 0; i < n; ++i) {
        const __m128d lr = RoundToSingle2(NoisyInput2(LoadPair(inL + i, inR + i), _mm_load_pd(FNoise + 2 * i)));
        const __m128 c = _mm_cvtpd_ps(Crossfeed2(lr));
        float l[2], rgt[2];
        rl.Upsample32(_mm_cvtss_f32(c), l);
        rr.Upsample32(_mm_cvtss_f32(_mm_shuffle_ps(c, c, 1)), rgt);
        const __m128d x0 = RoundToSingle2(shaper.Process2(_mm_set_pd(rgt[0], l[0])));
        const __m128d x1 = RoundToSingle2(shaper.Process2(_mm_set_pd(rgt[1], l[1])));
        const __m128 det = _mm_cvtpd_ps(DetectorMean2(x0, x1));
        const float h0 = hp.ProcessSample32(_mm_cvtss_f32(det), hpNoise[2 * i]);
        const float h1 = hp.ProcessSample32(_mm_cvtss_f32(_mm_shuffle_ps(det, det, 1)), hpNoise[2 * i + 1]);
        double g[2];
        comp.InputSamplePair(h0, h1, g);
        const __m128d gs = RoundToSingle2(_mm_mul_pd(makeUp, _mm_loadu_pd(g))); // the gains as Singles
        const __m128 y0 = _mm_cvtpd_ps(_mm_mul_pd(_mm_unpacklo_pd(gs, gs), x0));
        const __m128 y1 = _mm_cvtpd_ps(_mm_mul_pd(_mm_unpackhi_pd(gs, gs), x1));
        l[0] = _mm_cvtss_f32(y0);
        rgt[0] = _mm_cvtss_f32(_mm_shuffle_ps(y0, y0, 1));
        l[1] = _mm_cvtss_f32(y1);
        rgt[1] = _mm_cvtss_f32(_mm_shuffle_ps(y1, y1, 1));
        outL[i] = rl.Downsample32(l);
        outR[i] = rr.Downsample32(rgt);
    }
}

void TVeltrasonicCompressorSignalPath::Frames64Stereo(const double* inL, const double* inR, double* outL,
                                                      double* outR, std::int32_t n) noexcept
{
    ReserveNoise(n, 2);
    TKSQUpDownsampling& rl = *FResampler[0];
    TKSQUpDownsampling& rr = *FResampler[1];
    TFirstOrderLowcutFilter& hp = *FHighpass;
    TLightweightSoftKneeCompressor& comp = *FCompressor;
    const TCubicShaper shaper = FWSCoeffs;
    const __m128d makeUp = _mm_set1_pd(comp.MakeUpGain());
    const float* hpNoise = FHighpassNoise;
    for (std::int32_t i = 0; i < n; ++i) {
        const __m128d c = Crossfeed2(NoisyInput2(LoadPair(inL + i, inR + i), _mm_load_pd(FNoise + 2 * i)));
        double l[2], rgt[2];
        rl.Upsample64(_mm_cvtsd_f64(c), l);
        rr.Upsample64(_mm_cvtsd_f64(_mm_unpackhi_pd(c, c)), rgt);
        const __m128d x0 = shaper.Process2(_mm_set_pd(rgt[0], l[0]));
        const __m128d x1 = shaper.Process2(_mm_set_pd(rgt[1], l[1]));
        const __m128d det = DetectorMean2(x0, x1);
        const double h0 = hp.ProcessSample64(_mm_cvtsd_f64(det), hpNoise[2 * i]);
        const double h1 = hp.ProcessSample64(_mm_cvtsd_f64(_mm_unpackhi_pd(det, det)), hpNoise[2 * i + 1]);
        double g[2];
        comp.InputSamplePair(h0, h1, g);
        const __m128d gg = _mm_mul_pd(makeUp, _mm_loadu_pd(g));
        const __m128d y0 = _mm_mul_pd(_mm_unpacklo_pd(gg, gg), x0);
        const __m128d y1 = _mm_mul_pd(_mm_unpackhi_pd(gg, gg), x1);
        _mm_storel_pd(l, y0);
        _mm_storeh_pd(rgt, y0);
        _mm_storel_pd(l + 1, y1);
        _mm_storeh_pd(rgt + 1, y1);
        outL[i] = rl.Downsample64(l);
        outR[i] = rr.Downsample64(rgt);
    }
}
