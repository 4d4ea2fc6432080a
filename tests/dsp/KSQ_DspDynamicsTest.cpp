#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/KSQ_DspDynamics.h"

namespace {

struct TChangeCounter
{
    int Count = 0;
    void operator()(TNotifiablePersistent*) { ++Count; }
};

/** The base chain with the exact time-constant formulas and a unity static curve. */
class TExactCompressor : public TCustomKneeCompressor
{
public:
    double TranslatePeakToGain(double) override { return 1.0; }
};

/** A compressor without a knee: its knee setter raises. */
class TKneelessCompressor : public TCustomCompressor
{
public:
    double TranslatePeakToGain(double) override { return 1.0; }
};

}  // namespace

TEST(DynamicsBaseChain, ExactTimeConstantFactors)
{
    TExactCompressor c;
    c.SetSampleRate(88200.0);
    EXPECT_NEAR(c.AttackFactor(), 0.00157053, 5e-9);
    EXPECT_NEAR(c.ReleaseFactor(), 0.99842947, 5e-9);
    // Half the distance to a constant level is covered in the attack time (441 samples at 5 ms).
    EXPECT_NEAR(std::pow(1.0 - c.AttackFactor(), 441.0), 0.5, 1e-12);

    c.SetAttack(0.0);
    c.SetRelease(0.0);
    EXPECT_EQ(c.AttackFactor(), 1.0);   // instant attack
    EXPECT_EQ(c.ReleaseFactor(), 1.0);  // the envelope never falls
}

TEST(DynamicsBaseChain, NegativeTimeStoredByMagnitudeAfterComparingTheValueItself)
{
    TExactCompressor c;
    TChangeCounter counter;
    c.SetOnChange(TDspNotifyEvent::FromCallable(&counter));
    const double factor = c.AttackFactor();

    c.SetAttack(-5.0);  // differs from 5: stored as 5, recomputed once
    EXPECT_EQ(c.Attack(), 5.0);
    EXPECT_EQ(c.AttackFactor(), factor);
    EXPECT_EQ(counter.Count, 1);

    c.SetRelease(-50.0);
    EXPECT_EQ(c.Release(), 50.0);
    EXPECT_EQ(counter.Count, 2);
}

TEST(DynamicsBaseChain, KneeNeverNegative)
{
    TExactCompressor c;
    TChangeCounter counter;
    c.SetOnChange(TDspNotifyEvent::FromCallable(&counter));
    c.SetKnee_dB(-3.0);  // becomes 0, which it already is: nothing happens
    EXPECT_EQ(c.Knee_dB(), 0.0);
    EXPECT_EQ(counter.Count, 0);

    c.SetKnee_dB(3.0);
    c.SetKnee_dB(-3.0);
    EXPECT_EQ(c.Knee_dB(), 0.0);
    EXPECT_EQ(counter.Count, 2);
}

TEST(DynamicsBaseChain, KneeOnClassWithoutKneeRaisesAfterStoring)
{
    TKneelessCompressor c;
    try
    {
        c.SetKnee_dB(6.0);
        FAIL() << "no error";
    }
    catch (const EDspError& e)
    {
        EXPECT_STREQ(e.what(), "The knee property is not in use in this class");
    }
    EXPECT_EQ(c.Knee_dB(), 6.0);
}

TEST(DynamicsBaseChain, NewCompressorAndReset)
{
    TExactCompressor c;
    EXPECT_EQ(c.GainReductiondB(), 0.0);
    EXPECT_EQ(c.MakeUpGain(), 1.0);
    EXPECT_EQ(c.Threshold_dB(), -40.0);
    EXPECT_NEAR(c.ThresholdAmplitude(), 0.01, 1e-17);
    EXPECT_EQ(c.Peak(), 0.0);

    c.InputSample(0.5);
    c.Reset();
    EXPECT_EQ(c.Peak(), static_cast<double>(1e-24f));  // not 0
}

TEST(DynamicsBaseChain, SettersDeriveThresholdAndMakeUp)
{
    TExactCompressor c;
    c.SetThreshold_dB(-20.0);
    EXPECT_NEAR(c.ThresholdAmplitude(), 0.1, 1e-16);
    c.SetMakeUpGain_dB(6.0);
    EXPECT_NEAR(c.MakeUpGain(), 1.9952623149688795, 1e-15);

    // A threshold at the -1000 dB floor gives an amplitude of 0 (and an unusable reciprocal).
    c.SetThreshold_dB(-1000.0);
    EXPECT_EQ(c.ThresholdAmplitude(), 0.0);
}

TEST(DynamicsBaseChain, EnvelopeFollowsWithExactFactors)
{
    TExactCompressor c;
    c.SetSampleRate(88200.0);
    c.SetRelease(50.0);
    c.InputSample(-1.0);  // rising from 0: peak = |x| · attack factor
    EXPECT_DOUBLE_EQ(c.Peak(), c.AttackFactor());
    EXPECT_NEAR(c.Peak(), 0.0015705277, 5e-11);  // 1 - 2^(-1/441), 5 ms at 88.2 kHz
    const double peak = c.Peak();
    c.InputSample(0.0);  // falling: peak · release factor
    EXPECT_DOUBLE_EQ(c.Peak(), peak * c.ReleaseFactor());
    EXPECT_NEAR(c.Peak(), 0.0015702809, 5e-11);  // · 2^(-1/4410), 50 ms
    EXPECT_EQ(c.ProcessSample64(0.25), 0.25);    // unity curve, no make-up
}
