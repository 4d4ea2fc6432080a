/*
 * Turns single characters of an embedded TrueType font into one-bit masks and keeps them in a
 * cache guarded by a mutex. Instance loads the font on first use; Glyph then looks up height,
 * style and character, and on a miss scales the outline, thresholds its coverage and stores the
 * result. TextWidth adds up the advances Glyph returns, while Metrics gives the ascent that places
 * a mask in its cell.
 */
#include "platform/KSQ_FontRasterizer.h"

#include "platform/KSQ_Graphics.h"
#include "platform/KSQ_Resources.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wcast-qual"
#endif
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

struct TFontRasterizer::TImpl
{
    stbtt_fontinfo Info{};
};

TFontRasterizer& TFontRasterizer::Instance()
{
    // The platform's own table: the font does not depend on what else the binary carries. A static
    // object, so a plug-in file that is unloaded takes its glyph cache with it.
    static TFontRasterizer instance = [] {
        // A throw in here leaves the static uninitialised, so the next call tries again.
        const TEmbeddedResource* font = FindResourceIn(PlatformResources(), "FONT", "DejaVuSans");
        if (!font || font->Size == 0)
            throw EGraphicsError("Font resource not found");
        return TFontRasterizer(font->Data, font->Size);
    }();
    return instance;
}

TFontRasterizer::TFontRasterizer(const unsigned char* data, std::size_t size) : FImpl(std::make_unique<TImpl>())
{
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (size < 12 || offset < 0 || !stbtt_InitFont(&FImpl->Info, data, offset))
        throw EGraphicsError("Font resource damaged");
}

TFontRasterizer::~TFontRasterizer() = default;

namespace {
int ClampHeight(int pixelHeight) noexcept
{
    return std::clamp(pixelHeight, 1, TFontRasterizer::kMaxPixelHeight);
}
}  // namespace

TFontMetrics TFontRasterizer::Metrics(int pixelHeight)
{
    const float scale = stbtt_ScaleForMappingEmToPixels(&FImpl->Info, float(ClampHeight(pixelHeight)));
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&FImpl->Info, &ascent, &descent, &lineGap);
    TFontMetrics m;
    m.Ascent = int(std::lround(ascent * scale));
    // stb_truetype gives the descent as a negative number below the baseline; the minus makes it a
    // distance that Height() can add to the ascent.
    m.Descent = int(std::lround(-descent * scale));
    return m;
}

std::shared_ptr<const TGlyphImage> TFontRasterizer::Glyph(int pixelHeight, bool bold, unsigned char ch)
{
    pixelHeight = ClampHeight(pixelHeight);
    // Bits 0 to 7 hold the character, bit 8 the bold flag and the bits above it the height: 12 px
    // bold 'A' gives 0x1800 | 0x100 | 0x41 = 0x1941. The height is clamped first, so 0 and 1 share
    // entries.
    const std::uint32_t key = (std::uint32_t(pixelHeight) << 9) | (bold ? 0x100u : 0u) | ch;
    // Held through the rasterising as well. Calling Metrics below is possible because it does not
    // take this lock; std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(FLock);
    if (auto it = FGlyphs.find(key); it != FGlyphs.end())
        return it->second;

    auto glyph = std::make_shared<TGlyphImage>();
    const stbtt_fontinfo* info = &FImpl->Info;
    // Latin-1 bytes are the first 256 code points; C0 and C1 controls draw nothing.
    const int glyphIndex = (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) ? 0 : stbtt_FindGlyphIndex(info, ch);
    if (glyphIndex != 0)
    {
        const float scale = stbtt_ScaleForMappingEmToPixels(info, float(pixelHeight));
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(info, glyphIndex, &advance, &bearing);
        glyph->Advance = int(std::lround(advance * scale));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(info, glyphIndex, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        const int ascent = Metrics(pixelHeight).Ascent;
        if (w > 0 && h > 0)
        {
            std::vector<unsigned char> coverage(std::size_t(w) * std::size_t(h));
            stbtt_MakeGlyphBitmap(info, coverage.data(), w, h, w, scale, scale, glyphIndex);
            // Bold also sets the pixel to the right of each covered one, so the mask needs one
            // more column for x = w - 1.
            const int outW = bold ? w + 1 : w;
            glyph->Left = x0;
            // y0 counts downwards from the baseline and is negative above it: with an ascent of 11
            // and y0 = -9 the mask starts 2 pixels below the cell's top.
            glyph->Top = ascent + y0;
            glyph->Width = outW;
            glyph->Height = h;
            glyph->Mask.assign(std::size_t(outW) * std::size_t(h), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (coverage[std::size_t(y) * w + x] >= kCoverageThreshold)
                    {
                        glyph->Mask[std::size_t(y) * outW + x] = 1;
                        if (bold)
                            glyph->Mask[std::size_t(y) * outW + x + 1] = 1;
                    }
        }
        if (bold)
            ++glyph->Advance;
    }
    // Editors use a handful of sizes; a caller sweeping many would grow the cache without end, so past a
    // bound it starts afresh (glyphs still in use live on through their shared pointers).
    if (FGlyphs.size() >= kMaxCachedGlyphs)
        FGlyphs.clear();
    FGlyphs.emplace(key, glyph);
    return glyph;
}

int TFontRasterizer::TextWidth(int pixelHeight, bool bold, std::string_view latin1Text)
{
    int width = 0;
    for (char c : latin1Text)
        width += Glyph(pixelHeight, bold, static_cast<unsigned char>(c))->Advance;
    return width;
}
