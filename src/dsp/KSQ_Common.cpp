#include "dsp/KSQ_Common.h"

#include <bit>
#include <cmath>
#include <string_view>
#include <utility>

static_assert(std::bit_cast<std::uint32_t>(DenormalOffset32) == 0x179ABE15u, "DenormalOffset32 bit pattern");
static_assert(std::bit_cast<std::uint32_t>(DecibelToLog2Factor) == 0x3E2A152Du, "DecibelToLog2Factor bit pattern");

EDspAssertionFailed::EDspAssertionFailed(const std::string& message, std::string unit, int line)
    : std::logic_error(message + ": Assertion fehlgeschlagen (" + unit + ", line " + std::to_string(line) + ")"),
      FCheckMessage(message),
      FUnit(std::move(unit)),
      FLine(line)
{
}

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

double DecibelToAmplitude(double dB) noexcept
{
    // Product and exponential in extended precision (80-bit on x86 with GCC and mingw), one rounding to
    // double at the end: in double, the product's rounding moved the last bit of gains such as 6 dB. Set-up
    // code only: no per-sample path calls it.
    if (dB > -1000.0)
        return static_cast<double>(std::exp(static_cast<long double>(dB) * DecibelToLnFactor));
    return 0.0;
}

double AmplitudeToDecibel(double amplitude) noexcept
{
    return 20.0 * std::log10(amplitude);
}
