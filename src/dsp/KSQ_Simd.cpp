#include "dsp/KSQ_Simd.h"

bool KSQ_WidePathAvailable() noexcept
{
#if KSQ_WIDE_PATH
    // GCC's probe (filled in once when the library loads) checks the CPUID bit and that the operating
    // system saves the 256-bit registers.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
