// The Windows DLL's editor under wine held against the in-process editor on the headless back-end: the
// pictures the Windows probe read back with BitBlt equal the headless rendering of the same state pixel for
// pixel (the Linux X11 screenshot equals that rendering too: tests/xserver), and its gestures, posted as
// mouse messages or made with SendInput, give the same parameter values and automation calls.
//
// The probe, the DLL and a scratch folder come from the environment (KSQ_WINE_PROBE, KSQ_WINE_PLUGIN,
// KSQ_WINE_WORKDIR), set by the test registration with WINEPREFIX and the rest of wine's settings.
#include "support/KSQ_EditorCases.h"
#include "support/KSQ_EditorRendering.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace EC = KSQ_EditorCases;
namespace fs = std::filesystem;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

/** A path as a program in the wine prefix sees it (wine maps Z: to /). */
std::string WindowsPath(const fs::path& path)
{
    std::string p = "Z:" + fs::absolute(path).string();
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

/** Runs the probe under wine with the check and its arguments; its output, and whether it reported no
    failure. */
bool RunProbe(const std::vector<std::string>& checkAndArgs, std::string& output)
{
    std::string command = "wine";
    command.append(" ").append(Quoted(Env("KSQ_WINE_PROBE"))).append(" ").append(Quoted(WindowsPath(Env("KSQ_WINE_PLUGIN"))));
    for (const std::string& a : checkAndArgs)
        command.append(" ").append(Quoted(a));
    command += " 2>&1";
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return status == 0 && output.find("FAIL") == std::string::npos && output.find("ok ") != std::string::npos;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Rgb(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
        {
            const TColor c = bitmap.Pixel(x, y);
            rgb.insert(rgb.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        }
    return rgb;
}

/** How many bytes differ, and the rectangle they lie in (for the failure message). */
std::string Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t& count)
{
    count = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    if (count)
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    int left = EC::kWidth, top = EC::kHeight, right = -1, bottom = -1;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
        {
            ++count;
            const int x = static_cast<int>(i / 3) % EC::kWidth, y = static_cast<int>(i / 3) / EC::kWidth;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    std::ostringstream text;
    text << count << " bytes differ within (" << left << ", " << top << ") - (" << right << ", " << bottom << ")";
    return text.str();
}

class WineEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Env("KSQ_WINE_PROBE").empty() || Env("KSQ_WINE_PLUGIN").empty() || Env("KSQ_WINE_WORKDIR").empty())
            GTEST_SKIP() << "KSQ_WINE_PROBE, KSQ_WINE_PLUGIN and KSQ_WINE_WORKDIR name the probe, the DLL and a folder";
        Work = Env("KSQ_WINE_WORKDIR");
        fs::create_directories(Work);
    }
    fs::path Work;
};
}  // namespace

TEST_F(WineEditor, PicturesReadBackWithBitBltEqualTheHeadlessRendering)
{
    std::string output;
    ASSERT_TRUE(RunProbe({"pixels", WindowsPath(Work)}, output)) << output;
    std::vector<std::vector<std::uint8_t>> headless;
    for (const EC::TEditorCase& c : EC::EditorCases())
    {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        KSQ_Test::RenderEditorCaseHeadless(c, bitmap);
        headless.push_back(Rgb(bitmap));
        const std::string bytes = ReadFile(Work / (std::string(c.Name) + ".rgb"));
        const std::vector<std::uint8_t> windows(bytes.begin(), bytes.end());
        std::size_t count = 0;
        const std::string where = Differences(windows, headless.back(), count);
        EXPECT_EQ(count, 0u) << where;
    }
    // The audio moved the meter: that picture is not the one without audio.
    ASSERT_EQ(headless.size(), 3u);
    std::size_t moved = 0;
    Differences(headless[1], headless[2], moved);
    EXPECT_GT(moved, 0u);
}

TEST_F(WineEditor, GesturesGiveTheHeadlessEditorsValuesAndAutomation)
{
    const std::string expected = KSQ_Test::RunGesturesHeadless(EC::EditorGestures()).Text();
    ASSERT_NE(expected.find("automate"), std::string::npos);
    for (const char* mode : {"posted", "input"})
    {
        SCOPED_TRACE(mode);
        const fs::path file = Work / (std::string("gestures-") + mode + ".txt");
        std::string output;
        ASSERT_TRUE(RunProbe({"gestures", mode, WindowsPath(file)}, output)) << output;
        // Line by line, so that a failure names the gesture.
        std::istringstream windows(ReadFile(file)), headless(expected);
        std::string a, b;
        std::size_t line = 0;
        while (std::getline(headless, b))
        {
            std::getline(windows, a);
            const std::size_t index = line++;
            EXPECT_EQ(a, b) << (index < EC::EditorGestures().size() ? EC::EditorGestures()[index].What : "automation");
        }
        EXPECT_FALSE(std::getline(windows, a)) << "more lines than the headless editor's: " << a;
    }
}
