// The lightweight soft-knee compressor: a feed-forward peak compressor with a hyperbolic soft knee whose
// per-sample work uses only the fast approximations (polynomial log2, seeded square root, polynomial 2^x).
#pragma once

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "KSQ_Approximations.h"
#include "KSQ_DspDynamics.h"

/**
 * Soft-knee compressor used as a gain computer. Static curve in log2 units of amplitude (λ = log2 of the
 * envelope, T = threshold, ρ = (1/ratio - 1)/2, K = knee²): g(λ) = ρ(λ - T) - sqrt(ρ²(λ - T)² + K); the
 * reduction at the threshold equals the knee in dB, far above it the slope is 1/ratio - 1.
 *
 * Per detector sample the caller runs InputSample (or InputSamplePair for the two samples of a host
 * frame) and then reads GainReductionFactor() and MakeUpGain(); the output gain is their product.
 * Setters: setup thread under the owner's lock. Per-sample entries: audio thread under the same lock; no
 * allocation, no call, no branch on the data; inputs are assumed finite.
 */
class TLightweightSoftKneeCompressor final : public TCustomKneeCompressor
{
public:
    /** Gains after the first and after the second sample of a pair. */
    struct TGainPair
    {
        double Gain0;
        double Gain1;
    };

    TLightweightSoftKneeCompressor();
    const char* ClassName() const noexcept override { return "TLightweightSoftKneeCompressor"; }
    static TDspPersistentClass DspClass() noexcept;

    // ----- processing (audio thread, under the owner's lock)

    /** One detector sample: envelope step, then FGain = the curve's gain factor of the envelope. */
    void InputSample(double input) noexcept override;
    /**
     * Two detector samples in order, bit-identical to InputSample(input0) then InputSample(input1): the two
     * envelope steps run in order, the curve of both envelopes in two SSE2 lanes. Returns both gains;
     * afterwards GainReductionFactor() is Gain1.
     */
    TGainPair InputSamplePair(double input0, double input1) noexcept;
    /** FGain · FMakeUpGain · input. */
    double GainSample(double input) override;
    double ProcessSample64(double input) override;
    /** Static gain factor of an envelope value (Single-rounded variant of the per-sample curve). */
    double TranslatePeakToGain(double peakLevel) override;
    /** Static curve in dB with the settings in dB, including make-up gain. */
    double CharacteristicCurve_dB(double inputLevel_dB) override;

    // ----- derived per-sample coefficients (Singles)
    float RatioFactor() const noexcept { return FRatioFactor; }
    float ThrshlddB() const noexcept { return FThrshlddB; }
    float KneeFactor() const noexcept { return FKneeFactor; }

protected:
    void KneeChanged() override;
    void ThresholdChanged() override;
    void RatioChanged() override;
    void AutoMakeUpChanged() override;
    /** 1 - FastPower2(-1 / attack samples) in Single steps; 0 for attack 0 (the envelope never rises). */
    void CalculateAttackFactor() override;
    /** FastPower2(-1 / release samples) in Single steps; 0 for release 0 (falls at once). */
    void CalculateReleaseFactor() override;

    void CalculateRatioFactor();
    void CalculateThrshlddB();
    void CalculateKneeFactor();
    void CalculateAutoMakeUpGain();

private:
    double EnvelopeStep(double input, double peak) const noexcept;
    double CurveGain(double peak) const noexcept;
    __m128d CurveGain2(__m128d peaks) const noexcept;
    float FastPower2Single(double x) const noexcept;

    float FRatioFactor = 0.0f;  // 0.5 · (1/ratio - 1)
    float FThrshlddB = 0.0f;    // threshold in log2 units of amplitude
    float FKneeFactor = 0.0f;   // (knee in log2 units)²
};

// =========================================================================================================
// Implementation

inline double TLightweightSoftKneeCompressor::EnvelopeStep(double input, double peak) const noexcept
{
    const double a = std::fabs(input) + static_cast<double>(DenormalOffset32);
    const double rise = (a - peak) * FAttackFactor + peak;
    const double fall = a + (peak - a) * FReleaseFactor;
    // Both candidates are computed; the comparison selects one by mask instead of a jump.
    const __m128d rising = _mm_cmpgt_sd(_mm_set_sd(a), _mm_set_sd(peak));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(rising, _mm_set_sd(rise)), _mm_andnot_pd(rising, _mm_set_sd(fall))));
}

inline double TLightweightSoftKneeCompressor::CurveGain(double peak) const noexcept
{
    const double l = FastLog2Inline(KSQ_ToSingle(peak));
    const double t = (l - static_cast<double>(FThrshlddB)) * static_cast<double>(FRatioFactor);
    const double r = t * t + static_cast<double>(FKneeFactor);
    const double q = FastSquareRoot32Inline(r);
    return FastPower2Inline(t - q);
}

inline __m128d TLightweightSoftKneeCompressor::CurveGain2(__m128d peaks) const noexcept
{
    // Lane k performs exactly the operations of CurveGain on peak k.
    const __m128i b = _mm_castps_si128(_mm_cvtpd_ps(peaks));
    const __m128i mantissaBits =
        _mm_add_epi32(_mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0x807FFFFFu))), _mm_set1_epi32(0x3F800000));
    const __m128d m = _mm_cvtps_pd(_mm_castsi128_ps(mantissaBits));
    const __m128d e = _mm_cvtepi32_pd(
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(b, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(128)));
    __m128d p = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kLog2C4), m), _mm_set1_pd(kLog2C3));
    p = _mm_add_pd(_mm_mul_pd(p, m), _mm_set1_pd(kLog2C2));
    p = _mm_add_pd(_mm_mul_pd(p, m), _mm_set1_pd(kLog2C1));
    p = _mm_add_pd(_mm_mul_pd(p, m), _mm_set1_pd(kLog2C0));
    const __m128d l = _mm_add_pd(p, e);

    const __m128d t = _mm_mul_pd(_mm_sub_pd(l, _mm_set1_pd(FThrshlddB)), _mm_set1_pd(FRatioFactor));
    const __m128d r = _mm_add_pd(_mm_mul_pd(t, t), _mm_set1_pd(FKneeFactor));
    const __m128i rb = _mm_castps_si128(_mm_cvtpd_ps(r));
    const __m128i seedBits =
        _mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(rb, _mm_set1_epi32(0x00800000)), 1), _mm_set1_epi32(0x20000000));
    const __m128d y0 = _mm_cvtps_pd(_mm_castsi128_ps(seedBits));
    const __m128d s = _mm_add_pd(_mm_div_pd(r, y0), y0);
    const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.25), s), _mm_div_pd(r, s));

    __m128d g = _mm_sub_pd(t, q);
    g = _mm_max_pd(g, _mm_set1_pd(kPower2MinExponent)); // g > -126 ? g : -126 (NaN -> -126)
    g = _mm_min_pd(g, _mm_set1_pd(kPower2MaxExponent)); // g < 127 ? g : 127
    const __m128i n = _mm_cvtpd_epi32(g);
    const __m128d f = _mm_sub_pd(g, _mm_cvtepi32_pd(n));
    __m128d w = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kPow2C2), f), _mm_set1_pd(kPow2C1));
    w = _mm_add_pd(_mm_mul_pd(w, f), _mm_set1_pd(kPow2C0));
    w = _mm_add_pd(_mm_mul_pd(w, f), _mm_set1_pd(1.0));
    const __m128d scale = _mm_cvtps_pd(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23)));
    return _mm_mul_pd(w, scale);
}

inline void TLightweightSoftKneeCompressor::InputSample(double input) noexcept
{
    FPeak = EnvelopeStep(input, FPeak);
    FGain = CurveGain(FPeak);
}

inline TLightweightSoftKneeCompressor::TGainPair
TLightweightSoftKneeCompressor::InputSamplePair(double input0, double input1) noexcept
{
    const double peak0 = EnvelopeStep(input0, FPeak);
    const double peak1 = EnvelopeStep(input1, peak0);
    FPeak = peak1;
    const __m128d gains = CurveGain2(_mm_set_pd(peak1, peak0));
    const TGainPair result{_mm_cvtsd_f64(gains), _mm_cvtsd_f64(_mm_unpackhi_pd(gains, gains))};
    FGain = result.Gain1;
    return result;
}
