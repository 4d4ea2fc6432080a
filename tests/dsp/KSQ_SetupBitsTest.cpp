// Set-up values must be the same bits on every processor the plug-in runs on (x86 with SSE2, 64-bit ARM):
// the gains and levels a parameter change computes go into every output sample. The conversions between
// decibels and amplitudes are swept over the parameters' whole ranges, -200..+60 dB in 1/64 dB steps and
// amplitudes up to 100 in steps of 1/4096, and the bit patterns hashed; the expected hashes are those of the
// x86 builds, so a cross build run under an emulator fails here when its library or its long double
// rounds one value differently.
#include "dsp/KSQ_Common.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

/** FNV-1a over the 64 bits of each value. */
struct TBitsHash
{
    std::uint64_t Value = 0xCBF29CE484222325ull;
    void Add(double x)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof(bits));
        for (int i = 0; i < 8; ++i)
        {
            Value ^= (bits >> (8 * i)) & 0xFF;
            Value *= 0x100000001B3ull;
        }
    }
};

}  // namespace

TEST(SetupBits, DecibelAmplitudeConversionsAreTheSameBitsOnEveryProcessor)
{
    TBitsHash toAmplitude, toDecibel;
    int count = 0;
    for (int k = -200 * 64; k <= 60 * 64; ++k, ++count)
        toAmplitude.Add(DecibelToAmplitude(k / 64.0));
    for (int k = 1; k <= 100 * 4096; ++k)
        toDecibel.Add(AmplitudeToDecibel(k / 4096.0));
    EXPECT_EQ(count, 260 * 64 + 1);
    EXPECT_EQ(toAmplitude.Value, 0x4F25B3E111C43BC9ull);
    EXPECT_EQ(toDecibel.Value, 0x0277874C9DBBB854ull);
}
