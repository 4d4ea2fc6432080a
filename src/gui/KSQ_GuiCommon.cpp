/*
 * Resamples pixel blocks in place and does the arithmetic that links a knob's value, its filmstrip
 * frame and its pointer angle. The resampling entries check the pixel size first and then run one
 * of two templates, instantiated for block sides of 2, 3 and 4. The numeric functions keep no
 * state and catch degenerate counts and non-finite angles themselves, so callers can pass raw
 * results on.
 */
#include "gui/KSQ_GuiCommon.h"

#include <cmath>
#include <numbers>

namespace {
// Widening y and x before multiplying keeps the offset out of int range limits, and a negative
// RowBytes steps upward through bottom-up storage.
std::uint8_t* PixelAt(const TGuiPixelRows& rows, int x, int y) noexcept
{
    return rows.Bits + static_cast<std::ptrdiff_t>(y) * rows.RowBytes +
           static_cast<std::ptrdiff_t>(x) * rows.BytesPerPixel;
}

// Runs before the block loops because their per-pixel arrays hold four bytes at most.
void CheckPixelSize(const TGuiPixelRows& rows)
{
    if (rows.BytesPerPixel != 3 && rows.BytesPerPixel != 4)
        throw EGuiError("not supported");
}

// Sums of a k x k block fit easily: 16 * 16 * 255 < 2^17.
template <int K>
void DownsampleBlocks(const TGuiPixelRows& rows) noexcept
{
    if (rows.Bits == nullptr)
        return;
    const int bpp = rows.BytesPerPixel;
    const int blockRows = rows.Height / K;
    const int blockCols = rows.Width / K;
    for (int y = 0; y < blockRows; ++y)
        for (int x = 0; x < blockCols; ++x)
        {
            unsigned sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < K; ++j)
                for (int i = 0; i < K; ++i)
                {
                    const std::uint8_t* src = PixelAt(rows, K * x + i, K * y + j);
                    for (int b = 0; b < bpp; ++b)
                        sum[b] += src[b];
                }
            // The target is written only after the whole block is summed, since block (0, 0)
            // contains its own target pixel.
            std::uint8_t* dst = PixelAt(rows, x, y);
            for (int b = 0; b < bpp; ++b)
            {
                // Fractions are dropped: at 2x the bytes 10, 11, 11, 11 sum to 43, and 43 >> 2
                // gives 10.
                if constexpr (K == 2)
                    dst[b] = static_cast<std::uint8_t>(sum[b] >> 2);
                else if constexpr (K == 4)
                    dst[b] = static_cast<std::uint8_t>(sum[b] >> 4);
                else
                    dst[b] = static_cast<std::uint8_t>(sum[b] / (K * K));
            }
        }
}

template <int K>
void UpsampleBlocks(const TGuiPixelRows& rows) noexcept
{
    if (rows.Bits == nullptr)
        return;
    const int bpp = rows.BytesPerPixel;
    const int blockRows = rows.Height / K;
    const int blockCols = rows.Width / K;
    for (int y = blockRows - 1; y >= 0; --y)
        for (int x = blockCols - 1; x >= 0; --x)
        {
            // The pixel is copied out first because block (0, 0) overwrites its own source.
            std::uint8_t pixel[4];
            const std::uint8_t* src = PixelAt(rows, x, y);
            for (int b = 0; b < bpp; ++b)
                pixel[b] = src[b];
            for (int j = 0; j < K; ++j)
                for (int i = 0; i < K; ++i)
                {
                    std::uint8_t* dst = PixelAt(rows, K * x + i, K * y + j);
                    for (int b = 0; b < bpp; ++b)
                        dst[b] = pixel[b];
                }
        }
}
}  // namespace

int GuiAntiAliasFactor(TGuiAntiAlias mode) noexcept
{
    switch (mode)
    {
    case gaaLinear2x: return 2;
    case gaaLinear3x: return 3;
    case gaaLinear4x: return 4;
    case gaaLinear8x: return 8;
    case gaaLinear16x: return 16;
    case gaaNone: break;
    }
    return 1;
}

void Downsample2xPixels(const TGuiPixelRows& rows)
{
    CheckPixelSize(rows);
    DownsampleBlocks<2>(rows);
}

void Downsample3xPixels(const TGuiPixelRows& rows)
{
    CheckPixelSize(rows);
    DownsampleBlocks<3>(rows);
}

void Downsample4xPixels(const TGuiPixelRows& rows)
{
    CheckPixelSize(rows);
    DownsampleBlocks<4>(rows);
}

void Upsample2xPixels(const TGuiPixelRows& rows)
{
    CheckPixelSize(rows);
    UpsampleBlocks<2>(rows);
}

void Upsample3xPixels(const TGuiPixelRows& rows)
{
    CheckPixelSize(rows);
    UpsampleBlocks<3>(rows);
}

void Upsample4xPixels(const TGuiPixelRows& rows)
{
    CheckPixelSize(rows);
    UpsampleBlocks<4>(rows);
}

double GuiMapCurve(double x, double exponent) noexcept
{
    // Zero is answered here because pow(0, 0) would give 1.
    if (x == 0.0)
        return 0.0;
    // The power is taken of the magnitude, as a negative base with a fractional exponent gives
    // NaN; -0.5 with exponent 2 becomes -0.25.
    const double magnitude = std::pow(std::fabs(x), exponent);
    return x < 0.0 ? -magnitude : magnitude;
}

double GuiUnmapCurve(double x, double exponent) noexcept
{
    return GuiMapCurve(x, 1.0 / exponent);
}

int GuiGlyphFromTravel(double travel, int count) noexcept
{
    if (count < 1)
        return 0;
    double g = std::trunc(travel * count);
    if (!(g >= 0.0))  // also NaN
        g = 0.0;
    // Full travel needs this: 1.0 * 64 gives 64, but the last of 64 frames is 63.
    if (g > count - 1)
        g = count - 1;
    return static_cast<int>(g);
}

int GuiClampGlyph(int glyph, int count) noexcept
{
    if (count < 1 || glyph < 0)
        return 0;
    return glyph > count - 1 ? count - 1 : glyph;
}

int GuiFrameOffset(int glyph, int extent, int count) noexcept
{
    if (count < 1)
        return 0;
    return static_cast<int>(static_cast<std::int64_t>(glyph) * extent / count);
}

double GuiClockwiseAngleDeg(int x, int y, int cx, int cy) noexcept
{
    // Passing x before the upward distance puts zero at 12 o'clock: a point straight right gives
    // 90, one straight below gives 180.
    return std::atan2(static_cast<double>(x - cx), static_cast<double>(cy - y)) * 180.0 / std::numbers::pi;
}

double GuiWrapDegrees(double degrees) noexcept
{
    if (!std::isfinite(degrees))
        return 0.0;
    degrees = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its argument, so -450 leaves -90 and becomes 270 here.
    if (degrees < 0.0)
        degrees += 360.0;
    if (degrees >= 360.0)  // -tiny + 360 rounds to 360
        degrees -= 360.0;
    return degrees;
}
