/*
 * Keeps a filter's derived values in step with its settings and supplies default sample and
 * response routines built on ProcessSample64 and the double Complex of a concrete class. A setter
 * drops an equal value, otherwise stores the new one and calls its hook; the hook refreshes
 * derived values first, then the coefficients, and calls Changed last. A new sample rate takes the
 * same route through UpdateSampleRateDependents. The order matters because later steps read what
 * earlier ones wrote.
 */
#include "dsp/KSQ_DspFilter.h"

#include <cmath>

#include "dsp/KSQ_Approximations.h"

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kMaxW0 = 3.141;
}  // namespace

// ----- TCustomFilter

TCustomFilter::TCustomFilter()
{
    // A constructor does not dispatch to derived overrides, and the qualified name makes that
    // plain. FSampleRate must already be set by the base constructor.
    TCustomFilter::CalculateSampleRateReciprocal();
}

float TCustomFilter::ProcessSample32(float input)
{
    return KSQ_ToSingle(ProcessSample64(input));
}

void TCustomFilter::ProcessBlock32(float* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = ProcessSample32(data[i]);
}

void TCustomFilter::ProcessBlock64(double* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = ProcessSample64(data[i]);
}

void TCustomFilter::Complex(double frequency, float& real, float& imaginary) const
{
    double re = 0.0, im = 0.0;
    // The double arguments select the virtual overload, so this does not call itself.
    Complex(frequency, re, im);
    real = KSQ_ToSingle(re);
    imaginary = KSQ_ToSingle(im);
}

double TCustomFilter::Real(double frequency) const
{
    double re = 0.0, im = 0.0;
    Complex(frequency, re, im);
    return re;
}

double TCustomFilter::Imaginary(double frequency) const
{
    double re = 0.0, im = 0.0;
    Complex(frequency, re, im);
    return im;
}

double TCustomFilter::Phase(double frequency) const
{
    double re = 0.0, im = 0.0;
    Complex(frequency, re, im);
    return std::atan2(im, re);
}

void TCustomFilter::AssignTo(TPersistent& dest) const
{
    TDspSampleRatePersistent::AssignTo(dest);
    // A destination that is not a TCustomFilter gets only what the base copied.
    if (auto* filter = dynamic_cast<TCustomFilter*>(&dest))
        filter->FSRR = FSRR;
}

void TCustomFilter::SampleRateChanged()
{
    UpdateSampleRateDependents();
    Changed();
}

void TCustomFilter::CalculateSampleRateReciprocal()
{
    FSRR = 1.0 / FSampleRate;
}

void TCustomFilter::UpdateSampleRateDependents()
{
    CalculateSampleRateReciprocal();
}

// ----- TCustomFilterWithOrder

void TCustomFilterWithOrder::UpdateCoefficients()
{
    CalculateCoefficients();
}

// ----- TCustomGainFrequencyFilter

TCustomGainFrequencyFilter::TCustomGainFrequencyFilter()
{
    FGain_dB = 0.0;
    FGainFactor = 1.0;
    FGainFactorSquared = 1.0;
    FFrequency = 1000.0;
    TCustomGainFrequencyFilter::CalculateW0();
}

void TCustomGainFrequencyFilter::SetFrequency(double value)
{
    if (value < kMinFrequencyHz)
        value = kMinFrequencyHz;
    if (FFrequency != value)
    {
        FFrequency = value;
        FrequencyChanged();
    }
}

void TCustomGainFrequencyFilter::SetGain(double value)
{
    if (FGain_dB != value)
    {
        FGain_dB = value;
        GainChanged();
    }
}

void TCustomGainFrequencyFilter::AssignTo(TPersistent& dest) const
{
    TCustomFilterWithOrder::AssignTo(dest);
    if (auto* filter = dynamic_cast<TCustomGainFrequencyFilter*>(&dest))
    {
        // Derived values are copied along with the settings, so no hook has to run here to
        // recalculate them.
        filter->FGain_dB = FGain_dB;
        filter->FGainFactor = FGainFactor;
        filter->FGainFactorSquared = FGainFactorSquared;
        filter->FFrequency = FFrequency;
        filter->FSRR = FSRR;
        filter->FW0 = FW0;
        filter->FExpW0 = FExpW0;
    }
}

void TCustomGainFrequencyFilter::UpdateSampleRateDependents()
{
    // The reciprocal feeds W0 and W0 feeds the coefficients, so these three calls cannot be
    // swapped.
    TCustomFilterWithOrder::UpdateSampleRateDependents();
    CalculateW0();
    UpdateCoefficients();
}

void TCustomGainFrequencyFilter::CalculateW0()
{
    // At 44100 Hz, 1000 Hz gives about 0.1425 and stays; 30000 Hz gives about 4.274, which is
    // stored as 3.141.
    FW0 = kTwoPi * FFrequency * FSRR;
    FExpW0 = {std::cos(FW0), std::sin(FW0)};
    // The angle is limited below pi; the cosine and sine keep the unlimited angle.
    if (FW0 > kMaxW0)
        FW0 = kMaxW0;
}

void TCustomGainFrequencyFilter::CalculateGainFactor()
{
    // Halving the decibels first makes FGainFactor the square root of the linear gain: 20 dB gives
    // about 3.162 here and 10 after squaring.
    const double halfGain_dB = 0.5 * FGain_dB;
    FGainFactor = DecibelToAmplitude(halfGain_dB);
    FGainFactorSquared = FGainFactor * FGainFactor;
}

void TCustomGainFrequencyFilter::FrequencyChanged()
{
    CalculateW0();
    UpdateCoefficients();
    Changed();
}

void TCustomGainFrequencyFilter::GainChanged()
{
    CalculateGainFactor();
    UpdateCoefficients();
    Changed();
}

// ----- TCustomOrderFilter

TCustomOrderFilter::TCustomOrderFilter(std::uint32_t order) : FOrder(order)
{}

void TCustomOrderFilter::SetOrder(std::uint32_t value)
{
    const std::uint32_t maxOrder = GetMaxOrder();
    const std::uint32_t order = value < maxOrder ? value : maxOrder;
    // Compared after limiting, so a request above the maximum does nothing once the order is at
    // the maximum.
    if (order != GetOrder())
    {
        FOrder = order;
        OrderChanged();
    }
}

void TCustomOrderFilter::AssignTo(TPersistent& dest) const
{
    TCustomGainFrequencyFilter::AssignTo(dest);
    if (auto* filter = dynamic_cast<TCustomOrderFilter*>(&dest))
        filter->FOrder = FOrder;
}

void TCustomOrderFilter::OrderChanged()
{
    UpdateCoefficients();
    Changed();
}
