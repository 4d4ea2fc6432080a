/*
 * Drives an up- and down-sampler through its settings, its one-sample calls and its mono and
 * stereo block passes, and checks the results against twin filters, designed magnitudes or the
 * one-sample calls. Filter(0) works on the way up and Filter(1) on the way down; both keep state
 * between calls, so a comparison is valid only if the two converters get the same settings first
 * and then the same samples in the same order. The chain helpers put a gain of one half between
 * the two passes in place of real processing. Where two paths are compared, equality is bit for
 * bit, so a reordered floating-point operation in one of them fails the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/KSQ_DspFilterButterworth.h"
#include "dsp/KSQ_DspUpDownsampling.h"
#include "support/KSQ_TestSignals.h"

using KSQ_Test::IsDenormal;
using KSQ_Test::SameBits;

namespace {

/** The plug-in's per-channel settings, in its order. */
void ConfigurePlugin(TKSQUpDownsampling& r, double hostRate = 44100.0, std::int32_t order = 4, std::int32_t factor = 2)
{
    r.SetOrder(order);
    r.SetFactor(factor);
    // The share of the usable band that the filters pass: the cutoff becomes 0.98 · hostRate / (2
    // · factor), for example 0.98 · 44100 / 4 = 10804.5 Hz with factor 2.
    r.SetTransitionBandwidth(0.98);
    r.SetSampleRate(hostRate);
}

// Gives access to TanW0 and StateValue of the concrete filter. The cast to a reference throws
// std::bad_cast if the converter holds another filter class, so a test cannot go on with a wrong
// type.
const TButterworthLowPassFilter& LowPass(const TKSQUpDownsampling& r, int index)
{
    return dynamic_cast<const TButterworthLowPassFilter&>(r.Filter(index));
}

/** Up-samples, lets a caller touch the oversampled pair, down-samples; one host sample at a time. */
template <typename T>
std::vector<T> PerSampleChain(TKSQUpDownsampling& r, const std::vector<T>& input)
{
    std::vector<T> out(input.size());
    // Sized once from the current factor, so the converter must be configured before the call and
    // its factor must stay the same during it.
    std::vector<T> group(static_cast<std::size_t>(r.Factor()));
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        // The choice is made at compile time by sample size: float goes through the 32-bit calls,
        // and a wider type through the 64-bit ones.
        if constexpr (sizeof(T) == 4)
        {
            r.Upsample32(input[i], group.data());
            for (T& s : group)
                s = s * T(0.5);  // stands for the plug-in's gain
            out[i] = r.Downsample32(group.data());
        }
        else
        {
            r.Upsample64(input[i], group.data());
            for (T& s : group)
                s = s * T(0.5);
            out[i] = r.Downsample64(group.data());
        }
    }
    return out;
}

/** The same through the block passes, in chunks of varying size. */
template <typename T>
std::vector<T> BlockChain(TKSQUpDownsampling& r, const std::vector<T>& input, std::uint64_t seed)
{
    std::vector<T> out(input.size());
    const std::size_t factor = static_cast<std::size_t>(r.Factor());
    // Room for the largest chunk, 512 host samples, each of which becomes factor oversampled
    // values. A larger chunk size below needs a larger buffer here.
    std::vector<T> over(512 * factor);
    KSQ_Test::TNoise sizes(seed);
    const std::size_t firstSizes[] = {1, 2, 3, 512};  // the edges of the lane pipeline first
    for (std::size_t i = 0, chunk = 0; i < input.size(); ++chunk)
    {
        // After the four fixed sizes the remainder plus one gives 1 to 512, never 0. The minimum
        // on the next line cuts the last chunk to what is left, so the pointers stay inside both
        // vectors.
        const std::size_t wanted = chunk < 4 ? firstSizes[chunk] : 1 + sizes.NextBits() % 512;
        const std::size_t n = std::min(wanted, input.size() - i);
        const auto count = static_cast<std::int32_t>(n);
        if constexpr (sizeof(T) == 4)
        {
            r.UpsampleBlock32(input.data() + i, over.data(), count);
            for (std::size_t k = 0; k < n * factor; ++k)
                over[k] = over[k] * T(0.5);
            r.DownsampleBlock32(over.data(), out.data() + i, count);
        }
        else
        {
            r.UpsampleBlock64(input.data() + i, over.data(), count);
            for (std::size_t k = 0; k < n * factor; ++k)
                over[k] = over[k] * T(0.5);
            r.DownsampleBlock64(over.data(), out.data() + i, count);
        }
        i += n;
    }
    return out;
}

template <typename T>
void ExpectSameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    // The size check comes first because the loop indexes both vectors by the length of a. A
    // failing ASSERT leaves only this helper; the calling test carries on with its next statement.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(SameBits(a[i], b[i])) << "sample " << i << ": " << a[i] << " vs " << b[i];
}

// Compares what the filters remember, not what they put out, so a difference that would only show
// in later samples is caught too. The loop runs to the order of a, so b needs the same order.
void ExpectSameStates(const TKSQUpDownsampling& a, const TKSQUpDownsampling& b)
{
    for (int f = 0; f < 2; ++f)
        for (std::uint32_t i = 0; i < LowPass(a, f).Order(); ++i)
            ASSERT_TRUE(SameBits(LowPass(a, f).StateValue(i), LowPass(b, f).StateValue(i))) << f << "/" << i;
}

}  // namespace

TEST(UpDownsampling, ConstructionDefaults)
{
    TKSQUpDownsampling r;
    EXPECT_EQ(r.Factor(), 1);
    EXPECT_EQ(r.Order(), 2);
    EXPECT_EQ(r.TransitionBandwidth(), 0.99);
    EXPECT_EQ(r.SampleRate(), 44100.0);
    EXPECT_EQ(r.FilterClass(), TButterworthLowPassFilter::OrderClass());
    for (int f = 0; f < 2; ++f)
    {
        EXPECT_EQ(r.Filter(f).Order(), 2u);
        // With factor 1 the cutoff is 0.99 of the host's Nyquist frequency: 0.99 · 22050 = 21829.5
        // Hz.
        EXPECT_DOUBLE_EQ(r.Filter(f).Frequency(), 21829.5);
    }
}

TEST(UpDownsampling, FilterSettingsFollowTheHostRate)
{
    struct TCase
    {
        double HostRate, Cutoff;
    };
    for (const TCase& c : {TCase{44100.0, 10804.5}, TCase{48000.0, 11760.0}, TCase{96000.0, 23520.0}})
    {
        SCOPED_TRACE(c.HostRate);
        TKSQUpDownsampling r;
        ConfigurePlugin(r);
        float pair[2];
        r.Upsample32(0.7f, pair);  // leave some state behind
        r.Downsample32(pair);
        r.SetSampleRate(c.HostRate);
        for (int f = 0; f < 2; ++f)
        {
            // The filters are told the host rate even though they run on the oversampled stream.
            // Their cutoff is divided by the factor to match: 10804.5 Hz at 44100 acts as 21609 Hz
            // on samples that come at 88200.
            EXPECT_EQ(r.Filter(f).SampleRate(), c.HostRate);
            EXPECT_NEAR(r.Filter(f).Frequency(), c.Cutoff, 1e-9);
            EXPECT_EQ(r.Filter(f).Order(), 4u);
            // Cutoff over rate is 0.98 / 4 = 0.245 for each of the three hosts, for example 11760
            // / 48000, so the prewarped tangent does not depend on the host rate.
            EXPECT_NEAR(LowPass(r, f).TanW0(), std::tan(0.245 * 3.14159265358979323846), 1e-12);
            // The 44100 case sets the rate that is already in force, so it is no change and
            // nothing is demanded of the filter states there.
            if (c.HostRate != 44100.0)
            {
                for (std::uint32_t i = 0; i < 4; ++i)
                    EXPECT_EQ(LowPass(r, f).StateValue(i), 0.0);  // cleared by the change
            }
        }
    }
}

TEST(UpDownsampling, OrderSetsBothFiltersAndIsLimited)
{
    TKSQUpDownsampling r;
    ConfigurePlugin(r);
    r.SetOrder(7);
    EXPECT_EQ(r.Filter(0).Order(), 7u);
    EXPECT_EQ(r.Filter(1).Order(), 7u);
    // A request above the limit is reduced to 64 and not ignored: the filters move from 7 to 64.
    r.SetOrder(100);
    EXPECT_EQ(r.Filter(0).Order(), 64u);
    EXPECT_EQ(r.Filter(1).Order(), 64u);
}

TEST(UpDownsampling, ConstantSettles)
{
    TKSQUpDownsampling r;
    ConfigurePlugin(r);
    float pair[2] = {};
    for (int i = 0; i < 2000; ++i)
        r.Upsample32(1.0f, pair);
    // Both samples of the pair settle at the input value, so up-sampling has unit gain for a
    // constant and the caller need not scale by the factor.
    EXPECT_NEAR(pair[0], 1.0f, 1e-6f);
    EXPECT_NEAR(pair[1], 1.0f, 1e-6f);

    const float group[2] = {0.25f, 0.25f};
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
        y = r.Downsample32(group);
    // The same holds on the way down: the group is filtered and decimated, not summed, as a sum of
    // the two would settle at 0.5.
    EXPECT_NEAR(y, 0.25f, 1e-6f);
}

TEST(UpDownsampling, FactorOneIsOneFilterCallWithPositiveOffset)
{
    TKSQUpDownsampling r;
    r.SetSampleRate(48000.0);
    TButterworthLowPassFilter twinUp(2), twinDown(2);
    // The twins take over the filters after the sample rate is set and before the first sample.
    // From then on each twin has to see exactly the input of its counterpart, or the states drift
    // apart and the bits differ.
    twinUp.Assign(r.Filter(0));
    twinDown.Assign(r.Filter(1));
    const auto input = KSQ_Test::WhiteNoise<double>(1000, 1.0, 8);
    for (double x : input)
    {
        // The 42 is a marker in the slot that factor 1 must leave untouched.
        double up[2] = {0.0, 42.0};
        r.Upsample64(x, up);
        ASSERT_TRUE(SameBits(up[0], twinUp.ProcessSample64(x + 1e-34)));
        ASSERT_EQ(up[1], 42.0);  // one sample per input sample
        ASSERT_TRUE(SameBits(r.Downsample64(up), twinDown.ProcessSample64(up[0] + 1e-34)));
    }
}

TEST(UpDownsampling, PassbandSineKeepsItsLevelAndAliasIsRejected)
{
    TKSQUpDownsampling r;
    ConfigurePlugin(r);
    const auto sine = KSQ_Test::Sine<float>(44100, 1000.0, 44100.0, 0.5);
    std::vector<float> out(sine.size());
    for (std::size_t i = 0; i < sine.size(); ++i)
    {
        float pair[2];
        r.Upsample32(sine[i], pair);
        out[i] = r.Downsample32(pair);
    }
    EXPECT_NEAR(20.0 * std::log10(KSQ_Test::SecondHalfRms(out) / KSQ_Test::SecondHalfRms(sine)), 0.0, 0.01);

    // 30 kHz at the doubled rate is above the host's Nyquist: the down-sampler's filter attenuates it
    // by its designed magnitude (about -21 dB for order 4) before the group is decimated.
    TKSQUpDownsampling d;
    // A second converter, so that the state left by the sine above does not enter the measurement.
    ConfigurePlugin(d);
    // One second at the doubled rate. After decimation the tone folds to 44100 - 30000 = 14100 Hz,
    // but its RMS stays that of the filtered signal, so the ratio of the levels still shows the
    // filter's gain.
    const auto high = KSQ_Test::Sine<float>(88200, 30000.0, 88200.0, 1.0);
    std::vector<float> decimated(high.size() / 2);
    for (std::size_t i = 0; i < decimated.size(); ++i)
        decimated[i] = d.Downsample32(&high[2 * i]);
    // The filters' own rate is the base rate, so 30 kHz of the doubled rate is 15 kHz for them.
    const double designed = std::sqrt(d.Filter(1).MagnitudeSquared(15000.0));
    // The designed magnitude is about 0.08, which guards against a setting under which the
    // comparison below would pass without real attenuation.
    EXPECT_LT(designed, 0.1);
    EXPECT_NEAR(KSQ_Test::SecondHalfRms(decimated) / KSQ_Test::SecondHalfRms(high), designed, 0.01);
}

TEST(UpDownsampling, TenSecondsOfSilenceStayAtOffsetLevel)
{
    TKSQUpDownsampling r32, r64;
    ConfigurePlugin(r32);
    ConfigurePlugin(r64);
    // 441000 host samples are ten seconds at 44100 Hz. An offset of the size 1e-34 lies well above
    // the smallest normal float, about 1.2e-38, yet far below the 1e-20 allowed for the output.
    for (int i = 0; i < 441000; ++i)
    {
        float p32[2];
        double p64[2];
        r32.Upsample32(0.0f, p32);
        r64.Upsample64(0.0, p64);
        const float y32 = r32.Downsample32(p32);
        const double y64 = r64.Downsample64(p64);
        ASSERT_FALSE(IsDenormal(y32) || IsDenormal(p32[0]) || IsDenormal(p32[1])) << i;
        ASSERT_FALSE(IsDenormal(y64) || IsDenormal(p64[0]) || IsDenormal(p64[1])) << i;
        ASSERT_LT(std::fabs(y32), 1e-20f);
    }
    for (const TKSQUpDownsampling* r : {&r32, &r64})
        for (int f = 0; f < 2; ++f)
            for (std::uint32_t i = 0; i < 4; ++i)
                EXPECT_FALSE(IsDenormal(LowPass(*r, f).StateValue(i))) << f << "/" << i;
}

TEST(UpDownsampling, BlockPassesBitIdenticalToPerSampleCalls)
{
    struct TCase
    {
        const char* Name;
        std::int32_t Order, Factor;
    };
    // The plug-in's settings run in lanes; the others take the general path.
    const TCase cases[] = {
        {"Order4Factor2", 4, 2}, {"Order3Factor2", 3, 2}, {"Order4Factor3", 4, 3}, {"Order2Factor1", 2, 1}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const auto input32 = KSQ_Test::WhiteNoise<float>(50000, 1.0, 21);
        const auto input64 = KSQ_Test::WhiteNoise<double>(50000, 1.0, 22);
        TKSQUpDownsampling a32, b32, a64, b64;
        // The a converters run sample by sample and the b converters in blocks. Each precision has
        // its own pair, so no state is shared between the comparisons.
        for (TKSQUpDownsampling* r : {&a32, &b32, &a64, &b64})
            ConfigurePlugin(*r, 44100.0, c.Order, c.Factor);
        // C++ leaves open which argument is evaluated first; that does not matter here because the
        // two chains work on separate converters.
        ExpectSameBits(BlockChain(b32, input32, 31), PerSampleChain(a32, input32));
        ExpectSameBits(BlockChain(b64, input64, 32), PerSampleChain(a64, input64));
        ExpectSameStates(a32, b32);
        ExpectSameStates(a64, b64);
        // Per-sample calls continue where the block passes left the states.
        const auto more = KSQ_Test::WhiteNoise<float>(100, 1.0, 23);
        ExpectSameBits(PerSampleChain(b32, more), PerSampleChain(a32, more));
    }
}

TEST(UpDownsampling, StereoLanesEqualTwoMonoChannels)
{
    TCubicShaper shaper;
    shaper.C1 = 0.999400556f;
    shaper.C2 = 0.00199640496f;
    shaper.C3 = -0.000398921955f;
    for (std::int32_t order : {4, 5})
    {
        const TCubicShaper* shapes[] = {nullptr, &shaper};
        for (const TCubicShaper* shape : shapes)
        {
            SCOPED_TRACE(order);
            SCOPED_TRACE(shape ? "shaped" : "plain");
            const std::size_t frames = 30000;
            const auto left32 = KSQ_Test::WhiteNoise<float>(frames, 1.0, 41);
            // The right channel has another seed and a lower level than the left, so swapped or
            // mixed lanes cannot go unnoticed.
            const auto right32 = KSQ_Test::WhiteNoise<float>(frames, 0.3, 42);
            const auto left64 = KSQ_Test::WhiteNoise<double>(frames, 1.0, 43);
            const auto right64 = KSQ_Test::WhiteNoise<double>(frames, 0.3, 44);
            TKSQUpDownsampling monoL32, monoR32, monoL64, monoR64, stL32, stR32, stL64, stR64;
            for (TKSQUpDownsampling* r : {&monoL32, &monoR32, &monoL64, &monoR64, &stL32, &stR32, &stL64, &stR64})
                ConfigurePlugin(*r, 44100.0, order);

            std::vector<float> mono32Out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
            std::vector<double> mono64Out[2] = {std::vector<double>(frames), std::vector<double>(frames)};
            for (std::size_t i = 0; i < frames; ++i)
            {
                float l[2], r[2];
                monoL32.Upsample32(left32[i], l);
                monoR32.Upsample32(right32[i], r);
                double l64[2], r64[2];
                monoL64.Upsample64(left64[i], l64);
                monoR64.Upsample64(right64[i], r64);
                for (int k = 0; k < 2; ++k)
                {
                    // The shaper acts on the oversampled samples before the gain, as the stereo
                    // up-sampling pass does with the shape it is given. The curve is not linear,
                    // so the reverse order would give other values. A null shape means no shaping.
                    if (shape)
                    {
                        l[k] = shape->Process32(l[k]);
                        r[k] = shape->Process32(r[k]);
                        l64[k] = shape->Process64(l64[k]);
                        r64[k] = shape->Process64(r64[k]);
                    }
                    l[k] *= 0.5f;  // stands for the gain of the frame's k-th detector sample
                    r[k] *= 0.5f;
                    l64[k] *= 0.5;
                    r64[k] *= 0.5;
                }
                mono32Out[0][i] = monoL32.Downsample32(l);
                mono32Out[1][i] = monoR32.Downsample32(r);
                mono64Out[0][i] = monoL64.Downsample64(l64);
                mono64Out[1][i] = monoR64.Downsample64(r64);
            }

            std::vector<float> st32Out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
            std::vector<double> st64Out[2] = {std::vector<double>(frames), std::vector<double>(frames)};
            // Four values per host frame, two channels times two oversampled samples, for up to
            // 256 frames in a chunk.
            std::vector<float> over32(4 * 256);
            std::vector<double> over64(4 * 256);
            KSQ_Test::TNoise sizes(45);
            for (std::size_t i = 0; i < frames;)
            {
                const std::size_t n = std::min<std::size_t>(1 + sizes.NextBits() % 256, frames - i);
                const auto count = static_cast<std::int32_t>(n);
                TKSQUpDownsampling::UpsampleStereoBlock32(stL32, stR32, &left32[i], &right32[i], over32.data(), count,
                                                          shape);
                TKSQUpDownsampling::UpsampleStereoBlock64(stL64, stR64, &left64[i], &right64[i], over64.data(), count,
                                                          shape);
                // All values get the same gain, so this loop does not depend on how channels and
                // samples are arranged in the buffer.
                for (std::size_t k = 0; k < 4 * n; ++k)
                {
                    over32[k] *= 0.5f;
                    over64[k] *= 0.5;
                }
                TKSQUpDownsampling::DownsampleStereoBlock32(stL32, stR32, over32.data(), &st32Out[0][i], &st32Out[1][i],
                                                            count);
                TKSQUpDownsampling::DownsampleStereoBlock64(stL64, stR64, over64.data(), &st64Out[0][i], &st64Out[1][i],
                                                            count);
                i += n;
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                SCOPED_TRACE(ch);
                ExpectSameBits(st32Out[ch], mono32Out[ch]);
                ExpectSameBits(st64Out[ch], mono64Out[ch]);
            }
            ExpectSameStates(stL32, monoL32);
            ExpectSameStates(stR64, monoR64);
        }
    }
}

TEST(UpDownsampling, AssignCopiesSettingsAndFilters)
{
    TKSQUpDownsampling source, dest;
    ConfigurePlugin(source, 48000.0);
    float pair[2];
    // Puts non-zero history into the source before the copy. Without it both converters would
    // start from cleared filters, and the comparison at the end could not tell whether the states
    // were copied.
    source.Upsample32(0.5f, pair);
    dest.Assign(source);
    EXPECT_EQ(dest.Factor(), 2);
    EXPECT_EQ(dest.Order(), 4);
    EXPECT_EQ(dest.TransitionBandwidth(), 0.98);
    EXPECT_EQ(dest.SampleRate(), 48000.0);
    EXPECT_EQ(dest.Filter(0).Frequency(), source.Filter(0).Frequency());
    float a[2], b[2];
    // After the copy the two are independent: each gets the same next sample once, and equal bits
    // show that coefficients and history of the up-sampling filter came across.
    source.Upsample32(0.25f, a);
    dest.Upsample32(0.25f, b);
    EXPECT_TRUE(SameBits(a[0], b[0]) && SameBits(a[1], b[1]));
}
