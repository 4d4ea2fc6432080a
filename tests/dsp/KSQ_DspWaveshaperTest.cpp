/*
 * Checks the Chebyshev coefficient function, the waveshaper whose gains weight those polynomials,
 * and a cubic shaper. Single coefficients are pinned first, then the whole expansion is compared
 * with cos(n t). The waveshaper tests set the order before the gains, since a gain index is valid
 * only below the current order, and read back the summed power series, in which Gain(i) weights
 * T(i+1). The cubic shaper's in-place block calls are compared bit for bit with its per-sample
 * calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "dsp/KSQ_DspWaveshaper.h"
#include "support/KSQ_TestSignals.h"

using KSQ_Test::SameBits;

namespace {

// Passes only if the call throws EDspError with the offending index in its text. An exception of
// another type is not caught here and fails the test in gtest itself.
void ExpectIndexError(const std::function<void()>& call, int index)
{
    try
    {
        call();
        ADD_FAILURE() << "no error for " << index;
    }
    catch (const EDspError& e)
    {
        EXPECT_EQ(std::string(e.what()), "Index out of bounds (" + std::to_string(index) + ")");
    }
}

}  // namespace

TEST(ChebyshevPolynomial, CoefficientTable)
{
    struct TCase
    {
        std::int32_t N, K, Coefficient;
    };
    // The zero rows are the cases with no such term: T3 = 4x³ - 3x has no x², and a K above N or
    // below 0 gives 0 instead of an error.
    const TCase cases[] = {
        {0, 0, 1},    {1, 1, 1},         {2, 0, -1},   {2, 2, 2},   {3, 1, -3},   {4, 2, -8}, {6, 4, -48},
        {7, 5, -112}, {8, 8, 128},       {8, 6, -256}, {9, 9, 256}, {9, 7, -576}, {9, 1, 9},  {10, 0, -1},
        {10, 2, 50},  {24, 24, 8388608}, {3, 2, 0},    {5, 6, 0},   {5, -1, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChebyshevPolynomialCoefficient(c.N, c.K), c.Coefficient) << "T" << c.N << " x^" << c.K;

    // Every coefficient up to T24 fits in 32 bits; the largest magnitude is 199229440.
    std::int64_t largest = 0;
    for (std::int32_t n = 0; n <= 24; ++n)
        for (std::int32_t k = 0; k <= n; ++k)
            largest = std::max<std::int64_t>(largest, std::llabs(ChebyshevPolynomialCoefficient(n, k)));
    EXPECT_EQ(largest, 199229440);
}

TEST(ChebyshevPolynomial, ExpansionGivesCosineOfMultipleAngle)
{
    // T_n(cos t) = cos(n t): the coefficients, evaluated, must give the n-th harmonic of a full-scale sine.
    for (std::int32_t n = 1; n <= 24; ++n)
    {
        for (double t : {0.1, 0.7, 1.3, 2.9})
        {
            double sum = 0.0;
            for (std::int32_t k = 0; k <= n; ++k)
                sum += ChebyshevPolynomialCoefficient(n, k) * std::pow(std::cos(t), k);
            // Terms of up to about 2e8 cancel down to a result within -1..1, so double rounding
            // alone can leave an error near 2e-8.
            EXPECT_NEAR(sum, std::cos(n * t), 1e-6) << "T" << n;
        }
    }
}

TEST(ChebyshevWaveshaper, PluginHarmonics)
{
    TChebyshevWaveshaper w;
    w.SetOrder(3);
    w.SetGain(0, 1.0);
    w.SetGain(1, 0.001);
    w.SetGain(2, 0.0001);
    w.SetInverted(2, true);
    EXPECT_EQ(w.Gain(2), -0.0001);
    // With T2 = 2x² - 1 and T3 = 4x³ - 3x, c0 = -0.001, c1 = 1 + 3 · 0.0001, c2 = 2 · 0.001 and c3
    // = -4 · 0.0001.
    const double expected[] = {-0.001, 1.0003, 0.002, -0.0004};
    for (int k = 0; k <= 3; ++k)
        EXPECT_NEAR(w.Coefficient(k), expected[k], 1e-15) << k;
    // Every T_n is 1 at x = 1, so the output is the sum of the gains: 1 + 0.001 - 0.0001.
    EXPECT_NEAR(w.ProcessSample64(1.0), 1.0009, 1e-15);
}

TEST(ChebyshevWaveshaper, DesignCases)
{
    TChebyshevWaveshaper w;
    EXPECT_EQ(w.Order(), 1);  // a new one is the identity
    EXPECT_EQ(w.Coefficient(0), 0.0);
    EXPECT_EQ(w.Coefficient(1), 1.0);
    EXPECT_EQ(w.ProcessSample64(0.3), 0.3);

    w.SetOrder(2);
    w.SetGain(1, 0.5);
    EXPECT_EQ(w.Coefficient(0), -0.5);  // x + 0.5 (2x² - 1)
    EXPECT_EQ(w.Coefficient(1), 1.0);
    EXPECT_EQ(w.Coefficient(2), 1.0);

    w.SetGain(0, 3.0);
    w.SetOrder(5);  // Gain[0] back to 1, the other surviving gain kept, new gains 0
    EXPECT_EQ(w.Gain(0), 1.0);
    EXPECT_EQ(w.Gain(1), 0.5);
    EXPECT_EQ(w.Gain(4), 0.0);
    EXPECT_EQ(w.Coefficient(2), 1.0);

    // The order is clamped to 1..24, not refused.
    w.SetOrder(0);
    EXPECT_EQ(w.Order(), 1);
    w.SetOrder(30);
    EXPECT_EQ(w.Order(), 24);
}

TEST(ChebyshevWaveshaper, InvertedKeepsMagnitude)
{
    TChebyshevWaveshaper w;
    w.SetOrder(2);
    w.SetGain(1, -0.25);
    // The flag sets the sign and does not toggle it: false makes -0.25 positive, and a second
    // false leaves it so.
    w.SetInverted(1, false);
    EXPECT_EQ(w.Gain(1), 0.25);
    w.SetInverted(1, false);  // already positive: unchanged
    EXPECT_EQ(w.Gain(1), 0.25);
    EXPECT_EQ(w.Coefficient(2), 0.5);
    w.SetInverted(1, true);
    EXPECT_EQ(w.Coefficient(2), -0.5);
}

TEST(ChebyshevWaveshaper, IndexErrors)
{
    TChebyshevWaveshaper w;
    w.SetOrder(3);
    w.SetGain(2, 0.25);
    EXPECT_EQ(w.Coefficient(3), 1.0);  // c[Order] exists: 0.25 · 4x³ of T3
    ExpectIndexError([&] { w.Gain(3); }, 3);
    ExpectIndexError([&] { w.SetGain(-1, 1.0); }, -1);
    ExpectIndexError([&] { w.SetInverted(7, true); }, 7);
    ExpectIndexError([&] { w.Coefficient(4); }, 4);
    EXPECT_EQ(w.Gain(0), 1.0);  // nothing changed
}

TEST(ChebyshevWaveshaper, AssignCopiesDesign)
{
    TChebyshevWaveshaper a, b;
    a.SetOrder(4);
    a.SetGain(3, 0.2);
    b.Assign(a);
    EXPECT_EQ(b.Order(), 4);
    EXPECT_EQ(b.Gain(3), 0.2);
    EXPECT_EQ(b.ProcessSample64(0.7), a.ProcessSample64(0.7));
}

TEST(CubicShaper, BlocksBitIdenticalToPerSample)
{
    TCubicShaper s;
    s.C1 = 0.999400556f;
    s.C2 = 0.00199640496f;
    s.C3 = -0.000398921955f;
    // At 1 the result is C1 + C2 + C3; at -1 only the square keeps its sign, giving -C1 + C2 - C3.
    EXPECT_NEAR(s.Process64(1.0), 1.000998, 1e-6);
    EXPECT_NEAR(s.Process64(-1.0), -0.997005, 1e-6);
    // Empty, single, just around four, and a long odd count, so a loop working in groups would
    // have leftovers to handle.
    for (std::int32_t count : {0, 1, 3, 4, 5, 1001})
    {
        SCOPED_TRACE(count);
        // The extra sample is a sentinel behind the block; it also keeps back() valid when count
        // is 0.
        auto data32 = KSQ_Test::WhiteNoise<float>(static_cast<std::size_t>(count) + 1, 2.0, 51);
        auto data64 = KSQ_Test::WhiteNoise<double>(static_cast<std::size_t>(count) + 1, 2.0, 52);
        const auto in32 = data32;
        const auto in64 = data64;
        s.ProcessBlock32(data32.data(), count);
        s.ProcessBlock64(data64.data(), count);
        for (std::int32_t i = 0; i < count; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            ASSERT_TRUE(SameBits(data32[k], s.Process32(in32[k]))) << i;
            ASSERT_TRUE(SameBits(data64[k], s.Process64(in64[k]))) << i;
        }
        EXPECT_EQ(data32.back(), in32.back());  // nothing past the block
        EXPECT_EQ(data64.back(), in64.back());
    }
}
