// Up/down-sampler: raises one channel's rate by an integer factor (zero-stuffing and an anti-imaging
// low-pass) and brings it back (anti-aliasing low-pass, keeping the first filtered value of each group).
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/KSQ_Lanes.h"

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_DspFilter.h"
#include "dsp/KSQ_DspFilterButterworth.h"
#include "dsp/KSQ_SampleFormats.h"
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
    std::int32_t FOrder = 0;  // 2 once constructed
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

    // ----- lane steppers, for callers that fuse their own passes (the plug-in's signal path)

    /** Filter 0 up-samples, filter 1 down-samples. */
    static constexpr std::int32_t kUpFilter = 0;
    static constexpr std::int32_t kDownFilter = 1;
    /** True when both filters are order-4 Butterworth low-passes and the factor is 2: the settings the
        lanes below need. */
    bool FastPath() const noexcept { return FFast; }

    /**
     * Two order-4 Butterworth filters (of one or two resamplers, each FastPath) in the two lanes of each SSE2
     * operation, held in registers for a block: lane 0 is filter0 of r0, lane 1 filter1 of r1. Run takes both
     * filters' inputs after their input gain (u = (x + 1e-24) · Gain(), per lane) and performs, lane for
     * lane, exactly the operations of the filter's ProcessSample64 that follow it. RunLane0 and RunLane1
     * advance one lane and leave the other as it was. Store writes the states back into the same filters.
     * Audio thread, under the owner's lock.
     */
    class TFilterLanes
    {
    public:
        TFilterLanes(const TKSQUpDownsampling& r0, std::int32_t filter0, const TKSQUpDownsampling& r1,
                     std::int32_t filter1) noexcept
        {
            const TButterworthLowPassFilter& f0 = *r0.FLowPass[filter0];
            const TButterworthLowPassFilter& f1 = *r1.FLowPass[filter1];
            FG = _mm_set_pd(f1.FilterGain(), f0.FilterGain());
            FC0a = _mm_set_pd(f1.Coefficient(2), f0.Coefficient(2));
            FC1a = _mm_set_pd(f1.Coefficient(3), f0.Coefficient(3));
            FC0b = _mm_set_pd(f1.Coefficient(0), f0.Coefficient(0));
            FC1b = _mm_set_pd(f1.Coefficient(1), f0.Coefficient(1));
            FS0a = _mm_set_pd(f1.StateValue(2), f0.StateValue(2));
            FS1a = _mm_set_pd(f1.StateValue(3), f0.StateValue(3));
            FS0b = _mm_set_pd(f1.StateValue(0), f0.StateValue(0));
            FS1b = _mm_set_pd(f1.StateValue(1), f0.StateValue(1));
        }
        /** Writes the lanes' states back (the lanes passed by value: a caller's lanes never leave its
            registers for this call). */
        static void Store(TFilterLanes lanes, TKSQUpDownsampling& r0, std::int32_t filter0, TKSQUpDownsampling& r1,
                          std::int32_t filter1) noexcept;

        /** The filters' input gains, lane 0 and lane 1. */
        __m128d Gain() const noexcept { return FG; }

        /** Coefficients and states, for callers that put two of these side by side in wider registers
            (a: section 1, b: section 0). */
        struct TParts
        {
            __m128d G, C0a, C1a, S0a, S1a, C0b, C1b, S0b, S1b;
        };
        TParts Parts() const noexcept { return {FG, FC0a, FC1a, FS0a, FS1a, FC0b, FC1b, FS0b, FS1b}; }
        void SetStates(__m128d s0a, __m128d s1a, __m128d s0b, __m128d s1b) noexcept
        {
            FS0a = s0a;
            FS1a = s1a;
            FS0b = s0b;
            FS1b = s1b;
        }
        __m128d Run(__m128d u) noexcept
        {
            u = Section(u, FC0a, FC1a, FS0a, FS1a);
            return Section(u, FC0b, FC1b, FS0b, FS1b);
        }
        __m128d RunLane0(__m128d u) noexcept
        {
            const __m128d s0a = FS0a, s1a = FS1a, s0b = FS0b, s1b = FS1b;
            const __m128d y = Run(u);
            FS0a = _mm_move_sd(s0a, FS0a);
            FS1a = _mm_move_sd(s1a, FS1a);
            FS0b = _mm_move_sd(s0b, FS0b);
            FS1b = _mm_move_sd(s1b, FS1b);
            return y;
        }
        __m128d RunLane1(__m128d u) noexcept
        {
            const __m128d s0a = FS0a, s1a = FS1a, s0b = FS0b, s1b = FS1b;
            const __m128d y = Run(u);
            FS0a = _mm_move_sd(FS0a, s0a);
            FS1a = _mm_move_sd(FS1a, s1a);
            FS0b = _mm_move_sd(FS0b, s0b);
            FS1b = _mm_move_sd(FS1b, s1b);
            return y;
        }

    private:
        // One second-order section per lane (transposed direct form II, numerator 1, 2, 1).
        static __m128d Section(__m128d u, __m128d c0, __m128d c1, __m128d& s0, __m128d& s1) noexcept
        {
            const __m128d y = _mm_add_pd(u, s0);
            s0 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c0, y), s1), _mm_add_pd(u, u));
            s1 = _mm_add_pd(_mm_mul_pd(c1, y), u);
            return y;
        }

        __m128d FG, FC0a, FC1a, FS0a, FS1a, FC0b, FC1b, FS0b, FS1b;  // a: section 1 (runs first), b: section 0
        friend struct TKSQResamplerKernels;
    };

    /**
     * One order-4 Butterworth filter (of a FastPath resampler) with its two sections in the two lanes, one
     * sample apart: lane 1 runs section 1 (the first the input meets) on sample n while lane 0 runs section
     * 0 on section 1's output of sample n - 1. Fill takes a block's first sample (only section 1 runs), Step
     * takes sample n and returns the filter's output of sample n - 1, Drain ends the block (only section 0
     * runs) and returns the last output. Inputs after the input gain (u = (x + 1e-24) · Gain()); per sample
     * exactly the operations of ProcessSample64. Audio thread, under the owner's lock.
     */
    class TFilterPipe
    {
    public:
        TFilterPipe(const TKSQUpDownsampling& r, std::int32_t filter) noexcept
        {
            const TButterworthLowPassFilter& f = *r.FLowPass[filter];
            FC0 = _mm_set_pd(f.Coefficient(2), f.Coefficient(0));
            FC1 = _mm_set_pd(f.Coefficient(3), f.Coefficient(1));
            FS0 = _mm_set_pd(f.StateValue(2), f.StateValue(0));
            FS1 = _mm_set_pd(f.StateValue(3), f.StateValue(1));
            FY = _mm_setzero_pd();
            FGain = f.FilterGain();
        }
        /** Writes the state back (by value, as TFilterLanes::Store). */
        static void Store(TFilterPipe pipe, TKSQUpDownsampling& r, std::int32_t filter) noexcept;

        double Gain() const noexcept { return FGain; }

        /** Coefficients and states, for callers that put two of these side by side in wider registers. */
        struct TParts
        {
            __m128d C0, C1, S0, S1, Y;
        };
        TParts Parts() const noexcept { return {FC0, FC1, FS0, FS1, FY}; }
        void SetStates(__m128d s0, __m128d s1, __m128d y) noexcept
        {
            FS0 = s0;
            FS1 = s1;
            FY = y;
        }

        void Fill(double u) noexcept
        {
            const __m128d s0 = FS0, s1 = FS1;
            FY = Section(_mm_shuffle_pd(FY, _mm_set1_pd(u), 1));
            FS0 = _mm_move_sd(FS0, s0);
            FS1 = _mm_move_sd(FS1, s1);
        }
        double Step(double u) noexcept
        {
            FY = Section(_mm_shuffle_pd(FY, _mm_set1_pd(u), 1));
            return _mm_cvtsd_f64(FY);
        }
        double Drain() noexcept
        {
            const __m128d s0 = FS0, s1 = FS1;
            FY = Section(_mm_shuffle_pd(FY, _mm_setzero_pd(), 1));
            FS0 = _mm_move_sd(s0, FS0);
            FS1 = _mm_move_sd(s1, FS1);
            return _mm_cvtsd_f64(FY);
        }

    private:
        // One second-order section per lane (transposed direct form II, numerator 1, 2, 1).
        __m128d Section(__m128d u) noexcept
        {
            const __m128d y = _mm_add_pd(u, FS0);
            FS0 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(FC0, y), FS1), _mm_add_pd(u, u));
            FS1 = _mm_add_pd(_mm_mul_pd(FC1, y), u);
            return y;
        }

        __m128d FC0, FC1, FS0, FS1, FY;
        double FGain;
        friend struct TKSQResamplerKernels;
    };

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
    void RefreshFastPath() noexcept;
    static bool FastStereo(const TKSQUpDownsampling& left, const TKSQUpDownsampling& right) noexcept;

    std::unique_ptr<TCustomOrderFilter> FFilter[2];
    // The filters as Butterworth low-passes when they are exactly that class: calls through these are
    // direct (the class is final) and the lane kernels read their coefficients and states.
    TButterworthLowPassFilter* FLowPass[2] = {nullptr, nullptr};
    bool FFast = false;  // refreshed by every change of filter class, order, factor, rate or bandwidth

    friend struct TKSQResamplerKernels;
};

// =========================================================================================================
// Implementation: the per-sample entries with the plug-in's factor inline (direct filter calls); any other
// setting goes through the general out-of-line forms.

// Each filter call is the Butterworth's ProcessSample64: u = (x + 1e-24) · gain, then the cascade.

inline void TKSQUpDownsampling::Upsample32(float input, float* output) noexcept
{
    if (FFast)
    {
        TCustomButterworthLowPassFilter& f = *FLowPass[0];
        const double gain = f.FFilterGain;
        output[0] =
            TFormat32::Store(f.ProcessOrder4(ResamplerFirstInput<TFormat32>(2.0 * TFormat32::Load(input), gain)));
        output[1] = TFormat32::Store(f.ProcessOrder4(ResamplerLaterInput<TFormat32>(0.0, gain)));
        return;
    }
    UpsampleAny32(input, output);
}

inline void TKSQUpDownsampling::Upsample64(double input, double* output) noexcept
{
    if (FFast)
    {
        TCustomButterworthLowPassFilter& f = *FLowPass[0];
        const double gain = f.FFilterGain;
        output[0] = f.ProcessOrder4(ResamplerFirstInput<TFormat64>(2.0 * input, gain));
        output[1] = f.ProcessOrder4(ResamplerLaterInput<TFormat64>(0.0, gain));
        return;
    }
    UpsampleAny64(input, output);
}

inline float TKSQUpDownsampling::Downsample32(const float* input) noexcept
{
    if (FFast)
    {
        TCustomButterworthLowPassFilter& f = *FLowPass[1];
        const double gain = f.FFilterGain;
        const double y = f.ProcessOrder4(ResamplerFirstInput<TFormat32>(TFormat32::Load(input[0]), gain));
        f.ProcessOrder4(ResamplerLaterInput<TFormat32>(TFormat32::Load(input[1]), gain));
        return TFormat32::Store(y);
    }
    return DownsampleAny32(input);
}

inline double TKSQUpDownsampling::Downsample64(const double* input) noexcept
{
    if (FFast)
    {
        TCustomButterworthLowPassFilter& f = *FLowPass[1];
        const double gain = f.FFilterGain;
        const double y = f.ProcessOrder4(ResamplerFirstInput<TFormat64>(input[0], gain));
        f.ProcessOrder4(ResamplerLaterInput<TFormat64>(input[1], gain));
        return y;
    }
    return DownsampleAny64(input);
}
