// The vector instruction sets the DSP blocks may use beyond the SSE2 baseline, and whether this process may
// use them.
#pragma once

// The wide forms (AVX2, chosen at run time) exist in 64-bit builds for System V targets only: on 64-bit
// Windows GCC cannot align the 32-byte stack slots that AVX code spills to, so those builds (and every
// 32-bit build) keep the SSE2 forms alone. The wide forms perform the same IEEE operations on the same
// operands in the same order as the SSE2 ones, lane for lane (no fused multiply-add: the target is AVX2
// without FMA, and contraction is off everywhere), so both give the same bits.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define KSQ_WIDE_PATH 1
/** Marks a function compiled for AVX2; call it only when KSQ_WidePathAvailable() says so. */
#define KSQ_TARGET_WIDE __attribute__((target("avx2")))
#else
#define KSQ_WIDE_PATH 0
#endif

/** True when this build has the wide forms and the processor and operating system run AVX2 (read once;
    any thread). */
bool KSQ_WidePathAvailable() noexcept;
