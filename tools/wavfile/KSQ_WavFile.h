// WAV files without any library: RIFF/WAVE with PCM 16, 24 or 32 bit and IEEE float 32 or 64 bit (also
// in WAVE_FORMAT_EXTENSIBLE), any number of channels. The tools' audio back-end where libsndfile is
// missing (the Windows builds), written to be fed hostile bytes: every size is checked against what the
// stream holds, and every refusal is one line naming the reason.
//
// Sample scaling follows libsndfile, so both back-ends read the same numbers: integer samples are read
// as n / 2^(bits-1) (16 bit: n/32768) and written as libsndfile writes them: x * 2^31 held to the 32-bit
// range and rounded, then its top bits (so 16 and 24 bit round down).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

/** A stream that is no WAV file we read, or is cut short; the message is one line without the path. */
class EWavError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class TWavEncoding
{
    Pcm16,
    Pcm24,
    Pcm32,
    Float32,
    Float64,
};

/** Bytes one sample takes in the file. */
int WavBytesPerSample(TWavEncoding encoding) noexcept;
/** libsndfile's name of the encoding ("Signed 16 bit PCM", "32 bit float", ...). */
const char* WavEncodingName(TWavEncoding encoding) noexcept;

struct TWavFormat
{
    TWavEncoding Encoding = TWavEncoding::Pcm16;
    int Channels = 0;
    int SampleRate = 0;
};

/** Reads the samples of a WAV stream front to back. The stream must outlive the reader. One thread. */
class TWavReader
{
public:
    /** Walks the chunks up to "data" (skipping unknown chunks and their pad bytes) and checks the
        format. Throws EWavError: not RIFF/WAVE, no or a short "fmt " chunk, an encoding we do not read,
        0 channels or rate, no "data" chunk, or a data chunk larger than the rest of the stream. */
    explicit TWavReader(std::istream& in);

    const TWavFormat& Format() const noexcept { return FFormat; }
    std::int64_t Frames() const noexcept { return FFrames; }
    std::int64_t Position() const noexcept { return FPosition; }

    /** Reads up to `frames` interleaved frames as doubles; returns how many, 0 at the end. Throws
        EWavError when the stream ends before the data chunk does. */
    std::int64_t Read(double* interleaved, std::int64_t frames);

private:
    std::istream& FIn;
    TWavFormat FFormat;
    std::int64_t FFrames = 0;
    std::int64_t FPosition = 0;
};

/** Writes a WAV stream: header first, samples appended, sizes patched by Finish(). The stream must be
    seekable and outlive the writer. One thread. */
class TWavWriter
{
public:
    /** Throws EWavError for 0 channels, a rate that is not positive, or a stream that refuses bytes. */
    TWavWriter(std::ostream& out, const TWavFormat& format);

    /** Appends interleaved frames; integer encodings clip at ±1. Returns the samples clipped. Throws
        EWavError when the stream refuses them or the file would pass 4 GiB. */
    std::int64_t Write(const double* interleaved, std::int64_t frames);
    /** Writes the final sizes (and the pad byte of an odd data chunk). Throws EWavError on failure. */
    void Finish();

    std::int64_t Frames() const noexcept { return FFrames; }

private:
    std::ostream& FOut;
    TWavFormat FFormat;
    std::int64_t FFrames = 0;
    bool FFinished = false;
};
