#include "KSQ_DspFilterSimple.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Shared by every low-cut filter of the process; 0 when the library is loaded.
std::atomic<std::uint32_t> gLowcutNoiseState{0u};

std::unique_ptr<TDspPersistent> CreateLowcut()
{
    return std::make_unique<TFirstOrderLowcutFilter>();
}

const TDspPersistentClassInfo kLowcutClass{"TFirstOrderLowcutFilter", &CreateLowcut};

struct TRegistrar
{
    TRegistrar()
    {
        RegisterDspProcessor32(&kLowcutClass);
        RegisterDspProcessor64(&kLowcutClass);
    }
} const gRegistrar;

// Advances the shared noise state once and returns the new state's offset.
float NextNoiseOffset() noexcept
{
    std::uint32_t state = gLowcutNoiseState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = TFirstOrderLowcutFilter::NextNoiseState(state);
    } while (!gLowcutNoiseState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return std::bit_cast<float>(next);
}

} // namespace

// ----- TCustomFirstOrderFilter

TCustomFirstOrderFilter::TCustomFirstOrderFilter()
{
    FState = 0.0;
}

void TCustomFirstOrderFilter::SetOrder(std::uint32_t)
{
    throw EDspError("Order is fixed!");
}

double TCustomFirstOrderFilter::MagnitudeLog10(double) const
{
    return FGain_dB;
}

double TCustomFirstOrderFilter::MagnitudeSquared(double) const
{
    return FGainFactor;
}

void TCustomFirstOrderFilter::PushStates()
{
    FStates.push_back(FState);
}

void TCustomFirstOrderFilter::PopStates()
{
    if (FStates.empty())
        return;
    FState = FStates.back();
    FStates.pop_back();
}

void TCustomFirstOrderFilter::ResetStates()
{
    FState = 0.0;
}

void TCustomFirstOrderFilter::ResetStatesInt64()
{
    FState = 0.0;
}

void TCustomFirstOrderFilter::Reset()
{
    SetGain(0.0);
}

void TCustomFirstOrderFilter::AssignTo(TPersistent& dest) const
{
    TCustomIIRFilter::AssignTo(dest);
    if (auto* filter = dynamic_cast<TCustomFirstOrderFilter*>(&dest)) {
        filter->FState = FState;
        filter->FStates = FStates;
        filter->FCoeff = FCoeff;
        filter->FFilterGain = FFilterGain;
    }
}

// ----- TFirstOrderLowcutFilter

TDspPersistentClass TFirstOrderLowcutFilter::DspClass() noexcept
{
    return &kLowcutClass;
}

float TFirstOrderLowcutFilter::ProcessSample32(float input)
{
    return KSQ_ToSingle(Step(input, NextNoiseOffset()));
}

double TFirstOrderLowcutFilter::ProcessSample64(double input)
{
    return Step(input, NextNoiseOffset());
}

void TFirstOrderLowcutFilter::ProcessBlock32(float* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = ProcessSample32(data[i]);
}

void TFirstOrderLowcutFilter::ProcessBlock64(double* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = ProcessSample64(data[i]);
}

void TFirstOrderLowcutFilter::ReserveNoiseOffsets(float* offsets, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    std::uint32_t expected = gLowcutNoiseState.load(std::memory_order_relaxed);
    for (;;) {
        // Not an LCG, so there is no jump-ahead: iterate the map locally, publish the last state.
        std::uint32_t state = expected;
        for (std::int32_t i = 0; i < count; ++i) {
            state = NextNoiseState(state);
            offsets[i] = std::bit_cast<float>(state);
        }
        if (gLowcutNoiseState.compare_exchange_weak(expected, state, std::memory_order_relaxed))
            return;
    }
}

std::uint32_t TFirstOrderLowcutFilter::NoiseState() noexcept
{
    return gLowcutNoiseState.load(std::memory_order_relaxed);
}

void TFirstOrderLowcutFilter::SetNoiseState(std::uint32_t state) noexcept
{
    gLowcutNoiseState.store(state, std::memory_order_relaxed);
}

double TFirstOrderLowcutFilter::MagnitudeSquared(double frequency) const
{
    const double c = 2.0 * std::cos(kTwoPi * frequency * FSRR);
    return std::fabs(FFilterGain * FFilterGain * (c - 2.0) / (FCoeff * FCoeff + 1.0 - c * FCoeff)) + 1e-34;
}

void TFirstOrderLowcutFilter::Complex(double frequency, double& real, double& imaginary) const
{
    // G (1 - e^-jw) / (1 - C e^-jw)
    const double w = kTwoPi * frequency * FSRR;
    const double cw = std::cos(w), sw = std::sin(w);
    const double numRe = FFilterGain * (1.0 - cw), numIm = FFilterGain * sw;
    const double denRe = 1.0 - FCoeff * cw, denIm = FCoeff * sw;
    const double denNorm = denRe * denRe + denIm * denIm;
    real = (numRe * denRe + numIm * denIm) / denNorm;
    imaginary = (numIm * denRe - numRe * denIm) / denNorm;
}

void TFirstOrderLowcutFilter::CalculateCoefficients()
{
    FFilterGain = FGainFactor * FGainFactor;
    const double k = FExpW0.Im / (1.0 + FExpW0.Re); // tan of half the unlimited angle
    const double t = 1.0 / (k + 1.0);
    FFilterGain = FFilterGain * t;
    FCoeff = (1.0 - k) * t;
}
