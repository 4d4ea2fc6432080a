// The Windows DLL's editor under wine held against the in-process editor on the headless back-end: the
// pictures the Windows probe read back with BitBlt equal the headless rendering of the same state pixel for
// pixel, vsttool.exe's screenshot equals the Linux vsttool's X11 screenshot and that rendering, and its
// gestures, posted as mouse messages or made with SendInput, give the same parameter values and
// automation calls.
//
// The probe, the DLL, vsttool.exe and a scratch folder come from the environment (KSQ_WINE_PROBE,
// KSQ_WINE_PLUGIN, KSQ_WINE_VSTTOOL, KSQ_WINE_WORKDIR), set by the test registration with WINEPREFIX and
// the rest of wine's settings; the Linux vsttool and stereo file are compiled in.
#include "platform/KSQ_PngImage.h"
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

namespace {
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

/** Runs a command (its words quoted here); its output and exit status. */
int RunCommand(const std::vector<std::string>& words, std::string& output)
{
    std::string command;
    for (const std::string& w : words)
        command.append(command.empty() ? "" : " ").append(Quoted(w));
    command += " 2>&1";
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    return pclose(pipe);
}

/** Runs the probe under wine with the check and its arguments; its output, and whether it reported no
    failure. */
bool RunProbe(const std::vector<std::string>& checkAndArgs, std::string& output)
{
    std::vector<std::string> words = {"wine", Env("KSQ_WINE_PROBE"), WindowsPath(Env("KSQ_WINE_PLUGIN"))};
    words.insert(words.end(), checkAndArgs.begin(), checkAndArgs.end());
    const int status = RunCommand(words, output);
    return status == 0 && output.find("FAIL") == std::string::npos && output.find("ok ") != std::string::npos;
}

std::string ReadFile(const fs::path& path);
/** A PNG file's pixels as R, G, B rows; empty when it is no 8-bit RGB picture of the editor's size. */
std::vector<std::uint8_t> PngRgb(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    try
    {
        const TPngPicture p = DecodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (p.Width == EC::kWidth && p.Height == EC::kHeight && p.Channels == 3)
            return p.Pixels;
    }
    catch (const std::exception&)
    {}
    return {};
}

/** A second of stereo silence, 16-bit PCM WAV. */
void WriteSilence(const fs::path& path)
{
    const auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const std::uint32_t dataBytes = EC::kRate * 2 * 2;
    std::string wav = "RIFF" + u32(36 + dataBytes) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(EC::kRate) +
                      u32(EC::kRate * 4) + u16(4) + u16(16) + "data" + u32(dataBytes);
    wav.append(dataBytes, '\0');
    std::ofstream(path, std::ios::binary) << wav;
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
            GTEST_SKIP() << "KSQ_WINE_PROBE, KSQ_WINE_PLUGIN and KSQ_WINE_WORKDIR name the probe, the DLL "
                            "and a folder";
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

TEST_F(WineEditor, ScreenshotEqualsTheLinuxX11ScreenshotAndTheHeadlessRendering)
{
    if (Env("DISPLAY").empty() && !Env("KSQ_REQUIRE_X11").empty())
        FAIL() << "KSQ_REQUIRE_X11 is set, but DISPLAY names no X server";
    if (Env("KSQ_WINE_VSTTOOL").empty() || Env("DISPLAY").empty())
        GTEST_SKIP() << "KSQ_WINE_VSTTOOL names vsttool.exe; the Linux screenshot needs DISPLAY";
    // The known state on silence: the needle at rest, as in the rendering without audio.
    const fs::path silence = Work / "silence.wav";
    WriteSilence(silence);
    const char* names[] = {"Attack", "Release", "Threshold", "Ratio", "Knee", "Output Gain"};
    std::vector<std::string> linuxWords = {
        KSQ_LINUX_VSTTOOL, "screenshot",    KSQ_LINUX_STEREO_PLUGIN, (Work / "linux.png").string(),
        "--audio",         silence.string()};
    std::vector<std::string> windowsWords = {"wine",
                                             Env("KSQ_WINE_VSTTOOL"),
                                             "screenshot",
                                             WindowsPath(Env("KSQ_WINE_PLUGIN")),
                                             WindowsPath(Work / "windows.png"),
                                             "--audio",
                                             WindowsPath(silence)};
    for (int i = 0; i < EC::kParameterCount; ++i)
        for (auto* words : {&linuxWords, &windowsWords})
        {
            words->push_back("--param");
            words->push_back(std::string(names[i]) +
                             "=norm:" + std::to_string(EC::kKnownState[static_cast<std::size_t>(i)]));
        }
    std::string output;
    ASSERT_EQ(RunCommand(linuxWords, output), 0) << output;
    ASSERT_EQ(RunCommand(windowsWords, output), 0) << output;
    const std::vector<std::uint8_t> linuxShot = PngRgb(Work / "linux.png"), windowsShot = PngRgb(Work / "windows.png");
    ASSERT_FALSE(windowsShot.empty()) << "vsttool.exe wrote no 860 x 186 RGB picture";
    TBitmap bitmap;
    KSQ_Test::RenderEditorCaseHeadless(EC::EditorCases()[0], bitmap);
    std::size_t count = 0;
    std::string where = Differences(windowsShot, linuxShot, count);
    EXPECT_EQ(count, 0u) << "against the Linux X11 screenshot: " << where;
    where = Differences(windowsShot, Rgb(bitmap), count);
    EXPECT_EQ(count, 0u) << "against the headless rendering: " << where;
}
