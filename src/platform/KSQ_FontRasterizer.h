// Glyphs of the one font the framework draws with: DejaVu Sans, embedded in the binary as the resource
// "FONT"/"DejaVuSans", rasterised with stb_truetype. Glyphs have binary coverage (a pixel is set when the
// outline covers at least kCoverageThreshold/255 of it), so that rendering at three times the size and
// averaging is the only antialiasing there is. Characters are Latin-1 bytes; byte 181 is the micro sign.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

/** One rasterised character: a mask placed relative to the pen position and the cell's top. */
struct TGlyphImage
{
    int Left = 0;  // pixels right of the pen position
    int Top = 0;   // pixels below the cell's top
    int Width = 0, Height = 0;
    int Advance = 0;                 // whole pixels to the next pen position
    std::vector<std::uint8_t> Mask;  // Width * Height, 1 = set
};

/** Vertical measures of the font at one character height. */
struct TFontMetrics
{
    int Ascent = 0;   // cell top to baseline
    int Descent = 0;  // baseline to cell bottom
    int Height() const noexcept { return Ascent + Descent; }
};

/**
 * The process-wide glyph source (any thread; a mutex guards the glyph cache). Pixel heights are em sizes,
 * limited to 1..kMaxPixelHeight; glyphs are cached per height, style and character (at most
 * kMaxCachedGlyphs at a time).
 */
class TFontRasterizer
{
public:
    static constexpr int kMaxPixelHeight = 1024;
    static constexpr std::size_t kMaxCachedGlyphs = 4096;
    /** Coverage (of 255) from which a pixel is set: a little under half, so that strokes about one pixel
        wide (9 px text) stay whole instead of breaking up. */
    static constexpr int kCoverageThreshold = 100;

    /** The rasteriser over the embedded font; throws EGraphicsError("Font resource not found") when the
        binary carries none, or "Font resource damaged" when it cannot be read. */
    static TFontRasterizer& Instance();

    TFontMetrics Metrics(int pixelHeight);
    /** The glyph of a Latin-1 byte; a character the font lacks is an empty glyph with no advance. */
    std::shared_ptr<const TGlyphImage> Glyph(int pixelHeight, bool bold, unsigned char ch);
    /** Sum of the advances of the text's glyphs. */
    int TextWidth(int pixelHeight, bool bold, std::string_view latin1Text);

    TFontRasterizer(const TFontRasterizer&) = delete;
    TFontRasterizer& operator=(const TFontRasterizer&) = delete;

private:
    TFontRasterizer(const unsigned char* data, std::size_t size);
    ~TFontRasterizer();

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::mutex FLock;
    std::unordered_map<std::uint32_t, std::shared_ptr<const TGlyphImage>> FGlyphs;
};
