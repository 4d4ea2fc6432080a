#include "platform/KSQ_WebAddress.h"

#include "support/KSQ_TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
        {"https://a b/", false},       // a blank would split the address for a launcher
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
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("ksq_web_" + std::to_string(::getpid()));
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
#endif
