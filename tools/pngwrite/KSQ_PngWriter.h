// PNG writing for the tools and tests (artwork, screenshots, test pictures) through stb_image_write.
// Never linked into a plug-in: the plug-in only reads pictures (platform/KSQ_PngImage.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/** Encodes a picture as PNG bytes. Rows top-down, tightly packed; channels 1 (grey), 2 (grey, alpha),
    3 (R,G,B) or 4 (R,G,B,A), 8 bits each. `filter` forces one scan-line filter for every line (0 None,
    1 Sub, 2 Up, 3 Average, 4 Paeth); -1 lets the encoder choose per line. Throws std::invalid_argument
    for a bad size, channel count, filter or pixel count, std::runtime_error if encoding fails.
    Not thread-safe: the encoder takes the forced filter from a global setting. */
std::vector<std::uint8_t> EncodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels,
                                    int filter = -1);

/** EncodePng, written to a file through the tools' output routine (outputfile/KSQ_OutputFile.h: an
    existing file is replaced, a device or stream written into). Throws std::runtime_error naming the
    path when the file cannot be written. */
void WritePng(const std::string& path, int width, int height, int channels, std::span<const std::uint8_t> pixels,
              int filter = -1);
