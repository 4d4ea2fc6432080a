// The PNG decoder: pictures our writer (stb_image_write) produces with each scan-line filter forced,
// checked against the original pixels and against stb_image; files built chunk by chunk with zlib
// (dynamic Huffman codes, IDAT split, ancillary chunks); the size limits; the table of damaged files;
// loading into a bitmap.
#include "platform/KSQ_PngImage.h"

#include "platform/KSQ_Graphics.h"
#include "support/KSQ_PngTestFiles.h"
#include "pngwrite/KSQ_PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// Readable names in failure messages instead of the parameters' bytes.
void PrintTo(const TDamagedPng& c, std::ostream* os)
{
    *os << c.Name << " (" << c.Bytes.size() << " bytes)";
}

namespace {
// The filter type byte of each scan line of a file (the IDAT data inflated).
std::vector<int> FilterTypes(const TBytes& file, int width, int height, int channels)
{
    TBytes stream;
    for (const TChunkSpan& c : ListChunks(file))
        if (c.Type == "IDAT")
            stream.insert(stream.end(), file.begin() + c.Offset + 8, file.begin() + c.Offset + 8 + c.Length);
    const std::size_t line = 1 + static_cast<std::size_t>(width) * channels;
    TBytes raw(line * height);
    uLongf size = static_cast<uLongf>(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    EXPECT_EQ(size, raw.size());
    std::vector<int> types;
    for (int y = 0; y < height; ++y)
        types.push_back(raw[y * line]);
    return types;
}

// stb_image's reading of a file, as R,G,B[,A] rows top-down.
TBytes ReadWithStb(const TBytes& file, int channels, int& width, int& height)
{
    int fileChannels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &fileChannels, channels),
        stbi_image_free);
    if (!pixels)
        return {};
    return TBytes(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * channels);
}

// ---- pictures from our writer, each filter forced ----------------------------------------------------

struct TSize
{
    int Width, Height;
};
constexpr TSize kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {31, 17}, {64, 33}, {257, 5}};

using TWriterCase = std::tuple<TSize, int /*channels*/, int /*filter, -1 = encoder's choice*/>;

class TPngWriterCrossCheck : public ::testing::TestWithParam<TWriterCase>
{};

TEST_P(TPngWriterCrossCheck, DecodesAsWrittenAndAsStbImageReads)
{
    const auto [size, channels, filter] = GetParam();
    const TBytes pixels = TestPicture(size.Width, size.Height, channels, size.Width * 131 + size.Height);
    const TBytes file = EncodePng(size.Width, size.Height, channels, pixels, filter);

    if (filter >= 0)
    {
        // The forced filter is the one every line carries.
        EXPECT_EQ(FilterTypes(file, size.Width, size.Height, channels), std::vector<int>(size.Height, filter));
    }

    const TPngPicture picture = DecodePng(file);
    EXPECT_EQ(picture.Width, size.Width);
    EXPECT_EQ(picture.Height, size.Height);
    EXPECT_EQ(picture.Channels, channels);
    EXPECT_EQ(picture.Pixels, pixels);

    int stbWidth = 0, stbHeight = 0;
    const TBytes stb = ReadWithStb(file, channels, stbWidth, stbHeight);
    EXPECT_EQ(stbWidth, picture.Width);
    EXPECT_EQ(stbHeight, picture.Height);
    EXPECT_EQ(stb, picture.Pixels);
}

std::string WriterCaseName(const ::testing::TestParamInfo<TWriterCase>& info)
{
    const auto [size, channels, filter] = info.param;
    static const char* const kFilterNames[] = {"None", "Sub", "Up", "Average", "Paeth"};
    return std::to_string(size.Width) + "x" + std::to_string(size.Height) + (channels == 3 ? "Rgb" : "Rgba") +
           (filter < 0 ? "Chosen" : kFilterNames[filter]);
}

INSTANTIATE_TEST_SUITE_P(AllFilters, TPngWriterCrossCheck,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::Values(3, 4),
                                            ::testing::Values(-1, 0, 1, 2, 3, 4)),
                         WriterCaseName);

TEST(PngWriter, ChosenFiltersMixWithinAPicture)
{
    // The encoder's own choice varies per line, so lines of different filters follow each other.
    const TBytes pixels = TestPicture(64, 33, 3);
    const std::vector<int> types = FilterTypes(EncodePng(64, 33, 3, pixels), 64, 33, 3);
    EXPECT_GE(std::set<int>(types.begin(), types.end()).size(), 2u);
}

TEST(PngWriter, RefusesBadArguments)
{
    const TBytes pixels(12);
    EXPECT_THROW(EncodePng(0, 4, 3, pixels), std::invalid_argument);
    EXPECT_THROW(EncodePng(2, 2, 5, pixels), std::invalid_argument);
    EXPECT_THROW(EncodePng(2, 2, 3, pixels, 5), std::invalid_argument);
    EXPECT_THROW(EncodePng(2, 3, 3, pixels), std::invalid_argument);  // 18 bytes needed
    EXPECT_THROW(WritePng("/nonexistent-folder/x.png", 2, 2, 3, pixels), std::runtime_error);
}

// ---- files built chunk by chunk ----------------------------------------------------------------------

struct TLayoutCase
{
    const char* Name;
    int Width, Height, Channels;
    std::size_t IdatSize;  // largest IDAT chunk
    bool Extras;           // a suggested palette and ancillary chunks before and after the data, bytes after IEND
};

constexpr TLayoutCase kLayoutCases[] = {
    {"OneIdat", 100, 60, 3, 1u << 20, false},       {"OneByteIdats", 13, 9, 4, 1, false},
    {"SevenByteIdats", 40, 20, 3, 7, false},        {"WithExtras", 40, 20, 4, 1000, true},
    {"WideSingleLine", 3000, 1, 3, 1u << 20, true},
};

void PrintTo(const TLayoutCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TPngLayoutTest : public ::testing::TestWithParam<TLayoutCase>
{};

TEST_P(TPngLayoutTest, DecodesThePixels)
{
    const TLayoutCase& c = GetParam();
    const TBytes pixels = TestPicture(c.Width, c.Height, c.Channels, 7);
    const TPngHeader header{.Width = static_cast<std::uint32_t>(c.Width),
                            .Height = static_cast<std::uint32_t>(c.Height),
                            .ColourType = static_cast<std::uint8_t>(c.Channels == 3 ? 2 : 6)};
    const TBytes stream = Deflate(UnfilteredScanlines(c.Width, c.Height, c.Channels, pixels));
    TBytes file = PngSignature();
    AppendChunk(file, "IHDR", HeaderData(header));
    if (c.Extras)
    {
        AppendChunk(file, "PLTE", TBytes{255, 0, 0, 0, 255, 0});
        AppendChunk(file, "tEXt", TBytes{'T', 'i', 't', 'l', 'e', 0, 'x'});
        AppendChunk(file, "IDAT", TBytes{});  // an empty IDAT is still part of the data
    }
    for (std::size_t pos = 0; pos < stream.size(); pos += c.IdatSize)
        AppendChunk(file, "IDAT", std::span(stream).subspan(pos, std::min(c.IdatSize, stream.size() - pos)));
    if (c.Extras)
        AppendChunk(file, "zzZz", TBytes{1, 2, 3});  // unknown but ancillary (lower-case first letter)
    AppendChunk(file, "IEND", TBytes{});
    if (c.Extras)
        file.insert(file.end(), {'t', 'r', 'a', 'i', 'l'});

    const TPngPicture picture = DecodePng(file);
    EXPECT_EQ(picture.Width, c.Width);
    EXPECT_EQ(picture.Height, c.Height);
    EXPECT_EQ(picture.Channels, c.Channels);
    EXPECT_EQ(picture.Pixels, pixels);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TPngLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PngImage, SizesAtTheLimitsAreAccepted)
{
    struct TLimitCase
    {
        std::uint32_t Width, Height;
        int Channels;
    };
    for (const TLimitCase c : {TLimitCase{32768, 1, 3}, TLimitCase{1, 32768, 4}, TLimitCase{32768, 3, 4}})
    {
        const TBytes raw(static_cast<std::size_t>(c.Width * c.Channels + 1) * c.Height, 0);
        const TPngHeader header{
            .Width = c.Width, .Height = c.Height, .ColourType = static_cast<std::uint8_t>(c.Channels == 3 ? 2 : 6)};
        const TPngPicture picture = DecodePng(BuildPng(header, Deflate(raw)));
        EXPECT_EQ(picture.Width, static_cast<int>(c.Width));
        EXPECT_EQ(picture.Height, static_cast<int>(c.Height));
        EXPECT_EQ(picture.Pixels.size(), std::size_t{c.Width} * c.Height * c.Channels);
    }
    // 2^26 pixels pass the size check: what fails is the data, not the size.
    const TBytes raw(1 + 8192 * 3, 0);
    try
    {
        DecodePng(BuildPng({.Width = 8192, .Height = 8192}, Deflate(raw)));
        ADD_FAILURE() << "a one-line stream for 8192 lines decoded";
    }
    catch (const EPngError& e)
    {
        EXPECT_STREQ(e.what(), "PNG: too little image data");
    }
}

// ---- damaged and unsupported files ---------------------------------------------------------------------

class TPngDamagedTest : public ::testing::TestWithParam<TDamagedPng>
{};

TEST_P(TPngDamagedTest, GivesItsError)
{
    const TDamagedPng& c = GetParam();
    try
    {
        const TPngPicture picture = DecodePng(c.Bytes);
        ADD_FAILURE() << "decoded a " << picture.Width << " x " << picture.Height << " picture";
    }
    catch (const EPngError& e)
    {
        EXPECT_EQ(std::string(e.what()), c.Message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TPngDamagedTest, ::testing::ValuesIn(DamagedPngs()),
                         [](const auto& info) { return info.param.Name; });

TEST(PngImage, EveryTruncationOfASoundFileIsAnError)
{
    // Cut after every byte: always an EPngError, never a picture and never a read past the cut (the
    // sanitizer build watches the copy, which ends exactly at the cut).
    const TBytes pixels = TestPicture(6, 5, 4);
    const TBytes sound = EncodePng(6, 5, 4, pixels, 4);
    ASSERT_EQ(DecodePng(sound).Pixels, pixels);
    for (std::size_t size = 0; size < sound.size(); ++size)
    {
        const std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[size]);
        std::copy(sound.begin(), sound.begin() + size, cut.get());
        EXPECT_THROW(DecodePng(std::span<const std::uint8_t>(cut.get(), size)), EPngError) << "cut at " << size;
    }
}
// ---- into a bitmap -------------------------------------------------------------------------------------

TEST(PngBitmap, LoadsRgbAs24BitAndRgbaAs32Bit)
{
    // Width 5: rows of 15 and 20 bytes, the 24-bit one padded to 16 in the bitmap.
    for (const int channels : {3, 4})
    {
        SCOPED_TRACE(channels);
        const TBytes pixels = TestPicture(5, 3, channels);
        TBitmap bitmap(2, 2, TPixelFormat::pf8bit);
        int changes = 0;
        auto count = [&](TObject*) { ++changes; };
        bitmap.OnChange = TObjectNotifyEvent::FromCallable(&count);
        LoadBitmapFromPng(bitmap, EncodePng(5, 3, channels, pixels, 4));
        EXPECT_EQ(changes, 1);
        ASSERT_EQ(bitmap.Width(), 5);
        ASSERT_EQ(bitmap.Height(), 3);
        EXPECT_EQ(bitmap.PixelFormat(), channels == 3 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
            {
                const std::uint8_t* p = pixels.data() + (y * 5 + x) * channels;
                EXPECT_EQ(bitmap.Pixel(x, y), RGBColor(p[0], p[1], p[2])) << x << ", " << y;
                EXPECT_EQ(bitmap.Alpha(x, y), channels == 4 ? p[3] : 255) << x << ", " << y;
                EXPECT_EQ(bitmap.ScanLine(y)[x * channels], p[2]);  // blue first, as in the bitmap's rows
            }
    }
}

TEST(PngBitmap, ADamagedFileLeavesTheBitmapAsItWas)
{
    TBitmap bitmap(3, 2);
    bitmap.SetPixel(1, 1, clRed);
    int changes = 0;
    auto count = [&](TObject*) { ++changes; };
    bitmap.OnChange = TObjectNotifyEvent::FromCallable(&count);
    TBytes file = EncodePng(4, 4, 3, TestPicture(4, 4, 3));
    file.resize(file.size() - 20);
    EXPECT_THROW(LoadBitmapFromPng(bitmap, file), EPngError);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.Pixel(1, 1), clRed);
}
}  // namespace
