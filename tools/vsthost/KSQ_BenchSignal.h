// The benchmark signal: white noise at -12 dBFS peak, the same for `vsttool bench` and the Google
// Benchmark program, so their figures (and the peer comparison) are measured on one signal.
#pragma once

#include <cstdint>

/** Peak of the benchmark noise: -12 dBFS. */
constexpr double kBenchNoisePeak = 0.25118864315095801;

/** Seeded xorshift64*, uniform in [-1, 1). */
class TBenchNoise
{
public:
    explicit TBenchNoise(std::uint64_t seed) noexcept : FState(seed != 0 ? seed : 1) {}
    double Next() noexcept
    {
        FState ^= FState >> 12;
        FState ^= FState << 25;
        FState ^= FState >> 27;
        const std::uint64_t r = FState * 0x2545F4914F6CDD1DULL;
        return static_cast<double>(r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t FState;
};
