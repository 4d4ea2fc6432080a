// Dynamics processor base chain: the settings of a compressor (threshold, knee, attack, release, ratio,
// make-up gain), the per-sample coefficients derived from them, and the order in which setters recalculate.
//
// Units: levels and thresholds in dB relative to full scale (amplitude 1.0), times in milliseconds, sample
// rate in hertz, ratio as a plain factor (4 means 4:1). Every setter compares the new value with the stored
// one and does nothing when they are equal; otherwise it stores it and runs the hook named after it.
// None of these objects locks: the owner serialises setters and processing with its own lock.
#pragma once

#include <cstdint>

#include "dsp/KSQ_Classes.h"

/** Abstract dynamics processor: threshold and knee, the current gain, the processor interfaces. */
class TCustomDynamicProcessor : public TDspPersistent, public IDspProcessor32, public IDspProcessor64
{
public:
    TCustomDynamicProcessor();
    const char* ClassName() const noexcept override { return "TCustomDynamicProcessor"; }

    // ----- settings (setup thread, under the owner's lock)
    double Threshold_dB() const noexcept { return FThreshold_dB; }
    /** Threshold in dBFS; supported above -1000 dB (at or below it the amplitude threshold is 0). */
    void SetThreshold_dB(double value);
    virtual double GetKnee_dB() const noexcept { return FKnee_dB; }
    double Knee_dB() const noexcept { return GetKnee_dB(); }
    /** Knee width in dB; negative or NaN becomes 0. Raises on classes that have no knee. */
    void SetKnee_dB(double value);

    /** Threshold as an amplitude (derived). */
    double ThresholdAmplitude() const noexcept { return FThreshold; }

    // ----- processing (audio thread, under the owner's lock)
    void ProcessBlock32(float* data, std::int32_t sampleCount) override;
    void ProcessBlock64(double* data, std::int32_t sampleCount) override;
    /** ProcessSample64 of the widened input, rounded to Single. */
    float ProcessSample32(float input) override;
    double ProcessSample64(double input) override = 0;
    /** Applies the current gain: FGain · input. */
    virtual double GainSample(double input);
    /** Feeds one detector sample: updates the envelope and the current gain. */
    virtual void InputSample(double input) = 0;
    /** Static gain factor for an envelope value; does not touch the signal state. */
    virtual double TranslatePeakToGain(double peakLevel) = 0;
    /** Static curve: x · TranslatePeakToGain(|x|), without make-up gain. */
    double CharacteristicCurve(double inputLevel);
    /** Static curve in dB. */
    virtual double CharacteristicCurve_dB(double inputLevel_dB);

protected:
    virtual void CalculateThreshold();
    /** Base: raises "The knee property is not in use in this class" (the value is already stored). */
    virtual void KneeChanged();
    virtual void ThresholdChanged();

    double FGain = 1.0;        // current gain factor (linear) of the last InputSample
    double FThreshold = 0.01;  // threshold amplitude
    double FThreshold_dB = -40.0;
    double FKnee_dB = 0.0;  // never negative
};

/** Adds attack and release times, the envelope and its own sample rate (not a sample-rate persistent). */
class TCustomTimeConstantDynamics : public TCustomDynamicProcessor
{
public:
    TCustomTimeConstantDynamics();
    const char* ClassName() const noexcept override { return "TCustomTimeConstantDynamics"; }

    double SampleRate() const noexcept { return FSampleRate; }
    /** Sample rate in Hz. Unchecked: 0 or a negative rate would give meaningless factors (callers keep them out). */
    void SetSampleRate(double value);
    double Attack() const noexcept { return FAttack; }
    /** Attack in ms: time for the envelope to cover half the distance to a rising level; stored as |value|. */
    void SetAttack(double value);
    double Release() const noexcept { return FRelease; }
    /** Release in ms: time to cover half the distance to a falling level; stored as |value|. */
    void SetRelease(double value);

    double AttackFactor() const noexcept { return FAttackFactor; }
    double ReleaseFactor() const noexcept { return FReleaseFactor; }
    /** Envelope (an amplitude). */
    double Peak() const noexcept { return FPeak; }
    /** Current gain factor; 1 means no reduction. Any thread may read it as a snapshot. */
    double GainReductionFactor() const noexcept { return FGain; }
    /** 20 · log10(FGain): 0 without reduction, negative while compressing. */
    double GainReductiondB() const noexcept;

    /** Sets the envelope to 1e-24 (not 0); nothing else is cleared. */
    virtual void Reset();

protected:
    virtual void SampleRateChanged();
    virtual void AttackChanged();
    virtual void ReleaseChanged();
    /** Base: 1 - 2^(-1 / attack time in samples), 1 for attack 0. */
    virtual void CalculateAttackFactor();
    /** Base: 2^(-1 / release time in samples), 1 for release 0. */
    virtual void CalculateReleaseFactor();

    double FPeak = 0.0;
    double FLevel = 0.0;
    double FSampleRate = 44100.0;
    double FSampleRateRez = 1.0 / 44100.0;
    double FRelease = 5.0;
    double FAttack = 5.0;
    double FReleaseFactor = 0.0;
    double FAttackFactor = 0.0;
};

/** Adds the ratio. */
class TCustomTimeConstantRatioDynamics : public TCustomTimeConstantDynamics
{
public:
    TCustomTimeConstantRatioDynamics() = default;
    const char* ClassName() const noexcept override { return "TCustomTimeConstantRatioDynamics"; }

    double Ratio() const noexcept { return FRatio; }
    /** Ratio as a factor (4 = 4:1). Unchecked: 0 divides by zero (callers keep ratios >= 0.01). */
    void SetRatio(double value);

protected:
    void ThresholdChanged() override;
    virtual void RatioChanged();

    double FRatio = 1.0;
    double FRatioReciprocal = 1.0;
    double FThresholdReciprocal = 0.0;
};

/** Adds make-up gain (manual or automatic) and the compressor's envelope follower. */
class TCustomCompressor : public TCustomTimeConstantRatioDynamics
{
public:
    TCustomCompressor();
    const char* ClassName() const noexcept override { return "TCustomCompressor"; }

    bool AutoMakeUp() const noexcept { return FAutoMakeUp; }
    void SetAutoMakeUp(bool value);
    double MakeUpGain_dB() const noexcept { return FMakeUpGain_dB; }
    /** Make-up gain in dB (ignored while AutoMakeUp is on, which computes its own). */
    void SetMakeUpGain_dB(double value);
    /** Make-up gain factor (linear); any thread may read it as a snapshot. */
    double MakeUpGain() const noexcept { return FMakeUpGain; }

    void InputSample(double input) override;
    double ProcessSample64(double input) override;
    float ProcessSample32(float input) override;

protected:
    void ThresholdChanged() override;
    void RatioChanged() override;
    virtual void CalculateMakeUpGain();
    virtual void AutoMakeUpChanged();
    virtual void MakeUpGainChanged();

    bool FAutoMakeUp = false;
    double FMakeUpGain_dB = 0.0;
    double FMakeUpGain = 1.0;
};

/** Compressor whose knee setting is in use. */
class TCustomKneeCompressor : public TCustomCompressor
{
public:
    const char* ClassName() const noexcept override { return "TCustomKneeCompressor"; }

protected:
    void KneeChanged() override;
};
