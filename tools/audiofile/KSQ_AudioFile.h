// Audio files for the tools: WAV, FLAC, AIFF and whatever else libsndfile reads, as interleaved doubles.
//
// The reader refuses what a tool must not process (no file, no audio, no frames, no channels, a file cut
// short) with a one-line message that starts with the file's path. The writer never leaves a partial file
// behind: it writes through the tools' one output routine (outputfile/KSQ_OutputFile.h), whose temporary
// file reaches the target only when Commit() is called; without Commit (an error, an exception, Ctrl-C,
// a reader that went away) the temporary file goes. Devices, FIFOs, "-" and existing files keep what
// they are (see there).
//
// Two back-ends behind this header: libsndfile (KSQ_AudioFile.cpp, Linux) and our own WAV reader and
// writer (KSQ_AudioFileWav.cpp, where libsndfile is missing: the Windows builds), which read and write
// WAV only (PCM 16/24/32 bit, float 32/64 bit) and keep no text tags.
//
// Tools only: the plug-ins never link libsndfile.
#pragma once

#include "outputfile/KSQ_OutputFile.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

/** A file that cannot be read or written as audio; the message is one line naming the file. (An output
    that cannot be made or put in place throws EOutputFileError, also a std::runtime_error.) */
class EAudioFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Format codes: container | sample encoding, with libsndfile's values, so that both back-ends and the
    tools speak the same numbers. */
namespace KSQ_AudioFormat {
constexpr int Wav = 0x010000;
constexpr int Aiff = 0x020000;
constexpr int Flac = 0x170000;
constexpr int Ogg = 0x200000;
constexpr int Pcm16 = 0x0002;
constexpr int Pcm24 = 0x0003;
constexpr int Pcm32 = 0x0004;
constexpr int Float = 0x0006;
constexpr int Double = 0x0007;
constexpr int Vorbis = 0x0060;
constexpr int ContainerMask = 0x0FFF0000;
constexpr int EncodingMask = 0x0000FFFF;
}  // namespace KSQ_AudioFormat

/** What an audio file holds. Format is a KSQ_AudioFormat code: container | sample encoding | byte order. */
struct TAudioFileInfo
{
    int Format = 0;
    int Channels = 0;
    int SampleRate = 0;
    std::int64_t Frames = 0;

    /** Container and encoding as text, e.g. "WAV (Microsoft), Signed 16 bit PCM". */
    std::string FormatName() const;
    /** True for every encoding but 32- and 64-bit float: samples beyond ±1 are clipped when written. */
    bool ClipsAtFullScale() const;
    double Seconds() const { return SampleRate > 0 ? static_cast<double>(Frames) / SampleRate : 0.0; }
};

/** Reads one audio file front to back in blocks of interleaved frames. Not copyable; one thread. */
class TAudioFileReader
{
public:
    /** Opens and checks the file. Throws EAudioFileError: missing, a folder, empty (0 bytes), not audio,
        0 channels, no frames, or a header promising more data than the file holds (truncated). */
    explicit TAudioFileReader(const std::string& path);
    ~TAudioFileReader();
    TAudioFileReader(const TAudioFileReader&) = delete;
    TAudioFileReader& operator=(const TAudioFileReader&) = delete;

    const TAudioFileInfo& Info() const noexcept { return FInfo; }
    const std::string& Path() const noexcept { return FPath; }
    /** Frames read so far. */
    std::int64_t Position() const noexcept { return FPosition; }

    /** Reads up to `frames` frames into `interleaved` (frames × channels values, full scale ±1); returns
        the number read, 0 at the end. Throws EAudioFileError when the data ends before the frame count
        of the header or fails to decode (truncated or damaged file). */
    std::int64_t Read(double* interleaved, std::int64_t frames);

    /** The file's text tags (title, artist, ...) as libsndfile string ids and texts. */
    std::vector<std::pair<int, std::string>> Tags() const;

private:
    std::string FPath;
    TAudioFileInfo FInfo;
    std::int64_t FPosition = 0;
    void* FFile = nullptr;  // SNDFILE*
};

/** Writes one audio file through a temporary file beside the target. Not copyable; one thread. */
class TAudioFileWriter
{
public:
    /** Creates the temporary file for `path` in the format, channel count and rate of `format` (its
        Frames is ignored). Throws EAudioFileError when the back-end cannot write that format, and
        EOutputFileError when the target is a folder, may not be written or its folder is missing. */
    TAudioFileWriter(const std::string& path, const TAudioFileInfo& format);
    /** Removes the temporary file unless Commit() succeeded. Never throws. */
    ~TAudioFileWriter();
    TAudioFileWriter(const TAudioFileWriter&) = delete;
    TAudioFileWriter& operator=(const TAudioFileWriter&) = delete;

    /** Appends frames (interleaved, full scale ±1). Integer encodings clip at ±1 and count the clipped
        samples. Throws EAudioFileError when the disk refuses the data. */
    void Write(const double* interleaved, std::int64_t frames);
    /** Sets a text tag (libsndfile string id); before the first Write for formats that need it. */
    void SetTag(int id, const std::string& text);
    /** Finishes the file and puts it in place (TOutputFile::Commit). Throws EAudioFileError or
        EOutputFileError on failure (the temporary file is then removed). */
    void Commit();

    const std::string& TargetPath() const noexcept { return FPath; }
    std::int64_t FramesWritten() const noexcept { return FFrames; }
    /** Samples beyond ±1 that an integer encoding clipped. */
    std::int64_t ClippedSamples() const noexcept { return FClipped; }

private:
    void Discard() noexcept;

    std::string FPath;
    std::unique_ptr<TOutputFile> FOutput;
    TAudioFileInfo FFormat;
    void* FFile = nullptr;  // SNDFILE*
    bool FCommitted = false;
    std::int64_t FFrames = 0;
    std::int64_t FClipped = 0;
};

/** True when this back-end writes that format with that many channels at that rate. */
bool CanWriteAudioFormat(const TAudioFileInfo& format);

/** A whole small file in memory: one vector of samples per channel. */
struct TAudioFileData
{
    TAudioFileInfo Info;
    std::vector<std::vector<double>> Channels;
};

/** Reads a whole file (for small files: tests, plots). Throws as TAudioFileReader does. */
TAudioFileData ReadAudioFile(const std::string& path);
/** Writes planar channels of equal length as a whole file (through the temporary-file writer). */
void WriteAudioFile(const std::string& path, int format, int sampleRate,
                    const std::vector<std::vector<double>>& channels);
