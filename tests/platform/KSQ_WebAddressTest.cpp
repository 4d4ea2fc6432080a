#include "platform/KSQ_WebAddress.h"

#include "support/KSQ_TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(__unix__)
#include <fcntl.h>
#include <unistd.h>
#endif

TEST(WebAddress, OnlyPlainHttpAddressesAreHandedOn)
{
    struct TCase
    {
        const char* Address;
        bool Openable;
    };
    constexpr TCase kCases[] = {
        {"https://veltrasonic.example/", true},
        {"http://veltrasonic.example/a?b=c", true},
        {"file:///etc/passwd", false},
        {"--help", false},
        {"https://a b/", false},  // a blank would split the address for a launcher
        {"https://a\nb/", false},
        {"", false},
    };
    for (const TCase& c : kCases)
        EXPECT_EQ(IsOpenableWebAddress(c.Address), c.Openable) << c.Address;
    EXPECT_FALSE(LaunchWebBrowser("--version", "/bin/true"));
}

#if defined(__unix__)
TEST(WebAddress, LauncherGetsTheAddressAsOneArgumentWithoutAShell)
{
    // A stand-in for xdg-open that writes its arguments, one per line, to a file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ksq_web_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path script = dir / "fake-open";
    const std::filesystem::path out = dir / "args.txt";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out.string() << "'; done\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Shell syntax in the address stays literal: no shell ever reads it.
    const std::string address = "https://veltrasonic.example/?a=1;touch${IFS}x&b=$(id)";
    ASSERT_TRUE(LaunchWebBrowser(address, script.c_str()));
    int running = 1;
    for (int i = 0; i < 500 && running > 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = ReapWebBrowserLaunchers();
    }
    EXPECT_EQ(running, 0);  // the child was reaped, without ever waiting for it
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), address + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    EXPECT_FALSE(LaunchWebBrowser(address, (dir / "missing").c_str()));
    std::filesystem::remove_all(dir);
}

// The launcher inherits none of the host's descriptors above standard error, not even those opened
// without close-on-exec: a stand-in names which of the host's descriptors it holds.
TEST(WebAddress, LauncherInheritsOnlyTheStandardDescriptors)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ksq_web_fds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path script = dir / "fake-open";
    const std::filesystem::path out = dir / "fds.txt";
    // Host descriptors without close-on-exec: a file, both ends of a pipe, far from those a shell uses.
    const int kHostDescriptors[] = {201, 302, 303, 903};
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nfor n in";
        for (int fd : kHostDescriptors)
            s << ' ' << fd;
        s << "; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done > '" << out.string() << ".part'\nmv '" << out.string()
          << ".part' '" << out.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const int file = ::open(script.c_str(), O_RDONLY);
    int ends[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::dup2(file, kHostDescriptors[0]), kHostDescriptors[0]);
    ASSERT_EQ(::dup2(ends[0], kHostDescriptors[1]), kHostDescriptors[1]);
    ASSERT_EQ(::dup2(ends[1], kHostDescriptors[2]), kHostDescriptors[2]);
    ASSERT_EQ(::dup2(file, kHostDescriptors[3]), kHostDescriptors[3]);
    ::close(file);
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(LaunchWebBrowser("https://veltrasonic.example/", script.c_str()));
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 500 && ReapWebBrowserLaunchers() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int fd : kHostDescriptors)
        ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(out)) << "the stand-in did not run";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "") << "host descriptors open in the child";
    std::filesystem::remove_all(dir);
}
#endif
