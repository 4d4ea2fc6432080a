// The tools' output routine: what an existing OUT is stays so (mode, owner, hard links, links, devices,
// FIFOs, descriptors), no guessable temporary name, nothing left behind on any exit path, refusals as a
// shell's redirection refuses. Device nodes are made here (never the system's).
#include "outputfile/KSQ_OutputFile.h"

#include "KSQ_ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using namespace KSQ_ToolTest;

constexpr uid_t kNobody = 65534;

struct stat StatOf(const fs::path& path)
{
    struct stat st
    {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

/** A scratch folder with `tmp/` as $TMPDIR. */
class TOutputFileTest : public ::testing::Test
{
protected:
    TOutputFileTest() : FTemp(FScratch / "tmp"), FOverride((fs::create_directory(FTemp), FTemp)) {}

    void ExpectNothingLeft(const std::string& what)
    {
        for (const fs::path& folder : {FScratch.Path(), FTemp})
            for (const std::string& name : FolderEntries(folder))
                EXPECT_TRUE(name == "tmp" || FKnown.count(name) != 0) << what << ": left " << folder / name;
    }
    void Know(const std::string& name) { FKnown.insert(name); }

    TScratchFolder FScratch;
    fs::path FTemp;
    TScopedTempDir FOverride;
    std::set<std::string> FKnown;
};

// Existing outputs keep what they are, and the other names of a file see the new bytes: one case per
// kind of target, each set up, written, then checked.
TEST_F(TOutputFileTest, ExistingTargetsKeepWhatTheyAre)
{
    struct TCase
    {
        const char* Name;
        std::function<fs::path(const fs::path&)> Make;                // makes the target in the folder; OUT
        std::function<void(const fs::path&, const fs::path&)> Check;  // folder, OUT
        std::string NewName = {};                                     // the one name the write may add
    };
    const std::string bytes = "new bytes\n";
    const TCase cases[] = {
        {"PrivateFileKeepsItsMode",
         [](const fs::path& d) {
             WriteText(d / "a", "old");
             fs::permissions(d / "a", fs::perms(0600));
             return d / "a";
         },
         [&](const fs::path& d, const fs::path& out) {
             EXPECT_EQ(StatOf(out).st_mode & 07777, 0600u);
             EXPECT_EQ(ReadText(d / "a"), bytes);
         }},
        {"GroupModeAndOwnerKept",
         [](const fs::path& d) {
             WriteText(d / "a", "old");
             fs::permissions(d / "a", fs::perms(0640));
             EXPECT_EQ(::chown((d / "a").c_str(), kNobody, kNobody), 0);
             return d / "a";
         },
         [&](const fs::path&, const fs::path& out) {
             const struct stat st = StatOf(out);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(st.st_uid, kNobody);
             EXPECT_EQ(st.st_gid, kNobody);
             EXPECT_EQ(ReadText(out), bytes);
         }},
        {"HardLinksSeeTheNewBytes",
         [](const fs::path& d) {
             WriteText(d / "a", "old");
             fs::create_hard_link(d / "a", d / "b");
             return d / "a";
         },
         [&](const fs::path& d, const fs::path& out) {
             EXPECT_EQ(StatOf(out).st_ino, StatOf(d / "b").st_ino);
             EXPECT_EQ(StatOf(out).st_nlink, 2u);
             EXPECT_EQ(ReadText(d / "b"), bytes);
         }},
        {"LinkStaysALink",
         [](const fs::path& d) {
             WriteText(d / "a", "old");
             fs::create_symlink("a", d / "l");
             return d / "l";
         },
         [&](const fs::path& d, const fs::path& out) {
             EXPECT_TRUE(S_ISLNK(StatOf(out).st_mode));
             EXPECT_EQ(ReadText(d / "a"), bytes);
         }},
        {"DanglingLinkGetsItsTarget",
         [](const fs::path& d) {
             fs::create_symlink("made", d / "l");
             return d / "l";
         },
         [&](const fs::path& d, const fs::path& out) {
             EXPECT_TRUE(S_ISLNK(StatOf(out).st_mode));
             EXPECT_EQ(ReadText(d / "made"), bytes);
         },
         "made"},
        {"NameOf255Bytes", [](const fs::path& d) { return d / (std::string(251, 'n') + ".wav"); },
         [&](const fs::path&, const fs::path& out) { EXPECT_EQ(ReadText(out), bytes); },
         std::string(251, 'n') + ".wav"},
        {"ExistingNameOf255Bytes",
         [](const fs::path& d) {
             WriteText(d / std::string(255, 'e'), "old");
             return d / std::string(255, 'e');
         },
         [&](const fs::path&, const fs::path& out) { EXPECT_EQ(ReadText(out), bytes); }},
        {"OwnNullDeviceStaysADevice",
         [](const fs::path& d) {
             EXPECT_EQ(::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return d / "null";
         },
         [&](const fs::path&, const fs::path& out) { EXPECT_TRUE(S_ISCHR(StatOf(out).st_mode)); }},
    };
    for (const TCase& c : cases)
    {
        const fs::path folder = FScratch / c.Name;
        fs::create_directory(folder);
        Know(c.Name);
        const fs::path out = c.Make(folder);
        std::vector<std::string> expected = FolderEntries(folder);
        if (!c.NewName.empty())
            expected.push_back(c.NewName);
        ASSERT_NO_THROW(WriteOutputFile(out.string(), bytes)) << c.Name;
        c.Check(folder, out);
        std::vector<std::string> after = FolderEntries(folder);
        std::sort(after.begin(), after.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected) << c.Name << ": the folder holds other names than expected";
        ExpectNothingLeft(c.Name);
    }
}

// Streams and devices get the bytes written into them, and a device that refuses them fails the write
// without leaving the temporary file.
TEST_F(TOutputFileTest, StreamsFifosAndRefusingDevices)
{
    const std::string bytes(200000, 'x');
    {  // /dev/fd/N and /proc/self/fd/N on a pipe are that pipe
        for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"})
        {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            std::string received;
            std::thread reader([&] {
                char buffer[4096];
                ssize_t got = 0;
                while ((got = ::read(ends[0], buffer, sizeof(buffer))) > 0)
                    received.append(buffer, static_cast<std::size_t>(got));
            });
            EXPECT_NO_THROW(WriteOutputFile(prefix + std::to_string(ends[1]), bytes)) << prefix;
            ::close(ends[1]);
            reader.join();
            ::close(ends[0]);
            EXPECT_EQ(received.size(), bytes.size()) << prefix;
        }
    }
    {  // a FIFO stays a FIFO
        const fs::path fifo = FScratch / "fifo";
        Know("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = ReadText(fifo); });
        EXPECT_NO_THROW(WriteOutputFile(fifo.string(), bytes));
        reader.join();
        EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
        EXPECT_EQ(received.size(), bytes.size());
    }
    {  // our own full device: refused, stays a device
        const fs::path full = FScratch / "full";
        Know("full");
        ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        try
        {
            WriteOutputFile(full.string(), bytes);
            ADD_FAILURE() << "a full device took the bytes";
        }
        catch (const EOutputFileError& e)
        {
            EXPECT_NE(std::string(e.what()).find("cannot write the output (No space left on device)"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(S_ISCHR(StatOf(full).st_mode));
    }
    {  // a descriptor that is not open, or open for reading only
        EXPECT_THROW(WriteOutputFile("/dev/fd/999", bytes), EOutputFileError);
        const int readOnly = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        EXPECT_THROW(WriteOutputFile("/dev/fd/" + std::to_string(readOnly), bytes), EOutputFileError);
        ::close(readOnly);
    }
    ExpectNothingLeft("streams");
}

// A name an attacker can guess (OUT.tmp, a hidden OUT.tmp) planted as a link to a victim file is never
// written through, and the output still arrives; a write that is never committed leaves nothing.
TEST_F(TOutputFileTest, PlantedTemporaryNamesAndUncommittedOutputs)
{
    const fs::path victim = FScratch / "victim";
    WriteText(victim, "precious");
    Know("victim");
    for (const char* planted : {"out.csv.tmp", ".out.csv.tmp", ".out.csv.tmp-XXXXXX"})
    {
        fs::create_symlink(victim, FScratch / planted);
        Know(planted);
    }
    WriteOutputFile((FScratch / "out.csv").string(), "table\n");
    Know("out.csv");
    EXPECT_EQ(ReadText(victim), "precious");
    EXPECT_EQ(ReadText(FScratch / "out.csv"), "table\n");
    {
        TOutputFile file((FScratch / "never.csv").string());
        file.Write("x", 1);
        EXPECT_TRUE(fs::exists(file.TemporaryPath()));
    }
    EXPECT_FALSE(fs::exists(FScratch / "never.csv"));
    ExpectNothingLeft("planted");
}

/** Runs `body` in a child process as the user nobody; its exit code (0: every check held). */
int AsNobody(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// As a redirection would: a file the user may not write is refused and stays as it was; a file the user
// may write in a folder the user may not write is written into.
TEST_F(TOutputFileTest, PermissionsAsARedirectionHasThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    fs::permissions(FScratch.Path(), fs::perms(0755));
    const fs::path readOnly = FScratch / "readonly";
    WriteText(readOnly, "kept");
    fs::permissions(readOnly, fs::perms(0444));
    ASSERT_EQ(::chown(readOnly.c_str(), kNobody, kNobody), 0);
    const fs::path lockedFolder = FScratch / "locked";
    fs::create_directory(lockedFolder);
    fs::permissions(lockedFolder, fs::perms(0755));  // root's: nobody may not add names
    const fs::path writable = lockedFolder / "open.wav";
    WriteText(writable, "old");
    fs::permissions(writable, fs::perms(0666));
    Know("readonly");
    Know("locked");
    fs::permissions(FTemp, fs::perms(0777));

    struct TCase
    {
        const char* Name;
        fs::path Out;
        int Expected;  // 0 written, 1 refused
    };
    const TCase cases[] = {
        {"ReadOnlyFile", readOnly, 1},
        {"WritableFileInLockedFolder", writable, 0},
        {"NewFileInLockedFolder", lockedFolder / "new.wav", 1},
    };
    for (const TCase& c : cases)
    {
        const int code = AsNobody([&] {
            try
            {
                WriteOutputFile(c.Out.string(), "new");
                return 0;
            }
            catch (const EOutputFileError& e)
            {
                return std::string(e.what()).find("Permission denied") != std::string::npos ? 1 : 3;
            }
        });
        EXPECT_EQ(code, c.Expected) << c.Name;
    }
    EXPECT_EQ(ReadText(readOnly), "kept");
    EXPECT_EQ(StatOf(readOnly).st_mode & 07777, 0444u);
    EXPECT_EQ(ReadText(writable), "new");
    EXPECT_EQ(StatOf(writable).st_mode & 07777, 0666u);
    EXPECT_EQ(FolderEntries(lockedFolder), std::vector<std::string>{"open.wav"});
    ExpectNothingLeft("permissions");
}

// The tool itself: a reader that goes away after 100 bytes ends the run with an error and no temporary
// file; the level table onto a device of our own stays a device, and on standard output it is alone there.
TEST_F(TOutputFileTest, ToolOutputsOnAKilledPipeAndADevice)
{
    const fs::path in = FScratch / "in.wav";
    WriteSineFile(in, KSQ_AudioFormat::Wav | KSQ_AudioFormat::Pcm16, 44100, 2, 3.0, -20.0);
    Know("in.wav");
    {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::vector<std::string> argvText{KSQ_VSTTOOL, "process", in.string(), "-"};
        std::vector<char*> argv;
        for (std::string& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, KSQ_VSTTOOL, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        char head[100];
        ASSERT_EQ(::read(ends[0], head, sizeof(head)), 100);
        ::close(ends[0]);  // as `| head -c 100` does
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    }
    const fs::path null = FScratch / "null";
    Know("null");
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const TToolRun run =
        RunVstTool({"process", in.string(), (FScratch / "out.wav").string(), "--levels", null.string()});
    Know("out.wav");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(S_ISCHR(StatOf(null).st_mode)) << "the device was replaced";
    // The level table on standard output: the summary moves to standard error.
    const TToolRun table = RunVstTool({"process", in.string(), (FScratch / "out.wav").string(), "--levels", "-"});
    EXPECT_EQ(table.ExitCode, 0) << table.Err;
    EXPECT_EQ(table.Out.rfind("time_s,", 0), 0u) << table.Out.substr(0, 80);
    EXPECT_EQ(table.Out.find("peak in"), std::string::npos);
    EXPECT_NE(table.Err.find("peak in"), std::string::npos) << table.Err;
    ExpectNothingLeft("tool");
}
}  // namespace
