// The compressor plug-in's signal path: noise, crossfeed (stereo), two-times oversampling with a fixed
// cubic waveshaper, a detector through a 10 Hz high-pass, the compressor's gain at the doubled rate, and
// the way back to the host rate. One object per plug-in instance, owned by the module, which serialises
// every call with its block lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/KSQ_DspFilterSimple.h"
#include "dsp/KSQ_Simd.h"
#include "dsp/KSQ_DspLightweightDynamics.h"
#include "dsp/KSQ_DspUpDownsampling.h"
#include "dsp/KSQ_DspWaveshaper.h"

/**
 * Signal path of the compressor for one or two channels, in 32-bit and 64-bit precision.
 *
 * Per host frame (mono): x = noise + input (a NaN or infinite input counts as 0, any other is clamped to
 * ±1e6 first); up-sample x to two samples; shape each with y = c1·x + c2·x² + c3·x³; feed each shaped
 * sample through the high-pass to the compressor and multiply it by make-up gain · gain; down-sample the
 * pair to one output sample. Stereo adds the crossfeed (left 0.967·L + 0.033·R, right 0.034·L + 0.967·R)
 * before up-sampling and detects on (l + r) · 0.5, so both channels get the same gain.
 *
 * Precision: four hold points, each a rounding to Single or exact. The 32-bit routines use the DSP
 * objects' 32-bit forms and hold the noisy input, every shaped sample and every gained sample as Singles;
 * the gain factor (make-up gain · gain) stays a double in mono and is held as a Single in stereo. The
 * 64-bit routines use the 64-bit forms; mono holds the noisy input as a Single (then widened) and keeps
 * the rest in doubles, stereo keeps everything in doubles. VeltrasonicCompressorSignalPathPrecision.h
 * states this as one policy per routine, and VeltrasonicCompressorSignalPathLoops.h writes one block
 * routine per channel layout over it.
 *
 * Threads: Open, Close and the setters run on the host's UI thread (Open and Close while nothing is
 * processed, the setters under the owner's lock); the Process routines on the audio thread under the
 * owner's lock. The Process routines take any frame count in one loop over the frames (the loops' file
 * tells how its stages overlap), reserve the noise of kChunkFrames frames at a time, allocate nothing,
 * take no lock and throw nothing. Their only buffers (the reserved noise and the stages' results of a
 * chunk, at most about 21 KiB, stereo) live on the calling thread's stack, so an instance holds only the
 * objects' settings and states, and every instance on a thread shares the same hot buffers. The published
 * gain reduction may be read from any thread.
 */
class TVeltrasonicCompressorSignalPath
{
public:
    // ---- design constants (the objects Open builds and the routines' fixed factors) ------------------

    /** Oversampling factor of the resamplers (the compressor and high-pass run at this times the host rate). */
    static constexpr std::int32_t kOversampling = 2;
    /** Order of both filters of every resampler (Butterworth low-passes). */
    static constexpr std::int32_t kResamplerOrder = 4;
    /** The resamplers' cut-off as a fraction of the host Nyquist frequency. */
    static constexpr double kResamplerBandwidth = 0.98;
    /** Detector high-pass cut-off in Hz. */
    static constexpr double kHighpassFrequencyHz = 10.0;

    /** Amplitude of the noise added to every input sample (about -160 dBFS). */
    static constexpr float kNoiseAmplitude = 1e-8f;
    /** Largest input magnitude taken (+120 dBFS); larger finite inputs are clamped to it. */
    static constexpr double kInputLimit = 1e6;

    // Crossfeed of the stereo build; deliberately not symmetric.
    static constexpr float kLeftFromLeft = 0.967f;
    static constexpr float kLeftFromRight = 0.033f;
    static constexpr float kRightFromLeft = 0.034f;
    static constexpr float kRightFromRight = 0.967f;

    /** The waveshaper design: harmonic gains of T1, T2, T3 (the third one inverted, so -0.0001). */
    static constexpr std::int32_t kShaperOrder = 3;
    static constexpr double kShaperGains[kShaperOrder] = {1.0, 0.001, 0.0001};
    static constexpr std::int32_t kShaperInvertedGain = 2;
    /** The Singles c1, c2, c3 Open derives from that design (normalised so that P(1) maps to 1, constant
        term dropped); for rigs that shape without opening a path. */
    static constexpr TCubicShaper kShaperCoefficients{0.999400556f, 0.00199640496f, -0.000398921955f};

    // ---- work layout -------------------------------------------------------------------------------

    /** Iterations whose noise (the FastRandom draws and the high-pass's offsets) the routines reserve at
        once: the length of their work buffers. */
    static constexpr std::int32_t kChunkFrames = 96;

    TVeltrasonicCompressorSignalPath();
    ~TVeltrasonicCompressorSignalPath();
    TVeltrasonicCompressorSignalPath(const TVeltrasonicCompressorSignalPath&) = delete;
    TVeltrasonicCompressorSignalPath& operator=(const TVeltrasonicCompressorSignalPath&) = delete;

    // ---- life cycle (host UI thread, while nothing is processed) ------------------------------------

    /**
     * Builds the objects in this order: compressor; high-pass at kHighpassFrequencyHz; one resampler per
     * channel (kResamplerOrder, kOversampling, kResamplerBandwidth, at hostRateHz); the waveshaper and from
     * it the normalised coefficients; then high-pass and compressor at kOversampling · hostRateHz.
     * channels >= 1 (the routines use channels 0 and 1). A rate the DSP objects refuse raises EDspError
     * ("Invalid Samplerate!"); the path is then closed.
     */
    void Open(std::int32_t channels, float hostRateHz);
    /** Frees the objects in the order compressor, high-pass, resamplers, waveshaper. */
    void Close() noexcept;
    bool IsOpen() const noexcept { return FCompressor != nullptr; }
    std::int32_t Channels() const noexcept { return static_cast<std::int32_t>(FResampler.size()); }

    /** Host UI thread, under the owner's lock: resamplers at hostRateHz, compressor and high-pass at twice
        it. Does nothing while closed; may raise EDspError for a rate the objects refuse. */
    void SetSampleRate(float hostRateHz);

    // ---- objects (null while closed) ----------------------------------------------------------------
    /** The gain computer; its setters run under the owner's lock (host UI thread). */
    TLightweightSoftKneeCompressor* Compressor() const noexcept { return FCompressor.get(); }
    const TFirstOrderLowcutFilter* Highpass() const noexcept { return FHighpass.get(); }
    /** Resampler of a channel; null outside 0..Channels()-1. */
    const TKSQUpDownsampling* Resampler(std::int32_t channel) const noexcept;
    const TChebyshevWaveshaper* Waveshaper() const noexcept { return FWaveshaper.get(); }
    /** The shaping polynomial's Single coefficients c1, c2, c3 (identity while closed). */
    const TCubicShaper& ShaperCoefficients() const noexcept { return FWSCoeffs; }

    // ---- processing (audio thread, under the owner's lock) ------------------------------------------
    // inputs/outputs: per channel frames contiguous samples (channel 0, and 1 for stereo); inputs and
    // outputs may be the same arrays. frames <= 0 or a closed path: nothing is read or written.

    void Process32Mono(const float* input, float* output, std::int32_t frames) noexcept;
    void Process64Mono(const double* input, double* output, std::int32_t frames) noexcept;
    void Process32Stereo(const float* const* inputs, float* const* outputs, std::int32_t frames) noexcept;
    void Process64Stereo(const double* const* inputs, double* const* outputs, std::int32_t frames) noexcept;

    /** The forms of the routines, all giving the same bits: the frame-by-frame reading through the DSP
        objects' single-sample calls (any processor), the block routines over the SSE2 forms of the DSP
        blocks (x86), over their wide (AVX2) forms, and the same wide routines compiled for processors with
        AVX-512 (the 32 registers of its encoding keep more of the loop's values out of memory; the
        arithmetic stays 256 bits wide). */
    enum class TForm
    {
        Portable,
        Sse2,
        Wide,
        Wide512
    };
    /** The fastest form this build and processor run; Open chooses it. Any thread. */
    static TForm BestForm() noexcept;
    /** The form the routines use. Host UI thread, between two process calls (tests switch it to compare
        them); a form this build or processor lacks falls back to the next slower one. */
    TForm Form() const noexcept { return FForm; }
    void SetForm(TForm form) noexcept;
    /** Whether the routines use a wide form (AVX2, or AVX2 with AVX-512); SetWidePath(true) chooses the fastest wide
        form this processor runs, SetWidePath(false) the SSE2 form. Same thread rules as SetForm. */
    bool WidePath() const noexcept { return FForm == TForm::Wide || FForm == TForm::Wide512; }
    void SetWidePath(bool wide) noexcept { SetForm(wide ? TForm::Wide512 : TForm::Sse2); }

    /** The compressor's gain reduction in dB (0 or negative) after the last processed block; any thread. */
    float PublishedGainReduction_dB() const noexcept;

private:
    // The block routines, one per channel layout, written once over a precision policy (the precision and
    // loops files define the four policies and the frame loops); the public routines forward to them.
    template <typename TPrecision>
    void ProcessMono(const typename TPrecision::T* input, typename TPrecision::T* output, std::int32_t frames) noexcept;
    template <typename TPrecision>
    void ProcessStereo(const typename TPrecision::T* const* inputs, typename TPrecision::T* const* outputs,
                       std::int32_t frames) noexcept;
    /** The frame loops of the block forms (FForm chooses SSE2, AVX2 or AVX2 with AVX-512). */
    template <typename TPrecision>
    void MonoFrames(const typename TPrecision::T* input, typename TPrecision::T* output, std::int32_t frames) noexcept;
    template <typename TPrecision>
    void StereoFrames(const typename TPrecision::T* const* inputs, typename TPrecision::T* const* outputs,
                      std::int32_t frames) noexcept;
    /** The portable form (VeltrasonicCompressorSignalPathPortable.cpp): the four routines and their frame
        loops. */
    void PortableProcess32Mono(const float* input, float* output, std::int32_t frames) noexcept;
    void PortableProcess64Mono(const double* input, double* output, std::int32_t frames) noexcept;
    void PortableProcess32Stereo(const float* const* inputs, float* const* outputs, std::int32_t frames) noexcept;
    void PortableProcess64Stereo(const double* const* inputs, double* const* outputs, std::int32_t frames) noexcept;
    template <typename TPrecision>
    void MonoFramesPortable(const typename TPrecision::T* input, typename TPrecision::T* output,
                            std::int32_t frames) noexcept;
    template <typename TPrecision>
    void StereoFramesPortable(const typename TPrecision::T* const* inputs, typename TPrecision::T* const* outputs,
                              std::int32_t frames) noexcept;
    void PublishGainReduction() noexcept;

    // Objects of the open path, created by Open in this order and freed by Close.
    std::unique_ptr<TLightweightSoftKneeCompressor> FCompressor;
    std::unique_ptr<TFirstOrderLowcutFilter> FHighpass;
    std::vector<std::unique_ptr<TKSQUpDownsampling>> FResampler;
    std::unique_ptr<TChebyshevWaveshaper> FWaveshaper;
    TCubicShaper FWSCoeffs;
    TForm FForm = TForm::Portable;

    // The compressor's gain factor after the last block (1 at open); the reader turns it into dB, so the
    // audio thread spends no logarithm on it.
    std::atomic<float> FPublishedGain{1.0f};
    static_assert(std::atomic<float>::is_always_lock_free);
};
