// Flush-to-zero for the span of one process call: the audio thread's floating-point control word is set
// on entry and restored on exit, so the host's own state is left as it was.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define KSQ_HAS_MXCSR 1
#endif

/** RAII: flush-to-zero and denormals-are-zero while alive (x86 SSE); a no-op elsewhere. */
class TDenormalGuard
{
public:
#ifdef KSQ_HAS_MXCSR
    TDenormalGuard() noexcept : FSaved(_mm_getcsr()) { _mm_setcsr(FSaved | kFlushToZero | kDenormalsAreZero); }
    ~TDenormalGuard() { _mm_setcsr(FSaved); }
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
#endif
};
