// Our WAV reader and writer (the tools' audio back-end on Windows), held against libsndfile: the same
// numbers read from the same bytes, the same bytes written from the same numbers; odd but valid chunk
// layouts; damaged and cut files refused with one clear line.
#include "wavfile/KSQ_WavFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// Drives TWavReader and TWavWriter on in-memory WAV images and compares the results exactly,
// without tolerance. OurRead and OurWrite wrap the two classes, while SndfileWrite and SndfileRead
// do the same jobs through libsndfile on disk; samples travel between them as interleaved doubles.
// The parameterized test sends one set of values down both paths for each encoding and channel
// count. The later tests build images by nesting Le16 and Le32 inside Fmt and Chunk, and those
// inside Riff, so that a single header field can be bent at a time. A refusal shows as an
// EWavError.
struct TEncodingCase
{
    const char* Name;
    TWavEncoding Encoding;
    int SndfileEncoding;
};

// Pairs our encoding with the libsndfile subtype that must give the same sample bytes. Name
// becomes part of the test name.
const TEncodingCase kEncodings[] = {
    {"Pcm16", TWavEncoding::Pcm16, SF_FORMAT_PCM_16},     {"Pcm24", TWavEncoding::Pcm24, SF_FORMAT_PCM_24},
    {"Pcm32", TWavEncoding::Pcm32, SF_FORMAT_PCM_32},     {"Float32", TWavEncoding::Float32, SF_FORMAT_FLOAT},
    {"Float64", TWavEncoding::Float64, SF_FORMAT_DOUBLE},
};

/** Values that probe rounding, both ends of the range, beyond it, and the smallest steps. */
std::vector<double> ProbeValues(int channels, int frames)
{
    const double fixed[] = {
        0.0,  1.0, -1.0,      0.5,        -0.5,        1e-5,         -1e-5,         0.999999,
        -1.5, 1.5, 1.0 / 3.0, -2.0 / 3.0, 1.0 / 32768, -1.0 / 32768, 1.0 / 8388608, 0.49999 / 32768};
    std::vector<double> v;
    for (double x : fixed)
        v.push_back(x);
    // The sine filler peaks at 0.9, so whatever the length, only the fixed -1.5 and 1.5 lie out of
    // range; the clip count expected later depends on that.
    while (static_cast<int>(v.size()) < channels * frames)
        v.push_back(0.9 * std::sin(0.37 * static_cast<double>(v.size())));
    // Cuts the list when fewer values are asked for than the fixed ones; otherwise the size is
    // already right.
    v.resize(static_cast<std::size_t>(channels * frames));
    return v;
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/** libsndfile's own file of these interleaved values. */
std::string SndfileWrite(const fs::path& path, int encoding, int channels, const std::vector<double>& values)
{
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | encoding;
    info.channels = channels;
    info.samplerate = 48000;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    // Without this, libsndfile lets out-of-range values wrap when it converts to integers, so 1.5
    // would not end up at the top step as a clipping writer stores it.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Counts frames, not samples: 74 stereo values are 37 frames.
    sf_writef_double(f, values.data(), static_cast<sf_count_t>(values.size() / channels));
    // Closing completes the header and flushes the data, so the bytes may be fetched only
    // afterwards.
    sf_close(f);
    return FileBytes(path);
}

// Returns interleaved samples scaled to full scale 1.0, libsndfile's default for doubles. If the
// file does not open, the result is empty and channels keeps its old value.
std::vector<double> SndfileRead(const fs::path& path, int& channels)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return {};
    channels = info.channels;
    std::vector<double> v(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(f, v.data(), info.frames);
    sf_close(f);
    return v;
}

// Reads a whole WAV image and checks the frame counts on the way. An EWavError from the
// constructor or from Read passes through to the caller, which the tests of damaged files rely on.
std::vector<double> OurRead(const std::string& bytes, TWavFormat* format = nullptr)
{
    std::istringstream in(bytes);
    TWavReader reader(in);
    if (format != nullptr)
        *format = reader.Format();
    std::vector<double> v(static_cast<std::size_t>(reader.Frames() * reader.Format().Channels));
    // In two calls of uneven size: the reader keeps its place.
    const std::int64_t first = reader.Frames() / 3;
    EXPECT_EQ(reader.Read(v.data(), first), first);
    // Asks for more than is left on purpose: with 37 frames the first call takes 12, and this one
    // requests 37 but must return 25. The buffer offset is in samples, hence the factor Channels.
    EXPECT_EQ(reader.Read(v.data() + first * reader.Format().Channels, reader.Frames()), reader.Frames() - first);
    double extra;
    // At the end of the data a further read gives zero frames rather than an error.
    EXPECT_EQ(reader.Read(&extra, 1), 0);
    return v;
}

// Writes in two calls, 18 and 19 frames for 37, so the writer must carry on where it stopped.
// Write returns the clipped samples of that call alone, so the two counts are added. The image is
// taken from the stream only after Finish.
std::string OurWrite(TWavEncoding encoding, int channels, const std::vector<double>& values,
                     std::int64_t* clipped = nullptr)
{
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    TWavWriter writer(out, {encoding, channels, 48000});
    const std::int64_t frames = static_cast<std::int64_t>(values.size()) / channels;
    std::int64_t c = writer.Write(values.data(), frames / 2);
    c += writer.Write(values.data() + (frames / 2) * channels, frames - frames / 2);
    writer.Finish();
    if (clipped != nullptr)
        *clipped = c;
    return out.str();
}

/** The data chunk's bytes of a WAV image. */
std::string DataOf(const std::string& wav)
{
    // Starts behind the 12 bytes of "RIFF", size and "WAVE". Each step skips the 8-byte chunk
    // header, the body and a pad byte if the size is odd: a 16-byte "fmt " chunk at 12 leads to
    // 36. Without a data chunk the result is empty.
    for (std::size_t at = 12; at + 8 <= wav.size();)
    {
        std::uint32_t size;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (wav.compare(at, 4, "data") == 0)
            return wav.substr(at + 8, size);
        at += 8 + size + (size % 2);
    }
    return {};
}

class TWavFileTest : public ::testing::TestWithParam<TEncodingCase>
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's files,
        // and from deleting them in TearDown.
        FDir = fs::temp_directory_path() / ("ksq-wav-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    fs::path FDir;
};

TEST_P(TWavFileTest, ReadsWhatLibsndfileReadsAndWritesWhatItWrites)
{
    const TEncodingCase& c = GetParam();
    for (const int channels : {1, 2, 3})
    {
        SCOPED_TRACE(channels);
        const int frames = 37;  // odd: a 24-bit mono data chunk gets a pad byte
        const std::vector<double> values = ProbeValues(channels, frames);
        const std::string theirs = SndfileWrite(FDir / "theirs.wav", c.SndfileEncoding, channels, values);
        int theirChannels = 0;
        const std::vector<double> theirRead = SndfileRead(FDir / "theirs.wav", theirChannels);

        TWavFormat format;
        const std::vector<double> ourRead = OurRead(theirs, &format);
        EXPECT_EQ(format.Encoding, c.Encoding);
        EXPECT_EQ(format.Channels, channels);
        EXPECT_EQ(format.SampleRate, 48000);
        // Must stop the test on a mismatch, because the loop below indexes both vectors with one
        // counter.
        ASSERT_EQ(ourRead.size(), theirRead.size());
        for (std::size_t i = 0; i < ourRead.size(); ++i)
            ASSERT_EQ(ourRead[i], theirRead[i]) << "sample " << i;

        std::int64_t clipped = 0;
        const std::string ours = OurWrite(c.Encoding, channels, values, &clipped);
        // Only the data chunks are compared, so the headers may differ in layout.
        EXPECT_EQ(DataOf(ours), DataOf(theirs)) << "the sample bytes differ from libsndfile's";
        const bool integer = c.Encoding != TWavEncoding::Float32 && c.Encoding != TWavEncoding::Float64;
        // The value 1.0 is among the samples too, yet does not count as clipped, although an
        // integer encoding can only store it as the step just below.
        EXPECT_EQ(clipped, integer ? 2 : 0);  // -1.5 and 1.5
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before libsndfile opens it.
        std::ofstream(FDir / "ours.wav", std::ios::binary) << ours;
        int ourChannels = 0;
        EXPECT_EQ(SndfileRead(FDir / "ours.wav", ourChannels), theirRead);
        EXPECT_EQ(ourChannels, channels);
        EXPECT_EQ(ours.size() % 2, 0u);
    }
}

// googletest accepts only unique names of letters, digits and underscores here, so a new entry's
// Name must keep to that.
INSTANTIATE_TEST_SUITE_P(Encodings, TWavFileTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.Name); });

// 16-bit samples read as n/32768, like libsndfile: the full negative step reads -1 exactly.
TEST(WavFile, SixteenBitScale)
{
    // 1.0 would be step 32768, one above the 16-bit maximum, so it is stored as 32767 and does not
    // come back as 1.
    const std::string wav = OurWrite(TWavEncoding::Pcm16, 1, {-1.0, 1.0, 0.5});
    const std::vector<double> v = OurRead(wav);
    EXPECT_EQ(v, (std::vector<double>{-1.0, 32767.0 / 32768.0, 0.5}));
}

// ---------------------------------------------------------------------------------------------------------
// Hand-made files

std::string Le32(std::uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

std::string Le16(std::uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

// The size field counts the body without its pad byte: "odd" gives size 3 but takes 12 bytes in
// the file. The id must have four characters.
std::string Chunk(const std::string& id, const std::string& body)
{
    std::string c = id + Le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2 == 1)
        c += '\0';
    return c;
}

// The block size and byte rate are derived from the other arguments, so they agree with them; a
// header that contradicts itself has to be put together by hand. Anything in extra lengthens the
// chunk, and its size field with it.
std::string Fmt(std::uint16_t tag, int channels, int bits, int rate = 44100, std::string extra = {})
{
    const int align = channels * bits / 8;
    return Chunk("fmt ",
                 Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits) + extra);
}

// The size counts "WAVE" and the chunks but not the first 8 bytes. Whatever a test appends to the
// result lies outside this size.
std::string Riff(const std::string& chunks)
{
    return "RIFF" + Le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

const std::string kTwoFrames16 = Le16(0x4000) + Le16(0xC000);  // 0.5, -0.5

struct TLayoutCase
{
    const char* Name;
    std::string File;
    std::vector<double> Expected;
};

TEST(WavFile, OddButValidChunkLayouts)
{
    // A 40-byte body: the tag 0xFFFE defers the encoding to the subformat, whose first two bytes
    // say 1 for PCM. The other 14 are filler, so this case passes only if the reader does not
    // insist on their value.
    const std::string extensible =
        Chunk("fmt ", Le16(0xFFFE) + Le16(1) + Le32(44100) + Le32(88200) + Le16(2) + Le16(16) + Le16(22) + Le16(16) +
                          Le32(4) + Le16(1) + std::string(14, 'g'));
    const std::string float24 = Le16(0) + std::string(1, '\x40');  // 0x400000 = 0.5 in 24 bit
    // The file with a partial last frame has 5 data bytes at 4 per stereo frame, so one frame is
    // read and the stray "z" dropped. The 24-bit file has a single frame, which makes the first
    // read in OurRead ask for zero frames.
    const TLayoutCase cases[] = {
        {"chunksBeforeFmt",
         Riff(Chunk("LIST", "odd") + Chunk("JUNK", "") + Fmt(1, 1, 16) + Chunk("data", kTwoFrames16)),
         {0.5, -0.5}},
        {"chunkBetweenFmtAndData",
         Riff(Fmt(1, 1, 16) + Chunk("fact", Le32(2)) + Chunk("PEAK", "12345") + Chunk("data", kTwoFrames16)),
         {0.5, -0.5}},
        {"fmtOf18Bytes", Riff(Fmt(1, 1, 16, 44100, Le16(0)) + Chunk("data", kTwoFrames16)), {0.5, -0.5}},
        {"fmtOfOddSize", Riff(Fmt(1, 1, 16, 44100, "x") + Chunk("data", kTwoFrames16)), {0.5, -0.5}},
        {"extensible", Riff(extensible + Chunk("data", kTwoFrames16)), {0.5, -0.5}},
        {"oddDataWithPad", Riff(Fmt(1, 1, 24) + Chunk("data", float24) + Chunk("LIST", "after")), {0.5}},
        {"partialLastFrame", Riff(Fmt(1, 2, 16) + Chunk("data", kTwoFrames16 + "z")), {0.5, -0.5}},
        {"chunksAfterData", Riff(Fmt(1, 1, 16) + Chunk("data", kTwoFrames16) + Chunk("id3 ", "tags")), {0.5, -0.5}},
    };
    for (const TLayoutCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Catching here lets the remaining layouts run after one is refused.
        try
        {
            EXPECT_EQ(OurRead(c.File), c.Expected);
        }
        catch (const EWavError& e)
        {
            ADD_FAILURE() << e.what();
        }
    }
}

struct TBadCase
{
    const char* Name;
    std::string File;
    const char* Message;  // a part of the one-line refusal
};

TEST(WavFile, DamagedFilesAreRefusedWithOneLine)
{
    const std::string good = Riff(Fmt(1, 1, 16) + Chunk("data", kTwoFrames16));
    // The last chunk size of 0xFFFFFFF0 also probes overflow: its body starts at offset 44, and 44
    // plus that size wraps to 28 in 32 bits, back inside the file. The false block size is 3 where
    // two 16-bit channels need 4.
    const TBadCase cases[] = {
        {"empty", "", "too short"},
        {"notRiff", "RIFF" + Le32(4) + "AVI " + Fmt(1, 1, 16), "not a WAV file"},
        {"bigEndian", "RIFX" + good.substr(4), "RIFX"},
        {"noFmt", Riff(Chunk("data", kTwoFrames16)), "no \"fmt \" chunk"},
        {"shortFmt", Riff(Chunk("fmt ", Le16(1) + Le16(1) + Le32(44100)) + Chunk("data", kTwoFrames16)), "at least 16"},
        {"eightBit", Riff(Fmt(1, 1, 8) + Chunk("data", "ab")), "encoding not read"},
        {"adpcm", Riff(Fmt(2, 1, 4) + Chunk("data", "ab")), "encoding not read"},
        {"zeroChannels", Riff(Fmt(1, 0, 16) + Chunk("data", kTwoFrames16)), "0 channels"},
        {"zeroRate", Riff(Fmt(1, 1, 16, 0) + Chunk("data", kTwoFrames16)), "sample rate"},
        {"blockAlignLies",
         Riff(Chunk("fmt ", Le16(1) + Le16(2) + Le32(44100) + Le32(88200) + Le16(3) + Le16(16)) +
              Chunk("data", kTwoFrames16)),
         "block size"},
        {"noData", Riff(Fmt(1, 1, 16)), "no \"data\" chunk"},
        {"emptyData", Riff(Fmt(1, 1, 16) + Chunk("data", "")), "no audio frames"},
        {"dataLongerThanFile", Riff(Fmt(1, 1, 16)) + "data" + Le32(1000) + kTwoFrames16, "truncated"},
        {"chunkLongerThanFile", Riff(Fmt(1, 1, 16)) + "LIST" + Le32(0xFFFFFFF0) + "x", "truncated"},
        {"shortExtensible", Riff(Fmt(0xFFFE, 1, 16, 44100, Le16(0)) + Chunk("data", kTwoFrames16)), "EXTENSIBLE"},
    };
    for (const TBadCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        try
        {
            // The refusal may come from opening or from reading; getting past this line means the
            // file was accepted.
            OurRead(c.File);
            ADD_FAILURE() << "accepted";
        }
        catch (const EWavError& e)
        {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.Message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

// Every cut of a valid file is refused (or, once the header is whole, read up to the cut and refused
// there) with an EWavError; none is read as a shorter valid file.
TEST(WavFile, EveryTruncationIsAClearError)
{
    // Nine stereo frames of 24 bits make 54 data bytes, an even number, so there is no pad byte
    // whose loss would leave the audio complete.
    const std::string whole = OurWrite(TWavEncoding::Pcm24, 2, ProbeValues(2, 9));
    for (std::size_t n = 0; n < whole.size(); ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_THROW(OurRead(whole.substr(0, n)), EWavError);
    }
    // The counterpart to the loop: a reader that refused everything would pass the loop but fail
    // here.
    EXPECT_NO_THROW(OurRead(whole));
}

TEST(WavFile, WriterRefusesWhatItCannotWrite)
{
    std::stringstream out;
    // The constructor itself must throw, before any sample is written.
    EXPECT_THROW(TWavWriter(out, {TWavEncoding::Float32, 0, 44100}), EWavError);
    EXPECT_THROW(TWavWriter(out, {TWavEncoding::Float32, 1, 0}), EWavError);
}
}  // namespace
