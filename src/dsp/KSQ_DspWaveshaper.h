// Chebyshev waveshaper design (harmonic gains -> power-series coefficients) and the fixed cubic shaping
// polynomial that a signal path evaluates per sample.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/KSQ_Lanes.h"

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_Classes.h"

/** Integer coefficient of x^k in the Chebyshev polynomial of the first kind T_n; 0 for k < 0 or k > n. */
std::int32_t ChebyshevPolynomialCoefficient(std::int32_t n, std::int32_t k);

/**
 * Waveshaper P(x) = Σ Gain[j] · T_(j+1)(x), expanded into power-series coefficients c[0..Order] and
 * applied by Horner's rule. Driven by a full-scale sine, T_h gives exactly the h-th harmonic, so the
 * gains set the harmonic mix. Order 1..24 (limited). No signal state; setup thread only.
 */
class TChebyshevWaveshaper : public TDspPersistent, public IDspProcessor64
{
public:
    static constexpr std::int32_t kMaxOrder = 24;

    /** Order 1 with Gain[0] = 1: the identity, c = (0, 1). */
    TChebyshevWaveshaper();
    const char* ClassName() const noexcept override { return "TChebyshevWaveshaper"; }
    static TDspPersistentClass DspClass() noexcept;

    std::int32_t Order() const noexcept { return static_cast<std::int32_t>(FGains.size()); }
    /** Number of harmonics, limited to 1..24; surviving gains are kept, new ones are 0, Gain[0] becomes 1. */
    void SetOrder(std::int32_t value);

    /** Weight of harmonic index + 1; index 0..Order-1, otherwise EDspError "Index out of bounds (%d)". */
    double Gain(std::int32_t index) const;
    void SetGain(std::int32_t index, double value);
    /** Makes Gain[index] negative (true) or positive (false), keeping its magnitude; recalculates. */
    void SetInverted(std::int32_t index, bool inverted);
    /** c[index] for 0..Order, otherwise EDspError "Index out of bounds (%d)". */
    double Coefficient(std::int32_t index) const;

    /** Horner from the top: ((c[n] x + c[n-1]) x + ...) x + c[0]. */
    double ProcessSample64(double input) override;
    void ProcessBlock64(double* data, std::int32_t sampleCount) override;

    /** Copies gains and coefficients (and so the order); no hook runs on dest. */
    void AssignTo(TPersistent& dest) const override;

protected:
    virtual void CalculateChebyshevCoefficients();
    virtual void OrderChanged();

private:
    void CheckGainIndex(std::int32_t index) const;

    std::vector<double> FChebyshevCoeffs;  // c[k] multiplies x^k
    std::vector<double> FGains;            // FGains[h - 1] weights T_h
};

/**
 * Cubic shaping y = c1·x + c2·x² + c3·x³ (no constant term) with Single coefficients, evaluated as
 * ((c3·x + c2)·x + c1)·x in double. The 32-bit forms round the result to Single once; the block forms run
 * two samples per SSE2 operation with the same operations per lane, so they equal the per-sample forms
 * bit for bit. Audio thread; pure.
 */
struct TCubicShaper
{
    float C1 = 1.0f;
    float C2 = 0.0f;
    float C3 = 0.0f;

    float Process32(float input) const noexcept;
    double Process64(double input) const noexcept;
    /** Two samples in the lanes of a register (the up/down-sampler's stereo pass uses this). */
    __m128d Process2(__m128d input) const noexcept;
    /** The coefficients widened to both lanes, for a loop that shapes many pairs (the same operations as
        Process2). */
    struct TLanes
    {
        __m128d C1, C2, C3;
        __m128d Process2(__m128d input) const noexcept;
    };
    TLanes Lanes() const noexcept { return {_mm_set1_pd(C1), _mm_set1_pd(C2), _mm_set1_pd(C3)}; }
    void ProcessBlock32(float* data, std::int32_t sampleCount) const noexcept;
    void ProcessBlock64(double* data, std::int32_t sampleCount) const noexcept;
};

// =========================================================================================================
// Implementation

inline double TCubicShaper::Process64(double input) const noexcept
{
    return ((static_cast<double>(C3) * input + static_cast<double>(C2)) * input + static_cast<double>(C1)) * input;
}

inline float TCubicShaper::Process32(float input) const noexcept
{
    return KSQ_ToSingle(Process64(input));
}

inline __m128d TCubicShaper::Process2(__m128d x) const noexcept
{
    return Lanes().Process2(x);
}

inline __m128d TCubicShaper::TLanes::Process2(__m128d x) const noexcept
{
    __m128d y = _mm_add_pd(_mm_mul_pd(C3, x), C2);
    y = _mm_add_pd(_mm_mul_pd(y, x), C1);
    return _mm_mul_pd(y, x);
}

inline void TCubicShaper::ProcessBlock32(float* data, std::int32_t sampleCount) const noexcept
{
    const __m128d c3 = _mm_set1_pd(C3), c2 = _mm_set1_pd(C2), c1 = _mm_set1_pd(C1);
    std::int32_t i = 0;
    for (; i + 4 <= sampleCount; i += 4)
    {
        const __m128 x = _mm_loadu_ps(data + i);
        const __m128d lo = _mm_cvtps_pd(x);
        const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        const __m128d yLo = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(c3, lo), c2), lo), c1), lo);
        const __m128d yHi = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(c3, hi), c2), hi), c1), hi);
        _mm_storeu_ps(data + i, _mm_movelh_ps(_mm_cvtpd_ps(yLo), _mm_cvtpd_ps(yHi)));
    }
    for (; i < sampleCount; ++i)
        data[i] = Process32(data[i]);
}

inline void TCubicShaper::ProcessBlock64(double* data, std::int32_t sampleCount) const noexcept
{
    std::int32_t i = 0;
    for (; i + 2 <= sampleCount; i += 2)
        _mm_storeu_pd(data + i, Process2(_mm_loadu_pd(data + i)));
    for (; i < sampleCount; ++i)
        data[i] = Process64(data[i]);
}
