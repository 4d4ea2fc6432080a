/*
 * Turns a detector signal into per-sample compressor gains and keeps the coefficients behind them
 * up to date. Setting changes enter through the Changed handlers, which recompute the Single or
 * double factors; UpdateLanes then copies these into the SSE2 lanes that the per-sample and block
 * code reads. A block first writes its envelopes into the gains array, then replaces them in place
 * with the curve's gains, and leaves the last envelope and gain in FPeak and FGain for the next
 * call. TranslatePeakToGain and CharacteristicCurve_dB evaluate the same knee curve statically,
 * without touching that running state.
 */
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

// The constructor of the namespace-scope object registers the class during static initialization,
// under both the 32-bit and the 64-bit processors.
struct TRegistrar
{
    TRegistrar()
    {
        RegisterDspProcessor32(&kCompressorClass);
        RegisterDspProcessor64(&kCompressorClass);
    }
} const gRegistrar;

}  // namespace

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
    FKneeFactor = 0.0f;  // matches the default knee of 0 dB
    // FKneeFactor was assigned directly, not through CalculateKneeFactor, so the lanes need this
    // refresh of their own.
    UpdateLanes();
}

// The kernels read only these lanes, so a factor changed without this call would have no effect on
// the audio. The two envelope values fill lane 0 alone because the envelope is a serial recursion;
// the curve values fill both lanes.
void TLightweightSoftKneeCompressor::UpdateLanes() noexcept
{
    FEnvelopeReleaseFactor = _mm_set_sd(FReleaseFactor);
    FEnvelopeFactorXor = _mm_xor_pd(_mm_set_sd(FAttackFactor), FEnvelopeReleaseFactor);
    FThrshlddBLanes = _mm_set1_pd(FThrshlddB);
    FRatioFactorLanes = _mm_set1_pd(FRatioFactor);
    FKneeFactorLanes = _mm_set1_pd(FKneeFactor);
}

// Applies the gain of the last detector sample without advancing the envelope; ProcessSample64
// steps the envelope with its input first.
double TLightweightSoftKneeCompressor::GainSample(double input)
{
    return FGain * FMakeUpGain * input;
}

double TLightweightSoftKneeCompressor::ProcessSample64(double input)
{
    InputSample(input);
    return FGain * FMakeUpGain * input;
}

// With ratio 4 and knee 0, a peak one log2 unit (about 6 dB) above the threshold gives t = -0.375,
// q = 0.375 and g = -0.75, a gain of about 0.59. One unit below, t = 0.375 cancels q and the gain
// is about 1.
double TLightweightSoftKneeCompressor::TranslatePeakToGain(double peakLevel)
{
    const double l = KSQ_ToSingle(FastLog2Inline(KSQ_ToSingle(peakLevel)));
    const double t = (l - static_cast<double>(FThrshlddB)) * static_cast<double>(FRatioFactor);
    const double r = t * t + static_cast<double>(FKneeFactor);
    const double q = FastSquareRoot64Inline(r);
    const float g = KSQ_ToSingle(t - q);
    return FastPower2Single(g);
}

// The ratio factor has no unit, so it serves in dB as well as in log2. Threshold -20 dB, ratio 4,
// knee 0 and a 0 dB input give b = -7.5 and q = 7.5, so the output is about -15 dB plus make-up.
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
    // Splits the exponent into an integer and a small remainder: -0.75 becomes n = -1 and f =
    // 0.25, so the polynomial only has to approximate 2^f near zero. Its constant term of 1 makes
    // the result exact at f = 0.
    const std::int32_t n = KSQ_RoundToInt(clamped);
    const double f = KSQ_ToSingle(clamped - static_cast<double>(n));
    double p = static_cast<double>(kPow2C2) * f + static_cast<double>(kPow2C1);
    p = p * f + static_cast<double>(kPow2C0);
    p = p * f + 1.0;
    return KSQ_ToSingle(p * static_cast<double>(KSQ_Power2Scale(n)));
}

void TLightweightSoftKneeCompressor::CalculateAttackFactor()
{
    if (FAttack == 0.0)
    {
        FAttackFactor = 0.0;
    }
    else
    {
        // The product is the attack in samples: 10 ms at 48000 Hz is 480, so x = -1/480. Each
        // rising step then leaves 2^(-1/480) of the distance to the input, which halves it about
        // every 480 samples.
        const float x = KSQ_ToSingle(-1.0 / (0.001 * FAttack * FSampleRate));
        FAttackFactor = 1.0 - static_cast<double>(FastPower2Single(x));
    }
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateReleaseFactor()
{
    if (FRelease == 0.0)
    {
        FReleaseFactor = 0.0;
    }
    else
    {
        // The factor is the share of the distance kept per falling step, hence no 1 - here as
        // there is for the attack.
        const float x = KSQ_ToSingle(-1.0 / (0.001 * FRelease * FSampleRate));
        FReleaseFactor = FastPower2Single(x);
    }
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateRatioFactor()
{
    // Ratio 4 gives -0.375 and ratio 1 gives 0. The half is there because far above the threshold
    // t and the square root contribute equally to the reduction.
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
    // Squared once here, so the per-sample curve only has to add it under the root.
    FKneeFactor = KSQ_ToSingle(kneeLog2 * kneeLog2);
    UpdateLanes();
}

void TLightweightSoftKneeCompressor::CalculateAutoMakeUpGain()
{
    // Minus the curve's gain at a 0 dB input, so a steady full-scale input leaves at full scale.
    const double a = KSQ_ToSingle(-FThreshold_dB * static_cast<double>(FRatioFactor));
    const double r = a * a + FKnee_dB * FKnee_dB;
    const double q = FastSquareRoot64Inline(r);
    // Threshold -20 dB, ratio 4 and knee 0 give a = -7.5 and q = 7.5, hence 15 dB of make-up.
    FMakeUpGain_dB = q - a;
    CalculateMakeUpGain();
}

void TLightweightSoftKneeCompressor::KneeChanged()
{
    TCustomKneeCompressor::KneeChanged();  // notifies before the recalculation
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
    // Must precede the make-up calculation, which reads FRatioFactor.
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
    // Sent last, once the make-up gain has been recalculated for the new mode.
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
    // Loads exactly eight bytes, so the two floats at the end of an array can be read without
    // passing it.
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
}  // namespace

// The envelope steps, in order (the envelope of sample k goes to peaks[k]), two inputs per load; count > 0.
template <typename T>
inline void TLightweightSoftKneeCompressor::EnvelopeBlock(const TLaneFactors& lanes, const T* input, double* peaks,
                                                          std::int32_t count) noexcept
{
    __m128d peak = _mm_load_sd(&FPeak);
    std::int32_t k = 0;
    for (; k + 2 <= count; k += 2)
    {
        // Both inputs are read before the store below overwrites their places, which is what lets
        // input and peaks be the same double array.
        const __m128d x = LoadTwo(input + k);
        const __m128d peak0 = EnvelopeStep(lanes, x, peak);  // lane 0: input k
        // EnvelopeStep works on lane 0 only, so the second input is moved down there and starts
        // from the first one's envelope.
        peak = EnvelopeStep(lanes, _mm_unpackhi_pd(x, x), peak0);
        _mm_storeu_pd(peaks + k, _mm_unpacklo_pd(peak0, peak));
    }
    if (k < count)
    {
        peak = EnvelopeStep(lanes, _mm_set1_pd(static_cast<double>(input[k])), peak);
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
    // Two pairs are needed to fill the stages. With count = 9 there are 4 pairs: the loop stores
    // pairs 0 and 1, the lines after it pairs 2 and 3, and sample 8 is handled alone.
    if (pairs >= 2)
    {
        __m128d exponent = CurveExponent2(CurveTerms2(lanes, _mm_loadu_pd(gains)));
        TCurveTerms terms = CurveTerms2(lanes, _mm_loadu_pd(gains + 2));
        for (std::int32_t j = 2; j < pairs; ++j)
        {
            // Reads envelopes that are still untouched, since the store below lies two pairs
            // behind.
            const TCurveTerms nextTerms = CurveTerms2(lanes, _mm_loadu_pd(gains + 2 * j));
            const __m128d nextExponent = CurveExponent2(terms);
            _mm_storeu_pd(gains + 2 * (j - 2), CurvePower2(exponent));
            terms = nextTerms;
            exponent = nextExponent;
        }
        const __m128d lastExponent = CurveExponent2(terms);
        _mm_storeu_pd(gains + 2 * (pairs - 2), CurvePower2(exponent));
        _mm_storeu_pd(gains + 2 * (pairs - 1), CurvePower2(lastExponent));
    }
    else if (pairs == 1)
    {
        _mm_storeu_pd(gains, CurveGain2(lanes, _mm_loadu_pd(gains)));
    }
    if ((count & 1) != 0)  // a last odd sample on its own (both lanes alike)
        _mm_store_sd(gains + count - 1, CurveGain2(lanes, _mm_set1_pd(gains[count - 1])));
    // FPeak was already stored by EnvelopeBlock; with the last gain the state matches that after
    // single-sample calls.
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
// Wide block entry: the curve of four envelopes per AVX2 operation (Curve4).


template <typename T>
KSQ_TARGET_WIDE void TLightweightSoftKneeCompressor::InputBlockWide(const T* input, double* gains,
                                                                    std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    const TLaneFactors lanes = LaneFactors();
    EnvelopeBlock(lanes, input, gains, count);

    // Groups of four, then at most one pair and one single sample: count = 11 takes samples 0 to
    // 7, then 8 and 9, then 10.
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4)
        _mm256_storeu_pd(gains + k, Curve4(lanes, _mm256_loadu_pd(gains + k)));
    if (k + 2 <= count)
    {
        _mm_storeu_pd(gains + k, CurveGain2(lanes, _mm_loadu_pd(gains + k)));
        k += 2;
    }
    if (k < count)  // a last odd sample on its own (both lanes alike)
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
