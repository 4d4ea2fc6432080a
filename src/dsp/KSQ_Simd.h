// The vector instruction sets the DSP blocks may use beyond the SSE2 baseline, and whether this process may
// use them.
#pragma once

// The wide forms (AVX2, chosen at run time) exist in every x86 build made with GCC or Clang: 64-bit Linux
// and both Windows builds. GCC for Windows cannot align the 32-byte stack slots that AVX code spills to
// (nor, on 64-bit Windows, realign a stack a host left at 8 bytes), so the Windows builds assemble every
// aligned vector move as an unaligned one (-Wa,-muse-unaligned-vector-move, top-level CMakeLists.txt),
// which needs no alignment and runs as fast on aligned data. The wide forms perform the same IEEE
// operations on the same operands in the same order as the SSE2 ones, lane for lane (no fused
// multiply-add: the target is AVX2 without FMA, and contraction is off everywhere), so both give the same
// bits.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KSQ_WIDE_PATH 1
/** Marks a function compiled for AVX2; call it only when KSQ_WidePathAvailable() says so. */
#define KSQ_TARGET_WIDE __attribute__((target("avx2")))
#else
#define KSQ_WIDE_PATH 0
#endif

// The block forms (SSE2, the x86 baseline here: 64-bit x86, and 32-bit builds made with -msse2). Builds for
// other processors run the portable forms alone.
#if defined(__SSE2__)
#define KSQ_BLOCK_FORMS 1
#else
#define KSQ_BLOCK_FORMS 0
#endif

/** True when this build has the wide forms and the processor and operating system run AVX2 (read once;
    any thread). */
bool KSQ_WidePathAvailable() noexcept;
/** True when, beyond that, they run AVX-512 (foundation, vector length and double-word extensions, with
    the operating system saving their registers): the wide forms may then be compiled for it as well. */
bool KSQ_Wide512PathAvailable() noexcept;
