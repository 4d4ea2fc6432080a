/*
 * Builds PNG files in memory for tests of a PNG reader: sound ones from generated pixels, and a
 * table of damaged ones paired with the error message expected for them. Pixels from TestPicture
 * pass through UnfilteredScanlines, Deflate and BuildPng, while AppendChunk frames the chunks and
 * computes their CRCs. ListChunks and FixCrcs work on a finished file, so that bytes can be
 * changed and the CRCs made to match again. DamagedPngs combines all of these on one small
 * picture. The functions share no state and return the same bytes for the same arguments.
 */
#include "support/KSQ_PngTestFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// PNG stores numbers with the most significant byte first; shifting gives that order on any
// machine. For 13 it writes 0, 0, 0, 13. p needs room for four bytes.
void PutBigEndian32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// The upper bytes are widened to 32 unsigned bits before the shift; as a plain int, a first byte
// of 128 or more would be shifted into the sign bit.
std::uint32_t GetBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Signature and IHDR; the caller adds the rest.
TBytes FileStart(const TPngHeader& header)
{
    TBytes file = PngSignature();
    AppendChunk(file, "IHDR", HeaderData(header));
    return file;
}

// Takes a by value, so the caller's bytes stay as they were and can be used for further cases.
TBytes Concat(TBytes a, std::span<const std::uint8_t> b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

// Two four-byte numbers and five single bytes make the 13 bytes. Nothing is checked, which lets
// the damage table write headers that a reader must refuse.
TBytes HeaderData(const TPngHeader& h)
{
    TBytes data(13);
    PutBigEndian32(data.data(), h.Width);
    PutBigEndian32(data.data() + 4, h.Height);
    data[8] = h.BitDepth;
    data[9] = h.ColourType;
    data[10] = h.Compression;
    data[11] = h.FilterMethod;
    data[12] = h.Interlace;
    return data;
}

// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data. type must have four characters, and data must not point into file, because the inserts
// may move its storage.
void AppendChunk(TBytes& file, const char* type, std::span<const std::uint8_t> data)
{
    std::uint8_t field[4];
    PutBigEndian32(field, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), field, field + 4);
    // Kept as an index, not a pointer, since the following inserts may reallocate the vector.
    const std::size_t typeStart = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    // The 4 adds the type field, so an empty chunk such as IEND still has a CRC over its four type
    // bytes.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data() + typeStart, static_cast<uInt>(data.size() + 4));
    PutBigEndian32(field, static_cast<std::uint32_t>(crc));
    file.insert(file.end(), field, field + 4);
}

// Holds both a CR LF pair and a lone LF, so a copy that converts line endings damages it; the
// TextLineEndingsConverted case relies on this.
TBytes PngSignature()
{
    return {137, 'P', 'N', 'G', 13, 10, 26, 10};
}

// size goes in as the room available and comes back as the bytes written. compressBound gives the
// worst case, so the buffer suffices, and the resize then cuts off the unused tail.
TBytes Deflate(std::span<const std::uint8_t> raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    TBytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("test PNG: compress2 failed");
    out.resize(size);
    return out;
}

// Puts filter type 0 (no filtering) before each row. Five RGB pixels give 1 + 15 = 16 bytes a row,
// so four rows make 64. pixels must hold at least height full rows, as subspan does not check.
TBytes UnfilteredScanlines(int width, int height, int channels, std::span<const std::uint8_t> pixels)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    TBytes raw;
    raw.reserve((rowBytes + 1) * height);
    for (int y = 0; y < height; ++y)
    {
        raw.push_back(0);
        const auto row = pixels.subspan(y * rowBytes, rowBytes);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    return raw;
}

// Splits the stream over IDAT chunks of at most idatSize bytes: 100 bytes at 40 give 40, 40 and
// 20. idatSize must not be 0, or the loop would not advance. An empty stream yields no IDAT at
// all, which the ZlibStreamEmpty case uses.
TBytes BuildPng(const TPngHeader& header, std::span<const std::uint8_t> zlibStream, std::size_t idatSize)
{
    TBytes file = FileStart(header);
    for (std::size_t pos = 0; pos < zlibStream.size(); pos += idatSize)
        AppendChunk(file, "IDAT", zlibStream.subspan(pos, std::min(idatSize, zlibStream.size() - pos)));
    AppendChunk(file, "IEND", TBytes{});
    return file;
}

// channels must be 3 or 4: three bytes are written per pixel and a fourth just for 4, into a
// buffer sized by channels. The seed changes the noise; gradients and cells stay the same.
TBytes TestPicture(int width, int height, int channels, std::uint32_t seed)
{
    TBytes pixels(static_cast<std::size_t>(width) * height * channels);
    std::uint32_t state = seed * 2654435761u + 12345u;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // A linear congruential step that relies on unsigned wrap-around. The noise is taken
            // from the top byte because the low bits of such a generator repeat after short
            // periods.
            state = state * 1664525u + 1013904223u;
            const std::uint8_t noise = static_cast<std::uint8_t>(state >> 24);
            // Forms a checkerboard of cells 3 wide and 2 high: x = 0 to 2 in rows 0 and 1 is an
            // edge cell, x = 3 to 5 there is not.
            const bool edge = ((x / 3 + y / 2) % 2) == 0;
            // Runs from 0 to 255 across the picture; width 5 gives 0, 63, 127, 191, 255. The fixed
            // value for width 1 avoids a division by zero, as does the one for height 1 below.
            const std::uint8_t r = static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 128);
            const std::uint8_t g = static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 64);
            pixels[i++] = edge ? static_cast<std::uint8_t>(255 - r) : r;
            pixels[i++] = g;
            pixels[i++] = (x + y) % 5 == 0 ? noise : static_cast<std::uint8_t>(x * 7 + y * 13);
            // Edge cells are opaque; elsewhere alpha grows with x * y plus a little noise and
            // wraps at 256, so many different values occur.
            if (channels == 4)
                pixels[i++] = static_cast<std::uint8_t>(edge ? 255 : (x * y * 3 + (noise & 15)));
        }
    return pixels;
}

// Walks the chunks by their length fields, without checking signature or CRCs. A chunk that does
// not fit ends the list without an error, so a damaged file yields just the chunks before that
// point.
std::vector<TChunkSpan> ListChunks(std::span<const std::uint8_t> file)
{
    std::vector<TChunkSpan> chunks;
    // Starts after the 8-byte signature. 12 is the size of a chunk without data: length, type and
    // CRC. The condition also keeps the subtraction in the length check from going below zero.
    for (std::size_t pos = 8; pos + 12 <= file.size();)
    {
        const std::uint32_t length = GetBigEndian32(file.data() + pos);
        if (length > file.size() - pos - 12)
            break;
        chunks.push_back({pos, std::string(reinterpret_cast<const char*>(file.data() + pos + 4), 4), length});
        pos += 12 + length;
    }
    return chunks;
}

// Rewrites the CRC of each chunk that ListChunks finds. It follows the length fields, so it suits
// damage to types or data; after a length that runs past the end, nothing more is corrected.
void FixCrcs(TBytes& file)
{
    for (const TChunkSpan& c : ListChunks(file))
    {
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data() + c.Offset + 4, c.Length + 4);
        PutBigEndian32(file.data() + c.Offset + 8 + c.Length, static_cast<std::uint32_t>(crc));
    }
}

// Most cases change one property and keep the rest valid, so that the expected message points to
// that property. Groups run from the outside in: signature, chunks, header values, compressed
// stream, scanlines.
std::vector<TDamagedPng> DamagedPngs()
{
    // A sound 5 x 4 RGB file to damage.
    const TPngHeader header{.Width = 5, .Height = 4};
    const TBytes pixels = TestPicture(5, 4, 3);
    const TBytes raw = UnfilteredScanlines(5, 4, 3, pixels);
    const TBytes stream = Deflate(raw);
    const TBytes sound = BuildPng(header, stream);
    const std::vector<TChunkSpan> chunks = ListChunks(sound);  // IHDR, IDAT, IEND
    const TChunkSpan& ihdr = chunks.at(0);
    const TChunkSpan& idat = chunks.at(1);
    // Skips the length and type fields to the first byte of the zlib stream. Here that is 8 + 25 +
    // 8 = 41.
    const std::size_t idatData = idat.Offset + 8;

    std::vector<TDamagedPng> table;
    auto add = [&table](std::string name, TBytes bytes, std::string message) {
        table.push_back({std::move(name), std::move(bytes), "PNG: " + std::move(message)});
    };
    // Keeps the stream of the 5 x 4 picture whatever the header says, so these cases expect the
    // header to be refused before the data is compared with it.
    auto withHeader = [&stream](TPngHeader h) { return BuildPng(h, stream); };
    auto withStream = [&header](std::span<const std::uint8_t> s) { return BuildPng(header, s); };
    // Compresses the altered scanlines afresh, so the zlib stream is valid and the fault lies in
    // what it unpacks to.
    auto withRaw = [&](TBytes r) { return withStream(Deflate(r)); };
    // Works on a copy. XOR with a nonzero value is sure to change the byte. Without fixCrcs the
    // damage shows as a CRC error; with it, the damage gets past the CRC check to the code behind.
    auto flipped = [&sound](std::size_t at, bool fixCrcs) {
        TBytes f = sound;
        f.at(at) ^= 0x5A;
        if (fixCrcs)
            FixCrcs(f);
        return f;
    };

    // The signature.
    add("Empty", {}, "not a PNG file");
    add("SignatureOnlyHalf", TBytes(sound.begin(), sound.begin() + 4), "not a PNG file");
    add("BadSignature", flipped(1, false), "not a PNG file");
    add(
        "TextLineEndingsConverted",
        [&] {
            TBytes f = sound;
            // Removes the CR at index 4, turning CR LF into LF.
            f.erase(f.begin() + 4);
            return f;
        }(),
        "not a PNG file");

    // CRCs: every chunk's is checked, skipped chunks' too.
    add("BadCrcIHDR", flipped(ihdr.Offset + 8 + ihdr.Length, false), "bad CRC in chunk IHDR");
    add("BadCrcIDATData", flipped(idatData + 3, false), "bad CRC in chunk IDAT");
    add("BadCrcIEND", flipped(sound.size() - 1, false), "bad CRC in chunk IEND");
    add(
        "BadCrcAncillary",
        [&] {
            TBytes f = FileStart(header);
            AppendChunk(f, "tEXt", TBytes{'a', 0, 'b'});
            f[f.size() - 2] ^= 1;
            // Added after the flip, because f.size() - 2 falls inside the tEXt chunk's CRC just
            // while that chunk is the last one.
            AppendChunk(f, "IDAT", stream);
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "bad CRC in chunk tEXt");

    // Truncated at several points.
    const std::pair<const char*, std::size_t> cuts[] = {
        {"CutAfterSignature", 8},
        {"CutInsideIHDRLength", 10},
        {"CutInsideIHDR", 20},
        {"CutAfterIHDR", idat.Offset},
        {"CutInsideIDATData", idatData + 5},
        {"CutBeforeIDATCrc", idatData + idat.Length},
        {"CutBeforeIEND", sound.size() - 12},
        {"CutInsideIEND", sound.size() - 1},
    };
    for (const auto& [name, size] : cuts)
    {
        // Cuts at these sizes leave whole chunks, so what is missing is IEND; the others end
        // within a chunk. IEND has no data and takes up the last 12 bytes.
        const bool atChunkBoundary = size == 8 || size == idat.Offset || size == sound.size() - 12;
        add(name, TBytes(sound.begin(), sound.begin() + size),
            atChunkBoundary ? "missing IEND chunk" : "truncated chunk");
    }

    // Chunk structure.
    add(
        "ChunkLengthOver2To31",
        [&] {
            TBytes f = sound;
            // One more than the largest length PNG allows, 2^31 - 1.
            PutBigEndian32(f.data() + idat.Offset, 0x80000000u);
            return f;
        }(),
        "chunk length out of range");
    add(
        "ChunkLengthPastEnd",
        [&] {
            TBytes f = sound;
            // Within the allowed range, so it passes that check and fails because the file is
            // shorter.
            PutBigEndian32(f.data() + idat.Offset, 0x7FFFFFF0u);
            return f;
        }(),
        "truncated chunk");
    add(
        "ChunkTypeNotLetters",
        [&] {
            TBytes f = sound;
            f[idat.Offset + 6] = '1';
            // The type is covered by the CRC, so without this the case would end as a CRC error.
            FixCrcs(f);
            return f;
        }(),
        "invalid chunk type");
    add(
        "IHDRNotFirst",
        [&] {
            // Put together by hand, since FileStart would write IHDR first.
            TBytes f = PngSignature();
            AppendChunk(f, "tEXt", TBytes{'a', 0, 'b'});
            AppendChunk(f, "IHDR", HeaderData(header));
            AppendChunk(f, "IDAT", stream);
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "IHDR chunk is not first");
    add(
        "SecondIHDR",
        [&] {
            TBytes f = FileStart(header);
            AppendChunk(f, "IHDR", HeaderData(header));
            AppendChunk(f, "IDAT", stream);
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "more than one IHDR chunk");
    add(
        "IHDRTooShort",
        [&] {
            TBytes f = PngSignature();
            TBytes h = HeaderData(header);
            h.pop_back();
            // AppendChunk writes length 12 and a matching CRC, so the chunk is well formed and
            // just its size is wrong for IHDR.
            AppendChunk(f, "IHDR", h);
            AppendChunk(f, "IDAT", stream);
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "IHDR chunk has the wrong length");
    add(
        "NoIDAT",
        [&] {
            TBytes f = FileStart(header);
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "no image data");
    add(
        "IDATNotConsecutive",
        [&] {
            TBytes f = FileStart(header);
            // The two parts join to the full stream, so the tEXt chunk between them is the sole
            // fault.
            AppendChunk(f, "IDAT", std::span(stream).first(6));
            AppendChunk(f, "tEXt", TBytes{'a', 0, 'b'});
            AppendChunk(f, "IDAT", std::span(stream).subspan(6));
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "IDAT chunks are not consecutive");
    add(
        "UnknownCriticalChunk",
        [&] {
            TBytes f = FileStart(header);
            // A capital first letter marks a chunk as critical, so a reader may not skip it as it
            // may tEXt.
            AppendChunk(f, "ABCD", TBytes{1, 2, 3});
            AppendChunk(f, "IDAT", stream);
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "unknown critical chunk ABCD");
    add(
        "MissingIEND",
        [&] {
            TBytes f = FileStart(header);
            AppendChunk(f, "IDAT", stream);
            return f;
        }(),
        "missing IEND chunk");

    // Sizes: checked before anything is allocated.
    add("ZeroWidth", withHeader({.Width = 0, .Height = 4}), "image has no pixels");
    add("ZeroHeight", withHeader({.Width = 5, .Height = 0}), "image has no pixels");
    add("Width40000", withHeader({.Width = 40000, .Height = 1}), "image side larger than 32768");
    add("Height40000", withHeader({.Width = 1, .Height = 40000}), "image side larger than 32768");
    // The smallest width over the limit.
    add("Width32769", withHeader({.Width = 32769, .Height = 1}), "image side larger than 32768");
    add("WidthAll1s", withHeader({.Width = 0xFFFFFFFFu, .Height = 0xFFFFFFFFu}), "image side larger than 32768");
    add("Pixels2To27", withHeader({.Width = 16384, .Height = 8192}), "image larger than 2^26 pixels");
    // 8192 x 8192 is exactly 2^26, so one more row is the smallest excess at this width.
    add("Pixels2To26Plus1Row", withHeader({.Width = 8192, .Height = 8193}), "image larger than 2^26 pixels");
    // Both sides are at their limit and pass, which leaves the pixel count to refuse the image.
    add("Pixels2To30", withHeader({.Width = 32768, .Height = 32768}), "image larger than 2^26 pixels");

    // Formats we do not read.
    for (const std::uint8_t colourType : {0, 1, 3, 4, 5, 7})
        add("ColourType" + std::to_string(colourType), withHeader({.Width = 5, .Height = 4, .ColourType = colourType}),
            "unsupported colour type " + std::to_string(colourType));
    add("Depth16", withHeader({.Width = 5, .Height = 4, .BitDepth = 16}), "unsupported bit depth 16");
    add("Depth16Rgba", withHeader({.Width = 5, .Height = 4, .BitDepth = 16, .ColourType = 6}),
        "unsupported bit depth 16");
    add("Depth1", withHeader({.Width = 5, .Height = 4, .BitDepth = 1}), "unsupported bit depth 1");
    // Method 1 is defined by PNG but not supported here, while 2 is not defined, hence the two
    // messages.
    add("Interlaced", withHeader({.Width = 5, .Height = 4, .Interlace = 1}), "interlaced images are not supported");
    add("InterlaceMethod2", withHeader({.Width = 5, .Height = 4, .Interlace = 2}), "unknown interlace method");
    add("CompressionMethod1", withHeader({.Width = 5, .Height = 4, .Compression = 1}), "unknown compression method");
    add("FilterMethod1", withHeader({.Width = 5, .Height = 4, .FilterMethod = 1}), "unknown filter method");

    // The compressed stream (CRCs made right, so the damage reaches the decompressor).
    add("ZlibHeaderCheck", flipped(idatData + 1, true), "corrupt compressed image data");
    add("ZlibPresetDictionary", withStream(TBytes{0x78, 0x20, 0, 0, 0, 1, 0x63, 0, 0}),
        "corrupt compressed image data");
    add("ZlibInvalidBlockType", withStream(TBytes{0x78, 0x01, 0x07, 0, 0}), "corrupt compressed image data");
    // A stored block gives its length twice, the second time with all bits inverted; 5 and 0 do
    // not match.
    add("ZlibStoredLengthsDisagree", withStream(TBytes{0x78, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}),
        "corrupt compressed image data");
    add(
        "ZlibBadAdler",
        [&] {
            TBytes s = stream;
            s.back() ^= 1;
            return withStream(s);
        }(),
        "corrupt compressed image data");
    // The last four bytes are the Adler-32 checksum, so all the pixels still unpack and the
    // message differs from that of the stream cut in half.
    add("ZlibAdlerMissing", withStream(std::span(stream).first(stream.size() - 4)), "compressed image data ends early");
    add("ZlibStreamCutShort", withStream(std::span(stream).first(stream.size() / 2)), "too little image data");
    add("ZlibStreamEmpty", withStream(TBytes{}), "no image data");
    // The extra byte sits in the same IDAT chunk as the stream; the next case puts extra bytes in
    // a chunk of their own.
    add("BytesAfterZlibStream", withStream(Concat(stream, TBytes{0})),
        "data after the end of the compressed image data");
    add(
        "IDATAfterZlibStream",
        [&] {
            TBytes f = FileStart(header);
            AppendChunk(f, "IDAT", stream);
            AppendChunk(f, "IDAT", TBytes{0x03, 0x00});
            AppendChunk(f, "IEND", TBytes{});
            return f;
        }(),
        "data after the end of the compressed image data");

    // The decompressed data: one row short, one byte short, one byte and one row too many, bad filters.
    const std::size_t line = 1 + 5 * 3;
    add("IDATOneRowShort", withRaw(TBytes(raw.begin(), raw.end() - line)), "too little image data");
    add("IDATOneByteShort", withRaw(TBytes(raw.begin(), raw.end() - 1)), "too little image data");
    add("IDATOnlyFilterByte", withRaw(TBytes{0}), "too little image data");
    add("IDATOneByteLong", withRaw(Concat(raw, TBytes{0})), "too much image data");
    add("IDATOneRowLong", withRaw(Concat(raw, std::span(raw).first(line))), "too much image data");
    // Filter types run from 0 to 4, so 5 is the first unknown one. Index 0 is the first row's
    // filter byte.
    add("FilterType5", withRaw([&] {
            TBytes r = raw;
            r[0] = 5;
            return r;
        }()),
        "unknown filter type 5");
    add("FilterType255LastRow", withRaw([&] {
            TBytes r = raw;
            // Index 48 is the filter byte of the fourth and last row, so the check has to cover
            // later rows too.
            r[3 * line] = 255;
            return r;
        }()),
        "unknown filter type 255");
    return table;
}
