// The precision policy of the compressor's signal path: the hold points and the policy of each of its four
// routines, shared by the block routines (VeltrasonicCompressorSignalPath.cpp) and the portable form
// (VeltrasonicCompressorSignalPathPortable.cpp). Private to those two files: everything here has internal
// linkage, so each file compiles its own copy as if it were written there.
#pragma once

#include <type_traits>

#include "dsp/KSQ_Lanes.h"
#if KSQ_WIDE_PATH
#include <immintrin.h>
#endif

#include "dsp/KSQ_SampleFormats.h"
#include "dsp/KSQ_Simd.h"

namespace {

// ---- hold points -------------------------------------------------------------------------------------------

/** A value held as a Single: rounded once to Single (and widened again where arithmetic goes on). */
struct THoldSingle
{
    static constexpr bool kRounds = true;
    static double Hold(double x) noexcept { return static_cast<float>(x); }
    static __m128d Hold2(__m128d x) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
#if KSQ_WIDE_PATH
    KSQ_TARGET_WIDE static __m256d Hold4(__m256d x) noexcept { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
#endif
};

/** A value kept as the double it was computed as. */
struct THoldExact
{
    static constexpr bool kRounds = false;
    static double Hold(double x) noexcept { return x; }
    static __m128d Hold2(__m128d x) noexcept { return x; }
#if KSQ_WIDE_PATH
    KSQ_TARGET_WIDE static __m256d Hold4(__m256d x) noexcept { return x; }
#endif
};

// ---- the precision of each routine -------------------------------------------------------------------------

/**
 * A routine's precision: the DSP objects' forms it uses (TFormat32 or TFormat64 of dsp/KSQ_SampleFormats.h)
 * and how it holds the values at the four points where the signal path rounds:
 *   NoisyInput  noise · amplitude, and then noise · amplitude + input, before it goes on (stereo: before
 *               the crossfeed)
 *   Shaped      each up-sampled sample after the shaping polynomial
 *   GainFactor  make-up gain · the compressor's gain, before it multiplies the shaped sample
 *   Gained      the product of the gain factor and the shaped sample, before the down-sampler takes it
 * The 32-bit forms take and give Singles, so there the shaped and the gained samples are Singles, and so
 * are the crossfed inputs, the detector samples and the high-pass's outputs.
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
    /** The forms' own rounding of a value that enters or leaves a DSP object. */
    using Form = std::conditional_t<kSingleForms, THoldSingle, THoldExact>;
};

//                                     forms      noisy input  shaped       gain factor  gained
using TPrecision32Mono = TPrecision<TFormat32, THoldSingle, THoldSingle, THoldExact, THoldSingle>;
using TPrecision64Mono = TPrecision<TFormat64, THoldSingle, THoldExact, THoldExact, THoldExact>;
using TPrecision32Stereo = TPrecision<TFormat32, THoldSingle, THoldSingle, THoldSingle, THoldSingle>;
using TPrecision64Stereo = TPrecision<TFormat64, THoldExact, THoldExact, THoldExact, THoldExact>;

}  // namespace
