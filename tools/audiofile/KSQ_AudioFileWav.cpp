// The WAV back-end of the tools' audio files, for builds without libsndfile (Windows): our own reader
// and writer (tools/wavfile) behind the same interface. Paths are UTF-8.
#include "audiofile/KSQ_AudioFile.h"

#include "wavfile/KSQ_WavFile.h"

#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#if defined(_WIN32)
#include <io.h>
#else
// The WAV files serve the cross builds for other processors too (aarch64), where the descriptor calls are
// the POSIX ones.
#include <unistd.h>
namespace {
// The writer duplicates and closes descriptors under the Windows runtime's names; these two
// wrappers give the POSIX calls the same names, so the code below needs no platform branches.
int _dup(int fd)
{
    return ::dup(fd);
}
int _close(int fd)
{
    return ::close(fd);
}
}  // namespace
#endif

namespace fs = std::filesystem;

namespace {
// The bytes go through a u8string because a path built from a plain char string is read in the
// native narrow encoding, which on Windows is a code page and would garble names outside ASCII.
fs::path PathOf(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Container and encoding are separate bit fields of one int and are tested apart. The encoding
// argument is set only when the result is true, so callers must not read it after a false.
bool EncodingOf(int format, TWavEncoding& encoding) noexcept
{
    if ((format & KSQ_AudioFormat::ContainerMask) != KSQ_AudioFormat::Wav)
        return false;
    switch (format & KSQ_AudioFormat::EncodingMask)
    {
    case KSQ_AudioFormat::Pcm16: encoding = TWavEncoding::Pcm16; return true;
    case KSQ_AudioFormat::Pcm24: encoding = TWavEncoding::Pcm24; return true;
    case KSQ_AudioFormat::Pcm32: encoding = TWavEncoding::Pcm32; return true;
    case KSQ_AudioFormat::Float: encoding = TWavEncoding::Float32; return true;
    case KSQ_AudioFormat::Double: encoding = TWavEncoding::Float64; return true;
    default: return false;
    }
}

// The inverse of EncodingOf for the five encodings; the 0 at the end is reached only by a value
// outside the enumeration.
int FormatOf(TWavEncoding encoding) noexcept
{
    switch (encoding)
    {
    case TWavEncoding::Pcm16: return KSQ_AudioFormat::Wav | KSQ_AudioFormat::Pcm16;
    case TWavEncoding::Pcm24: return KSQ_AudioFormat::Wav | KSQ_AudioFormat::Pcm24;
    case TWavEncoding::Pcm32: return KSQ_AudioFormat::Wav | KSQ_AudioFormat::Pcm32;
    case TWavEncoding::Float32: return KSQ_AudioFormat::Wav | KSQ_AudioFormat::Float;
    case TWavEncoding::Float64: return KSQ_AudioFormat::Wav | KSQ_AudioFormat::Double;
    }
    return 0;
}

// Members are destroyed in reverse order, so Reader goes before the Stream it was built on; keep
// Stream declared first.
struct TReadState
{
    std::ifstream Stream;
    std::unique_ptr<TWavReader> Reader;
};

/** The WAV writer's stream over a second descriptor of the output's temporary file (the buffer closes
    its own descriptor; the output routine keeps the first). */
struct TWriteState
{
    // Buffer must be declared before Stream, which is built on its address, and Writer last, so
    // that destruction runs from the writer down to the descriptor.
    explicit TWriteState(int fd) : Buffer(fd, std::ios::in | std::ios::out | std::ios::binary), Stream(&Buffer) {}
    __gnu_cxx::stdio_filebuf<char> Buffer;
    std::ostream Stream;
    std::unique_ptr<TWavWriter> Writer;
};
}  // namespace

std::string TAudioFileInfo::FormatName() const
{
    TWavEncoding encoding;
    // The constructor of TAudioFileWriter puts this text into its error message, so an unknown
    // format has to yield a phrase here and not throw.
    if (!EncodingOf(Format, encoding))
        return "format not written by this build";
    return std::string("WAV (Microsoft), ") + WavEncodingName(encoding);
}

// Only lower bounds are checked here. A channel count or rate that TWavWriter itself refuses
// surfaces later, as an EWavError that the writer's constructor translates.
bool CanWriteAudioFormat(const TAudioFileInfo& format)
{
    TWavEncoding encoding;
    return EncodingOf(format.Format, encoding) && format.Channels >= 1 && format.SampleRate >= 1;
}

// ---------------------------------------------------------------------------------------------------------
// TAudioFileReader

TAudioFileReader::TAudioFileReader(const std::string& path) : FPath(path)
{
    std::error_code ec;
    const fs::path file = PathOf(path);
    // With an error code the query does not throw; a path whose status cannot be determined at all
    // may still pass the exists test and then fails at the open below.
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status))
        throw EAudioFileError(path + ": no such file");
    if (fs::is_directory(status))
        throw EAudioFileError(path + ": is a folder, not an audio file");
    // Only regular files have their size checked, so a pipe or device goes on to the reader. If
    // the size query itself fails, the open decides.
    if (fs::is_regular_file(status) && fs::file_size(file, ec) == 0 && !ec)
        throw EAudioFileError(path + ": empty file (0 bytes)");
    auto state = std::make_unique<TReadState>();
    state->Stream.open(file, std::ios::binary);
    if (!state->Stream)
        throw EAudioFileError(path + ": cannot be opened");
    // Callers of this interface see EAudioFileError alone, with the path in front; every EWavError
    // in the reader and writer is translated this way.
    try
    {
        state->Reader = std::make_unique<TWavReader>(state->Stream);
    }
    catch (const EWavError& e)
    {
        throw EAudioFileError(path + ": " + e.what());
    }
    const TWavFormat& format = state->Reader->Format();
    FInfo.Format = FormatOf(format.Encoding);
    FInfo.Channels = format.Channels;
    FInfo.SampleRate = format.SampleRate;
    FInfo.Frames = state->Reader->Frames();
    // Ownership passes to the untyped FFile as the last step. Had anything above thrown, the
    // unique_ptr would have cleaned up, since the destructor does not run for a half-built object.
    FFile = state.release();
}

TAudioFileReader::~TAudioFileReader()
{
    delete static_cast<TReadState*>(FFile);
}

std::int64_t TAudioFileReader::Read(double* interleaved, std::int64_t frames)
{
    if (FFile == nullptr || frames <= 0)
        return 0;
    try
    {
        // The reader may deliver fewer frames than asked for, so the position advances by what
        // came back and not by the request.
        const std::int64_t got = static_cast<TReadState*>(FFile)->Reader->Read(interleaved, frames);
        FPosition += got;
        return got;
    }
    catch (const EWavError& e)
    {
        throw EAudioFileError(FPath + ": " + e.what());
    }
}

std::vector<std::pair<int, std::string>> TAudioFileReader::Tags() const
{
    // This back-end reports no tags, whatever the file holds; SetTag on the writing side likewise
    // drops its arguments.
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// TAudioFileWriter

TAudioFileWriter::TAudioFileWriter(const std::string& path, const TAudioFileInfo& format) : FPath(path), FFormat(format)
{
    TWavEncoding encoding;
    // The second test cannot fail once the first has passed; it is there to fill in the encoding
    // for the TWavWriter below.
    if (!CanWriteAudioFormat(format) || !EncodingOf(format.Format, encoding))
        throw EAudioFileError(path + ": cannot write " + format.FormatName() + " with " +
                              std::to_string(format.Channels) + " channels at " + std::to_string(format.SampleRate) +
                              " Hz");
    FOutput = std::make_unique<TOutputFile>(path);
    const int fd = _dup(FOutput->Descriptor());
    if (fd < 0)
    {
        FOutput.reset();
        throw EAudioFileError(path + ": cannot write the temporary file");
    }
    auto state = std::make_unique<TWriteState>(fd);
    // A buffer that did not open has not taken over the descriptor, so it must be closed by hand
    // here. Once the buffer is open, closing it is the buffer's job, and a second _close could hit
    // an unrelated file.
    if (!state->Buffer.is_open())
    {
        _close(fd);
        FOutput.reset();
        throw EAudioFileError(path + ": cannot write the temporary file");
    }
    try
    {
        state->Writer =
            std::make_unique<TWavWriter>(state->Stream, TWavFormat{encoding, format.Channels, format.SampleRate});
    }
    catch (const EWavError& e)
    {
        // The stream state goes before FOutput, as in Discard, so that the duplicate descriptor is
        // closed before the output object gives up its file.
        state.reset();
        FOutput.reset();
        throw EAudioFileError(path + ": " + e.what());
    }
    FFile = state.release();
}

TAudioFileWriter::~TAudioFileWriter()
{
    // A writer destroyed without a successful Commit drops its output, so an exception between
    // Write calls needs no extra cleanup by the caller.
    if (!FCommitted)
        Discard();
}

// Works at any stage: deleting a null state and resetting an empty FOutput do nothing. Commit
// relies on this when it calls Discard after it has already deleted the state.
void TAudioFileWriter::Discard() noexcept
{
    delete static_cast<TWriteState*>(FFile);
    FFile = nullptr;
    FOutput.reset();
}

void TAudioFileWriter::SetTag(int, const std::string&)
{}

void TAudioFileWriter::Write(const double* interleaved, std::int64_t frames)
{
    if (FFile == nullptr || frames <= 0)
        return;
    try
    {
        // The inner writer's return value adds up in FClipped over all calls; FFrames grows only
        // after the write went through without an exception.
        FClipped += static_cast<TWriteState*>(FFile)->Writer->Write(interleaved, frames);
    }
    catch (const EWavError& e)
    {
        throw EAudioFileError(FPath + ": " + e.what());
    }
    FFrames += frames;
}

// The order is fixed: Finish completes the WAV data through the stream, the flush and close push
// it out and reveal late write errors, and only then does FOutput commit the file. After success
// FFile is null, so further Write calls do nothing and a second Commit throws.
void TAudioFileWriter::Commit()
{
    if (FCommitted || FFile == nullptr)
        throw EAudioFileError(FPath + ": nothing to commit");
    auto* state = static_cast<TWriteState*>(FFile);
    try
    {
        state->Writer->Finish();
    }
    catch (const EWavError& e)
    {
        Discard();
        throw EAudioFileError(FPath + ": " + e.what());
    }
    state->Stream.flush();
    // If the stream has already failed, close is not called here; deleting the state closes the
    // buffer instead.
    const bool closed = !state->Stream.fail() && state->Buffer.close() != nullptr;
    delete state;
    // Must be cleared before any Discard below, which would otherwise delete the same state twice.
    FFile = nullptr;
    if (!closed)
    {
        Discard();
        throw EAudioFileError(FPath + ": closing the written file failed");
    }
    try
    {
        FOutput->Commit();
    }
    catch (...)
    {
        Discard();
        throw;
    }
    FOutput.reset();
    FCommitted = true;
}
