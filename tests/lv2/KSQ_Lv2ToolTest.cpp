// vsttool on the LV2 bundle: process with the same seed writes the VST 2 file's bits; bad bundles, URIs,
// channel counts and control settings are refused with exit 1 and a line that names them.
#include "tools/KSQ_ToolTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef KSQ_LV2_BUNDLE_DIR
#error "KSQ_LV2_BUNDLE_DIR must name the built LV2 bundle"
#endif

namespace {
using KSQ_ToolTest::RunVstTool;
namespace fs = std::filesystem;

const std::string kBundle = KSQ_LV2_BUNDLE_DIR;
const std::string kStereo = "https://ksq.invalid/lv2/veltrasonic-compressor/stereo";
const std::string kMono = "https://ksq.invalid/lv2/veltrasonic-compressor/mono";

class Lv2ToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders; TearDown removes the folder with all that a test wrote.
        FFolder = fs::temp_directory_path() / ("ksq_lv2tool_" + std::to_string(getpid()) + "_" + info->name());
        fs::create_directories(FFolder);
        KSQ_ToolTest::WriteSineFile(FFolder / "stereo.wav", KSQ_AudioFormat::Wav | KSQ_AudioFormat::Float, 44100, 2,
                                    0.5, -6.0, 220.0);
        KSQ_ToolTest::WriteSineFile(FFolder / "mono.wav", KSQ_AudioFormat::Wav | KSQ_AudioFormat::Float, 44100, 1, 0.5,
                                    -6.0, 220.0);
    }
    void TearDown() override { fs::remove_all(FFolder); }
    std::string Path(const char* name) const { return (FFolder / name).string(); }

    fs::path FFolder;
};

TEST_F(Lv2ToolTest, ProcessWithTheSeedWritesTheVstFilesBits)
{
    struct TCase
    {
        const char* Input;
        // A reference is enough here, as kStereo and kMono live longer than the table.
        const std::string& Uri;
        std::vector<std::string> Settings;
    };
    const TCase kCases[] = {
        {"stereo.wav", kStereo, {"--preset", "Bass Compressor", "--block", "64"}},
        {"mono.wav", kMono, {"--program", "12", "--block", "1001"}},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Input);
        // The first command names no plug-in, the second names bundle and URI; the rest, seed and
        // settings included, is the same for both, as another seed or block length could change
        // the bits by itself.
        std::vector<std::string> vst = {"process", Path(c.Input), Path("vst.wav"), "--noise-seed", "7"};
        std::vector<std::string> lv2 = {"process",  Path(c.Input), Path("lv2.wav"), "--noise-seed", "7",
                                        "--plugin", kBundle,       "--uri",         c.Uri};
        vst.insert(vst.end(), c.Settings.begin(), c.Settings.end());
        lv2.insert(lv2.end(), c.Settings.begin(), c.Settings.end());
        // ASSERT stops the test on a failed run, since the comparison below would otherwise read a
        // missing file or one left by the row before.
        ASSERT_EQ(RunVstTool(vst).ExitCode, 0);
        const auto run = RunVstTool(lv2);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        // Compares the files themselves rather than decoded samples, so the headers have to match
        // too.
        EXPECT_EQ(KSQ_ToolTest::ReadText(Path("vst.wav")), KSQ_ToolTest::ReadText(Path("lv2.wav")));
    }
}

TEST_F(Lv2ToolTest, BadBundlesUrisAndSettingsAreRefusedWithALineThatNamesThem)
{
    struct TCase
    {
        std::vector<std::string> Args;
        int ExitCode;
        const char* Message;
    };
    // Appending to the real path gives a sibling name that is not there.
    const std::string missing = kBundle + "-missing";
    // Each row breaks one thing in a command: a mono file for the stereo plug-in gives "takes 2",
    // for example. A --uri without --plugin counts as a usage error and is the one row with exit
    // code 2.
    const TCase kCases[] = {
        {{"process", Path("stereo.wav"), Path("o.wav"), "--plugin", missing, "--uri", kStereo}, 1, "no such bundle"},
        {{"process", Path("stereo.wav"), Path("o.wav"), "--plugin", kBundle, "--uri", kStereo + "x"},
         1,
         "no plug-in https://ksq.invalid/lv2/veltrasonic-compressor/stereox"},
        {{"process", Path("mono.wav"), Path("o.wav"), "--plugin", kBundle, "--uri", kStereo}, 1, "takes 2"},
        {{"process", Path("stereo.wav"), Path("o.wav"), "--plugin", kBundle, "--uri", kStereo, "--param",
          "threshold=20"},
         1,
         "lies outside"},
        {{"process", Path("stereo.wav"), Path("o.wav"), "--plugin", kBundle, "--uri", kStereo, "--param", "volume=1"},
         1,
         "no control input 'volume'"},
        {{"process", Path("stereo.wav"), Path("o.wav"), "--plugin", kBundle, "--uri", kStereo, "--preset", "Nope"},
         1,
         "no preset named 'Nope'"},
        {{"process", Path("stereo.wav"), Path("o.wav"), "--uri", kStereo}, 2, "usage"},
        {{"info", kBundle, kStereo + "x"}, 1, "no plug-in"},
        {{"bench", missing, "--uri", kStereo}, 1, "no such bundle"},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Message);
        const auto run = RunVstTool(c.Args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        // Only a part of the message is looked for, so the wording around it may change.
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        // A refused command must not leave an output file behind. The rows share one folder, so a
        // file left by one row would fail the later rows as well.
        EXPECT_FALSE(fs::exists(Path("o.wav")));
    }
}
}  // namespace
