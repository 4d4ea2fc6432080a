// vsttool bench: the timing line, and --instances (instances in turn on one set of buffers, the resident
// memory they add).
#include "tools/KSQ_ToolTestSupport.h"

#include <cstdio>

using namespace KSQ_ToolTest;

namespace {
/** The value of key=... on the first line that starts with prefix; NaN when there is none. */
double Field(const std::string& text, const std::string& prefix, const std::string& key)
{
    for (const std::string& line : Lines(text))
    {
        if (line.rfind(prefix, 0) != 0)
            continue;
        const std::size_t at = line.find(" " + key + "=");
        if (at == std::string::npos)
            return std::nan("");
        return std::strtod(line.c_str() + at + key.size() + 2, nullptr);
    }
    return std::nan("");
}

// Three instances share the blocks: the frames of a run count every instance's, each instance adds
// resident memory (a plug-in instance cannot be free), and the time per frame is a time.
TEST(TBenchTest, InstancesInTurnAndTheirMemory)
{
    const TToolRun run = RunVstTool({"bench", KSQ_PLUGIN_FILE, "--frames-per-block", "512", "--seconds", "0.05",
                                     "--runs", "1", "--program", "7", "--instances", "3"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Field(run.Out, "memory", "instances"), 3.0) << run.Out;
    const double before = Field(run.Out, "memory", "resident_before_kib");
    const double after = Field(run.Out, "memory", "resident_after_kib");
    const double perInstance = Field(run.Out, "memory", "per_instance_kib");
    EXPECT_GT(before, 0.0);
    EXPECT_GT(after, before);
    EXPECT_NEAR(perInstance, (after - before) / 3.0, 0.01);
    const double frames = Field(run.Out, "result", "frames_per_run");
    EXPECT_EQ(std::fmod(frames, 3.0 * 512.0), 0.0) << run.Out;
    EXPECT_GT(Field(run.Out, "result", "ns_per_frame"), 0.0);

    // Without --instances there is no memory line; a count out of range is refused.
    const TToolRun one = RunVstTool({"bench", KSQ_PLUGIN_FILE, "--seconds", "0.05", "--runs", "1"});
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    EXPECT_EQ(one.Out.find("memory"), std::string::npos);
    for (const char* bad : {"0", "4097", "x"})
    {
        SCOPED_TRACE(bad);
        EXPECT_NE(RunVstTool({"bench", KSQ_PLUGIN_FILE, "--instances", bad}).ExitCode, 0);
    }
}
}  // namespace
