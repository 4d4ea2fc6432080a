// The libsndfile back-end of the tools' audio files (Linux).
#include "audiofile/KSQ_AudioFile.h"

#include <sndfile.h>

// Reads and writes audio through libsndfile with the shared format codes passed straight in, so
// these asserts stop the build if a value differs. A reader opens seekable files by path and
// copies streams into an unnamed file first; it checks the header and parse log, then serves
// blocks up to the header's frame count. A writer checks the format, then has libsndfile write
// into the descriptor of a TOutputFile. Commit closes the sound file before putting the output in
// place; destruction without it discards both.
static_assert(KSQ_AudioFormat::Wav == SF_FORMAT_WAV && KSQ_AudioFormat::Aiff == SF_FORMAT_AIFF &&
              KSQ_AudioFormat::Flac == SF_FORMAT_FLAC && KSQ_AudioFormat::Ogg == SF_FORMAT_OGG);
static_assert(KSQ_AudioFormat::Pcm16 == SF_FORMAT_PCM_16 && KSQ_AudioFormat::Pcm24 == SF_FORMAT_PCM_24 &&
              KSQ_AudioFormat::Pcm32 == SF_FORMAT_PCM_32 && KSQ_AudioFormat::Float == SF_FORMAT_FLOAT &&
              KSQ_AudioFormat::Double == SF_FORMAT_DOUBLE && KSQ_AudioFormat::Vorbis == SF_FORMAT_VORBIS);
// ClipsAtFullScale masks with EncodingMask while FormatName uses libsndfile's own masks; both must
// cut a code at the same bits.
static_assert(KSQ_AudioFormat::ContainerMask == SF_FORMAT_TYPEMASK &&
              KSQ_AudioFormat::EncodingMask == SF_FORMAT_SUBMASK);

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>


namespace {
SNDFILE* Handle(void* file) noexcept
{
    return static_cast<SNDFILE*>(file);
}

std::string FormatInfoName(int code)
{
    SF_FORMAT_INFO info{};
    info.format = code;
    // libsndfile looks up either a container or an encoding here, not the two combined. A code it
    // does not know is shown in hex, so 255 would read "format 0xFF".
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 || info.name == nullptr)
        return "format 0x" + [code] {
            char text[16];
            std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(code));
            return std::string(text);
        }();
    return info.name;
}

/** One line of text from libsndfile's message (it sometimes ends in a newline). */
std::string OneLine(std::string text)
{
    // Line breaks become spaces first, so the trimming below also removes a final one: "File
    // error.\n" turns into "File error. " and then "File error", ready to stand inside brackets.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

/** The header promised more audio data than the file holds: libsndfile notes it in its parse log
    ("data : 176400 (should be 88178)" for WAV, the same for the SSND chunk of AIFF, or "Chunk size ...
    > file length") and then silently reads what is there. */
bool LogShowsTruncation(SNDFILE* file)
{
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof(log));
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        // Tested before the chunk name is looked at, because this message may concern any chunk.
        if (line.find("Chunk size") != std::string::npos && line.find("> file length") != std::string::npos)
            return true;
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        const std::string body = line.substr(start);
        // rfind with position 0 is a prefix test, so "data" further along a line does not count.
        if (body.rfind("data ", 0) != 0 && body.rfind("SSND ", 0) != 0)
            continue;
        long long stated = 0, actual = 0;
        const std::size_t colon = body.find(':');
        const std::size_t should = body.find("(should be");
        if (colon == std::string::npos || should == std::string::npos)
            continue;
        // The 10 skips the characters of "(should be". For "data : 176400 (should be 88178)"
        // stated is 176400 and actual 88178, so the file is cut short; a header that states less
        // than the file holds passes.
        if (std::sscanf(body.c_str() + colon + 1, "%lld", &stated) == 1 &&
            std::sscanf(body.c_str() + should + 10, "%lld", &actual) == 1 && actual < stated)
            return true;
    }
    return false;
}

/** Copies a stream (standard input, a FIFO, a device) into a temporary file without a name; its
    descriptor, at offset 0. Throws EAudioFileError when it cannot be read or the copy cannot be made,
    and for an empty stream. */
int SpoolIntoTemporaryFile(const std::string& path, bool standardInput)
{
    const int in = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw EAudioFileError(path + ": cannot be opened (" + std::strerror(errno) + ")");
    const char* folder = std::getenv("TMPDIR");
    // mkostemp overwrites the X's in this string, so it must be modifiable, and unlink below then
    // finds the real name. An empty TMPDIR counts as unset.
    std::string pattern =
        std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/vsttool-input.XXXXXX";
    const int spool = ::mkostemp(pattern.data(), O_CLOEXEC);
    // Saved at once, since later calls may change errno before the message is built.
    const int spoolError = errno;
    // The open descriptor keeps the data alive without a name; the space is freed once it is
    // closed, even if the process is killed.
    if (spool >= 0)
        ::unlink(pattern.c_str());
    // Holds the first failure and also ends the copy loops when set, so every failure from here on
    // passes through the same closing of descriptors before the throw.
    std::string why = spool < 0 ? "cannot make a temporary copy (" + std::string(std::strerror(spoolError)) + ")" : "";
    std::int64_t total = 0;
    std::vector<char> buffer(65536);
    while (why.empty())
    {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            why = std::string("cannot be read (") + std::strerror(errno) + ")";
        if (got <= 0)
            break;
        // write may take only part of a block: if 40000 of 65536 bytes go through, the next turn
        // sends the remaining 25536.
        for (ssize_t done = 0; done < got && why.empty();)
        {
            const ssize_t put = ::write(spool, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            if (put <= 0)
                why = std::string("cannot make a temporary copy (") + std::strerror(put < 0 ? errno : ENOSPC) + ")";
            else
                done += put;
        }
        total += got;
    }
    // Standard input was not opened here and stays open for the process.
    if (!standardInput)
        ::close(in);
    if (why.empty() && total == 0)
        why = "empty file (0 bytes)";
    // Copying left the offset at the end; without the rewind libsndfile would start reading there.
    if (why.empty() && ::lseek(spool, 0, SEEK_SET) != 0)
        why = std::string("cannot make a temporary copy (") + std::strerror(errno) + ")";
    if (!why.empty())
    {
        if (spool >= 0)
            ::close(spool);
        throw EAudioFileError(path + ": " + why);
    }
    // From here the caller owns the descriptor.
    return spool;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TAudioFileInfo

std::string TAudioFileInfo::FormatName() const
{
    // Each half is looked up separately. Byte order bits lie outside both masks and do not appear
    // in the name.
    return FormatInfoName(Format & SF_FORMAT_TYPEMASK) + ", " + FormatInfoName(Format & SF_FORMAT_SUBMASK);
}


// ---------------------------------------------------------------------------------------------------------
// TAudioFileReader

TAudioFileReader::TAudioFileReader(const std::string& path) : FPath(path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool standardInput = path == "-";
    // "-" is never looked up on disk: posing as a FIFO, it passes the checks below and takes the
    // copying branch.
    const fs::file_status status = standardInput ? fs::file_status(fs::file_type::fifo) : fs::status(path, ec);
    if (!fs::exists(status))
        throw EAudioFileError(path + ": no such file");
    if (fs::is_directory(status))
        throw EAudioFileError(path + ": is a folder, not an audio file");
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec)
        throw EAudioFileError(path + ": empty file (0 bytes)");

    SF_INFO info{};
    SNDFILE* file = nullptr;
    if (fs::is_regular_file(status) || fs::is_block_file(status))
        file = sf_open(path.c_str(), SFM_READ, &info);
    else
    {
        // A pipe, FIFO or character device cannot seek, which FLAC, AIFF and most headers need: its bytes
        // go into a temporary file that has no name (removed at once) and is read from there.
        const int fd = SpoolIntoTemporaryFile(path, standardInput);
        // SF_TRUE hands the descriptor to libsndfile, so sf_close also closes it and thereby frees
        // the unnamed copy.
        file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
        if (file == nullptr)
            ::close(fd);
    }
    if (file == nullptr)
        throw EAudioFileError(path + ": not an audio file that can be read (" + OneLine(sf_strerror(nullptr)) + ")");
    FFile = file;
    FInfo.Format = info.format;
    FInfo.Channels = info.channels;
    FInfo.SampleRate = info.samplerate;
    FInfo.Frames = static_cast<std::int64_t>(info.frames);

    // From here on the destructor does not run if we throw: close by hand.
    auto fail = [this](const std::string& why) {
        sf_close(Handle(FFile));
        FFile = nullptr;
        throw EAudioFileError(FPath + ": " + why);
    };
    if (FInfo.Channels < 1)
        fail("has " + std::to_string(FInfo.Channels) + " channels");
    if (FInfo.SampleRate < 1)
        fail("has no valid sample rate (" + std::to_string(FInfo.SampleRate) + " Hz)");
    // Comes before the frame check so that a file cut off right after its header is reported as
    // truncated, not merely as holding no frames.
    if (LogShowsTruncation(file))
        fail("truncated (the header announces more audio data than the file holds)");
    if (FInfo.Frames <= 0)
        fail("holds no audio frames");
}

TAudioFileReader::~TAudioFileReader()
{
    if (FFile != nullptr)
        sf_close(Handle(FFile));
}

std::int64_t TAudioFileReader::Read(double* interleaved, std::int64_t frames)
{
    if (FFile == nullptr || frames <= 0)
        return 0;
    const std::int64_t left = FInfo.Frames - FPosition;
    // Asking only for what the header still promises makes any short count an error. With 10000
    // frames and position 8192, a request for 8192 becomes 1808, and the next call returns 0.
    const std::int64_t want = frames < left ? frames : left;
    if (want <= 0)
        return 0;
    const sf_count_t got = sf_readf_double(Handle(FFile), interleaved, static_cast<sf_count_t>(want));
    if (got < 0 || sf_error(Handle(FFile)) != SF_ERR_NO_ERROR || got < want)
    {
        const std::string why = sf_error(Handle(FFile)) != SF_ERR_NO_ERROR ? OneLine(sf_strerror(Handle(FFile)))
                                                                           : std::string("the data ends early");
        // FPosition is not advanced on failure, so the frames that did arrive are added for the
        // message.
        throw EAudioFileError(FPath + ": truncated or damaged after frame " +
                              std::to_string(FPosition + (got > 0 ? got : 0)) + " of " + std::to_string(FInfo.Frames) +
                              " (" + why + ")");
    }
    FPosition += got;
    return got;
}

std::vector<std::pair<int, std::string>> TAudioFileReader::Tags() const
{
    std::vector<std::pair<int, std::string>> tags;
    if (FFile == nullptr)
        return tags;
    // Goes through every string id libsndfile defines, both ends included. The ids and texts have
    // the form that SetTag takes.
    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id)
    {
        const char* text = sf_get_string(Handle(FFile), id);
        if (text != nullptr && text[0] != '\0')
            tags.emplace_back(id, text);
    }
    return tags;
}

// ---------------------------------------------------------------------------------------------------------
// TAudioFileWriter

TAudioFileWriter::TAudioFileWriter(const std::string& path, const TAudioFileInfo& format) : FPath(path), FFormat(format)
{
    SF_INFO info{};
    info.format = format.Format;
    info.channels = format.Channels;
    info.samplerate = format.SampleRate;
    // Refusing the format before TOutputFile is created means an unsupported request touches
    // nothing on disk.
    if (!sf_format_check(&info))
        throw EAudioFileError(path + ": cannot write " + format.FormatName() + " with " +
                              std::to_string(format.Channels) + " channels at " + std::to_string(format.SampleRate) +
                              " Hz");
    FOutput = std::make_unique<TOutputFile>(path);
    // libsndfile writes into the seekable temporary file (and patches its header there); the output
    // routine keeps the descriptor.
    SNDFILE* file = sf_open_fd(FOutput->Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
    {
        const std::string why = OneLine(sf_strerror(nullptr));
        FOutput.reset();
        throw EAudioFileError(path + ": cannot write " + format.FormatName() + " (" + why + ")");
    }
    FFile = file;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // wrap-around would be far worse than clipping
    // No PEAK chunk: it carries the time of writing, so two runs with the same audio would differ in bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

TAudioFileWriter::~TAudioFileWriter()
{
    if (!FCommitted)
        Discard();
}

void TAudioFileWriter::Discard() noexcept
{
    if (FFile != nullptr)
    {
        // sf_close may still write header data through the descriptor that FOutput owns, so it has
        // to come before FOutput is released. Both steps tolerate being repeated, as when Commit
        // fails and the destructor calls this again.
        sf_close(Handle(FFile));
        FFile = nullptr;
    }
    FOutput.reset();
}

void TAudioFileWriter::SetTag(int id, const std::string& text)
{
    if (FFile != nullptr)
        sf_set_string(Handle(FFile), id, text.c_str());
}

void TAudioFileWriter::Write(const double* interleaved, std::int64_t frames)
{
    if (FFile == nullptr || frames <= 0)
        return;
    if (FFormat.ClipsAtFullScale())
    {
        // Counts single samples, not frames: one stereo frame with both sides at 1.2 adds 2.
        // Exactly 1.0 or -1.0 is not counted.
        const std::int64_t n = frames * FFormat.Channels;
        for (std::int64_t i = 0; i < n; ++i)
            if (interleaved[i] > 1.0 || interleaved[i] < -1.0)
                ++FClipped;
    }
    const sf_count_t done = sf_writef_double(Handle(FFile), interleaved, static_cast<sf_count_t>(frames));
    if (done != static_cast<sf_count_t>(frames))
        throw EAudioFileError(FPath + ": writing failed (" + OneLine(sf_strerror(Handle(FFile))) + ")");
    FFrames += frames;
}

void TAudioFileWriter::Commit()
{
    // A second Commit, or one after a failed Commit, ends here because FFile is already null.
    if (FCommitted || FFile == nullptr)
        throw EAudioFileError(FPath + ": nothing to commit");
    sf_write_sync(Handle(FFile));
    // Closing completes the header, so it must happen before FOutput->Commit() or the target could
    // receive an unfinished file.
    const int closeError = sf_close(Handle(FFile));
    // The handle is gone even if closing reported an error; clearing it keeps Discard from closing
    // it twice.
    FFile = nullptr;
    if (closeError != 0)
    {
        Discard();
        throw EAudioFileError(FPath + ": closing the written file failed (" + OneLine(sf_error_number(closeError)) +
                              ")");
    }
    try
    {
        FOutput->Commit();
    }
    catch (...)
    {
        // Drops the output, then passes the original exception on, so callers still see an
        // EOutputFileError as such.
        Discard();
        throw;
    }
    FOutput.reset();
    // Set last, so that leaving by any earlier exception still makes the destructor discard.
    FCommitted = true;
}

bool CanWriteAudioFormat(const TAudioFileInfo& format)
{
    // Same test as in the writer's constructor, but without creating a file. True does not promise
    // that the target itself can be written.
    SF_INFO info{};
    info.format = format.Format;
    info.channels = format.Channels;
    info.samplerate = format.SampleRate;
    return sf_format_check(&info) != 0;
}
