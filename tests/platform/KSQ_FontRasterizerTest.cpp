#include "platform/KSQ_FontRasterizer.h"
#include "platform/KSQ_Graphics.h"
#include "platform/KSQ_Resources.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#if defined(KSQ_FULL_FONT_FILE)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif

namespace {
// Ink, paper and the white brush used further down must stay three different colours, or the
// counts could not tell them apart.
constexpr TColor kInk = RGBColor(31, 31, 31);
constexpr TColor kPaper = RGBColor(200, 220, 240);

struct TTextFixture
{
    TBitmap Bitmap{80, 40};
    TTextFixture(int points)
    {
        // FillRect paints with the current brush, so the colour is set first. The brush stays on
        // paper afterwards; tests choose their own brush before they draw.
        Bitmap.Canvas().Brush().Color = kPaper;
        Bitmap.Canvas().FillRect(Bitmap.BoundsRect());
        Bitmap.Canvas().Font().SetSize(points);
        Bitmap.Canvas().Font().SetColor(kInk);
    }
    // Right and Bottom are excluded, so rectangles that share an edge, such as 0 to 20 and 20 to
    // 50, count no pixel twice.
    int Count(TColor c, const TRect& r) const
    {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += Bitmap.Pixel(x, y) == c;
        return n;
    }
};
}  // namespace

TEST(Text, GlyphsHaveBinaryCoverageInsideTheTextCell)
{
    TTextFixture f(7);
    TCanvas& c = f.Bitmap.Canvas();
    // With a clear brush the cell's background is left as paper, so ink is the one colour the text
    // adds.
    c.Brush().Style = TBrushStyle::bsClear;
    c.TextOut(10, 5, "Hx 15 ms");
    const TRect cell = Bounds(10, 5, c.TextWidth("Hx 15 ms"), c.TextHeight("Hx 15 ms"));
    std::set<TColor> colours;
    for (int y = 0; y < f.Bitmap.Height(); ++y)
        for (int x = 0; x < f.Bitmap.Width(); ++x)
            colours.insert(f.Bitmap.Pixel(x, y));
    EXPECT_EQ(colours, (std::set<TColor>{kInk, kPaper}));  // no grey edge pixels
    // Guards against an empty drawing, which would pass the next check with zero on both sides.
    // That check compares the whole bitmap with the cell, so one ink pixel outside the cell fails
    // it.
    EXPECT_GT(f.Count(kInk, cell), 20);
    EXPECT_EQ(f.Count(kInk, f.Bitmap.BoundsRect()), f.Count(kInk, cell));
}

TEST(Text, MeasuresFollowTheCharacterHeight)
{
    TFontRasterizer& fonts = TFontRasterizer::Instance();
    // Ascent and descent are each rounded to the nearest pixel: 9 * 0.928 = 8.35 gives 8, and 9 *
    // 0.236 = 2.12 gives 2.
    const TFontMetrics m9 = fonts.Metrics(9);
    // DejaVu Sans: ascent 0.928 em, descent 0.236 em.
    EXPECT_EQ(m9.Ascent, 8);
    EXPECT_EQ(m9.Descent, 2);
    // 28 * 0.928 = 25.98 gives 26 and 28 * 0.236 = 6.61 gives 7, so the height is the sum of the
    // rounded parts, 33.
    EXPECT_EQ(fonts.Metrics(28).Height(), 26 + 7);
    const int w9 = fonts.TextWidth(9, false, "Threshold"), w28 = fonts.TextWidth(28, false, "Threshold");
    // Widths are whole pixels at both sizes, so they scale only roughly.
    EXPECT_NEAR(w28, w9 * 28 / 9, 6);
    // Widths simply add up; no kerning is applied between a pair.
    EXPECT_EQ(fonts.TextWidth(9, false, "ab"), fonts.TextWidth(9, false, "a") + fonts.TextWidth(9, false, "b"));
    // Bold doubles each glyph one pixel to the right.
    EXPECT_EQ(fonts.TextWidth(9, true, "abc"), fonts.TextWidth(9, false, "abc") + 3);
    // Controls draw nothing and take no room.
    EXPECT_EQ(fonts.TextWidth(9, false, std::string("a\tb\x85", 4)), fonts.TextWidth(9, false, "ab"));
}

TEST(Text, Latin1MicroSignIsItsOwnGlyph)
{
    TFontRasterizer& fonts = TFontRasterizer::Instance();
    // 181 is B5 in hex, the micro sign's Latin-1 code.
    const auto micro = fonts.Glyph(28, false, 181);
    const auto u = fonts.Glyph(28, false, 'u');
    ASSERT_GT(micro->Width * micro->Height, 0);
    EXPECT_GT(micro->Advance, 0);
    // The micro sign has a descender that 'u' lacks.
    EXPECT_GT(micro->Top + micro->Height, u->Top + u->Height);
}

TEST(Text, SolidBrushFillsTheCellAndClippingCutsBothSides)
{
    TTextFixture f(7);
    TCanvas& c = f.Bitmap.Canvas();
    c.Brush().Color = clWhite;
    c.TextOut(2, 2, "Ab");
    const TRect cell = Bounds(2, 2, c.TextWidth("Ab"), c.TextHeight("Ab"));
    EXPECT_EQ(f.Count(kPaper, cell), 0);
    // White and ink together fill the whole cell, which also rules out blended edge pixels.
    EXPECT_EQ(f.Count(clWhite, cell) + f.Count(kInk, cell), cell.Width() * cell.Height());
    // A caption wider than the clip, starting left of it: ink appears at both edges and nowhere outside.
    TTextFixture g(7);
    TCanvas& d = g.Bitmap.Canvas();
    d.Brush().Style = TBrushStyle::bsClear;
    d.IntersectClip({20, 0, 50, 40});
    const std::string wide = "MMMMMMMMMMMMMMMM";
    // Centred on x = 35, the middle of the clip from 20 to 50, so a caption wider than 30 pixels
    // overhangs both sides.
    d.TextOut(35 - d.TextWidth(wide) / 2, 10, wide);
    EXPECT_GT(g.Count(kInk, {20, 0, 22, 40}), 0);
    EXPECT_GT(g.Count(kInk, {48, 0, 50, 40}), 0);
    EXPECT_EQ(g.Count(kInk, {0, 0, 20, 40}) + g.Count(kInk, {50, 0, 80, 40}), 0);
}

TEST(Text, SmallGlyphsStayInOnePiece)
{
    // The read-outs' characters at 9 px (7 pt): binary coverage must not break a stroke apart.
    TFontRasterizer& fonts = TFontRasterizer::Instance();
    for (unsigned char ch : std::string("0123456789msdBk.-\xB5"))
    {
        const auto g = fonts.Glyph(9, false, ch);
        ASSERT_GT(g->Width * g->Height, 0) << ch;
        // Count 8-connected pieces of the mask.
        std::vector<int> seen(g->Mask.size(), 0);
        int pieces = 0;
        for (int start = 0; start < g->Width * g->Height; ++start)
        {
            if (!g->Mask[std::size_t(start)] || seen[std::size_t(start)])
                continue;
            ++pieces;
            std::vector<int> stack{start};
            seen[std::size_t(start)] = 1;
            while (!stack.empty())
            {
                const int at = stack.back();
                stack.pop_back();
                const int x = at % g->Width, y = at / g->Width;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= g->Width || ny >= g->Height)
                            continue;
                        const int n = ny * g->Width + nx;
                        if (g->Mask[std::size_t(n)] && !seen[std::size_t(n)])
                        {
                            seen[std::size_t(n)] = 1;
                            stack.push_back(n);
                        }
                    }
            }
        }
        EXPECT_EQ(pieces, 1) << "character " << int(ch);
    }
}

#if defined(KSQ_FULL_FONT_FILE)
namespace {
std::vector<unsigned char> ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool InitFont(stbtt_fontinfo& info, const unsigned char* data, std::size_t size)
{
    return size > 12 && stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)) != 0;
}

/** A glyph's outline as stb_truetype reads it: what the rasteriser fills, point for point (TrueType has
    no cubic segments, so the second control point is left unset and not compared). */
std::vector<std::array<int, 5>> Outline(const stbtt_fontinfo& info, int glyphIndex)
{
    stbtt_vertex* vertices = nullptr;
    const int n = stbtt_GetGlyphShape(&info, glyphIndex, &vertices);
    std::vector<std::array<int, 5>> points;
    for (int i = 0; i < n; ++i)
    {
        const stbtt_vertex& v = vertices[i];
        points.push_back({v.type, v.x, v.y, v.cx, v.cy});
    }
    stbtt_FreeShape(&info, vertices);
    return points;
}
}  // namespace

// The embedded font is DejaVu Sans cut to what a Latin-1 byte can name: every such character must keep
// its outline, advance and bearing, and the font its em and vertical measures, so that every caption
// and read-out draws the same pixels as with the whole font (a character cut from the subset would draw
// nothing, a changed one other pixels).
TEST(Text, EmbeddedSubsetKeepsEveryLatin1GlyphOfTheWholeFont)
{
    const std::vector<unsigned char> whole = ReadWholeFile(KSQ_FULL_FONT_FILE);
    const TEmbeddedResource* embedded = FindResourceIn(PlatformResources(), "FONT", "DejaVuSans");
    ASSERT_NE(embedded, nullptr);
    stbtt_fontinfo full{}, subset{};
    ASSERT_TRUE(InitFont(full, whole.data(), whole.size())) << KSQ_FULL_FONT_FILE;
    ASSERT_TRUE(InitFont(subset, embedded->Data, embedded->Size));
    EXPECT_LT(embedded->Size, whole.size() / 10);

    EXPECT_EQ(stbtt_ScaleForMappingEmToPixels(&full, 1.0f), stbtt_ScaleForMappingEmToPixels(&subset, 1.0f));
    int fullV[3] = {}, subsetV[3] = {};
    stbtt_GetFontVMetrics(&full, &fullV[0], &fullV[1], &fullV[2]);
    stbtt_GetFontVMetrics(&subset, &subsetV[0], &subsetV[1], &subsetV[2]);
    EXPECT_EQ(std::vector<int>(fullV, fullV + 3), std::vector<int>(subsetV, subsetV + 3));

    int drawn = 0;
    for (int ch = 0x20; ch <= 0xFF; ++ch)
    {
        if (ch >= 0x7F && ch < 0xA0)
            continue;  // controls draw nothing
        SCOPED_TRACE("character " + std::to_string(ch));
        const int fullGlyph = stbtt_FindGlyphIndex(&full, ch), subsetGlyph = stbtt_FindGlyphIndex(&subset, ch);
        ASSERT_NE(fullGlyph, 0);
        ASSERT_NE(subsetGlyph, 0);
        int fullH[2] = {}, subsetH[2] = {};
        stbtt_GetGlyphHMetrics(&full, fullGlyph, &fullH[0], &fullH[1]);
        stbtt_GetGlyphHMetrics(&subset, subsetGlyph, &subsetH[0], &subsetH[1]);
        EXPECT_EQ(fullH[0], subsetH[0]);
        EXPECT_EQ(fullH[1], subsetH[1]);
        EXPECT_EQ(Outline(full, fullGlyph), Outline(subset, subsetGlyph));
        ++drawn;
    }
    EXPECT_EQ(drawn, 95 + 96);
}
#endif
