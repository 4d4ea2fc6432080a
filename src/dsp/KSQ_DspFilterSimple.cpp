#include "dsp/KSQ_DspFilterSimple.h"

#include <cmath>
#include <cstring>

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
    do
    {
        next = TFirstOrderLowcutFilter::NextNoiseState(state);
    } while (!gLowcutNoiseState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return std::bit_cast<float>(next);
}

// The noise map keeps only bits 23..31 of the product and sets bit 29: after one step the state is one of
// the 512 values 0x20000000 | v, and within at most 73 steps every sequence runs into one of 34 short
// cycles (of 6, 10, 14 or 16 states, 230 states in all). Once a state is on a cycle, its next states are
// read from the cycle, kept repeated so that kCopyCount offsets at a time are one copy.
struct TNoiseCycles
{
    static constexpr std::uint32_t kBase = 0x20000000u;
    static constexpr std::int32_t kMaxCycles = 40;
    static constexpr std::int32_t kMaxLength = 16;
    static constexpr std::int32_t kCopyCount = 64;
    static constexpr std::int32_t kRepeated = kCopyCount + kMaxLength;
    std::int8_t Cycle[512] = {};    // per v on a cycle: its cycle's number; -1 off the cycles
    std::int16_t Offset[512] = {};  // v's position within its cycle
    std::int16_t Length[kMaxCycles] = {};
    std::uint32_t Repeated[kMaxCycles][kRepeated] = {};  // each cycle's states, over and over
    std::int32_t Count = 0;
    bool Complete = true;  // false if the map ever had more or longer cycles than provided for
};

constexpr TNoiseCycles BuildNoiseCycles()
{
    TNoiseCycles c;
    for (auto& cycle : c.Cycle)
        cycle = -1;
    for (std::uint32_t v = 0; v < 512; ++v)
    {
        if (c.Cycle[v] >= 0)
            continue;
        const std::uint32_t first = TNoiseCycles::kBase | v;
        std::uint32_t s = first;
        std::int32_t length = 0;
        for (std::int32_t k = 1; k <= 512; ++k)
        {
            s = TFirstOrderLowcutFilter::NextNoiseState(s);
            if (s == first)
            {
                length = k;
                break;
            }
        }
        if (length == 0)
            continue;  // not on a cycle
        if (c.Count == TNoiseCycles::kMaxCycles || length > TNoiseCycles::kMaxLength)
        {
            c.Complete = false;
            continue;
        }
        const std::int32_t index = c.Count++;
        c.Length[index] = static_cast<std::int16_t>(length);
        s = first;
        for (std::int32_t k = 0; k < length; ++k)
        {
            c.Cycle[s & 0x1FFu] = static_cast<std::int8_t>(index);
            c.Offset[s & 0x1FFu] = static_cast<std::int16_t>(k);
            s = TFirstOrderLowcutFilter::NextNoiseState(s);
        }
        s = first;
        for (std::int32_t k = 0; k < TNoiseCycles::kRepeated; ++k)
        {
            c.Repeated[index][k] = s;
            s = TFirstOrderLowcutFilter::NextNoiseState(s);
        }
    }
    return c;
}

constexpr TNoiseCycles kNoiseCycles = BuildNoiseCycles();
static_assert(kNoiseCycles.Complete, "the noise map's cycles do not fit the table");

// Writes the offsets of the count states after state; returns the last of them.
std::uint32_t FillNoiseOffsets(std::uint32_t state, float* offsets, std::int32_t count) noexcept
{
    std::int32_t i = 0;
    // Off the cycles (after load or a reseed, for at most 73 steps): one step after another.
    while (i < count && ((state & ~0x1FFu) != TNoiseCycles::kBase || kNoiseCycles.Cycle[state & 0x1FFu] < 0))
    {
        state = TFirstOrderLowcutFilter::NextNoiseState(state);
        offsets[i++] = std::bit_cast<float>(state);
    }
    if (i == count)
        return state;
    const std::int32_t cycle = kNoiseCycles.Cycle[state & 0x1FFu];
    const std::int32_t length = kNoiseCycles.Length[cycle];
    std::int32_t position = kNoiseCycles.Offset[state & 0x1FFu];
    while (i < count)
    {
        // The next states are Repeated[position + 1 ...].
        const std::int32_t n = count - i < TNoiseCycles::kCopyCount ? count - i : TNoiseCycles::kCopyCount;
        std::memcpy(offsets + i, kNoiseCycles.Repeated[cycle] + position + 1,
                    sizeof(float) * static_cast<std::size_t>(n));
        position = (position + n) % length;
        i += n;
    }
    return kNoiseCycles.Repeated[cycle][position];
}

static_assert(sizeof(float) == sizeof(std::uint32_t));

}  // namespace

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
    if (auto* filter = dynamic_cast<TCustomFirstOrderFilter*>(&dest))
    {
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
    for (;;)
    {
        // Not an LCG, so there is no jump-ahead: follow the map locally, publish the last state.
        const std::uint32_t state = FillNoiseOffsets(expected, offsets, count);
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
    const double k = FExpW0.Im / (1.0 + FExpW0.Re);  // tan of half the unlimited angle
    const double t = 1.0 / (k + 1.0);
    FFilterGain = FFilterGain * t;
    FCoeff = (1.0 - k) * t;
}
