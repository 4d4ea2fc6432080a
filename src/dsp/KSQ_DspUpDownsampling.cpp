/*
 * Raises and lowers the sample rate of signals by a whole factor: upwards by stuffing zeros
 * between samples and low-pass filtering, downwards by low-pass filtering and keeping the first
 * result of a group. Filter 0 serves the up direction and filter 1 the down direction, so one
 * object can do both without mixing their histories. Block calls take SIMD kernels when the factor
 * is 2 and both filters are order-4 Butterworth, and otherwise a strided loop that handles one
 * sample at a time. The SIMD kernels work on a local copy of the filter state and must write it
 * back at the end, so that the next block continues the signal. Setters call change hooks that
 * retune the filters, clear their history and decide again whether the SIMD kernels apply.
 */
#include "dsp/KSQ_DspUpDownsampling.h"

#include "dsp/KSQ_Lanes.h"

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_SampleFormats.h"

/**
 * Lane kernels for order-4 Butterworth low-passes. Each lane performs exactly the scalar operations of
 * TCustomButterworthLowPassFilter::ProcessSample64 for one section (mono) or one channel (stereo), so the
 * results equal the per-sample calls bit for bit.
 */
struct TKSQResamplerKernels
{
    // ----- mono: the two sections of one filter in two lanes, one sample apart. Lane 1 runs section 1
    // (the first the input meets) on sample n while lane 0 runs section 0 on section 1's output of
    // sample n-1; the filter output of sample n-1 leaves lane 0.
    using TPipe4 = TKSQUpDownsampling::TFilterPipe;

    // Turns the lane layout back into the filter's own layout. The pipe keeps the first state of
    // both sections in FS0 and the second in FS1, while FState wants section 0's two states at 0
    // and 1 and section 1's at 2 and 3, hence the two unpacks.
    static void StorePipe(const TPipe4& p, TButterworthLowPassFilter& f) noexcept
    {
        _mm_storeu_pd(f.FState, _mm_unpacklo_pd(p.FS0, p.FS1));
        _mm_storeu_pd(f.FState + 2, _mm_unpackhi_pd(p.FS0, p.FS1));
    }

    // Needs count >= 1, because input[0] is read before the loop and the last group is written
    // after it. Step takes the next input but returns the output of the previous one. With count
    // 2: Fill takes x0, Step(zero) gives output[0], Step(x1) gives output[1], Step(zero) gives
    // output[2] and Drain gives output[3]. The output must not overlay the input, since output[2]
    // is written before input[2] would be read.
    template <class F>
    static void UpsampleMono4(TKSQUpDownsampling& r, const typename F::T* input, typename F::T* output,
                              std::int32_t count) noexcept
    {
        TPipe4 p(r, 0);
        const double g = p.Gain();
        const double uB = ResamplerLaterInput<F>(0.0, g);  // the stuffed zero
        // Stuffing one zero per sample halves the signal level, and the factor 2.0 makes up for
        // it.
        p.Fill(ResamplerFirstInput<F>(2.0 * F::Load(input[0]), g));
        // Stops one group early because the body reads input[i + 1], which does not exist for the
        // last group.
        for (std::int32_t i = 0; i + 1 < count; ++i)
        {
            output[2 * i] = F::Store(p.Step(uB));
            output[2 * i + 1] = F::Store(p.Step(ResamplerFirstInput<F>(2.0 * F::Load(input[i + 1]), g)));
        }
        output[2 * count - 2] = F::Store(p.Step(uB));
        // The last sample has passed section 1 only; Drain takes it through section 0 without
        // feeding a new input, so the stored state belongs to a whole number of samples.
        output[2 * count - 1] = F::Store(p.Drain());
        TPipe4::Store(p, r, 0);
    }

    // Needs count >= 1 and reads 2 * count inputs. Since Step returns the result of the sample
    // before, the step that feeds the odd sample 2i + 1 delivers the output of the even sample 2i,
    // which is the one to keep. With count 2, output[0] comes out while input[1] goes in, and
    // output[1] while input[3] goes in.
    template <class F>
    static void DownsampleMono4(TKSQUpDownsampling& r, const typename F::T* input, typename F::T* output,
                                std::int32_t count) noexcept
    {
        TPipe4 p(r, 1);
        const double g = p.Gain();
        p.Fill(ResamplerFirstInput<F>(F::Load(input[0]), g));
        for (std::int32_t i = 0; i + 1 < count; ++i)
        {
            output[i] = F::Store(p.Step(ResamplerLaterInput<F>(F::Load(input[2 * i + 1]), g)));
            // The result here belongs to the odd sample and is dropped, but the step itself must
            // run because it moves the filter state on.
            p.Step(ResamplerFirstInput<F>(F::Load(input[2 * i + 2]), g));
        }
        output[count - 1] = F::Store(p.Step(ResamplerLaterInput<F>(F::Load(input[2 * count - 1]), g)));
        // The returned value is not wanted; the call finishes section 0 for the last sample,
        // without which the state written back would be one sample short.
        p.Drain();
        TPipe4::Store(p, r, 1);
    }

    // ----- stereo: the same filter of two channels in two lanes (lane 0 left, lane 1 right).
    using TLanes4 = TKSQUpDownsampling::TFilterLanes;

    // The suffix b marks the states of section 0 and a those of section 1, giving the same FState
    // order as StorePipe. The low half of a register goes to the left filter and the high half to
    // the right one.
    static void StoreLanes(const TLanes4& lanes, TButterworthLowPassFilter& l, TButterworthLowPassFilter& r) noexcept
    {
        _mm_storel_pd(&l.FState[0], lanes.FS0b);
        _mm_storeh_pd(&r.FState[0], lanes.FS0b);
        _mm_storel_pd(&l.FState[1], lanes.FS1b);
        _mm_storeh_pd(&r.FState[1], lanes.FS1b);
        _mm_storel_pd(&l.FState[2], lanes.FS0a);
        _mm_storeh_pd(&r.FState[2], lanes.FS0a);
        _mm_storel_pd(&l.FState[3], lanes.FS1a);
        _mm_storeh_pd(&r.FState[3], lanes.FS1a);
    }

    static __m128d LoadAdjacent(const float* p) noexcept
    {
        // Loads exactly 8 bytes, so two floats are read and nothing beyond them, which matters at
        // the end of a buffer.
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static __m128d LoadAdjacent(const double* p) noexcept { return _mm_loadu_pd(p); }

    // Rounds both lanes to the sample width, shapes them if asked (after the rounding), stores them.
    template <bool Shape>
    static void StoreAdjacent(float* p, __m128d y, const TCubicShaper* shaper) noexcept
    {
        __m128 v = _mm_cvtpd_ps(y);
        // UpsampleStrided also shapes the value after F::Store has rounded it, so shaping the
        // unrounded y here would make the two paths differ.
        if constexpr (Shape)
            v = _mm_cvtpd_ps(shaper->Process2(_mm_cvtps_pd(v)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    }
    template <bool Shape>
    static void StoreAdjacent(double* p, __m128d y, const TCubicShaper* shaper) noexcept
    {
        if constexpr (Shape)
            y = shaper->Process2(y);
        _mm_storeu_pd(p, y);
    }
    static void StorePair(float* left, float* right, __m128d y) noexcept
    {
        const __m128 v = _mm_cvtpd_ps(y);
        _mm_store_ss(left, v);
        // The store writes the lowest element, so the shuffle first brings element 1, the right
        // channel, down to that place.
        _mm_store_ss(right, _mm_shuffle_ps(v, v, 1));
    }
    static void StorePair(double* left, double* right, __m128d y) noexcept
    {
        _mm_storel_pd(left, y);
        _mm_storeh_pd(right, y);
    }

    // Writes interleaved frames, four values per input index: left and right of the real sample,
    // then left and right of the stuffed zero. Index 1 therefore fills output[4] to output[7].
    // Both lanes hold the same moment in time, so Run returns the result of the input just given,
    // and no filling or draining is needed as in the mono pipe.
    template <class F, bool Shape>
    static void UpsampleStereo4(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const typename F::T* inputLeft,
                                const typename F::T* inputRight, typename F::T* output, std::int32_t count,
                                const TCubicShaper* shaper) noexcept
    {
        // A local copy of the coefficients: the output stores cannot change it, so they stay in registers.
        const TCubicShaper localShaper = Shape ? *shaper : TCubicShaper{};
        // From here on the pointer means the local copy. Without shaping, the caller's pointer may
        // be null; it is not dereferenced then, and the default-made copy is not read.
        shaper = &localShaper;
        TLanes4 lanes(left, 0, right, 0);
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d uB = ResamplerLaterInput<F>(_mm_setzero_pd(), lanes.Gain());  // the stuffed zeros
        for (std::int32_t i = 0; i < count; ++i)
        {
            const __m128d x = F::LoadPair(inputLeft + i, inputRight + i);
            const __m128d uA = ResamplerFirstInput<F>(_mm_mul_pd(two, x), lanes.Gain());
            StoreAdjacent<Shape>(output + 4 * i, lanes.Run(uA), shaper);
            StoreAdjacent<Shape>(output + 4 * i + 2, lanes.Run(uB), shaper);
        }
        TLanes4::Store(lanes, left, 0, right, 0);
    }

    // The input is interleaved, so index i covers input[4i] to input[4i + 3], two frames of left
    // and right. The outputs are two separate buffers with one value each per index.
    template <class F>
    static void DownsampleStereo4(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const typename F::T* input,
                                  typename F::T* outputLeft, typename F::T* outputRight, std::int32_t count) noexcept
    {
        TLanes4 lanes(left, 1, right, 1);
        for (std::int32_t i = 0; i < count; ++i)
        {
            const __m128d a = LoadAdjacent(input + 4 * i);
            const __m128d b = LoadAdjacent(input + 4 * i + 2);
            StorePair(outputLeft + i, outputRight + i, lanes.Run(ResamplerFirstInput<F>(a, lanes.Gain())));
            // The second frame's result is dropped, yet both filters have to see it to keep their
            // state right.
            lanes.Run(ResamplerLaterInput<F>(b, lanes.Gain()));
        }
        TLanes4::Store(lanes, left, 1, right, 1);
    }

    // ----- fused down + up: the down-sampler's filter and the up-sampler's filter of one channel in the two
    // lanes (lane 0 down, lane 1 up).
    template <class F, bool Shape>
    static void DownUpMono4(TKSQUpDownsampling& r, const typename F::T* downInput, typename F::T* downOutput,
                            const typename F::T* upInput, typename F::T* upOutput, std::int32_t count,
                            const TCubicShaper* shaper) noexcept
    {
        const TCubicShaper localShaper = Shape ? *shaper : TCubicShaper{};  // see UpsampleStereo4
        shaper = &localShaper;
        // Lane 0 takes filter 1 and lane 1 takes filter 0 of the same object. The two signals
        // share the arithmetic but not their state.
        TLanes4 lanes(r, 1, r, 0);
        for (std::int32_t i = 0; i < count; ++i)
        {
            // First sample of the group: down input + offset; up input 2x + offset.
            const __m128d a = _mm_set_pd(2.0 * F::Load(upInput[i]), F::Load(downInput[2 * i]));
            const __m128d ya = lanes.Run(ResamplerFirstInput<F>(a, lanes.Gain()));
            // Second: down input - offset; up (the stuffed zero) 0 - offset, which is -offset exactly.
            const __m128d b = _mm_set_pd(0.0, F::Load(downInput[2 * i + 1]));
            const __m128d yb = lanes.Run(ResamplerLaterInput<F>(b, lanes.Gain()));
            // The down result is the low lane of the first run. The low lane of yb belongs to the
            // second down sample and is left out.
            downOutput[i] = F::Store(_mm_cvtsd_f64(ya));
            // The high lanes of the two runs are the two consecutive up-sampled values, so they
            // are gathered into one register and stored side by side.
            StoreAdjacent<Shape>(upOutput + 2 * i, _mm_unpackhi_pd(ya, yb), shaper);
        }
        TLanes4::Store(lanes, r, 1, r, 0);
    }

    // Runs both directions together for as long as both have groups left, then finishes the longer
    // one alone. With downCount 5 and upCount 3, three groups are fused, and the down pass goes on
    // from downInput + 6 for the other two. The up input must be complete before the call and must
    // not be this call's down output: the fused kernel reads upInput[i] before it stores
    // downOutput[i], while the separate passes finish the down direction first.
    template <class F>
    static void DownUp(TKSQUpDownsampling& r, const typename F::T* downInput, typename F::T* downOutput,
                       std::int32_t downCount, const typename F::T* upInput, typename F::T* upOutput,
                       std::int32_t upCount, const TCubicShaper* shaper) noexcept
    {
        std::int32_t both = downCount < upCount ? downCount : upCount;
        // A negative count is treated as no work for that direction, and the other direction still
        // runs in full.
        if (both < 0)
            both = 0;
        if (both > 0 && r.FastPath())
        {
            if (shaper != nullptr)
                DownUpMono4<F, true>(r, downInput, downOutput, upInput, upOutput, both, shaper);
            else
                DownUpMono4<F, false>(r, downInput, downOutput, upInput, upOutput, both, shaper);
        }
        else
        {
            // With no group fused, the offsets below become zero and the separate passes cover
            // both signals from the start.
            both = 0;
        }
        // The rest of the longer one (or all of both) through the separate passes.
        if (downCount > both)
        {
            // The fused kernel has already written its state back, so this pass continues the
            // filter where that one ended.
            if (r.FastPath())
                DownsampleMono4<F>(r, downInput + 2 * both, downOutput + both, downCount - both);
            else
                DownsampleStrided<F>(r, downInput + both * r.FFactor, downOutput + both, downCount - both, 1);
        }
        if (upCount > both)
        {
            if (r.FastPath())
            {
                typename F::T* out = upOutput + 2 * both;
                UpsampleMono4<F>(r, upInput + both, out, upCount - both);
                // UpsampleMono4 takes no shaper, so the shaping follows as a second pass over the
                // stored values, two for each input.
                if (shaper != nullptr)
                    for (std::int32_t k = 0; k < 2 * (upCount - both); ++k)
                        out[k] = Shape(*shaper, out[k]);
            }
            else
            {
                UpsampleStrided<F>(r, upInput + both, upOutput + both * r.FFactor, upCount - both, 1, shaper);
            }
        }
    }

    // ----- any settings: one sample at a time through the filters, with a stride for interleaving.
    static double Run(TKSQUpDownsampling& r, std::int32_t index, double x) noexcept
    {
        // Both pointers refer to the same filter object. FLowPass is null when the filter is not a
        // Butterworth low-pass, and the call then goes through the general base class.
        if (TButterworthLowPassFilter* lp = r.FLowPass[index])
            return lp->ProcessSample64(x);  // direct call: the class is final
        return r.FFilter[index]->ProcessSample64(x);
    }

    // Writes factor values per input, each stride places apart. With factor 2 and stride 2, input
    // 1 goes to output[4] and output[6], leaving the odd places for the other channel.
    template <class F>
    static void UpsampleStrided(TKSQUpDownsampling& r, const typename F::T* input, typename F::T* output,
                                std::int32_t count, std::int32_t stride, const TCubicShaper* shaper) noexcept
    {
        const std::int32_t factor = r.FFactor;
        for (std::int32_t i = 0; i < count; ++i)
        {
            for (std::int32_t k = 0; k < factor; ++k)
            {
                // The first sample of a group is scaled by the factor to restore the level lost to
                // the zeros, and gets the offset with a plus sign; the stuffed zeros get it with a
                // minus sign. The fast kernels use the same signs, which the matching of results
                // depends on.
                const double x = k == 0 ? static_cast<double>(factor) * F::Load(input[i]) + F::kOffset : -F::kOffset;
                typename F::T y = F::Store(Run(r, 0, x));
                if (shaper != nullptr)
                    y = Shape(*shaper, y);
                output[(i * factor + k) * stride] = y;
            }
        }
    }

    // The stride applies to the input alone; the outputs lie next to each other. With factor 3 and
    // stride 2, output 1 uses input[6], input[8] and input[10], and keeps the filter result at
    // input[6].
    template <class F>
    static void DownsampleStrided(TKSQUpDownsampling& r, const typename F::T* input, typename F::T* output,
                                  std::int32_t count, std::int32_t stride) noexcept
    {
        const std::int32_t factor = r.FFactor;
        for (std::int32_t i = 0; i < count; ++i)
        {
            const typename F::T* group = input + i * factor * stride;
            const double y = Run(r, 1, F::Load(group[0]) + F::kOffset);
            // These results are ignored, but the filter must run at the high rate over the whole
            // group or its history would have gaps.
            for (std::int32_t k = 1; k < factor; ++k)
                Run(r, 1, F::Load(group[k * stride]) - F::kOffset);
            output[i] = F::Store(y);
        }
    }

    // The two overloads let a kernel written for either sample format call Shape and get the
    // version of matching width.
    static float Shape(const TCubicShaper& s, float x) noexcept { return s.Process32(x); }
    static double Shape(const TCubicShaper& s, double x) noexcept { return s.Process64(x); }

    template <class F>
    static void UpsampleStereo(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const typename F::T* inputLeft,
                               const typename F::T* inputRight, typename F::T* output, std::int32_t count,
                               const TCubicShaper* shaper) noexcept
    {
        if (count <= 0)
            return;
        // The lanes need both channels to qualify. If one does not, each channel runs alone with
        // stride 2, the right one starting at place 1, and the caller must then give both the same
        // factor for the frames to line up.
        if (TKSQUpDownsampling::FastStereo(left, right))
        {
            if (shaper != nullptr)
                UpsampleStereo4<F, true>(left, right, inputLeft, inputRight, output, count, shaper);
            else
                UpsampleStereo4<F, false>(left, right, inputLeft, inputRight, output, count, shaper);
            return;
        }
        UpsampleStrided<F>(left, inputLeft, output, count, 2, shaper);
        UpsampleStrided<F>(right, inputRight, output + 1, count, 2, shaper);
    }

    template <class F>
    static void DownsampleStereo(TKSQUpDownsampling& left, TKSQUpDownsampling& right, const typename F::T* input,
                                 typename F::T* outputLeft, typename F::T* outputRight, std::int32_t count) noexcept
    {
        if (count <= 0)
            return;
        if (TKSQUpDownsampling::FastStereo(left, right))
        {
            DownsampleStereo4<F>(left, right, input, outputLeft, outputRight, count);
            return;
        }
        DownsampleStrided<F>(left, input, outputLeft, count, 2);
        DownsampleStrided<F>(right, input + 1, outputRight, count, 2);
    }
};

// ---------------------------------------------------------------------------------------------------------
// TKSQResampling

void TKSQResampling::SetFactor(std::int32_t value)
{
    // Setting the same value again does nothing, which matters because the hook ends in a reset of
    // the filter states and would interrupt a running signal.
    if (FFactor != value)
    {
        FFactor = value;
        FactorChanged();
    }
}

void TKSQResampling::SetOrder(std::int32_t value)
{
    if (FOrder != value)
    {
        FOrder = value;
        OrderChanged();
    }
}

void TKSQResampling::SetTransitionBandwidth(double value)
{
    if (FTransitionBandwidth != value)
    {
        FTransitionBandwidth = value;
        TransitionBandwidthChanged();
    }
}

void TKSQResampling::SetFilterClass(TOrderFilterClass value)
{
    // A null class is ignored, as FilterClassChanged uses the class at once to create the filters.
    if (value != nullptr && FFilterClass != value)
    {
        FFilterClass = value;
        FilterClassChanged();
    }
}

void TKSQResampling::AssignTo(TPersistent& dest) const
{
    TDspSampleRatePersistent::AssignTo(dest);
    if (auto* resampling = dynamic_cast<TKSQResampling*>(&dest))
    {
        // The fields are written directly, so the change hooks do not run for them here.
        // TKSQUpDownsampling::AssignTo brings the target's filters and fast-path flag into line
        // afterwards.
        resampling->FFactor = FFactor;
        resampling->FOrder = FOrder;
        resampling->FTransitionBandwidth = FTransitionBandwidth;
    }
}

void TKSQResampling::SampleRateChanged()
{
    UpdateFilters();
    Changed();
}

void TKSQResampling::FactorChanged()
{
    UpdateFilters();
    Changed();
}

void TKSQResampling::OrderChanged()
{
    UpdateFilters();
    Changed();
}

void TKSQResampling::TransitionBandwidthChanged()
{
    UpdateFilters();
    Changed();
}

// ---------------------------------------------------------------------------------------------------------
// TKSQUpDownsampling

TKSQUpDownsampling::TKSQUpDownsampling()
{
    // The filters are made before the order is set (order 0), then the order setter configures them.
    SetFilterClass(TButterworthLowPassFilter::OrderClass());
    // Factor and bandwidth are set directly, and before SetOrder, because the order hook computes
    // the cutoff from them and divides by the factor. Their own setters would retune the filters
    // once more for each value.
    FFactor = 1;
    FTransitionBandwidth = 0.99;
    SetOrder(2);
}

TKSQUpDownsampling::~TKSQUpDownsampling()
{
    FFilter[0].reset();
    FFilter[1].reset();
}

void TKSQUpDownsampling::RefreshFastPath() noexcept
{
    // The SIMD kernels have two samples per group and two filter sections built in, so factor 2
    // and order 4 are firm conditions. The result is kept in a flag, which must be refreshed after
    // any change of factor, order or filter class.
    FFast = FFactor == 2 && FLowPass[0] != nullptr && FLowPass[1] != nullptr && FLowPass[0]->GetOrder() == 4 &&
            FLowPass[1]->GetOrder() == 4;
}

bool TKSQUpDownsampling::FastStereo(const TKSQUpDownsampling& left, const TKSQUpDownsampling& right) noexcept
{
    return left.FastPath() && right.FastPath();
}

// The general forms: one group through the strided kernels (any factor, any filter class).

void TKSQUpDownsampling::UpsampleAny32(float input, float* output) noexcept
{
    // One input makes one group, so the output needs room for FFactor values.
    TKSQResamplerKernels::UpsampleStrided<TFormat32>(*this, &input, output, 1, 1, nullptr);
}

void TKSQUpDownsampling::UpsampleAny64(double input, double* output) noexcept
{
    TKSQResamplerKernels::UpsampleStrided<TFormat64>(*this, &input, output, 1, 1, nullptr);
}

float TKSQUpDownsampling::DownsampleAny32(const float* input) noexcept
{
    float y;
    // Reads FFactor inputs; with a count of one, y is always written.
    TKSQResamplerKernels::DownsampleStrided<TFormat32>(*this, input, &y, 1, 1);
    return y;
}

double TKSQUpDownsampling::DownsampleAny64(const double* input) noexcept
{
    double y;
    TKSQResamplerKernels::DownsampleStrided<TFormat64>(*this, input, &y, 1, 1);
    return y;
}

void TKSQUpDownsampling::UpsampleBlock32(const float* input, float* output, std::int32_t count) noexcept
{
    // The guard is required: the fast mono kernel touches the first and last group without
    // checking the count.
    if (count <= 0)
        return;
    if (FastPath())
        TKSQResamplerKernels::UpsampleMono4<TFormat32>(*this, input, output, count);
    else
        TKSQResamplerKernels::UpsampleStrided<TFormat32>(*this, input, output, count, 1, nullptr);
}

void TKSQUpDownsampling::UpsampleBlock64(const double* input, double* output, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    if (FastPath())
        TKSQResamplerKernels::UpsampleMono4<TFormat64>(*this, input, output, count);
    else
        TKSQResamplerKernels::UpsampleStrided<TFormat64>(*this, input, output, count, 1, nullptr);
}

void TKSQUpDownsampling::DownsampleBlock32(const float* input, float* output, std::int32_t count) noexcept
{
    // Here count is the number of outputs, so the input must hold count * FFactor samples.
    if (count <= 0)
        return;
    if (FastPath())
        TKSQResamplerKernels::DownsampleMono4<TFormat32>(*this, input, output, count);
    else
        TKSQResamplerKernels::DownsampleStrided<TFormat32>(*this, input, output, count, 1);
}

void TKSQUpDownsampling::DownsampleBlock64(const double* input, double* output, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    if (FastPath())
        TKSQResamplerKernels::DownsampleMono4<TFormat64>(*this, input, output, count);
    else
        TKSQResamplerKernels::DownsampleStrided<TFormat64>(*this, input, output, count, 1);
}

void TKSQUpDownsampling::UpsampleStereoBlock32(TKSQUpDownsampling& left, TKSQUpDownsampling& right,
                                               const float* inputLeft, const float* inputRight, float* output,
                                               std::int32_t count, const TCubicShaper* shaper) noexcept
{
    // The count is in input samples per channel, so the interleaved output needs 2 * FFactor *
    // count places. A null shaper means no shaping.
    TKSQResamplerKernels::UpsampleStereo<TFormat32>(left, right, inputLeft, inputRight, output, count, shaper);
}

void TKSQUpDownsampling::UpsampleStereoBlock64(TKSQUpDownsampling& left, TKSQUpDownsampling& right,
                                               const double* inputLeft, const double* inputRight, double* output,
                                               std::int32_t count, const TCubicShaper* shaper) noexcept
{
    TKSQResamplerKernels::UpsampleStereo<TFormat64>(left, right, inputLeft, inputRight, output, count, shaper);
}

void TKSQUpDownsampling::DownsampleStereoBlock32(TKSQUpDownsampling& left, TKSQUpDownsampling& right,
                                                 const float* input, float* outputLeft, float* outputRight,
                                                 std::int32_t count) noexcept
{
    // The count is in output samples per channel, and the interleaved input holds 2 * FFactor *
    // count values.
    TKSQResamplerKernels::DownsampleStereo<TFormat32>(left, right, input, outputLeft, outputRight, count);
}

void TKSQUpDownsampling::DownsampleStereoBlock64(TKSQUpDownsampling& left, TKSQUpDownsampling& right,
                                                 const double* input, double* outputLeft, double* outputRight,
                                                 std::int32_t count) noexcept
{
    TKSQResamplerKernels::DownsampleStereo<TFormat64>(left, right, input, outputLeft, outputRight, count);
}

void TKSQUpDownsampling::TFilterPipe::Store(TFilterPipe pipe, TKSQUpDownsampling& r, std::int32_t filter) noexcept
{
    // FLowPass is dereferenced without a check, so this may be called only for a Butterworth
    // filter, as the fast path ensures.
    TKSQResamplerKernels::StorePipe(pipe, *r.FLowPass[filter]);
}

void TKSQUpDownsampling::TFilterLanes::Store(TFilterLanes lanes, TKSQUpDownsampling& r0, std::int32_t filter0,
                                             TKSQUpDownsampling& r1, std::int32_t filter1) noexcept
{
    TKSQResamplerKernels::StoreLanes(lanes, *r0.FLowPass[filter0], *r1.FLowPass[filter1]);
}

void TKSQUpDownsampling::AssignTo(TPersistent& dest) const
{
    TKSQResampling::AssignTo(dest);
    if (auto* resampler = dynamic_cast<TKSQUpDownsampling*>(&dest))
    {
        resampler->FFilter[0]->Assign(*FFilter[0]);
        resampler->FFilter[1]->Assign(*FFilter[1]);
        // The target's factor was written directly and its filters were just assigned, so its flag
        // may no longer fit them.
        resampler->RefreshFastPath();
    }
}

void TKSQUpDownsampling::SampleRateChanged()
{
    // The filters must know the new rate before the base hook sets their cutoff, which is given in
    // Hz.
    FFilter[0]->SetSampleRate(FSampleRate);
    FFilter[1]->SetSampleRate(FSampleRate);
    TKSQResampling::SampleRateChanged();
}

void TKSQUpDownsampling::FilterClassChanged()
{
    for (std::int32_t i = 0; i < 2; ++i)
    {
        // The old filter is held until its replacement has taken over its settings and FLowPass
        // points to the new object. It is null on the first call, made from the constructor.
        std::unique_ptr<TCustomOrderFilter> old = std::move(FFilter[i]);
        FFilter[i] = FFilterClass->Create(static_cast<std::uint32_t>(FOrder));
        if (old)
            FFilter[i]->Assign(*old);
        // This library has no Chebyshev type-1 class, whose ripple would be set to 0.1 here.
        FLowPass[i] = dynamic_cast<TButterworthLowPassFilter*>(FFilter[i].get());
    }
    RefreshFastPath();
    Changed();
}

void TKSQUpDownsampling::OrderChanged()
{
    // The order goes into the filters first, because the base hook then retunes them and refreshes
    // the flag from the order they report.
    FFilter[0]->SetOrder(static_cast<std::uint32_t>(FOrder));
    FFilter[1]->SetOrder(static_cast<std::uint32_t>(FOrder));
    FFilter[0]->ResetStates();
    FFilter[1]->ResetStates();
    TKSQResampling::OrderChanged();
}

void TKSQUpDownsampling::UpdateFilters()
{
    // FSampleRate is the high rate, at which the filters run, and the cutoff lies just under half
    // of the low rate. With 88200 Hz, factor 2 and bandwidth 0.99 it is 0.5 * 0.99 * 88200 / 2 =
    // 21829.5 Hz, below the limit of 22050 Hz. The factor must not be zero.
    const double cutoffHz = (0.5 * FTransitionBandwidth * FSampleRate) / FFactor;
    KSQ_DSP_ASSERT(FFilter[0] != nullptr, "Filter 0 missing");
    KSQ_DSP_ASSERT(FFilter[1] != nullptr, "Filter 1 missing");
    FFilter[0]->SetFrequency(cutoffHz);
    FFilter[1]->SetFrequency(cutoffHz);
    // History gathered under the old settings does not fit the new coefficients, so each retuning
    // starts both filters from rest.
    FFilter[0]->ResetStates();
    FFilter[1]->ResetStates();
    // A change of factor reaches the flag through this call.
    RefreshFastPath();
}

void TKSQUpDownsampling::DownUpBlock32(TKSQUpDownsampling& r, const float* downInput, float* downOutput,
                                       std::int32_t downCount, const float* upInput, float* upOutput,
                                       std::int32_t upCount, const TCubicShaper* shaper) noexcept
{
    // The two counts are independent: downCount counts outputs of the down direction, upCount
    // inputs of the up direction.
    TKSQResamplerKernels::DownUp<TFormat32>(r, downInput, downOutput, downCount, upInput, upOutput, upCount, shaper);
}

void TKSQUpDownsampling::DownUpBlock64(TKSQUpDownsampling& r, const double* downInput, double* downOutput,
                                       std::int32_t downCount, const double* upInput, double* upOutput,
                                       std::int32_t upCount, const TCubicShaper* shaper) noexcept
{
    TKSQResamplerKernels::DownUp<TFormat64>(r, downInput, downOutput, downCount, upInput, upOutput, upCount, shaper);
}
