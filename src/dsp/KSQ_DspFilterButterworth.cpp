/*
 * Designs a Butterworth low-pass as a cascade of two-pole sections, plus a one-pole section for
 * odd orders, and computes its response from the coefficients the sample path uses. The order
 * yields a pole angle, frequency and sample rate yield the tangent FTanW0, and
 * CalculateCoefficients combines both with the linear gain into FCoeffs and FFilterGain. Angle and
 * tangent must therefore be current before it runs. At start-up a static object registers the
 * class for 32-bit and 64-bit processing.
 */
#include "dsp/KSQ_DspFilterButterworth.h"

#include <algorithm>
#include <cmath>

#include "dsp/KSQ_Approximations.h"

namespace {

constexpr double kPi = 3.1415926535897932384626433832795;
constexpr double kTwoPi = 6.283185307179586476925286766559;

std::unique_ptr<TDspPersistent> CreateLowPass()
{
    return std::make_unique<TButterworthLowPassFilter>();
}

std::unique_ptr<TCustomOrderFilter> CreateLowPassWithOrder(std::uint32_t order)
{
    return std::make_unique<TButterworthLowPassFilter>(order);
}

const TDspPersistentClassInfo kLowPassClass{"TButterworthLowPassFilter", &CreateLowPass};
const TOrderFilterClassInfo kLowPassOrderClass{"TButterworthLowPassFilter", &CreateLowPassWithOrder};

struct TRegistrar
{
    TRegistrar()
    {
        RegisterDspProcessor32(&kLowPassClass);
        RegisterDspProcessor64(&kLowPassClass);
    }
} const gRegistrar;

TComplexDouble Multiply(TComplexDouble a, TComplexDouble b) noexcept
{
    return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
}

TComplexDouble Divide(TComplexDouble a, TComplexDouble b) noexcept
{
    const double norm = b.Re * b.Re + b.Im * b.Im;
    return {(a.Re * b.Re + a.Im * b.Im) / norm, (a.Im * b.Re - a.Re * b.Im) / norm};
}

}  // namespace

// ----- TCustomButterworthFilter

TCustomButterworthFilter::TCustomButterworthFilter(std::uint32_t order) : TCustomOrderFilter(std::min(order, kMaxOrder))
{
    FDownsamplePow = 0;
    FDownsampleFak = 1;
    FFilterGain = 1.0;
    // The order is taken before gain and frequency exist: an order-0 filter keeps the gain factor of that
    // moment, 0, as its input gain (it passes nothing until its order or gain is set).
    if (FOrder == 0)
        FFilterGain = 0.0;
    else
        CalculateOrderConstants();
    // Replaces the W0 left by the base constructor, which ran its own version, and sets FTanW0,
    // which the low-pass constructor needs for its coefficients.
    TCustomButterworthFilter::CalculateW0();
}

void TCustomButterworthFilter::SetDownsampleAmount(std::int32_t value)
{
    // The limit of 30 keeps 1 << value within a signed 32-bit integer; the largest factor is
    // 1073741824.
    value = std::clamp(value, 0, 30);
    if (value != FDownsamplePow)
    {
        FDownsamplePow = value;
        FDownsampleFak = 1 << value;
        CalculateW0();
    }
}

void TCustomButterworthFilter::SetFilterValues(float frequency, float gain_dB)
{
    FFrequency = frequency;
    FGain_dB = gain_dB;
    FGainFactor = std::pow(10.0, static_cast<double>(gain_dB) / 40.0);
    CalculateW0();
}

double TCustomButterworthFilter::MagnitudeLog10(double frequency) const
{
    return 10.0 * std::log10(MagnitudeSquared(frequency));
}

void TCustomButterworthFilter::PushStates()
{
    // All 64 slots are saved whatever the order, so a pop restores them even if the order changed
    // in between. The push may allocate.
    std::array<double, kMaxOrder> block;
    std::copy(std::begin(FState), std::end(FState), block.begin());
    FStateStack.push_back(block);
}

void TCustomButterworthFilter::PopStates()
{
    if (FStateStack.empty())
        return;
    std::copy(FStateStack.back().begin(), FStateStack.back().end(), std::begin(FState));
    FStateStack.pop_back();
}

void TCustomButterworthFilter::ResetStates()
{
    std::fill(FState, FState + std::min(FOrder, kMaxOrder), 0.0);
}

void TCustomButterworthFilter::ResetStatesInt64()
{
    ResetStates();
}

void TCustomButterworthFilter::Reset()
{
    // Does nothing when the gain is already 0 dB. The states are kept; ResetStates clears those.
    SetGain(0.0);
}

void TCustomButterworthFilter::AssignTo(TPersistent& dest) const
{
    TCustomOrderFilter::AssignTo(dest);
    if (auto* filter = dynamic_cast<TCustomButterworthFilter*>(&dest))
    {
        filter->FDownsamplePow = FDownsamplePow;
        filter->FDownsampleFak = FDownsampleFak;
        filter->FFilterGain = FFilterGain;
        filter->FOrderInv = FOrderInv;
        filter->FPiHalfOrderInv = FPiHalfOrderInv;
        filter->FExpOrdPiHalf = FExpOrdPiHalf;
        filter->FTanW0 = FTanW0;
        std::copy(std::begin(FCoeffs), std::end(FCoeffs), filter->FCoeffs);
        std::copy(std::begin(FState), std::end(FState), filter->FState);
        filter->FStateStack = FStateStack;
    }
}

void TCustomButterworthFilter::CalculateW0()
{
    // FSRR belongs to the undivided rate, so the factor scales the frequency instead: 1000 Hz at
    // 44100 Hz gives W0 about 0.1425 and a tangent of about 0.0714, and amount 1 doubles W0 to
    // about 0.285.
    FW0 = (kTwoPi * FSRR) * (static_cast<double>(FDownsampleFak) * FFrequency);
    FTanW0 = std::tan(0.5 * FW0);
}

void TCustomButterworthFilter::CalculateOrderConstants()
{
    // FOrder must not be zero here; both callers test it first. Order 4 gives the angle pi/8.
    FOrderInv = 1.0 / static_cast<double>(FOrder);
    FPiHalfOrderInv = kPi * 0.5 * FOrderInv;
    FExpOrdPiHalf = {std::cos(FPiHalfOrderInv), std::sin(FPiHalfOrderInv)};
}

void TCustomButterworthFilter::OrderChanged()
{
    // Without sections the sample path only applies FFilterGain, and the order constants would
    // divide by zero.
    if (FOrder == 0)
    {
        FFilterGain = FGainFactor;
        return;
    }
    CalculateOrderConstants();
    TCustomOrderFilter::OrderChanged();
}

// ----- TCustomButterworthLowPassFilter

TCustomButterworthLowPassFilter::TCustomButterworthLowPassFilter(std::uint32_t order) : TCustomButterworthFilter(order)
{
    TCustomButterworthLowPassFilter::CalculateCoefficients();
}

float TCustomButterworthLowPassFilter::ProcessSample32(float input)
{
    // The qualified call skips virtual dispatch, here and in the block loops, so they would not
    // pick up an override in a derived class.
    return KSQ_ToSingle(TCustomButterworthLowPassFilter::ProcessSample64(input));
}

void TCustomButterworthLowPassFilter::ProcessBlock32(float* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = KSQ_ToSingle(TCustomButterworthLowPassFilter::ProcessSample64(data[i]));
}

void TCustomButterworthLowPassFilter::ProcessBlock64(double* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = TCustomButterworthLowPassFilter::ProcessSample64(data[i]);
}

double TCustomButterworthLowPassFilter::MagnitudeSquared(double frequency) const
{
    // With a = 2 cos w, the squared magnitude of 1 + z^-1 is a + 2, so one cosine serves all
    // sections.
    const double a = 2.0 * std::cos(kTwoPi * frequency * FSRR);
    double m = FFilterGain * FFilterGain;
    const std::uint32_t order = std::min(FOrder, kMaxOrder);
    std::uint32_t i = 0;
    for (; i + 1 < order; i += 2)
    {
        const double c0 = FCoeffs[i], c1 = FCoeffs[i + 1];
        m = m * (a + 2.0) * (a + 2.0) / (c0 * c0 + 1.0 + c1 * c1 + 2.0 * c1 + a * ((c0 - a) * c1 - c0));
    }
    if (i < order)
    {
        const double c = FCoeffs[i];
        m = m * (a + 2.0) / (c * c + 1.0 - a * c);
    }
    // The offset keeps log10 in MagnitudeLog10 finite: at half the sample rate a + 2 is zero and
    // the result is about -340 dB.
    return std::fabs(m) + 1e-34;
}

void TCustomButterworthLowPassFilter::Complex(double frequency, double& real, double& imaginary) const
{
    const double w = kTwoPi * frequency * FSRR;
    const TComplexDouble z1{std::cos(w), -std::sin(w)};              // z^-1
    const TComplexDouble z2{std::cos(2.0 * w), -std::sin(2.0 * w)};  // z^-2
    TComplexDouble h{FFilterGain, 0.0};
    const std::uint32_t order = std::min(FOrder, kMaxOrder);
    std::uint32_t i = 0;
    for (; i + 1 < order; i += 2)
    {
        const TComplexDouble num{1.0 + 2.0 * z1.Re + z2.Re, 2.0 * z1.Im + z2.Im};
        const TComplexDouble den{1.0 - FCoeffs[i] * z1.Re - FCoeffs[i + 1] * z2.Re,
                                 -FCoeffs[i] * z1.Im - FCoeffs[i + 1] * z2.Im};
        h = Multiply(h, Divide(num, den));
    }
    if (i < order)
    {
        const TComplexDouble num{1.0 + z1.Re, z1.Im};
        const TComplexDouble den{1.0 - FCoeffs[i] * z1.Re, -FCoeffs[i] * z1.Im};
        h = Multiply(h, Divide(num, den));
    }
    real = h.Re;
    imaginary = h.Im;
}

void TCustomButterworthLowPassFilter::CalculateCoefficients()
{
    const std::int32_t order = static_cast<std::int32_t>(std::min(FOrder, kMaxOrder));
    if (order == 0)
        return;
    double gain = FGainFactorSquared;
    const double k = FTanW0;
    const double k2 = k * k;
    TComplexDouble z = FExpOrdPiHalf;
    // Twice the first angle, so z visits its odd multiples: for order 4, pi/8 and then 3 pi/8.
    const TComplexDouble step = Multiply(FExpOrdPiHalf, FExpOrdPiHalf);
    std::int32_t i = 0;
    while (i < order - 1)
    {
        // Takes the sine before z moves on to the next section. Order 2 with k = 1 gives t about
        // 1.414, a about 0.293, coefficients 0 and about -0.172, and a gain scale of about 0.293.
        const double t = 2.0 * z.Im * k;
        z = Multiply(z, step);
        const double a = 1.0 / (k2 + t + 1.0);
        gain = gain * a * k2;
        FCoeffs[i] = (1.0 - k2) * 2.0 * a;
        FCoeffs[i + 1] = (t - 1.0 - k2) * a;
        i += 2;
    }
    // An odd order leaves one real pole; with k = 1 its gain scale is 0.5 and its coefficient 0.
    if (i < order)
    {
        const double a = 1.0 / (1.0 + k);
        gain = gain * a * k;
        FCoeffs[i] = (1.0 - k) * a;
    }
    FFilterGain = gain;
}

// ----- TButterworthLowPassFilter

TDspPersistentClass TButterworthLowPassFilter::DspClass() noexcept
{
    return &kLowPassClass;
}

TOrderFilterClass TButterworthLowPassFilter::OrderClass() noexcept
{
    return &kLowPassOrderClass;
}
