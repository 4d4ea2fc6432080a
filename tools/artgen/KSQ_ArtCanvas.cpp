/*
 * Paints shapes and text into a float RGB pixel array and turns the result into bytes. A shape
 * arrives as a function giving the signed distance from a pixel centre to its edge; Paint turns
 * that distance into coverage and mixes the colour over what is already there, so later calls
 * cover earlier ones. Shadow is Paint with a stretched distance. Text takes its coverage from
 * stb_truetype glyph bitmaps but is mixed the same way.
 */
#include "artgen/KSQ_ArtCanvas.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

float CircleDistance(TVec p, TVec centre, float radius)
{
    return Length({p.X - centre.X, p.Y - centre.Y}) - radius;
}

float CapsuleDistance(TVec p, TVec a, TVec b, float halfWidth)
{
    const TVec pa{p.X - a.X, p.Y - a.Y}, ba{b.X - a.X, b.Y - a.Y};
    const float len2 = ba.X * ba.X + ba.Y * ba.Y;
    // The nearest point on the segment, as a fraction from a to b; clamping it gives the round
    // ends. When a equals b the fraction is 0, which avoids a division by zero and leaves a circle
    // around a.
    const float h = len2 > 0.0f ? std::clamp((pa.X * ba.X + pa.Y * ba.Y) / len2, 0.0f, 1.0f) : 0.0f;
    return Length({pa.X - ba.X * h, pa.Y - ba.Y * h}) - halfWidth;
}

float RoundRectDistance(TVec p, float left, float top, float right, float bottom, float radius)
{
    const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
    // Half extents less the radius: distance is measured to this inner box, then the radius is
    // taken off. For a 10 x 10 square at the origin with radius 2, the point (5, 1) gives qx = -3,
    // qy = 1 and a result of -1, one pixel inside the top edge.
    const float hx = (right - left) / 2.0f - radius, hy = (bottom - top) / 2.0f - radius;
    const float qx = std::fabs(p.X - cx) - hx, qy = std::fabs(p.Y - cy) - hy;
    const float outside = Length({std::max(qx, 0.0f), std::max(qy, 0.0f)});
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

TArtCanvas::TArtCanvas(int width, int height)
    : FWidth(width), FHeight(height), FPixels(static_cast<std::size_t>(width) * height)
{}

void TArtCanvas::Fill(const std::function<TRgb(TVec)>& colour)
{
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            Set(x, y, colour({x + 0.5f, y + 0.5f}));
}

void TArtCanvas::Paint(const std::function<float(TVec)>& distance, const std::function<TRgb(TVec)>& colour,
                       float opacity, int left, int top, int right, int bottom)
{
    // At and Set do not check their indices, so the box is cut to the canvas here.
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, FWidth), bottom = std::min(bottom, FHeight);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const TVec p{x + 0.5f, y + 0.5f};
            // Coverage falls from 1 at half a pixel inside the edge to 0 at half a pixel outside;
            // a centre on the edge gets 0.5.
            const float coverage = std::clamp(0.5f - distance(p), 0.0f, 1.0f) * opacity;
            if (coverage > 0.0f)
                Set(x, y, Mix(At(x, y), colour(p), coverage));
        }
}

void TArtCanvas::Shadow(const std::function<float(TVec)>& distance, float softness, float strength, int left, int top,
                        int right, int bottom)
{
    // Dividing the distance widens the edge ramp from one pixel to `softness` pixels, so softness
    // must be above zero. With softness 2, a point 0.5 px outside still gets coverage 0.25 before
    // strength.
    Paint([&](TVec p) { return distance(p) / softness; }, Rgb(0, 0, 0), strength, left, top, right, bottom);
}

void TArtCanvas::Blit(const TArtCanvas& source, int sx, int sy, int w, int h, int x, int y)
{
    // Nothing is clipped: both rectangles must lie within their canvases.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            Set(x + i, y + j, source.At(sx + i, sy + j));
}

std::vector<std::uint8_t> TArtCanvas::Rgb8() const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(FPixels.size() * 3);
    // Clamping comes first so that values outside 0 to 1 cannot wrap in the byte; 0.5 becomes 128.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (const TRgb& c : FPixels)
    {
        bytes.push_back(byte(c.R));
        bytes.push_back(byte(c.G));
        bytes.push_back(byte(c.B));
    }
    return bytes;
}

TArtFont::TArtFont(const std::string& path) : FInfo(new stbtt_fontinfo)
{
    std::ifstream in(path, std::ios::binary);
    // stb_truetype keeps a pointer into these bytes, so FData must stay unchanged while FInfo is
    // used. An unreadable file leaves it empty and ends in the throw below.
    FData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (FData.empty() || !stbtt_InitFont(static_cast<stbtt_fontinfo*>(FInfo), FData.data(), 0))
    {
        // The destructor does not run when a constructor throws, so FInfo is freed here.
        delete static_cast<stbtt_fontinfo*>(FInfo);
        throw std::runtime_error(path + ": not a TrueType font");
    }
}

TArtFont::~TArtFont()
{
    delete static_cast<stbtt_fontinfo*>(FInfo);
}

float TArtFont::TextWidth(const std::string& text, float pixelHeight, float letterSpacing) const
{
    const auto* info = static_cast<const stbtt_fontinfo*>(FInfo);
    const float scale = stbtt_ScaleForPixelHeight(info, pixelHeight);
    float width = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        int advance = 0, bearing = 0;
        // Each byte is taken as one code point from 0 to 255, so multi-byte UTF-8 characters would
        // come out as several glyphs.
        const int c = static_cast<unsigned char>(text[i]);
        stbtt_GetCodepointHMetrics(info, c, &advance, &bearing);
        // Spacing counts only between letters: three letters get two gaps.
        width += advance * scale + (i + 1 < text.size() ? letterSpacing : 0.0f);
        if (i + 1 < text.size())
            width += scale * stbtt_GetCodepointKernAdvance(info, c, static_cast<unsigned char>(text[i + 1]));
    }
    return width;
}

void TArtFont::Draw(TArtCanvas& canvas, const std::string& text, float x, float baseline, float pixelHeight,
                    TRgb colour, float letterSpacing) const
{
    const auto* info = static_cast<const stbtt_fontinfo*>(FInfo);
    const float scale = stbtt_ScaleForPixelHeight(info, pixelHeight);
    float pen = x;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const int c = static_cast<unsigned char>(text[i]);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(info, c, &advance, &bearing);
        // The fraction of the pen position goes into the rasteriser, and the box and the bitmap
        // must use the same one to match in size. A pen at 10.3 gives a shift of 0.3 and a whole
        // column of 10.
        const float shiftX = pen - std::floor(pen);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(info, c, scale, scale, shiftX, 0.0f, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        // A glyph without an outline, such as a space, only moves the pen.
        if (w > 0 && h > 0)
        {
            std::vector<unsigned char> glyph(static_cast<std::size_t>(w) * h);
            stbtt_MakeCodepointBitmapSubpixel(info, glyph.data(), w, h, w, scale, scale, shiftX, 0.0f, c);
            const int gx = static_cast<int>(std::floor(pen)) + x0;
            const int gy = static_cast<int>(std::lround(baseline)) + y0;
            for (int j = 0; j < h; ++j)
                for (int k = 0; k < w; ++k)
                {
                    const int px = gx + k, py = gy + j;
                    if (px < 0 || py < 0 || px >= canvas.Width() || py >= canvas.Height())
                        continue;
                    const float a = glyph[static_cast<std::size_t>(j) * w + k] / 255.0f;
                    if (a > 0.0f)
                        canvas.Set(px, py, Mix(canvas.At(px, py), colour, a));
                }
        }
        // These steps must match TextWidth, or centred text drifts off its centre.
        pen += advance * scale + letterSpacing;
        if (i + 1 < text.size())
            pen += scale * stbtt_GetCodepointKernAdvance(info, c, static_cast<unsigned char>(text[i + 1]));
    }
}
