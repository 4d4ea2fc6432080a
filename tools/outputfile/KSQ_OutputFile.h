// The one way the tools write a file (audio, level tables, parameter description files, screenshots,
// curves): the bytes go into a temporary file first and reach OUT only when Commit() is called, so a
// failed, interrupted or killed run leaves neither a partial OUT nor a temporary file.
//
// What OUT is decides how the bytes get there:
// - a new path, or an existing regular file with one name in a folder we may write: a temporary file
//   beside it, made by exclusive creation under a random name (never longer than the file system's
//   name limit), renamed onto OUT; an existing file's mode and owner are put on the new one first;
// - an existing regular file with more than one name (hard links), or in a folder we may not write:
//   the bytes are copied into the existing file, so that every name sees them and its mode, owner and
//   links stay;
// - a device, a FIFO, a socket: copied into it (it stays what it is);
// - "-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: copied into that open descriptor.
// Temporary files that are not beside OUT lie in $TMPDIR (else /tmp). A symbolic link is followed (a
// dangling one gets its target created). An OUT that the user may not write is refused at construction,
// as a shell's redirection would refuse it. SIGPIPE is ignored from the first output on: a reader that
// goes away shows as a write error, which discards the temporary file like every other error; SIGINT,
// SIGTERM and SIGHUP remove the temporary files before the process ends.
//
// Windows: temporary files by exclusive creation beside OUT, moved onto it with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING); targets that are no disk file (NUL, CON, a pipe) are copied
// into; "-" is refused (the Windows tools write files only). Paths are UTF-8 on every system.
//
// Tools only; one thread per object (the signal clean-up is shared by all objects of a process).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

/** An output that cannot be made or put in place; the message is "PATH: reason", one line. */
class EOutputFileError : public std::runtime_error
{
public:
    EOutputFileError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), FReason(reason)
    {}
    /** The message without the path in front. */
    const std::string& Reason() const noexcept { return FReason; }

private:
    std::string FReason;
};

/** One output file on its way to OUT. Not copyable; one thread. */
class TOutputFile
{
public:
    /** Checks OUT and makes the temporary file. Throws EOutputFileError: OUT is a folder (or links to
        one), may not be written, names no open descriptor, its folder is missing or refuses new files. */
    explicit TOutputFile(const std::string& path);
    /** Removes the temporary file unless Commit() succeeded. Never throws. */
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    /** The temporary file's descriptor, open for reading and writing and seekable (a writer that patches
        its header, such as libsndfile through sf_open_fd, may use it; it must not close it). */
    int Descriptor() const noexcept { return FDescriptor; }
    /** Appends bytes at the descriptor's position. Throws EOutputFileError when the disk refuses them. */
    void Write(const void* data, std::size_t bytes);
    /** Puts the temporary file's bytes in place (see the header's comment). Throws EOutputFileError on
        failure ("cannot write the output (...)", "cannot put the output in place (...)"); the temporary
        file is gone either way. */
    void Commit();

    const std::string& Path() const noexcept { return FPath; }
    const std::string& TemporaryPath() const noexcept { return FTempPath; }
    /** True when OUT is a stream (standard output or another open descriptor). */
    bool IsStream() const noexcept { return FKind == TKind::Stream; }

private:
    enum class TKind
    {
        RenameOnto,  // a temporary file beside FTarget, renamed onto it
        CopyInto,    // a temporary file elsewhere, copied into FTarget opened by name
        Stream,      // a temporary file elsewhere, copied into descriptor FStream
    };
    void MakeTemporary(const std::string& folder, const std::string& stem);
    void Discard() noexcept;
    /** Copies the temporary file into `out` from its start; the error text, or empty. */
    std::string CopyInto(int out) noexcept;

    std::string FPath;
    std::string FTarget;  // FPath with symbolic links followed (RenameOnto, CopyInto)
    std::string FTempPath;
    TKind FKind = TKind::RenameOnto;
    int FDescriptor = -1;
    int FStream = -1;
    bool FTruncateTarget = false;  // CopyInto a regular file
    bool FCommitted = false;
};

/** True for the names of standard output ("-", /dev/stdout, /dev/fd/1, /proc/self/fd/1): a tool that
    writes there prints its report on standard error. */
bool IsStandardOutputName(const std::string& path) noexcept;

/** Writes a whole file through TOutputFile. Throws EOutputFileError. */
void WriteOutputFile(const std::string& path, std::string_view bytes);
