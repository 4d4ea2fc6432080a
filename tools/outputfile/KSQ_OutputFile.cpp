// The tools' one output routine (see the header): POSIX first, then Windows.
#include "outputfile/KSQ_OutputFile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Chunk size shared by both platforms' CopyInto; it also fits the 32-bit counts that the Windows
// read and write calls take.
constexpr std::size_t kCopyBufferBytes = 65536;
constexpr std::size_t kRandomChars = 6;  // as mkstemp's XXXXXX: 62^6 names

std::string ErrorText(int error)
{
    return std::strerror(error);
}

/** The part of a path before its last separator ("." when there is none), and the part after it. */
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    // Built with append: GCC 12 warns falsely (-Wrestrict) on assigning a literal here once inlined.
    folder.clear();
    // A slash at index 0 is kept as the folder itself, because cutting before it would leave an
    // empty folder instead of the root.
    if (slash == std::string::npos)
        folder.push_back('.');
    else
        folder.append(path, 0, slash == 0 ? 1 : slash);
    name.assign(path, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
}

/** The hidden name made from a file's name (appended piecewise: GCC 12 warns falsely on "." + string). */
std::string HiddenName(const std::string& name)
{
    std::string hidden(1, '.');
    hidden += name;
    return hidden;
}

/** `stem` cut so that stem + "." + the random part fits a name of at most `nameMax` bytes. */
std::string FittedStem(std::string stem, std::size_t nameMax)
{
    // The one extra byte is the dot between stem and random part. With nameMax 255 the room is 255
    // - 6 - 1 = 248, and 248 + 1 + 6 is 255 again. The comparison comes first because the
    // subtraction is unsigned and would wrap for a tiny limit; at least one character of the stem
    // is kept.
    const std::size_t room = nameMax > kRandomChars + 2 ? nameMax - kRandomChars - 1 : 1;
    if (stem.size() > room)
        stem.resize(room);
    return stem;
}
}  // namespace

#if !defined(_WIN32)
// ---------------------------------------------------------------------------------------------------------
// POSIX

namespace {
// The temporary files of this process, removed by a terminating signal. Written by the thread that
// makes and ends outputs, read by the handler: a slot's flag is set only once its path is complete.
constexpr int kGuardSlots = 8;
// Fixed arrays rather than strings, so that the handler reads plain memory and never touches the
// heap.
char gGuardedPaths[kGuardSlots][PATH_MAX] = {};
volatile std::sig_atomic_t gGuardUsed[kGuardSlots] = {};

// Unlinks the guarded files, then restores the default action and raises the same signal again, so
// the process still ends by that signal and its parent sees the usual status.
extern "C" void RemoveTemporariesOnSignal(int sig)
{
    for (int i = 0; i < kGuardSlots; ++i)
        if (gGuardUsed[i])
            ::unlink(gGuardedPaths[i]);  // async-signal-safe
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Runs at the start of each construction, but does its work only the first time in a process.
void InstallSignalHandlers() noexcept
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // A reader that goes away (`vsttool process in.wav - | head -c 100`) is a write error, not a death
    // that would leave the temporary file behind.
    std::signal(SIGPIPE, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
    {
        // Querying with a null new action reads the current disposition without changing it.
        struct sigaction old
        {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN)  // nohup's ignored SIGHUP stays ignored
            std::signal(sig, RemoveTemporariesOnSignal);
    }
}

// Records a path in the first free slot. A path too long for a slot, or one that finds all eight
// taken, is left unrecorded; Discard still removes its file in the normal course.
void GuardPath(const std::string& path) noexcept
{
    if (path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kGuardSlots; ++i)
        if (!gGuardUsed[i])
        {
            std::memcpy(gGuardedPaths[i], path.c_str(), path.size() + 1);
            // Must stay after the copy: a signal that arrives in between then finds the slot
            // unused instead of half a path.
            gGuardUsed[i] = 1;
            return;
        }
}

// Clears only the flag; the old text stays in the slot until GuardPath reuses it. A path that was
// never recorded matches nothing and is ignored.
void ReleasePath(const std::string& path) noexcept
{
    for (int i = 0; i < kGuardSlots; ++i)
        if (gGuardUsed[i] && path == gGuardedPaths[i])
        {
            gGuardUsed[i] = 0;
            return;
        }
}

/** The descriptor a stream name stands for ("-", /dev/stdout, /dev/fd/3, ...); -1 for other paths. */
int StreamDescriptorOf(const std::string& path)
{
    if (path == "-" || path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"})
    {
        const std::size_t length = std::strlen(prefix);
        // At most nine digits are accepted, so the number built below stays at or under 999999999
        // and cannot overflow an int. A bare prefix without digits is treated as an ordinary path.
        if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() > length + 9)
            continue;
        int fd = 0;
        for (std::size_t i = length; i < path.size(); ++i)
        {
            if (path[i] < '0' || path[i] > '9')
                return -1;
            // Decimal accumulation: "/dev/fd/12" gives 1, then 1 * 10 + 2 = 12.
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

/** Follows symbolic links by hand to the name that gets the file (it need not exist: a dangling link's
    target is created). Throws EOutputFileError for a loop or an unreadable link. */
std::string FollowLinks(const std::string& path)
{
    // realpath would not do here, since it fails when the final name does not exist, which is the
    // very case this function serves.
    std::string target = path;
    for (int hops = 0;; ++hops)
    {
        struct stat st
        {};
        // lstat looks at the link itself, not at what it points to. A name that does not exist, or
        // is no link, ends the walk.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target;
        // Forty links are followed; if the name reached after them is still a link, the chain is
        // taken for a loop.
        if (hops == 40)
            throw EOutputFileError(path, "cannot follow the symbolic link (too many levels)");
        // Some file systems report size 0 for a link, hence the PATH_MAX fallback. The extra byte
        // makes truncation visible: readlink filling the whole buffer means the text may have been
        // cut, and that is refused below.
        std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(target.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<std::size_t>(length) >= text.size())
            throw EOutputFileError(path, "cannot follow the symbolic link (" + ErrorText(errno) + ")");
        // readlink writes no terminating zero, so the length has to be passed explicitly.
        const std::string next(text.data(), static_cast<std::size_t>(length));
        std::string folder, name;
        SplitPath(target, folder, name);
        // A relative link counts from the folder that holds the link, not from the working
        // directory: "/a/link" pointing to "b/c" becomes "/a/b/c".
        target = next[0] == '/' ? next : folder + "/" + next;
    }
}

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}
}  // namespace

TOutputFile::TOutputFile(const std::string& path) : FPath(path)
{
    // Comes before any temporary file exists, so that none is created without the handlers in
    // place.
    InstallSignalHandlers();
    if (path.empty())
        throw EOutputFileError(path, "no file name given");
    // Stream names are sorted out before any stat, since "-" would otherwise be taken for a file
    // of that name.
    const int stream = StreamDescriptorOf(path);
    if (stream >= 0)
    {
        // F_GETFL serves two checks: it fails for a number that is no open descriptor, and its
        // access mode shows whether the descriptor can be written.
        const int flags = ::fcntl(stream, F_GETFL);
        if (flags < 0)
            throw EOutputFileError(path, "names no open descriptor (" + ErrorText(errno) + ")");
        if ((flags & O_ACCMODE) == O_RDONLY)
            throw EOutputFileError(path, "is not open for writing");
        FKind = TKind::Stream;
        FStream = stream;
        MakeTemporary(TemporaryFolder(), "vsttool");
        return;
    }

    struct stat st
    {};
    // stat follows links, so a link to a folder is refused like the folder, and a link to a file
    // is judged by that file. A dangling link fails with ENOENT and goes on to the new-file
    // branch.
    if (::stat(path.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
            throw EOutputFileError(path, "is a folder; give a file name for the output");
        // As a shell's redirection: what the user may not write is refused before any work is done.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            throw EOutputFileError(path, "cannot be written (" + ErrorText(errno) + ")");
        // The resolved name matters for the rename: renaming onto the link's own name would
        // replace the link and leave the file it points to unchanged. realpath allocates the
        // result, which is freed once copied.
        char* real = ::realpath(path.c_str(), nullptr);
        FTarget = real != nullptr ? real : path;
        std::free(real);
        // Devices, FIFOs and sockets must stay what they are, so they are written into.
        // FTruncateTarget stays false for them.
        if (!S_ISREG(st.st_mode))
        {
            FKind = TKind::CopyInto;
            MakeTemporary(TemporaryFolder(), "vsttool");
            return;
        }
        std::string folder, name;
        SplitPath(FTarget, folder, name);
        // Set even where a rename is planned, because the owner and mode step further down may
        // still switch to CopyInto, which must then cut the old contents off.
        FTruncateTarget = true;
        // Creating and renaming entries takes both write and search permission on the folder.
        // AT_EACCESS tests the effective user, the one under which the files are really opened.
        const bool folderWritable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
        // A rename would bind only this one name to the new file, while the other hard links kept
        // the old contents.
        if (st.st_nlink != 1 || !folderWritable)
        {
            // Other names must see the new bytes, or no file can be made beside it: into the file itself
            // (from a temporary file beside it where one can be made: the same disk has the room).
            FKind = TKind::CopyInto;
            folderWritable ? MakeTemporary(folder, HiddenName(name)) : MakeTemporary(TemporaryFolder(), "vsttool");
            return;
        }
        FKind = TKind::RenameOnto;
        // Has to come before the owner and mode calls, which work on the descriptor made here.
        MakeTemporary(folder, HiddenName(name));
        // The new file takes the old one's mode and owner; where we may not give it that owner, the
        // bytes go into the old file instead.
        const bool sameOwner = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
        // Owner first, then mode: changing the owner may clear the set-user-ID and set-group-ID
        // bits, which fchmod then puts back. When either call fails, the temporary file stays
        // where it is and only the way Commit delivers it changes.
        if ((!sameOwner && ::fchown(FDescriptor, st.st_uid, st.st_gid) != 0) ||
            ::fchmod(FDescriptor, st.st_mode & 07777) != 0)
            FKind = TKind::CopyInto;
        return;
    }
    // errno still comes from the failed stat above, as every path on which stat succeeded has
    // returned. ENOENT covers a new name, a dangling link and a missing folder; the last one shows
    // up when the temporary file is made.
    if (errno != ENOENT)
        throw EOutputFileError(path, "cannot be written (" + ErrorText(errno) + ")");

    // A new file (perhaps at the end of a dangling link).
    FTarget = FollowLinks(path);
    std::string folder, name;
    SplitPath(FTarget, folder, name);
    // Reached for a path such as "newdir/" that does not exist: the part after the last slash is
    // empty.
    if (name.empty())
        throw EOutputFileError(path, "is a folder; give a file name for the output");
    FKind = TKind::RenameOnto;
    MakeTemporary(folder, HiddenName(name));
    // mkstemp makes the file private; the output gets the permissions a new file normally gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(FDescriptor, 0666 & ~mask);
}

// Creates and opens the file in one exclusive step and then records it for Discard and the signal
// handler. It sets FDescriptor and FTempPath but leaves FKind and FTarget to the constructor.
void TOutputFile::MakeTemporary(const std::string& folder, const std::string& stem)
{
    // pathconf gives -1 when the folder is missing or has no fixed limit; NAME_MAX then stands in,
    // and a missing folder is reported by mkostemp.
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    std::string pattern = folder + "/" + FittedStem(stem, nameMax) + "." + std::string(kRandomChars, 'X');
    // Replaces the X characters inside pattern with the chosen ones, so the real name can be
    // stored only after this call. O_CLOEXEC keeps the descriptor out of programs started with
    // exec.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw EOutputFileError(FPath, "cannot create a file in folder " + folder + " (" + ErrorText(errno) + ")");
    FDescriptor = fd;
    FTempPath = pattern;
    GuardPath(FTempPath);
}

TOutputFile::~TOutputFile()
{
    if (!FCommitted)
        Discard();
}

// Can be called repeatedly: each part is skipped once its member is reset. Commit relies on this,
// as it calls it on success and failure alike and the destructor may follow.
void TOutputFile::Discard() noexcept
{
    if (FDescriptor >= 0)
    {
        ::close(FDescriptor);
        FDescriptor = -1;
    }
    if (!FTempPath.empty())
    {
        ::unlink(FTempPath.c_str());
        // Released after the unlink, not before: a signal in between merely unlinks a missing
        // name, whereas the other order would leave a moment in which the file is unguarded.
        ReleasePath(FTempPath);
        FTempPath.clear();
    }
}

void TOutputFile::Write(const void* data, std::size_t bytes)
{
    const char* p = static_cast<const char*>(data);
    // One write call may take only part of the bytes, so the loop advances by what was accepted.
    // Zero bytes make no call at all.
    while (bytes > 0)
    {
        const ssize_t put = ::write(FDescriptor, p, bytes);
        if (put < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it is reported as a full disk rather than with a stale
        // error. It must not be retried, as the loop could then run forever.
        if (put <= 0)
            throw EOutputFileError(FPath, "writing failed (" + ErrorText(put < 0 ? errno : ENOSPC) + ")");
        p += put;
        bytes -= static_cast<std::size_t>(put);
    }
}

std::string TOutputFile::CopyInto(int out) noexcept
{
    // The descriptor stands wherever the last write or header patch left it, so the copy has to
    // rewind first.
    if (::lseek(FDescriptor, 0, SEEK_SET) != 0)
        return ErrorText(errno);
    std::vector<char> buffer(kCopyBufferBytes);
    for (;;)
    {
        const ssize_t got = ::read(FDescriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ErrorText(errno);
        // End of file: the empty text tells Commit that everything was copied.
        if (got == 0)
            return {};
        // Pipes and terminals often accept less than a full buffer; the rest goes out before the
        // next read overwrites it.
        for (ssize_t done = 0; done < got;)
        {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? ErrorText(errno) : std::string("nothing written");
            done += put;
        }
    }
}

// Collects the first failure in `why` instead of throwing at once, so that Discard runs on each
// path before the error leaves.
void TOutputFile::Commit()
{
    // A failed Commit has already closed the descriptor, so a second attempt ends here too.
    if (FCommitted || FDescriptor < 0)
        throw EOutputFileError(FPath, "nothing to commit");
    std::string why;
    if (FKind == TKind::RenameOnto)
    {
        // Closed before the rename because some file systems report a delayed write error only at
        // close; the old file is then still untouched.
        if (::close(FDescriptor) != 0)
            why = "cannot write the output (" + ErrorText(errno) + ")";
        // Reset even when close failed, so that Discard does not close the number a second time.
        FDescriptor = -1;
        if (why.empty() && ::rename(FTempPath.c_str(), FTarget.c_str()) != 0)
            why = "cannot put the output in place (" + ErrorText(errno) + ")";
        if (why.empty())
        {
            // The temporary name no longer exists after the rename. Clearing it keeps Discard from
            // unlinking a name that is not ours any more.
            ReleasePath(FTempPath);
            FTempPath.clear();
        }
    }
    else
    {
        // A stream's descriptor belongs to the process, so it is used as it is and not closed
        // below; only a target opened here by name is.
        int out = FStream;
        // The target is opened, and a regular file truncated, only now, so its old contents
        // survive until Commit. There is no O_CREAT, as CopyInto is chosen only for targets that
        // existed at construction. O_NOCTTY keeps a terminal device from becoming the controlling
        // terminal.
        if (FKind == TKind::CopyInto)
            out = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (FTruncateTarget ? O_TRUNC : 0));
        if (out < 0)
            why = "cannot write the output (" + ErrorText(errno) + ")";
        else
        {
            const std::string copied = CopyInto(out);
            if (!copied.empty())
                why = "cannot write the output (" + copied + ")";
            // close runs whether or not the copy worked, since it stands before the test of `why`;
            // its own error counts only if there is no earlier one.
            if (FKind == TKind::CopyInto && ::close(out) != 0 && why.empty())
                why = "cannot write the output (" + ErrorText(errno) + ")";
        }
    }
    Discard();
    if (!why.empty())
        throw EOutputFileError(FPath, why);
    // Set last, so that the object counts as committed only when the bytes are in place.
    FCommitted = true;
}

#else
// ---------------------------------------------------------------------------------------------------------
// Windows

namespace {
std::wstring Wide(const std::string& utf8)
{
    // The first call only measures, the second converts. Passing the length instead of -1 leaves
    // the terminating zero out of the count; an empty string gives count 0 and an empty result.
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), count);
    return text;
}

// Takes GetLastError codes, which are a different numbering from the errno values ErrorText takes;
// the two must not be mixed.
std::string SystemErrorText(DWORD error)
{
    switch (error)
    {
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    default: return "Windows error " + std::to_string(error);
    }
}

std::string TemporaryFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // On success the length excludes the terminator; a larger value is the size the buffer would
    // have needed. Both failures fall back to the current folder.
    if (length == 0 || length > MAX_PATH)
        return ".";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
    // GetTempPathW ends its result with a backslash, and MakeTemporary adds its own. Stopping at
    // three characters keeps a drive root such as "C:\" whole.
    while (text.size() > 3 && (text.back() == '\\' || text.back() == '/'))
        text.pop_back();
    return text;
}
}  // namespace

TOutputFile::TOutputFile(const std::string& path) : FPath(path)
{
    if (path.empty())
        throw EOutputFileError(path, "no file name given");
    if (path == "-")
        throw EOutputFileError(path, "this build writes files only, not standard output");
    const std::wstring wide = Wide(path);
    // Folders are checked first because opening one for writing below would fail with a mere
    // access error.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw EOutputFileError(path, "is a folder; give a file name for the output");
    FTarget = path;
    // What the name is: a disk file (new or existing) is replaced, anything else (NUL, CON, a pipe) is
    // written into. A read-only file is refused here, as a redirection would refuse it.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
        const DWORD type = GetFileType(handle);
        CloseHandle(handle);
        if (type != FILE_TYPE_DISK)
        {
            FKind = TKind::CopyInto;
            MakeTemporary(TemporaryFolder(), "vsttool");
            return;
        }
    }
    else
    {
        // A missing file is the normal case of a new output. A missing folder also passes here and
        // is reported by MakeTemporary, which cannot create its file there.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            throw EOutputFileError(path, "cannot be written (" + SystemErrorText(error) + ")");
    }
    std::string folder, name;
    SplitPath(path, folder, name);
    FKind = TKind::RenameOnto;
    MakeTemporary(folder, HiddenName(name));
}

void TOutputFile::MakeTemporary(const std::string& folder, const std::string& stem)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // 255 is counted in UTF-8 bytes, while Windows counts UTF-16 units. A character never takes
    // more units than bytes, so the limit holds for non-ASCII names too.
    const std::string fitted = FittedStem(stem, 255);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string name = folder + "\\" + fitted + ".";
        // sizeof counts the terminating zero of the alphabet, so 1 is taken off: the index runs
        // from 0 to 61.
        for (std::size_t i = 0; i < kRandomChars; ++i)
            name += kAlphabet[random() % (sizeof(kAlphabet) - 1)];
        // _O_EXCL makes creation fail if the name is taken, so an existing file is never opened.
        // _O_BINARY stops the runtime from turning each newline byte into two bytes, which would
        // spoil audio and images.
        const int fd =
            _wopen(Wide(name).c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd >= 0)
        {
            FDescriptor = fd;
            FTempPath = name;
            return;
        }
        // Only a name collision is worth another random name; any other error would come back on
        // each of the 100 attempts.
        if (errno != EEXIST)
            throw EOutputFileError(FPath, "cannot create a file in folder " + folder + " (" + ErrorText(errno) + ")");
    }
    throw EOutputFileError(FPath, "cannot create a file in folder " + folder + " (no free name)");
}

TOutputFile::~TOutputFile()
{
    if (!FCommitted)
        Discard();
}

void TOutputFile::Discard() noexcept
{
    // Close comes before the unlink, because Windows does not delete a file that this descriptor
    // still holds open.
    if (FDescriptor >= 0)
    {
        _close(FDescriptor);
        FDescriptor = -1;
    }
    if (!FTempPath.empty())
    {
        _wunlink(Wide(FTempPath).c_str());
        FTempPath.clear();
    }
}

void TOutputFile::Write(const void* data, std::size_t bytes)
{
    const char* p = static_cast<const char*>(data);
    while (bytes > 0)
    {
        // _write takes an unsigned count but returns an int, so each call is capped at 1 GiB to
        // keep the result positive. For example, 2.5 GiB go out as 1, 1 and 0.5 GiB.
        const unsigned chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes);
        const int put = _write(FDescriptor, p, chunk);
        if (put <= 0)
            throw EOutputFileError(FPath, "writing failed (" + ErrorText(put < 0 ? errno : ENOSPC) + ")");
        p += put;
        bytes -= static_cast<std::size_t>(put);
    }
}

// The descriptor parameter goes unused here: no constructor path on this platform picks Stream, so
// the target is always opened by name from FTarget.
std::string TOutputFile::CopyInto(int) noexcept
{
    const HANDLE out = CreateFileW(Wide(FTarget).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return SystemErrorText(GetLastError());
    std::string why;
    std::vector<char> buffer(kCopyBufferBytes);
    if (_lseeki64(FDescriptor, 0, SEEK_SET) != 0)
        why = ErrorText(errno);
    while (why.empty())
    {
        const int got = _read(FDescriptor, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0)
            why = ErrorText(errno);
        // Covers both the end of the file, with `why` still empty, and the read error noted just
        // above.
        if (got <= 0)
            break;
        DWORD put = 0;
        if (!WriteFile(out, buffer.data(), static_cast<DWORD>(got), &put, nullptr) || put != static_cast<DWORD>(got))
            why = SystemErrorText(GetLastError());
    }
    CloseHandle(out);
    return why;
}

void TOutputFile::Commit()
{
    if (FCommitted || FDescriptor < 0)
        throw EOutputFileError(FPath, "nothing to commit");
    std::string why;
    if (FKind == TKind::RenameOnto)
    {
        // The descriptor has to be closed before the move, since Windows would refuse to move the
        // file while it is open.
        if (_close(FDescriptor) != 0)
            why = "cannot write the output (" + ErrorText(errno) + ")";
        FDescriptor = -1;
        // std::rename does not replace an existing file here.
        if (why.empty() && !MoveFileExW(Wide(FTempPath).c_str(), Wide(FTarget).c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            why = "cannot put the output in place (" + SystemErrorText(GetLastError()) + ")";
        // After a successful move the temporary name is gone, so Discard is left with nothing to
        // delete.
        if (why.empty())
            FTempPath.clear();
    }
    else
    {
        const std::string copied = CopyInto(-1);
        if (!copied.empty())
            why = "cannot write the output (" + copied + ")";
    }
    // Runs before the throw, so a failed Commit has already removed the temporary file when the
    // caller sees the error.
    Discard();
    if (!why.empty())
        throw EOutputFileError(FPath, why);
    FCommitted = true;
}
#endif

// Compares the text only and opens or resolves nothing, so a link that leads to standard output
// gives false.
bool IsStandardOutputName(const std::string& path) noexcept
{
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

void WriteOutputFile(const std::string& path, std::string_view bytes)
{
    // If Write or Commit throws, the destructor of this local object removes the temporary file on
    // the way out. Empty `bytes` still produce an output, an empty one.
    TOutputFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}
