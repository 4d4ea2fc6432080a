/*
 * Draws shapes, text and bitmap copies in software, straight into the bytes of a bitmap. A TBitmap
 * holds a reference-counted pixel buffer and owns a canvas that points back at it. The canvas
 * shifts the caller's coordinates by its origin, cuts the result to DeviceClip and writes through
 * ScanLine and WritePixel. The writable ScanLine first detaches a shared buffer, so Assign copies
 * no pixels until one of the sharers is written. SaveState and RestoreState bracket changes to
 * origin and clip, and listeners hear of changes through OnChange, which the canvas raises on its
 * target bitmap.
 */
#include "platform/KSQ_Graphics.h"

#include "platform/KSQ_FontRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------
// Rectangles

bool IntersectRect(const TRect& a, const TRect& b, TRect* out) noexcept
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    const bool overlap = !r.IsEmpty();
    // The result is built in r before out is written, so out may point at a or b. Without overlap
    // it receives a default rectangle rather than the inverted edges in r.
    if (out)
        *out = overlap ? r : TRect{};
    return overlap;
}

TRect UnionRect(const TRect& a, const TRect& b) noexcept
{
    // An empty operand must not contribute its edges: joining (0,0,0,0) with (10,10,20,20) gives
    // (10,10,20,20), where plain min and max would stretch the result to (0,0,20,20).
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// ---------------------------------------------------------------------------------------------------------
// Font

void TFont::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TFont::SetName(const std::string& value)
{
    if (value == FName)
        return;
    FName = value;
    // Raised after the field is stored, so a listener that reads the font back sees the new name.
    // The other setters keep the same order.
    Changed();
}

// Sizes below 1 are ignored rather than clamped, which keeps the previous size and stays silent.
void TFont::SetSize(int value)
{
    if (value < 1 || value == FSize)
        return;
    FSize = value;
    Changed();
}

int TFont::PixelHeight() const noexcept
{
    // round(Size * 96 / 72) in integers: Size * 4 / 3, halves up.
    return (FSize * 8 + 3) / 6;
}

// Inverse of PixelHeight, rounded to the nearest whole size. Not each height can be hit: 13 gives
// 82 / 8 = 10, which maps back to 13, but 14 gives 88 / 8 = 11, which maps to 15.
void TFont::SetPixelHeight(int pixels)
{
    if (pixels < 1)
        return;
    SetSize(std::max(1, (pixels * 6 + 4) / 8));
}

void TFont::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    Changed();
}

void TFont::SetBold(bool value)
{
    if (value == FBold)
        return;
    FBold = value;
    Changed();
}

void TFont::Assign(const TFont& source)
{
    if (&source == this)
        return;
    // Compared before the fields are overwritten, so that copying four fields raises at most one
    // notification, and none when the fonts already match. OnChange itself is not copied; the
    // listener stays with this font.
    const bool differs =
        FName != source.FName || FSize != source.FSize || FColor != source.FColor || FBold != source.FBold;
    FName = source.FName;
    FSize = source.FSize;
    FColor = source.FColor;
    FBold = source.FBold;
    if (differs)
        Changed();
}

// ---------------------------------------------------------------------------------------------------------
// Pixel access shared by the canvas

namespace {
// One colour in the byte order that WritePixel and ReadPixel use in memory, and the common form
// for conversions between pixel sizes.
struct TBgra
{
    std::uint8_t B, G, R, A;
};

TBgra ToBgra(TColor c) noexcept
{
    // Alpha is fixed at 255, so drawing with a pen, brush or font colour leaves 32-bit pixels
    // opaque.
    return {BlueOf(c), GreenOf(c), RedOf(c), 255};
}

std::uint8_t GreyOf(const TBgra& p) noexcept
{
    // The weights add up to 256, so the shift divides exactly and white stays 255. Pure red gives
    // 255 * 77 >> 8 = 76.
    return static_cast<std::uint8_t>((p.R * 77 + p.G * 150 + p.B * 29) >> 8);
}

// Stores one pixel in a format of bpp bytes: 1 is grey, 3 is B, G, R, and 4 adds alpha. There is
// no bounds check and no blending; callers clip first and the old value is replaced.
inline void WritePixel(std::uint8_t* p, int bpp, const TBgra& c) noexcept
{
    if (bpp == 1)
    {
        p[0] = GreyOf(c);
        return;
    }
    p[0] = c.B;
    p[1] = c.G;
    p[2] = c.R;
    if (bpp == 4)
        p[3] = c.A;
}

inline TBgra ReadPixel(const std::uint8_t* p, int bpp) noexcept
{
    // Grey is spread over the three channels, and formats without an alpha byte read as opaque, so
    // a copy into a 32-bit bitmap comes out with alpha 255.
    if (bpp == 1)
        return {p[0], p[0], p[0], 255};
    return {p[0], p[1], p[2], bpp == 4 ? p[3] : std::uint8_t{255}};
}

/** floor(a * b / c) for c > 0, where a and b are differences of ints (below 2^33 in size). Exact while
    both are below 2^31 (every real picture); beyond, the product would need 66 bits and is formed in
    floating point, where being a pixel off no longer matters. The quotient is below 2^33 as well. */
inline std::int64_t ScaleFloor(std::int64_t a, std::int64_t b, std::int64_t c) noexcept
{
    constexpr std::int64_t kExact = std::int64_t{1} << 31;
    if (a > -kExact && a < kExact && b > -kExact && b < kExact)
    {
        // Both factors are below 2^31 in size, so the product stays below 2^62 and fits.
        const std::int64_t n = a * b;
        std::int64_t q = n / c;
        // Integer division truncates towards zero, so a negative inexact quotient is one too high
        // for a floor: -7 / 2 gives -3 and is lowered to -4.
        if ((n % c != 0) && (n < 0))
            --q;
        return q;
    }
    return static_cast<std::int64_t>(std::floor(static_cast<long double>(a) * b / c));
}

/** The pen's width as drawn: 1..65536. */
inline int PenWidth(const TPen& pen) noexcept
{
    return std::clamp(pen.Width, 1, 1 << 16);
}

inline TPoint Moved(TPoint p, TPoint by) noexcept
{
    return {SatAdd(p.X, by.X), SatAdd(p.Y, by.Y)};
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Canvas

TCanvas::TCanvas(TBitmap* target) noexcept
{
    FDevice.Target = target;
    FDevice.Clip = kUnclipped;
}

void TCanvas::BindDevice(const TDevice& device) noexcept
{
    FDevice = device;
    // Saved states hold the origin and clip of the previous device, so restoring one on the new
    // device would misplace the drawing.
    FSaved.clear();
}

// The area that may be written, in device coordinates: the clip cut to the bitmap's bounds. The
// row loops depend on it, because ScanLine checks no range. It is empty without a target.
TRect TCanvas::DeviceClip() const noexcept
{
    if (!FDevice.Target)
        return {};
    TRect r;
    IntersectRect(FDevice.Clip, FDevice.Target->BoundsRect(), &r);
    return r;
}

void TCanvas::Changed() const
{
    if (FDevice.Target)
        FDevice.Target->Changed();
}

void TCanvas::SaveState()
{
    FSaved.emplace_back(FDevice.Origin, FDevice.Clip);
}

// Puts back the origin and clip of the latest SaveState. Pen, brush, font and pen position are not
// part of the saved state, and a call without a matching save does nothing.
void TCanvas::RestoreState() noexcept
{
    if (FSaved.empty())
        return;
    FDevice.Origin = FSaved.back().first;
    FDevice.Clip = FSaved.back().second;
    FSaved.pop_back();
}

void TCanvas::MoveOrigin(int dx, int dy) noexcept
{
    // The range is symmetric around zero, so an origin set here can be negated in ClipRect without
    // overflow.
    FDevice.Origin.X = std::clamp(SatAdd(FDevice.Origin.X, dx), -kMaxOrigin, kMaxOrigin);
    FDevice.Origin.Y = std::clamp(SatAdd(FDevice.Origin.Y, dy), -kMaxOrigin, kMaxOrigin);
}

// Takes the caller's coordinates and can only shrink the clip. If nothing overlaps, the clip
// becomes empty and drawing stays suppressed until RestoreState or BindDevice brings another one.
void TCanvas::IntersectClip(const TRect& rect) noexcept
{
    TRect r;
    IntersectRect(FDevice.Clip, rect.Offset(FDevice.Origin.X, FDevice.Origin.Y), &r);
    FDevice.Clip = r;
}

// The drawable area converted back to the caller's coordinates, the reverse of the shift that the
// drawing methods apply.
TRect TCanvas::ClipRect() const noexcept
{
    const TRect c = DeviceClip();
    if (c.IsEmpty())
        return {};
    return c.Offset(-FDevice.Origin.X, -FDevice.Origin.Y);
}

void TCanvas::FillRect(const TRect& rect)
{
    if (FBrush.Style == TBrushStyle::bsClear || !FDevice.Target)
        return;
    TRect r;
    if (!IntersectRect(rect.Offset(FDevice.Origin.X, FDevice.Origin.Y), DeviceClip(), &r))
        return;
    TBitmap& t = *FDevice.Target;
    const int bpp = t.BytesPerPixel();
    const TBgra c = ToBgra(FBrush.Color);
    for (int y = r.Top; y < r.Bottom; ++y)
    {
        // The row is fetched once and then stepped by bpp. Right and Bottom are exclusive, so
        // neighbouring rectangles that share an edge do not overlap.
        std::uint8_t* p = t.ScanLine(y) + std::size_t(r.Left) * bpp;
        for (int x = r.Left; x < r.Right; ++x, p += bpp)
            WritePixel(p, bpp, c);
    }
    Changed();
}

void TCanvas::Pixel(int x, int y, TColor color)
{
    if (!FDevice.Target)
        return;
    const TPoint d = Moved({x, y}, FDevice.Origin);
    if (!DeviceClip().Contains(d))
        return;
    FDevice.Target->SetPixel(d.X, d.Y, color);
}

// Paints the pen as a square of w by w pixels around a device point. The caller must have a target
// and pass a clip that lies within it, as DeviceClip does.
void TCanvas::StampPen(int x, int y, const TRect& clip)
{
    TBitmap& t = *FDevice.Target;
    const int bpp = t.BytesPerPixel();
    const TBgra c = ToBgra(FPen.Color);
    const int w = PenWidth(FPen);
    // Even widths cannot be centred, so the extra pixel goes right and down: width 3 covers x-1 to
    // x+1, width 4 covers x-1 to x+2.
    const int x0 = SatAdd(x, -((w - 1) / 2)), y0 = SatAdd(y, -((w - 1) / 2));
    TRect r;
    if (!IntersectRect(Bounds(x0, y0, w, w), clip, &r))
        return;
    for (int yy = r.Top; yy < r.Bottom; ++yy)
        for (int xx = r.Left; xx < r.Right; ++xx)
            WritePixel(t.ScanLine(yy) + std::size_t(xx) * bpp, bpp, c);
}

// Draws one segment in device coordinates by stamping the pen at each step of an integer line
// walk. It raises no notification, so callers can draw several segments and report once.
void TCanvas::DrawLineDevice(TPoint a, TPoint b, bool includeEnd)
{
    const TRect clip = DeviceClip();
    if (clip.IsEmpty())
        return;
    // A segment reaching far outside the clip is first cut to the clip (grown by the pen), so that its
    // length, not its coordinates, bounds the work; the cut ends are drawn, the true end stays excluded.
    const int margin = PenWidth(FPen) + 2;
    const TRect safe{clip.Left - margin, clip.Top - margin, clip.Right + margin, clip.Bottom + margin};
    if (!safe.Contains(a) || !safe.Contains(b))
    {
        // The segment is a + t * (b - a), and t0 to t1 is the part still inside. Each pass handles
        // one side: left, right, top, bottom. With clip columns 0 to 100, pen width 1 and a line
        // from (0,5) to (1000,5), the margin is 3 and safe.Right is 103, so t1 = 102 / 1000 and
        // the end moves to (102,5).
        double t0 = 0.0, t1 = 1.0;
        const double ax = a.X, ay = a.Y, dxf = double(b.X) - a.X, dyf = double(b.Y) - a.Y;
        const double p[4] = {-dxf, dxf, -dyf, dyf};
        const double q[4] = {ax - safe.Left, safe.Right - 1 - ax, ay - safe.Top, safe.Bottom - 1 - ay};
        for (int i = 0; i < 4; ++i)
        {
            if (p[i] == 0.0)
            {
                // The segment runs parallel to this side; a negative q puts it wholly outside,
                // otherwise the side sets no limit and dividing by zero must be avoided.
                if (q[i] < 0.0)
                    return;
                continue;
            }
            const double t = q[i] / p[i];
            // A negative p means the line enters across this side, so it raises t0; a positive one
            // means it leaves, so it lowers t1. If they cross, no part is inside.
            if (p[i] < 0.0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        if (t0 > t1)
            return;
        const TPoint na{int(std::lround(ax + t0 * dxf)), int(std::lround(ay + t0 * dyf))};
        const TPoint nb{int(std::lround(ax + t1 * dxf)), int(std::lround(ay + t1 * dyf))};
        if (t1 < 1.0)
            includeEnd = true;
        a = na;
        b = nb;
    }
    // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1), err starts
    // at 2 and the pen lands on (0,0), (1,0) and (2,1); (3,1) is stamped only with includeEnd.
    const int dx = std::abs(b.X - a.X), dy = -std::abs(b.Y - a.Y);
    const int sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
    int err = dx + dy;
    int x = a.X, y = a.Y;
    for (;;)
    {
        const bool atEnd = x == b.X && y == b.Y;
        if (atEnd && !includeEnd)
            break;
        StampPen(x, y, clip);
        if (atEnd)
            break;
        // Taken before either branch changes err, because both tests must judge the same value;
        // when both hold, the step is diagonal.
        const int e2 = 2 * err;
        if (e2 >= dy)
        {
            err += dy;
            x += sx;
        }
        if (e2 <= dx)
        {
            err += dx;
            y += sy;
        }
    }
}

void TCanvas::LineTo(int x, int y)
{
    if (FDevice.Target)
    {
        // The end pixel is left out because a following LineTo draws it as its own start.
        DrawLineDevice(Moved(FPenPos, FDevice.Origin), Moved({x, y}, FDevice.Origin), false);
        Changed();
    }
    // Kept in the caller's coordinates and updated even without a target, so a later MoveOrigin
    // shifts the start of the next line as well.
    FPenPos = {x, y};
}

// Joins the points without closing the figure. The very last point is not drawn, and the pen
// position used by LineTo stays as it was.
void TCanvas::Polyline(std::span<const TPoint> points)
{
    if (points.empty() || !FDevice.Target)
        return;
    const TPoint o = FDevice.Origin;
    for (std::size_t i = 1; i < points.size(); ++i)
        DrawLineDevice(Moved(points[i - 1], o), Moved(points[i], o), false);
    Changed();
}

// Fills the inside with a solid brush, then draws the closed outline with the pen. Filling goes
// row by row and pairs up edge crossings, so areas that a self-crossing outline encloses twice
// stay unfilled.
void TCanvas::Polygon(std::span<const TPoint> points)
{
    if (points.size() < 2 || !FDevice.Target)
        return;
    const TPoint o = FDevice.Origin;
    const TRect clip = DeviceClip();
    if (FBrush.Style == TBrushStyle::bsSolid && points.size() >= 3 && !clip.IsEmpty())
    {
        int minY = points[0].Y, maxY = points[0].Y;
        for (const TPoint& p : points)
        {
            minY = std::min(minY, p.Y);
            maxY = std::max(maxY, p.Y);
        }
        TBitmap& t = *FDevice.Target;
        const int bpp = t.BytesPerPixel();
        const TBgra c = ToBgra(FBrush.Color);
        std::vector<double> xs;
        // Summed in 64 bits because a point plus the origin may leave the range of int; after the
        // cut to the clip the value fits again.
        const int rowFrom = int(std::max<std::int64_t>(std::int64_t(minY) + o.Y, clip.Top));
        const int rowTo = int(std::min<std::int64_t>(std::int64_t(maxY) + o.Y, clip.Bottom));
        for (int row = rowFrom; row < rowTo; ++row)
        {
            // Pixel centres at row + 0.5, in the caller's coordinates.
            const double yc = row - o.Y + 0.5;
            xs.clear();
            for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
            {
                const double yi = points[i].Y, yj = points[j].Y;
                // The half-open tests count an edge once for a row, and a horizontal edge meets
                // neither, so yj - yi is never zero in the division below.
                if ((yi <= yc && yc < yj) || (yj <= yc && yc < yi))
                    xs.push_back(points[i].X + (yc - yi) * (double(points[j].X) - points[i].X) / (yj - yi));
            }
            std::sort(xs.begin(), xs.end());
            for (std::size_t k = 0; k + 1 < xs.size(); k += 2)
            {
                // Pixels whose centre x + 0.5 lies in [xs[k], xs[k+1]).
                const double from = std::ceil(xs[k] - 0.5) + o.X, to = std::ceil(xs[k + 1] - 0.5) + o.X;
                const int x0 = int(std::clamp<double>(from, clip.Left, clip.Right));
                const int x1 = int(std::clamp<double>(to, clip.Left, clip.Right));
                std::uint8_t* p = t.ScanLine(row) + std::size_t(x0) * bpp;
                for (int x = x0; x < x1; ++x, p += bpp)
                    WritePixel(p, bpp, c);
            }
        }
    }
    // Drawn after the fill so that the pen stays on top. The modulo closes the figure, and each
    // edge leaves out its end pixel, which the next edge draws as its start.
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const TPoint& a = points[i];
        const TPoint& b = points[(i + 1) % points.size()];
        DrawLineDevice(Moved(a, o), Moved(b, o), false);
    }
    Changed();
}

// Tests each pixel centre against two ellipses: between the outer and the inner one it takes the
// pen colour, inside the inner one the brush colour if solid. The outline therefore lies within
// the rectangle, whatever the pen width.
void TCanvas::Ellipse(const TRect& rect)
{
    if (!FDevice.Target || rect.IsEmpty())
        return;
    const TRect dev = rect.Offset(FDevice.Origin.X, FDevice.Origin.Y);
    TRect r;
    if (!IntersectRect(dev, DeviceClip(), &r))
        return;
    TBitmap& t = *FDevice.Target;
    const int bpp = t.BytesPerPixel();
    const double cx = (double(dev.Left) + dev.Right) / 2.0, cy = (double(dev.Top) + dev.Bottom) / 2.0;
    const double rx = (double(dev.Right) - dev.Left) / 2.0, ry = (double(dev.Bottom) - dev.Top) / 2.0;
    const int w = PenWidth(FPen);
    // Zero or negative when the pen is at least as thick as the radius. The lambda then reports
    // nothing as inside the inner ellipse, and the whole shape takes the pen colour.
    const double irx = rx - w, iry = ry - w;
    const auto inside = [](double dx, double dy, double ax, double ay) {
        return ax > 0 && ay > 0 && (dx * dx) / (ax * ax) + (dy * dy) / (ay * ay) <= 1.0;
    };
    const TBgra fill = ToBgra(FBrush.Color), pen = ToBgra(FPen.Color);
    const bool filled = FBrush.Style == TBrushStyle::bsSolid;
    for (int y = r.Top; y < r.Bottom; ++y)
    {
        const double dy = y + 0.5 - cy;
        std::uint8_t* p = t.ScanLine(y) + std::size_t(r.Left) * bpp;
        for (int x = r.Left; x < r.Right; ++x, p += bpp)
        {
            const double dx = x + 0.5 - cx;
            if (!inside(dx, dy, rx, ry))
                continue;
            if (!inside(dx, dy, irx, iry))
                WritePixel(p, bpp, pen);
            else if (filled)
                WritePixel(p, bpp, fill);
        }
    }
    Changed();
}

int TCanvas::TextWidth(std::string_view latin1Text) const
{
    return TFontRasterizer::Instance().TextWidth(FFont.PixelHeight(), FFont.Bold(), latin1Text);
}

// Depends on the font alone, so an empty string has the same height as any other.
int TCanvas::TextHeight(std::string_view) const
{
    return TFontRasterizer::Instance().Metrics(FFont.PixelHeight()).Height();
}

// Draws with the upper left corner of the text at x, y; the pen position is neither used nor
// moved. A solid brush paints the background box first, a clear one leaves the pixels between the
// strokes untouched.
void TCanvas::TextOut(int x, int y, std::string_view latin1Text)
{
    TFontRasterizer& fonts = TFontRasterizer::Instance();
    const int height = FFont.PixelHeight();
    const bool bold = FFont.Bold();
    if (FBrush.Style == TBrushStyle::bsSolid)
        FillRect(Bounds(x, y, fonts.TextWidth(height, bold, latin1Text), fonts.Metrics(height).Height()));
    if (!FDevice.Target)
        return;
    const TRect clip = DeviceClip();
    TBitmap& t = *FDevice.Target;
    const int bpp = t.BytesPerPixel();
    const TBgra c = ToBgra(FFont.Color());
    int penX = SatAdd(x, FDevice.Origin.X);
    const int top = SatAdd(y, FDevice.Origin.Y);
    for (char ch : latin1Text)
    {
        // The cast matters where char is signed: the Latin-1 code 233 would otherwise arrive as
        // -23.
        const auto glyph = fonts.Glyph(height, bold, static_cast<unsigned char>(ch));
        const int gx = SatAdd(penX, glyph->Left), gy = SatAdd(top, glyph->Top);
        TRect r;
        if (IntersectRect(Bounds(gx, gy, glyph->Width, glyph->Height), clip, &r))
            for (int yy = r.Top; yy < r.Bottom; ++yy)
            {
                // The mask has one byte per pixel in rows of Width, counted from the glyph's own
                // corner, so a glyph cut at the top or left starts further into its mask.
                const std::uint8_t* m = glyph->Mask.data() + std::size_t(yy - gy) * glyph->Width;
                std::uint8_t* p = t.ScanLine(yy);
                for (int xx = r.Left; xx < r.Right; ++xx)
                    if (m[xx - gx])
                        WritePixel(p + std::size_t(xx) * bpp, bpp, c);
            }
        // Advances for clipped glyphs too, since later ones may still be visible.
        penX = SatAdd(penX, glyph->Advance);
    }
    Changed();
}

// Shared by Draw, StretchDraw and CopyRect; both rectangles are already in device coordinates.
// Sizes that differ are scaled by nearest pixel, without blending. Destination pixels whose source
// falls outside the source bitmap keep their value.
void TCanvas::CopyPixels(const TRect& destDev, const TBitmap& srcBitmap, const TRect& srcRect)
{
    if (!FDevice.Target || destDev.IsEmpty() || srcRect.IsEmpty() || srcBitmap.Empty())
        return;
    // A copy within one bitmap reads from a snapshot, so overlapping areas come out as they were.
    std::unique_ptr<TBitmap> snapshot;
    const TBitmap* src = &srcBitmap;
    if (src == FDevice.Target)
    {
        snapshot = std::make_unique<TBitmap>();
        // Assign only shares the buffer; the first writable ScanLine on the target then detaches
        // it, and the snapshot keeps the old pixels.
        snapshot->Assign(srcBitmap);
        src = snapshot.get();
    }
    TRect r;
    if (!IntersectRect(destDev, DeviceClip(), &r))
        return;
    TBitmap& t = *FDevice.Target;
    const int dbpp = t.BytesPerPixel(), sbpp = src->BytesPerPixel();
    const TRect srcBounds = src->BoundsRect();
    // In 64 bits: the rectangles' edges may lie anywhere in int.
    using I64 = std::int64_t;
    const I64 srcW = I64(srcRect.Right) - srcRect.Left, srcH = I64(srcRect.Bottom) - srcRect.Top;
    const I64 dstW = I64(destDev.Right) - destDev.Left, dstH = I64(destDev.Bottom) - destDev.Top;
    const bool sameSize = srcW == dstW && srcH == dstH;
    for (int y = r.Top; y < r.Bottom; ++y)
    {
        const I64 dy = I64(y) - destDev.Top;
        // Positions are taken relative to the unclipped destination, so clipping does not shift
        // the scaling. Stretching 2 rows to 4 maps 0, 1, 2, 3 to source rows 0, 0, 1, 1.
        const I64 sy = srcRect.Top + (sameSize ? dy : ScaleFloor(dy, srcH, dstH));
        if (sy < srcBounds.Top || sy >= srcBounds.Bottom)
            continue;
        const std::uint8_t* srow = src->ScanLine(int(sy));
        std::uint8_t* drow = t.ScanLine(y);
        if (sameSize && sbpp == dbpp)
        {
            // Whole runs of the row: the part of [r.Left, r.Right) whose source lies inside the bitmap.
            const I64 shift = I64(srcRect.Left) - destDev.Left;
            // With a source left of -2 and a destination left of 10, shift is -12, so copying
            // starts at column 12, which takes source column 0.
            const I64 x0 = std::max<I64>(r.Left, srcBounds.Left - shift);
            const I64 x1 = std::min<I64>(r.Right, srcBounds.Right - shift);
            if (x1 > x0)
                std::memcpy(drow + std::size_t(x0) * dbpp, srow + std::size_t(x0 + shift) * sbpp,
                            std::size_t(x1 - x0) * dbpp);
            continue;
        }
        for (int x = r.Left; x < r.Right; ++x)
        {
            const I64 dx = I64(x) - destDev.Left;
            const I64 sx = srcRect.Left + (sameSize ? dx : ScaleFloor(dx, srcW, dstW));
            if (sx < srcBounds.Left || sx >= srcBounds.Right)
                continue;
            WritePixel(drow + std::size_t(x) * dbpp, dbpp, ReadPixel(srow + std::size_t(sx) * sbpp, sbpp));
        }
    }
    Changed();
}

void TCanvas::Draw(int x, int y, const TBitmap& src)
{
    const TPoint at = Moved({x, y}, FDevice.Origin);
    const TRect dest = Bounds(at.X, at.Y, src.Width(), src.Height());
    CopyPixels(dest, src, src.BoundsRect());
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& src)
{
    CopyPixels(dest.Offset(FDevice.Origin.X, FDevice.Origin.Y), src, src.BoundsRect());
}

// Each canvas applies its own origin to its own rectangle. The source canvas's clip is not
// consulted, only the bounds of its bitmap.
void TCanvas::CopyRect(const TRect& dest, const TCanvas& srcCanvas, const TRect& src)
{
    if (!srcCanvas.FDevice.Target)
        return;
    const TPoint so = srcCanvas.FDevice.Origin;
    CopyPixels(dest.Offset(FDevice.Origin.X, FDevice.Origin.Y), *srcCanvas.FDevice.Target, src.Offset(so.X, so.Y));
}

// ---------------------------------------------------------------------------------------------------------
// Bitmap

TBitmap::TBitmap() : FPixels(std::make_shared<std::vector<std::uint8_t>>()), FCanvas(std::make_unique<TCanvas>(this))
{}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : TBitmap()
{
    Reallocate(width, height, format);
}

TBitmap::~TBitmap() = default;

int TBitmap::BytesPerPixel() const noexcept
{
    return BytesPerPixelOf(FFormat);
}

// Moves the picture into a new buffer of the given size and format, keeping the upper left part
// that fits both. Added pixels are zero in each byte, alpha included. Callers raise the
// notification.
void TBitmap::Reallocate(int width, int height, TPixelFormat format)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    const std::int64_t pixels = std::int64_t(width) * std::int64_t(height);
    // Checked before anything is allocated or changed, so a refused size leaves the bitmap as it
    // was.
    if (width > kMaxSide || height > kMaxSide || pixels > kMaxPixels)
        throw EGraphicsError("Bitmap too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    const int bpp = BytesPerPixelOf(format);
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, and (15 + 3) & ~3 =
    // 16.
    const std::int64_t rowBytes = (std::int64_t(width) * bpp + 3) & ~std::int64_t{3};
    // A buffer of its own in any case: a bitmap sharing the old one keeps it as it is.
    auto pixelsOut = std::make_shared<std::vector<std::uint8_t>>(std::size_t(rowBytes * height), 0);
    const int keepW = std::min(width, FWidth), keepH = std::min(height, FHeight);
    const int oldBpp = BytesPerPixel();
    for (int y = 0; y < keepH; ++y)
    {
        const std::uint8_t* s = FPixels->data() + std::size_t(y) * FRowBytes;
        std::uint8_t* d = pixelsOut->data() + std::size_t(y) * std::size_t(rowBytes);
        if (oldBpp == bpp)
            std::memcpy(d, s, std::size_t(keepW) * bpp);
        else
            for (int x = 0; x < keepW; ++x)
                WritePixel(d + std::size_t(x) * bpp, bpp, ReadPixel(s + std::size_t(x) * oldBpp, oldBpp));
    }
    // The members change only after the new buffer is filled, because the loop above still reads
    // the old rows through FPixels, FRowBytes and FFormat.
    FPixels = std::move(pixelsOut);
    FWidth = width;
    FHeight = height;
    FFormat = format;
    FRowBytes = int(rowBytes);
}

void TBitmap::SetSize(int width, int height)
{
    // Compares the clamped values, as Reallocate stores them; otherwise a negative size on an
    // empty bitmap would reallocate and notify for nothing.
    if (std::max(width, 0) == FWidth && std::max(height, 0) == FHeight)
        return;
    Reallocate(width, height, FFormat);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == FFormat)
        return;
    Reallocate(FWidth, FHeight, format);
    Changed();
}

// Gives this bitmap a private buffer before writing, copying it only if shared. Row pointers
// fetched before such a copy still refer to the old buffer.
std::vector<std::uint8_t>& TBitmap::OwnPixels()
{
    // Only this bitmap can hand its buffer to another one (Assign, on this bitmap's thread), so a count
    // of 1 stays 1 while the pixels are written.
    if (FPixels.use_count() > 1)
        FPixels = std::make_shared<std::vector<std::uint8_t>>(*FPixels);
    return *FPixels;
}

// The writable row, which may copy the whole buffer first. y must be within 0 to FHeight - 1, as
// nothing is checked here.
std::uint8_t* TBitmap::ScanLine(int y)
{
    return OwnPixels().data() + std::size_t(y) * std::size_t(FRowBytes);
}

// Read access leaves a shared buffer shared, so code that only reads should go through a const
// bitmap, as CopyPixels does for its source.
const std::uint8_t* TBitmap::ScanLine(int y) const
{
    return FPixels->data() + std::size_t(y) * std::size_t(FRowBytes);
}

void TBitmap::Assign(const TBitmap& source)
{
    if (&source == this)
        return;
    // Shares the pixels instead of copying them; whichever bitmap is written first makes its own
    // copy. The canvas and OnChange stay with this object.
    FPixels = source.FPixels;
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FFormat = source.FFormat;
    FRowBytes = source.FRowBytes;
    Changed();
}

// Returns 0 outside the picture, which a caller cannot tell from a black pixel.
TColor TBitmap::Pixel(int x, int y) const noexcept
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return 0;
    const TBgra p = ReadPixel(ScanLine(y) + std::size_t(x) * BytesPerPixel(), BytesPerPixel());
    return RGBColor(p.R, p.G, p.B);
}

std::uint8_t TBitmap::Alpha(int x, int y) const noexcept
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return 0;
    return FFormat == TPixelFormat::pf32bit ? ScanLine(y)[std::size_t(x) * 4 + 3] : std::uint8_t{255};
}

void TBitmap::SetPixel(int x, int y, TColor color) noexcept
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    // The range check above is needed because ScanLine and WritePixel would otherwise address
    // memory beyond the row or the buffer.
    WritePixel(ScanLine(y) + std::size_t(x) * BytesPerPixel(), BytesPerPixel(), ToBgra(color));
}

void TBitmap::Changed()
{
    if (OnChange)
        OnChange(this);
}
