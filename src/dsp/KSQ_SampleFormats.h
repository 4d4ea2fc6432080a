// Sample formats of the resamplers and the signal path: what a 32- or 64-bit sample is, the denormal
// offset each width adds, how samples are loaded into double lanes and how results are stored; and the
// one input step of the order-4 Butterworth filters that every resampler form runs.
//
// All of it is inline and allocation-free, safe on the audio thread; nothing here holds state.
#pragma once

#include "dsp/KSQ_Lanes.h"

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_Common.h"

/** The 32-bit forms: Single samples; the resampler's offsets 1e-24, results rounded to Single. */
struct TFormat32
{
    using T = float;
    static constexpr double kOffset = static_cast<double>(DenormalOffset32);
    static double Load(float x) noexcept { return x; }
    static float Store(double y) noexcept { return KSQ_ToSingle(y); }
    /** Sample k (lanes 0 and 1: samples k and k + 1 of the arrays, or of two arrays). */
    static __m128d Load1(const float* p) noexcept { return _mm_cvtps_pd(_mm_load_ss(p)); }
    static __m128d LoadPair(const float* a, const float* b) noexcept
    {
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(b)));
    }
    /** A filter's result as the sample width holds it. */
    static __m128d Round2(__m128d y) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(y)); }
    static void Store1(float* p, __m128d y) noexcept { _mm_store_ss(p, _mm_cvtpd_ps(y)); }
    static void StoreHigh(float* p, __m128d y) noexcept { _mm_store_ss(p, _mm_cvtpd_ps(_mm_unpackhi_pd(y, y))); }
};

/** The 64-bit forms: double samples; the resampler's offsets 1e-34. */
struct TFormat64
{
    using T = double;
    static constexpr double kOffset = DenormalOffset64;
    static double Load(double x) noexcept { return x; }
    static double Store(double y) noexcept { return y; }
    static __m128d Load1(const double* p) noexcept { return _mm_load_sd(p); }
    static __m128d LoadPair(const double* a, const double* b) noexcept { return _mm_loadh_pd(_mm_load_sd(a), b); }
    static __m128d Round2(__m128d y) noexcept { return y; }
    static void Store1(double* p, __m128d y) noexcept { _mm_store_sd(p, y); }
    static void StoreHigh(double* p, __m128d y) noexcept { _mm_storeh_pd(p, y); }
};

/** The Butterworth's own input offset (1e-24 in both widths), added after the format's offset. */
inline constexpr double kFilterInputOffset = static_cast<double>(DenormalOffset32);

/**
 * The order-4 Butterworth's scaled input u of a resampling group's first sample, x + the format's offset,
 * and of every later one, x - the offset; each then + the filter's own offset and times its input gain:
 * u = ((x ± offset) + 1e-24) · gain, in this order, so the lane and pipe forms equal the filter's
 * single-sample call bit for bit. x is the group's sample as the filter takes it (the up-sampler's first
 * sample already times the factor 2; its stuffed zeros 0). Scalar, and per lane of two doubles.
 */
template <class F>
inline double ResamplerFirstInput(double x, double gain) noexcept
{
    return ((x + F::kOffset) + kFilterInputOffset) * gain;
}
template <class F>
inline double ResamplerLaterInput(double x, double gain) noexcept
{
    return ((x - F::kOffset) + kFilterInputOffset) * gain;
}
template <class F>
inline __m128d ResamplerFirstInput(__m128d x, __m128d gain) noexcept
{
    return _mm_mul_pd(_mm_add_pd(_mm_add_pd(x, _mm_set1_pd(F::kOffset)), _mm_set1_pd(kFilterInputOffset)), gain);
}
template <class F>
inline __m128d ResamplerLaterInput(__m128d x, __m128d gain) noexcept
{
    return _mm_mul_pd(_mm_add_pd(_mm_sub_pd(x, _mm_set1_pd(F::kOffset)), _mm_set1_pd(kFilterInputOffset)), gain);
}
