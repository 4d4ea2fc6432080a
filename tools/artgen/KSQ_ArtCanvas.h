// A small painting surface for the artwork generator: linear RGB in floats, shapes given as signed
// distance functions (negative inside, in pixels) and covered with one-pixel antialiasing, and text
// through stb_truetype. Generator only: the plug-in draws nothing of this.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TRgb
{
    float R = 0.0f, G = 0.0f, B = 0.0f;
};

/** A colour from 8-bit sRGB-ish components (the pictures are stored as they are painted, no gamma). */
constexpr TRgb Rgb(int r, int g, int b)
{
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f};
}

inline TRgb Mix(TRgb a, TRgb b, float t)
{
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

struct TVec
{
    float X = 0.0f, Y = 0.0f;
};

inline float Length(TVec v)
{
    return std::sqrt(v.X * v.X + v.Y * v.Y);
}

/** Signed distances of the shapes the pictures use. */
float CircleDistance(TVec p, TVec centre, float radius);
/** A line from a to b of the given half width, with round ends. */
float CapsuleDistance(TVec p, TVec a, TVec b, float halfWidth);
/** A rectangle [left, right] x [top, bottom] with rounded corners. */
float RoundRectDistance(TVec p, float left, float top, float right, float bottom, float radius);

/** The direction of an angle in degrees, clockwise from the top, in picture coordinates (y down). */
inline TVec Direction(double degreesFromTop)
{
    const double a = degreesFromTop * 3.14159265358979323846 / 180.0;
    return {static_cast<float>(std::sin(a)), static_cast<float>(-std::cos(a))};
}

class TArtCanvas
{
public:
    TArtCanvas(int width, int height);

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    TRgb At(int x, int y) const { return FPixels[static_cast<std::size_t>(y) * FWidth + x]; }
    void Set(int x, int y, TRgb c) { FPixels[static_cast<std::size_t>(y) * FWidth + x] = c; }

    /** Every pixel from a function of its centre. */
    void Fill(const std::function<TRgb(TVec)>& colour);
    /** Covers the shape (distance function at pixel centres) with a colour that may vary by position,
        at the given opacity; only pixels within the bounding box are visited. */
    void Paint(const std::function<float(TVec)>& distance, const std::function<TRgb(TVec)>& colour, float opacity,
               int left, int top, int right, int bottom);
    void Paint(const std::function<float(TVec)>& distance, TRgb colour, float opacity, int left, int top, int right,
               int bottom)
    {
        Paint(
            distance, [colour](TVec) { return colour; }, opacity, left, top, right, bottom);
    }
    /** A soft shadow: the shape's coverage blurred over `softness` pixels, darkening by `strength`. */
    void Shadow(const std::function<float(TVec)>& distance, float softness, float strength, int left, int top,
                int right, int bottom);

    /** Copies a part of another canvas to (x, y). */
    void Blit(const TArtCanvas& source, int sx, int sy, int w, int h, int x, int y);

    /** 8-bit RGB rows, top-down, rounded to nearest. */
    std::vector<std::uint8_t> Rgb8() const;

private:
    int FWidth, FHeight;
    std::vector<TRgb> FPixels;
};

/** A TrueType font file for captions. */
class TArtFont
{
public:
    explicit TArtFont(const std::string& path);
    ~TArtFont();
    TArtFont(const TArtFont&) = delete;
    TArtFont& operator=(const TArtFont&) = delete;

    /** Width in pixels of the text at a pixel height, with extra spacing between letters. */
    float TextWidth(const std::string& text, float pixelHeight, float letterSpacing = 0.0f) const;
    /** Draws the text with its baseline at y, starting at x (antialiased coverage). */
    void Draw(TArtCanvas& canvas, const std::string& text, float x, float baseline, float pixelHeight, TRgb colour,
              float letterSpacing = 0.0f) const;
    /** Draws the text centred on cx. */
    void DrawCentred(TArtCanvas& canvas, const std::string& text, float cx, float baseline, float pixelHeight,
                     TRgb colour, float letterSpacing = 0.0f) const
    {
        Draw(canvas, text, cx - TextWidth(text, pixelHeight, letterSpacing) / 2.0f, baseline, pixelHeight, colour,
             letterSpacing);
    }

private:
    std::vector<unsigned char> FData;
    void* FInfo;  // stbtt_fontinfo
};
