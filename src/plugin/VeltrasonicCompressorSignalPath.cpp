/*
 * Builds the DSP objects of one compressor instance, chooses which form of the frame loops runs,
 * and sends each block through it. A Process call goes to the portable routines or to a block
 * template; the template checks the path and the frame count, then MonoFrames or StereoFrames
 * picks the AVX-512, AVX2 or SSE2 loops. The objects carry the filter and envelope states from one
 * call to the next. After the loops the compressor's last gain goes into an atomic, which other
 * threads read as dB. Open picks the form anew, so a SetForm choice lasts until the next Open.
 */
#include "plugin/VeltrasonicCompressorSignalPath.h"

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_Simd.h"

// The SSE2 form and the wide form with AVX2.
#define KSQ_LOOP_WIDE_ISA "avx2"
#include "plugin/VeltrasonicCompressorSignalPathLoops.h"
#include "plugin/VeltrasonicCompressorSignalPathWide512.h"

// ---------------------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------------------
// Life cycle

TVeltrasonicCompressorSignalPath::TVeltrasonicCompressorSignalPath() = default;

TVeltrasonicCompressorSignalPath::~TVeltrasonicCompressorSignalPath()
{
    // Close fixes the order in which the objects are freed; the members' own destructors would run
    // in reverse order of declaration.
    Close();
}

void TVeltrasonicCompressorSignalPath::Open(std::int32_t channels, float hostRateHz)
{
    // Reopening starts from nothing, so no filter state or envelope of the earlier run carries
    // over.
    Close();
    try
    {
        FCompressor = std::make_unique<TLightweightSoftKneeCompressor>();
        FHighpass = std::make_unique<TFirstOrderLowcutFilter>();
        FHighpass->SetFrequency(kHighpassFrequencyHz);

        // A negative count must become 0 before the cast, or it would turn into a huge unsigned
        // size.
        FResampler.resize(static_cast<std::size_t>(channels > 0 ? channels : 0));
        for (std::unique_ptr<TKSQUpDownsampling>& r : FResampler)
        {
            r = std::make_unique<TKSQUpDownsampling>();
            r->SetOrder(kResamplerOrder);
            r->SetFactor(kOversampling);
            r->SetTransitionBandwidth(kResamplerBandwidth);
            r->SetSampleRate(hostRateHz);  // the host rate: the resampler runs its filters at twice it
        }

        // P(x) = T1(x) + 0.001 · T2(x) - 0.0001 · T3(x) = -0.001 + 1.0003 x + 0.002 x² - 0.0004 x³. Scaled
        // so that full scale stays full scale (a = 1 / P(1)); the constant term is dropped, so silence
        // stays silence.
        FWaveshaper = std::make_unique<TChebyshevWaveshaper>();
        FWaveshaper->SetOrder(kShaperOrder);
        // Gain h belongs to T(h + 1), so index 2, inverted below, is the gain of T3.
        for (std::int32_t h = 0; h < kShaperOrder; ++h)
            FWaveshaper->SetGain(h, kShaperGains[h]);
        FWaveshaper->SetInverted(kShaperInvertedGain, true);
        // P(1) = 1 + 0.001 - 0.0001 = 1.0009, so a is about 0.999101. Each coefficient takes the
        // power of a that its x has, which scales the shaper's input: C1 = 1.0003 · a, about
        // 0.999401.
        const double a = 1.0 / FWaveshaper->ProcessSample64(1.0);
        FWSCoeffs.C1 = KSQ_ToSingle(FWaveshaper->Coefficient(1) * a);
        FWSCoeffs.C2 = KSQ_ToSingle(FWaveshaper->Coefficient(2) * (a * a));
        FWSCoeffs.C3 = KSQ_ToSingle(FWaveshaper->Coefficient(3) * (a * a * a));

        // The high-pass and the compressor see two samples per host frame, so a 44100 Hz host runs
        // them at 88200 Hz.
        const double oversampledRate = kOversampling * static_cast<double>(hostRateHz);
        FHighpass->SetSampleRate(oversampledRate);
        FCompressor->SetSampleRate(oversampledRate);
        FForm = BestForm();
    }
    catch (...)
    {
        // IsOpen looks only at FCompressor, which is built first. Without this Close, a later
        // failure would leave a path that counts as open while other objects are null.
        Close();
        throw;
    }
    // Gain 1 reads as 0 dB until the first block ends. Relaxed order is enough because the value
    // stands alone and announces no other data.
    FPublishedGain.store(1.0f, std::memory_order_relaxed);
}

// May be called again on a closed path. It leaves FForm and the published gain as they were.
void TVeltrasonicCompressorSignalPath::Close() noexcept
{
    FCompressor.reset();
    FHighpass.reset();
    for (std::unique_ptr<TKSQUpDownsampling>& r : FResampler)
        r.reset();
    FResampler.clear();
    FWaveshaper.reset();
    FWSCoeffs = TCubicShaper{};
}

// Keeps the same objects, so pointers from Compressor() or Resampler() stay valid, which they do
// not across Open.
void TVeltrasonicCompressorSignalPath::SetSampleRate(float hostRateHz)
{
    for (std::unique_ptr<TKSQUpDownsampling>& r : FResampler)
        if (r)
            r->SetSampleRate(hostRateHz);
    const double oversampledRate = kOversampling * static_cast<double>(hostRateHz);
    if (FCompressor)
        FCompressor->SetSampleRate(oversampledRate);
    if (FHighpass)
        FHighpass->SetSampleRate(oversampledRate);
}

const TKSQUpDownsampling* TVeltrasonicCompressorSignalPath::Resampler(std::int32_t channel) const noexcept
{
    if (channel < 0 || channel >= Channels())
        return nullptr;
    return FResampler[static_cast<std::size_t>(channel)].get();
}


// Dereferences FCompressor untested, so callers check IsOpen first. It must follow the frame
// loops, which hand the compressor its last gain only when the call ends.
void TVeltrasonicCompressorSignalPath::PublishGainReduction() noexcept
{
    FPublishedGain.store(static_cast<float>(FCompressor->GainReductionFactor()), std::memory_order_relaxed);
}

TVeltrasonicCompressorSignalPath::TForm TVeltrasonicCompressorSignalPath::BestForm() noexcept
{
    return KSQ_Wide512PathAvailable() ? TForm::Wide512
           : KSQ_WidePathAvailable()  ? TForm::Wide
           : KSQ_BLOCK_FORMS          ? TForm::Sse2
                                      : TForm::Portable;
}

void TVeltrasonicCompressorSignalPath::SetForm(TForm form) noexcept
{
    // The order of the tests matters: each fallback feeds the next, so Wide512 on a processor with
    // only SSE2 passes through Wide to Sse2 in one call.
    if (form == TForm::Wide512 && !KSQ_Wide512PathAvailable())
        form = TForm::Wide;
    if (form == TForm::Wide && !KSQ_WidePathAvailable())
        form = TForm::Sse2;
    if (form == TForm::Sse2 && !KSQ_BLOCK_FORMS)
        form = TForm::Portable;
    FForm = form;
}

float TVeltrasonicCompressorSignalPath::PublishedGainReduction_dB() const noexcept
{
    // A stored factor of 0.5 reads as about -6 dB.
    return static_cast<float>(AmplitudeToDecibel(static_cast<double>(FPublishedGain.load(std::memory_order_relaxed))));
}

// ---------------------------------------------------------------------------------------------------------
// Processing. The settings cannot change inside a block (the owner holds its lock), so the make-up factor
// read once per call equals the one the compressor gives after each detector sample.

void TVeltrasonicCompressorSignalPath::Process32Mono(const float* input, float* output, std::int32_t frames) noexcept
{
    // Portable has to branch off here, since MonoFrames runs the SSE2 loops for every form that is
    // not a wide one.
    if (FForm == TForm::Portable)
        PortableProcess32Mono(input, output, frames);
    else
        ProcessMono<TPrecision32Mono>(input, output, frames);
}

void TVeltrasonicCompressorSignalPath::Process64Mono(const double* input, double* output, std::int32_t frames) noexcept
{
    if (FForm == TForm::Portable)
        PortableProcess64Mono(input, output, frames);
    else
        ProcessMono<TPrecision64Mono>(input, output, frames);
}

void TVeltrasonicCompressorSignalPath::Process32Stereo(const float* const* inputs, float* const* outputs,
                                                       std::int32_t frames) noexcept
{
    if (FForm == TForm::Portable)
        PortableProcess32Stereo(inputs, outputs, frames);
    else
        ProcessStereo<TPrecision32Stereo>(inputs, outputs, frames);
}

void TVeltrasonicCompressorSignalPath::Process64Stereo(const double* const* inputs, double* const* outputs,
                                                       std::int32_t frames) noexcept
{
    if (FForm == TForm::Portable)
        PortableProcess64Stereo(inputs, outputs, frames);
    else
        ProcessStereo<TPrecision64Stereo>(inputs, outputs, frames);
}

template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::ProcessMono(const typename TPrecision::T* input, typename TPrecision::T* output,
                                                   std::int32_t frames) noexcept
{
    // Returning early leaves the output untouched and the published gain at its previous value.
    if (!IsOpen() || Channels() < 1 || frames <= 0)
        return;
    MonoFrames<TPrecision>(input, output, frames);
    PublishGainReduction();
}

template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::ProcessStereo(const typename TPrecision::T* const* inputs,
                                                     typename TPrecision::T* const* outputs,
                                                     std::int32_t frames) noexcept
{
    // StereoFrames uses resamplers 0 and 1 without a check of its own, so a path opened with one
    // channel must stop here.
    if (!IsOpen() || Channels() < 2 || frames <= 0)
        return;
    StereoFrames<TPrecision>(inputs, outputs, frames);
    PublishGainReduction();
}

template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::MonoFrames(const typename TPrecision::T* input, typename TPrecision::T* output,
                                                  std::int32_t frames) noexcept
{
    TKSQUpDownsampling& r = *FResampler[0];
#if KSQ_WIDE_PATH
    // The sample type of input and output alone selects the precision here, as no policy is
    // passed.
    if (FForm == TForm::Wide512)
        return KSQ_SignalPathWide512::Mono(r, *FHighpass, *FCompressor, FWSCoeffs, input, output, frames);
    if (FForm == TForm::Wide)
        return RunMono<TPrecision, true>(r, *FHighpass, *FCompressor, FWSCoeffs, input, output, frames);
#endif
    // RunMono writes all output of the call before it returns: 64 frames take 64 + kDepth = 79
    // iterations, the last 15 only finishing frames already read.
    RunMono<TPrecision, false>(r, *FHighpass, *FCompressor, FWSCoeffs, input, output, frames);
}

template <typename TPrecision>
void TVeltrasonicCompressorSignalPath::StereoFrames(const typename TPrecision::T* const* inputs,
                                                    typename TPrecision::T* const* outputs,
                                                    std::int32_t frames) noexcept
{
    TKSQUpDownsampling& left = *FResampler[0];
    TKSQUpDownsampling& right = *FResampler[1];
#if KSQ_WIDE_PATH
    if (FForm == TForm::Wide512)
        return KSQ_SignalPathWide512::Stereo(left, right, *FHighpass, *FCompressor, FWSCoeffs, inputs, outputs, frames);
    if (FForm == TForm::Wide)
        return RunStereo<TPrecision, true>(left, right, *FHighpass, *FCompressor, FWSCoeffs, inputs, outputs, frames);
#endif
    // RunStereo copies the recursions out of the objects and stores them back at the end, so the
    // next call can continue from them in another form.
    RunStereo<TPrecision, false>(left, right, *FHighpass, *FCompressor, FWSCoeffs, inputs, outputs, frames);
}
