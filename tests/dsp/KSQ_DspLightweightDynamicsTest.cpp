#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/KSQ_DspLightweightDynamics.h"
#include "support/KSQ_TestSignals.h"

using KSQ_Test::IsDenormal;
using KSQ_Test::SameBits;

namespace {

double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

/** The compressor of the expected-value table: 88.2 kHz, -20 dB, 4:1, 5 ms / 50 ms. */
void ConfigureTable(TLightweightSoftKneeCompressor& c, double knee_dB)
{
    c.SetSampleRate(88200.0);
    c.SetThreshold_dB(-20.0);
    c.SetRatio(4.0);
    c.SetAttack(5.0);
    c.SetRelease(50.0);
    c.SetKnee_dB(knee_dB);
}

double SettledGain(TLightweightSoftKneeCompressor& c, double input)
{
    for (int i = 0; i < 100000; ++i)
        c.InputSample(input);
    return c.GainReductionFactor();
}

}  // namespace

TEST(LightweightCompressor, SettledGainTable)
{
    struct TCase
    {
        const char* Name;
        double Knee_dB, Input, Expected_dB, Tolerance_dB;
    };
    const TCase cases[] = {
        {"HardFullScale", 0.0, 1.0, -15.0006, 5e-5},  {"HardHalf", 0.0, 0.5, -10.484, 5e-4},
        {"HardAtThreshold", 0.0, 0.1, 0.0, 5e-5},     {"HardBelow", 0.0, 0.01, -0.0000003, 5e-8},
        {"SoftFullScale", 6.0, 1.0, -17.104, 5e-4},   {"SoftHalf", 6.0, 0.5, -13.209, 5e-4},
        {"SoftAtThreshold", 6.0, 0.1, -5.9998, 5e-5}, {"SoftBelow", 6.0, 0.01, -2.104, 5e-4},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TLightweightSoftKneeCompressor comp;
        ConfigureTable(comp, c.Knee_dB);
        EXPECT_NEAR(Db(SettledGain(comp, c.Input)), c.Expected_dB, c.Tolerance_dB);
    }
}

TEST(LightweightCompressor, DerivedCoefficients)
{
    TLightweightSoftKneeCompressor c;
    EXPECT_NEAR(c.ThrshlddB(), -6.643856, 5e-7);
    EXPECT_EQ(c.RatioFactor(), 0.0f);
    EXPECT_EQ(c.KneeFactor(), 0.0f);
    EXPECT_NEAR(c.AttackFactor(), 0.0031392, 5e-8);
    EXPECT_NEAR(c.ReleaseFactor(), 0.9968608, 5e-8);

    c.SetSampleRate(88200.0);
    EXPECT_NEAR(c.AttackFactor(), 0.0015708208, 5e-11);  // the exact formula gives 0.0015705277
    EXPECT_NEAR(c.ReleaseFactor(), 0.9984291792, 5e-11);

    c.SetRatio(4.0);
    EXPECT_EQ(c.RatioFactor(), -0.375f);
    c.SetKnee_dB(6.0);
    EXPECT_FLOAT_EQ(c.KneeFactor(), 0.99316859f);  // (log2(10) / 20 · 6)², the knee in log2 units squared

    c.SetAttack(0.0);
    c.SetRelease(0.0);
    EXPECT_EQ(c.AttackFactor(), 0.0);   // the envelope never rises
    EXPECT_EQ(c.ReleaseFactor(), 0.0);  // it follows falling input at once
}

TEST(LightweightCompressor, FirstSampleFromZeroEnvelope)
{
    TLightweightSoftKneeCompressor c;
    c.SetSampleRate(88200.0);
    c.InputSample(1.0);
    EXPECT_NEAR(c.Peak(), 0.0015708208, 5e-11);
    EXPECT_EQ(c.GainReductionFactor(), 1.0);  // ratio 1, knee 0
    EXPECT_EQ(c.GainReductiondB(), 0.0);
}

TEST(LightweightCompressor, RatioOneWithKneeIsConstantReduction)
{
    for (double input : {1e-6, 0.01, 0.5, 1.0, 4.0})
    {
        SCOPED_TRACE(input);
        TLightweightSoftKneeCompressor fresh;
        fresh.SetKnee_dB(6.0);
        EXPECT_NEAR(SettledGain(fresh, input), 0.5012, 1e-4);
    }
}

TEST(LightweightCompressor, AutoMakeUpCancelsFullScaleReduction)
{
    TLightweightSoftKneeCompressor c;
    c.SetThreshold_dB(-20.0);
    c.SetRatio(4.0);
    c.SetAutoMakeUp(true);
    EXPECT_NEAR(c.MakeUpGain_dB(), 15.0, 1e-5);
    EXPECT_NEAR(c.MakeUpGain(), std::pow(10.0, 15.0 / 20.0), 1e-4);
    c.SetKnee_dB(6.0);
    EXPECT_NEAR(c.MakeUpGain_dB(), 17.105, 5e-4);
    c.SetMakeUpGain_dB(3.0);  // manual make-up is ignored while automatic
    EXPECT_NEAR(c.MakeUpGain(), std::pow(10.0, 17.105 / 20.0), 1e-3);
    c.SetAutoMakeUp(false);
    EXPECT_NEAR(c.MakeUpGain(), std::pow(10.0, 3.0 / 20.0), 1e-12);
}

TEST(LightweightCompressor, StaticCurvesAgreeWithSettledGain)
{
    TLightweightSoftKneeCompressor c;
    ConfigureTable(c, 0.0);
    EXPECT_NEAR(c.TranslatePeakToGain(1.0), SettledGain(c, 1.0), 1e-7);
    EXPECT_NEAR(c.CharacteristicCurve(1.0), c.TranslatePeakToGain(1.0), 0.0);
}

// The static curve in dB, y = x + ρ(x - T) - sqrt(ρ²(x - T)² + W²) with T = -20 dB, ρ = (1/4 - 1) / 2 and
// the knee W, worked out by hand: the curve form in dB and the scalar peak-to-gain form on the amplitude
// 10^(x/20) (its gain y - x). A knee reduces the level at the threshold by W dB and fades out on both sides.
TEST(LightweightCompressor, StaticCurveWithAndWithoutKnee)
{
    struct TCase
    {
        double Knee_dB, Input_dB, Curve_dB, Gain_dB;
    };
    const TCase cases[] = {
        // Hard knee: 4:1 above -20 dB, unchanged at and below it.
        {0.0, 0.0, -15.0, -15.0},
        {0.0, -10.0, -17.5, -7.5},
        {0.0, -20.0, -20.0, 0.0},
        {0.0, -40.0, -40.0, 0.0},
        // 2 dB: at -10 dB, b = -3.75 and sqrt(3.75² + 2²) = 4.25.
        {2.0, 0.0, -15.262087, -15.262087},
        {2.0, -10.0, -18.0, -8.0},
        {2.0, -20.0, -22.0, -2.0},
        {2.0, -30.0, -30.5, -0.5},
        {2.0, -40.0, -40.262087, -0.262087},
        // 6 dB.
        {6.0, 0.0, -17.104686, -17.104686},
        {6.0, -10.0, -20.825486, -10.825486},
        {6.0, -20.0, -26.0, -6.0},
        {6.0, -30.0, -33.325486, -3.325486},
        {6.0, -40.0, -42.104686, -2.104686},
        // 10 dB: at 0 dB, b = -7.5 and sqrt(7.5² + 10²) = 12.5.
        {10.0, 0.0, -20.0, -20.0},
        {10.0, -10.0, -24.430005, -14.430005},
        {10.0, -20.0, -30.0, -10.0},
        {10.0, -30.0, -36.930005, -6.930005},
        {10.0, -40.0, -45.0, -5.0},
    };
    for (const TCase& p : cases)
    {
        SCOPED_TRACE("knee " + std::to_string(p.Knee_dB) + " dB, input " + std::to_string(p.Input_dB) + " dB");
        TLightweightSoftKneeCompressor c;
        ConfigureTable(c, p.Knee_dB);
        EXPECT_NEAR(c.CharacteristicCurve_dB(p.Input_dB), p.Curve_dB, 1e-4);
        // Within the error of the fast logarithm (about 1e-3 dB here).
        EXPECT_NEAR(Db(c.TranslatePeakToGain(std::pow(10.0, p.Input_dB / 20.0))), p.Gain_dB, 2e-3);
    }
}

TEST(LightweightCompressor, QuietInputAtLowRatioStaysBoundedAndPositive)
{
    // Ratio 0.1 on silence: the curve's exponent is far below -126. The power of two is clamped, so the
    // gain is the smallest normal Single instead of a wrapped bit pattern of the wrong sign.
    TLightweightSoftKneeCompressor c;
    c.SetSampleRate(88200.0);
    c.SetRatio(0.1);
    c.SetThreshold_dB(-10.0);
    for (int i = 0; i < 2000; ++i)
        c.InputSample(0.0);
    EXPECT_EQ(c.GainReductionFactor(), 0x1p-126);
    EXPECT_EQ(c.TranslatePeakToGain(1e-24), 0x1p-126);
    const auto pair = c.InputSamplePair(0.0, 0.0);
    EXPECT_EQ(pair.Gain0, 0x1p-126);
    EXPECT_EQ(pair.Gain1, 0x1p-126);

    // Tiny times give exponents far below the range: the factors are those of 2^-126.
    c.SetAttack(1e-6);
    c.SetRelease(1e-6);
    EXPECT_EQ(c.AttackFactor(), 1.0);
    EXPECT_EQ(c.ReleaseFactor(), 0x1p-126);
}

TEST(LightweightCompressor, PairEntryBitIdenticalToTwoCalls)
{
    struct TSetting
    {
        const char* Name;
        double Threshold_dB, Ratio, Knee_dB, Attack, Release;
    };
    const TSetting settings[] = {
        {"PluginDefaults", -10.0, 4.0, 2.0, 15.0, 75.0}, {"HardKneeFast", -30.0, 20.0, 0.0, 0.01, 0.05},
        {"Expander", -20.0, 0.01, 10.0, 500.0, 2000.0},  {"RatioOne", 0.0, 1.0, 6.0, 5.0, 5.0},
        {"HighThreshold", 10.0, 100.0, 0.0, 1.0, 10.0},
    };
    KSQ_Test::TNoise noise(11);
    for (const TSetting& s : settings)
    {
        SCOPED_TRACE(s.Name);
        TLightweightSoftKneeCompressor plain, paired;
        for (TLightweightSoftKneeCompressor* c : {&plain, &paired})
        {
            c->SetSampleRate(88200.0);
            c->SetThreshold_dB(s.Threshold_dB);
            c->SetRatio(s.Ratio);
            c->SetKnee_dB(s.Knee_dB);
            c->SetAttack(s.Attack);
            c->SetRelease(s.Release);
        }
        // Bursts of noise at random levels between stretches of silence exercise both envelope branches.
        double level = 0.0;
        for (int i = 0; i < 100000; ++i)
        {
            if (i % 500 == 0)
                level = noise.Uniform(0.0, 1.0) < 0.2 ? 0.0 : std::pow(10.0, noise.Uniform(-6.0, 0.5));
            const double x0 = noise.Uniform(-level, level);
            const double x1 = noise.Uniform(-level, level);
            plain.InputSample(x0);
            const double g0 = plain.GainReductionFactor();
            plain.InputSample(x1);
            const auto pair = paired.InputSamplePair(x0, x1);
            ASSERT_TRUE(SameBits(pair.Gain0, g0)) << "pair " << i;
            ASSERT_TRUE(SameBits(pair.Gain1, plain.GainReductionFactor())) << "pair " << i;
            ASSERT_TRUE(SameBits(paired.Peak(), plain.Peak())) << "pair " << i;
            ASSERT_TRUE(SameBits(paired.GainReductionFactor(), plain.GainReductionFactor()));
        }
    }
}

TEST(LightweightCompressor, InputSampleFollowsTheDocumentedSteps)
{
    // The SSE2 kernel against the per-sample recipe written with the scalar helpers: envelope step, log2
    // of the Single envelope, the curve variable, the square root seeded from the Single pattern of r,
    // and 2^g; bit for bit.
    TLightweightSoftKneeCompressor c;
    c.SetSampleRate(96000.0);
    c.SetThreshold_dB(-18.0);
    c.SetRatio(3.0);
    c.SetKnee_dB(4.0);
    c.SetAttack(2.0);
    c.SetRelease(40.0);
    KSQ_Test::TNoise noise(13);
    double peak = 0.0;
    for (int i = 0; i < 50000; ++i)
    {
        const double x = noise.Uniform(-1.0, 1.0) * (i % 3000 < 1500 ? 1.0 : 1e-4);
        const double a = std::fabs(x) + static_cast<double>(1e-24f);
        peak = a > peak ? (a - peak) * c.AttackFactor() + peak : a + (peak - a) * c.ReleaseFactor();
        const double t = (FastLog2(static_cast<float>(peak)) - c.ThrshlddB()) * c.RatioFactor();
        const double r = t * t + c.KneeFactor();
        const double expected = FastPower2(t - FastSquareRoot32(r));
        c.InputSample(x);
        ASSERT_TRUE(SameBits(c.Peak(), peak)) << i;
        ASSERT_TRUE(SameBits(c.GainReductionFactor(), expected)) << i;
    }
}

TEST(LightweightCompressor, TenSecondsOfSilenceLeaveNoDenormals)
{
    // Plug-in settings at a 44.1 kHz host; the compressor runs at the doubled rate.
    TLightweightSoftKneeCompressor c;
    c.SetSampleRate(88200.0);
    c.SetThreshold_dB(-10.0);
    c.SetRatio(4.0);
    c.SetKnee_dB(2.0);
    c.SetAttack(15.0);
    c.SetRelease(75.0);
    for (int i = 0; i < 1000; ++i)
        c.InputSample(0.9);  // start from a loud envelope
    for (int i = 0; i < 882000 / 2; ++i)
    {
        const auto pair = c.InputSamplePair(0.0, 0.0);
        ASSERT_FALSE(IsDenormal(c.Peak())) << i;
        ASSERT_FALSE(IsDenormal(pair.Gain0)) << i;
    }
    EXPECT_GE(c.Peak(), static_cast<double>(1e-24f));
    // Far below the threshold only the knee's tail is left: g = t - sqrt(t² + K) with t = ρ(λ - T).
    const double t = -0.375 * (std::log2(1e-24) - (-10.0 * 0.16609640419483185));
    const double k = std::pow(2.0 * 0.16609640419483185, 2.0);
    EXPECT_NEAR(c.GainReductiondB(), 20.0 * std::log10(std::exp2(t - std::sqrt(t * t + k))), 1e-4);
}
