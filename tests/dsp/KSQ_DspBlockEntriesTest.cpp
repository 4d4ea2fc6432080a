// The block entries the plug-in's block passes rely on, each against its single-sample form, bit for bit:
// the compressor's block of detector samples, the mono resampler's fused down/up pass with and without
// shaping, and the high-pass noise offsets reserved for a block.
#include "dsp/KSQ_Approximations.h"
#include "dsp/KSQ_DspFilterSimple.h"
#include "dsp/KSQ_DspLightweightDynamics.h"
#include "dsp/KSQ_DspUpDownsampling.h"
#include "dsp/KSQ_DspWaveshaper.h"
#include "dsp/KSQ_Simd.h"
#include "support/KSQ_TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
/** The plug-in's start-up settings. */
void ApplyDefaults(TLightweightSoftKneeCompressor& c)
{
    // Sample rate is not set here: callers set it first, and a test that wants another ratio has
    // to set it after this call, which would otherwise put 4.0 back.
    c.SetAttack(15.0);
    c.SetRelease(75.0);
    c.SetThreshold_dB(-10.0);
    c.SetRatio(4.0);
    c.SetKnee_dB(2.0);
    c.SetMakeUpGain_dB(6.0);
}

/** The plug-in's normalised shaping polynomial. */
const TCubicShaper kPluginShaper{0.999400556f, 0.00199640496f, -0.000398921955f};

// Every form of the block entry (SSE2, and the AVX2 one where the processor runs it) against single
// samples: at the start-up settings, and expanding (ratio 0.1) on a quiet input, where the curve's exponent
// reaches the clamp of the power of two.
TEST(DspBlockEntries, CompressorBlockEqualsSingleSamples)
{
    // A peak of 1e-12 is far below the threshold yet still an ordinary normal float, so narrowing
    // the noise to 32 bits keeps a real signal instead of rounding it to zero.
    const struct
    {
        const char* Name;
        double Ratio;
        double Peak;
    } kSettings[] = {
        {"start-up", 4.0, 0.8},
        {"expanding, quiet", 0.1, 1e-12},
    };
    // Two guards work together for the wide form: this run-time answer keeps it off processors
    // that cannot execute it, and the #if further down keeps the calls out of builds that do not
    // have it.
    const bool wide = KSQ_WidePathAvailable();
    if (!wide)
        std::printf("note: no AVX2 here (or not in this build): the wide block entry is not run\n");
    // The short counts give every remainder that groups of two or four samples can leave,
    // including blocks smaller than one group. 64 divides evenly, while 511 = 127 * 4 + 3 ends a
    // long run with three samples over.
    for (const auto& setting : kSettings)
        for (int count : {1, 2, 3, 4, 5, 6, 7, 64, 511})
        {
            SCOPED_TRACE(std::string(setting.Name) + ", " + std::to_string(count) + " samples");
            const std::vector<double> in =
                KSQ_Test::WhiteNoise<double>(static_cast<std::size_t>(count), setting.Peak, 3);
            // The noise is rounded to float first and then widened again, so the 32-bit and 64-bit
            // forms receive exactly the same values. Feeding the unrounded doubles to the 64-bit
            // form would make a bit-for-bit match with the single-sample reference impossible.
            std::vector<float> in32(in.begin(), in.end());
            const std::vector<double> in64(in32.begin(), in32.end());
            TLightweightSoftKneeCompressor single;
            // Each form gets its own compressor because the envelope carries over from sample to
            // sample; a shared object would start the second form from the first one's final peak.
            TLightweightSoftKneeCompressor blocks[4];  // 64-bit, 32-bit, wide 64-bit, wide 32-bit
            for (auto* c : {&single, &blocks[0], &blocks[1], &blocks[2], &blocks[3]})
            {
                c->SetSampleRate(88200.0);
                ApplyDefaults(*c);
                c->SetRatio(setting.Ratio);
            }
            std::vector<double> want(in.size());
            for (int k = 0; k < count; ++k)
            {
                // The factor is read after the sample has gone in, so want[k] already includes the
                // effect of sample k. The block entry must use the same alignment, not the factor
                // from before the sample.
                single.InputSample(static_cast<double>(in32[k]));
                want[k] = single.GainReductionFactor();
            }
            std::vector<std::vector<double>> got(4, std::vector<double>(in.size()));
            blocks[0].InputSampleBlock(in64.data(), got[0].data(), count);
            blocks[1].InputSampleBlock(in32.data(), got[1].data(), count);
#if KSQ_WIDE_PATH
            if (wide)
            {
                blocks[2].InputSampleBlockWide(in64.data(), got[2].data(), count);
                blocks[3].InputSampleBlockWide(in32.data(), got[3].data(), count);
            }
#endif
            // Without the wide path only forms 0 and 1 are compared, since got[2] and got[3] still
            // hold their initial zeros.
            for (int form = 0; form < (wide ? 4 : 2); ++form)
            {
                SCOPED_TRACE(form);
                for (int k = 0; k < count; ++k)
                    ASSERT_TRUE(KSQ_Test::SameBits(got[form][k], want[k])) << k;
                // The state left behind matters as much as the output: the last factor and the
                // peak must equal those of the single-sample run, so that a following call
                // continues from the same point.
                EXPECT_TRUE(KSQ_Test::SameBits(blocks[form].GainReductionFactor(), want.back()));
                EXPECT_TRUE(KSQ_Test::SameBits(blocks[form].Peak(), single.Peak()));
            }
        }
}

// Checks one combined call against separate Downsample and Upsample calls on a twin object with
// the same settings and history, in 32 and 64 bits.
TEST(DspBlockEntries, FusedDownUpEqualsSingleSamples)
{
    // The two directions may have different lengths, and either may be empty. With 7 down and 3
    // up, the call reads 14 samples to write 7 and reads 3 to write 6.
    const struct
    {
        int Down, Up;
        bool Shaped;
    } kCases[] = {
        {0, 5, true}, {5, 0, false}, {7, 3, true}, {3, 7, false}, {256, 256, true}, {1, 1, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.Down) + " down, " + std::to_string(c.Up) + " up");
        const std::vector<double> down = KSQ_Test::WhiteNoise<double>(static_cast<std::size_t>(2 * c.Down), 0.5, 5);
        const std::vector<double> up = KSQ_Test::WhiteNoise<double>(static_cast<std::size_t>(c.Up), 0.5, 6);
        const TCubicShaper* shaper = c.Shaped ? &kPluginShaper : nullptr;
        for (bool is64 : {false, true})
        {
            SCOPED_TRACE(is64 ? "64" : "32");
            TKSQUpDownsampling fused, single;
            // The warm-up leaves the filters with non-zero states, so the comparison also covers
            // picking up existing state and not just a start from silence.
            for (auto* r : {&fused, &single})
            {
                r->SetOrder(4);
                r->SetFactor(2);
                r->SetTransitionBandwidth(0.98);
                r->SetSampleRate(44100.0);
                // Some history first, the same in both.
                for (int i = 0; i < 10; ++i)
                {
                    float o[2];
                    r->Upsample32(0.1f * static_cast<float>(i), o);
                    r->Downsample32(o);
                }
            }
            std::vector<double> downWant(c.Down), upWant(2 * c.Up), downGot(c.Down), upGot(2 * c.Up);
            if (is64)
            {
                // The reference finishes all downsampling before it starts upsampling. The
                // combined call must give these same values in whatever order it does the work.
                for (int i = 0; i < c.Down; ++i)
                    downWant[i] = single.Downsample64(&down[2 * i]);
                for (int i = 0; i < c.Up; ++i)
                {
                    single.Upsample64(up[i], &upWant[2 * i]);
                    // Shaping is applied to each finished output and is never fed back into the
                    // resampler, so the filter state is the same with or without a shaper.
                    if (shaper != nullptr)
                        for (int k = 0; k < 2; ++k)
                            upWant[2 * i + k] = shaper->Process64(upWant[2 * i + k]);
                }
                TKSQUpDownsampling::DownUpBlock64(fused, down.data(), downGot.data(), c.Down, up.data(), upGot.data(),
                                                  c.Up, shaper);
            }
            else
            {
                const std::vector<float> down32(down.begin(), down.end()), up32(up.begin(), up.end());
                std::vector<float> downOut(c.Down), upOut(2 * c.Up);
                for (int i = 0; i < c.Down; ++i)
                    downWant[i] = single.Downsample32(&down32[2 * i]);
                for (int i = 0; i < c.Up; ++i)
                {
                    float o[2];
                    single.Upsample32(up32[i], o);
                    for (int k = 0; k < 2; ++k)
                        upWant[2 * i + k] = shaper != nullptr ? shaper->Process32(o[k]) : o[k];
                }
                TKSQUpDownsampling::DownUpBlock32(fused, down32.data(), downOut.data(), c.Down, up32.data(),
                                                  upOut.data(), c.Up, shaper);
                // Widening float to double is exact, so both widths can share the comparison below
                // without loosening it.
                downGot.assign(downOut.begin(), downOut.end());
                upGot.assign(upOut.begin(), upOut.end());
            }
            for (int i = 0; i < c.Down; ++i)
                ASSERT_TRUE(KSQ_Test::SameBits(downGot[i], downWant[i])) << "down " << i;
            for (int i = 0; i < 2 * c.Up; ++i)
                ASSERT_TRUE(KSQ_Test::SameBits(upGot[i], upWant[i])) << "up " << i;
        }
    }
}

// A reservation of n offsets must hand out the next n states of the shared sequence and leave the
// sequence at the last of them.
TEST(DspBlockEntries, ReservedNoiseOffsetsFollowTheMap)
{
    // From states off the map's cycles (any 32-bit value) and on them, short and long reservations.
    const std::uint32_t kStarts[] = {0u, 1u, 0xFFFFFFFFu, 0x12345678u, 0x20000000u, 0x2000005Du, 0x200001FFu};
    for (std::uint32_t start : kStarts)
        for (int count : {1, 7, 64, 65, 512, 1500})
        {
            SCOPED_TRACE(std::to_string(start) + ", " + std::to_string(count));
            TFirstOrderLowcutFilter::SetNoiseState(start);
            std::vector<float> got(static_cast<std::size_t>(count));
            TFirstOrderLowcutFilter::ReserveNoiseOffsets(got.data(), count);
            std::uint32_t state = start;
            for (int i = 0; i < count; ++i)
            {
                state = TFirstOrderLowcutFilter::NextNoiseState(state);
                // An offset is the state's own 32 bits read as a float, so the comparison is made
                // on the bits and not on the tiny numeric values.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), state) << i;
            }
            // Ending on the last state handed out lets the next reservation carry on without
            // repeating or skipping a step.
            EXPECT_EQ(TFirstOrderLowcutFilter::NoiseState(), state);
        }
}
}  // namespace
