/*
 * Checks the in-place pixel resamplers and the small number helpers of the GUI code: curve
 * mapping, glyph choice, frame offsets and angles. The resample tests fill a buffer with a known
 * pattern, keep an untouched copy, run one resampler on the rows and compare each byte with a
 * value worked out from the copy. The copy is needed because source and result share one buffer.
 * The helper tests call plain functions on tables or short lists of inputs, with NaN, infinity and
 * a zero divisor among them.
 */
#include "gui/KSQ_GuiCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {
// Pixel rows with a guard of 3 bytes after every row, so a write past a row's end shows.
struct TTestPixels
{
    static constexpr int kGuardBytes = 3;
    static constexpr std::uint8_t kGuard = 0xA5;

    // Keep these declared before Bytes: members are initialised in declaration order, and the size
    // of Bytes comes from RowBytes(), which reads Width and Bpp.
    int Width, Height, Bpp;
    std::vector<std::uint8_t> Bytes;

    // Starts with the guard value everywhere and then overwrites the pixel bytes alone, so the 3
    // bytes after each row keep 0xA5. The pattern depends on x, y and the byte, so a value taken
    // from a neighbouring pixel shows: byte 0 is 11 at (0, 0), 48 at (1, 0) and 112 at (0, 1).
    TTestPixels(int w, int h, int bpp) : Width(w), Height(h), Bpp(bpp), Bytes(RowBytes() * h, kGuard)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < bpp; ++b)
                    At(x, y)[b] = static_cast<std::uint8_t>((x * 37 + y * 101 + b * 59 + 11) % 256);
    }
    std::ptrdiff_t RowBytes() const { return static_cast<std::ptrdiff_t>(Width) * Bpp + kGuardBytes; }
    std::uint8_t* At(int x, int y) { return Bytes.data() + y * RowBytes() + x * Bpp; }
    const std::uint8_t* At(int x, int y) const { return Bytes.data() + y * RowBytes() + x * Bpp; }
    TGuiPixelRows Rows() { return {Bytes.data(), RowBytes(), Width, Height, Bpp}; }
    // Looks at the guards alone; a write that runs on into the next row's pixels has to be caught
    // by the byte comparison in the tests.
    bool GuardsIntact() const
    {
        for (int y = 0; y < Height; ++y)
            for (int i = 0; i < kGuardBytes; ++i)
                if (Bytes[y * RowBytes() + Width * Bpp + i] != kGuard)
                    return false;
        return true;
    }
};

using TResampler = void (*)(const TGuiPixelRows&);

// A factor other than 2 or 3 gets the 4x version, so callers must pass 2, 3 or 4. The same holds
// for Upsampler.
TResampler Downsampler(int k)
{
    return k == 2 ? Downsample2xPixels : k == 3 ? Downsample3xPixels : Downsample4xPixels;
}
TResampler Upsampler(int k)
{
    return k == 2 ? Upsample2xPixels : k == 3 ? Upsample3xPixels : Upsample4xPixels;
}

struct TResampleCase
{
    const char* Name;
    int Factor, Bpp, Width, Height;
};

constexpr TResampleCase kResampleCases[] = {
    {"FiveByFiveBy2Rgb", 2, 3, 5, 5},                                       // 2 x 2 blocks; row 4 and column 4 stay
    {"FiveByFiveBy2Rgba", 2, 4, 5, 5},                                      // alpha averaged like the colours
    {"FiveByFiveBy3Rgb", 3, 3, 5, 5},                                       // one block: only pixel (0, 0) changes
    {"FiveByFiveBy3Rgba", 3, 4, 5, 5},  {"NineByEightBy4Rgb", 4, 3, 9, 8},  // 2 x 2 blocks, column 8 left over
    {"TallBy4Rgba", 4, 4, 4, 13},                                           // one column of three blocks
    {"NarrowerThanFactor", 3, 3, 2, 7},                                     // no whole block: nothing changes
};

class TGuiResampleTest : public ::testing::TestWithParam<TResampleCase>
{};

TEST_P(TGuiResampleTest, DownsampleAveragesWholeBlocksIntoTheTopLeft)
{
    const TResampleCase& c = GetParam();
    const TTestPixels original(c.Width, c.Height, c.Bpp);
    TTestPixels pixels = original;
    Downsampler(c.Factor)(pixels.Rows());

    const int k = c.Factor;
    // Integer division drops partial blocks at the right and bottom: 5 / 2 = 2, so a 5 x 5 image
    // has 2 x 2 blocks.
    const int blockCols = c.Width / k, blockRows = c.Height / k;
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
            for (int b = 0; b < c.Bpp; ++b)
            {
                // Bytes outside the shrunken image are expected to keep their old values.
                int expected = original.At(x, y)[b];
                if (x < blockCols && y < blockRows)
                {
                    // At factor 2, pixel (1, 1) averages the source pixels (2..3, 2..3). The sum
                    // is an int because even four bytes can add up to more than 255.
                    int sum = 0;
                    for (int j = 0; j < k; ++j)
                        for (int i = 0; i < k; ++i)
                            sum += original.At(k * x + i, k * y + j)[b];
                    expected = sum / (k * k);
                }
                ASSERT_EQ(pixels.At(x, y)[b], expected) << "x " << x << " y " << y << " byte " << b;
            }
    EXPECT_TRUE(pixels.GuardsIntact());
}

TEST_P(TGuiResampleTest, UpsampleFillsEachBlockWithItsTopLeftPixel)
{
    const TResampleCase& c = GetParam();
    const TTestPixels original(c.Width, c.Height, c.Bpp);
    TTestPixels pixels = original;
    Upsampler(c.Factor)(pixels.Rows());

    const int k = c.Factor;
    const int blockCols = c.Width / k, blockRows = c.Height / k;
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
            for (int b = 0; b < c.Bpp; ++b)
            {
                // At factor 2 on 5 x 5, pixel (3, 2) takes the original (1, 1), while row 4 and
                // column 4 stay. The original (1, 1) itself lies in the block filled from (0, 0),
                // so a resampler that overwrites a source pixel before reading it fails here.
                const bool inBlocks = x < blockCols * k && y < blockRows * k;
                const int expected = inBlocks ? original.At(x / k, y / k)[b] : original.At(x, y)[b];
                ASSERT_EQ(pixels.At(x, y)[b], expected) << "x " << x << " y " << y << " byte " << b;
            }
    EXPECT_TRUE(pixels.GuardsIntact());
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Gui, TGuiResampleTest, ::testing::ValuesIn(kResampleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TGuiResampleTest, AveragesTruncate)
{
    struct TCase
    {
        const char* Name;
        int Factor;
        std::vector<std::uint8_t> Values;  // one byte per pixel position of the block, all three bytes alike
        std::uint8_t Expected;
    };
    // The all-255 block adds up to 1020, too much for a byte, and must still give 1020 / 4 = 255.
    // The 4 x 4 block gives 31 / 16 = 1.94, cut to 1 where rounding would give 2.
    const TCase cases[] = {
        {"TwoByTwo1112", 2, {1, 1, 1, 2}, 1},                      // 5 >> 2
        {"ThreeByThreeSum17", 3, {1, 1, 1, 2, 2, 2, 2, 3, 3}, 1},  // 17 / 9
        {"FourByFourSum31", 4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 16}, 1},
        {"TwoByTwoAllMax", 2, {255, 255, 255, 255}, 255},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TTestPixels pixels(c.Factor, c.Factor, 3);
        // Values run row by row: at factor 3, i = 5 is pixel (2, 1).
        for (int i = 0; i < c.Factor * c.Factor; ++i)
            for (int b = 0; b < 3; ++b)
                pixels.At(i % c.Factor, i / c.Factor)[b] = c.Values[i];
        Downsampler(c.Factor)(pixels.Rows());
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(pixels.At(0, 0)[b], c.Expected);
    }
}

TEST(TGuiResampleTest, UpThenDownGivesBackTheTopLeftPixels)
{
    for (int k : {2, 3, 4})
        for (int bpp : {3, 4})
        {
            SCOPED_TRACE("factor " + std::to_string(k) + ", " + std::to_string(bpp) + " bytes");
            // Leaves spare columns and rows beside at least 4 x 3 whole blocks: factor 3 gives 13
            // x 11 pixels. After upsampling, a block holds k * k equal pixels, so its average is
            // exact and the round trip loses nothing.
            const TTestPixels original(4 * k + 1, 3 * k + 2, bpp);
            TTestPixels pixels = original;
            Upsampler(k)(pixels.Rows());
            // Without this check two resamplers that do nothing would pass, since the loops below
            // compare with the original.
            EXPECT_EQ(pixels.At(k - 1, k - 1)[0], original.At(0, 0)[0]);  // the origin's block
            Downsampler(k)(pixels.Rows());
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int b = 0; b < bpp; ++b)
                        ASSERT_EQ(pixels.At(x, y)[b], original.At(x, y)[b]) << "x " << x << " y " << y;
        }
}

TEST(TGuiResampleTest, OtherPixelSizesAreNotSupportedAndLeftAlone)
{
    const TResampler all[] = {Downsample2xPixels, Downsample3xPixels, Downsample4xPixels,
                              Upsample2xPixels,   Upsample3xPixels,   Upsample4xPixels};
    for (int bpp : {1, 2})
        for (TResampler resample : all)
        {
            const TTestPixels original(8, 8, bpp);
            TTestPixels pixels = original;
            try
            {
                resample(pixels.Rows());
                ADD_FAILURE() << "no error for " << bpp << " byte(s) per pixel";
            }
            catch (const EGuiError& e)
            {
                EXPECT_STREQ(e.what(), "not supported");
            }
            // Compares the whole buffer, guards included: the error must come before the first
            // write.
            EXPECT_EQ(pixels.Bytes, original.Bytes);
        }
}

TEST(TGuiCommonTest, AntiAliasFactors)
{
    const std::pair<TGuiAntiAlias, int> cases[] = {{gaaNone, 1},     {gaaLinear2x, 2}, {gaaLinear3x, 3},
                                                   {gaaLinear4x, 4}, {gaaLinear8x, 8}, {gaaLinear16x, 16}};
    for (const auto& [mode, factor] : cases)
        EXPECT_EQ(GuiAntiAliasFactor(mode), factor) << int(mode);
}

TEST(TGuiCommonTest, GlyphFromTravelClampsInFloatingPointFirst)
{
    struct TCase
    {
        const char* Name;
        double Travel;
        int Count, Expected;
    };
    // The frame is travel * count, truncated and held within 0..count - 1. A travel of 1.0 gives
    // 63, one past the last frame, and so needs the upper clamp; a count of zero or less gives 0.
    const TCase cases[] = {
        {"Start", 0.0, 63, 0},
        {"Half", 0.5, 63, 31},  // 31.5 truncated
        {"End", 1.0, 63, 62},   // the last frame covers 62/63..1
        {"JustBelowLastFrame", 61.999 / 63, 63, 61},
        {"SlightlyNegativeTruncatesToZero", -0.01, 63, 0},
        {"FarBelow", -1e30, 63, 0},
        {"FarAbove", 1e30, 63, 62},  // would overflow an int before the clamp
        {"Infinite", INFINITY, 63, 62},
        {"NaN", NAN, 63, 0},
        {"NoFrames", 0.5, 0, 0},
        {"NegativeCount", 0.5, -4, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(GuiGlyphFromTravel(c.Travel, c.Count), c.Expected);
    }
}

TEST(TGuiCommonTest, CurveMapping)
{
    // 2^-1.8 is about 0.287, and 0.5^0.287 = 0.8195. Times 63 that is 51.6, hence frame 51.
    const double exponent = std::exp2(-1.8);  // the threshold knob's curve
    EXPECT_NEAR(GuiMapCurve(0.5, exponent), 0.8195, 1e-4);
    EXPECT_EQ(GuiGlyphFromTravel(GuiMapCurve(0.5, exponent), 63), 51);
    EXPECT_NEAR(GuiUnmapCurve(GuiMapCurve(0.3, exponent), exponent), 0.3, 1e-12);
    EXPECT_EQ(GuiMapCurve(-0.25, 2.0), -0.0625);  // odd symmetry
    EXPECT_EQ(GuiMapCurve(0.0, 0.1), 0.0);
    EXPECT_EQ(GuiUnmapCurve(0.0, 0.1), 0.0);
}

TEST(TGuiCommonTest, FrameOffsetsFormTheProductFirst)
{
    EXPECT_EQ(GuiFrameOffset(3, 7965, 45), 531);
    EXPECT_EQ(GuiFrameOffset(4, 7965, 45), 708);
    EXPECT_EQ(GuiFrameOffset(1, 100, 3), 33);
    EXPECT_EQ(GuiFrameOffset(2, 101, 3), 67);                   // 2 * 101 div 3, not 2 * (101 div 3) = 66
    EXPECT_EQ(GuiFrameOffset(40000, 3000000, 45000), 2666666);  // the product exceeds 32 bits
    EXPECT_EQ(GuiFrameOffset(5, 100, 0), 0);
}

// The centre is (30, 23) and y grows downwards, so (30, 0) is straight up. Angles to the left come
// out negative until GuiWrapDegrees brings them into 0 up to but not including 360.
TEST(TGuiCommonTest, ClockwiseAnglesFromTwelveOClock)
{
    struct TCase
    {
        const char* Name;
        int X, Y;
        double Expected;
    };
    const TCase cases[] = {
        {"Up", 30, 0, 0.0},     {"Right", 60, 23, 90.0}, {"Down", 30, 46, 180.0},
        {"Left", 0, 23, -90.0}, {"Centre", 30, 23, 0.0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_NEAR(GuiClockwiseAngleDeg(c.X, c.Y, 30, 23), c.Expected, 1e-12);
    }
    EXPECT_EQ(GuiWrapDegrees(-135.0), 225.0);
    EXPECT_EQ(GuiWrapDegrees(720.0), 0.0);
    // -1e-20 + 360 rounds to exactly 360 in a double, so adding a full turn is not enough; the
    // result must still be 0.
    EXPECT_EQ(GuiWrapDegrees(-1e-20), 0.0);
    EXPECT_EQ(GuiWrapDegrees(NAN), 0.0);
}
}  // namespace
