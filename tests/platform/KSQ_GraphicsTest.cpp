#include "platform/KSQ_Graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
/** A bitmap filled with one colour. */
void Fill(TBitmap& b, TColor c)
{
    // Leaves the canvas with a solid brush of colour c, so tests choose their own brush after
    // calling this. A clip or moved origin still in force would limit the fill.
    b.Canvas().Brush().Color = c;
    b.Canvas().Brush().Style = TBrushStyle::bsSolid;
    b.Canvas().FillRect(b.BoundsRect());
}

/** Count of pixels of colour c inside r. */
int CountColour(const TBitmap& b, const TRect& r, TColor c)
{
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            n += b.Pixel(x, y) == c;
    return n;
}

/** The set pixels of a bitmap as rows of '#' and '.', for readable failures. */
std::string Picture(const TBitmap& b, TColor ink)
{
    // Rows run from top to bottom and each ends in a line break, so a 6 x 2 bitmap may read
    // "###...\n###...\n".
    std::string s;
    for (int y = 0; y < b.Height(); ++y)
    {
        for (int x = 0; x < b.Width(); ++x)
            s += b.Pixel(x, y) == ink ? '#' : '.';
        s += '\n';
    }
    return s;
}
}  // namespace

TEST(Rect, IntersectAndUnion)
{
    // Starts with values other than zero, so the second call can show that a failed intersection
    // also clears the result.
    TRect out{1, 2, 3, 4};
    EXPECT_TRUE(IntersectRect({0, 0, 10, 10}, {5, -5, 20, 5}, &out));
    EXPECT_EQ(out, (TRect{5, 0, 10, 5}));
    // Touching edges do not overlap (right and bottom are exclusive).
    EXPECT_FALSE(IntersectRect({0, 0, 10, 10}, {10, 0, 20, 10}, &out));
    EXPECT_EQ(out, TRect{});
    // An empty rectangle adds nothing; its zero corner must not stretch the union to (0, 0).
    EXPECT_EQ(UnionRect({}, {1, 1, 2, 2}), (TRect{1, 1, 2, 2}));
    EXPECT_EQ(UnionRect({0, 0, 2, 2}, {5, 5, 6, 7}), (TRect{0, 0, 6, 7}));
}

TEST(Bitmap, FormatsRowsAndPixels)
{
    struct TCase
    {
        TPixelFormat Format;
        int Bpp;
        int RowBytesFor5;
    };
    for (const TCase& c :
         {TCase{TPixelFormat::pf8bit, 1, 8}, TCase{TPixelFormat::pf24bit, 3, 16}, TCase{TPixelFormat::pf32bit, 4, 20}})
    {
        SCOPED_TRACE(c.Bpp);
        TBitmap b;
        EXPECT_TRUE(b.Empty());
        EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);  // new bitmaps are 24-bit
        b.SetPixelFormat(c.Format);
        b.SetSize(5, 3);
        EXPECT_EQ(b.BytesPerPixel(), c.Bpp);
        EXPECT_EQ(b.RowBytes(), c.RowBytesFor5);  // rows padded to 4 bytes, as DIBs are
        EXPECT_EQ(b.ScanLine(2) - b.ScanLine(0), 2 * c.RowBytesFor5);
        b.SetPixel(4, 2, RGBColor(10, 20, 30));
        if (c.Bpp == 1)
            EXPECT_EQ(b.ScanLine(2)[4], (10 * 77 + 20 * 150 + 30 * 29) >> 8);
        else
        {
            // Byte order B, G, R (, A).
            const std::uint8_t* p = b.ScanLine(2) + 4 * c.Bpp;
            EXPECT_EQ(p[0], 30);
            EXPECT_EQ(p[1], 20);
            EXPECT_EQ(p[2], 10);
            EXPECT_EQ(b.Pixel(4, 2), RGBColor(10, 20, 30));
        }
        EXPECT_EQ(b.Pixel(5, 0), 0u);  // outside reads 0
        b.SetPixel(-1, 0, clWhite);    // outside writes nothing
    }
}

TEST(Bitmap, ResizeKeepsOverlapAndClearsTheRest)
{
    TBitmap b(2, 2);
    Fill(b, clRed);
    // Grows in width and shrinks in height at once: the two old pixels of the first row stay, and
    // the new third one is black.
    b.SetSize(3, 1);
    EXPECT_EQ(b.Pixel(0, 0), clRed);
    EXPECT_EQ(b.Pixel(1, 0), clRed);
    EXPECT_EQ(b.Pixel(2, 0), clBlack);
    b.SetPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(b.Pixel(1, 0), clRed);
    // The 24-bit source had no alpha, so the conversion makes its pixels fully opaque.
    EXPECT_EQ(b.Alpha(1, 0), 255);
}

TEST(Bitmap, OversizeRequestsThrowAndChangeNothing)
{
    struct TCase
    {
        int W, H;
        bool Fits;
    };
    constexpr TCase kCases[] = {
        {32768, 1, true},    {32769, 1, false},     {1, 40000, false}, {8192, 8192, true},  // 2^26 pixels
        {8192, 8193, false}, {65536, 65536, false},  // 2^32 pixels: would wrap in 32 bits
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
        TBitmap b(4, 4, TPixelFormat::pf8bit);
        if (c.Fits)
        {
            EXPECT_NO_THROW(b.SetSize(c.W, c.H));
            EXPECT_EQ(b.Width(), c.W);
            EXPECT_EQ(b.Height(), c.H);
            continue;
        }
        EXPECT_THROW(b.SetSize(c.W, c.H), EGraphicsError);
        EXPECT_EQ(b.Width(), 4);
        EXPECT_EQ(b.Height(), 4);
    }
}

TEST(Bitmap, AssignSharesThePixelsUntilEitherSideWrites)
{
    // Every way of writing gives the writer a copy of its own; the other side keeps what it had.
    struct TCase
    {
        const char* What;
        bool WriteTheSource;
        void (*Write)(TBitmap&);
        TColor Written;  // what the writer's pixel (1, 1) is afterwards
    };
    const TCase cases[] = {
        {"SetPixel on the copy", false, [](TBitmap& b) { b.SetPixel(1, 1, clBlue); }, clBlue},
        {"ScanLine on the source", true, [](TBitmap& b) { b.ScanLine(1)[3 + 1] = 0x40; }, RGBColor(255, 0x40, 0)},
        {"the copy's canvas", false, [](TBitmap& b) { b.Canvas().Pixel(1, 1, clBlue); }, clBlue},
        {"a copy within the source", true,
         [](TBitmap& b) { b.Canvas().CopyRect(Bounds(1, 1, 1, 1), b.Canvas(), Bounds(0, 2, 1, 1)); }, clLime},
        {"a format change of the copy", false, [](TBitmap& b) { b.SetPixelFormat(TPixelFormat::pf32bit); }, clRed},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        TBitmap source(3, 3);
        Fill(source, clRed);
        source.SetPixel(0, 2, clLime);
        TBitmap copy;
        copy.Assign(source);
        const TBitmap& readSource = source;
        const TBitmap& readCopy = copy;
        EXPECT_EQ(readCopy.ScanLine(0), readSource.ScanLine(0));  // one buffer for both
        TBitmap& written = c.WriteTheSource ? source : copy;
        const TBitmap& kept = c.WriteTheSource ? copy : source;
        c.Write(written);
        EXPECT_NE(readCopy.ScanLine(0), readSource.ScanLine(0));
        EXPECT_EQ(kept.Pixel(1, 1), clRed);
        EXPECT_EQ(written.Pixel(1, 1), c.Written);
        EXPECT_EQ(kept.PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_EQ(written.Pixel(0, 2), clLime);  // the rest came along
    }
    // A bitmap that shares nothing writes in place (no copy per row).
    TBitmap alone(2, 2);
    const std::uint8_t* before = static_cast<const TBitmap&>(alone).ScanLine(0);
    EXPECT_EQ(alone.ScanLine(0), before);
}

TEST(Bitmap, ChangesRaiseOnChange)
{
    TBitmap b(4, 4);
    int changes = 0;
    auto count = [&](TObject*) { ++changes; };
    b.OnChange = TObjectNotifyEvent::FromCallable(&count);
    Fill(b, clRed);
    // Setting the brush inside Fill raises nothing; only the drawing counts.
    EXPECT_EQ(changes, 1);
    b.SetSize(4, 4);  // unchanged
    EXPECT_EQ(changes, 1);
    b.SetSize(5, 4);
    TBitmap other(2, 2);
    b.Assign(other);
    // One for the new size and one for Assign, which takes over the other bitmap's size as well.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(b.Width(), 2);
    b.Canvas().Brush().Style = TBrushStyle::bsClear;
    b.Canvas().FillRect(b.BoundsRect());  // draws nothing, changes nothing
    EXPECT_EQ(changes, 3);
}

TEST(Canvas, FillRectClipsToTargetAndClipRect)
{
    TBitmap b(10, 10);
    Fill(b, clBlack);
    TCanvas& c = b.Canvas();
    c.Brush().Color = clWhite;
    c.FillRect({-5, -5, 3, 3});  // clipped to the target
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clWhite), 9);
    c.SaveState();
    // The clip is also cut to the 10 x 10 target, so its bottom becomes 10 and 3 x 5 = 15 pixels
    // are left to fill.
    c.IntersectClip({5, 5, 8, 20});
    EXPECT_EQ(c.ClipRect(), (TRect{5, 5, 8, 10}));
    c.Brush().Color = clRed;
    c.FillRect(b.BoundsRect());
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clRed), 15);
    c.RestoreState();
    EXPECT_EQ(c.ClipRect(), b.BoundsRect());
    c.RestoreState();  // nothing saved: no effect
    EXPECT_EQ(c.ClipRect(), b.BoundsRect());
}

TEST(Canvas, OriginMovesDrawingAndClipSpeaksInCallerCoordinates)
{
    TBitmap b(10, 10);
    Fill(b, clBlack);
    TCanvas& c = b.Canvas();
    c.SaveState();
    c.MoveOrigin(4, 3);
    EXPECT_EQ(c.Origin(), (TPoint{4, 3}));
    // The whole target as seen from the new origin: 0 - 4 = -4 to 10 - 4 = 6 across, and -3 to 7
    // down.
    EXPECT_EQ(c.ClipRect(), (TRect{-4, -3, 6, 7}));
    c.IntersectClip({0, 0, 2, 2});  // caller coordinates: target pixels 4..5, 3..4
    c.Brush().Color = clWhite;
    c.FillRect({-10, -10, 10, 10});
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clWhite), 4);
    EXPECT_EQ(b.Pixel(4, 3), clWhite);
    EXPECT_EQ(b.Pixel(5, 4), clWhite);
    // Brings back the origin together with the clip.
    c.RestoreState();
    EXPECT_EQ(c.Origin(), (TPoint{0, 0}));
}

TEST(Canvas, LinesExcludeTheEndPointAndHonourPenWidth)
{
    TBitmap b(9, 9);
    Fill(b, clBlack);
    TCanvas& c = b.Canvas();
    c.Pen().Color = clWhite;
    c.MoveTo(1, 1);
    c.LineTo(6, 1);
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clWhite), 5);
    EXPECT_EQ(b.Pixel(6, 1), clBlack);
    // The pen stops at the end point although that pixel is not drawn, so a following LineTo
    // starts there and leaves no gap.
    EXPECT_EQ(c.PenPos(), (TPoint{6, 1}));
    Fill(b, clBlack);
    c.Pen().Width = 3;
    c.MoveTo(4, 2);
    c.LineTo(4, 6);  // points 2..5, each a 3 x 3 square: rows 1..6, columns 3..5
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clWhite), 18) << Picture(b, clWhite);
    EXPECT_EQ(b.Pixel(3, 1), clWhite);
    EXPECT_EQ(b.Pixel(5, 6), clWhite);
    EXPECT_EQ(b.Pixel(4, 7), clBlack);
    // A line from far outside costs its visible length only and draws the visible part.
    Fill(b, clBlack);
    c.Pen().Width = 1;
    c.MoveTo(-1000000000, 4);
    c.LineTo(1000000000, 4);
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clWhite), 9);
}

TEST(Canvas, PolygonFillsWithBrushAndOutlinesWithPen)
{
    TBitmap b(12, 12);
    Fill(b, clBlack);
    TCanvas& c = b.Canvas();
    c.Brush().Color = clRed;
    c.Pen().Color = clWhite;
    const std::array<TPoint, 4> square{{{2, 2}, {9, 2}, {9, 9}, {2, 9}}};
    // The corners are inclusive here: the outline runs along 2 and 9, making an 8 x 8 shape with
    // 64 - 36 = 28 outline pixels.
    c.Polygon(square);
    EXPECT_EQ(b.Pixel(5, 5), clRed);
    EXPECT_EQ(b.Pixel(2, 5), clWhite);  // outline
    EXPECT_EQ(b.Pixel(9, 9), clWhite);
    EXPECT_EQ(b.Pixel(10, 5), clBlack);
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clRed), 36);  // 6 x 6 inside the 8 x 8 outline
    // Clear brush: outline only.
    Fill(b, clBlack);
    c.Brush().Style = TBrushStyle::bsClear;
    c.Polygon(square);
    EXPECT_EQ(b.Pixel(5, 5), clBlack);
    EXPECT_EQ(CountColour(b, b.BoundsRect(), clWhite), 28);
    // Polyline does not close the shape.
    Fill(b, clBlack);
    // The side from (2, 9) back to (2, 2) is missing, so (2, 5) stays black while the right side
    // is drawn.
    c.Polyline(square);
    EXPECT_EQ(b.Pixel(2, 5), clBlack);
    EXPECT_EQ(b.Pixel(9, 5), clWhite);
}

TEST(Canvas, EllipseStaysInsideItsRectangle)
{
    TBitmap b(20, 20);
    Fill(b, clBlack);
    TCanvas& c = b.Canvas();
    c.Brush().Color = clRed;
    c.Pen().Color = clWhite;
    c.Ellipse({2, 4, 18, 14});
    EXPECT_EQ(b.Pixel(10, 9), clRed);    // centre filled
    EXPECT_EQ(b.Pixel(2, 9), clWhite);   // left end of the outline
    EXPECT_EQ(b.Pixel(10, 4), clWhite);  // top of the outline
    EXPECT_EQ(b.Pixel(2, 4), clBlack);   // corners stay
    EXPECT_EQ(CountColour(b, {0, 0, 20, 4}, clBlack), 80);
    EXPECT_EQ(CountColour(b, {0, 14, 20, 20}, clBlack), 120);
    EXPECT_EQ(CountColour(b, {18, 0, 20, 20}, clBlack), 40);
}

TEST(Canvas, DrawClipsToBothBitmapsAndConvertsFormats)
{
    TBitmap src(4, 4, TPixelFormat::pf32bit);
    Fill(src, clRed);
    src.SetPixel(0, 0, clWhite);
    TBitmap dst(6, 6);
    Fill(dst, clBlack);
    dst.Canvas().Draw(4, 4, src);  // only 2 x 2 of the source lands inside
    // Four pixels land inside, and one of them is the white corner.
    EXPECT_EQ(CountColour(dst, dst.BoundsRect(), clRed), 3);
    EXPECT_EQ(dst.Pixel(4, 4), clWhite);
    Fill(dst, clBlack);
    dst.Canvas().Draw(-3, -3, src);  // the source's last pixel lands at (0, 0)
    EXPECT_EQ(CountColour(dst, dst.BoundsRect(), clRed), 1);
    EXPECT_EQ(dst.Pixel(0, 0), clRed);
    // Into 8 bits: one grey byte.
    TBitmap grey(2, 2, TPixelFormat::pf8bit);
    grey.Canvas().Draw(0, 0, src);
    EXPECT_EQ(grey.ScanLine(0)[0], 255);
    // Pure red gives (255 * 77) >> 8 = 76, while white keeps the full 255.
    EXPECT_EQ(grey.ScanLine(0)[1], (255 * 77) >> 8);
}

TEST(Canvas, CopyRectReadsOnlyInsideTheSource)
{
    TBitmap src(4, 4);
    Fill(src, clRed);
    TBitmap dst(8, 8);
    Fill(dst, clBlack);
    // The source rectangle reaches past the source's right and bottom: those pixels stay untouched.
    dst.Canvas().CopyRect({0, 0, 6, 6}, src.Canvas(), {2, 2, 8, 8});
    EXPECT_EQ(CountColour(dst, dst.BoundsRect(), clRed), 4);
    EXPECT_EQ(dst.Pixel(1, 1), clRed);
    EXPECT_EQ(dst.Pixel(2, 2), clBlack);
    // A copy within one bitmap reads the pixels as they were before it.
    TBitmap strip(4, 1);
    for (int x = 0; x < 4; ++x)
        strip.SetPixel(x, 0, RGBColor(std::uint8_t(x), 0, 0));
    // Turns 0, 1, 2, 3 into 0, 0, 1, 2. Copying from left to right without a buffer would read
    // pixels already overwritten and give all zeros.
    strip.Canvas().CopyRect({1, 0, 4, 1}, strip.Canvas(), {0, 0, 3, 1});
    for (int x = 1; x < 4; ++x)
        EXPECT_EQ(strip.Pixel(x, 0), RGBColor(std::uint8_t(x - 1), 0, 0));
}

TEST(Canvas, StretchDrawScalesByNearestPixel)
{
    TBitmap src(2, 1);
    src.SetPixel(0, 0, clRed);
    src.SetPixel(1, 0, clWhite);
    TBitmap dst(6, 2);
    // Each target column x reads source column x * 2 / 6, rounded down: 0 for the first three and
    // 1 for the rest.
    dst.Canvas().StretchDraw({0, 0, 6, 2}, src);
    EXPECT_EQ(Picture(dst, clRed), "###...\n###...\n");
    // Shrinking 4 -> 2 picks every second source pixel, starting at the first.
    TBitmap wide(4, 1);
    for (int x = 0; x < 4; ++x)
        wide.SetPixel(x, 0, RGBColor(std::uint8_t(10 * x), 0, 0));
    TBitmap narrow(2, 1);
    narrow.Canvas().StretchDraw({0, 0, 2, 1}, wide);
    EXPECT_EQ(narrow.Pixel(0, 0), RGBColor(0, 0, 0));
    EXPECT_EQ(narrow.Pixel(1, 0), RGBColor(20, 0, 0));
}

TEST(Canvas, LockIsRecursive)
{
    TBitmap b(1, 1);
    // Whether another thread gets the lock now (it lets go again at once).
    const auto otherThreadGetsIt = [&b] {
        bool got = false;
        std::thread([&] {
            got = b.Canvas().TryLock();
            if (got)
                b.Canvas().Unlock();
        }).join();
        return got;
    };
    b.Canvas().Lock();
    b.Canvas().Lock();
    EXPECT_TRUE(b.Canvas().TryLock());
    // Held three times by this thread: another one is kept out until the last Unlock.
    EXPECT_FALSE(otherThreadGetsIt());
    b.Canvas().Unlock();
    b.Canvas().Unlock();
    EXPECT_FALSE(otherThreadGetsIt());
    b.Canvas().Unlock();
    EXPECT_TRUE(otherThreadGetsIt());
}

TEST(Font, SizeIsPointsAt96Dpi)
{
    struct TCase
    {
        int Points, Pixels;
    };
    // Pixels are points * 96 / 72, rounded to nearest: 7 gives 9.33 and so 9, 8 gives 10.67 and so
    // 11. Going back, 9 * 72 / 96 = 6.75 rounds to 7.
    for (const TCase& c : {TCase{7, 9}, TCase{21, 28}, TCase{8, 11}, TCase{14, 19}, TCase{1, 1}})
    {
        TFont f;
        f.SetSize(c.Points);
        EXPECT_EQ(f.PixelHeight(), c.Pixels) << c.Points << " pt";
        TFont g;
        g.SetPixelHeight(c.Pixels);
        EXPECT_EQ(g.Size(), c.Points) << c.Pixels << " px";
    }
    TFont f;
    int changes = 0;
    auto count = [&](TObject*) { ++changes; };
    f.OnChange = TObjectNotifyEvent::FromCallable(&count);
    f.SetSize(f.Size());
    f.SetSize(0);  // ignored
    EXPECT_EQ(changes, 0);
    f.SetColor(clRed);
    TFont other;
    other.SetName("MS Sans Serif");
    other.SetSize(7);
    f.Assign(other);  // one notification for several fields
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(f.Name(), "MS Sans Serif");
    // Assign takes over the colour too, replacing the red set just before.
    EXPECT_EQ(f.Color(), clBlack);
}

TEST(Canvas, ExtremeCoordinatesDrawOnlyInsideTheTarget)
{
    // Whatever the numbers, nothing lands outside the target and nothing overflows (the sanitizer build
    // checks the arithmetic).
    constexpr int kMin = INT_MIN, kMax = INT_MAX;
    const TRect rects[] = {
        {kMin, kMin, kMax, kMax}, {kMax - 1, 0, kMax, 5}, {kMin, 2, kMin + 3, 4}, {-5, -5, 3, 3}, {3, 3, -5, -5}};
    const TPoint origins[] = {{0, 0}, {kMax, kMax}, {kMin, kMin}, {-2, 3}};
    TBitmap src(3, 3);
    for (const TPoint& o : origins)
        for (const TRect& r : rects)
        {
            TBitmap b(6, 6);
            TCanvas& c = b.Canvas();
            c.MoveOrigin(o.X, o.Y);
            c.Pen().Width = kMax;
            c.FillRect(r);
            c.Ellipse(r);
            c.StretchDraw(r, src);
            c.CopyRect(r, src.Canvas(), r);
            c.CopyRect({0, 0, 6, 6}, src.Canvas(), r);
            c.Draw(r.Left, r.Top, src);
            const std::array<TPoint, 3> tri{{{r.Left, r.Top}, {r.Right, r.Top}, {r.Left, r.Bottom}}};
            c.Polygon(tri);
            c.Pen().Width = 1;
            c.MoveTo(r.Left, r.Top);
            c.LineTo(r.Right, r.Bottom);
            c.TextOut(r.Left, r.Top, "Wide text");
            c.IntersectClip(r);
            c.FillRect({0, 0, 6, 6});
            EXPECT_LE(std::abs(c.Origin().X), TCanvas::kMaxOrigin);
        }
    EXPECT_EQ((TRect{kMin, 0, kMax, 1}).Width(), kMax);
    EXPECT_EQ(Bounds(kMax - 2, 0, 10, 1).Right, kMax);
}
