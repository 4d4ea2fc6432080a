/*
 * Turns a list of harmonic gains into one power-series polynomial and evaluates it per sample.
 * Changing a gain or the order rebuilds the coefficients from an integer Chebyshev table, extended
 * by recursion, so processing only reads the finished coefficients. The two vectors must stay in
 * step, with one more coefficient than gains, because the order is simply the gain count. A static
 * object registers the class during static initialization.
 */
#include "dsp/KSQ_DspWaveshaper.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Coefficients of T0 .. T8, index [n][k] for x^k.
constexpr std::int32_t kChebyshevTable[9][9] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0},      {0, 1, 0, 0, 0, 0, 0, 0, 0},       {-1, 0, 2, 0, 0, 0, 0, 0, 0},
    {0, -3, 0, 4, 0, 0, 0, 0, 0},     {1, 0, -8, 0, 8, 0, 0, 0, 0},      {0, 5, 0, -20, 0, 16, 0, 0, 0},
    {-1, 0, 18, 0, -48, 0, 32, 0, 0}, {0, -7, 0, 56, 0, -112, 0, 64, 0}, {1, 0, -32, 0, 160, 0, -256, 0, 128},
};

std::unique_ptr<TDspPersistent> CreateWaveshaper()
{
    return std::make_unique<TChebyshevWaveshaper>();
}

const TDspPersistentClassInfo kWaveshaperClass{"TChebyshevWaveshaper", &CreateWaveshaper};

struct TRegistrar
{
    // The descriptor is defined above gRegistrar, so it is initialized before its address is
    // handed over.
    TRegistrar() { RegisterDspProcessor64(&kWaveshaperClass); }
} const gRegistrar;

[[noreturn]] void RaiseIndexOutOfBounds(std::int32_t index)
{
    throw EDspError("Index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

std::int32_t ChebyshevPolynomialCoefficient(std::int32_t n, std::int32_t k)
{
    // This guard also ends the recursion, which asks for k - 1 = -1 and for k > n - 2; T_9 at k =
    // 9 is 2 · 128 - 0 = 256.
    if (k < 0 || n < 0 || k > n)
        return 0;
    if (n <= 8)
        return kChebyshevTable[n][k];
    // T_n = 2x · T_(n-1) - T_(n-2); setter time only (the recursion recomputes sub-results).
    return 2 * ChebyshevPolynomialCoefficient(n - 1, k - 1) - ChebyshevPolynomialCoefficient(n - 2, k);
}

TChebyshevWaveshaper::TChebyshevWaveshaper()
{
    SetOrder(1);
    SetGain(0, 1.0);
}

TDspPersistentClass TChebyshevWaveshaper::DspClass() noexcept
{
    return &kWaveshaperClass;
}

void TChebyshevWaveshaper::SetOrder(std::int32_t value)
{
    value = std::clamp(value, 1, kMaxOrder);
    if (value == Order())
        return;
    // Both vectors are resized before OrderChanged(), since the recalculation takes its loop
    // bounds from FGains and writes Order() + 1 coefficients.
    FGains.resize(static_cast<std::size_t>(value), 0.0);
    FChebyshevCoeffs.resize(static_cast<std::size_t>(value) + 1, 0.0);
    FGains[0] = 1.0;
    OrderChanged();
    CalculateChebyshevCoefficients();
}

void TChebyshevWaveshaper::CheckGainIndex(std::int32_t index) const
{
    if (index < 0 || index >= Order())
        RaiseIndexOutOfBounds(index);
}

double TChebyshevWaveshaper::Gain(std::int32_t index) const
{
    CheckGainIndex(index);
    return FGains[static_cast<std::size_t>(index)];
}

void TChebyshevWaveshaper::SetGain(std::int32_t index, double value)
{
    CheckGainIndex(index);
    FGains[static_cast<std::size_t>(index)] = value;
    CalculateChebyshevCoefficients();
}

void TChebyshevWaveshaper::SetInverted(std::int32_t index, bool inverted)
{
    // Taking the magnitude first makes repeated calls with the same flag harmless.
    const double magnitude = std::fabs(Gain(index));
    SetGain(index, inverted ? -magnitude : magnitude);
}

double TChebyshevWaveshaper::Coefficient(std::int32_t index) const
{
    if (index < 0 || index > Order())
        RaiseIndexOutOfBounds(index);
    return FChebyshevCoeffs[static_cast<std::size_t>(index)];
}

double TChebyshevWaveshaper::ProcessSample64(double input)
{
    const std::size_t order = FGains.size();
    double r = FChebyshevCoeffs[order];
    // The test precedes the decrement, so the unsigned k runs from order - 1 down to 0 without
    // wrapping inside the body.
    for (std::size_t k = order; k-- > 0;)
        r = r * input + FChebyshevCoeffs[k];
    return r;
}

void TChebyshevWaveshaper::ProcessBlock64(double* data, std::int32_t sampleCount)
{
    // The qualified call skips virtual dispatch, so an override of ProcessSample64 has no effect
    // here.
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = TChebyshevWaveshaper::ProcessSample64(data[i]);
}

void TChebyshevWaveshaper::AssignTo(TPersistent& dest) const
{
    if (auto* shaper = dynamic_cast<TChebyshevWaveshaper*>(&dest))
    {
        shaper->FGains = FGains;
        shaper->FChebyshevCoeffs = FChebyshevCoeffs;
        return;
    }
    TDspPersistent::AssignTo(dest);
}

void TChebyshevWaveshaper::CalculateChebyshevCoefficients()
{
    // Gains (1, 0.5) give x + 0.5 · (2x² - 1), hence c = (-0.5, 1, 1).
    const std::int32_t order = Order();
    for (std::int32_t k = 0; k <= order; ++k)
    {
        double c = ChebyshevPolynomialCoefficient(1, k) * FGains[0];
        for (std::int32_t j = 1; j < order; ++j)
        {
            const double gain = FGains[static_cast<std::size_t>(j)];
            // Skipping zero gains saves the costly recursion for high harmonics.
            if (gain != 0.0)
                c = c + ChebyshevPolynomialCoefficient(j + 1, k) * gain;
        }
        FChebyshevCoeffs[static_cast<std::size_t>(k)] = c;
    }
}

void TChebyshevWaveshaper::OrderChanged()
{
    // Coefficients are rebuilt first, so they already match the new order when Changed() runs.
    CalculateChebyshevCoefficients();
    Changed();
}
