#include "dsp/KSQ_Common.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <string_view>
#include <utility>

static_assert(std::bit_cast<std::uint32_t>(DenormalOffset32) == 0x179ABE15u, "DenormalOffset32 bit pattern");
static_assert(std::bit_cast<std::uint32_t>(DecibelToLog2Factor) == 0x3E2A152Du, "DecibelToLog2Factor bit pattern");

EDspAssertionFailed::EDspAssertionFailed(const std::string& message, std::string unit, int line)
    : std::logic_error(message + ": Assertion fehlgeschlagen (" + unit + ", line " + std::to_string(line) + ")"),
      FCheckMessage(message), FUnit(std::move(unit)), FLine(line)
{}

void KSQ_DspAssertionFailed(const char* message, const char* file, int line)
{
    // The unit is the file's last path component without its extension.
    std::string_view unit = file != nullptr ? file : "";
    const std::size_t slash = unit.find_last_of("/\\");
    if (slash != std::string_view::npos)
        unit.remove_prefix(slash + 1);
    unit = unit.substr(0, unit.find('.'));
    throw EDspAssertionFailed(message != nullptr ? message : "", std::string(unit), line);
}

#if LDBL_MANT_DIG == 64
static_assert(DecibelToLnFactor == 0xe.bc8e2fc44411358p-7L, "the factor the wider long doubles use below");
#endif

#if LDBL_MANT_DIG > 64
namespace {
/** x rounded to the 64-bit significand of x86's extended precision (to nearest, ties to even). */
long double RoundToExtended(long double x) noexcept
{
    int exponent = 0;
    const long double mantissa = std::frexp(x, &exponent);
    return std::ldexp(std::nearbyint(std::ldexp(mantissa, 64)), exponent - 64);
}
}  // namespace
#endif

double DecibelToAmplitude(double dB) noexcept
{
    // Product and exponential in extended precision (80-bit on x86 with GCC and mingw), one rounding to
    // double at the end: in double, the product's rounding moved the last bit of gains such as 6 dB. Set-up
    // code only: no per-sample path calls it.
    if (dB <= -1000.0)
        return 0.0;
#if LDBL_MANT_DIG > 64
    // A wider long double (128-bit on 64-bit ARM Linux) computes what x86 does: the factor as x86's
    // extended precision holds it, and the product and the exponential each rounded to its 64-bit
    // significand (the exponential computed wider first), so every gain is the same double on both.
    constexpr long double kFactorAsExtended = 0xe.bc8e2fc44411358p-7L;  // DecibelToLnFactor on x86
    const long double exponent = RoundToExtended(static_cast<long double>(dB) * kFactorAsExtended);
    return static_cast<double>(RoundToExtended(std::exp(exponent)));
#else
    return static_cast<double>(std::exp(static_cast<long double>(dB) * DecibelToLnFactor));
#endif
}

double AmplitudeToDecibel(double amplitude) noexcept
{
    return 20.0 * std::log10(amplitude);
}
