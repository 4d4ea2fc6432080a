/*
 * Checks a first-order high-pass and the tiny noise offset it adds to its input. The offset comes
 * from one state shared by all filter objects, and each processed sample advances it by one step.
 * A caller can instead reserve a run of offsets and pass them in with the samples, which must give
 * the same output bits. To compare the two ways, a test has to set the shared state back to its
 * starting value between the runs. The fixture saves that state before each of its tests and
 * restores it afterwards.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "dsp/KSQ_DspFilterSimple.h"
#include "support/KSQ_TestSignals.h"

using KSQ_Test::IsDenormal;
using KSQ_Test::SameBits;

namespace {

/** The detector's high-pass at the doubled rate of a 44.1 kHz host; restores the shared noise state. */
class TLowcutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedNoise = TFirstOrderLowcutFilter::NoiseState();
        Configure(FFilter);
    }
    void TearDown() override { TFirstOrderLowcutFilter::SetNoiseState(FSavedNoise); }

    // Static and taking the filter as a parameter, so tests can give their own local filters the
    // same design as the fixture's.
    static void Configure(TFirstOrderLowcutFilter& f)
    {
        f.SetFrequency(10.0);
        f.SetSampleRate(88200.0);
    }

    TFirstOrderLowcutFilter FFilter;

private:
    std::uint32_t FSavedNoise = 0;
};

constexpr double kTwoPi = 6.283185307179586476925286766559;

}  // namespace

TEST_F(TLowcutTest, CoefficientsAt10HzFor88200)
{
    // With k as the warped cut-off, the gain is 1 / (1 + k), and the expected coefficient agrees
    // with (1 - k) / (1 + k) = 0.99928787.
    const double k = std::tan(3.14159265358979323846 * 10.0 / 88200.0);
    EXPECT_NEAR(k, 3.5618966e-4, 5e-12);
    EXPECT_NEAR(FFilter.FilterGain(), 0.99964394, 5e-9);
    EXPECT_NEAR(FFilter.Coefficient(), 0.99928787, 5e-9);
    EXPECT_NEAR(FFilter.FilterGain(), 1.0 / (1.0 + k), 1e-15);
    EXPECT_EQ(FFilter.GetOrder(), 1u);
}

TEST_F(TLowcutTest, StepDecaysByTheCoefficient)
{
    // From a zero state the step passes at the filter gain; afterwards each output is the previous
    // one times the coefficient. After 2000 samples about 0.24 is left, so the offset near 1e-19
    // does not disturb the ratio.
    double previous = FFilter.ProcessSample64(1.0);
    EXPECT_NEAR(previous, FFilter.FilterGain(), 1e-15);
    for (int n = 1; n < 2000; ++n)
    {
        const double y = FFilter.ProcessSample64(1.0);
        ASSERT_NEAR(y / previous, FFilter.Coefficient(), 1e-12) << n;
        previous = y;
    }
}

TEST_F(TLowcutTest, SilenceGivesTinyDecayingOffsetNeverDenormal)
{
    // The offset is about 2^-63 = 1.084e-19, and the first output is that times a gain just under
    // 1, which explains the narrow bounds.
    const double first = FFilter.ProcessSample64(0.0);
    EXPECT_GT(first, 1.0e-19);
    EXPECT_LT(first, 1.1e-19);
    double last = first;
    for (int n = 0; n < 882000; ++n)
    {  // 10 s
        last = FFilter.ProcessSample64(0.0);
        ASSERT_FALSE(IsDenormal(last)) << n;
        ASSERT_FALSE(IsDenormal(FFilter.State())) << n;
    }
    EXPECT_LT(std::fabs(last), 1e-20);  // the high-pass removes the nearly constant offset
}

TEST_F(TLowcutTest, MagnitudeResponse)
{
    EXPECT_NEAR(FFilter.MagnitudeSquared(44100.0), 1.0, 1e-12);  // unity at Nyquist
    EXPECT_NEAR(FFilter.MagnitudeSquared(10.0), 0.5, 1e-6);      // -3 dB at the cut-off
    EXPECT_LT(FFilter.MagnitudeSquared(0.0), 1e-33);
    for (double f : {1.0, 10.0, 100.0, 1000.0, 20000.0})
    {
        SCOPED_TRACE(f);
        double re = 0.0, im = 0.0;
        FFilter.Complex(f, re, im);
        // The magnitude formula cancels at low frequencies (2 cos w - 2): agreement to about 1e-8.
        EXPECT_NEAR(re * re + im * im, FFilter.MagnitudeSquared(f), 3e-8 * FFilter.MagnitudeSquared(f));
        const double w = kTwoPi * f / 88200.0;
        // Squared ratio of the warped frequency to the warped cut-off. At 10 Hz it is 1, so the
        // expected squared magnitude is 1 / (1 + 1) = 0.5.
        const double prototype = std::pow(std::tan(w / 2.0) / std::tan(3.14159265358979323846 * 10.0 / 88200.0), 2);
        EXPECT_NEAR(FFilter.MagnitudeSquared(f), prototype / (1.0 + prototype), 1e-9);
    }
}

// Until a setter has run, the output is exactly 0 for any of these inputs, so not even the noise
// offset gets through.
TEST(FirstOrderLowcut, NewFilterWithoutSetterOutputsZero)
{
    TFirstOrderLowcutFilter f;
    for (double x : {1.0, -0.5, 1e6})
        EXPECT_EQ(f.ProcessSample64(x), 0.0);
}

TEST(FirstOrderLowcut, FrequencyFloorOrderAndStates)
{
    TFirstOrderLowcutFilter f;
    f.SetFrequency(0.0);
    EXPECT_EQ(f.Frequency(), 1e-10);
    // A negative frequency is raised to the floor, not replaced by its magnitude.
    f.SetFrequency(-50.0);
    EXPECT_EQ(f.Frequency(), 1e-10);

    try
    {
        f.SetOrder(2);
        FAIL() << "order accepted";
    }
    catch (const EDspError& e)
    {
        EXPECT_STREQ(e.what(), "Order is fixed!");
    }
    // The rejected call must leave the order as it was.
    EXPECT_EQ(f.Order(), 1u);

    f.SetFrequency(10.0);
    f.PopStates();  // nothing saved: unchanged
    f.ProcessSample64(1.0);
    // State after one sample; the second sample changes it, and PopStates has to undo exactly that
    // change.
    const double saved = f.State();
    f.PushStates();
    f.ProcessSample64(1.0);
    f.PopStates();
    EXPECT_EQ(f.State(), saved);
    f.ResetStates();
    EXPECT_EQ(f.State(), 0.0);
}

TEST_F(TLowcutTest, NoiseMapAndOffsetSize)
{
    TFirstOrderLowcutFilter::SetNoiseState(0u);
    std::uint32_t expected = 0u;
    for (int i = 0; i < 100; ++i)
    {
        FFilter.ProcessSample32(0.0f);
        // The product wraps at 32 bits, and the shift keeps its top nine bits, so at most 512
        // different states can follow. From 0 the map gives 0x20000000, and from there 0x20000140.
        expected = ((expected * 0x08088405u + 1u) >> 23) | 0x20000000u;
        ASSERT_EQ(TFirstOrderLowcutFilter::NoiseState(), expected);
        const float offset = std::bit_cast<float>(expected);
        // Read as a float, 0x20000000 is 2^-63, and the nine low bits add at most 511 steps of
        // 2^-23 relative to it. Every offset is therefore positive, normal and nearly constant.
        ASSERT_GE(offset, 0x1p-63f);
        ASSERT_LT(offset, 0x1p-63f * (1.0f + 512.0f * 0x1p-23f));
    }
}

TEST_F(TLowcutTest, ReservedNoiseGivesTheSingleCallOutput)
{
    TFirstOrderLowcutFilter single, reserved;
    Configure(single);
    Configure(reserved);
    const auto input32 = KSQ_Test::WhiteNoise<float>(20000, 1.0, 3);
    std::vector<float> offsets(64);
    KSQ_Test::TNoise sizes(5);
    TFirstOrderLowcutFilter::SetNoiseState(0xABCDEFu);
    std::size_t i = 0;
    while (i < input32.size())
    {
        // Draws a block length from 1 to 64, which is the size of the offsets buffer, and shortens
        // the last block to the input that is left.
        const auto count = std::min<std::size_t>(1 + sizes.NextBits() % 64, input32.size() - i);
        const std::uint32_t before = TFirstOrderLowcutFilter::NoiseState();
        std::vector<float> expected(count);
        for (std::size_t k = 0; k < count; ++k)
            expected[k] = single.ProcessSample32(input32[i + k]);
        const std::uint32_t after = TFirstOrderLowcutFilter::NoiseState();

        // The single calls have already advanced the shared state, so it is set back for the
        // reservation to hand out the same offsets.
        TFirstOrderLowcutFilter::SetNoiseState(before);
        TFirstOrderLowcutFilter::ReserveNoiseOffsets(offsets.data(), static_cast<std::int32_t>(count));
        ASSERT_EQ(TFirstOrderLowcutFilter::NoiseState(), after);
        // The position's parity picks the per-sample or the block form. Both work on the same
        // filter object, so each must also continue correctly from the state the other left.
        if (i % 2 == 0)
        {
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_TRUE(SameBits(reserved.ProcessSample32(input32[i + k], offsets[k]), expected[k])) << i + k;
        }
        else
        {
            std::vector<float> block(input32.begin() + static_cast<std::ptrdiff_t>(i),
                                     input32.begin() + static_cast<std::ptrdiff_t>(i + count));
            reserved.ProcessBlock32(block.data(), offsets.data(), static_cast<std::int32_t>(count));
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_TRUE(SameBits(block[k], expected[k])) << i + k;
        }
        // Comparing the state after every block shows a deviation where it arises, before it
        // reaches later outputs.
        ASSERT_TRUE(SameBits(reserved.State(), single.State()));
        i += count;
    }
}

TEST_F(TLowcutTest, ReservedNoise64GivesTheSingleCallOutput)
{
    TFirstOrderLowcutFilter single, reserved;
    Configure(single);
    Configure(reserved);
    const auto input = KSQ_Test::WhiteNoise<double>(4096, 1.0, 4);
    const std::uint32_t start = TFirstOrderLowcutFilter::NoiseState();
    std::vector<double> expected(input.size());
    for (std::size_t k = 0; k < input.size(); ++k)
        expected[k] = single.ProcessSample64(input[k]);

    TFirstOrderLowcutFilter::SetNoiseState(start);
    std::vector<float> offsets(input.size());
    TFirstOrderLowcutFilter::ReserveNoiseOffsets(offsets.data(), static_cast<std::int32_t>(offsets.size()));
    std::vector<double> block = input;
    // One reservation serves both forms: the block call uses the first 1000 offsets, and the
    // single calls go on from offset 1000 with the same index as the input.
    reserved.ProcessBlock64(block.data(), offsets.data(), 1000);
    for (std::size_t k = 1000; k < input.size(); ++k)
        block[k] = reserved.ProcessSample64(input[k], offsets[k]);
    for (std::size_t k = 0; k < input.size(); ++k)
        ASSERT_TRUE(SameBits(block[k], expected[k])) << k;
}

// The final state depends only on how many steps were taken, not on which thread took them, so the
// result can be checked without knowing the interleaving.
TEST_F(TLowcutTest, ConcurrentCallsEachAdvanceTheNoiseOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    constexpr int kBlock = 9;
    const std::uint32_t start = 12345u;
    TFirstOrderLowcutFilter::SetNoiseState(start);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([] {
            TFirstOrderLowcutFilter f;
            f.SetFrequency(10.0);
            float offsets[kBlock];
            for (int round = 0; round < kRounds; ++round)
            {
                // Each round takes one step here and nine in the reservation, which makes 4 * 3000
                // * 10 = 120000 steps in total.
                f.ProcessSample32(0.5f);
                TFirstOrderLowcutFilter::ReserveNoiseOffsets(offsets, kBlock);
            }
        });
    }
    // All threads must have finished before the shared state is read, or steps would still be
    // outstanding.
    for (std::thread& th : threads)
        th.join();
    std::uint32_t expected = start;
    for (int i = 0; i < kThreads * kRounds * (kBlock + 1); ++i)
        expected = TFirstOrderLowcutFilter::NextNoiseState(expected);
    EXPECT_EQ(TFirstOrderLowcutFilter::NoiseState(), expected);
}
