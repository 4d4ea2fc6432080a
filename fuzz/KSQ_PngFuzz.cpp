// libFuzzer target for the PNG decoder. Every input is decoded twice: as it is, and with the CRC of each
// complete chunk made right, so that mutations reach the header checks, the decompressor and the filters
// instead of stopping at the first CRC. A decode either throws EPngError or gives a picture whose size
// agrees with its header and the limits; anything else (another exception, a sanitizer report) is a
// finding. Built with -DKSQ_FUZZ=ON under Clang; the normal test build replays saved inputs through the
// same function.
#include "platform/KSQ_PngImage.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {
std::uint32_t ReadBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void Fail(const char* what)
{
    std::fprintf(stderr, "PNG fuzz: %s\n", what);
    std::abort();
}

void DecodeAndCheck(std::span<const std::uint8_t> bytes)
{
    TPngPicture picture;
    try
    {
        picture = DecodePng(bytes);
    }
    catch (const EPngError&)
    {
        return;
    }
    if (picture.Channels != 3 && picture.Channels != 4)
        Fail("channel count not 3 or 4");
    if (picture.Width < 1 || picture.Height < 1 || picture.Width > 32768 || picture.Height > 32768)
        Fail("side out of range");
    const std::uint64_t pixels = std::uint64_t(picture.Width) * std::uint64_t(picture.Height);
    if (pixels > kPngMaxPixels)
        Fail("more than 2^26 pixels");
    if (picture.Pixels.size() != pixels * std::uint64_t(picture.Channels))
        Fail("pixel buffer does not match the size");
}

// Returns whether any CRC changed.
bool FixChunkCrcs(std::vector<std::uint8_t>& file)
{
    bool changed = false;
    for (std::size_t pos = 8; file.size() >= 12 && pos <= file.size() - 12;)
    {
        const std::uint32_t length = ReadBigEndian32(file.data() + pos);
        if (length > file.size() - 12 - pos)
            break;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data() + pos + 4, length + 4);
        std::uint8_t* stored = file.data() + pos + 8 + length;
        const std::uint8_t want[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                      std::uint8_t(crc)};
        for (int i = 0; i < 4; ++i)
            if (stored[i] != want[i])
            {
                stored[i] = want[i];
                changed = true;
            }
        pos += 12 + std::size_t{length};
    }
    return changed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Copies of exactly `size` bytes, so the address sanitizer sees any read past the input.
    std::vector<std::uint8_t> input(data, data + size);
    DecodeAndCheck(input);
    if (FixChunkCrcs(input))
        DecodeAndCheck(input);
    return 0;
}
