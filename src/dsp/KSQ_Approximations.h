// Fast approximations shared by the processors (base-2 logarithm, power of two, square root) and the
// process-wide noise source FastRandom.
//
// The approximations replace library calls by bit manipulation and short polynomials; the bit patterns
// and constants are fixed, so results are reproducible to the last bit on every IEEE-754 machine with
// SSE2 arithmetic (the build disables fused multiply-add contraction).
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>

#include "dsp/KSQ_Lanes.h"
#include "dsp/KSQ_Simd.h"

// ---------------------------------------------------------------------------------------------------------
// Polynomial constants (Single constants, widened to double where they are used)

// log2 mantissa polynomial P(m) on [1, 2), Horner order from the highest power.
inline constexpr float kLog2C4 = -0.08213435113430023f;  // 0xBDA8360E
inline constexpr float kLog2C3 = 0.6497324705123901f;    // 0x3F2654DE
inline constexpr float kLog2C2 = -2.1341779232025146f;   // 0xC008965F
inline constexpr float kLog2C1 = 4.086421966552734f;     // 0x4082C3F8
inline constexpr float kLog2C0 = -1.5198421478271484f;   // 0xBFC28A30

// 2^f polynomial on [-0.5, 0.5]: ((C2·f + C1)·f + C0)·f + 1.
inline constexpr float kPow2C0 = 0.6932926774024963f;   // 0x3F317BA1
inline constexpr float kPow2C1 = 0.24216297268867493f;  // 0x3E77F992
inline constexpr float kPow2C2 = 0.05486688390374184f;  // 0x3D60BC19

// A power of two built from exponent bits exists for these exponents only; arguments are clamped to them
// (below the range the result is 2^-126, a NaN argument counts as below).
inline constexpr double kPower2MinExponent = -126.0;
inline constexpr double kPower2MaxExponent = 127.0;

// ---------------------------------------------------------------------------------------------------------
// Approximations (pure, no branches on data, no calls)

/** log2 of a positive normal Single; absolute error below 1.2e-4. Result = P(mantissa) + exponent - 1. */
double FastLog2Inline(float value) noexcept;

/** 2^x, relative error below 1.2e-4; x is clamped to [-126, 127] (NaN to -126) before rounding. */
double FastPower2Inline(double exponent) noexcept;

/** Square root of r > 0 from a seed built on the Single pattern of r, then two Newton steps. */
double FastSquareRoot32Inline(double value) noexcept;

/** Square root of r > 0 from a seed built on the double pattern of r, then two Newton steps. */
double FastSquareRoot64Inline(double value) noexcept;

// Out-of-line entries with the same results (for callers that want a function address).
double FastLog2(float value) noexcept;
double FastPower2(double exponent) noexcept;
double FastSquareRoot32(double value) noexcept;
double FastSquareRoot64(double value) noexcept;

// ---------------------------------------------------------------------------------------------------------
// FastRandom: one process-wide 32-bit linear congruential state, state = state · 0x08088405 + 1,
// value = state · 2^-31 - 1 in [-1, 1). Shared by every caller in the process (all plug-in instances):
// every draw applies the recurrence exactly once to the shared state, by compare-and-swap.

inline constexpr std::uint32_t kFastRandomMultiplier = 0x08088405u;
inline constexpr std::uint32_t kFastRandomIncrement = 1u;

/** Multiplier and increment of a number of LCG steps taken at once: state' = Multiplier · state + Increment. */
struct TLcgJump
{
    std::uint32_t Multiplier = 1u;
    std::uint32_t Increment = 0u;
};

/** The jump of `steps` FastRandom steps, by repeated squaring (mod 2^32). */
constexpr TLcgJump FastRandomJump(std::uint64_t steps) noexcept
{
    std::uint32_t accMult = 1u, accPlus = 0u;
    std::uint32_t curMult = kFastRandomMultiplier, curPlus = kFastRandomIncrement;
    while (steps != 0)
    {
        if ((steps & 1u) != 0)
        {
            accMult = accMult * curMult;
            accPlus = accPlus * curMult + curPlus;
        }
        curPlus = (curMult + 1u) * curPlus;
        curMult = curMult * curMult;
        steps >>= 1;
    }
    return {accMult, accPlus};
}

/** The value a state gives: state · 2^-31 - 1 (exact in double). */
constexpr double FastRandomValue(std::uint32_t state) noexcept
{
    return static_cast<double>(state) * 0x1p-31 - 1.0;
}

/** One draw in [-1, 1); any thread; lock-free (one compare-and-swap, retried on contention). */
double FastRandom() noexcept;

/**
 * `count` draws into values[0 .. count-1]; any thread; lock-free. The steps are reserved with one
 * compare-and-swap that advances the shared state by `count`, then computed locally in SSE2 lanes (four
 * interleaved streams with the four-step jump): the values and the final state are exactly those of
 * `count` calls of FastRandom. count <= 0 draws nothing.
 */
void FastRandomBlock(double* values, std::int32_t count) noexcept;
#if KSQ_WIDE_PATH
/** The same with AVX2 (eight streams with the eight-step jump; only when KSQ_WidePathAvailable()): the same
    values and final state. */
KSQ_TARGET_WIDE void FastRandomBlockWide(double* values, std::int32_t count) noexcept;
#endif

/** Current shared state (a snapshot); any thread. */
std::uint32_t FastRandomState() noexcept;

/**
 * Internal: overwrite the shared state, for deterministic test runs of the plug-in. Not part of any
 * exported interface (hidden visibility); the state is otherwise seeded from the clock at load time.
 */
// Hidden from the dynamic symbol table of an ELF plug-in file; a DLL exports only what its .def lists.
#if defined(__ELF__)
#define KSQ_DSP_INTERNAL [[gnu::visibility("hidden")]]
#else
#define KSQ_DSP_INTERNAL
#endif
KSQ_DSP_INTERNAL void SetFastRandomState(std::uint32_t state) noexcept;

// =========================================================================================================
// Implementation

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

/**
 * Rounds a double to Single, to nearest (the one place a value "becomes a Single"). The conversion follows
 * IEEE 754 (is_iec559): values beyond the Single range become infinities, as the hardware conversion does.
 */
inline float KSQ_ToSingle(double value) noexcept
{
    return static_cast<float>(value);
}

/** x clamped to [-126, 127]; a NaN becomes -126 (one maxsd and one minsd). */
inline double KSQ_ClampPower2Exponent(double x) noexcept
{
    x = x > kPower2MinExponent ? x : kPower2MinExponent;
    return x < kPower2MaxExponent ? x : kPower2MaxExponent;
}

/** Nearest integer, ties to even (the SSE2 conversion under the default rounding mode); |x| < 2^31. */
inline std::int32_t KSQ_RoundToInt(double x) noexcept
{
    return _mm_cvtsd_si32(_mm_set_sd(x));
}

/** 2^n as the Single with exponent bits n + 127, for -126 <= n <= 127. */
inline float KSQ_Power2Scale(std::int32_t n) noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(n + 127) << 23);
}

inline double FastLog2Inline(float value) noexcept
{
    const std::uint32_t b = std::bit_cast<std::uint32_t>(value);
    const double m = std::bit_cast<float>((b & 0x807FFFFFu) + 0x3F800000u);
    const double e = static_cast<double>(static_cast<std::int32_t>((b >> 23) & 0xFFu) - 128);
    double p = static_cast<double>(kLog2C4) * m + static_cast<double>(kLog2C3);
    p = p * m + static_cast<double>(kLog2C2);
    p = p * m + static_cast<double>(kLog2C1);
    p = p * m + static_cast<double>(kLog2C0);
    return p + e;
}

inline double FastPower2Inline(double exponent) noexcept
{
    const double x = KSQ_ClampPower2Exponent(exponent);
    const std::int32_t n = KSQ_RoundToInt(x);
    const double f = x - static_cast<double>(n);
    double p = static_cast<double>(kPow2C2) * f + static_cast<double>(kPow2C1);
    p = p * f + static_cast<double>(kPow2C0);
    p = p * f + 1.0;
    return p * static_cast<double>(KSQ_Power2Scale(n));
}

inline double FastSquareRoot32Inline(double value) noexcept
{
    const std::uint32_t b = std::bit_cast<std::uint32_t>(KSQ_ToSingle(value));
    const double y0 = std::bit_cast<float>(((b - 0x00800000u) >> 1) + 0x20000000u);
    const double s = value / y0 + y0;
    return 0.25 * s + value / s;
}

inline double FastSquareRoot64Inline(double value) noexcept
{
    const std::uint64_t b = std::bit_cast<std::uint64_t>(value);
    const double y0 = std::bit_cast<double>(((b - 0x0010000000000000ull) >> 1) + 0x2000000000000000ull);
    const double s = value / y0 + y0;
    return 0.25 * s + value / s;
}
