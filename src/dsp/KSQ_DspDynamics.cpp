/*
 * Derives a gain from the signal level and applies it, in layers that add threshold and knee,
 * attack and release, ratio, and make-up gain. For each sample the compressor's InputSample moves
 * the envelope FPeak towards the input's magnitude and sets FGain from it; GainSample then
 * multiplies by FGain, so InputSample must run first. Setters store a changed value and call a
 * hook that refreshes the factors derived from it and notifies through Changed.
 */
#include "dsp/KSQ_DspDynamics.h"

#include <cmath>

#include "dsp/KSQ_Approximations.h"

// ----- TCustomDynamicProcessor

TCustomDynamicProcessor::TCustomDynamicProcessor()
{
    FThreshold_dB = -40.0;
    FThreshold = DecibelToAmplitude(FThreshold_dB);
    FKnee_dB = 0.0;
    FGain = 1.0;
}

void TCustomDynamicProcessor::SetThreshold_dB(double value)
{
    if (FThreshold_dB != value)
    {
        FThreshold_dB = value;
        ThresholdChanged();
    }
}

void TCustomDynamicProcessor::SetKnee_dB(double value)
{
    // Written as a negation so that NaN, like a negative knee, becomes 0.
    if (!(value >= 0.0))
        value = 0.0;
    if (FKnee_dB != value)
    {
        FKnee_dB = value;
        KneeChanged();
    }
}

void TCustomDynamicProcessor::CalculateThreshold()
{
    FThreshold = DecibelToAmplitude(FThreshold_dB);
}

// A class with a knee must override this. At the initial knee of 0, setting 0 or less does not get
// here, because SetKnee_dB sees no change.
void TCustomDynamicProcessor::KneeChanged()
{
    throw EDspError("The knee property is not in use in this class");
}

void TCustomDynamicProcessor::ThresholdChanged()
{
    CalculateThreshold();
    Changed();
}

void TCustomDynamicProcessor::ProcessBlock32(float* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = ProcessSample32(data[i]);
}

void TCustomDynamicProcessor::ProcessBlock64(double* data, std::int32_t sampleCount)
{
    for (std::int32_t i = 0; i < sampleCount; ++i)
        data[i] = ProcessSample64(data[i]);
}

float TCustomDynamicProcessor::ProcessSample32(float input)
{
    return KSQ_ToSingle(ProcessSample64(input));
}

double TCustomDynamicProcessor::GainSample(double input)
{
    return FGain * input;
}

double TCustomDynamicProcessor::CharacteristicCurve(double inputLevel)
{
    return inputLevel * TranslatePeakToGain(std::fabs(inputLevel));
}

double TCustomDynamicProcessor::CharacteristicCurve_dB(double inputLevel_dB)
{
    // The offset keeps the logarithm finite: -1000 dB becomes amplitude 0 and, with a finite gain,
    // reads as about -480 dB.
    return AmplitudeToDecibel(CharacteristicCurve(DecibelToAmplitude(inputLevel_dB)) + 1e-24);
}

// ----- TCustomTimeConstantDynamics

TCustomTimeConstantDynamics::TCustomTimeConstantDynamics()
{
    FSampleRate = 44100.0;
    FSampleRateRez = 1.0 / FSampleRate;
    FAttack = 5.0;
    FRelease = 5.0;
    FLevel = 0.0;
    // Derived classes rerun their own versions of these in their constructors.
    TCustomTimeConstantDynamics::CalculateThreshold();
    TCustomTimeConstantDynamics::CalculateAttackFactor();
    TCustomTimeConstantDynamics::CalculateReleaseFactor();
}

void TCustomTimeConstantDynamics::SetSampleRate(double value)
{
    if (FSampleRate != value)
    {
        FSampleRate = value;
        FSampleRateRez = 1.0 / value;
        SampleRateChanged();
    }
}

void TCustomTimeConstantDynamics::SetAttack(double value)
{
    if (FAttack != value)
    {
        FAttack = std::fabs(value);
        AttackChanged();
    }
}

void TCustomTimeConstantDynamics::SetRelease(double value)
{
    if (FRelease != value)
    {
        FRelease = std::fabs(value);
        ReleaseChanged();
    }
}

double TCustomTimeConstantDynamics::GainReductiondB() const noexcept
{
    return AmplitudeToDecibel(FGain);
}

void TCustomTimeConstantDynamics::Reset()
{
    FPeak = DenormalOffset32;
}

// Both factors count time in samples: 5 ms is 220.5 samples at 44100 Hz but 480 at 96000 Hz.
void TCustomTimeConstantDynamics::SampleRateChanged()
{
    CalculateAttackFactor();
    CalculateReleaseFactor();
    Changed();
}

void TCustomTimeConstantDynamics::AttackChanged()
{
    CalculateAttackFactor();
    Changed();
}

void TCustomTimeConstantDynamics::ReleaseChanged()
{
    CalculateReleaseFactor();
    Changed();
}

// The factor is the share of the remaining distance covered per sample, so that half is left after
// FAttack milliseconds. 5 ms at 44100 Hz gives 1 - 2^(-1/220.5), about 0.00314. An attack of 0
// would divide by zero and gets 1, a jump within one sample.
void TCustomTimeConstantDynamics::CalculateAttackFactor()
{
    if (FAttack == 0.0)
        FAttackFactor = 1.0;
    else
        FAttackFactor = 1.0 - std::exp(-Ln2 / (0.001 * FAttack * FSampleRate));
}

// For a nonzero release the factor is the share of the distance kept per sample, halving it every
// FRelease milliseconds; 5 ms at 44100 Hz gives about 0.99686.
void TCustomTimeConstantDynamics::CalculateReleaseFactor()
{
    if (FRelease == 0.0)
        FReleaseFactor = 1.0;
    else
        FReleaseFactor = std::exp(-Ln2 / (0.001 * FRelease * FSampleRate));
}

// ----- TCustomTimeConstantRatioDynamics

void TCustomTimeConstantRatioDynamics::SetRatio(double value)
{
    if (FRatio != value)
    {
        FRatio = value;
        RatioChanged();
    }
}

void TCustomTimeConstantRatioDynamics::ThresholdChanged()
{
    // Must come first: it refreshes FThreshold, which the reciprocal reads. At -40 dB they are
    // 0.01 and 100.
    TCustomTimeConstantDynamics::ThresholdChanged();
    FThresholdReciprocal = 1.0 / FThreshold;
    Changed();
}

void TCustomTimeConstantRatioDynamics::RatioChanged()
{
    FRatioReciprocal = 1.0 / FRatio;
    Changed();
}

// ----- TCustomCompressor

TCustomCompressor::TCustomCompressor()
{
    FMakeUpGain_dB = 0.0;
    FAutoMakeUp = false;
    TCustomCompressor::CalculateMakeUpGain();
}

void TCustomCompressor::SetAutoMakeUp(bool value)
{
    if (FAutoMakeUp != value)
    {
        FAutoMakeUp = value;
        AutoMakeUpChanged();
    }
}

void TCustomCompressor::SetMakeUpGain_dB(double value)
{
    if (FMakeUpGain_dB != value)
    {
        FMakeUpGain_dB = value;
        MakeUpGainChanged();
    }
}

// Each branch moves FPeak part of the way to the input's magnitude. With an attack factor of 0.25,
// a peak of 0.2 rises to 0.4 for an input of 1; with a release factor of 0.5, a peak of 0.8 falls
// to 0.5 for an input of 0.2.
void TCustomCompressor::InputSample(double input)
{
    const double a = std::fabs(input);
    if (a > FPeak)
        FPeak = (a - FPeak) * FAttackFactor + FPeak;
    else
        FPeak = a + (FPeak - a) * FReleaseFactor;
    // Uses the peak just updated, so a sample already affects its own gain.
    FGain = TranslatePeakToGain(FPeak);
}

double TCustomCompressor::ProcessSample64(double input)
{
    InputSample(input);
    return GainSample(input);
}

float TCustomCompressor::ProcessSample32(float input)
{
    const double x = input;
    InputSample(x);
    return KSQ_ToSingle(GainSample(x));
}

void TCustomCompressor::ThresholdChanged()
{
    TCustomTimeConstantRatioDynamics::ThresholdChanged();
    CalculateMakeUpGain();
}

void TCustomCompressor::RatioChanged()
{
    TCustomTimeConstantRatioDynamics::RatioChanged();
    CalculateMakeUpGain();
}

void TCustomCompressor::CalculateMakeUpGain()
{
    // Depends on the manual setting alone; threshold and ratio trigger this calculation but do not
    // enter it.
    FMakeUpGain = DecibelToAmplitude(FMakeUpGain_dB);
}

void TCustomCompressor::AutoMakeUpChanged()
{
    if (FAutoMakeUp)
        CalculateMakeUpGain();
    Changed();
}

void TCustomCompressor::MakeUpGainChanged()
{
    // While auto make-up is on, a new manual value is stored without touching FMakeUpGain here.
    if (!FAutoMakeUp)
        CalculateMakeUpGain();
    Changed();
}

// ----- TCustomKneeCompressor

void TCustomKneeCompressor::KneeChanged()
{
    // Replaces the throwing base version, which makes the knee settable; no factor is derived from
    // it here.
    Changed();
}
