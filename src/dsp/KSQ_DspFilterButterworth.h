// Butterworth low-pass of any order from 1 to 64: the analogue prototype through the bilinear transform
// with a pre-warped cut-off, run as a cascade of second-order transposed direct-form II sections (numerator
// 1, 2, 1 built in) and one first-order section (numerator 1, 1) for odd orders. The numerator scales of
// all sections and the linear gain are collected into one input gain.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/KSQ_DspFilter.h"

struct TKSQResamplerKernels;
class TKSQUpDownsampling;

/** What the Butterworth low-pass and high-pass share: order constants, pre-warped cut-off, states. */
class TCustomButterworthFilter : public TCustomOrderFilter
{
public:
    static constexpr std::uint32_t kMaxOrder = 64;

    /** Order limited to 64; a valid filter at 1000 Hz for 44100 Hz with zeroed state after construction. */
    explicit TCustomButterworthFilter(std::uint32_t order);
    const char* ClassName() const noexcept override { return "TCustomButterworthFilter"; }

    std::uint32_t GetMaxOrder() const override { return kMaxOrder; }

    std::int32_t DownsampleAmount() const noexcept { return FDownsamplePow; }
    /** Power of two by which the filter's rate is divided; negative becomes 0, above 30 becomes 30. */
    void SetDownsampleAmount(std::int32_t value);
    std::int32_t DownsampleFaktor() const noexcept { return FDownsampleFak; }
    /** Stores frequency (Hz) and gain (dB) at once; coefficients follow with the next update. */
    void SetFilterValues(float frequency, float gain_dB);

    double FilterGain() const noexcept { return FFilterGain; }
    double TanW0() const noexcept { return FTanW0; }
    double Coefficient(std::uint32_t index) const noexcept { return FCoeffs[index]; }
    double StateValue(std::uint32_t index) const noexcept { return FState[index]; }

    /** 10 · log10(MagnitudeSquared). */
    double MagnitudeLog10(double frequency) const override;

    void PushStates() override;
    /** Restores the last pushed states; with nothing pushed nothing changes. */
    void PopStates() override;
    /** Clears the first `Order` states. */
    void ResetStates() override;
    void ResetStatesInt64() override;
    /** Returns the gain to 0 dB through the setter (recalculates and notifies). */
    void Reset() override;

    void AssignTo(TPersistent& dest) const override;

protected:
    /** W0 = (2π · FSRR) · (DownsampleFaktor · f), FTanW0 = tan(W0 / 2); no limit. */
    void CalculateW0() override;
    void OrderChanged() override;

    std::int32_t FDownsamplePow = 0;
    std::int32_t FDownsampleFak = 1;
    double FFilterGain = 1.0;
    double FOrderInv = 0.0;
    double FPiHalfOrderInv = 0.0;
    TComplexDouble FExpOrdPiHalf;
    double FTanW0 = 0.0;
    // Two feedback coefficients per second-order section, then one for the first-order section; the
    // states use the same layout.
    alignas(16) double FCoeffs[kMaxOrder] = {};
    alignas(16) double FState[kMaxOrder] = {};
    std::vector<std::array<double, kMaxOrder>> FStateStack;

private:
    void CalculateOrderConstants();

    friend struct TKSQResamplerKernels;  // the up/down-sampler's lane kernels
};

/** Butterworth low-pass: coefficients, response and the sample operations. */
class TCustomButterworthLowPassFilter : public TCustomButterworthFilter
{
public:
    explicit TCustomButterworthLowPassFilter(std::uint32_t order);
    const char* ClassName() const noexcept override { return "TCustomButterworthLowPassFilter"; }

    // ----- processing (audio thread, under the owner's lock; no allocation, no call)
    /** One sample through the cascade: u = (x + 1e-24) · FilterGain, last section first. */
    double ProcessSample64(double input) override;
    /** The same with a Single input, the result rounded to Single. */
    float ProcessSample32(float input) override;
    void ProcessBlock32(float* data, std::int32_t sampleCount) override;
    void ProcessBlock64(double* data, std::int32_t sampleCount) override;

    using TCustomFilter::Complex;
    double MagnitudeSquared(double frequency) const override;
    void Complex(double frequency, double& real, double& imaginary) const override;

protected:
    void CalculateCoefficients() override;

private:
    /** The cascade of an order-4 filter (two sections, last first); valid only while the order is 4. */
    double ProcessOrder4(double u) noexcept;

    friend class TKSQUpDownsampling;
};

/** The low-pass with its published settings (Gain, Order, Frequency, SampleRate). */
class TButterworthLowPassFilter final : public TCustomButterworthLowPassFilter
{
public:
    explicit TButterworthLowPassFilter(std::uint32_t order = 2) : TCustomButterworthLowPassFilter(order) {}
    const char* ClassName() const noexcept override { return "TButterworthLowPassFilter"; }
    static TDspPersistentClass DspClass() noexcept;
    /** Factory for owners that make order filters from a class (the up/down-sampler). */
    static TOrderFilterClass OrderClass() noexcept;
};

// =========================================================================================================
// Implementation

/** One second-order section; returns its output. */
inline double KSQ_ButterworthSection(double u, double c0, double c1, double& s0, double& s1) noexcept
{
    const double y = u + s0;
    s0 = c0 * y + s1 + 2.0 * u;
    s1 = c1 * y + u;
    return y;
}

inline double TCustomButterworthLowPassFilter::ProcessOrder4(double u) noexcept
{
    u = KSQ_ButterworthSection(u, FCoeffs[2], FCoeffs[3], FState[2], FState[3]);
    return KSQ_ButterworthSection(u, FCoeffs[0], FCoeffs[1], FState[0], FState[1]);
}

inline double TCustomButterworthLowPassFilter::ProcessSample64(double input)
{
    double u = (input + static_cast<double>(DenormalOffset32)) * FFilterGain;
    const std::uint32_t order = FOrder;
    if (order == 4)  // the up/down-sampler's order, unrolled
        return ProcessOrder4(u);
    for (std::int32_t j = static_cast<std::int32_t>(order / 2) - 1; j >= 0; --j)
        u = KSQ_ButterworthSection(u, FCoeffs[2 * j], FCoeffs[2 * j + 1], FState[2 * j], FState[2 * j + 1]);
    if ((order & 1u) != 0)
    {
        const double y = u + FState[order - 1];
        FState[order - 1] = u + FCoeffs[order - 1] * y;
        u = y;
    }
    return u;
}
