/*
 * Checks a Butterworth low-pass in two ways: its design values against closed formulas, and its
 * sample path against that design. Most tests set rate and cut-off through Configure, then read
 * coefficients and responses or run samples through the filter. The filter keeps its states
 * between calls, so measurements start from a new object or after ResetStates. The remaining tests
 * cover gain, the order limit, saving and restoring states, and copying one filter into another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/KSQ_DspFilterButterworth.h"
#include "support/KSQ_TestSignals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

/** The plug-in's resampler filter at a 44.1 kHz host: cut-off 0.245 of the rate the filter runs at. */
void Configure(TButterworthLowPassFilter& f, double frequency = 10804.5, double rate = 44100.0)
{
    f.SetSampleRate(rate);
    f.SetFrequency(frequency);
}

// The sum of an impulse response is the gain at 0 Hz. States are cleared first so no earlier
// signal is added in, and the length must be enough for the tail to die away.
double ImpulseSum(TButterworthLowPassFilter& f, int length)
{
    f.ResetStates();
    double sum = 0.0;
    for (int n = 0; n < length; ++n)
        sum += f.ProcessSample64(n == 0 ? 1.0 : 0.0);  // the 1e-24 input offset adds nothing visible
    return sum;
}

}  // namespace

TEST(ButterworthLowPass, CoefficientTable)
{
    struct TCase
    {
        std::uint32_t Order;
        double FilterGain;
        std::vector<double> Coeffs;
    };
    const TCase cases[] = {
        {4, 0.0882025, {0.0454407, -0.4466603, 0.0326613, -0.0398125}},
        {3, 0.1589217, {0.0418879, -0.3335527, 0.0157093}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Order);
        TButterworthLowPassFilter f(c.Order);
        Configure(f);
        // The design uses the tangent of pi times cut-off over rate; here 10804.5 / 44100 = 0.245.
        EXPECT_NEAR(f.TanW0(), std::tan(0.245 * kPi), 1e-12);
        EXPECT_NEAR(f.TanW0(), 0.9690674, 5e-8);
        EXPECT_NEAR(f.FilterGain(), c.FilterGain, 5e-8);
        for (std::uint32_t i = 0; i < c.Coeffs.size(); ++i)
            EXPECT_NEAR(f.Coefficient(i), c.Coeffs[i], 5e-8) << i;
    }
}

TEST(ButterworthLowPass, UnityDcGainAndHalfPowerAtCutoff)
{
    // Odd and even orders are both needed, as an odd order leaves one first-order part beside the
    // pairs. Whatever the order, the level at the cut-off is the square root of 1/2.
    for (std::uint32_t order : {1u, 2u, 3u, 4u, 5u, 8u})
    {
        SCOPED_TRACE(order);
        TButterworthLowPassFilter f(order);
        Configure(f);
        EXPECT_NEAR(ImpulseSum(f, 4000), 1.0, 1e-9);
        EXPECT_NEAR(std::sqrt(f.MagnitudeSquared(10804.5)), 0.7071068, 5e-8);
        EXPECT_NEAR(f.MagnitudeSquared(0.0), 1.0, 1e-12);
    }
}

TEST(ButterworthLowPass, MagnitudeMatchesBilinearPrototype)
{
    struct TCase
    {
        std::uint32_t Order;
        double CutoffHz, RateHz;
    };
    // Even at 1.5 times the cut-off every case stays below half its rate, where the tangent would
    // blow up; the closest is 16206.75 Hz against 22050 Hz.
    const TCase cases[] = {{1, 1000.0, 44100.0}, {2, 5000.0, 48000.0},  {4, 10804.5, 44100.0},
                           {7, 300.0, 96000.0},  {16, 8000.0, 44100.0}, {64, 15000.0, 88200.0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Order);
        TButterworthLowPassFilter f(c.Order);
        Configure(f, c.CutoffHz, c.RateHz);
        for (double ratio : {0.1, 0.5, 0.9, 1.0, 1.1, 1.5})
        {
            const double freq = c.CutoffHz * ratio;
            // Ratio of the warped frequencies: it is 1 at the cut-off, which gives an expected
            // value of 1 / (1 + 1) = 0.5 for each order. For order 64 at ratio 1.5 the expected
            // value falls below 1e-22, so there only the absolute part of the tolerance counts.
            const double x = std::tan(kPi * freq / c.RateHz) / std::tan(kPi * c.CutoffHz / c.RateHz);
            const double expected = 1.0 / (1.0 + std::pow(x, 2.0 * c.Order));
            // The section formula cancels at low normalised frequencies: agreement to about 1e-8.
            EXPECT_NEAR(f.MagnitudeSquared(freq), expected, 2e-8 + 2e-8 * expected) << freq;
            double re = 0.0, im = 0.0;
            f.Complex(freq, re, im);
            EXPECT_NEAR(re * re + im * im, f.MagnitudeSquared(freq), 2e-8 + 2e-8 * expected) << freq;
        }
    }
}

TEST(ButterworthLowPass, SineThroughTheCascadeHasThePredictedLevel)
{
    // Runs the sample path (the unrolled order 4 and the general loop) against the designed response.
    for (std::uint32_t order : {4u, 5u})
    {
        for (double freq : {1000.0, 10804.5, 15000.0})
        {
            SCOPED_TRACE(order);
            SCOPED_TRACE(freq);
            TButterworthLowPassFilter f(order);
            Configure(f);
            auto signal = KSQ_Test::Sine<double>(44100, freq, 44100.0);
            // The block is processed in place, so the input level must be taken before the call.
            // Using the second half only leaves out the filter's settling at the start.
            const double inRms = KSQ_Test::SecondHalfRms(signal);
            f.ProcessBlock64(signal.data(), static_cast<std::int32_t>(signal.size()));
            EXPECT_NEAR(KSQ_Test::SecondHalfRms(signal) / inRms, std::sqrt(f.MagnitudeSquared(freq)), 2e-4);
        }
    }
}

TEST(ButterworthLowPass, GainScalesTheResponse)
{
    TButterworthLowPassFilter plain(4), loud(4);
    Configure(plain);
    Configure(loud);
    loud.SetGain(6.0);
    // 6 dB is 10^(6/20) = 1.9953 in amplitude, but 10^0.6 = 3.981 in the squared magnitude checked
    // next.
    EXPECT_NEAR(loud.FilterGain() / plain.FilterGain(), 1.9953, 5e-5);
    EXPECT_NEAR(loud.MagnitudeSquared(3000.0) / plain.MagnitudeSquared(3000.0), std::pow(10.0, 0.6), 1e-9);
    loud.Reset();  // back to 0 dB
    EXPECT_EQ(loud.Gain(), 0.0);
    EXPECT_DOUBLE_EQ(loud.FilterGain(), plain.FilterGain());
}

TEST(ButterworthLowPass, OrderLimitedTo64)
{
    TButterworthLowPassFilter f(4);
    // Too large an order is cut to 64 without an error, both in the setter and in the constructor.
    f.SetOrder(100);
    EXPECT_EQ(f.Order(), 64u);
    TButterworthLowPassFilter big(1000);
    EXPECT_EQ(big.Order(), 64u);
    EXPECT_EQ(f.GetMaxOrder(), 64u);
}

TEST(ButterworthLowPass, ResetStatesThenSilenceCarriesTheOffset)
{
    TButterworthLowPassFilter f(4);
    Configure(f);
    auto noise = KSQ_Test::WhiteNoise<double>(100, 1.0);
    f.ProcessBlock64(noise.data(), 100);
    f.ResetStates();
    // With cleared states the first output is just the input offset times the filter gain; any
    // remainder of the noise would swamp a value this small.
    EXPECT_NEAR(f.ProcessSample64(0.0), static_cast<double>(1e-24f) * f.FilterGain(), 1e-40);
    double y = 0.0;
    for (int n = 0; n < 20000; ++n)
    {
        y = f.ProcessSample64(0.0);
        ASSERT_FALSE(KSQ_Test::IsDenormal(y));
    }
    EXPECT_NEAR(y, static_cast<double>(1e-24f), 1e-36);  // the offset passes at the DC gain
}

TEST(ButterworthLowPass, PushPopStates)
{
    TButterworthLowPassFilter f(4);
    Configure(f);
    f.PopStates();  // right after construction: nothing changes
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(f.StateValue(i), 0.0);
    f.ProcessSample64(1.0);
    f.PushStates();
    // This call moves the states on, so the repeat below matches only if PopStates really brings
    // back the saved ones.
    const double next = f.ProcessSample64(0.5);
    f.PopStates();
    EXPECT_EQ(f.ProcessSample64(0.5), next);
}

TEST(ButterworthLowPass, AssignCopiesDesignAndState)
{
    TButterworthLowPassFilter source(5), dest(2);
    Configure(source, 3000.0, 48000.0);
    // Gives the source a non-zero state, so the last check covers the copied states as well as the
    // design. The target starts at order 2 and must take on order 5.
    source.ProcessSample64(1.0);
    dest.Assign(source);
    EXPECT_EQ(dest.Order(), 5u);
    EXPECT_EQ(dest.Frequency(), 3000.0);
    EXPECT_EQ(dest.SampleRate(), 48000.0);
    EXPECT_EQ(dest.ProcessSample64(0.25), source.ProcessSample64(0.25));
}
