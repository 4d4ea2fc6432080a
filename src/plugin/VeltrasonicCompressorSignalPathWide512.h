// The wide block routines of the compressor's signal path compiled for processors with AVX-512
// (VeltrasonicCompressorSignalPathWide512.cpp): the same routines, operations and bits as the AVX2 form,
// with the 32 vector registers of the AVX-512 encoding. Called by the signal path only when
// KSQ_Wide512PathAvailable(); audio thread, under the owner's lock, like the routines they stand for.
#pragma once

#include <cstdint>

#include "dsp/KSQ_DspFilterSimple.h"
#include "dsp/KSQ_DspLightweightDynamics.h"
#include "dsp/KSQ_DspUpDownsampling.h"
#include "dsp/KSQ_DspWaveshaper.h"
#include "dsp/KSQ_Simd.h"

#if KSQ_WIDE_PATH
namespace KSQ_SignalPathWide512 {
/** A call's frames through the mono routine, 32-bit (Single samples) or 64-bit. */
void Mono(TKSQUpDownsampling& resampler, TFirstOrderLowcutFilter& highpass, TLightweightSoftKneeCompressor& compressor,
          const TCubicShaper& shaper, const float* input, float* output, std::int32_t frames) noexcept;
void Mono(TKSQUpDownsampling& resampler, TFirstOrderLowcutFilter& highpass, TLightweightSoftKneeCompressor& compressor,
          const TCubicShaper& shaper, const double* input, double* output, std::int32_t frames) noexcept;
/** The same for the stereo routine (channels 0 and 1 of inputs and outputs). */
void Stereo(TKSQUpDownsampling& left, TKSQUpDownsampling& right, TFirstOrderLowcutFilter& highpass,
            TLightweightSoftKneeCompressor& compressor, const TCubicShaper& shaper, const float* const* inputs,
            float* const* outputs, std::int32_t frames) noexcept;
void Stereo(TKSQUpDownsampling& left, TKSQUpDownsampling& right, TFirstOrderLowcutFilter& highpass,
            TLightweightSoftKneeCompressor& compressor, const TCubicShaper& shaper, const double* const* inputs,
            double* const* outputs, std::int32_t frames) noexcept;
}  // namespace KSQ_SignalPathWide512
#endif
