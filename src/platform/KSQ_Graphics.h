// Pixels, bitmaps and the canvas that draws into them: the drawing layer beneath the editor's controls.
// Everything is in memory; a window back-end only ever presents a finished bitmap. Coordinates are
// integers in pixels, rectangles exclude their right and bottom edges, and every drawing call is clipped
// to its target bitmap and to the canvas's clip rectangle.
#pragma once

#include "platform/KSQ_Event.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/** A colour 0x00BBGGRR: red in the low byte, as Windows stores it. */
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x00000000;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clLime = 0x0000FF00;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clGray = 0x00808080;
constexpr TColor clBtnFace = 0x00F0F0F0;

constexpr std::uint8_t RedOf(TColor c) noexcept
{
    return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t GreenOf(TColor c) noexcept
{
    return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t BlueOf(TColor c) noexcept
{
    return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}
constexpr TColor RGBColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

/** a + b held at the ends of int instead of wrapping: coordinates from callers may be anything. */
constexpr int SatAdd(int a, int b) noexcept
{
    const long long sum = static_cast<long long>(a) + b;
    return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

struct TPoint
{
    int X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

/** Left/Top inclusive, Right/Bottom exclusive; empty when Right <= Left or Bottom <= Top. */
struct TRect
{
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    /** Right - Left, held at the ends of int. */
    int Width() const noexcept { return SatAdd(Right, Left == INT_MIN ? INT_MAX : -Left); }
    int Height() const noexcept { return SatAdd(Bottom, Top == INT_MIN ? INT_MAX : -Top); }
    bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const noexcept { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    /** Moved by (dx, dy), each edge held at the ends of int. */
    TRect Offset(int dx, int dy) const noexcept
    {
        return {SatAdd(Left, dx), SatAdd(Top, dy), SatAdd(Right, dx), SatAdd(Bottom, dy)};
    }
    friend bool operator==(const TRect&, const TRect&) = default;
};

/** Rectangle from left, top, width and height. */
constexpr TRect Bounds(int left, int top, int width, int height) noexcept
{
    return {left, top, SatAdd(left, width), SatAdd(top, height)};
}

/** True when a and b overlap; *out gets the overlap (an empty {0,0,0,0} when they do not). */
bool IntersectRect(const TRect& a, const TRect& b, TRect* out = nullptr) noexcept;
/** The smallest rectangle holding both; an empty one adds nothing. */
TRect UnionRect(const TRect& a, const TRect& b) noexcept;

enum class TPixelFormat
{
    pf8bit,
    pf24bit,
    pf32bit
};

/** Errors of the drawing layer (oversize bitmaps, missing font); fixed English messages. */
class EGraphicsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * A font: any name renders with the embedded DejaVu Sans. Size is in points at 96 dpi, so the
 * character height in pixels (the em size) is round(Size * 96 / 72): 7 pt is 9 px, 21 pt is 28 px.
 * Setting a different value raises OnChange.
 */
class TFont : public TObject
{
public:
    TFont() = default;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    // Name, size, colour and style are set through their setters only, so that every change raises
    // OnChange (a setter given the value it holds does nothing).
    const std::string& Name() const noexcept { return FName; }
    void SetName(const std::string& value);
    /** Points at 96 dpi; values below 1 are ignored. */
    int Size() const noexcept { return FSize; }
    void SetSize(int value);
    /** Character height in pixels: round(Size * 96 / 72). */
    int PixelHeight() const noexcept;
    /** Sets the size from a character height in pixels (the nearest whole point size). */
    void SetPixelHeight(int pixels);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor value);
    /** Bold is drawn by doubling each glyph one pixel to the right (one pixel wider per character). */
    bool Bold() const noexcept { return FBold; }
    void SetBold(bool value);

    /** Copies name, size, colour and style; raises OnChange once when anything differs. */
    void Assign(const TFont& source);

    TObjectNotifyEvent OnChange;

private:
    void Changed();

    std::string FName = "Tahoma";
    int FSize = 8;
    TColor FColor = clBlack;
    bool FBold = false;
};

enum class TBrushStyle
{
    bsSolid,
    bsClear
};

struct TBrush
{
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TPen
{
    TColor Color = clBlack;
    /** Pixels; values below 1 draw as 1, values above 65536 as 65536. */
    int Width = 1;
};

/** Block transfers copy the source as it is; no other raster operation is needed. */
enum class TCopyMode
{
    cmSrcCopy
};

class TBitmap;

/**
 * Draws into a pixel target: a bitmap of its own, or (bound by the form layer) a form's surface.
 *
 * A point p of the caller lands on the target's pixel p + Origin(). The clip rectangle is kept in target
 * pixels; IntersectClip and ClipRect speak in the caller's coordinates. SaveState/RestoreState push and
 * pop origin and clip. Drawing on a canvas is not thread-safe; Lock/Unlock (a recursive mutex) serialise
 * callers that share one. Drawing into a bitmap raises that bitmap's OnChange.
 */
class TCanvas : public TObject
{
public:
    /** Where a canvas draws: the target, its origin and its clip (target pixels). */
    struct TDevice
    {
        TBitmap* Target = nullptr;
        TPoint Origin;
        TRect Clip;
    };

    explicit TCanvas(TBitmap* target = nullptr) noexcept;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush& Brush() noexcept { return FBrush; }
    const TBrush& Brush() const noexcept { return FBrush; }
    TPen& Pen() noexcept { return FPen; }
    const TPen& Pen() const noexcept { return FPen; }
    TFont& Font() noexcept { return FFont; }
    const TFont& Font() const noexcept { return FFont; }
    TCopyMode CopyMode = TCopyMode::cmSrcCopy;

    // ---- drawing (all clipped) ------------------------------------------------------------------------
    /** Fills with the brush colour; nothing for bsClear. */
    void FillRect(const TRect& rect);
    void MoveTo(int x, int y) noexcept { FPenPos = {x, y}; }
    TPoint PenPos() const noexcept { return FPenPos; }
    /** A line from the pen position to (x, y), the end point excluded; the pen moves there. */
    void LineTo(int x, int y);
    /** Filled with the brush (even-odd rule, unless bsClear), then outlined with the pen. */
    void Polygon(std::span<const TPoint> points);
    void Polyline(std::span<const TPoint> points);
    /** The ellipse inscribed in rect: filled with the brush unless bsClear, outlined with the pen. */
    void Ellipse(const TRect& rect);
    void Pixel(int x, int y, TColor color);

    /** Latin-1 text, top-left at (x, y), glyphs of binary coverage in the font colour; the brush fills the
        text's cell first unless bsClear. */
    void TextOut(int x, int y, std::string_view latin1Text);
    int TextWidth(std::string_view latin1Text) const;
    /** Cell height of the font (ascent + descent in pixels), the same for any text. */
    int TextHeight(std::string_view latin1Text) const;

    /** Copies src with its top-left at (x, y); clipped to both bitmaps. */
    void Draw(int x, int y, const TBitmap& src);
    /** Scales src to dest (nearest pixel). */
    void StretchDraw(const TRect& dest, const TBitmap& src);
    /** Copies src (in srcCanvas's coordinates) to dest, scaling when the sizes differ; clipped to both
        targets and to this canvas's clip. */
    void CopyRect(const TRect& dest, const TCanvas& srcCanvas, const TRect& src);

    // ---- state ----------------------------------------------------------------------------------------
    void SaveState();
    /** Pops the last saved origin and clip; does nothing when none is saved. */
    void RestoreState() noexcept;
    /** Moves the origin; it stays within +-kMaxOrigin. */
    void MoveOrigin(int dx, int dy) noexcept;
    static constexpr int kMaxOrigin = 1 << 30;
    TPoint Origin() const noexcept { return FDevice.Origin; }
    /** Narrows the clip to rect (caller's coordinates). */
    void IntersectClip(const TRect& rect) noexcept;
    /** The clip, within the target, in the caller's coordinates. */
    TRect ClipRect() const noexcept;
    int SavedStates() const noexcept { return static_cast<int>(FSaved.size()); }

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    bool TryLock() { return FLock.try_lock(); }

    // ---- binding (form layer) -------------------------------------------------------------------------
    const TDevice& Device() const noexcept { return FDevice; }
    /** Draws from now on into another target with that origin and clip; the saved states are dropped. */
    void BindDevice(const TDevice& device) noexcept;
    TBitmap* Target() const noexcept { return FDevice.Target; }

    /** A clip that never narrows anything (target pixels). */
    static constexpr TRect kUnclipped{-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};

private:
    /** The clip in target pixels, within the target's bounds. */
    TRect DeviceClip() const noexcept;
    void Changed() const;
    void DrawLineDevice(TPoint a, TPoint b, bool includeEnd);
    void StampPen(int x, int y, const TRect& clip);
    void CopyPixels(const TRect& dest, const TBitmap& src, const TRect& srcRect);

    TDevice FDevice;
    std::vector<std::pair<TPoint, TRect>> FSaved;
    TBrush FBrush;
    TPen FPen;
    TFont FFont;
    TPoint FPenPos;
    std::recursive_mutex FLock;
};

/** Holds a canvas's lock for one scope (also when a renderer throws). */
class TCanvasLockGuard
{
public:
    explicit TCanvasLockGuard(TCanvas& canvas) : FCanvas(canvas) { FCanvas.Lock(); }
    ~TCanvasLockGuard() { FCanvas.Unlock(); }
    TCanvasLockGuard(const TCanvasLockGuard&) = delete;
    TCanvasLockGuard& operator=(const TCanvasLockGuard&) = delete;

private:
    TCanvas& FCanvas;
};

/**
 * A bitmap with direct access to its pixel rows, as Windows DIBs have: rows top-down, B, G, R (and A for
 * 32 bits) per pixel, one grey byte for 8 bits, each row padded to a multiple of 4 bytes. New bitmaps are
 * 0 x 0 and 24-bit. Each side is at most kMaxSide and the pixel count at most kMaxPixels (checked in 64
 * bits; larger requests throw EGraphicsError and leave the bitmap as it was). Resizing keeps the
 * overlapping pixels and clears the rest to 0. OnChange runs after the size, the format or the contents
 * change through the bitmap or its canvas (not after writes through ScanLine; call Changed()).
 *
 * Assign shares the source's pixels instead of copying them; the first write to either side (the
 * non-const ScanLine, SetPixel, drawing through the canvas) gives that side a copy of its own. So the
 * controls of every editor assigned from one decoded picture hold one copy of it. A row pointer from the
 * non-const ScanLine is good until the next Assign from or to the bitmap, resize or format change. One
 * bitmap is used by one thread at a time; bitmaps sharing pixels may be read on different threads.
 */
class TBitmap : public TObject
{
public:
    static constexpr int kMaxSide = 32768;
    static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;

    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    void SetSize(int width, int height);
    void SetWidth(int width) { SetSize(width, FHeight); }
    void SetHeight(int height) { SetSize(FWidth, height); }
    bool Empty() const noexcept { return FWidth <= 0 || FHeight <= 0; }
    TRect BoundsRect() const noexcept { return {0, 0, FWidth, FHeight}; }

    TPixelFormat PixelFormat() const noexcept { return FFormat; }
    /** Converts the pixels (grey = (R*77 + G*150 + B*29) >> 8 for 8 bits; alpha 255 when it appears). */
    void SetPixelFormat(TPixelFormat format);
    int BytesPerPixel() const noexcept;
    int RowBytes() const noexcept { return FRowBytes; }
    /** Row y (0 = top); y must lie in 0..Height-1. */
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;

    TCanvas& Canvas() noexcept { return *FCanvas; }
    const TCanvas& Canvas() const noexcept { return *FCanvas; }

    /** Copies size and format, and shares the pixels until either side writes. */
    void Assign(const TBitmap& source);

    /** The colour at (x, y); 0 outside. For 8 bits the grey value in all three channels. */
    TColor Pixel(int x, int y) const noexcept;
    /** Writes one pixel (alpha 255 for 32 bits); nothing outside. */
    void SetPixel(int x, int y, TColor color) noexcept;
    /** Alpha at (x, y) for 32 bits; 255 otherwise; 0 outside. */
    std::uint8_t Alpha(int x, int y) const noexcept;

    /** Raises OnChange (after writes through ScanLine). */
    void Changed();
    TObjectNotifyEvent OnChange;

private:
    void Reallocate(int width, int height, TPixelFormat format);
    /** The pixels, copied first when another bitmap shares them (every write goes through here). */
    std::vector<std::uint8_t>& OwnPixels();

    int FWidth = 0, FHeight = 0;
    TPixelFormat FFormat = TPixelFormat::pf24bit;
    int FRowBytes = 0;
    std::shared_ptr<std::vector<std::uint8_t>> FPixels;  // never null; shared with Assign's other side
    std::unique_ptr<TCanvas> FCanvas;
};

/** Bytes per pixel of a format: 1, 3 or 4. */
constexpr int BytesPerPixelOf(TPixelFormat format) noexcept
{
    return format == TPixelFormat::pf8bit ? 1 : format == TPixelFormat::pf24bit ? 3 : 4;
}
