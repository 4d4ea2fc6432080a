// PNG files for the decoder's tests and its fuzz target: a small builder that assembles files chunk by
// chunk (so tests can damage any part of one), test pictures, and the table of damaged files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

/** The IHDR fields; the defaults give an 8-bit RGB, non-interlaced picture. */
struct TPngHeader
{
    std::uint32_t Width = 1, Height = 1;
    std::uint8_t BitDepth = 8, ColourType = 2, Compression = 0, FilterMethod = 0, Interlace = 0;
};

/** The 13 data bytes of an IHDR chunk. */
TBytes HeaderData(const TPngHeader& header);
/** Appends one chunk (length, type, data, CRC over type and data) to `file`. */
void AppendChunk(TBytes& file, const char* type, std::span<const std::uint8_t> data);
/** The eight signature bytes. */
TBytes PngSignature();
/** zlib stream (level 9, so with dynamic Huffman codes for anything but tiny data) of `raw`. */
TBytes Deflate(std::span<const std::uint8_t> raw);
/** Scan lines each prefixed with filter type 0 (None): the raw data of a picture stored unfiltered. */
TBytes UnfilteredScanlines(int width, int height, int channels, std::span<const std::uint8_t> pixels);
/** A whole file: signature, IHDR, the zlib stream split into IDAT chunks of at most `idatSize` bytes,
    IEND. */
TBytes BuildPng(const TPngHeader& header, std::span<const std::uint8_t> zlibStream, std::size_t idatSize = 1u << 16);

/** A picture with smooth gradients, hard edges and noise (so every filter has work), rows top-down,
    R,G,B[,A]; the same arguments give the same picture. */
TBytes TestPicture(int width, int height, int channels, std::uint32_t seed = 1);

/** One chunk of a file: where it starts (its length field) and its type and data length. */
struct TChunkSpan
{
    std::size_t Offset;
    std::string Type;
    std::uint32_t Length;
};
/** The chunks of a well-formed file, in order. */
std::vector<TChunkSpan> ListChunks(std::span<const std::uint8_t> file);
/** Recomputes the CRC of every complete chunk, so a change to a chunk's data is seen past its CRC. */
void FixCrcs(TBytes& file);

/** A file the decoder must refuse, with the message it must give. */
struct TDamagedPng
{
    std::string Name;
    TBytes Bytes;
    std::string Message;
};
/** Every kind of damage and unsupported format the decoder must turn into EPngError. */
std::vector<TDamagedPng> DamagedPngs();
