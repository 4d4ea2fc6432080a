/*
 * Instantiates the shared block loops for AVX-512 processors and puts them behind four plain
 * functions. The macros set ahead of the loop header choose the instruction set that RunMono and
 * RunStereo are built with, so they have to come before that include. A caller picks mono or
 * stereo by name and the sample width by pointer type; each function then forwards its arguments
 * unchanged with the matching precision policy.
 */
#include "plugin/VeltrasonicCompressorSignalPathWide512.h"

#if KSQ_WIDE_PATH
// The wide form with the AVX-512 encoding (256-bit arithmetic, 32 registers).
#define KSQ_LOOP_WIDE_ISA "avx2,avx512f,avx512vl,avx512dq"
#define KSQ_LOOP_512 1
// GCC 12 warns of the undefined first operand its 512-bit intrinsics pass on (GCC bug 105593, fixed in 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "plugin/VeltrasonicCompressorSignalPathLoops.h"

namespace KSQ_SignalPathWide512 {
void Mono(TKSQUpDownsampling& resampler, TFirstOrderLowcutFilter& highpass, TLightweightSoftKneeCompressor& compressor,
          const TCubicShaper& shaper, const float* input, float* output, std::int32_t frames) noexcept
{
    // This policy rounds the noisy input, the shaped and the gained samples to Single but keeps
    // the gain factor a double; the 32-bit stereo policy rounds the gain factor too.
    RunMono<TPrecision32Mono, true>(resampler, highpass, compressor, shaper, input, output, frames);
}

void Mono(TKSQUpDownsampling& resampler, TFirstOrderLowcutFilter& highpass, TLightweightSoftKneeCompressor& compressor,
          const TCubicShaper& shaper, const double* input, double* output, std::int32_t frames) noexcept
{
    // Even with double samples the mono policy rounds the noisy input to Single, whereas the
    // 64-bit stereo policy rounds at none of the four hold points.
    RunMono<TPrecision64Mono, true>(resampler, highpass, compressor, shaper, input, output, frames);
}

void Stereo(TKSQUpDownsampling& left, TKSQUpDownsampling& right, TFirstOrderLowcutFilter& highpass,
            TLightweightSoftKneeCompressor& compressor, const TCubicShaper& shaper, const float* const* inputs,
            float* const* outputs, std::int32_t frames) noexcept
{
    RunStereo<TPrecision32Stereo, true>(left, right, highpass, compressor, shaper, inputs, outputs, frames);
}

void Stereo(TKSQUpDownsampling& left, TKSQUpDownsampling& right, TFirstOrderLowcutFilter& highpass,
            TLightweightSoftKneeCompressor& compressor, const TCubicShaper& shaper, const double* const* inputs,
            double* const* outputs, std::int32_t frames) noexcept
{
    RunStereo<TPrecision64Stereo, true>(left, right, highpass, compressor, shaper, inputs, outputs, frames);
}
}  // namespace KSQ_SignalPathWide512
#endif
