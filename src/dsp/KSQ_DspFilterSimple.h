// First-order filters: the common first-order section and the first-order low-cut (high-pass) that feeds
// the compressor's detector.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "dsp/KSQ_Lanes.h"

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_DspFilter.h"

/** First-order section: one state, a feedback coefficient and an input gain; the order is fixed at 1. */
class TCustomFirstOrderFilter : public TCustomIIRFilter
{
public:
    TCustomFirstOrderFilter();
    const char* ClassName() const noexcept override { return "TCustomFirstOrderFilter"; }

    std::uint32_t GetOrder() const override { return 1; }
    /** Always raises EDspError "Order is fixed!". */
    void SetOrder(std::uint32_t value) override;

    /** Base: the gain in dB. */
    double MagnitudeLog10(double frequency) const override;
    /** Base: the gain factor. */
    double MagnitudeSquared(double frequency) const override;

    void PushStates() override;
    /** Restores the last pushed state; with nothing pushed the state stays. */
    void PopStates() override;
    void ResetStates() override;
    void ResetStatesInt64() override;
    /** Returns the gain to 0 dB through the setter (recalculates and notifies); the state is kept. */
    void Reset() override;

    /** Copies the state and the saved states. */
    void AssignTo(TPersistent& dest) const override;

    double State() const noexcept { return FState; }
    double Coefficient() const noexcept { return FCoeff; }
    double FilterGain() const noexcept { return FFilterGain; }

protected:
    double FState = 0.0;
    double FCoeff = 0.0;       // 0 until the first coefficient update
    double FFilterGain = 0.0;  // 0 until the first coefficient update
    std::vector<double> FStates;
};

/**
 * First-order high-pass by the bilinear transform: H(z) = G · (1 - z^-1) / (1 - C · z^-1), unity gain at
 * Nyquist for 0 dB. Every sample adds a tiny positive offset (about 1.08e-19) from a process-wide noise
 * state shared by all low-cut filters, which keeps the recursion away from denormals; the filter removes
 * it from its output.
 *
 * Setters: setup thread under the owner's lock. Sample entries: audio thread under the owner's lock; the
 * noise state is shared across threads and advanced by compare-and-swap (never a lock).
 */
class TFirstOrderLowcutFilter final : public TCustomFirstOrderFilter
{
public:
    TFirstOrderLowcutFilter() = default;
    const char* ClassName() const noexcept override { return "TFirstOrderLowcutFilter"; }
    static TDspPersistentClass DspClass() noexcept;

    // ----- processing (audio thread, under the owner's lock)

    /** One sample; advances the shared noise state once (compare-and-swap) and adds its offset. */
    float ProcessSample32(float input) override;
    /** One sample; advances the shared noise state once (compare-and-swap) and adds its offset. */
    double ProcessSample64(double input) override;
    void ProcessBlock32(float* data, std::int32_t sampleCount) override;
    void ProcessBlock64(double* data, std::int32_t sampleCount) override;

    /**
     * Reserves the next `count` noise offsets of the shared state into offsets[0 .. count-1] with one
     * compare-and-swap (recomputed if another thread moved the state meanwhile); any thread. The offsets
     * and the final state equal those of `count` single-sample calls.
     */
    static void ReserveNoiseOffsets(float* offsets, std::int32_t count) noexcept;
    /** One sample with an offset reserved by ReserveNoiseOffsets; same result as the single call. */
    float ProcessSample32(float input, float noiseOffset) noexcept;
    double ProcessSample64(double input, float noiseOffset) noexcept;
    /** In place, with one reserved offset per sample. */
    void ProcessBlock32(float* data, const float* noiseOffsets, std::int32_t sampleCount) noexcept;
    void ProcessBlock64(double* data, const float* noiseOffsets, std::int32_t sampleCount) noexcept;

    /** The noise map: ((state · 0x08088405 + 1) >> 23) OR 0x20000000; its offset is that bit pattern. */
    static constexpr std::uint32_t NextNoiseState(std::uint32_t state) noexcept
    {
        return ((state * 0x08088405u + 1u) >> 23) | 0x20000000u;
    }
    /** Snapshot of the shared noise state (0 at load); any thread. */
    static std::uint32_t NoiseState() noexcept;
    /** Internal, for tests: overwrites the shared noise state. */
    KSQ_DSP_INTERNAL static void SetNoiseState(std::uint32_t state) noexcept;

    // ----- response
    using TCustomFilter::Complex;
    /** |G² (c - 2) / (C² + 1 - c C)| + 1e-34 with c = 2 cos(2π f / fs). */
    double MagnitudeSquared(double frequency) const override;
    void Complex(double frequency, double& real, double& imaginary) const override;

    /**
     * The recursion held in registers for a pass that fuses the high-pass with other work: made from the
     * filter, Step per sample in order (each exactly ProcessSample64 with a reserved offset; a 32-bit caller
     * rounds the result as ProcessSample32 does), then Store into the same filter. Audio thread, under the
     * owner's lock.
     */
    struct TStepper
    {
        double Gain;
        double Coeff;
        double State;

        explicit TStepper(const TFirstOrderLowcutFilter& f) noexcept
            : Gain(f.FFilterGain), Coeff(f.FCoeff), State(f.FState)
        {}
        /** noiseOffset: the reserved Single offset, widened. */
        double Step(double input, double noiseOffset) noexcept
        {
            const double u = (input + noiseOffset) * Gain;
            const double y = u + State;
            State = Coeff * y - u;
            return y;
        }
        void Store(TFirstOrderLowcutFilter& f) const noexcept { f.FState = State; }
    };

protected:
    void CalculateCoefficients() override;

private:
    double Step(double input, float noiseOffset) noexcept;
};

// =========================================================================================================
// Implementation

inline double TFirstOrderLowcutFilter::Step(double input, float noiseOffset) noexcept
{
    const double u = (input + static_cast<double>(noiseOffset)) * FFilterGain;
    const double y = u + FState;
    FState = FCoeff * y - u;
    return y;
}

inline float TFirstOrderLowcutFilter::ProcessSample32(float input, float noiseOffset) noexcept
{
    return KSQ_ToSingle(Step(input, noiseOffset));
}

inline double TFirstOrderLowcutFilter::ProcessSample64(double input, float noiseOffset) noexcept
{
    return Step(input, noiseOffset);
}

// Two samples per iteration: inputs and offsets are widened and summed in the two lanes of one register,
// the recursion runs in order on lane 0; per sample the operations are those of Step.
inline void TFirstOrderLowcutFilter::ProcessBlock32(float* data, const float* noiseOffsets,
                                                    std::int32_t sampleCount) noexcept
{
    const __m128d gain = _mm_set1_pd(FFilterGain);
    const __m128d coeff = _mm_set_sd(FCoeff);
    __m128d state = _mm_set_sd(FState);
    std::int32_t i = 0;
    for (; i + 2 <= sampleCount; i += 2)
    {
        const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + i))));
        const __m128d d =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(noiseOffsets + i))));
        const __m128d u = _mm_mul_pd(_mm_add_pd(x, d), gain);
        const __m128d y0 = _mm_add_sd(u, state);
        state = _mm_sub_sd(_mm_mul_sd(coeff, y0), u);
        const __m128d u1 = _mm_unpackhi_pd(u, u);
        const __m128d y1 = _mm_add_sd(u1, state);
        state = _mm_sub_sd(_mm_mul_sd(coeff, y1), u1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(data + i), _mm_castps_si128(_mm_cvtpd_ps(_mm_unpacklo_pd(y0, y1))));
    }
    FState = _mm_cvtsd_f64(state);
    if (i < sampleCount)
        data[i] = ProcessSample32(data[i], noiseOffsets[i]);
}

inline void TFirstOrderLowcutFilter::ProcessBlock64(double* data, const float* noiseOffsets,
                                                    std::int32_t sampleCount) noexcept
{
    const __m128d gain = _mm_set1_pd(FFilterGain);
    const __m128d coeff = _mm_set_sd(FCoeff);
    __m128d state = _mm_set_sd(FState);
    std::int32_t i = 0;
    for (; i + 2 <= sampleCount; i += 2)
    {
        const __m128d d =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(noiseOffsets + i))));
        const __m128d u = _mm_mul_pd(_mm_add_pd(_mm_loadu_pd(data + i), d), gain);
        const __m128d y0 = _mm_add_sd(u, state);
        state = _mm_sub_sd(_mm_mul_sd(coeff, y0), u);
        const __m128d u1 = _mm_unpackhi_pd(u, u);
        const __m128d y1 = _mm_add_sd(u1, state);
        state = _mm_sub_sd(_mm_mul_sd(coeff, y1), u1);
        _mm_storeu_pd(data + i, _mm_unpacklo_pd(y0, y1));
    }
    FState = _mm_cvtsd_f64(state);
    if (i < sampleCount)
        data[i] = ProcessSample64(data[i], noiseOffsets[i]);
}
