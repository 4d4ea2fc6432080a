// Up/down-sampler: raises one channel's rate by an integer factor (zero-stuffing and an anti-imaging
// low-pass) and brings it back (anti-aliasing low-pass, keeping the first filtered value of each group).
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_DspFilter.h"
#include "dsp/KSQ_DspFilterButterworth.h"
#include "dsp/KSQ_DspWaveshaper.h"

/** Resampling settings: factor, filter order, transition bandwidth and the filter class. */
class TKSQResampling : public TDspSampleRatePersistent
{
public:
    const char* ClassName() const noexcept override { return "TKSQResampling"; }

    std::int32_t Factor() const noexcept { return FFactor; }
    /** Samples per input sample, at least 1 (0 divides by zero in the cut-off; callers keep it >= 1). */
    void SetFactor(std::int32_t value);
    std::int32_t Order() const noexcept { return FOrder; }
    /** Order of both filters (each limits it to its own maximum). */
    void SetOrder(std::int32_t value);
    double TransitionBandwidth() const noexcept { return FTransitionBandwidth; }
    /** Filter cut-off as a fraction of the base Nyquist frequency (0.98 puts it at 21609 Hz for 44.1 kHz). */
    void SetTransitionBandwidth(double value);
    TOrderFilterClass FilterClass() const noexcept { return FFilterClass; }
    /** Replaces both filters by new ones of this class, assigned from the old; null is ignored. */
    void SetFilterClass(TOrderFilterClass value);

    /** Copies rate, factor, order and bandwidth (not the filter class); no hook runs on dest. */
    void AssignTo(TPersistent& dest) const override;

protected:
    void SampleRateChanged() override;
    virtual void FactorChanged();
    virtual void FilterClassChanged() = 0;
    virtual void OrderChanged();
    virtual void TransitionBandwidthChanged();
    /** Sets the filters' cut-off and clears their state. */
    virtual void UpdateFilters() = 0;

    TOrderFilterClass FFilterClass = nullptr;
    std::int32_t FFactor = 1;
    std::int32_t FOrder = 0; // 2 once constructed
    double FTransitionBandwidth = 0.99;
};

/**
 * One channel's up/down-sampler with two owned filters (0: up-sampling, 1: down-sampling), by default
 * Butterworth low-passes. The filters keep the base rate as their SampleRate while they run at Factor
 * times it; their cut-off (0.5 · bandwidth · rate / factor) is relative to the rate they run at.
 *
 * Settings: setup thread, under the owner's lock; each change of rate, order, factor or bandwidth clears
 * the filter states. Sample and block entries: audio thread, under the owner's lock; no allocation, no
 * lock, no branch on the data. The block and stereo forms give bit for bit the output of the per-sample
 * forms (each filter sees the same inputs in the same order with the same operations); with the
 * plug-in's settings (Butterworth, order 4, factor 2) they run in SSE2 lanes, otherwise per sample.
 */
class TKSQUpDownsampling final : public TKSQResampling
{
public:
    /** Butterworth filters, factor 1, order 2, bandwidth 0.99, 44100 Hz. */
    TKSQUpDownsampling();
    ~TKSQUpDownsampling() override;
    const char* ClassName() const noexcept override { return "TKSQUpDownsampling"; }

    /** Filter 0 (up) or 1 (down), for reading; their settings follow from this object's. */
    const TCustomOrderFilter& Filter(std::int32_t index) const noexcept { return *FFilter[index]; }

    // ----- per sample
    /** Writes Factor samples: filter 0 of (Factor · x + 1e-24), then of -1e-24 for the others. */
    void Upsample32(float input, float* output) noexcept;
    /** Writes Factor samples: filter 0 of (Factor · x + 1e-34), then of -1e-34 for the others. */
    void Upsample64(double input, double* output) noexcept;
    /** Reads Factor samples; returns filter 1 of (input[0] + 1e-24), then feeds input[k] - 1e-24. */
    float Downsample32(const float* input) noexcept;
    /** Reads Factor samples; returns filter 1 of (input[0] + 1e-34), then feeds input[k] - 1e-34. */
    double Downsample64(const double* input) noexcept;

    // ----- block passes (one channel): count host samples, count · Factor oversampled samples
    void UpsampleBlock32(const float* input, float* output, std::int32_t count) noexcept;
    void UpsampleBlock64(const double* input, double* output, std::int32_t count) noexcept;
    void DownsampleBlock32(const float* input, float* output, std::int32_t count) noexcept;
    void DownsampleBlock64(const double* input, double* output, std::int32_t count) noexcept;

    // ----- stereo block passes: both channels' filters in the two lanes of each SSE2 operation.
    // The oversampled signal is interleaved: sample k of host frame i of channel ch (0 left, 1 right) is
    // at [(i · Factor + k) · 2 + ch]. The same output as two mono passes; shaper, when given, is applied
    // to each oversampled sample after its rounding to the sample width (as TCubicShaper::Process32/64).
    static void UpsampleStereoBlock32(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const float* inputLeft,
                                      const float* inputRight, float* output, std::int32_t count,
                                      const TCubicShaper* shaper = nullptr) noexcept;
    static void UpsampleStereoBlock64(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const double* inputLeft,
                                      const double* inputRight, double* output, std::int32_t count,
                                      const TCubicShaper* shaper = nullptr) noexcept;
    static void DownsampleStereoBlock32(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const float* input,
                                        float* outputLeft, float* outputRight, std::int32_t count) noexcept;
    static void DownsampleStereoBlock64(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const double* input,
                                        double* outputLeft, double* outputRight, std::int32_t count) noexcept;

    // ----- fused mono pass for callers that work in chunks: the down-sampling of one chunk (downCount host
    // samples from downCount · Factor inputs) and the up-sampling of the next (upCount host samples) in
    // one loop, the down-sampler's filter and the up-sampler's filter in the two lanes, so their
    // recursions run side by side. Each filter sees the same inputs in the same order as in the separate
    // passes, so the outputs are the same bit for bit; shaper, when given, is applied to each up-sampled
    // sample after its rounding to the sample width (as in UpsampleStereoBlock32/64). Layouts as in the
    // mono passes; the up-sampled output must not overlap the down-sampler's input. Either count may be 0.
    static void DownUpBlock32(TKSQUpDownsampling& r, const float* downInput, float* downOutput, std::int32_t downCount,
                              const float* upInput, float* upOutput, std::int32_t upCount,
                              const TCubicShaper* shaper = nullptr) noexcept;
    static void DownUpBlock64(TKSQUpDownsampling& r, const double* downInput, double* downOutput,
                              std::int32_t downCount, const double* upInput, double* upOutput, std::int32_t upCount,
                              const TCubicShaper* shaper = nullptr) noexcept;

    /** Also assigns filter 0 and 1 of a TKSQUpDownsampling destination from this object's filters. */
    void AssignTo(TPersistent& dest) const override;

protected:
    void SampleRateChanged() override;
    void FilterClassChanged() override;
    void OrderChanged() override;
    void UpdateFilters() override;

private:
    void UpsampleAny32(float input, float* output) noexcept;
    void UpsampleAny64(double input, double* output) noexcept;
    float DownsampleAny32(const float* input) noexcept;
    double DownsampleAny64(const double* input) noexcept;
    /** True when both filters are order-4 Butterworth low-passes and the factor is 2. */
    bool FastPath() const noexcept { return FFast; }
    void RefreshFastPath() noexcept;
    static bool FastStereo(const TKSQUpDownsampling& left, const TKSQUpDownsampling& right) noexcept;

    std::unique_ptr<TCustomOrderFilter> FFilter[2];
    // The filters as Butterworth low-passes when they are exactly that class: calls through these are
    // direct (the class is final) and the lane kernels read their coefficients and states.
    TButterworthLowPassFilter* FLowPass[2] = {nullptr, nullptr};
    bool FFast = false; // refreshed by every change of filter class, order, factor, rate or bandwidth

    friend struct TKSQResamplerKernels;
};

// =========================================================================================================
// Implementation: the per-sample entries with the plug-in's factor inline (direct filter calls); any other
// setting goes through the general out-of-line forms.

// Each filter call is the Butterworth's ProcessSample64: u = (x + 1e-24) · gain, then the cascade.

inline void TKSQUpDownsampling::Upsample32(float input, float* output) noexcept
{
    if (FFast) {
        TCustomButterworthLowPassFilter& f = *FLowPass[0];
        constexpr double kOffset = static_cast<double>(DenormalOffset32);
        const double gain = f.FFilterGain;
        output[0] = KSQ_ToSingle(f.ProcessOrder4(((2.0 * static_cast<double>(input) + kOffset) + kOffset) * gain));
        output[1] = KSQ_ToSingle(f.ProcessOrder4((-kOffset + kOffset) * gain));
        return;
    }
    UpsampleAny32(input, output);
}

inline void TKSQUpDownsampling::Upsample64(double input, double* output) noexcept
{
    if (FFast) {
        TCustomButterworthLowPassFilter& f = *FLowPass[0];
        constexpr double kOffset = static_cast<double>(DenormalOffset32);
        const double gain = f.FFilterGain;
        output[0] = f.ProcessOrder4(((2.0 * input + DenormalOffset64) + kOffset) * gain);
        output[1] = f.ProcessOrder4((-DenormalOffset64 + kOffset) * gain);
        return;
    }
    UpsampleAny64(input, output);
}

inline float TKSQUpDownsampling::Downsample32(const float* input) noexcept
{
    if (FFast) {
        TCustomButterworthLowPassFilter& f = *FLowPass[1];
        constexpr double kOffset = static_cast<double>(DenormalOffset32);
        const double gain = f.FFilterGain;
        const double y = f.ProcessOrder4(((static_cast<double>(input[0]) + kOffset) + kOffset) * gain);
        f.ProcessOrder4(((static_cast<double>(input[1]) - kOffset) + kOffset) * gain);
        return KSQ_ToSingle(y);
    }
    return DownsampleAny32(input);
}

inline double TKSQUpDownsampling::Downsample64(const double* input) noexcept
{
    if (FFast) {
        TCustomButterworthLowPassFilter& f = *FLowPass[1];
        constexpr double kOffset = static_cast<double>(DenormalOffset32);
        const double gain = f.FFilterGain;
        const double y = f.ProcessOrder4(((input[0] + DenormalOffset64) + kOffset) * gain);
        f.ProcessOrder4(((input[1] - DenormalOffset64) + kOffset) * gain);
        return y;
    }
    return DownsampleAny64(input);
}
