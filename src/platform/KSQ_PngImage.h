// PNG decoding of our own over zlib's inflate: the editor's pictures (8-bit RGB) and 8-bit RGBA,
// non-interlaced, every filter type. Anything else, and any damage, is an EPngError.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/KSQ_Graphics.h"

/** A PNG the decoder refuses: unsupported format, oversize, bad CRC, truncated or corrupt data. The
    message is one fixed English line starting with "PNG: ". */
class EPngError : public std::runtime_error
{
public:
    explicit EPngError(const std::string& message) : std::runtime_error(message) {}
};

/** A decoded picture: rows top-down, tightly packed, R,G,B[,A] per pixel. */
struct TPngPicture
{
    int Width = 0, Height = 0;
    int Channels = 0;  // 3 (RGB) or 4 (RGBA)
    std::vector<std::uint8_t> Pixels;
};

/** Largest side and largest pixel count a picture may have; checked in 64 bits before any allocation. */
constexpr std::uint32_t kPngMaxSide = 32768;
constexpr std::uint64_t kPngMaxPixels = std::uint64_t{1} << 26;

/** Decodes a whole PNG file held in memory (any thread; no shared state). Accepts bit depth 8, colour
    type 2 (RGB) or 6 (RGBA), no interlacing, filter types 0..4; checks every chunk's CRC, requires IHDR
    first, consecutive IDAT chunks and IEND; skips ancillary chunks and a suggested palette. Throws
    EPngError for anything else and never reads outside `bytes`. */
TPngPicture DecodePng(std::span<const std::uint8_t> bytes);

/** Decodes a PNG into a bitmap (the thread that owns the bitmap): pf24bit for RGB, pf32bit for RGBA, bytes
    in the bitmap's B,G,R[,A] order; raises the bitmap's OnChange once. Throws EPngError as DecodePng
    does, and then leaves the bitmap as it was. */
inline void LoadBitmapFromPng(TBitmap& out, std::span<const std::uint8_t> pngBytes);

// Implementation
// Inline, so that the decoder alone (the fuzz target, the tools) links without the drawing layer.

inline void LoadBitmapFromPng(TBitmap& out, std::span<const std::uint8_t> pngBytes)
{
    const TPngPicture picture = DecodePng(pngBytes);
    const std::size_t channels = static_cast<std::size_t>(picture.Channels);
    // Filled aside and assigned at once: one change notification, and no half-loaded bitmap.
    TBitmap loaded(picture.Width, picture.Height, channels == 4 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width) * channels;
    for (int y = 0; y < picture.Height; ++y)
    {
        const std::uint8_t* in = picture.Pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* row = loaded.ScanLine(y);
        for (std::size_t i = 0; i < rowBytes; i += channels)
        {
            row[i] = in[i + 2];
            row[i + 1] = in[i + 1];
            row[i + 2] = in[i];
            if (channels == 4)
                row[i + 3] = in[i + 3];
        }
    }
    out.Assign(loaded);
}
