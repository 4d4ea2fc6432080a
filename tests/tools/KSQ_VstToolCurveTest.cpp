// vsttool curve: the CSV it prints and what the measured curve says about the default program.
#include "tools/KSQ_ToolTestSupport.h"

#include <cstdio>

using namespace KSQ_ToolTest;

namespace {
struct TCurvePoint
{
    double InputDbfs, OutputDbfs, GainDb;
};

std::vector<TCurvePoint> ParseCurve(const std::string& csv, std::string& header)
{
    std::vector<TCurvePoint> points;
    const auto lines = Lines(csv);
    header = lines.empty() ? "" : lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        TCurvePoint p{};
        char tail = 0;
        if (std::sscanf(lines[i].c_str(), "%lf,%lf,%lf%c", &p.InputDbfs, &p.OutputDbfs, &p.GainDb, &tail) != 3)
            ADD_FAILURE() << "not three numbers: " << lines[i];
        points.push_back(p);
    }
    return points;
}

// One row per dB from −60 to +10; gain = output − input; the curve never falls as the input rises, and it
// follows the soft-knee curve of the default threshold, ratio, knee and make-up (−10 dB, 4, 2 dB, 6 dB):
// about the make-up gain far below the threshold, 2 dB less at it, 20 dB above it 15 dB less. The peak
// envelope is held at the sine's crest (0.01 ms attack, 2 s release); with the default 15 ms / 75 ms it
// sags between crests and the measured curve lies higher above the threshold.
TEST(TCurveTest, CsvShapeAndTheDefaultCurve)
{
    const TToolRun run =
        RunVstTool({"curve", "--seconds", "0.2", "--param", "Attack=norm:0", "--param", "Release=norm:1"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::string header;
    const auto points = ParseCurve(run.Out, header);
    EXPECT_EQ(header, "input_dbfs,output_dbfs,gain_db");
    ASSERT_EQ(points.size(), 71u);
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        SCOPED_TRACE(points[i].InputDbfs);
        EXPECT_EQ(points[i].InputDbfs, -60.0 + static_cast<double>(i));
        EXPECT_NEAR(points[i].GainDb, points[i].OutputDbfs - points[i].InputDbfs, 0.0011);
        if (i > 0)
        {
            EXPECT_GE(points[i].OutputDbfs, points[i - 1].OutputDbfs - 0.05);
        }
    }
    for (int level : {-60, -30, -10, 0, 10})
    {
        SCOPED_TRACE(level);
        EXPECT_NEAR(points[static_cast<std::size_t>(level + 60)].GainDb, KneeCurveGainDb(level, -10.0, 4.0, 2.0, 6.0),
                    0.3);
    }
}

// Settings reach the measured plug-in; a refused rate is one line and a non-zero exit.
TEST(TCurveTest, SettingsAndRefusedRate)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Args;
        int ExitCode;
        double QuietMakeUpDb;  // make-up gain of the settings (defaults otherwise)
        const char* Message;   // part of the error line
    };
    const TCase cases[] = {
        {"OutputGain", {"--param", "Output Gain=20"}, 0, 20.0, ""},
        {"MonoBuild48k", {"--rate", "48000", "--plugin", ""}, 0, 6.0, ""},
        {"RateRefused", {"--rate", "10"}, 1, 0.0, "sample rate 10 Hz is refused"},
        {"UnknownProgram", {"--program", "99"}, 1, 0.0, "no program 99"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args{"curve", "--seconds", "0.1"};
        for (const std::string& a : c.Args)
            args.push_back(a.empty() ? fs::path(KSQ_VSTTOOL).parent_path().parent_path() / "plugins" /
                                           "VeltrasonicCompressorMono.so"
                                     : fs::path(a));
        const TToolRun run = RunVstTool(args);
        ASSERT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        if (c.ExitCode != 0)
        {
            const auto lines = Lines(run.Err);
            ASSERT_EQ(lines.size(), 1u) << run.Err;
            EXPECT_NE(lines[0].find(c.Message), std::string::npos) << lines[0];
            continue;
        }
        std::string header;
        const auto points = ParseCurve(run.Out, header);
        ASSERT_EQ(points.size(), 71u);
        EXPECT_NEAR(points.front().GainDb, KneeCurveGainDb(-60.0, -10.0, 4.0, 2.0, c.QuietMakeUpDb), 0.2);
    }
}

// OUT gets the whole table through the tools' output routine: an existing file keeps its mode and its
// other name sees the table; an OUT that cannot be made is refused before any level is measured.
TEST(TCurveTest, IntoOut)
{
    TScratchFolder scratch;
    const fs::path out = scratch / "curve.csv";
    std::ofstream(out) << "old";
    fs::permissions(out, fs::perms(0600));
    fs::create_hard_link(out, scratch / "other.csv");
    const TToolRun run = RunVstTool({"curve", "--seconds", "0.01", out.string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    const auto rows = Lines(ReadText(scratch / "other.csv"));
    ASSERT_EQ(rows.size(), 72u);
    EXPECT_EQ(rows.front(), "input_dbfs,output_dbfs,gain_db");
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0600));

    const TToolRun refused = RunVstTool({"curve", "--seconds", "10", (scratch / "no" / "curve.csv").string()});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("cannot create a file in folder"), std::string::npos) << refused.Err;
    EXPECT_EQ(FolderEntries(scratch.Path()).size(), 2u);
}
}  // namespace
