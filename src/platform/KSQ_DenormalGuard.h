// Flush-to-zero for the span of one process call: the audio thread's floating-point control word is set
// on entry and restored on exit, so the host's own state is left as it was.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define KSQ_HAS_MXCSR 1
#elif defined(__aarch64__) && defined(__GNUC__)
#define KSQ_HAS_FPCR 1
#endif

/** RAII: flush-to-zero and denormals-are-zero while alive (x86 SSE: MXCSR's FTZ and DAZ; 64-bit ARM:
    FPCR's FZ, which flushes denormal inputs and results alike); a no-op elsewhere. */
class TDenormalGuard
{
public:
#ifdef KSQ_HAS_MXCSR
    TDenormalGuard() noexcept : FSaved(_mm_getcsr()) { _mm_setcsr(FSaved | kFlushToZero | kDenormalsAreZero); }
    ~TDenormalGuard() { _mm_setcsr(FSaved); }
#elif defined(KSQ_HAS_FPCR)
    TDenormalGuard() noexcept
    {
        asm volatile("mrs %0, fpcr" : "=r"(FSaved));
        const std::uint64_t flushing = FSaved | kFlushToZero;
        asm volatile("msr fpcr, %0" : : "r"(flushing));
    }
    ~TDenormalGuard() { asm volatile("msr fpcr, %0" : : "r"(FSaved)); }
#else
    TDenormalGuard() noexcept = default;
#endif
    TDenormalGuard(const TDenormalGuard&) = delete;
    TDenormalGuard& operator=(const TDenormalGuard&) = delete;

private:
#ifdef KSQ_HAS_MXCSR
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned FSaved;
#elif defined(KSQ_HAS_FPCR)
    static constexpr std::uint64_t kFlushToZero = std::uint64_t{1} << 24;
    std::uint64_t FSaved = 0;
#endif
};
