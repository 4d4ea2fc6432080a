// PNG decoding of our own over zlib's inflate: the editor's pictures (8-bit RGB) and 8-bit RGBA,
// non-interlaced, every filter type. Anything else, and any damage, is an EPngError.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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
