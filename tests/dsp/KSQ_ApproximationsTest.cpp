/*
 * Checks the fast math approximations and the random generator against the standard library and
 * against a plain recurrence. The approximations are tested at chosen points and then swept over a
 * wide range, with the worst error held under a bound. The random tests work on one state shared
 * by the whole process: they seed it, draw, and compare both the values and the state left behind.
 * Jumps, blocks and concurrent draws all have to agree with single steps of the same recurrence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_Common.h"
#include "support/KSQ_TestSignals.h"

using KSQ_Test::SameBits;

namespace {

/** Restores the shared random state after a test that seeds it. */
class TFastRandomTest : public ::testing::Test
{
protected:
    // The generator's state outlives a test, so it is saved here and put back in TearDown;
    // otherwise the seeds set below would leak into whatever runs next.
    void SetUp() override { FSaved = FastRandomState(); }
    void TearDown() override { SetFastRandomState(FSaved); }

private:
    std::uint32_t FSaved = 0;
};

// Inverts the generator's mapping value = state · 2^-31 - 1. A 32-bit state fits a double's 53-bit
// mantissa, so nothing is lost: -1.0 gives 0, and 1 - 2^-31 gives 0xFFFFFFFF.
std::uint32_t StateOf(double value)
{
    return static_cast<std::uint32_t>((value + 1.0) * 0x1p31);
}

// The slow reference for FastRandomJump: one multiplication and addition per step, modulo 2^32
// through unsigned wrap-around. Zero steps return the state unchanged.
std::uint32_t Advance(std::uint32_t state, std::uint64_t steps)
{
    for (std::uint64_t i = 0; i < steps; ++i)
        state = state * 0x08088405u + 1u;
    return state;
}

}  // namespace

TEST(DspConstants, BitPatternsAndValues)
{
    // The Singles are compared by their bits, so a constant that is off by one unit in the last
    // place fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(DenormalOffset32), 0x179ABE15u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(DecibelToLog2Factor), 0x3E2A152Du);
    EXPECT_EQ(DenormalOffset64, 1e-34);
    EXPECT_EQ(Half32, 0.5f);
    EXPECT_DOUBLE_EQ(Ln2, std::log(2.0));
    // Near 0.166 neighbouring Singles lie about 1.5e-8 apart, so 1e-8 leaves room for rounding to
    // the nearest Single and little more.
    EXPECT_NEAR(static_cast<double>(DecibelToLog2Factor), std::log2(10.0) / 20.0, 1e-8);
}

TEST(DecibelConversion, Table)
{
    struct TCase
    {
        double Decibel, Amplitude, Tolerance;
    };
    // The tolerances follow the size of the amplitude, because a double's spacing does. 0 dB has
    // tolerance 0 and must give exactly 1.
    const TCase cases[] = {
        {0.0, 1.0, 0.0},       {20.0, 10.0, 1e-13}, {-40.0, 0.01, 1e-17}, {6.0, 1.9952623149688795, 1e-15},
        {-120.0, 1e-6, 1e-20},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Decibel);
        EXPECT_NEAR(DecibelToAmplitude(c.Decibel), c.Amplitude, c.Tolerance);
        EXPECT_NEAR(AmplitudeToDecibel(c.Amplitude), c.Decibel, 1e-12);
    }
    // At -1000 dB the true amplitude is 1e-50, which a double can hold, so the exact 0 is a
    // cut-off and not an underflow. Just above it, -999.9 dB must still give a positive value.
    EXPECT_EQ(DecibelToAmplitude(-1000.0), 0.0);
    EXPECT_EQ(DecibelToAmplitude(-5000.0), 0.0);
    EXPECT_GT(DecibelToAmplitude(-999.9), 0.0);
    EXPECT_LT(DecibelToAmplitude(-999.9), 1e-49);
}

// The gain is e^(dB * ln 10 / 20) with the product and the exponential in extended precision, rounded once:
// these bits, where the double product gave a neighbour (6 dB: ...8b0, 19 dB: ...66e, -10 dB: ...491,
// 15 dB: ...625).
TEST(DecibelConversion, ExtendedPrecisionBits)
{
    struct TCase
    {
        double Decibel, Amplitude;
    };
    const TCase cases[] = {
        {6.0, 0x1.fec982d5bb8afp+0},   {8.0, 0x1.41857e9d4cc5fp+1},  {19.0, 0x1.1d3346dfc466fp+3},
        {-10.0, 0x1.43d136248490fp-2}, {15.0, 0x1.67e600b234626p+2},
    };
    // EXPECT_EQ allows no tolerance, so a neighbouring double fails; the message prints in
    // hexadecimal to be compared with the table digit by digit.
    for (const TCase& c : cases)
        EXPECT_EQ(DecibelToAmplitude(c.Decibel), c.Amplitude)
            << c.Decibel << " dB: " << std::hexfloat << DecibelToAmplitude(c.Decibel);
}

TEST(FastLog2, PointsAndWorstErrorPerOctave)
{
    EXPECT_NEAR(FastLog2(1.0f), 0.0, 1e-7);
    EXPECT_NEAR(FastLog2(2.0f), 1.0, 1e-7);
    EXPECT_NEAR(FastLog2(8.0f), 3.0, 1e-7);
    // The true logarithm is about 0.58496; the expected value is the approximation's own, so a
    // changed polynomial shows here even if it stays within the sweep's bound.
    EXPECT_NEAR(FastLog2(1.5f), 0.58493, 5e-6);
    EXPECT_NEAR(FastLog2(0.25f), -2.0, 1e-7);

    // Every octave is the same polynomial shifted: sweep a wide range finely and report the worst point.
    double worst = 0.0, worstAt = 0.0;
    // The step is a factor, which spreads the points evenly over the octaves: about 6900 in each
    // of the 120.
    for (double x = 0x1p-60; x < 0x1p60; x *= 1.0001)
    {
        // The reference is taken at the rounded Single, not at x, so that the rounding of the
        // argument does not count as an error of FastLog2.
        const float v = static_cast<float>(x);
        const double error = std::fabs(FastLog2(v) - std::log2(static_cast<double>(v)));
        if (error > worst)
        {
            worst = error;
            worstAt = v;
        }
    }
    EXPECT_LT(worst, 1.2e-4) << "worst at " << worstAt;
    RecordProperty("FastLog2WorstAbsError", std::to_string(worst) + " at " + std::to_string(worstAt));
}

TEST(FastPower2, PointsAndWorstRelativeError)
{
    EXPECT_EQ(FastPower2(0.0), 1.0);
    EXPECT_EQ(FastPower2(-1.0), 0.5);
    EXPECT_EQ(FastPower2(3.0), 8.0);
    EXPECT_NEAR(FastPower2(0.5), 1.41405, 5e-6);   // the tie 0.5 rounds to n = 0
    EXPECT_NEAR(FastPower2(1.5), 2.828144, 1e-6);  // the tie 1.5 rounds to n = 2: 4 · P(-0.5)

    double worst = 0.0, worstAt = 0.0;
    // The step 1/4096 is exact in binary, so x does not drift: it meets every integer and every
    // tie at one half exactly, and 127 itself is included.
    for (double x = -126.0; x <= 127.0; x += 1.0 / 4096.0)
    {
        // The error is relative because the results run from 2^-126 to 2^127, where one absolute
        // bound could not serve both ends.
        const double error = std::fabs(FastPower2(x) / std::exp2(x) - 1.0);
        if (error > worst)
        {
            worst = error;
            worstAt = x;
        }
    }
    EXPECT_LT(worst, 1.2e-4) << "worst at " << worstAt;
}

TEST(FastPower2, ArgumentClampedToExponentRange)
{
    struct TCase
    {
        const char* Name;
        double Exponent, Expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // All results are compared exactly. -126.4 shows the clamp best: its true power lies below
    // 2^-126, yet the result must be 2^-126 itself. NaN goes to the lower end.
    const TCase cases[] = {
        {"SilenceAtRatio0.1", -230.0, 0x1p-126},    // wrapped exponent bits would give about -6.7e7
        {"MinusOneTwentyEight", -128.0, 0x1p-126},  // would decode to -infinity
        {"JustBelowRange", -126.4, 0x1p-126},
        {"MinusInfinity", -inf, 0x1p-126},
        {"NaN", nan, 0x1p-126},
        {"Top", 127.0, 0x1p127},
        {"AboveRange", 200.0, 0x1p127},
        {"PlusInfinity", inf, 0x1p127},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FastPower2(c.Exponent), c.Expected);
    }
    // Inside the range nothing changes: -125.6 rounds to -126 with f = 0.4.
    EXPECT_NEAR(FastPower2(-125.6) / std::exp2(-125.6), 1.0, 1.2e-4);
}

TEST(FastSquareRoot, PointsAndWorstRelativeError)
{
    EXPECT_EQ(FastSquareRoot32(4.0), 2.0);
    EXPECT_EQ(FastSquareRoot64(4.0), 2.0);
    EXPECT_NEAR(FastSquareRoot32(9.0), 3.000001, 5e-7);
    EXPECT_NEAR(FastSquareRoot64(9.0), 3.000001, 5e-7);

    double worst32 = 0.0, worst64 = 0.0, at32 = 0.0, at64 = 0.0;
    // The range stays inside the normal Singles, which the 32-bit form needs for its seed. The two
    // forms keep separate worst points, as their seeds differ.
    for (double r = 0x1p-125; r < 0x1p126; r *= 1.0003)
    {
        const double e32 = std::fabs(FastSquareRoot32(r) / std::sqrt(r) - 1.0);
        const double e64 = std::fabs(FastSquareRoot64(r) / std::sqrt(r) - 1.0);
        if (e32 > worst32)
        {
            worst32 = e32;
            at32 = r;
        }
        if (e64 > worst64)
        {
            worst64 = e64;
            at64 = r;
        }
    }
    EXPECT_LT(worst32, 2e-6) << "worst at " << at32;
    EXPECT_LT(worst64, 2e-6) << "worst at " << at64;
    // The double seed also covers the double range.
    EXPECT_NEAR(FastSquareRoot64(1e300) / 1e150, 1.0, 2e-6);
}

TEST_F(TFastRandomTest, RecurrenceAndRange)
{
    SetFastRandomState(12345u);
    // Unsigned arithmetic wraps modulo 2^32 as the generator does. A draw advances the state first
    // and then returns the value of the new state.
    const std::uint32_t next = 12345u * 0x08088405u + 1u;
    EXPECT_EQ(FastRandom(), static_cast<double>(next) * 0x1p-31 - 1.0);
    EXPECT_EQ(FastRandomState(), next);

    // The largest state gives the largest value, below 1.
    const TLcgJump back = FastRandomJump(0xFFFFFFFFull);  // the full period less one step: one step back
    // Stepping back once from 0xFFFFFFFF gives its predecessor, so the next draw lands on the
    // largest state.
    SetFastRandomState(back.Multiplier * 0xFFFFFFFFu + back.Increment);
    EXPECT_EQ(FastRandom(), 1.0 - 0x1p-31);

    // -1 exactly when the state becomes 0.
    SetFastRandomState(back.Multiplier * 0u + back.Increment);
    EXPECT_EQ(FastRandom(), -1.0);
    EXPECT_EQ(FastRandomState(), 0u);
}

// A jump folds n steps into one multiplication and addition. With multiplier a and increment 1,
// two steps give a·(a·s + 1) + 1, so the jump holds a² and a + 1, both modulo 2^32.
TEST(FastRandomJump, EqualsRepeatedSteps)
{
    for (std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 4ull, 17ull, 1000ull, 65537ull})
    {
        SCOPED_TRACE(steps);
        const TLcgJump jump = FastRandomJump(steps);
        for (std::uint32_t state : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu})
            EXPECT_EQ(jump.Multiplier * state + jump.Increment, Advance(state, steps));
    }
    // The multiplier is 1 modulo 4 and the increment is odd, so the recurrence visits all 2^32
    // states before it repeats.
    const TLcgJump period = FastRandomJump(0x100000000ull);  // full period: the identity
    EXPECT_EQ(period.Multiplier, 1u);
    EXPECT_EQ(period.Increment, 0u);
}

TEST_F(TFastRandomTest, BlockDrawsEqualSingleDraws)
{
    KSQ_Test::TNoise seeds(7);
    // The counts lie on and around multiples of 4, 8 and 16, so that full vectors, leftovers and
    // the empty block are all met.
    for (std::int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 1000, 4099})
    {
        SCOPED_TRACE(count);
        const auto seed = static_cast<std::uint32_t>(seeds.NextBits());
        SetFastRandomState(seed);
        std::vector<double> single(static_cast<std::size_t>(count));
        for (double& v : single)
            v = FastRandom();
        const std::uint32_t singleState = FastRandomState();

        // The SSE2 block and, where the processor runs it, the AVX2 one.
        std::vector<void (*)(double*, std::int32_t) noexcept> blocks = {&FastRandomBlock};
#if KSQ_WIDE_PATH
        // The wide form must not be called on a processor without it. It is added second, and the
        // trace label below relies on that order.
        if (KSQ_WidePathAvailable())
            blocks.push_back(&FastRandomBlockWide);
#endif
        for (std::size_t b = 0; b < blocks.size(); ++b)
        {
            SCOPED_TRACE(b == 0 ? "SSE2 block" : "AVX2 block");
            SetFastRandomState(seed);
            // The extra last element is a guard: 42 lies outside the range of the draws, so a
            // write past the block cannot go unnoticed by matching it.
            std::vector<double> block(static_cast<std::size_t>(count) + 1, 42.0);
            blocks[b](block.data(), count);
            EXPECT_EQ(FastRandomState(), singleState);
            for (std::int32_t i = 0; i < count; ++i)
                ASSERT_TRUE(SameBits(block[static_cast<std::size_t>(i)], single[static_cast<std::size_t>(i)])) << i;
            EXPECT_EQ(block.back(), 42.0);  // nothing written past the block
        }
    }
}

TEST_F(TFastRandomTest, ConcurrentDrawsEachApplyTheRecurrenceOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    constexpr int kBlock = 13;
    const std::uint32_t start = 0x1234567u;
    SetFastRandomState(start);

    // The outer vector has its full size before a thread starts, and each thread appends to its
    // own element, so the generator's state is all they contend for.
    std::vector<std::vector<double>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&drawn, t] {
            std::vector<double>& mine = drawn[static_cast<std::size_t>(t)];
            double block[kBlock];
            for (int round = 0; round < kRounds; ++round)
            {
                mine.push_back(FastRandom());
                FastRandomBlock(block, kBlock);
                mine.insert(mine.end(), block, block + kBlock);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    // The states drawn are exactly the first N states after the start, each once.
    constexpr std::uint64_t kTotal = std::uint64_t{kThreads} * kRounds * (kBlock + 1);
    std::vector<std::uint32_t> states;
    for (const auto& mine : drawn)
        for (double v : mine)
            states.push_back(StateOf(v));
    ASSERT_EQ(states.size(), kTotal);
    std::vector<std::uint32_t> expected;
    std::uint32_t s = start;
    for (std::uint64_t i = 0; i < kTotal; ++i)
    {
        s = s * 0x08088405u + 1u;
        expected.push_back(s);
    }
    // How the threads interleave is not fixed, so both lists are sorted and compared as sets of
    // states. A lost update would repeat one state and leave another out.
    std::sort(states.begin(), states.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(states, expected);
    EXPECT_EQ(FastRandomState(), s);
}
