#include "dsp/KSQ_Common.h"

#include <bit>
#include <cmath>

static_assert(std::bit_cast<std::uint32_t>(DenormalOffset32) == 0x179ABE15u, "DenormalOffset32 bit pattern");
static_assert(std::bit_cast<std::uint32_t>(DecibelToLog2Factor) == 0x3E2A152Du, "DecibelToLog2Factor bit pattern");

EDspAssertionFailed::EDspAssertionFailed(const std::string& message, const char* unit, int line)
    : std::logic_error(message + " (" + unit + ", line " + std::to_string(line) + ")"),
      FCheckMessage(message),
      FUnit(unit),
      FLine(line)
{
}

double DecibelToAmplitude(double dB) noexcept
{
    // The factor is applied in double: long double would change the last digit of no value this system uses.
    if (dB > -1000.0)
        return std::exp(dB * DecibelToLnFactor);
    return 0.0;
}

double AmplitudeToDecibel(double amplitude) noexcept
{
    return 20.0 * std::log10(amplitude);
}
