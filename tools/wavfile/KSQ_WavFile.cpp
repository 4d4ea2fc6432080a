/*
 * Reads and writes RIFF/WAVE audio as interleaved doubles, with full scale at 1.0 for the integer
 * encodings. The reader walks the chunks in its constructor, checks the format and stops at the
 * first audio byte, so that each later read goes straight on from there. The writer puts out a
 * header with zero sizes first, appends encoded blocks, and goes back to fill in the sizes in
 * Finish, which therefore has to come last and needs a seekable stream. Both sides derive the
 * frame size from the encoding and the channel count and work in blocks of bounded size. Failures
 * are reported as EWavError.
 */
#include "wavfile/KSQ_WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <vector>

namespace {
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kMaxRiffSize = 0xFFFFFFFFu;
// Keeps the block size within its 16-bit header field: 1024 channels of 8 bytes make 8192.
constexpr int kMaxChannels = 1024;
// Bounds the conversion buffer whatever length the caller asks for; 4096 stereo frames of 24 bit
// take 24576 bytes.
constexpr std::int64_t kChunkFrames = 4096;

// Assembled byte by byte, so the result depends neither on the machine's byte order nor on the
// alignment of p.
std::uint16_t Le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe16(unsigned char* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, std::uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

/** Reads exactly n bytes or says that the stream ended. */
bool ReadExactly(std::istream& in, void* buffer, std::size_t n)
{
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
}

/** Bytes left in the stream from the current position; -1 when the stream cannot tell. */
std::int64_t BytesLeft(std::istream& in)
{
    // The position is restored after the jump to the end, since the caller goes on reading from
    // it. A result of -1 makes the caller skip its size checks and rely on the reads themselves
    // failing.
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in)
        return -1;
    return static_cast<std::int64_t>(end - here);
}

// Tag and width must match as a pair: 32 bits mean Pcm32 under tag 1 and Float32 under tag 3. On
// false, encoding is left as it was.
bool EncodingOf(std::uint16_t tag, std::uint16_t bits, TWavEncoding& encoding) noexcept
{
    if (tag == kFormatPcm && bits == 16)
        encoding = TWavEncoding::Pcm16;
    else if (tag == kFormatPcm && bits == 24)
        encoding = TWavEncoding::Pcm24;
    else if (tag == kFormatPcm && bits == 32)
        encoding = TWavEncoding::Pcm32;
    else if (tag == kFormatFloat && bits == 32)
        encoding = TWavEncoding::Float32;
    else if (tag == kFormatFloat && bits == 64)
        encoding = TWavEncoding::Float64;
    else
        return false;
    return true;
}

double Decode(TWavEncoding encoding, const unsigned char* p) noexcept
{
    switch (encoding)
    {
    // The cast to a signed type brings back the sign: 0x8000 becomes -32768 and so -1.0, while
    // 0x7FFF gives 32767/32768, just under 1.
    case TWavEncoding::Pcm16: return static_cast<std::int16_t>(Le16(p)) / 32768.0;
    // The three bytes go into the upper part of the word so that the shift down copies the sign:
    // 00 00 80 becomes 0x80000000, then -8388608, then -1.0.
    case TWavEncoding::Pcm24:
    {
        // Sign-extended from the top byte.
        const std::int32_t v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                         (static_cast<std::uint32_t>(p[1]) << 16) |
                                                         (static_cast<std::uint32_t>(p[2]) << 24)) >>
                               8;
        return v / 8388608.0;
    }
    case TWavEncoding::Pcm32: return static_cast<std::int32_t>(Le32(p)) / 2147483648.0;
    case TWavEncoding::Float32:
    {
        // The bit pattern is copied with memcpy, because reading it through a float pointer would
        // break the aliasing rules.
        const std::uint32_t bits = Le32(p);
        float v;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }
    case TWavEncoding::Float64:
    {
        const std::uint64_t bits = Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
        double v;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }
    }
    return 0.0;
}

/** Encodes one sample; returns true when an integer encoding clipped it. */
bool Encode(TWavEncoding encoding, double x, unsigned char* p) noexcept
{
    // As libsndfile with clipping on: scaled to the 32-bit range (x * 2^31, held to it, rounded to
    // nearest), then the top `bytes` bytes taken (an arithmetic shift: 16 and 24 bit round down).
    const auto integer = [&](int bytes) {
        // Exactly 1.0 does not count as clipped, although it is stored as the largest integer. NaN
        // fails both comparisons, so it is stored as 0 and not counted either.
        const bool clipped = x > 1.0 || x < -1.0;
        const double scaled = std::isnan(x) ? 0.0 : x * 2147483648.0;
        std::int32_t v32;
        // The range is tested before rounding, because converting an out-of-range double to an
        // integer has no defined result. Infinities end in these branches too.
        if (scaled >= 2147483647.0)
            v32 = std::numeric_limits<std::int32_t>::max();
        else if (scaled <= -2147483648.0)
            v32 = std::numeric_limits<std::int32_t>::min();
        else
            v32 = static_cast<std::int32_t>(std::lrint(scaled));
        // For 16 bit, 0.5 scales to 1073741824 and shifts down to 16384. A tiny negative value
        // such as -1/65536 scales to -32768 and becomes -1, not 0.
        const std::int32_t v = v32 >> (8 * (4 - bytes));
        for (int i = 0; i < bytes; ++i)
            p[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
        return clipped;
    };
    switch (encoding)
    {
    case TWavEncoding::Pcm16: return integer(2);
    case TWavEncoding::Pcm24: return integer(3);
    case TWavEncoding::Pcm32: return integer(4);
    case TWavEncoding::Float32:
    {
        // Float encodings keep values beyond full scale, so they never report clipping.
        const float v = static_cast<float>(x);
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        PutLe32(p, bits);
        return false;
    }
    case TWavEncoding::Float64:
    {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof(bits));
        PutLe32(p, static_cast<std::uint32_t>(bits));
        PutLe32(p + 4, static_cast<std::uint32_t>(bits >> 32));
        return false;
    }
    }
    return false;
}

bool IsFloat(TWavEncoding encoding) noexcept
{
    return encoding == TWavEncoding::Float32 || encoding == TWavEncoding::Float64;
}
}  // namespace

// Size of one stored sample. Reader and writer both build their frame sizes and buffer offsets on
// it, so a new encoding needs its entry here as well as in Decode and Encode.
int WavBytesPerSample(TWavEncoding encoding) noexcept
{
    switch (encoding)
    {
    case TWavEncoding::Pcm16: return 2;
    case TWavEncoding::Pcm24: return 3;
    case TWavEncoding::Pcm32:
    case TWavEncoding::Float32: return 4;
    case TWavEncoding::Float64: return 8;
    }
    return 0;
}

const char* WavEncodingName(TWavEncoding encoding) noexcept
{
    switch (encoding)
    {
    case TWavEncoding::Pcm16: return "Signed 16 bit PCM";
    case TWavEncoding::Pcm24: return "Signed 24 bit PCM";
    case TWavEncoding::Pcm32: return "Signed 32 bit PCM";
    case TWavEncoding::Float32: return "32 bit float";
    case TWavEncoding::Float64: return "64 bit float";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------------------
// Reading

TWavReader::TWavReader(std::istream& in) : FIn(in)
{
    unsigned char riff[12];
    if (!ReadExactly(in, riff, sizeof(riff)))
        throw EWavError("too short for a WAV file (no RIFF header)");
    // The size field in bytes 4 to 7 is not looked at; the extent of the audio comes from the
    // "data" chunk alone.
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw EWavError(std::memcmp(riff, "RIFX", 4) == 0 ? "big-endian WAV (RIFX) is not read"
                                                          : "not a WAV file (no RIFF/WAVE header)");
    // Chunks are taken in file order, and the format must be known before the audio, as the data
    // size can't be turned into frames without it.
    bool haveFormat = false;
    for (;;)
    {
        unsigned char chunk[8];
        if (!ReadExactly(in, chunk, sizeof(chunk)))
            throw EWavError(haveFormat ? "no \"data\" chunk" : "no \"fmt \" chunk before the audio data");
        const std::uint32_t size = Le32(chunk + 4);
        // Measured after the 8-byte chunk header, so it compares directly with the chunk's
        // announced size.
        const std::int64_t left = BytesLeft(in);
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (size < 16)
                throw EWavError("\"fmt \" chunk of " + std::to_string(size) + " bytes (at least 16 needed)");
            // Checked before the buffer is allocated, so that a damaged size field doesn't request
            // up to 4 GiB when the stream can tell its length.
            if (left >= 0 && size > left)
                throw EWavError("truncated in the \"fmt \" chunk");
            std::vector<unsigned char> fmt(size);
            if (!ReadExactly(in, fmt.data(), size))
                throw EWavError("truncated in the \"fmt \" chunk");
            // Chunks start at even offsets; without skipping the pad byte the next chunk header
            // would be read one byte off.
            if (size % 2 == 1)
                in.ignore(1);
            std::uint16_t tag = Le16(&fmt[0]);
            const std::uint16_t channels = Le16(&fmt[2]);
            const std::uint32_t rate = Le32(&fmt[4]);
            const std::uint16_t blockAlign = Le16(&fmt[12]);
            const std::uint16_t bits = Le16(&fmt[14]);
            if (tag == kFormatExtensible)
            {
                // cbSize (2), valid bits (2), channel mask (4), then the sub-format GUID whose first two
                // bytes are the plain format tag.
                if (size < 40)
                    throw EWavError("WAVE_FORMAT_EXTENSIBLE with a \"fmt \" chunk of " + std::to_string(size) +
                                    " bytes (40 needed)");
                // Only the tag is replaced. The width stays the container width from offset 14,
                // which is what determines the sample layout.
                tag = Le16(&fmt[24]);
            }
            if (!EncodingOf(tag, bits, FFormat.Encoding))
                throw EWavError("encoding not read (format tag " + std::to_string(tag) + ", " + std::to_string(bits) +
                                " bits; read are PCM 16/24/32 bit and float 32/64 bit)");
            if (channels == 0 || channels > kMaxChannels)
                throw EWavError("has " + std::to_string(channels) + " channels");
            if (rate == 0 || rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
                throw EWavError("has no valid sample rate (" + std::to_string(rate) + " Hz)");
            // Read computes its own frame size, so a header that disagrees would put samples in
            // the wrong channels. Stereo 24 bit, for example, must announce 6.
            if (blockAlign != channels * WavBytesPerSample(FFormat.Encoding))
                throw EWavError("block size " + std::to_string(blockAlign) + " does not match " +
                                std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");
            FFormat.Channels = channels;
            FFormat.SampleRate = static_cast<int>(rate);
            haveFormat = true;
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat)
                throw EWavError("no \"fmt \" chunk before the audio data");
            if (left >= 0 && size > left)
                throw EWavError("truncated (the header announces " + std::to_string(size) +
                                " bytes of audio data, the file holds " + std::to_string(left) + ")");
            const std::int64_t frameBytes =
                static_cast<std::int64_t>(FFormat.Channels) * WavBytesPerSample(FFormat.Encoding);
            // Whole frames only: 10 bytes of 16-bit stereo give 2 frames, and the last 2 bytes are
            // not read. The divisor can't be zero, as an accepted format has at least one channel
            // and a known encoding.
            FFrames = size / frameBytes;
            if (FFrames == 0)
                throw EWavError("holds no audio frames");
            return;
        }
        // Any other chunk (LIST, fact, PEAK, cue , JUNK...) is skipped with its pad byte.
        const std::int64_t skip = static_cast<std::int64_t>(size) + (size % 2);
        // The sum is held in 64 bits, so the pad byte added to a size of 0xFFFFFFFF does not wrap
        // to 0.
        if (left >= 0 && skip > left)
            throw EWavError("truncated in a \"" + std::string(reinterpret_cast<const char*>(chunk), 4) + "\" chunk");
        in.seekg(skip, std::ios::cur);
        if (!in)
            throw EWavError("truncated in a chunk before the audio data");
    }
}

// Returns fewer frames than asked for near the end and 0 once all are read. The buffer needs room
// for frames times the channel count.
std::int64_t TWavReader::Read(double* interleaved, std::int64_t frames)
{
    const std::int64_t want = std::min(frames, FFrames - FPosition);
    if (want <= 0)
        return 0;
    const int sampleBytes = WavBytesPerSample(FFormat.Encoding);
    const std::int64_t frameBytes = static_cast<std::int64_t>(FFormat.Channels) * sampleBytes;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min(want, kChunkFrames) * frameBytes));
    std::int64_t done = 0;
    while (done < want)
    {
        const std::int64_t n = std::min(want - done, kChunkFrames);
        // A short block throws instead of returning a partial count. The frame in the message is
        // the first one of the block that failed.
        if (!ReadExactly(FIn, bytes.data(), static_cast<std::size_t>(n * frameBytes)))
            throw EWavError("truncated or damaged after frame " + std::to_string(FPosition + done) + " of " +
                            std::to_string(FFrames) + " (the data ends early)");
        const std::int64_t samples = n * FFormat.Channels;
        for (std::int64_t i = 0; i < samples; ++i)
            interleaved[(done * FFormat.Channels) + i] = Decode(FFormat.Encoding, bytes.data() + i * sampleBytes);
        done += n;
    }
    FPosition += done;
    return done;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

namespace {
// 12 + 24 + 8 bytes.
constexpr std::size_t kHeaderBytes = 44;  // RIFF header, 16-byte "fmt " chunk, "data" chunk header

void WriteHeader(std::ostream& out, const TWavFormat& format, std::uint32_t dataBytes)
{
    unsigned char h[kHeaderBytes];
    const int sampleBytes = WavBytesPerSample(format.Encoding);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(format.Channels * sampleBytes);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes but includes the pad byte: 15 data bytes give
    // 36 + 15 + 1 = 52, while the "data" size below stays 15.
    PutLe32(h + 4, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes + (dataBytes % 2)));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, IsFloat(format.Encoding) ? kFormatFloat : kFormatPcm);
    PutLe16(h + 22, static_cast<std::uint32_t>(format.Channels));
    PutLe32(h + 24, static_cast<std::uint32_t>(format.SampleRate));
    PutLe32(h + 28, static_cast<std::uint32_t>(format.SampleRate) * blockAlign);
    PutLe16(h + 32, blockAlign);
    PutLe16(h + 34, static_cast<std::uint32_t>(8 * sampleBytes));
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
    out.write(reinterpret_cast<const char*>(h), sizeof(h));
}
}  // namespace

TWavWriter::TWavWriter(std::ostream& out, const TWavFormat& format) : FOut(out), FFormat(format)
{
    if (format.Channels < 1 || format.Channels > kMaxChannels)
        throw EWavError("cannot write " + std::to_string(format.Channels) + " channels");
    if (format.SampleRate < 1)
        throw EWavError("cannot write a sample rate of " + std::to_string(format.SampleRate) + " Hz");
    // Reserves the 44 bytes that Finish overwrites at offset 0, so the stream has to be at its
    // start here.
    WriteHeader(out, format, 0);
    if (!out)
        throw EWavError("writing the header failed");
}

// Returns the number of clipped samples, not of frames written; each channel counts separately.
std::int64_t TWavWriter::Write(const double* interleaved, std::int64_t frames)
{
    if (frames <= 0)
        return 0;
    const int sampleBytes = WavBytesPerSample(FFormat.Encoding);
    const std::int64_t frameBytes = static_cast<std::int64_t>(FFormat.Channels) * sampleBytes;
    // Refused before a byte goes out, so what was written earlier can still be finished. At the
    // limit of 4294967251 data bytes the RIFF size is 4294967288, pad included, which still fits
    // 32 bits.
    if ((FFrames + frames) * frameBytes > static_cast<std::int64_t>(kMaxRiffSize - kHeaderBytes))
        throw EWavError("the output would pass the 4 GiB limit of a WAV file");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min(frames, kChunkFrames) * frameBytes));
    std::int64_t clipped = 0;
    for (std::int64_t done = 0; done < frames;)
    {
        const std::int64_t n = std::min(frames - done, kChunkFrames);
        const std::int64_t samples = n * FFormat.Channels;
        for (std::int64_t i = 0; i < samples; ++i)
            clipped +=
                Encode(FFormat.Encoding, interleaved[done * FFormat.Channels + i], bytes.data() + i * sampleBytes);
        FOut.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n * frameBytes));
        if (!FOut)
            throw EWavError("writing failed (the disk refused the data)");
        done += n;
    }
    // Counted only after all blocks are out, because Finish derives the header sizes from this
    // total.
    FFrames += frames;
    return clipped;
}

void TWavWriter::Finish()
{
    if (FFinished)
        return;
    // The cast loses nothing, as Write holds the total below the 32-bit limit.
    const auto dataBytes = static_cast<std::uint32_t>(FFrames * FFormat.Channels * WavBytesPerSample(FFormat.Encoding));
    // Has to come before the seek, while the stream still stands at the end of the audio.
    if (dataBytes % 2 == 1)
        FOut.put('\0');
    FOut.seekp(0);
    WriteHeader(FOut, FFormat, dataBytes);
    FOut.seekp(0, std::ios::end);
    // Pushes buffered bytes out now, so that a late write error shows in the check that follows.
    FOut.flush();
    if (!FOut)
        throw EWavError("writing the final sizes failed");
    // Set only after success; from then on further calls do nothing.
    FFinished = true;
}
