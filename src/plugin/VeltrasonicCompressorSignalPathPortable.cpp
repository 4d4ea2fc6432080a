// The portable form of the compressor's signal path (TVeltrasonicCompressorSignalPath::TForm::Portable): the
// signal path read frame by frame through the DSP objects' single-sample calls, one noise draw and one
// high-pass call at a time, with each routine's precision applied where it rounds. It runs on every
// processor and is the reading the block routines equal bit for bit. A file of its own, so that the
// single-sample calls it inlines do not change how the block routines' file is compiled.
#include "plugin/VeltrasonicCompressorSignalPath.h"

#include "dsp/KSQ_Approximations.h"
#include "plugin/VeltrasonicCompressorSignalPathPrecision.h"

namespace {

using TPath = TVeltrasonicCompressorSignalPath;

/** The noisy input of one sample before its last hold: noise · amplitude (held as the noisy input is), plus
    the input unless that is NaN or infinite, clamped to ±kInputLimit. */
template <typename TPrecision>
double NoisyInput(double input) noexcept
{
    constexpr double kLimit = TPath::kInputLimit;
    double x = TPrecision::NoisyInput::Hold(FastRandom() * static_cast<double>(TPath::kNoiseAmplitude));
    if (input == input && input - input == 0.0)  // finite
        x = x + (input > kLimit ? kLimit : input < -kLimit ? -kLimit : input);
    return x;
}

/** The up-sampler's two samples of one host sample x, in the routine's sample width. */
template <typename TPrecision>
void UpsampleOne(TKSQUpDownsampling& r, double x, typename TPrecision::T* pair) noexcept
{
    if constexpr (TPrecision::kSingleForms)
        r.Upsample32(static_cast<float>(x), pair);
    else
        r.Upsample64(x, pair);
}

template <typename TPrecision>
typename TPrecision::T DownsampleOne(TKSQUpDownsampling& r, const typename TPrecision::T* pair) noexcept
{
    if constexpr (TPrecision::kSingleForms)
        return r.Downsample32(pair);
    else
        return r.Downsample64(pair);
}

/** The detector: the high-pass's single-sample call of the routine's width, into the compressor. */
template <typename TPrecision>
void DetectOne(TFirstOrderLowcutFilter& highpass, TLightweightSoftKneeCompressor& compressor, double x) noexcept
{
    if constexpr (TPrecision::kSingleForms)
        compressor.InputSample(highpass.ProcessSample32(static_cast<float>(x)));
    else
        compressor.InputSample(highpass.ProcessSample64(x));
}

inline double ShapeOne(const TCubicShaper& c, double x) noexcept
{
    return ((static_cast<double>(c.C3) * x + c.C2) * x + c.C1) * x;
}

/** Make-up gain · gain after the last detector sample, held. */
template <typename TPrecision>
double GainFactorOne(const TLightweightSoftKneeCompressor& compressor) noexcept
{
    return TPrecision::GainFactor::Hold(compressor.MakeUpGain() * compressor.GainReductionFactor());
}

}  // namespace

template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::MonoFramesPortable(const typename TPrecision::T* input,
                                                          typename TPrecision::T* output, std::int32_t frames) noexcept
{
    using T = typename TPrecision::T;
    TKSQUpDownsampling& r = *FResampler[0];
    for (std::int32_t i = 0; i < frames; ++i)
    {
        T pair[2];
        UpsampleOne<TPrecision>(r, TPrecision::NoisyInput::Hold(NoisyInput<TPrecision>(input[i])), pair);
        for (T& v : pair)
        {
            const double shaped = TPrecision::Shaped::Hold(ShapeOne(FWSCoeffs, v));
            DetectOne<TPrecision>(*FHighpass, *FCompressor, shaped);
            v = static_cast<T>(TPrecision::Gained::Hold(GainFactorOne<TPrecision>(*FCompressor) * shaped));
        }
        output[i] = DownsampleOne<TPrecision>(r, pair);
    }
}

template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::StereoFramesPortable(const typename TPrecision::T* const* inputs,
                                                            typename TPrecision::T* const* outputs,
                                                            std::int32_t frames) noexcept
{
    using T = typename TPrecision::T;
    using TForm = typename TPrecision::Form;
    TKSQUpDownsampling& left = *FResampler[0];
    TKSQUpDownsampling& right = *FResampler[1];
    for (std::int32_t i = 0; i < frames; ++i)
    {
        // The noise of the left channel is drawn first.
        const double L = TPrecision::NoisyInput::Hold(NoisyInput<TPrecision>(inputs[0][i]));
        const double R = TPrecision::NoisyInput::Hold(NoisyInput<TPrecision>(inputs[1][i]));
        T l[2], r[2];
        UpsampleOne<TPrecision>(
            left, TForm::Hold(static_cast<double>(kLeftFromLeft) * L + static_cast<double>(kLeftFromRight) * R), l);
        UpsampleOne<TPrecision>(
            right, TForm::Hold(static_cast<double>(kRightFromLeft) * L + static_cast<double>(kRightFromRight) * R), r);
        for (std::int32_t k = 0; k < 2; ++k)
        {
            l[k] = static_cast<T>(TPrecision::Shaped::Hold(ShapeOne(FWSCoeffs, l[k])));
            r[k] = static_cast<T>(TPrecision::Shaped::Hold(ShapeOne(FWSCoeffs, r[k])));
        }
        for (std::int32_t k = 0; k < 2; ++k)
        {
            DetectOne<TPrecision>(*FHighpass, *FCompressor,
                                  TForm::Hold((static_cast<double>(l[k]) + static_cast<double>(r[k])) * 0.5));
            const double g = GainFactorOne<TPrecision>(*FCompressor);
            l[k] = static_cast<T>(TPrecision::Gained::Hold(g * static_cast<double>(l[k])));
            r[k] = static_cast<T>(TPrecision::Gained::Hold(g * static_cast<double>(r[k])));
        }
        outputs[0][i] = DownsampleOne<TPrecision>(left, l);
        outputs[1][i] = DownsampleOne<TPrecision>(right, r);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The four routines in the portable form (audio thread, under the owner's lock), as the block routines
// check their arguments and publish the gain reduction.

void TVeltrasonicCompressorSignalPath::PortableProcess32Mono(const float* input, float* output,
                                                             std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 1 || frames <= 0)
        return;
    MonoFramesPortable<TPrecision32Mono>(input, output, frames);
    PublishGainReduction();
}

void TVeltrasonicCompressorSignalPath::PortableProcess64Mono(const double* input, double* output,
                                                             std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 1 || frames <= 0)
        return;
    MonoFramesPortable<TPrecision64Mono>(input, output, frames);
    PublishGainReduction();
}

void TVeltrasonicCompressorSignalPath::PortableProcess32Stereo(const float* const* inputs, float* const* outputs,
                                                               std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 2 || frames <= 0)
        return;
    StereoFramesPortable<TPrecision32Stereo>(inputs, outputs, frames);
    PublishGainReduction();
}

void TVeltrasonicCompressorSignalPath::PortableProcess64Stereo(const double* const* inputs, double* const* outputs,
                                                               std::int32_t frames) noexcept
{
    if (!IsOpen() || Channels() < 2 || frames <= 0)
        return;
    StereoFramesPortable<TPrecision64Stereo>(inputs, outputs, frames);
    PublishGainReduction();
}
