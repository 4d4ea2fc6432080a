#include "dsp/KSQ_DspLightweightDynamics.h"

#if KSQ_WIDE_PATH
#include <immintrin.h>
#endif

namespace {

std::unique_ptr<TDspPersistent> CreateCompressor()
{
    return std::make_unique<TLightweightSoftKneeCompressor>();
}

const TDspPersistentClassInfo kCompressorClass{"TLightweightSoftKneeCompressor", &CreateCompressor};

struct TRegistrar
{
    TRegistrar()
    {
        RegisterDspProcessor32(&kCompressorClass);
        RegisterDspProcessor64(&kCompressorClass);
    }
} const gRegistrar;

} // namespace

TDspPersistentClass TLightweightSoftKneeCompressor::DspClass() noexcept
{
    return &kCompressorClass;
}

TLightweightSoftKneeCompressor::TLightweightSoftKneeCompressor()
{
    // The base constructors ran their own factor formulas; these are the ones of this class.
    TLightweightSoftKneeCompressor::CalculateAttackFactor();
    TLightweightSoftKneeCompressor::CalculateReleaseFactor();
    CalculateThrshlddB();
    CalculateRatioFactor();
    FKneeFactor = 0.0f; // matches the default knee of 0 dB
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::UpdateLanes() noexcept
{
    FEnvelopeReleaseFactor = _mm_set_sd(FReleaseFactor);
    FEnvelopeFactorXor = _mm_xor_pd(_mm_set_sd(FAttackFactor), FEnvelopeReleaseFactor);
    FThrshlddBLanes = _mm_set1_pd(FThrshlddB);
    FRatioFactorLanes = _mm_set1_pd(FRatioFactor);
    FKneeFactorLanes = _mm_set1_pd(FKneeFactor);
}

double TLightweightSoftKneeCompressor::GainSample(double input)
{
    return FGain * FMakeUpGain * input;
}

double TLightweightSoftKneeCompressor::ProcessSample64(double input)
{
    InputSample(input);
    return FGain * FMakeUpGain * input;
}

double TLightweightSoftKneeCompressor::TranslatePeakToGain(double peakLevel)
{
    const double l = KSQ_ToSingle(FastLog2Inline(KSQ_ToSingle(peakLevel)));
    const double t = (l - static_cast<double>(FThrshlddB)) * static_cast<double>(FRatioFactor);
    const double r = t * t + static_cast<double>(FKneeFactor);
    const double q = FastSquareRoot64Inline(r);
    const float g = KSQ_ToSingle(t - q);
    return FastPower2Single(g);
}

double TLightweightSoftKneeCompressor::CharacteristicCurve_dB(double inputLevel_dB)
{
    const double b = KSQ_ToSingle((inputLevel_dB - FThreshold_dB) * static_cast<double>(FRatioFactor));
    const double r = b * b + FKnee_dB * FKnee_dB;
    const double q = FastSquareRoot64Inline(r);
    return inputLevel_dB + ((b - q) + FMakeUpGain_dB);
}

// 2^x with f and the result rounded to Single (the setter-time and static-curve variant).
float TLightweightSoftKneeCompressor::FastPower2Single(double x) const noexcept
{
    const double clamped = KSQ_ClampPower2Exponent(x);
    const std::int32_t n = KSQ_RoundToInt(clamped);
    const double f = KSQ_ToSingle(clamped - static_cast<double>(n));
    double p = static_cast<double>(kPow2C2) * f + static_cast<double>(kPow2C1);
    p = p * f + static_cast<double>(kPow2C0);
    p = p * f + 1.0;
    return KSQ_ToSingle(p * static_cast<double>(KSQ_Power2Scale(n)));
}

void TLightweightSoftKneeCompressor::CalculateAttackFactor()
{
    if (FAttack == 0.0) {
        FAttackFactor = 0.0;
    } else {
        const float x = KSQ_ToSingle(-1.0 / (0.001 * FAttack * FSampleRate));
        FAttackFactor = 1.0 - static_cast<double>(FastPower2Single(x));
    }
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateReleaseFactor()
{
    if (FRelease == 0.0) {
        FReleaseFactor = 0.0;
    } else {
        const float x = KSQ_ToSingle(-1.0 / (0.001 * FRelease * FSampleRate));
        FReleaseFactor = FastPower2Single(x);
    }
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateRatioFactor()
{
    FRatioFactor = KSQ_ToSingle(0.5 * (1.0 / FRatio - 1.0));
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateThrshlddB()
{
    FThrshlddB = KSQ_ToSingle(FThreshold_dB * static_cast<double>(DecibelToLog2Factor));
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateKneeFactor()
{
    const double kneeLog2 = static_cast<double>(DecibelToLog2Factor) * FKnee_dB;
    FKneeFactor = KSQ_ToSingle(kneeLog2 * kneeLog2);
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateAutoMakeUpGain()
{
    // Minus the curve's gain at a 0 dB input, so a steady full-scale input leaves at full scale.
    const double a = KSQ_ToSingle(-FThreshold_dB * static_cast<double>(FRatioFactor));
    const double r = a * a + FKnee_dB * FKnee_dB;
    const double q = FastSquareRoot64Inline(r);
    FMakeUpGain_dB = q - a;
    CalculateMakeUpGain();
}

void TLightweightSoftKneeCompressor::KneeChanged()
{
    TCustomKneeCompressor::KneeChanged(); // notifies before the recalculation
    CalculateKneeFactor();
    if (FAutoMakeUp)
        CalculateAutoMakeUpGain();
}

void TLightweightSoftKneeCompressor::ThresholdChanged()
{
    TCustomKneeCompressor::ThresholdChanged();
    CalculateThrshlddB();
    if (FAutoMakeUp)
        CalculateAutoMakeUpGain();
}

void TLightweightSoftKneeCompressor::RatioChanged()
{
    TCustomKneeCompressor::RatioChanged();
    CalculateRatioFactor();
    if (FAutoMakeUp)
        CalculateAutoMakeUpGain();
}

void TLightweightSoftKneeCompressor::AutoMakeUpChanged()
{
    if (FAutoMakeUp)
        CalculateAutoMakeUpGain();
    else
        CalculateMakeUpGain();
    Changed();
}

// ---------------------------------------------------------------------------------------------------------
// Block entry

namespace {
// Two adjacent inputs widened into the lanes of one register (any alignment).
inline __m128d LoadTwo(const double* p) noexcept
{
    return _mm_loadu_pd(p);
}
inline __m128d LoadTwo(const float* p) noexcept
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
} // namespace

// The envelope steps, in order (the envelope of sample k goes to peaks[k]), two inputs per load; count > 0.
template <typename T>
inline void TLightweightSoftKneeCompressor::EnvelopeBlock(const TLaneFactors& lanes, const T* input, double* peaks,
                                                          std::int32_t count) noexcept
{
    __m128d peak = _mm_load_sd(&FPeak);
    std::int32_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m128d x = LoadTwo(input + k);
        const __m128d peak0 = EnvelopeStep(lanes, x, peak); // lane 0: input k
        peak = EnvelopeStep(lanes, _mm_unpackhi_pd(x, x), peak0);
        _mm_storeu_pd(peaks + k, _mm_unpacklo_pd(peak0, peak));
    }
    if (k < count) {
        peak = EnvelopeStep(lanes, _mm_set_sd(static_cast<double>(input[k])), peak);
        _mm_store_sd(peaks + k, peak);
    }
    _mm_store_sd(&FPeak, peak);
}

template <typename T>
void TLightweightSoftKneeCompressor::InputBlock(const T* input, double* gains, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    const TLaneFactors lanes = LaneFactors();
    EnvelopeBlock(lanes, input, gains, count);

    // The curves of the pairs: pair j at the first stage while pair j-1 is at the second and pair j-2 at
    // the third.
    const std::int32_t pairs = count / 2;
    if (pairs >= 2) {
        __m128d exponent = CurveExponent2(CurveTerms2(lanes, _mm_loadu_pd(gains)));
        TCurveTerms terms = CurveTerms2(lanes, _mm_loadu_pd(gains + 2));
        for (std::int32_t j = 2; j < pairs; ++j) {
            const TCurveTerms nextTerms = CurveTerms2(lanes, _mm_loadu_pd(gains + 2 * j));
            const __m128d nextExponent = CurveExponent2(terms);
            _mm_storeu_pd(gains + 2 * (j - 2), CurvePower2(exponent));
            terms = nextTerms;
            exponent = nextExponent;
        }
        const __m128d lastExponent = CurveExponent2(terms);
        _mm_storeu_pd(gains + 2 * (pairs - 2), CurvePower2(exponent));
        _mm_storeu_pd(gains + 2 * (pairs - 1), CurvePower2(lastExponent));
    } else if (pairs == 1) {
        _mm_storeu_pd(gains, CurveGain2(lanes, _mm_loadu_pd(gains)));
    }
    if ((count & 1) != 0) // a last odd sample on its own (both lanes alike)
        _mm_store_sd(gains + count - 1, CurveGain2(lanes, _mm_set1_pd(gains[count - 1])));
    FGain = gains[count - 1];
}

void TLightweightSoftKneeCompressor::InputSampleBlock(const double* input, double* gains, std::int32_t count) noexcept
{
    InputBlock(input, gains, count);
}

void TLightweightSoftKneeCompressor::InputSampleBlock(const float* input, double* gains, std::int32_t count) noexcept
{
    InputBlock(input, gains, count);
}

#if KSQ_WIDE_PATH

// ---------------------------------------------------------------------------------------------------------
// Wide block entry: the curve of four envelopes per AVX2 operation. Each lane performs the operations of
// CurveTerms2, CurveExponent2 and CurvePower2 on its envelope, in the same order on the same operands (the
// Single conversions and the 32-bit integer steps run on the four Singles of one 128-bit register, the
// 64-bit integer steps on the 256-bit one).

namespace {

KSQ_TARGET_WIDE inline __m256d Broadcast(double x) noexcept
{
    return _mm256_set1_pd(x);
}

KSQ_TARGET_WIDE inline __m256d CurveGain4(__m256d threshold, __m256d ratio, __m256d knee, __m256d peaks) noexcept
{
    // log2 of the envelope rounded to Single, minus the threshold, times the ratio factor: t; r = t² + K.
    const __m128i b = _mm_castps_si128(_mm256_cvtpd_ps(peaks));
    const __m128i mantissaBits =
        _mm_add_epi32(_mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0x807FFFFFu))), _mm_set1_epi32(0x3F800000));
    const __m256d m = _mm256_cvtps_pd(_mm_castsi128_ps(mantissaBits));
    const __m256d e = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(b, 23), _mm_set1_epi32(128)));
    __m256d p = _mm256_add_pd(_mm256_mul_pd(Broadcast(kLog2C4), m), Broadcast(kLog2C3));
    p = _mm256_add_pd(_mm256_mul_pd(p, m), Broadcast(kLog2C2));
    p = _mm256_add_pd(_mm256_mul_pd(p, m), Broadcast(kLog2C1));
    p = _mm256_add_pd(_mm256_mul_pd(p, m), Broadcast(kLog2C0));
    const __m256d l = _mm256_add_pd(p, e);
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(l, threshold), ratio);
    const __m256d r = _mm256_add_pd(_mm256_mul_pd(t, t), knee);

    // Square root of r with the Single seed; g = t - q, clamped to the exponent range.
    const __m128i rb = _mm_castps_si128(_mm256_cvtpd_ps(r));
    const __m128i seedBits =
        _mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(rb, _mm_set1_epi32(0x00800000)), 1), _mm_set1_epi32(0x20000000));
    const __m256d y0 = _mm256_cvtps_pd(_mm_castsi128_ps(seedBits));
    const __m256d s = _mm256_add_pd(_mm256_div_pd(r, y0), y0);
    const __m256d q = _mm256_add_pd(_mm256_mul_pd(Broadcast(0.25), s), _mm256_div_pd(r, s));
    __m256d g = _mm256_sub_pd(t, q);
    g = _mm256_max_pd(g, Broadcast(kPower2MinExponent));
    g = _mm256_min_pd(g, Broadcast(kPower2MaxExponent));

    // 2^g: round to the nearest integer by adding and removing 1.5 · 2^52, polynomial of the fraction.
    const __m256d kRound = Broadcast(6755399441055744.0);
    const __m256d big = _mm256_add_pd(g, kRound);
    const __m256d f = _mm256_sub_pd(g, _mm256_sub_pd(big, kRound));
    __m256d w = _mm256_add_pd(_mm256_mul_pd(Broadcast(kPow2C2), f), Broadcast(kPow2C1));
    w = _mm256_add_pd(_mm256_mul_pd(w, f), Broadcast(kPow2C0));
    w = _mm256_add_pd(_mm256_mul_pd(w, f), Broadcast(1.0));
    const __m256d scale = _mm256_castsi256_pd(
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(big), _mm256_set1_epi64x(1023)), 52));
    return _mm256_mul_pd(w, scale);
}

} // namespace

template <typename T>
KSQ_TARGET_WIDE void TLightweightSoftKneeCompressor::InputBlockWide(const T* input, double* gains, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    const TLaneFactors lanes = LaneFactors();
    EnvelopeBlock(lanes, input, gains, count);

    const __m256d threshold = _mm256_set_m128d(lanes.Threshold, lanes.Threshold);
    const __m256d ratio = _mm256_set_m128d(lanes.Ratio, lanes.Ratio);
    const __m256d knee = _mm256_set_m128d(lanes.Knee, lanes.Knee);
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4)
        _mm256_storeu_pd(gains + k, CurveGain4(threshold, ratio, knee, _mm256_loadu_pd(gains + k)));
    if (k + 2 <= count) {
        _mm_storeu_pd(gains + k, CurveGain2(lanes, _mm_loadu_pd(gains + k)));
        k += 2;
    }
    if (k < count) // a last odd sample on its own (both lanes alike)
        _mm_store_sd(gains + k, CurveGain2(lanes, _mm_set1_pd(gains[k])));
    FGain = gains[count - 1];
}

void TLightweightSoftKneeCompressor::InputSampleBlockWide(const double* input, double* gains,
                                                          std::int32_t count) noexcept
{
    InputBlockWide(input, gains, count);
}

void TLightweightSoftKneeCompressor::InputSampleBlockWide(const float* input, double* gains,
                                                          std::int32_t count) noexcept
{
    InputBlockWide(input, gains, count);
}

#endif
