// The lightweight soft-knee compressor: a feed-forward peak compressor with a hyperbolic soft knee whose
// per-sample work uses only the fast approximations (polynomial log2, seeded square root, polynomial 2^x).
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/KSQ_Lanes.h"

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_DspDynamics.h"
#include "dsp/KSQ_Simd.h"

#if KSQ_WIDE_PATH
#include <immintrin.h>
#endif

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
     * envelope steps run in order, the curve of both envelopes in two SSE2 lanes. Writes the gain after
     * each sample to gains[0] and gains[1]; afterwards GainReductionFactor() is gains[1].
     */
    void InputSamplePair(double input0, double input1, double* gains) noexcept;
    /** The same, returning both gains. */
    TGainPair InputSamplePair(double input0, double input1) noexcept;
    /**
     * count detector samples in order, bit-identical to count InputSample calls; gains[k] receives the gain
     * after sample k, and afterwards GainReductionFactor() is the last one. For blocks: the envelope steps
     * run first (the envelope stays in a register), then the curves of the envelopes two per SSE2
     * operation with three pairs in flight at different stages, so the long dependency chain of one curve
     * overlaps the others instead of filling the processor's reorder window. count <= 0 does nothing;
     * input and gains may be the same array (double) but must not overlap otherwise.
     */
    void InputSampleBlock(const double* input, double* gains, std::int32_t count) noexcept;
    void InputSampleBlock(const float* input, double* gains, std::int32_t count) noexcept;
#if KSQ_WIDE_PATH
    /**
     * The same with AVX2 (only when KSQ_WidePathAvailable()): the envelope steps as above, then the curves
     * four envelopes per operation, each lane performing exactly the operations of the SSE2 lanes, so the
     * gains are the same bits.
     */
    void InputSampleBlockWide(const double* input, double* gains, std::int32_t count) noexcept;
    void InputSampleBlockWide(const float* input, double* gains, std::int32_t count) noexcept;
#endif

    // ----- the block entry in parts, for a pass that fuses the envelope with other work (audio thread,
    // under the owner's lock): an TEnvelope made from the compressor steps the envelope sample by sample in
    // order; Curve2 (and the wide Curve4) give the gains of envelopes, two (four) at a time; EndBlock stores
    // the last envelope and gain, after which the compressor is as after the same InputSample calls.
    struct TLaneFactors;
    /** The envelope's recursion in registers: Step(x) is the envelope step of InputSample on x. */
    class TEnvelope;
    /** The per-sample coefficients (settings cannot change within a block). */
    TLaneFactors BlockFactors() const noexcept { return LaneFactors(); }
    /** Gains of the envelopes in the two lanes (each lane exactly steps 3 to 9 of InputSample). */
    [[gnu::always_inline]] static __m128d Curve2(const TLaneFactors& f, __m128d peaks) noexcept
    {
        return CurveGain2(f, peaks);
    }
#if KSQ_WIDE_PATH
    /** The same for four envelopes (only when KSQ_WidePathAvailable()); each lane as Curve2's. */
    KSQ_TARGET_WIDE static __m256d Curve4(const TLaneFactors& f, __m256d peaks) noexcept;
    /** Its stages, as Terms2, Exponent2 and Power2. */
    struct TCurveTerms4
    {
        __m256d T;
        __m256d R;
    };
    [[gnu::always_inline]] KSQ_TARGET_WIDE static TCurveTerms4 Terms4(const TLaneFactors& f, __m256d peaks) noexcept;
    [[gnu::always_inline]] KSQ_TARGET_WIDE static __m256d Exponent4(__m256d t, __m256d r) noexcept;
    [[gnu::always_inline]] KSQ_TARGET_WIDE static __m256d Power4(__m256d exponent) noexcept;
#endif
    void EndBlock(double lastPeak, double lastGain) noexcept
    {
        FPeak = lastPeak;
        FGain = lastGain;
    }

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

public:
    /** The per-sample coefficients as the kernels read them; a block copies them once (a local copy cannot
        be changed by the block's stores, so it stays in registers). */
    struct TLaneFactors
    {
        __m128d ReleaseFactor;
        __m128d FactorXor;
        __m128d Threshold;
        __m128d Ratio;
        __m128d Knee;
    };

    class TEnvelope
    {
    public:
        explicit TEnvelope(const TLightweightSoftKneeCompressor& c) noexcept
            : FFactors(c.LaneFactors()), FPeak(_mm_load_sd(&c.FPeak))
        {}
        /** One envelope step on the input in lane 0; returns the new envelope in lane 0. */
        __m128d Step(__m128d input) noexcept
        {
            FPeak = EnvelopeStep(FFactors, input, FPeak);
            return FPeak;
        }
        double Peak() const noexcept { return _mm_cvtsd_f64(FPeak); }

    private:
        TLaneFactors FFactors;
        __m128d FPeak;
    };

    /** The curve's first stage: t = (log2 of the envelope - T) · ρ and r = t² + K. */
    struct TCurveTerms
    {
        __m128d T;
        __m128d R;
    };
    /** Curve2 in its three stages, for a pass that spreads one pair's curve over several iterations:
        Power2(Exponent2(Terms2(f, peaks))) is Curve2(f, peaks). */
    [[gnu::always_inline]] static TCurveTerms Terms2(const TLaneFactors& f, __m128d peaks) noexcept
    {
        return CurveTerms2(f, peaks);
    }
    [[gnu::always_inline]] static __m128d Exponent2(TCurveTerms terms) noexcept { return CurveExponent2(terms); }
    [[gnu::always_inline]] static __m128d Power2(__m128d exponent) noexcept { return CurvePower2(exponent); }

private:
    TLaneFactors LaneFactors() const noexcept
    {
        return {FEnvelopeReleaseFactor, FEnvelopeFactorXor, FThrshlddBLanes, FRatioFactorLanes, FKneeFactorLanes};
    }
    // Always inlined: the wide (AVX2) passes inline them too, in their own encoding.
    [[gnu::always_inline]] static __m128d EnvelopeStep(const TLaneFactors& f, __m128d input, __m128d peak) noexcept;
    [[gnu::always_inline]] static __m128d CurveGain2(const TLaneFactors& f, __m128d peaks) noexcept;
    [[gnu::always_inline]] static TCurveTerms CurveTerms2(const TLaneFactors& f, __m128d peaks) noexcept;
    [[gnu::always_inline]] static __m128d CurveExponent2(TCurveTerms terms) noexcept;
    [[gnu::always_inline]] static __m128d CurvePower2(__m128d exponent) noexcept;
    template <typename T>
    void InputBlock(const T* input, double* gains, std::int32_t count) noexcept;
    template <typename T>
    [[gnu::always_inline]] inline void EnvelopeBlock(const TLaneFactors& lanes, const T* input, double* peaks,
                                                     std::int32_t count) noexcept;
#if KSQ_WIDE_PATH
    template <typename T>
    KSQ_TARGET_WIDE void InputBlockWide(const T* input, double* gains, std::int32_t count) noexcept;
#endif
    float FastPower2Single(double x) const noexcept;
    void UpdateLanes() noexcept;

    float FRatioFactor = 0.0f;  // 0.5 · (1/ratio - 1)
    float FThrshlddB = 0.0f;    // threshold in log2 units of amplitude
    float FKneeFactor = 0.0f;   // (knee in log2 units)²

    // The per-sample coefficients as the SSE2 kernels read them, refreshed by every calculation above:
    // the release factor and attack XOR release (for the mask select), each Single widened to both lanes.
    __m128d FEnvelopeReleaseFactor = _mm_setzero_pd();
    __m128d FEnvelopeFactorXor = _mm_setzero_pd();  // bits of attack factor XOR release factor
    __m128d FThrshlddBLanes = _mm_setzero_pd();
    __m128d FRatioFactorLanes = _mm_setzero_pd();
    __m128d FKneeFactorLanes = _mm_setzero_pd();
};

// =========================================================================================================
// Implementation

// Envelope step on lane 0: a = |x| + 1e-24; rising (a > p): (a - p) · attack + p, otherwise
// a + (p - a) · release. Both are (hi - lo) · factor + lo with hi = max(a, p), lo = min(a, p); the factor
// is selected by the comparison mask (release XOR (mask AND (attack XOR release))) instead of a jump.
inline __m128d TLightweightSoftKneeCompressor::EnvelopeStep(const TLaneFactors& lanes, __m128d input,
                                                            __m128d peak) noexcept
{
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d a = _mm_add_sd(_mm_and_pd(input, absMask), _mm_set_sd(static_cast<double>(DenormalOffset32)));
    const __m128d hi = _mm_max_sd(a, peak);
    const __m128d lo = _mm_min_sd(a, peak);
    const __m128d rising = _mm_cmplt_sd(peak, a);
    const __m128d factor = _mm_xor_pd(_mm_and_pd(rising, lanes.FactorXor), lanes.ReleaseFactor);
    return _mm_add_sd(_mm_mul_sd(_mm_sub_sd(hi, lo), factor), lo);
}

// Steps 3 to 9 on both lanes; each lane performs exactly FastLog2, FastSquareRoot32 and FastPower2 on its
// envelope (Single rounding of the envelope and of r, clamp of the exponent to [-126, 127]). In three stages
// (terms, exponent, power of two) that block entries can run on different pairs at once.
inline TLightweightSoftKneeCompressor::TCurveTerms TLightweightSoftKneeCompressor::CurveTerms2(
    const TLaneFactors& lanes, __m128d peaks) noexcept
{
    const __m128i b = _mm_castps_si128(_mm_cvtpd_ps(peaks));
    const __m128i mantissaBits =
        _mm_add_epi32(_mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0x807FFFFFu))), _mm_set1_epi32(0x3F800000));
    const __m128d m = _mm_cvtps_pd(_mm_castsi128_ps(mantissaBits));
    // Exponent term ((b >> 23) AND 0xFF) - 128: the envelope is never negative, so the sign bit is 0
    // and the AND changes nothing.
    const __m128d e = _mm_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(b, 23), _mm_set1_epi32(128)));
    __m128d p = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kLog2C4), m), _mm_set1_pd(kLog2C3));
    p = _mm_add_pd(_mm_mul_pd(p, m), _mm_set1_pd(kLog2C2));
    p = _mm_add_pd(_mm_mul_pd(p, m), _mm_set1_pd(kLog2C1));
    p = _mm_add_pd(_mm_mul_pd(p, m), _mm_set1_pd(kLog2C0));
    const __m128d l = _mm_add_pd(p, e);

    const __m128d t = _mm_mul_pd(_mm_sub_pd(l, lanes.Threshold), lanes.Ratio);
    const __m128d r = _mm_add_pd(_mm_mul_pd(t, t), lanes.Knee);
    return {t, r};
}

inline __m128d TLightweightSoftKneeCompressor::CurveExponent2(TCurveTerms terms) noexcept
{
    const __m128d t = terms.T;
    const __m128d r = terms.R;
    const __m128i rb = _mm_castps_si128(_mm_cvtpd_ps(r));
    const __m128i seedBits =
        _mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(rb, _mm_set1_epi32(0x00800000)), 1), _mm_set1_epi32(0x20000000));
    const __m128d y0 = _mm_cvtps_pd(_mm_castsi128_ps(seedBits));
    const __m128d s = _mm_add_pd(_mm_div_pd(r, y0), y0);
    const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.25), s), _mm_div_pd(r, s));

    __m128d g = _mm_sub_pd(t, q);
    g = _mm_max_pd(g, _mm_set1_pd(kPower2MinExponent));     // g > -126 ? g : -126 (NaN -> -126)
    return _mm_min_pd(g, _mm_set1_pd(kPower2MaxExponent));  // g < 127 ? g : 127
}

inline __m128d TLightweightSoftKneeCompressor::CurvePower2(__m128d g) noexcept
{
    // Round to the nearest integer, ties to even, by adding and removing 1.5 · 2^52; the integer then sits
    // in the low mantissa bits, and (n + 1023) << 52 is the double 2^n (the same value as the Single 2^n).
    const __m128d kRound = _mm_set1_pd(6755399441055744.0);
    const __m128d big = _mm_add_pd(g, kRound);
    const __m128d f = _mm_sub_pd(g, _mm_sub_pd(big, kRound));
    __m128d w = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kPow2C2), f), _mm_set1_pd(kPow2C1));
    w = _mm_add_pd(_mm_mul_pd(w, f), _mm_set1_pd(kPow2C0));
    w = _mm_add_pd(_mm_mul_pd(w, f), _mm_set1_pd(1.0));
    const __m128d scale =
        _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(_mm_castpd_si128(big), _mm_set1_epi64x(1023)), 52));
    return _mm_mul_pd(w, scale);
}

inline __m128d TLightweightSoftKneeCompressor::CurveGain2(const TLaneFactors& lanes, __m128d peaks) noexcept
{
    return CurvePower2(CurveExponent2(CurveTerms2(lanes, peaks)));
}

inline void TLightweightSoftKneeCompressor::InputSample(double input) noexcept
{
    const TLaneFactors lanes = LaneFactors();
    const __m128d peak = EnvelopeStep(lanes, _mm_set_sd(input), _mm_load_sd(&FPeak));
    _mm_store_sd(&FPeak, peak);
    _mm_store_sd(&FGain, CurveGain2(lanes, peak));
}

inline void TLightweightSoftKneeCompressor::InputSamplePair(double input0, double input1, double* gains) noexcept
{
    const TLaneFactors lanes = LaneFactors();
    const __m128d peak0 = EnvelopeStep(lanes, _mm_set_sd(input0), _mm_load_sd(&FPeak));
    const __m128d peak1 = EnvelopeStep(lanes, _mm_set_sd(input1), peak0);
    _mm_store_sd(&FPeak, peak1);
    const __m128d g = CurveGain2(lanes, _mm_unpacklo_pd(peak0, peak1));
    _mm_storeh_pd(&FGain, g);
    _mm_storeu_pd(gains, g);
}

inline TLightweightSoftKneeCompressor::TGainPair TLightweightSoftKneeCompressor::InputSamplePair(double input0,
                                                                                                 double input1) noexcept
{
    double gains[2];
    InputSamplePair(input0, input1, gains);
    return {gains[0], gains[1]};
}

#if KSQ_WIDE_PATH
// Each lane of Curve4 performs the operations of CurveTerms2, CurveExponent2 and CurvePower2 on its
// envelope, in the same order on the same operands (the Single conversions and the 32-bit integer steps run
// on the four Singles of one 128-bit register, the 64-bit integer steps on the 256-bit one).

KSQ_TARGET_WIDE inline __m256d KSQ_Broadcast4(double x) noexcept
{
    return _mm256_set1_pd(x);
}

inline TLightweightSoftKneeCompressor::TCurveTerms4 TLightweightSoftKneeCompressor::Terms4(const TLaneFactors& lanes,
                                                                                           __m256d peaks) noexcept
{
    const __m256d threshold = _mm256_set_m128d(lanes.Threshold, lanes.Threshold);
    const __m256d ratio = _mm256_set_m128d(lanes.Ratio, lanes.Ratio);
    const __m256d knee = _mm256_set_m128d(lanes.Knee, lanes.Knee);
    // log2 of the envelope rounded to Single, minus the threshold, times the ratio factor: t; r = t² + K.
    const __m128i b = _mm_castps_si128(_mm256_cvtpd_ps(peaks));
    const __m128i mantissaBits =
        _mm_add_epi32(_mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0x807FFFFFu))), _mm_set1_epi32(0x3F800000));
    const __m256d m = _mm256_cvtps_pd(_mm_castsi128_ps(mantissaBits));
    const __m256d e = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(b, 23), _mm_set1_epi32(128)));
    __m256d p = _mm256_add_pd(_mm256_mul_pd(KSQ_Broadcast4(kLog2C4), m), KSQ_Broadcast4(kLog2C3));
    p = _mm256_add_pd(_mm256_mul_pd(p, m), KSQ_Broadcast4(kLog2C2));
    p = _mm256_add_pd(_mm256_mul_pd(p, m), KSQ_Broadcast4(kLog2C1));
    p = _mm256_add_pd(_mm256_mul_pd(p, m), KSQ_Broadcast4(kLog2C0));
    const __m256d l = _mm256_add_pd(p, e);
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(l, threshold), ratio);
    const __m256d r = _mm256_add_pd(_mm256_mul_pd(t, t), knee);
    return {t, r};
}

inline __m256d TLightweightSoftKneeCompressor::Exponent4(__m256d t, __m256d r) noexcept
{
    // Square root of r with the Single seed; g = t - q, clamped to the exponent range.
    const __m128i rb = _mm_castps_si128(_mm256_cvtpd_ps(r));
    const __m128i seedBits =
        _mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(rb, _mm_set1_epi32(0x00800000)), 1), _mm_set1_epi32(0x20000000));
    const __m256d y0 = _mm256_cvtps_pd(_mm_castsi128_ps(seedBits));
    const __m256d s = _mm256_add_pd(_mm256_div_pd(r, y0), y0);
    const __m256d q = _mm256_add_pd(_mm256_mul_pd(KSQ_Broadcast4(0.25), s), _mm256_div_pd(r, s));
    __m256d g = _mm256_sub_pd(t, q);
    g = _mm256_max_pd(g, KSQ_Broadcast4(kPower2MinExponent));
    return _mm256_min_pd(g, KSQ_Broadcast4(kPower2MaxExponent));
}

inline __m256d TLightweightSoftKneeCompressor::Power4(__m256d g) noexcept
{
    // 2^g: round to the nearest integer by adding and removing 1.5 · 2^52, polynomial of the fraction.
    const __m256d kRound = KSQ_Broadcast4(6755399441055744.0);
    const __m256d big = _mm256_add_pd(g, kRound);
    const __m256d f = _mm256_sub_pd(g, _mm256_sub_pd(big, kRound));
    __m256d w = _mm256_add_pd(_mm256_mul_pd(KSQ_Broadcast4(kPow2C2), f), KSQ_Broadcast4(kPow2C1));
    w = _mm256_add_pd(_mm256_mul_pd(w, f), KSQ_Broadcast4(kPow2C0));
    w = _mm256_add_pd(_mm256_mul_pd(w, f), KSQ_Broadcast4(1.0));
    const __m256d scale = _mm256_castsi256_pd(
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(big), _mm256_set1_epi64x(1023)), 52));
    return _mm256_mul_pd(w, scale);
}

inline __m256d TLightweightSoftKneeCompressor::Curve4(const TLaneFactors& lanes, __m256d peaks) noexcept
{
    const TCurveTerms4 terms = Terms4(lanes, peaks);
    return Power4(Exponent4(terms.T, terms.R));
}
#endif
