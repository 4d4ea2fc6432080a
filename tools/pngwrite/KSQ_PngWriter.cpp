#include "pngwrite/KSQ_PngWriter.h"

#include "outputfile/KSQ_OutputFile.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <zlib.h>

namespace {
// The encoder's own deflate leaves about a quarter more bytes than zlib at its best level, and the editor's
// pictures written here are embedded in every plug-in file. The result is freed by the encoder with free().
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/)
{
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out == nullptr)
        return nullptr;
    if (compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_COMPRESSION) != Z_OK)
    {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(size);
    return out;
}
}  // namespace

#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {
// Write callback for the encoder. context is the address of EncodePng's output vector, and each
// piece is added at its end.
void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Restores the encoder's global filter choice, also when encoding throws.
class TForcedFilter
{
public:
    explicit TForcedFilter(int filter) noexcept : FSaved(stbi_write_force_png_filter)
    {
        stbi_write_force_png_filter = filter;
    }
    ~TForcedFilter() { stbi_write_force_png_filter = FSaved; }
    TForcedFilter(const TForcedFilter&) = delete;
    TForcedFilter& operator=(const TForcedFilter&) = delete;

private:
    int FSaved;
};
}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels,
                                    int filter)
{
    if (width < 1 || height < 1)
        throw std::invalid_argument("PNG writer: picture has no pixels");
    if (channels < 1 || channels > 4)
        throw std::invalid_argument("PNG writer: channels must be 1..4");
    if (filter < -1 || filter > 4)
        throw std::invalid_argument("PNG writer: filter must be -1..4");
    // The encoder works in int: one row, and the whole filtered picture, must fit.
    const long long rowBytes = static_cast<long long>(width) * channels;
    if ((rowBytes + 1) * height > std::numeric_limits<int>::max() / 2)
        throw std::invalid_argument("PNG writer: picture too large");
    if (static_cast<long long>(pixels.size()) != rowBytes * height)
        throw std::invalid_argument("PNG writer: pixel count does not match the size");
    std::vector<std::uint8_t> out;
    const TForcedFilter forced(filter);
    if (stbi_write_png_to_func(AppendBytes, &out, width, height, channels, pixels.data(), static_cast<int>(rowBytes)) ==
        0)
        throw std::runtime_error("PNG writer: encoding failed");
    return out;
}

void WritePng(const std::string& path, int width, int height, int channels, std::span<const std::uint8_t> pixels,
              int filter)
{
    const std::vector<std::uint8_t> bytes = EncodePng(width, height, channels, pixels, filter);
    try
    {
        WriteOutputFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    catch (const EOutputFileError& e)
    {
        throw std::runtime_error("PNG writer: cannot write " + path + " (" + e.Reason() + ")");
    }
}
