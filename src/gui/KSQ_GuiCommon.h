// What the editor's controls share below the level of a control: the antialiasing modes and filmstrip
// layouts, the in-place pixel resampling behind antialiased rendering, and the small numeric rules that
// map a knob's value to a filmstrip frame and a pointer angle back to a value.
//
// Everything here works on raw pixel rows and plain numbers; nothing needs a window or a canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

/** Antialiasing by rendering at an integer multiple of the size and averaging back down. */
enum TGuiAntiAlias : std::uint8_t
{
    gaaNone,
    gaaLinear2x,
    gaaLinear3x,
    gaaLinear4x,
    gaaLinear8x,
    gaaLinear16x,
};

/** How the frames of a filmstrip bitmap lie: side by side, or one above the other. */
enum TGuiStitchKind : std::uint8_t
{
    skHorizontal,
    skVertical,
};

/** Errors of the editor's controls; the message is fixed English text callers may compare. */
class EGuiError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Size factor of an antialiasing mode: 1, 2, 3, 4, 8 or 16 (1 for anything unknown). */
int GuiAntiAliasFactor(TGuiAntiAlias mode) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Pixel resampling

/** A view of pixel rows: Bits is row 0, RowBytes the distance to the next row (may be negative for
    bottom-up storage), BytesPerPixel 3 (B, G, R) or 4 (B, G, R, A). Nothing is owned. */
struct TGuiPixelRows
{
    std::uint8_t* Bits = nullptr;
    std::ptrdiff_t RowBytes = 0;
    int Width = 0;
    int Height = 0;
    int BytesPerPixel = 0;
};

// Resampling in place by a factor k on whole k x k blocks: Height div k block rows, Width div k block
// columns; leftover rows and columns keep their pixels. Every byte (alpha included) is treated alike.
// Downsampling writes block averages (truncated: 2x and 4x shift the sum, 3x divides it by 9) into the
// top-left part, walking forward so that no source pixel is overwritten before it is read; upsampling
// copies each top-left pixel into its k x k block, walking backward for the same reason.
// Pixels of neither 3 nor 4 bytes: EGuiError "not supported", nothing touched.

void Downsample2xPixels(const TGuiPixelRows& rows);
void Downsample3xPixels(const TGuiPixelRows& rows);
void Downsample4xPixels(const TGuiPixelRows& rows);
void Upsample2xPixels(const TGuiPixelRows& rows);
void Upsample3xPixels(const TGuiPixelRows& rows);
void Upsample4xPixels(const TGuiPixelRows& rows);

// ---------------------------------------------------------------------------------------------------------
// Filmstrip and curve numbers

/** sign(x) * |x|^exponent in 64 bits; 0 gives 0. The knob's travel as a function of its value share. */
double GuiMapCurve(double x, double exponent) noexcept;
/** The inverse: sign(x) * |x|^(1 / exponent). */
double GuiUnmapCurve(double x, double exponent) noexcept;

/** The frame for a mapped travel t (0..1) of a filmstrip of count frames: trunc(t * count), clamped in
    floating point to 0..count-1 before it becomes an integer (NaN gives 0). count below 1 gives 0. */
int GuiGlyphFromTravel(double travel, int count) noexcept;

/** Clamps a frame number to 0..count-1 (0 for count below 1). */
int GuiClampGlyph(int glyph, int count) noexcept;

/** First pixel of frame g along a filmstrip side of extent pixels holding count frames:
    g * extent div count, the product in 64 bits. count below 1 gives 0. */
int GuiFrameOffset(int glyph, int extent, int count) noexcept;

/** Angle in degrees, clockwise from 12 o'clock, of the point (x, y) seen from the centre (cx, cy) of
    a control whose y axis points down; in (-180, 180]. */
double GuiClockwiseAngleDeg(int x, int y, int cx, int cy) noexcept;

/** Brings an angle in degrees into [0, 360). */
double GuiWrapDegrees(double degrees) noexcept;
