// Signal makers and sample checks shared by the test layers: deterministic noise, sines, impulses and
// steps, denormal detection and bit-exact comparison.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace KSQ_Test {

/** Deterministic uniform noise (SplitMix64), independent of any generator under test. */
class TNoise
{
public:
    explicit TNoise(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : FState(seed) {}

    std::uint64_t NextBits() noexcept
    {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** Uniform in [lo, hi). */
    double Uniform(double lo, double hi) noexcept
    {
        return lo + (hi - lo) * (static_cast<double>(NextBits() >> 11) * 0x1p-53);
    }

private:
    std::uint64_t FState;
};

template <typename T>
std::vector<T> WhiteNoise(std::size_t count, double amplitude, std::uint64_t seed = 1)
{
    TNoise noise(seed);
    std::vector<T> v(count);
    for (auto& x : v)
        x = static_cast<T>(noise.Uniform(-amplitude, amplitude));
    return v;
}

template <typename T>
std::vector<T> Sine(std::size_t count, double frequencyHz, double sampleRateHz, double amplitude = 1.0)
{
    std::vector<T> v(count);
    const double w = 2.0 * 3.14159265358979323846 * frequencyHz / sampleRateHz;
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<T>(amplitude * std::sin(w * static_cast<double>(i)));
    return v;
}

template <typename T>
std::vector<T> Impulse(std::size_t count, double amplitude = 1.0)
{
    std::vector<T> v(count, T(0));
    if (count > 0)
        v[0] = static_cast<T>(amplitude);
    return v;
}

template <typename T>
std::vector<T> Step(std::size_t count, double amplitude = 1.0)
{
    return std::vector<T>(count, static_cast<T>(amplitude));
}

template <typename T>
bool IsDenormal(T x) noexcept
{
    return std::fpclassify(x) == FP_SUBNORMAL;
}

/** Same bits (so +0 and -0 differ, and equal NaN patterns match). */
inline bool SameBits(double a, double b) noexcept
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
inline bool SameBits(float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

/** RMS of the second half of a signal (skips the transient), as an amplitude. */
template <typename T>
double SecondHalfRms(const std::vector<T>& v)
{
    double sum = 0.0;
    const std::size_t start = v.size() / 2;
    for (std::size_t i = start; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return std::sqrt(sum / static_cast<double>(v.size() - start));
}

}  // namespace KSQ_Test
