// Setters that feed per-sample coefficients, given NaN, infinities, 0, negative and huge values. Where the
// library defines the behaviour (errors, knee floor, rate magnitude, frequency floor, order and factor
// limits) the case checks it; where the value is the caller's to keep out, the case only shows that the
// setter and a few samples afterwards do not crash (the sanitizer build checks for undefined behaviour).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "dsp/KSQ_DspFilterButterworth.h"
#include "dsp/KSQ_DspFilterSimple.h"
#include "dsp/KSQ_DspLightweightDynamics.h"
#include "dsp/KSQ_DspUpDownsampling.h"
#include "dsp/KSQ_DspWaveshaper.h"

namespace {

// A NaN makes every ordered comparison false, so whether a setter's floor catches it depends on
// how the comparison is written. That is why NaN and infinity have cases of their own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sends a few samples through the three ways of feeding the compressor, so that coefficients made
// from a bad value are really used. The results are dropped, since they may be NaN.
void Run(TLightweightSoftKneeCompressor& c)
{
    c.InputSample(0.5);
    c.InputSamplePair(0.0, 1.0);
    c.TranslatePeakToGain(0.3);
}

// Takes the common base class, so one overload serves the low-cut and the Butterworth filter. Both
// sample widths are run.
void Run(TCustomFilter& f)
{
    f.ProcessSample64(0.5);
    f.ProcessSample32(-0.25f);
}

// The buffer holds two samples, so the resampler must have factor 2 here. The cases that set
// another factor therefore leave this call out.
void Run(TKSQUpDownsampling& r)
{
    float pair[2];
    r.Upsample32(0.5f, pair);
    r.Downsample32(pair);
}

// Turns a thrown EDspError into its text, so that a case can compare the message and then go on to
// check the object's state. Another type of exception passes through and fails the test.
std::string RateError(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const EDspError& e)
    {
        return e.what();
    }
    return "";
}

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of characters that GoogleTest accepts there.
struct TBadInputCase
{
    const char* Name;
    std::function<void()> Check;
};

// Each case builds fresh objects, applies one bad value and checks the defined outcome (if any).
const TBadInputCase kCases[] = {
    // ----- compressor: behaviour defined for knee and times; the rest unguarded by design
    {"KneeNaNBecomesZero",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // A knee of 6 dB is set first, so the 0 expected after the NaN has to come from the
         // second call and cannot be a value left from construction.
         c.SetKnee_dB(6.0);
         c.SetKnee_dB(kNaN);
         EXPECT_EQ(c.Knee_dB(), 0.0);
         EXPECT_EQ(c.KneeFactor(), 0.0f);
         Run(c);
     }},
    {"KneeNegativeBecomesZero",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // Minus infinity is floored like any negative knee, so it does not reach the
         // coefficients.
         c.SetKnee_dB(-kInf);
         EXPECT_EQ(c.Knee_dB(), 0.0);
         Run(c);
     }},
    {"KneeHuge",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // The huge knee is finite as a double but far beyond the range of a Single. No result is
         // defined for it; the case just has to come through the samples.
         c.SetKnee_dB(1e300);
         Run(c);
     }},
    {"KneePlusInfinity",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetKnee_dB(kInf);
         Run(c);
     }},
    {"AttackNegativeByMagnitude",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetAttack(-15.0);
         // The sign is dropped when the time is stored, so the getter gives 15 and not -15.
         EXPECT_EQ(c.Attack(), 15.0);
         Run(c);
     }},
    {"AttackZero",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetAttack(0.0);
         // An attack of exactly 0 gives the factor 0. Compare AttackTiny, where the smallest times
         // give 1: zero is a case of its own and not the limit of short times.
         EXPECT_EQ(c.AttackFactor(), 0.0);
         Run(c);
     }},
    {"AttackNaN",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // No value is expected after a NaN time: the setter does not promise to replace it, so
         // the case checks survival alone.
         c.SetAttack(kNaN);
         Run(c);
     }},
    {"AttackInfinity",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetAttack(-kInf);
         // The magnitude applies to infinity too: -infinity is stored as +infinity and is not
         // refused.
         EXPECT_EQ(c.Attack(), kInf);
         Run(c);
     }},
    {"AttackHuge",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetAttack(1e300);
         Run(c);
     }},
    {"AttackTiny",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetAttack(1e-300);
         // At 1e-300 the factor has reached 1 exactly, the end of its range for short times.
         EXPECT_EQ(c.AttackFactor(), 1.0);
         Run(c);
     }},
    {"ReleaseNegativeByMagnitude",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRelease(-75.0);
         EXPECT_EQ(c.Release(), 75.0);
         Run(c);
     }},
    {"ReleaseZero",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRelease(0.0);
         // Release treats zero as attack does: the factor is 0 and no division by the time shows
         // through.
         EXPECT_EQ(c.ReleaseFactor(), 0.0);
         Run(c);
     }},
    {"ReleaseNaN",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRelease(kNaN);
         Run(c);
     }},
    {"ReleaseHuge",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRelease(1e300);
         Run(c);
     }},
    {"CompressorRateZero",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // Unlike the filters and the resampler, the compressor must accept a rate of 0 without an
         // error: an exception here would leave the case and fail it.
         c.SetSampleRate(0.0);
         Run(c);
     }},
    {"CompressorRateNegative",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetSampleRate(-88200.0);
         Run(c);
     }},
    {"CompressorRateNaN",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // The valid rate set before means that the NaN replaces working coefficients, as it would
         // in a running compressor.
         c.SetSampleRate(kNaN);
         Run(c);
     }},
    {"CompressorRateInfinity",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetSampleRate(kInf);
         Run(c);
     }},
    {"ThresholdNaN",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetThreshold_dB(kNaN);
         Run(c);
     }},
    {"ThresholdMinusInfinity",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetThreshold_dB(-kInf);
         // Minus infinity decibels is an amplitude of exactly 0, so the samples that follow are
         // judged against a threshold of silence.
         EXPECT_EQ(c.ThresholdAmplitude(), 0.0);
         Run(c);
     }},
    {"ThresholdHuge",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetThreshold_dB(1e300);
         Run(c);
     }},
    {"RatioZero",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // A zero ratio has no finite reciprocal. The setter takes it as it is, and keeping it out
         // is the caller's part.
         c.SetRatio(0.0);
         Run(c);
     }},
    {"RatioNegative",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRatio(-4.0);
         Run(c);
     }},
    {"RatioNaN",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRatio(kNaN);
         Run(c);
     }},
    {"RatioInfinity",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRatio(kInf);
         // An infinite ratio, which is a limiter, still has a finite factor: -0.5 exactly.
         EXPECT_EQ(c.RatioFactor(), -0.5f);
         Run(c);
     }},
    {"RatioHuge",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetRatio(1e300);
         Run(c);
     }},
    {"MakeUpNaN",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetMakeUpGain_dB(kNaN);
         Run(c);
     }},
    {"MakeUpMinusInfinity",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetMakeUpGain_dB(-kInf);
         // A make-up gain of minus infinity decibels mutes: the linear gain is exactly 0 and not
         // NaN.
         EXPECT_EQ(c.MakeUpGain(), 0.0);
         Run(c);
     }},
    {"MakeUpHuge",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         c.SetMakeUpGain_dB(1e300);
         Run(c);
     }},
    {"AutoMakeUpWithBadRatio",
     [] {
         TLightweightSoftKneeCompressor c;
         c.SetSampleRate(88200.0);
         // The ratio is spoilt before automatic make-up is switched on, so the automatic gain
         // starts out from the bad value.
         c.SetRatio(0.0);
         c.SetAutoMakeUp(true);
         Run(c);
     }},

    // ----- filters: rate errors, frequency floor, order limits
    {"LowcutRateZeroRaisesAndKeepsRate",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetFrequency(10.0);
         f.SetSampleRate(88200.0);
         // The lambda captures the filter by reference, so the checks after it see the same object
         // that raised the error. Its rate must still be 88200, and it must still process samples.
         EXPECT_EQ(RateError([&] { f.SetSampleRate(0.0); }), "Invalid Samplerate!");
         EXPECT_EQ(f.SampleRate(), 88200.0);
         Run(f);
     }},
    {"LowcutRateNegativeByMagnitude",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetSampleRate(-96000.0);
         EXPECT_EQ(f.SampleRate(), 96000.0);
         Run(f);
     }},
    {"LowcutRateNaN",
     [] {
         TFirstOrderLowcutFilter f;
         // The rate is set before the frequency, so the frequency setter works with a NaN rate
         // already in place.
         f.SetSampleRate(kNaN);
         f.SetFrequency(10.0);
         Run(f);
     }},
    {"LowcutRateInfinity",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetSampleRate(kInf);
         f.SetFrequency(10.0);
         Run(f);
     }},
    {"LowcutFrequencyZeroFloored",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetFrequency(0.0);
         // The frequency is floored at 1e-10 and not at 0, which keeps it positive for whatever is
         // computed from it.
         EXPECT_EQ(f.Frequency(), 1e-10);
         Run(f);
     }},
    {"LowcutFrequencyNegativeFloored",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetFrequency(-10.0);
         EXPECT_EQ(f.Frequency(), 1e-10);
         Run(f);
     }},
    {"LowcutFrequencyMinusInfinityFloored",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetFrequency(-kInf);
         // The floor also catches minus infinity; the NaN case below has no such promise.
         EXPECT_EQ(f.Frequency(), 1e-10);
         Run(f);
     }},
    {"LowcutFrequencyNaN",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetFrequency(kNaN);
         Run(f);
     }},
    {"LowcutFrequencyAboveNyquist",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetFrequency(1e300);
         // The angular frequency is limited just below pi, the Nyquist point, however high the
         // frequency is set.
         EXPECT_LE(f.W0(), 3.141);
         Run(f);
     }},
    {"LowcutGainFloor",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetFrequency(10.0);
         f.SetGain(-2000.0);
         // Far below the audible range the factor and its square are exactly 0, not merely tiny.
         EXPECT_EQ(f.GainFactor(), 0.0);
         EXPECT_EQ(f.GainFactorSquared(), 0.0);
         Run(f);
     }},
    {"LowcutGainNaN",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetGain(kNaN);
         Run(f);
     }},
    {"LowcutGainHuge",
     [] {
         TFirstOrderLowcutFilter f;
         f.SetGain(1e300);
         Run(f);
     }},
    {"ButterworthRateZeroRaises",
     [] {
         TButterworthLowPassFilter f(4);
         EXPECT_EQ(RateError([&] { f.SetSampleRate(0.0); }), "Invalid Samplerate!");
         // The rate is still the one from construction, so the error is raised before anything is
         // stored.
         EXPECT_EQ(f.SampleRate(), 44100.0);
     }},
    {"ButterworthRateNegativeByMagnitude",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetSampleRate(-48000.0);
         EXPECT_EQ(f.SampleRate(), 48000.0);
         Run(f);
     }},
    {"ButterworthRateNaN",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetSampleRate(kNaN);
         Run(f);
     }},
    {"ButterworthFrequencyFloored",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetFrequency(-1.0);
         // The Butterworth filter has the same floor as the low-cut filter, so one limit holds for
         // both.
         EXPECT_EQ(f.Frequency(), 1e-10);
         Run(f);
     }},
    {"ButterworthFrequencyInfinity",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetFrequency(kInf);
         Run(f);
     }},
    {"ButterworthFrequencyNaN",
     [] {
         // Order 3 is odd, so the filter has a single real pole beside its pole pair, a shape that
         // order 4 does not have.
         TButterworthLowPassFilter f(3);
         f.SetFrequency(kNaN);
         Run(f);
     }},
    {"ButterworthOrderZero",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetOrder(0);
         // Order 0 is kept and not raised to 1, so the samples that follow run through a filter
         // without poles.
         EXPECT_EQ(f.Order(), 0u);
         Run(f);
     }},
    {"ButterworthOrderAllBits",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetOrder(0xFFFFFFFFu);
         // Orders above 64 are cut to 64. All bits set is also what -1 becomes as an unsigned
         // number, so a negative order passed in ends at the upper limit.
         EXPECT_EQ(f.Order(), 64u);
         Run(f);
     }},
    {"ButterworthOrderHuge",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetOrder(1000000000u);
         EXPECT_EQ(f.Order(), 64u);
         Run(f);
     }},
    {"ButterworthGainNaN",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetGain(kNaN);
         Run(f);
     }},
    {"ButterworthGainMinusInfinity",
     [] {
         TButterworthLowPassFilter f(4);
         f.SetGain(-kInf);
         // The gain enters the filter's overall factor, so minus infinity decibels makes that
         // factor exactly 0.
         EXPECT_EQ(f.FilterGain(), 0.0);
         Run(f);
     }},
    {"ButterworthDownsampleAmount",
     [] {
         TButterworthLowPassFilter f(4);
         // A negative amount gives the factor 1, that is, no down-sampling. The largest int has no
         // defined result and just has to be survived.
         f.SetDownsampleAmount(-3);
         EXPECT_EQ(f.DownsampleFaktor(), 1);
         f.SetDownsampleAmount(INT_MAX);
         Run(f);
     }},

    // ----- up/down-sampler
    {"ResamplerRateZeroRaisesAndKeepsRate",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         EXPECT_EQ(RateError([&] { r.SetSampleRate(0.0); }), "Invalid Samplerate!");
         // The rate is kept in two places, the resampler and its filters. After the error both
         // must still hold 44100, or they would disagree about the cut-off.
         EXPECT_EQ(r.SampleRate(), 44100.0);
         EXPECT_EQ(r.Filter(0).SampleRate(), 44100.0);
         Run(r);
     }},
    {"ResamplerRateNegativeByMagnitude",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetSampleRate(-48000.0);
         EXPECT_EQ(r.SampleRate(), 48000.0);
         // The second filter is checked here and the first one above: the rate, already made
         // positive, has to reach both.
         EXPECT_EQ(r.Filter(1).SampleRate(), 48000.0);
         Run(r);
     }},
    {"ResamplerRateNaN",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetSampleRate(kNaN);
         Run(r);
     }},
    {"ResamplerRateInfinity",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetSampleRate(kInf);
         Run(r);
     }},
    {"ResamplerFactorZero",
     [] {
         TKSQUpDownsampling r;
         // No samples follow, because the two-sample buffer of Run does not suit a factor of 0.
         r.SetFactor(0);
     }},
    {"ResamplerFactorNegative",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(-2);
         // A negative factor ends at the filters' frequency floor of 1e-10, so the filter's own
         // limit catches it and not the resampler.
         EXPECT_EQ(r.Filter(0).Frequency(), 1e-10);
     }},
    {"ResamplerFactorHuge",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(INT_MAX);
     }},
    {"ResamplerOrderZero",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetOrder(0);
         // The order is handed on to the filters, which keep 0 as they do when it is set on them
         // directly.
         EXPECT_EQ(r.Filter(0).Order(), 0u);
         Run(r);
     }},
    {"ResamplerOrderNegative",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetOrder(-1);
         // -1 ends at 64 and not at 0: read as unsigned it is 4294967295, which the filter's upper
         // limit then cuts.
         EXPECT_EQ(r.Filter(0).Order(), 64u);
         Run(r);
     }},
    {"ResamplerOrderHuge",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetOrder(INT_MAX);
         EXPECT_EQ(r.Filter(1).Order(), 64u);
         Run(r);
     }},
    {"ResamplerBandwidthNaN",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetTransitionBandwidth(kNaN);
         Run(r);
     }},
    {"ResamplerBandwidthInfinity",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetTransitionBandwidth(kInf);
         Run(r);
     }},
    {"ResamplerBandwidthZeroFloored",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetTransitionBandwidth(0.0);
         // A bandwidth of 0 would put the cut-off at 0; the filter's floor makes it 1e-10, as with
         // the negative factor.
         EXPECT_EQ(r.Filter(0).Frequency(), 1e-10);
         Run(r);
     }},
    {"ResamplerBandwidthNegative",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         // A negative bandwidth has no expected frequency here, so this case must not be read as a
         // promise of the floor.
         r.SetTransitionBandwidth(-0.98);
         Run(r);
     }},
    {"ResamplerBandwidthHuge",
     [] {
         TKSQUpDownsampling r;
         r.SetFactor(2);
         r.SetTransitionBandwidth(1e300);
         Run(r);
     }},

    // ----- waveshaper: order limited, gains unguarded
    {"WaveshaperOrderZero",
     [] {
         TChebyshevWaveshaper w;
         w.SetOrder(0);
         // The waveshaper's lowest order is 1, whereas the filters accept 0.
         EXPECT_EQ(w.Order(), 1);
     }},
    {"WaveshaperOrderNegative",
     [] {
         TChebyshevWaveshaper w;
         w.SetOrder(-5);
         EXPECT_EQ(w.Order(), 1);
     }},
    {"WaveshaperOrderHuge",
     [] {
         TChebyshevWaveshaper w;
         w.SetOrder(INT_MAX);
         // The upper limit is 24. A sample is then shaped at that order, so the highest term is
         // really evaluated.
         EXPECT_EQ(w.Order(), 24);
         w.ProcessSample64(0.5);
     }},
    {"WaveshaperGainNaN",
     [] {
         TChebyshevWaveshaper w;
         w.SetOrder(3);
         // Gains are not limited, so the NaN goes into the shaping as it is. Its result is not
         // checked.
         w.SetGain(1, kNaN);
         w.ProcessSample64(0.5);
     }},
    {"WaveshaperGainInfinity",
     [] {
         TChebyshevWaveshaper w;
         w.SetOrder(3);
         w.SetGain(2, -kInf);
         // The sign of a gain carries the inversion: clearing it turns -infinity into +infinity
         // and keeps the magnitude.
         w.SetInverted(2, false);
         EXPECT_EQ(w.Gain(2), kInf);
         w.ProcessSample64(0.5);
     }},
};

}  // namespace

// The fixture holds no state, since each case builds its own objects. The cases therefore do not
// depend on their order.
class TBadInputTest : public ::testing::TestWithParam<TBadInputCase>
{};

TEST_P(TBadInputTest, SetterOutcome)
{
    // The checks inside the case report failures themselves, and an exception that a case does not
    // catch is reported by GoogleTest as a failure of that case alone.
    GetParam().Check();
}

// Makes one test of each row and names it after the row, so a failure shows the bad value at once
// and a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Dsp, TBadInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });
