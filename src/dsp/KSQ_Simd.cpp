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

bool KSQ_Wide512PathAvailable() noexcept
{
#if KSQ_WIDE_PATH
    // GCC's probe sets the AVX-512 bits only when XGETBV shows the system saving the mask and 512-bit
    // registers.
    return KSQ_WidePathAvailable() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}
