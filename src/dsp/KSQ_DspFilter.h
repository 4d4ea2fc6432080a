// Filter base chain: sample-rate reciprocal, gain (dB and factors), cut-off frequency and its normalised
// angular frequency, order, and which recalculation each setter triggers.
//
// Filters are not internally synchronised: setters run on the setup thread and processing on the audio
// thread, both under the owner's lock. Coefficients are computed in setters, never in the sample paths.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/KSQ_Classes.h"

/** Abstract filter: sample-rate reciprocal, processor interfaces, response and state operations. */
class TCustomFilter : public TDspSampleRatePersistent, public IDspProcessor32, public IDspProcessor64
{
public:
    TCustomFilter();
    const char* ClassName() const noexcept override { return "TCustomFilter"; }

    // ----- processing (audio thread, under the owner's lock)
    /** Base: ProcessSample64 of the widened input, rounded to Single. */
    float ProcessSample32(float input) override;
    double ProcessSample64(double input) override = 0;
    /** In place through ProcessSample32. */
    void ProcessBlock32(float* data, std::int32_t sampleCount) override;
    /** In place through ProcessSample64. */
    void ProcessBlock64(double* data, std::int32_t sampleCount) override;

    // ----- response at a frequency in Hz (setup thread)
    virtual double MagnitudeSquared(double frequency) const = 0;
    virtual double MagnitudeLog10(double frequency) const = 0;
    virtual void Complex(double frequency, double& real, double& imaginary) const = 0;
    /** The double response rounded to Single. */
    void Complex(double frequency, float& real, float& imaginary) const;
    virtual double Real(double frequency) const;
    virtual double Imaginary(double frequency) const;
    /** atan2 of the imaginary and real part, radians. */
    virtual double Phase(double frequency) const;

    // ----- state
    virtual void PushStates() = 0;
    virtual void PopStates() = 0;
    virtual void ResetStates() = 0;
    virtual void ResetStatesInt64() = 0;
    virtual void Reset() = 0;

    double SampleRateReciprocal() const noexcept { return FSRR; }

    void AssignTo(TPersistent& dest) const override;

protected:
    /** UpdateSampleRateDependents, then Changed. */
    void SampleRateChanged() override;
    virtual void CalculateSampleRateReciprocal();
    virtual void UpdateSampleRateDependents();

    double FSRR = 1.0 / 44100.0;
};

/** Filter with an order. */
class TCustomFilterWithOrder : public TCustomFilter
{
public:
    const char* ClassName() const noexcept override { return "TCustomFilterWithOrder"; }
    virtual std::uint32_t GetOrder() const = 0;
    virtual void SetOrder(std::uint32_t value) = 0;
    std::uint32_t Order() const { return GetOrder(); }

protected:
    virtual void CalculateCoefficients() = 0;
    /** Calls CalculateCoefficients. */
    virtual void UpdateCoefficients();
};

/** Filter with a gain and a cut-off frequency. */
class TCustomGainFrequencyFilter : public TCustomFilterWithOrder
{
public:
    /** Lowest accepted frequency, Hz; lower values (and -infinity) are raised to it. */
    static constexpr double kMinFrequencyHz = 1e-10;

    TCustomGainFrequencyFilter();
    const char* ClassName() const noexcept override { return "TCustomGainFrequencyFilter"; }

    double Frequency() const noexcept { return FFrequency; }
    /** Cut-off in Hz; below 1e-10 becomes 1e-10; at or above half the rate it is accepted unguarded. */
    void SetFrequency(double value);
    double Gain() const noexcept { return FGain_dB; }
    /** Gain in dB; at or below -2000 dB the gain factors are 0. */
    void SetGain(double value);

    double GainFactor() const noexcept { return FGainFactor; }
    double GainFactorSquared() const noexcept { return FGainFactorSquared; }
    double W0() const noexcept { return FW0; }
    TComplexDouble ExpW0() const noexcept { return FExpW0; }

    /** Also copies frequency, gain factors, FSRR, W0 and its cos/sin. */
    void AssignTo(TPersistent& dest) const override;

protected:
    void UpdateSampleRateDependents() override;
    /** W0 = 2π · f · FSRR; (cos, sin) of it; then W0 is limited to 3.141. */
    virtual void CalculateW0();
    virtual void CalculateGainFactor();
    virtual void FrequencyChanged();
    virtual void GainChanged();

    double FGain_dB = 0.0;
    double FGainFactor = 1.0;         // 10^(gain/40)
    double FGainFactorSquared = 1.0;  // 10^(gain/20)
    double FFrequency = 1000.0;
    double FW0 = 0.0;
    TComplexDouble FExpW0;
};

/** Recursive (IIR) gain/frequency filter. */
class TCustomIIRFilter : public TCustomGainFrequencyFilter
{
public:
    const char* ClassName() const noexcept override { return "TCustomIIRFilter"; }
};

/** Gain/frequency filter with a settable order up to a class maximum. */
class TCustomOrderFilter : public TCustomGainFrequencyFilter
{
public:
    explicit TCustomOrderFilter(std::uint32_t order);
    const char* ClassName() const noexcept override { return "TCustomOrderFilter"; }

    std::uint32_t GetOrder() const override { return FOrder; }
    /** Order, limited to GetMaxOrder(); an unchanged order does nothing. */
    void SetOrder(std::uint32_t value) override;
    virtual std::uint32_t GetMaxOrder() const = 0;

    void AssignTo(TPersistent& dest) const override;

protected:
    /** UpdateCoefficients, then Changed. */
    virtual void OrderChanged();

    std::uint32_t FOrder = 0;
};

/** Class reference of an order filter: its name and a factory taking the order. */
struct TOrderFilterClassInfo
{
    const char* Name;
    std::unique_ptr<TCustomOrderFilter> (*Create)(std::uint32_t order);
};
using TOrderFilterClass = const TOrderFilterClassInfo*;
