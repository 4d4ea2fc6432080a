#include "platform/KSQ_PngImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr std::uint8_t kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
// Length, type and CRC around each chunk's data.
constexpr std::size_t kChunkOverhead = 12;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

std::uint32_t ReadBigEndian32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool IsChunkTypeLetter(std::uint8_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Undoes the Paeth filter of a line with a line above. The left pixel stays in registers: each channel is
// one serial chain, and going through memory would add a store-to-load delay to every link.
template <std::size_t Bpp>
void PaethLine(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* prior, std::size_t n) noexcept
{
    int left[Bpp], upLeft[Bpp];
    for (std::size_t ch = 0; ch < Bpp; ++ch)
    {
        left[ch] = static_cast<std::uint8_t>(in[ch] + prior[ch]);
        upLeft[ch] = prior[ch];
        out[ch] = static_cast<std::uint8_t>(left[ch]);
    }
    for (std::size_t i = Bpp; i < n; i += Bpp)
        for (std::size_t ch = 0; ch < Bpp; ++ch)
        {
            const int a = left[ch], b = prior[i + ch], c = upLeft[ch];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            // Ties go to a, then b (the order the format defines), written without branches.
            const int nearer = pb < pa ? b : a;
            const int predictor = pc < std::min(pa, pb) ? c : nearer;
            const int value = static_cast<std::uint8_t>(in[i + ch] + predictor);
            out[i + ch] = static_cast<std::uint8_t>(value);
            left[ch] = value;
            upLeft[ch] = b;
        }
}

// Inflates the concatenated IDAT data as it arrives and undoes each scan line's filter as soon as the line
// is complete, so only one filtered line is held besides the picture. The picture's storage is reserved
// at its final size once and grows line by line, so a file that claims a large size but carries little
// data touches little memory.
class TScanlineDecoder
{
public:
    explicit TScanlineDecoder(TPngPicture& picture) : FPicture(picture)
    {
        FRowBytes = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Channels);
        try
        {
            FLine.resize(FRowBytes + 1);  // the filter type byte, then the filtered samples
            FPicture.Pixels.reserve(FRowBytes * static_cast<std::size_t>(picture.Height));
        }
        catch (const std::bad_alloc&)
        {
            throw EPngError("PNG: not enough memory for the picture");
        }
        if (inflateInit(&FStream) != Z_OK)
            throw EPngError("PNG: cannot start the decompressor");
    }
    ~TScanlineDecoder() { inflateEnd(&FStream); }
    TScanlineDecoder(const TScanlineDecoder&) = delete;
    TScanlineDecoder& operator=(const TScanlineDecoder&) = delete;

    /** Takes the data of one IDAT chunk. */
    void Feed(std::span<const std::uint8_t> data)
    {
        if (data.empty())
            return;
        if (FStreamEnded)
            throw EPngError("PNG: data after the end of the compressed image data");
        FStream.next_in = const_cast<Bytef*>(data.data());
        FStream.avail_in = static_cast<uInt>(data.size());
        for (;;)
        {
            const bool allLines = FLinesDone == static_cast<std::uint32_t>(FPicture.Height);
            // Once every line is complete, one spare byte catches any surplus the stream still holds.
            std::uint8_t spare = 0;
            const std::size_t room = allLines ? 1 : FLine.size() - FFilled;
            FStream.next_out = allLines ? &spare : FLine.data() + FFilled;
            FStream.avail_out = static_cast<uInt>(room);
            const int result = inflate(&FStream, Z_NO_FLUSH);
            if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
                throw EPngError("PNG: corrupt compressed image data");
            if (result == Z_MEM_ERROR)
                throw EPngError("PNG: out of memory while decompressing");
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                throw EPngError("PNG: decompressor failure");
            const std::size_t produced = room - FStream.avail_out;
            if (allLines)
            {
                if (produced > 0)
                    throw EPngError("PNG: too much image data");
            }
            else
            {
                FFilled += produced;
                if (FFilled == FLine.size())
                {
                    UnfilterLine();
                    FFilled = 0;
                }
            }
            if (result == Z_STREAM_END)
            {
                FStreamEnded = true;
                if (FLinesDone != static_cast<std::uint32_t>(FPicture.Height))
                    throw EPngError("PNG: too little image data");
                if (FStream.avail_in > 0)
                    throw EPngError("PNG: data after the end of the compressed image data");
                return;
            }
            // No progress possible, or all input taken with room left: the next chunk must continue.
            if (result == Z_BUF_ERROR || (FStream.avail_in == 0 && FStream.avail_out > 0))
                return;
        }
    }

    /** At IEND: the stream must have ended with every line. */
    void Finish() const
    {
        if (!FStreamEnded)
            throw EPngError(FLinesDone == static_cast<std::uint32_t>(FPicture.Height)
                                ? "PNG: compressed image data ends early"
                                : "PNG: too little image data");
    }

private:
    void UnfilterLine()
    {
        const std::size_t bpp = static_cast<std::size_t>(FPicture.Channels);
        const std::size_t offset = static_cast<std::size_t>(FLinesDone) * FRowBytes;
        FPicture.Pixels.resize(offset + FRowBytes);  // within the reserved capacity: no reallocation
        std::uint8_t* out = FPicture.Pixels.data() + offset;
        const std::uint8_t* prior = FLinesDone > 0 ? out - FRowBytes : nullptr;  // null: the line above is zero
        const std::uint8_t* in = FLine.data() + 1;
        const std::size_t n = FRowBytes;
        switch (FLine[0])
        {
        case 0:  // None
            std::memcpy(out, in, n);
            break;
        case 1:  // Sub
            std::memcpy(out, in, bpp);
            for (std::size_t i = bpp; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
            break;
        case 2:  // Up
            if (prior == nullptr)
                std::memcpy(out, in, n);
            else
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
            break;
        case 3:  // Average
            if (prior == nullptr)
            {
                std::memcpy(out, in, bpp);
                for (std::size_t i = bpp; i < n; ++i)
                    out[i] = static_cast<std::uint8_t>(in[i] + (out[i - bpp] >> 1));
            }
            else
            {
                for (std::size_t i = 0; i < bpp; ++i)
                    out[i] = static_cast<std::uint8_t>(in[i] + (prior[i] >> 1));
                for (std::size_t i = bpp; i < n; ++i)
                    out[i] = static_cast<std::uint8_t>(in[i] + ((out[i - bpp] + prior[i]) >> 1));
            }
            break;
        case 4:  // Paeth; with no line above it predicts from the left only, as Sub does
            if (prior == nullptr)
            {
                std::memcpy(out, in, bpp);
                for (std::size_t i = bpp; i < n; ++i)
                    out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
            }
            else if (bpp == 3)
                PaethLine<3>(out, in, prior, n);
            else
                PaethLine<4>(out, in, prior, n);
            break;
        default: throw EPngError("PNG: unknown filter type " + std::to_string(FLine[0]));
        }
        ++FLinesDone;
    }

    TPngPicture& FPicture;
    std::size_t FRowBytes = 0;
    std::vector<std::uint8_t> FLine;
    std::size_t FFilled = 0;
    std::uint32_t FLinesDone = 0;
    bool FStreamEnded = false;
    z_stream FStream{};
};

// Checks the 13 bytes of IHDR and sets the picture's size and channel count.
void ReadHeader(std::span<const std::uint8_t> data, TPngPicture& picture)
{
    if (data.size() != 13)
        throw EPngError("PNG: IHDR chunk has the wrong length");
    const std::uint32_t width = ReadBigEndian32(data.data());
    const std::uint32_t height = ReadBigEndian32(data.data() + 4);
    const std::uint8_t bitDepth = data[8], colourType = data[9];
    const std::uint8_t compression = data[10], filterMethod = data[11], interlace = data[12];
    if (width == 0 || height == 0)
        throw EPngError("PNG: image has no pixels");
    if (width > kPngMaxSide || height > kPngMaxSide)
        throw EPngError("PNG: image side larger than 32768");
    if (std::uint64_t{width} * std::uint64_t{height} > kPngMaxPixels)
        throw EPngError("PNG: image larger than 2^26 pixels");
    if (colourType != 2 && colourType != 6)
        throw EPngError("PNG: unsupported colour type " + std::to_string(colourType));
    if (bitDepth != 8)
        throw EPngError("PNG: unsupported bit depth " + std::to_string(bitDepth));
    if (compression != 0)
        throw EPngError("PNG: unknown compression method");
    if (filterMethod != 0)
        throw EPngError("PNG: unknown filter method");
    if (interlace == 1)
        throw EPngError("PNG: interlaced images are not supported");
    if (interlace != 0)
        throw EPngError("PNG: unknown interlace method");
    picture.Width = static_cast<int>(width);
    picture.Height = static_cast<int>(height);
    picture.Channels = colourType == 2 ? 3 : 4;
}
}  // namespace

TPngPicture DecodePng(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        throw EPngError("PNG: not a PNG file");
    TPngPicture picture;
    std::unique_ptr<TScanlineDecoder> decoder;  // exists from the first IDAT on
    bool headerSeen = false, idatEnded = false;
    std::size_t pos = sizeof kSignature;
    for (;;)
    {
        const std::size_t left = bytes.size() - pos;
        if (left == 0)
            throw EPngError("PNG: missing IEND chunk");
        if (left < kChunkOverhead)
            throw EPngError("PNG: truncated chunk");
        const std::uint8_t* chunk = bytes.data() + pos;
        const std::uint32_t length = ReadBigEndian32(chunk);
        if (length > kMaxChunkLength)
            throw EPngError("PNG: chunk length out of range");
        if (length > left - kChunkOverhead)
            throw EPngError("PNG: truncated chunk");
        const std::uint8_t* type = chunk + 4;
        for (int i = 0; i < 4; ++i)
            if (!IsChunkTypeLetter(type[i]))
                throw EPngError("PNG: invalid chunk type");
        const std::string typeName(reinterpret_cast<const char*>(type), 4);
        const std::span<const std::uint8_t> data(chunk + 8, length);
        const std::uint32_t storedCrc = ReadBigEndian32(chunk + 8 + length);
        if (crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4)) != storedCrc)
            throw EPngError("PNG: bad CRC in chunk " + typeName);
        pos += kChunkOverhead + length;

        if (!headerSeen && typeName != "IHDR")
            throw EPngError("PNG: IHDR chunk is not first");
        if (typeName == "IHDR")
        {
            if (headerSeen)
                throw EPngError("PNG: more than one IHDR chunk");
            ReadHeader(data, picture);
            headerSeen = true;
        }
        else if (typeName == "IDAT")
        {
            if (idatEnded)
                throw EPngError("PNG: IDAT chunks are not consecutive");
            if (!decoder)
                decoder = std::make_unique<TScanlineDecoder>(picture);
            decoder->Feed(data);
        }
        else
        {
            if (decoder)
                idatEnded = true;
            if (typeName == "IEND")
                break;  // whatever follows IEND is not part of the picture
            // A suggested palette is allowed (and meaningless to us) in a truecolour file; any other
            // critical chunk (upper-case first letter) changes how the file is read.
            const bool critical = (type[0] & 0x20) == 0;
            if (critical && typeName != "PLTE")
                throw EPngError("PNG: unknown critical chunk " + typeName);
        }
    }
    if (!decoder)
        throw EPngError("PNG: no image data");
    decoder->Finish();
    return picture;
}
