// The compressor's block routines: the frame loops of the signal path and their stages, private to the files
// that compile them (VeltrasonicCompressorSignalPath.cpp for the SSE2 and AVX2 forms,
// VeltrasonicCompressorSignalPathWide512.cpp for the wide form again with the AVX-512 registers).
// Everything here has internal linkage, so each file compiles its own copy. The includer defines
// KSQ_LOOP_WIDE_ISA, the instruction sets of the wide form (a target attribute's string).
#pragma once

#include <cstring>
#include <limits>

#include "dsp/KSQ_Lanes.h"
#if KSQ_WIDE_PATH
#include <immintrin.h>
#endif

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_SampleFormats.h"
#include "plugin/VeltrasonicCompressorSignalPath.h"
#include "plugin/VeltrasonicCompressorSignalPathPrecision.h"

#ifndef KSQ_LOOP_WIDE_ISA
#error "define KSQ_LOOP_WIDE_ISA before including this file"
#endif
// KSQ_LOOP_512: 1 when KSQ_LOOP_WIDE_ISA has AVX-512 (F, VL, DQ): stage A's pre-pass then runs on eight lanes,
// and the stereo loop shapes and gains two frames in one register.
#ifndef KSQ_LOOP_512
#define KSQ_LOOP_512 0
#endif
/** Marks a function of the wide form, compiled for KSQ_LOOP_WIDE_ISA. */
#define KSQ_LOOP_WIDE __attribute__((target(KSQ_LOOP_WIDE_ISA)))

// How the routines run: one loop over the frames of a call in which every stage of the signal path works on
// a different frame, so that the recursions of different stages (the up-sampler's filter, the high-pass,
// the compressor's envelope, the down-sampler's filter) are independent within one iteration and overlap
// in the processor instead of each pass waiting on its own chain; the long chain of the compressor's
// curve is cut into three pieces. Stage X of iteration i works on frame i - lag(X):
//   A   lag 0:      noisy input (stereo: and crossfeed), up-sampling, shaping
//   B   kLagB:      detector (stereo: mean of both channels) through the high-pass, envelope steps
//   C1  kLagC1:     the curve's first stage (log2 and the terms of the square root)
//   C2  kLagC2:     its second stage (square root, exponent)
//   C3  kLagC3:     the power of two, the gain factor, the gained samples as the down-sampler takes them
//   D   kDepth:     down-sampling to the output
// A stage takes what an earlier one left for its frame in the chunk's frame buffers (TFrames); the lags
// leave each producer at least an iteration (the wide routines: a pair of iterations) to finish, so the
// processor need not hold several iterations in flight waiting for a result. The first and last kDepth
// iterations of a call run the stages that have a frame; the middle runs all of them with the stages
// known when compiling.
//
// The mono routine runs each of its filters with the two sections in the lanes, one sample apart (the
// up-sampler's output of a frame's second sample comes out in the next iteration); the stereo routine runs
// each filter of both channels in the lanes. The wide routines (AVX2, and the same built again for
// AVX-512) run the middle two iterations at a time: all four filters of a channel layout in the four lanes
// of one register, and the curve stages on two frames at once. Before a chunk's iterations they do stage
// A's work up to the up-sampler's input for all the chunk's frames, four lanes a time (eight in the AVX-512
// build; PrepareUpInputs): it depends on nothing but the input and the noise, and taken out of the loop it
// no longer holds back the recursions there (nor costs the first iterations of a call their frame-by-frame
// form of it). The AVX-512 build also shapes and gains a pair's two frames in
// one register. What bounds the loop is how much waiting work the processor can hold, more than any one
// chain or unit: where the detector's steps sit between the filters' runs, how far D trails C3, and every
// long-latency rounding to Single each moved the time per frame by 3 to 25 % (bench/README.md has the
// measurements); the 32-bit routines' roundings are most of what they do beyond the 64-bit ones.
//
// Every filter, the high-pass and the envelope see the same inputs in the same order as in a frame-by-frame
// walk through the DSP objects' single-sample calls, with the same operations; the routines only
// interleave the work of different filters and frames, so their output is that walk's bit for bit (the
// plug-in tests hold every form to it, over calls of many lengths).

namespace {

using TPath = TVeltrasonicCompressorSignalPath;

static_assert(TPath::kOversampling == 2 && TPath::kResamplerOrder == 4,
              "the routines run the resamplers' lanes of order-4 filters at factor 2");

constexpr std::int32_t kUp = TKSQUpDownsampling::kUpFilter;
constexpr std::int32_t kDown = TKSQUpDownsampling::kDownFilter;
// How many iterations each stage runs behind stage A. B takes the up-sampler's output of two iterations (mono);
// the wide routines run each curve stage on two frames every other iteration, so the stages after B are at
// least two apart (the later of the two frames is then always from an earlier pair of iterations), three
// around C2, whose two divisions make the longest chain. The wide routines run the down-sampler in the same
// registers as the up-sampler, so the up-sampler's recursion waits for each gained sample D takes: the whole
// chain from A to C3's result has to fit in kDepth iterations, and D needs two pairs of iterations after C3
// (with D one pair after C3 every routine took 15 to 25 % longer per frame; with B two iterations after A,
// 3 to 5 %).
// Closer lags leave the processor waiting on results with several iterations in flight (about twice the
// time per frame with all stages one apart); each lag costs one more iteration at the end of every call.
constexpr std::int32_t kLagB = 3;
constexpr std::int32_t kLagC1 = 5;
constexpr std::int32_t kLagC2 = 8;
constexpr std::int32_t kLagC3 = 11;
/** Iterations from stage A to stage D (the frame D works on is this many behind A's). */
constexpr std::int32_t kDepth = 15;
/** Whether the wide routines step B's detector samples between the filters' runs, which lets the processor
    overlap the two; not in the 32-bit x86 build, whose eight vector registers cannot hold both at once
    (there the steps follow the runs: 3 % faster in mono, no different in stereo). */
#if defined(__i386__)
constexpr bool kDetectorBetweenRuns = false;
#else
constexpr bool kDetectorBetweenRuns = true;
#endif
/** Frames before a chunk's first iteration whose results the chunk's later stages still take. */
constexpr std::int32_t kHistory = kDepth;

// ---- the noisy input ----------------------------------------------------------------------------------------

/** Input part of the noisy input on double lanes: NaN and infinities become 0, any other value is clamped
    to ±kInputLimit, so no later stage can overflow. */
inline __m128d CleanInput2(__m128d input) noexcept
{
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d finite =
        _mm_cmplt_pd(_mm_and_pd(input, absMask), _mm_set1_pd(std::numeric_limits<double>::infinity()));
    const __m128d limit = _mm_set1_pd(TPath::kInputLimit);
    const __m128d clamped = _mm_min_pd(_mm_max_pd(input, _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
    return _mm_and_pd(clamped, finite);
}

/** noise · amplitude, held as the noisy input is held (a Single in every routine that holds the noisy input
    as one), + the cleaned input; the caller holds the sum again. The noise product is never -0, so adding
    +0 leaves it unchanged. */
template <typename THold>
inline __m128d AddNoise2(__m128d cleaned, __m128d noise) noexcept
{
    return _mm_add_pd(THold::Hold2(_mm_mul_pd(noise, _mm_set1_pd(static_cast<double>(TPath::kNoiseAmplitude)))),
                      cleaned);
}

#if KSQ_WIDE_PATH
/** CleanInput2 on four lanes. */
KSQ_LOOP_WIDE inline __m256d CleanInput4(__m256d input) noexcept
{
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(input, absMask),
                                         _mm256_set1_pd(std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
    const __m256d limit = _mm256_set1_pd(TPath::kInputLimit);
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(input, _mm256_sub_pd(_mm256_setzero_pd(), limit)), limit);
    return _mm256_and_pd(clamped, finite);
}

/** AddNoise2 on four lanes. */
template <typename THold>
KSQ_LOOP_WIDE inline __m256d AddNoise4(__m256d cleaned, __m256d noise) noexcept
{
    return _mm256_add_pd(
        THold::Hold4(_mm256_mul_pd(noise, _mm256_set1_pd(static_cast<double>(TPath::kNoiseAmplitude)))), cleaned);
}

/** AddNoise4 and its hold for four Single inputs, in Single arithmetic: the noise product held as a Single
    (the draws carry 32 significant bits, so it is rounded in double first), + the cleaned input. The sum of
    two Singles rounded once to Single is the double sum rounded to Single (53 >= 2 · 24 + 2 bits), and the
    clamp and the NaN test give the same Singles, so this is the held noisy input without widening the
    inputs first. */
KSQ_LOOP_WIDE inline __m128 HeldNoisyInputSingles4(__m128 input, __m256d draws) noexcept
{
    static_assert(static_cast<double>(static_cast<float>(TPath::kInputLimit)) == TPath::kInputLimit);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 finite = _mm_cmplt_ps(_mm_and_ps(input, absMask), _mm_set1_ps(std::numeric_limits<float>::infinity()));
    const __m128 limit = _mm_set1_ps(static_cast<float>(TPath::kInputLimit));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(input, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
    const __m128 noise =
        _mm256_cvtpd_ps(_mm256_mul_pd(draws, _mm256_set1_pd(static_cast<double>(TPath::kNoiseAmplitude))));
    return _mm_add_ps(noise, _mm_and_ps(clamped, finite));
}

/** The up-sampler's scaled input of a frame's first sample from the held noisy input x (2 · x restores the
    zero-stuffed level; 2 · x is exact, so x + x gives the same), four lanes. */
template <class F>
KSQ_LOOP_WIDE inline __m256d ResamplerFirstInput4(__m256d x2, __m256d gain) noexcept
{
    return _mm256_mul_pd(
        _mm256_add_pd(_mm256_add_pd(x2, _mm256_set1_pd(F::kOffset)), _mm256_set1_pd(kFilterInputOffset)), gain);
}

#if KSQ_LOOP_512
/** A hold on eight lanes. */
template <typename THold>
KSQ_LOOP_WIDE inline __m512d Hold8(__m512d x) noexcept
{
    if constexpr (THold::kRounds)
        return _mm512_cvtps_pd(_mm512_cvtpd_ps(x));
    else
        return x;
}

/** CleanInput2 on eight lanes. */
KSQ_LOOP_WIDE inline __m512d CleanInput8(__m512d input) noexcept
{
    const __m512d limit = _mm512_set1_pd(TPath::kInputLimit);
    const __mmask8 finite =
        _mm512_cmp_pd_mask(_mm512_abs_pd(input), _mm512_set1_pd(std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
    return _mm512_maskz_mov_pd(finite,
                               _mm512_min_pd(_mm512_max_pd(input, _mm512_sub_pd(_mm512_setzero_pd(), limit)), limit));
}

/** AddNoise2 on eight lanes. */
template <typename THold>
KSQ_LOOP_WIDE inline __m512d AddNoise8(__m512d cleaned, __m512d noise) noexcept
{
    return _mm512_add_pd(
        Hold8<THold>(_mm512_mul_pd(noise, _mm512_set1_pd(static_cast<double>(TPath::kNoiseAmplitude)))), cleaned);
}

/** HeldNoisyInputSingles4 on eight lanes. */
KSQ_LOOP_WIDE inline __m256 HeldNoisyInputSingles8(__m256 input, __m512d draws) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(input, absMask),
                                        _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ);
    const __m256 limit = _mm256_set1_ps(static_cast<float>(TPath::kInputLimit));
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(input, _mm256_sub_ps(_mm256_setzero_ps(), limit)), limit);
    const __m256 noise =
        _mm512_cvtpd_ps(_mm512_mul_pd(draws, _mm512_set1_pd(static_cast<double>(TPath::kNoiseAmplitude))));
    return _mm256_add_ps(noise, _mm256_and_ps(clamped, finite));
}

/** ResamplerInputs4 on eight lanes. */
template <class F>
KSQ_LOOP_WIDE inline __m512d ResamplerInputs8(__m512d gained, __m512d offsets, __m512d gain) noexcept
{
    return _mm512_mul_pd(_mm512_add_pd(_mm512_add_pd(gained, offsets), _mm512_set1_pd(kFilterInputOffset)), gain);
}

/** ResamplerFirstInput4 on eight lanes. */
template <class F>
KSQ_LOOP_WIDE inline __m512d ResamplerFirstInput8(__m512d x2, __m512d gain) noexcept
{
    return _mm512_mul_pd(
        _mm512_add_pd(_mm512_add_pd(x2, _mm512_set1_pd(F::kOffset)), _mm512_set1_pd(kFilterInputOffset)), gain);
}
#endif
#endif

/** The down-sampler's scaled inputs of a frame's two gained samples in the two lanes (first, second), each
    as ResamplerFirstInput / ResamplerLaterInput give it (x - offset is x + -offset). */
template <class F>
inline __m128d ResamplerPairInputs(__m128d gained, __m128d gain) noexcept
{
    return _mm_mul_pd(
        _mm_add_pd(_mm_add_pd(gained, _mm_set_pd(-F::kOffset, F::kOffset)), _mm_set1_pd(kFilterInputOffset)), gain);
}
#if KSQ_WIDE_PATH
/** The same on four lanes, with the offsets given per lane (+ for a first sample, - for a second). */
template <class F>
KSQ_LOOP_WIDE inline __m256d ResamplerInputs4(__m256d gained, __m256d offsets, __m256d gain) noexcept
{
    return _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(gained, offsets), _mm256_set1_pd(kFilterInputOffset)), gain);
}
#endif

/** Two Singles from p (any alignment of a float array) into the low half of a register. */
inline __m128 LoadTwoSingles(const float* p) noexcept
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// ---- the stages' shared pieces -----------------------------------------------------------------------------

/** The detector's recursions: the high-pass and the envelope. */
struct TDetectorRecursions
{
    TFirstOrderLowcutFilter::TStepper& Highpass;
    TLightweightSoftKneeCompressor::TEnvelope& Envelope;
};

/** One detector sample (lane 0) through the high-pass, its output held as the high-pass's form gives it,
    and through the envelope; returns the envelope (lane 0). */
template <typename TPrecision>
[[gnu::always_inline]] inline __m128d DetectorStep(TDetectorRecursions r, __m128d detector, double offset) noexcept
{
    using TForm = typename TPrecision::Form;
    return r.Envelope.Step(TForm::Hold2(_mm_set1_pd(r.Highpass.Step(_mm_cvtsd_f64(detector), offset))));
}

/** A frame's two detector samples (lanes) through the high-pass, each output held as the high-pass's form
    gives it, then through the envelope; returns the two envelopes. offsets: the samples' reserved noise
    offsets, widened. */
template <typename TPrecision>
[[gnu::always_inline]] inline __m128d DetectorSteps(TDetectorRecursions r, __m128d detector,
                                                    const double* offsets) noexcept
{
    const __m128d p0 = DetectorStep<TPrecision>(r, detector, offsets[0]);
    const __m128d p1 = DetectorStep<TPrecision>(r, _mm_unpackhi_pd(detector, detector), offsets[1]);
    return _mm_unpacklo_pd(p0, p1);
}

/** Which stages iteration i of a call of n frames runs, and which of them meet the call's first or last
    frame (the up-sampler's pipe fills at frame 0 and drains after frame n - 1, the down-sampler's fills at
    frame 0). */
struct TStages
{
    bool A, AFirst, ADrain, B, C1, C2, C3, D, DFirst;
    /** A stage lag iterations behind A has a frame in iterations lag .. n - 1 + lag. */
    static constexpr bool Has(std::int32_t lag, std::int32_t i, std::int32_t n) noexcept
    {
        return i >= lag && i <= n - 1 + lag;
    }
    static constexpr TStages Of(std::int32_t i, std::int32_t n) noexcept
    {
        return {Has(0, i, n),      i == 0,
                i == n && n > 0,   Has(kLagB, i, n),
                Has(kLagC1, i, n), Has(kLagC2, i, n),
                Has(kLagC3, i, n), Has(kDepth, i, n),
                i == kDepth};
    }
};

/** The stages as constants, for the iterations of the long middle of a call, which run all of them. */
template <TStages S>
struct TStagesOf
{
    static constexpr bool A = S.A, AFirst = S.AFirst, ADrain = S.ADrain, B = S.B, C1 = S.C1, C2 = S.C2, C3 = S.C3,
                          D = S.D, DFirst = S.DFirst;
};
constexpr std::int32_t kLong = 1000;  // a call length with a middle
using TMiddle = TStagesOf<TStages::Of(kDepth + 1, kLong)>;
static_assert(TMiddle::A && TMiddle::B && TMiddle::C1 && TMiddle::C2 && TMiddle::C3 && TMiddle::D && !TMiddle::AFirst &&
              !TMiddle::ADrain && !TMiddle::DFirst);

/** The FastRandom draws of stage A and the high-pass offsets of stage B for the iterations of one chunk. */
template <std::int32_t Channels>
struct TChunkNoise
{
    static constexpr std::int32_t kIterations = TPath::kChunkFrames;
    alignas(16) double Draws[Channels * kIterations];
    alignas(16) float Offsets32[TPath::kOversampling * kIterations];  // as reserved
    alignas(16) double Offsets[TPath::kOversampling * kIterations];   // widened
    std::int32_t FirstA = 0;                                          // frame of Draws[0]
    std::int32_t FirstB = 0;                                          // frame of Offsets[0]

    /** Reserves the noise of iterations first .. first + count - 1 of a call of n frames (wide: the draws
        with AVX2, the same values). */
    template <bool Wide>
    void Reserve(std::int32_t first, std::int32_t count, std::int32_t n) noexcept
    {
        const std::int32_t endA = first + count < n ? first + count : n;
        FirstA = first;
        if (endA > first)
        {
            // Frame after frame, left before right.
#if KSQ_WIDE_PATH
            if constexpr (Wide)
                FastRandomBlockWide(Draws, Channels * (endA - first));
            else
#endif
                FastRandomBlock(Draws, Channels * (endA - first));
        }
        FirstB = first >= kLagB ? first - kLagB : 0;
        const std::int32_t endB = first + count - kLagB < n ? first + count - kLagB : n;
        if (endB > FirstB)
        {
            const std::int32_t count2 = TPath::kOversampling * (endB - FirstB);  // even
            TFirstOrderLowcutFilter::ReserveNoiseOffsets(Offsets32, count2);
            for (std::int32_t k = 0; k < count2; ++k)  // exact; the compiler widens as many at once as it can
                Offsets[k] = static_cast<double>(Offsets32[k]);
        }
    }
};

/**
 * The stages' results by frame, for the iterations of one chunk and the kHistory frames before it: what a
 * stage hands on waits there for the stage that takes it. Frame f of the chunk whose first iteration is
 * `first` sits at [f - first + kHistory]; so in iteration i (j = i - first) a stage lag iterations behind A
 * finds its frame at [j + kHistory - lag]. Slide moves the last kHistory frames to the front for the next
 * chunk. Shaped holds a frame's shaped pair (stereo: the first and the second sample's).
 */
template <std::int32_t Channels>
struct TFrames
{
    using TCurveTerms = TLightweightSoftKneeCompressor::TCurveTerms;
    static constexpr std::int32_t kSize = kHistory + TPath::kChunkFrames;
    alignas(16) __m128d Shaped[kSize][Channels];
    alignas(16) __m128d UpOut[kSize];  // mono: what A gets in iteration i (the second sample of frame i - 1, the
                                       // first of frame i), shaped; B pairs them up into Shaped
    alignas(16) __m128d Peaks[kSize];
    alignas(16) __m128d TermsT[kSize];  // the curve's first stage: t and r
    alignas(16) __m128d TermsR[kSize];
    alignas(16) __m128d Exponent[kSize];
    // The gained samples as the down-sampler takes them: offsets added (the first sample +, the second -) and
    // times its input gain (mono: (first, second); stereo: [0] the first samples, [1] the second, each
    // (left, right)).
    alignas(16) __m128d DownIn[kSize][Channels];
    // The wide routines' stage A ahead of the loop: the up-samplers' scaled input of each frame's first
    // sample (stereo: left, right) for the middle iterations of a chunk, at [j · Channels].
    alignas(16) double UpIn[TPath::kChunkFrames * Channels];

    static constexpr std::int32_t At(std::int32_t j, std::int32_t lag) noexcept { return j + kHistory - lag; }
    /** Curve stage C1 of iteration j: the terms of the frame kLagC1 behind A (mono and stereo alike). */
    [[gnu::always_inline]] void CurveTerms(const TLightweightSoftKneeCompressor::TLaneFactors& factors,
                                           std::int32_t j) noexcept
    {
        const std::int32_t k = At(j, kLagC1);
        const TCurveTerms terms = TLightweightSoftKneeCompressor::Terms2(factors, Peaks[k]);
        TermsT[k] = terms.T;
        TermsR[k] = terms.R;
    }
    /** Curve stage C2 of iteration j: the exponent of the frame kLagC2 behind A. */
    [[gnu::always_inline]] void CurveExponent(std::int32_t j) noexcept
    {
        const std::int32_t k = At(j, kLagC2);
        Exponent[k] = TLightweightSoftKneeCompressor::Exponent2({TermsT[k], TermsR[k]});
    }
    void Slide() noexcept
    {
        constexpr std::int32_t from = kSize - kHistory;
        std::memmove(Shaped, Shaped + from, sizeof(Shaped[0]) * kHistory);
        std::memmove(UpOut, UpOut + from, sizeof(UpOut[0]) * kHistory);
        std::memmove(Peaks, Peaks + from, sizeof(Peaks[0]) * kHistory);
        std::memmove(TermsT, TermsT + from, sizeof(TermsT[0]) * kHistory);
        std::memmove(TermsR, TermsR + from, sizeof(TermsR[0]) * kHistory);
        std::memmove(Exponent, Exponent + from, sizeof(Exponent[0]) * kHistory);
        std::memmove(DownIn, DownIn + from, sizeof(DownIn[0]) * kHistory);
    }
};

#if KSQ_WIDE_PATH
/**
 * The curve stages C1, C2, C3 of the two frames that iterations j - 1 and j would run them on, in the four
 * lanes: returns the two frames' gain factors (make-up · gain, held), frame k - 1's in the low half;
 * lastGains gets the later frame's gains.
 */
template <typename TPrecision, std::int32_t Channels>
[[gnu::always_inline]] KSQ_LOOP_WIDE inline __m256d CurvePair(const TLightweightSoftKneeCompressor::TLaneFactors& f,
                                                              __m128d makeUp, std::int32_t j, TFrames<Channels>& ring,
                                                              __m128d& lastGains) noexcept
{
    {
        const std::int32_t k = ring.At(j, kLagC1);
        const TLightweightSoftKneeCompressor::TCurveTerms4 terms = TLightweightSoftKneeCompressor::Terms4(
            f, _mm256_loadu_pd(reinterpret_cast<const double*>(&ring.Peaks[k - 1])));
        _mm256_storeu_pd(reinterpret_cast<double*>(&ring.TermsT[k - 1]), terms.T);
        _mm256_storeu_pd(reinterpret_cast<double*>(&ring.TermsR[k - 1]), terms.R);
    }
    {
        const std::int32_t k = ring.At(j, kLagC2);
        _mm256_storeu_pd(reinterpret_cast<double*>(&ring.Exponent[k - 1]),
                         TLightweightSoftKneeCompressor::Exponent4(
                             _mm256_loadu_pd(reinterpret_cast<const double*>(&ring.TermsT[k - 1])),
                             _mm256_loadu_pd(reinterpret_cast<const double*>(&ring.TermsR[k - 1]))));
    }
    const std::int32_t k = ring.At(j, kLagC3);
    const __m256d gains =
        TLightweightSoftKneeCompressor::Power4(_mm256_loadu_pd(reinterpret_cast<const double*>(&ring.Exponent[k - 1])));
    lastGains = _mm256_extractf128_pd(gains, 1);
    return TPrecision::GainFactor::Hold4(_mm256_mul_pd(_mm256_set_m128d(makeUp, makeUp), gains));
}
#endif

/**
 * The mono routine's state for one call: the objects' recursions in registers (the stages' results in the
 * rings).
 */
template <typename TPrecision>
struct TMonoPipe
{
    using T = typename TPrecision::T;
    using F = typename TPrecision::Format;

    TKSQUpDownsampling::TFilterPipe Up;
    TKSQUpDownsampling::TFilterPipe Down;
    TFirstOrderLowcutFilter::TStepper Highpass;
    TLightweightSoftKneeCompressor::TEnvelope Envelope;
    TLightweightSoftKneeCompressor::TLaneFactors Factors;
    TCubicShaper Shaper;
    __m128d MakeUp;
    double UpSecond;                   // the up-sampler's scaled input of the stuffed zero, the same for every frame
    __m128d Gains = _mm_setzero_pd();  // C3's last gains

    TMonoPipe(TKSQUpDownsampling& r, const TFirstOrderLowcutFilter& highpass,
              const TLightweightSoftKneeCompressor& compressor, const TCubicShaper& shaper) noexcept
        : Up(r, kUp), Down(r, kDown), Highpass(highpass), Envelope(compressor), Factors(compressor.BlockFactors()),
          Shaper(shaper), MakeUp(_mm_set1_pd(compressor.MakeUpGain())), UpSecond(ResamplerLaterInput<F>(0.0, Up.Gain()))
    {}

    const T* Input = nullptr;
    T* Output = nullptr;
    /** Whether ring.UpIn holds the up-sampler's inputs of the chunk's frames (the wide routines prepare them). */
    bool UpInReady = false;

    /** Stage B of iteration i: the shaped pair through the high-pass (the signal itself is not high-passed) to
        the envelope, on the recursions given (the pipe's, or the wide routine's copies in registers). */
    [[gnu::always_inline]] static inline void StepDetector(TDetectorRecursions r, std::int32_t i, std::int32_t j,
                                                           const TChunkNoise<1>& noise, TFrames<1>& ring) noexcept
    {
        const std::int32_t f = i - kLagB;
        const std::int32_t k = ring.At(j, kLagB);
        ring.Peaks[k] = DetectorSteps<TPrecision>(r, ShapedPair(ring, k),
                                                  noise.Offsets + TPath::kOversampling * (f - noise.FirstB));
    }
    /** The shaped pair (first, second) of the frame at ring index k, from A's outputs of its iteration and
        the next, kept for C3. */
    [[gnu::always_inline]] static inline __m128d ShapedPair(TFrames<1>& ring, std::int32_t k) noexcept
    {
        const __m128d pair = _mm_shuffle_pd(ring.UpOut[k], ring.UpOut[k + 1], 1);
        ring.Shaped[k][0] = pair;
        return pair;
    }

    /** Iteration i with the stages given (TStages, or TStagesOf whose constant flags fold the tests away). */

    template <typename TS>
    [[gnu::always_inline]] inline void Step(TS s, std::int32_t i, std::int32_t j, const TChunkNoise<1>& noise,
                                            TFrames<1>& ring) noexcept
    {
        const T* input = Input;
        T* output = Output;
        // A: frame i into the up-sampler; out come the second sample of frame i - 1 and the first of frame i
        // (after the call's last frame the pipe is drained for the second sample of frame n - 1).
        if (s.A || s.ADrain)
        {
            double previousSecond = 0.0, first = 0.0;
            if (s.A)
            {
                double u;
                if (UpInReady)
                    u = ring.UpIn[j];
                else
                {
                    const __m128d noisy = TPrecision::NoisyInput::Hold2(AddNoise2<typename TPrecision::NoisyInput>(
                        CleanInput2(F::Load1(input + i)), _mm_load_sd(noise.Draws + (i - noise.FirstA))));
                    const double x = _mm_cvtsd_f64(noisy);
                    u = ResamplerFirstInput<F>(2.0 * x, Up.Gain());  // 2 · x restores the zero-stuffed level
                }
                if (s.AFirst)
                    Up.Fill(u);
                else
                    previousSecond = Up.Step(u);
                first = Up.Step(UpSecond);
            }
            else
            {
                previousSecond = Up.Drain();
                first = previousSecond;  // (not kept: there is no frame n)
            }
            const __m128d shaped =
                TPrecision::Shaped::Hold2(Shaper.Process2(F::Round2(_mm_set_pd(first, previousSecond))));
            ring.UpOut[ring.At(j, 0)] = shaped;
        }
        if (s.B)
            StepDetector({Highpass, Envelope}, i, j, noise, ring);
        if (s.C1)
            ring.CurveTerms(Factors, j);
        if (s.C2)
            ring.CurveExponent(j);
        if (s.C3)
        {
            const std::int32_t k = ring.At(j, kLagC3);
            Gains = TLightweightSoftKneeCompressor::Power2(ring.Exponent[k]);
            const __m128d factor = TPrecision::GainFactor::Hold2(_mm_mul_pd(MakeUp, Gains));
            ring.DownIn[k][0] = ResamplerPairInputs<F>(TPrecision::Gained::Hold2(_mm_mul_pd(factor, ring.Shaped[k][0])),
                                                       _mm_set1_pd(Down.Gain()));
        }
        if (s.D)
        {
            // Down-sampling: the output is the filter's value of the first sample of the frame.
            const std::int32_t f = i - kDepth;
            const std::int32_t k = ring.At(j, kDepth);
            const __m128d u = ring.DownIn[k][0];
            if (s.DFirst)
                Down.Fill(_mm_cvtsd_f64(u));
            else
                Down.Step(_mm_cvtsd_f64(u));  // the second sample of the frame before: not kept
            const double y = Down.Step(_mm_cvtsd_f64(_mm_unpackhi_pd(u, u)));
            F::Store1(output + f, _mm_set1_pd(y));
        }
    }


#if KSQ_WIDE_PATH
    /** Stage A's work before the up-sampler for frames i .. stop - 1 of the chunk whose first iteration is
        first, four frames a time (eight in the AVX-512 build), the last few alone, into ring.UpIn: the same
        operations on each frame as Step's. */
    [[gnu::always_inline]] KSQ_LOOP_WIDE inline void PrepareUpInputs(std::int32_t i, std::int32_t stop,
                                                                     std::int32_t first, const TChunkNoise<1>& noise,
                                                                     TFrames<1>& ring) const noexcept
    {
        using THold = typename TPrecision::NoisyInput;
#if KSQ_LOOP_512
        const __m512d gain8 = _mm512_set1_pd(Up.Gain());
        for (; i + 7 < stop; i += 8)
        {
            const __m512d draws = _mm512_loadu_pd(noise.Draws + (i - noise.FirstA));
            __m512d x;
            if constexpr (TPrecision::kSingleForms && THold::kRounds)
                x = _mm512_cvtps_pd(HeldNoisyInputSingles8(_mm256_loadu_ps(Input + i), draws));
            else
            {
                __m512d in;
                if constexpr (TPrecision::kSingleForms)
                    in = _mm512_cvtps_pd(_mm256_loadu_ps(Input + i));
                else
                    in = _mm512_loadu_pd(Input + i);
                x = Hold8<THold>(AddNoise8<THold>(CleanInput8(in), draws));
            }
            _mm512_storeu_pd(ring.UpIn + (i - first), ResamplerFirstInput8<F>(_mm512_add_pd(x, x), gain8));
        }
#endif
        const __m256d gain = _mm256_set1_pd(Up.Gain());
        for (; i + 3 < stop; i += 4)
        {
            const __m256d draws = _mm256_loadu_pd(noise.Draws + (i - noise.FirstA));
            __m256d x;
            if constexpr (TPrecision::kSingleForms && THold::kRounds)
                x = _mm256_cvtps_pd(HeldNoisyInputSingles4(_mm_loadu_ps(Input + i), draws));
            else
            {
                __m256d in;
                if constexpr (TPrecision::kSingleForms)
                    in = _mm256_cvtps_pd(_mm_loadu_ps(Input + i));
                else
                    in = _mm256_loadu_pd(Input + i);
                x = THold::Hold4(AddNoise4<THold>(CleanInput4(in), draws));
            }
            _mm256_storeu_pd(ring.UpIn + (i - first), ResamplerFirstInput4<F>(_mm256_add_pd(x, x), gain));
        }
        for (; i < stop; ++i)
        {
            const __m128d x = THold::Hold2(
                AddNoise2<THold>(CleanInput2(F::Load1(Input + i)), _mm_load_sd(noise.Draws + (i - noise.FirstA))));
            _mm_store_sd(ring.UpIn + (i - first), ResamplerFirstInput<F>(_mm_add_sd(x, x), _mm_set1_pd(Up.Gain())));
        }
    }

    /** Iterations i .. stop - 1 of the middle, two a time (first: the chunk's first iteration): the up- and
        the down-sampler's pipes side by side in the four lanes (0, 1: the up-sampler's sections, 2, 3: the
        down-sampler's; per lane the operations of TFilterPipe), the curve stages on two frames at once.
        Returns the iteration after the last pair. */
    [[gnu::always_inline]] KSQ_LOOP_WIDE inline std::int32_t StepPairs(std::int32_t i, std::int32_t stop,
                                                                       std::int32_t first, const TChunkNoise<1>& noise,
                                                                       TFrames<1>& ring) noexcept
    {
        if (i + 1 >= stop)
            return i;
        const TKSQUpDownsampling::TFilterPipe::TParts up = Up.Parts(), down = Down.Parts();
        const __m256d c0 = _mm256_set_m128d(down.C0, up.C0), c1 = _mm256_set_m128d(down.C1, up.C1);
        __m256d s0 = _mm256_set_m128d(down.S0, up.S0), s1 = _mm256_set_m128d(down.S1, up.S1);
        __m256d y = _mm256_set_m128d(down.Y, up.Y);
        const __m128d upSecond = _mm_set_sd(UpSecond);
        const TCubicShaper::TLanes shaper = Shaper.Lanes();
        const __m256d downGain = _mm256_set1_pd(Down.Gain());
        const __m256d downOffsets = _mm256_setr_pd(F::kOffset, -F::kOffset, F::kOffset, -F::kOffset);
        const __m256d two = _mm256_set1_pd(2.0);
        const auto section = [&](__m128d u2) __attribute__((always_inline, target(KSQ_LOOP_WIDE_ISA)))
        {
            // Lane 0 of each half takes the half's section 1 output, lane 1 the new input (as TFilterPipe).
            const __m256d u = _mm256_shuffle_pd(y, _mm256_permute4x64_pd(_mm256_castpd128_pd256(u2), 0x10), 5);
            y = _mm256_add_pd(u, s0);
            s0 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c0, y), s1), _mm256_mul_pd(u, two));  // 2 · u: exact
            s1 = _mm256_add_pd(_mm256_mul_pd(c1, y), u);
            return y;
        };
        // The detector's recursions in registers for the loop (the rings' stores could otherwise reach them).
        TFirstOrderLowcutFilter::TStepper highpass = Highpass;
        TLightweightSoftKneeCompressor::TEnvelope envelope = Envelope;
        for (; i + 1 < stop; i += 2)
        {
            const std::int32_t j = i - first;
            for (std::int32_t h = 0; h < 2; ++h)
            {
                const std::int32_t ii = i + h, jj = j + h;
                const __m128d down = ring.DownIn[ring.At(jj, kDepth)][0];
                // B's frame ii - kLagB (the shaped pair from A's outputs of two iterations), its two detector
                // samples each stepped after one of the filters' runs.
                const std::int32_t kb = ring.At(jj, kLagB);
                const __m128d pair = ShapedPair(ring, kb);
                const double* offsets = noise.Offsets + TPath::kOversampling * (ii - kLagB - noise.FirstB);
                // The first samples: up 2 · x, down the gained first sample; then the second samples: up the
                // stuffed zero, down the gained second sample (all of them scaled ahead).
                const __m256d y0 = section(_mm_unpacklo_pd(_mm_load_sd(ring.UpIn + jj), down));
                __m128d p0;
                if constexpr (kDetectorBetweenRuns)
                    p0 = DetectorStep<TPrecision>({highpass, envelope}, pair, offsets[0]);
                const __m256d y1 = section(_mm_move_sd(down, upSecond));
                if constexpr (!kDetectorBetweenRuns)
                    p0 = DetectorStep<TPrecision>({highpass, envelope}, pair, offsets[0]);
                const __m128d p1 =
                    DetectorStep<TPrecision>({highpass, envelope}, _mm_unpackhi_pd(pair, pair), offsets[1]);
                ring.Peaks[kb] = _mm_unpacklo_pd(p0, p1);
                F::Store1(Output + (ii - kDepth), _mm256_extractf128_pd(y1, 1));
                // Out of the up-sampler: the second sample of frame ii - 1 and the first of frame ii.
                const __m128d shaped = TPrecision::Shaped::Hold2(shaper.Process2(
                    F::Round2(_mm_unpacklo_pd(_mm256_castpd256_pd128(y0), _mm256_castpd256_pd128(y1)))));
                ring.UpOut[ring.At(jj, 0)] = shaped;
            }
            const std::int32_t k = ring.At(j + 1, kLagC3);
            const __m256d factor = CurvePair<TPrecision>(Factors, MakeUp, j + 1, ring, Gains);
            const __m256d shaped = _mm256_loadu_pd(reinterpret_cast<const double*>(&ring.Shaped[k - 1][0]));
            _mm256_storeu_pd(
                reinterpret_cast<double*>(&ring.DownIn[k - 1][0]),
                ResamplerInputs4<F>(TPrecision::Gained::Hold4(_mm256_mul_pd(factor, shaped)), downOffsets, downGain));
        }
        Highpass = highpass;
        Envelope = envelope;
        Up.SetStates(_mm256_castpd256_pd128(s0), _mm256_castpd256_pd128(s1), _mm256_castpd256_pd128(y));
        Down.SetStates(_mm256_extractf128_pd(s0, 1), _mm256_extractf128_pd(s1, 1), _mm256_extractf128_pd(y, 1));
        return i;
    }
#endif

    /** After the call's last iteration. */
    void Store(TKSQUpDownsampling& r, TFirstOrderLowcutFilter& highpass,
               TLightweightSoftKneeCompressor& compressor) noexcept
    {
        Down.Drain();  // the last frame's second sample
        TKSQUpDownsampling::TFilterPipe::Store(Up, r, kUp);
        TKSQUpDownsampling::TFilterPipe::Store(Down, r, kDown);
        Highpass.Store(highpass);
        compressor.EndBlock(Envelope.Peak(), _mm_cvtsd_f64(_mm_unpackhi_pd(Gains, Gains)));
    }
};

/** The stereo routine's state for one call (see TMonoPipe); each sample pair holds (left, right). */
template <typename TPrecision>
struct TStereoPipe
{
    using T = typename TPrecision::T;
    using F = typename TPrecision::Format;

    TKSQUpDownsampling::TFilterLanes Up;    // the up-samplers' filters, lane 0 left, lane 1 right
    TKSQUpDownsampling::TFilterLanes Down;  // the down-samplers' filters
    TFirstOrderLowcutFilter::TStepper Highpass;
    TLightweightSoftKneeCompressor::TEnvelope Envelope;
    TLightweightSoftKneeCompressor::TLaneFactors Factors;
    TCubicShaper Shaper;
    __m128d MakeUp;
    __m128d UpSecond;  // the up-samplers' scaled input of the stuffed zero, the same for every frame
    __m128d Gains = _mm_setzero_pd();

    TStereoPipe(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const TFirstOrderLowcutFilter& highpass,
                const TLightweightSoftKneeCompressor& compressor, const TCubicShaper& shaper) noexcept
        : Up(left, kUp, right, kUp), Down(left, kDown, right, kDown), Highpass(highpass), Envelope(compressor),
          Factors(compressor.BlockFactors()), Shaper(shaper), MakeUp(_mm_set1_pd(compressor.MakeUpGain())),
          UpSecond(ResamplerLaterInput<F>(_mm_setzero_pd(), Up.Gain()))
    {}

    /** Stage B of iteration i: the detector, (l + r) · 0.5 of each sample as the high-pass's form takes it,
        through the high-pass to the envelope, on the recursions given (the pipe's, or the wide routine's copies
        in registers). */
    [[gnu::always_inline]] static inline void StepDetector(TDetectorRecursions recursions, std::int32_t i,
                                                           std::int32_t j, const TChunkNoise<2>& noise,
                                                           TFrames<2>& ring) noexcept
    {
        const std::int32_t f = i - kLagB;
        const std::int32_t k = ring.At(j, kLagB);
        ring.Peaks[k] = DetectorSteps<TPrecision>(recursions, DetectorOf(ring.Shaped[k]),
                                                  noise.Offsets + TPath::kOversampling * (f - noise.FirstB));
    }
    /** A shaped frame's two detector samples, (l + r) · 0.5 of each, as the high-pass's form takes them. */
    [[gnu::always_inline]] static inline __m128d DetectorOf(const __m128d* frame) noexcept
    {
        using TForm = typename TPrecision::Form;
        return TForm::Hold2(
            _mm_mul_pd(_mm_add_pd(_mm_unpacklo_pd(frame[0], frame[1]), _mm_unpackhi_pd(frame[0], frame[1])),
                       _mm_set1_pd(static_cast<double>(Half32))));
    }


    const T* InL = nullptr;
    const T* InR = nullptr;
    T* OutL = nullptr;
    T* OutR = nullptr;
    /** Whether ring.UpIn holds the up-samplers' inputs of the chunk's frames (the wide routines prepare them). */
    bool UpInReady = false;

    /** The up-samplers' scaled input of frame i (left, right): left 0.967·L + 0.033·R, right 0.034·L + 0.967·R
        of the held noisy inputs, held as the up-samplers' form takes it. */
    [[gnu::always_inline]] inline __m128d UpInput(const T* l, const T* r, std::int32_t i,
                                                  const TChunkNoise<2>& noise) const noexcept
    {
        using TForm = typename TPrecision::Form;
        const __m128d noisy = TPrecision::NoisyInput::Hold2(AddNoise2<typename TPrecision::NoisyInput>(
            CleanInput2(F::LoadPair(l, r)), _mm_load_pd(noise.Draws + 2 * (i - noise.FirstA))));
        const __m128d fromLeft =
            _mm_set_pd(static_cast<double>(TPath::kRightFromLeft), static_cast<double>(TPath::kLeftFromLeft));
        const __m128d fromRight =
            _mm_set_pd(static_cast<double>(TPath::kRightFromRight), static_cast<double>(TPath::kLeftFromRight));
        const __m128d x = TForm::Hold2(_mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(noisy, noisy), fromLeft),
                                                  _mm_mul_pd(_mm_unpackhi_pd(noisy, noisy), fromRight)));
        return ResamplerFirstInput<F>(_mm_mul_pd(_mm_set1_pd(2.0), x), Up.Gain());
    }

    template <typename TS>
    [[gnu::always_inline]] inline void Step(TS s, std::int32_t i, std::int32_t j, const TChunkNoise<2>& noise,
                                            TFrames<2>& ring) noexcept
    {
        const T* inL = InL;
        const T* inR = InR;
        T* outL = OutL;
        T* outR = OutR;
        if (s.A)
        {
            const __m128d y0 = Up.Run(UpInReady ? _mm_load_pd(ring.UpIn + 2 * j) : UpInput(inL + i, inR + i, i, noise));
            const __m128d y1 = Up.Run(UpSecond);
            ring.Shaped[ring.At(j, 0)][0] = TPrecision::Shaped::Hold2(Shaper.Process2(F::Round2(y0)));
            ring.Shaped[ring.At(j, 0)][1] = TPrecision::Shaped::Hold2(Shaper.Process2(F::Round2(y1)));
        }
        if (s.B)
            StepDetector({Highpass, Envelope}, i, j, noise, ring);
        if (s.C1)
            ring.CurveTerms(Factors, j);
        if (s.C2)
            ring.CurveExponent(j);
        if (s.C3)
        {
            const std::int32_t k = ring.At(j, kLagC3);
            const __m128d* frame = ring.Shaped[k];
            Gains = TLightweightSoftKneeCompressor::Power2(ring.Exponent[k]);
            const __m128d factor = TPrecision::GainFactor::Hold2(_mm_mul_pd(MakeUp, Gains));
            ring.DownIn[k][0] = ResamplerFirstInput<F>(
                TPrecision::Gained::Hold2(_mm_mul_pd(_mm_unpacklo_pd(factor, factor), frame[0])), Down.Gain());
            ring.DownIn[k][1] = ResamplerLaterInput<F>(
                TPrecision::Gained::Hold2(_mm_mul_pd(_mm_unpackhi_pd(factor, factor), frame[1])), Down.Gain());
        }
        if (s.D)
        {
            const std::int32_t f = i - kDepth;
            const std::int32_t k = ring.At(j, kDepth);
            const __m128d y = Down.Run(ring.DownIn[k][0]);
            Down.Run(ring.DownIn[k][1]);
            F::Store1(outL + f, y);
            F::StoreHigh(outR + f, y);
        }
    }

#if KSQ_WIDE_PATH
    /** Stage A's work before the up-samplers for frames i .. stop - 1 of the chunk whose first iteration is
        first, two frames a time (lanes: left, right of the first, then of the second; four frames a time in
        the AVX-512 build), an odd last frame alone, into ring.UpIn: the same operations on each frame as
        Step's. */
    [[gnu::always_inline]] KSQ_LOOP_WIDE inline void PrepareUpInputs(std::int32_t i, std::int32_t stop,
                                                                     std::int32_t first, const TChunkNoise<2>& noise,
                                                                     TFrames<2>& ring) const noexcept
    {
        using THold = typename TPrecision::NoisyInput;
        using TForm = typename TPrecision::Form;
        const __m256d fromLeft =
            _mm256_setr_pd(static_cast<double>(TPath::kLeftFromLeft), static_cast<double>(TPath::kRightFromLeft),
                           static_cast<double>(TPath::kLeftFromLeft), static_cast<double>(TPath::kRightFromLeft));
        const __m256d fromRight =
            _mm256_setr_pd(static_cast<double>(TPath::kLeftFromRight), static_cast<double>(TPath::kRightFromRight),
                           static_cast<double>(TPath::kLeftFromRight), static_cast<double>(TPath::kRightFromRight));
#if KSQ_LOOP_512
        {
            const __m512d fromLeft8 = _mm512_broadcast_f64x4(
                _mm256_setr_pd(static_cast<double>(TPath::kLeftFromLeft), static_cast<double>(TPath::kRightFromLeft),
                               static_cast<double>(TPath::kLeftFromLeft), static_cast<double>(TPath::kRightFromLeft)));
            const __m512d fromRight8 = _mm512_broadcast_f64x4(_mm256_setr_pd(
                static_cast<double>(TPath::kLeftFromRight), static_cast<double>(TPath::kRightFromRight),
                static_cast<double>(TPath::kLeftFromRight), static_cast<double>(TPath::kRightFromRight)));
            const __m512d gain8 = _mm512_broadcast_f64x2(Up.Gain());
            for (; i + 3 < stop; i += 4)
            {
                // (left, right) of frames i .. i + 3
                const __m512d draws = _mm512_loadu_pd(noise.Draws + 2 * (i - noise.FirstA));
                __m512d noisy;
                if constexpr (TPrecision::kSingleForms)
                {
                    const __m128 l = _mm_loadu_ps(InL + i), r = _mm_loadu_ps(InR + i);
                    const __m256 in = _mm256_set_m128(_mm_unpackhi_ps(l, r), _mm_unpacklo_ps(l, r));
                    if constexpr (THold::kRounds)
                        noisy = _mm512_cvtps_pd(HeldNoisyInputSingles8(in, draws));
                    else
                        noisy = AddNoise8<THold>(CleanInput8(_mm512_cvtps_pd(in)), draws);
                }
                else
                {
                    const __m256d l = _mm256_loadu_pd(InL + i), r = _mm256_loadu_pd(InR + i);
                    // (l0 r0 | l2 r2) and (l1 r1 | l3 r3), put in frame order
                    const __m512d halves = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_unpacklo_pd(l, r)),
                                                              _mm256_unpackhi_pd(l, r), 1);
                    const __m512d in = _mm512_shuffle_f64x2(halves, halves, _MM_SHUFFLE(3, 1, 2, 0));
                    noisy = Hold8<THold>(AddNoise8<THold>(CleanInput8(in), draws));
                }
                const __m512d x =
                    Hold8<TForm>(_mm512_add_pd(_mm512_mul_pd(_mm512_unpacklo_pd(noisy, noisy), fromLeft8),
                                               _mm512_mul_pd(_mm512_unpackhi_pd(noisy, noisy), fromRight8)));
                _mm512_storeu_pd(ring.UpIn + 2 * (i - first),
                                 ResamplerFirstInput8<F>(_mm512_mul_pd(_mm512_set1_pd(2.0), x), gain8));
            }
        }
#endif
        const __m256d gain = _mm256_set_m128d(Up.Gain(), Up.Gain());
        for (; i + 1 < stop; i += 2)
        {
            // (left, right) of frame i, then of frame i + 1
            const __m256d draws = _mm256_loadu_pd(noise.Draws + 2 * (i - noise.FirstA));
            __m256d noisy;
            if constexpr (TPrecision::kSingleForms && THold::kRounds)
                noisy = _mm256_cvtps_pd(
                    HeldNoisyInputSingles4(_mm_unpacklo_ps(LoadTwoSingles(InL + i), LoadTwoSingles(InR + i)), draws));
            else
            {
                __m256d in;
                if constexpr (TPrecision::kSingleForms)
                    in = _mm256_cvtps_pd(_mm_unpacklo_ps(LoadTwoSingles(InL + i), LoadTwoSingles(InR + i)));
                else
                {
                    const __m128d l = _mm_loadu_pd(InL + i), r = _mm_loadu_pd(InR + i);
                    in = _mm256_set_m128d(_mm_unpackhi_pd(l, r), _mm_unpacklo_pd(l, r));
                }
                noisy = THold::Hold4(AddNoise4<THold>(CleanInput4(in), draws));
            }
            const __m256d x = TForm::Hold4(_mm256_add_pd(_mm256_mul_pd(_mm256_unpacklo_pd(noisy, noisy), fromLeft),
                                                         _mm256_mul_pd(_mm256_unpackhi_pd(noisy, noisy), fromRight)));
            _mm256_storeu_pd(ring.UpIn + 2 * (i - first),
                             ResamplerFirstInput4<F>(_mm256_mul_pd(_mm256_set1_pd(2.0), x), gain));
        }
        for (; i < stop; ++i)
            _mm_store_pd(ring.UpIn + 2 * (i - first), UpInput(InL + i, InR + i, i, noise));
    }

    /** Frames f and f + 1 ((left, right) of each) to the outputs. */
    [[gnu::always_inline]] KSQ_LOOP_WIDE inline void StorePair(std::int32_t f, __m256d frames) const noexcept
    {
        if constexpr (TPrecision::kSingleForms)
        {
            const __m128 v = _mm256_cvtpd_ps(frames);
            const __m128 lr = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));  // (l f, l f + 1, r f, r f + 1)
            _mm_storel_pi(reinterpret_cast<__m64*>(OutL + f), lr);
            _mm_storeh_pi(reinterpret_cast<__m64*>(OutR + f), lr);
        }
        else
        {
            const __m128d a = _mm256_castpd256_pd128(frames), b = _mm256_extractf128_pd(frames, 1);
            _mm_storeu_pd(OutL + f, _mm_unpacklo_pd(a, b));
            _mm_storeu_pd(OutR + f, _mm_unpackhi_pd(a, b));
        }
    }

    /** Both channels' up- and down-samplers' filters in the four lanes of AVX2 operations: lanes 0, 1 the
        up-samplers (left, right), lanes 2, 3 the down-samplers; per lane the operations of TFilterLanes. */
    struct TLanes4
    {
        __m256d G, C0a, C1a, S0a, S1a, C0b, C1b, S0b, S1b;

        [[gnu::always_inline]] KSQ_LOOP_WIDE inline static __m256d Pack(__m128d up, __m128d down) noexcept
        {
            return _mm256_set_m128d(down, up);
        }
        [[gnu::always_inline]] KSQ_LOOP_WIDE inline static __m256d Section(__m256d u, __m256d c0, __m256d c1,
                                                                           __m256d& s0, __m256d& s1) noexcept
        {
            const __m256d y = _mm256_add_pd(u, s0);
            s0 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c0, y), s1),
                               _mm256_mul_pd(u, _mm256_set1_pd(2.0)));  // 2 · u: exact
            s1 = _mm256_add_pd(_mm256_mul_pd(c1, y), u);
            return y;
        }
        [[gnu::always_inline]] KSQ_LOOP_WIDE inline __m256d Run(__m256d u) noexcept
        {
            u = Section(u, C0a, C1a, S0a, S1a);
            return Section(u, C0b, C1b, S0b, S1b);
        }
    };

    /** Iterations i .. stop - 1 of the middle, two a time: the recursions with all four filters in the
        lanes of one register, the curve stages on two frames at once. Returns the iteration after the last
        pair. */
    [[gnu::always_inline]] KSQ_LOOP_WIDE inline std::int32_t StepPairs(std::int32_t i, std::int32_t stop,
                                                                       std::int32_t first, const TChunkNoise<2>& noise,
                                                                       TFrames<2>& ring) noexcept
    {
        if (i + 1 >= stop)
            return i;
        const TKSQUpDownsampling::TFilterLanes::TParts up = Up.Parts(), down = Down.Parts();
        TLanes4 lanes{
            TLanes4::Pack(up.G, down.G),     TLanes4::Pack(up.C0a, down.C0a), TLanes4::Pack(up.C1a, down.C1a),
            TLanes4::Pack(up.S0a, down.S0a), TLanes4::Pack(up.S1a, down.S1a), TLanes4::Pack(up.C0b, down.C0b),
            TLanes4::Pack(up.C1b, down.C1b), TLanes4::Pack(up.S0b, down.S0b), TLanes4::Pack(up.S1b, down.S1b)};
        const __m256d downGain = _mm256_set_m128d(down.G, down.G);
        const __m256d downOffsets = _mm256_setr_pd(F::kOffset, F::kOffset, -F::kOffset, -F::kOffset);
        const __m256d second4 = TLanes4::Pack(UpSecond, _mm_setzero_pd());
#if !KSQ_LOOP_512
        const __m256d c3 = _mm256_set1_pd(Shaper.C3), c2 = _mm256_set1_pd(Shaper.C2), c1 = _mm256_set1_pd(Shaper.C1);
#else
        const __m512d downGain8 = _mm512_broadcast_f64x4(downGain);
        const __m512d downOffsets8 = _mm512_broadcast_f64x4(downOffsets);
        const __m512d c3x8 = _mm512_set1_pd(Shaper.C3), c2x8 = _mm512_set1_pd(Shaper.C2),
                      c1x8 = _mm512_set1_pd(Shaper.C1);
#endif
        TFirstOrderLowcutFilter::TStepper highpass = Highpass;  // in registers for the loop
        TLightweightSoftKneeCompressor::TEnvelope envelope = Envelope;
        __m128d nextDetector = DetectorOf(ring.Shaped[ring.At(i - first, kLagB)]);
        for (; i + 1 < stop; i += 2)
        {
            const std::int32_t j = i - first;
            __m256d outs[2];
#if KSQ_LOOP_512
            __m256d unshaped[2];
#endif
            for (std::int32_t h = 0; h < 2; ++h)
            {
                const std::int32_t ii = i + h, jj = j + h;
                // A and D side by side: the up-samplers take frame ii (made ahead), the down-samplers frame
                // ii - kDepth.
                const __m128d upFirst = _mm_load_pd(ring.UpIn + 2 * jj);
                const std::int32_t kd = ring.At(jj, kDepth);
                // B's detector samples of frame ii - kLagB, each through the high-pass and the envelope
                // between the filters' two runs.
                const std::int32_t kb = ring.At(jj, kLagB);
                // (made one iteration ahead, so the high-pass need not wait for its rounding)
                const __m128d detector = nextDetector;
                nextDetector = DetectorOf(ring.Shaped[kb + 1]);
                const double* offsets = noise.Offsets + TPath::kOversampling * (ii - kLagB - noise.FirstB);
                // The down-samplers' first and second samples, scaled ahead.
                const __m256d ya = lanes.Run(TLanes4::Pack(upFirst, ring.DownIn[kd][0]));
                __m128d p0;
                if constexpr (kDetectorBetweenRuns)
                    p0 = DetectorStep<TPrecision>({highpass, envelope}, detector, offsets[0]);
                const __m256d yb = lanes.Run(_mm256_insertf128_pd(second4, ring.DownIn[kd][1], 1));
                if constexpr (!kDetectorBetweenRuns)
                    p0 = DetectorStep<TPrecision>({highpass, envelope}, detector, offsets[0]);
                const __m128d p1 =
                    DetectorStep<TPrecision>({highpass, envelope}, _mm_unpackhi_pd(detector, detector), offsets[1]);
                ring.Peaks[kb] = _mm_unpacklo_pd(p0, p1);
                outs[h] = ya;  // the down-samplers' output of frame ii - kDepth in the high half
                // The shaped frame ii: (l0 r0 l1 r1), rounded to the sample width, shaped, held (the AVX-512
                // build shapes both frames of the pair at once, after B, which takes earlier frames).
                __m256d v = _mm256_permute2f128_pd(ya, yb, 0x20);
#if KSQ_LOOP_512
                unshaped[h] = v;
#else
                if constexpr (TPrecision::kSingleForms)
                    v = _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
                v = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(c3, v), c2), v), c1), v);
                _mm256_storeu_pd(reinterpret_cast<double*>(&ring.Shaped[ring.At(jj, 0)][0]),
                                 TPrecision::Shaped::Hold4(v));
#endif
            }
            StorePair(i - kDepth, _mm256_permute2f128_pd(outs[0], outs[1], 0x31));
#if KSQ_LOOP_512
            {
                __m512d v = _mm512_insertf64x4(_mm512_castpd256_pd512(unshaped[0]), unshaped[1], 1);
                v = Hold8<typename TPrecision::Form>(v);
                v = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(c3x8, v), c2x8), v), c1x8),
                                  v);
                _mm512_storeu_pd(reinterpret_cast<double*>(&ring.Shaped[ring.At(j, 0)][0]),
                                 Hold8<typename TPrecision::Shaped>(v));
            }
#endif
            // The curve stages of two frames; frame k - 1's factors in the low half, frame k's in the high.
            const std::int32_t k = ring.At(j + 1, kLagC3);
            const __m256d factor = CurvePair<TPrecision>(Factors, MakeUp, j + 1, ring, Gains);
#if KSQ_LOOP_512
            const __m512d g =
                _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), _mm512_castpd256_pd512(factor));
            _mm512_storeu_pd(
                reinterpret_cast<double*>(&ring.DownIn[k - 1][0]),
                ResamplerInputs8<F>(Hold8<typename TPrecision::Gained>(_mm512_mul_pd(
                                        g, _mm512_loadu_pd(reinterpret_cast<const double*>(&ring.Shaped[k - 1][0])))),
                                    downOffsets8, downGain8));
#else
            const __m256d g0 = _mm256_permute4x64_pd(factor, _MM_SHUFFLE(1, 1, 0, 0));
            const __m256d g1 = _mm256_permute4x64_pd(factor, _MM_SHUFFLE(3, 3, 2, 2));
            _mm256_storeu_pd(
                reinterpret_cast<double*>(&ring.DownIn[k - 1][0]),
                ResamplerInputs4<F>(TPrecision::Gained::Hold4(_mm256_mul_pd(
                                        g0, _mm256_loadu_pd(reinterpret_cast<const double*>(&ring.Shaped[k - 1][0])))),
                                    downOffsets, downGain));
            _mm256_storeu_pd(
                reinterpret_cast<double*>(&ring.DownIn[k][0]),
                ResamplerInputs4<F>(TPrecision::Gained::Hold4(_mm256_mul_pd(
                                        g1, _mm256_loadu_pd(reinterpret_cast<const double*>(&ring.Shaped[k][0])))),
                                    downOffsets, downGain));
#endif
        }
        Highpass = highpass;
        Envelope = envelope;
        Up.SetStates(_mm256_castpd256_pd128(lanes.S0a), _mm256_castpd256_pd128(lanes.S1a),
                     _mm256_castpd256_pd128(lanes.S0b), _mm256_castpd256_pd128(lanes.S1b));
        Down.SetStates(_mm256_extractf128_pd(lanes.S0a, 1), _mm256_extractf128_pd(lanes.S1a, 1),
                       _mm256_extractf128_pd(lanes.S0b, 1), _mm256_extractf128_pd(lanes.S1b, 1));
        return i;
    }
#endif

    void Store(TKSQUpDownsampling& left, TKSQUpDownsampling& right, TFirstOrderLowcutFilter& highpass,
               TLightweightSoftKneeCompressor& compressor) const noexcept
    {
        TKSQUpDownsampling::TFilterLanes::Store(Up, left, kUp, right, kUp);
        TKSQUpDownsampling::TFilterLanes::Store(Down, left, kDown, right, kDown);
        Highpass.Store(highpass);
        compressor.EndBlock(Envelope.Peak(), _mm_cvtsd_f64(_mm_unpackhi_pd(Gains, Gains)));
    }
};

// Runs iterations 0 .. n + kDepth - 1 of a call through the pipe, in chunks whose noise is reserved up
// front; the iterations of the middle, which run every stage, pass the stages as constants, the first and
// the last kDepth test them (the same outcomes every call, so the processor predicts them; unrolled with
// the stages as constants they cost far more code for no measurable time). The wide form
// runs the middle two iterations a time through StepPair (a function compiled for AVX2 can inline the
// SSE2 steps, not the other way round, so the driver is written twice).
#define KSQ_RUN_FRAMES(MIDDLE, WIDE)                                                        \
    TChunkNoise<Channels> noise;                                                            \
    constexpr std::int32_t kChunk = TChunkNoise<Channels>::kIterations;                     \
    const std::int32_t iterations = n + kDepth;                                             \
    for (std::int32_t first = 0; first < iterations; first += kChunk)                       \
    {                                                                                       \
        const std::int32_t end = iterations - first < kChunk ? iterations : first + kChunk; \
        if (first > 0)                                                                      \
            frames.Slide();                                                                 \
        noise.template Reserve<WIDE>(first, end - first, n);                                \
        if constexpr (WIDE)                                                                 \
            pipe.PrepareUpInputs(first, end < n ? end : n, first, noise, frames);           \
        std::int32_t i = first;                                                             \
        for (; i < end; ++i)                                                                \
        {                                                                                   \
            if (i > kDepth && i < n)                                                        \
            {                                                                               \
                const std::int32_t stop = end < n ? end : n;                                \
                MIDDLE;                                                                     \
                for (; i < stop; ++i)                                                       \
                    pipe.Step(TMiddle{}, i, i - first, noise, frames);                      \
                if (i == end)                                                               \
                    break;                                                                  \
            }                                                                               \
            pipe.Step(TStages::Of(i, n), i, i - first, noise, frames);                      \
        }                                                                                   \
    }

template <std::int32_t Channels, typename TPipe>
void RunFrames(std::int32_t n, TFrames<Channels>& frames, TPipe& pipe) noexcept
{
    KSQ_RUN_FRAMES((void)0, false)
}

#if KSQ_WIDE_PATH
template <std::int32_t Channels, typename TPipe>
KSQ_LOOP_WIDE void RunFramesWide(std::int32_t n, TFrames<Channels>& frames, TPipe& pipe) noexcept
{
    pipe.UpInReady = true;  // each chunk's frames prepared ahead, the first and last iterations' too
    KSQ_RUN_FRAMES(i = pipe.StepPairs(i, stop, first, noise, frames), true)
}
#endif
#undef KSQ_RUN_FRAMES

/** A call's frames through the mono routine on the path's objects (Wide: the wide form, compiled for the
    instruction set this file is included for). */
template <typename TPrecision, bool Wide>
void RunMono(TKSQUpDownsampling& r, TFirstOrderLowcutFilter& highpass, TLightweightSoftKneeCompressor& compressor,
             const TCubicShaper& shaper, const typename TPrecision::T* input, typename TPrecision::T* output,
             std::int32_t frames) noexcept
{
    TMonoPipe<TPrecision> pipe(r, highpass, compressor, shaper);
    pipe.Input = input;
    pipe.Output = output;
    TFrames<1> buffers;
#if KSQ_WIDE_PATH
    if constexpr (Wide)
        RunFramesWide(frames, buffers, pipe);
    else
#endif
        RunFrames(frames, buffers, pipe);
    pipe.Store(r, highpass, compressor);
}

/** The same for the stereo routine. */
template <typename TPrecision, bool Wide>
void RunStereo(TKSQUpDownsampling& left, TKSQUpDownsampling& right, TFirstOrderLowcutFilter& highpass,
               TLightweightSoftKneeCompressor& compressor, const TCubicShaper& shaper,
               const typename TPrecision::T* const* inputs, typename TPrecision::T* const* outputs,
               std::int32_t frames) noexcept
{
    TStereoPipe<TPrecision> pipe(left, right, highpass, compressor, shaper);
    pipe.InL = inputs[0];
    pipe.InR = inputs[1];
    pipe.OutL = outputs[0];
    pipe.OutR = outputs[1];
    TFrames<2> buffers;
#if KSQ_WIDE_PATH
    if constexpr (Wide)
        RunFramesWide(frames, buffers, pipe);
    else
#endif
        RunFrames(frames, buffers, pipe);
    pipe.Store(left, right, highpass, compressor);
}

}  // namespace
