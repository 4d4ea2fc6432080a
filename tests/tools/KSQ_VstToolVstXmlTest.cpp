// vsttool vstxml on plug-in files: a probe whose parameter names need escaping, the default file name
// beside the plug-in file, the built plug-in, and the usage error. Every written file goes through a
// real XML parser.
#include "support/KSQ_TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#if defined(KSQ_VSTTOOL) && defined(KSQ_PARAMS_PROBE)

namespace {
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int RunTool(const std::string& arguments)
{
    const int status = std::system((std::string(KSQ_VSTTOOL) + " " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TVstXmlCommandTest : public KSQ_Test::TTempFolderTest
{
protected:
    TVstXmlCommandTest() : TTempFolderTest("ksq_vstxml_tool_") {}
};

TEST_F(TVstXmlCommandTest, NamesAndShortLabelsAsThePluginReportsThem)
{
    const fs::path out = FDir / "probe.VSTXML";
    ASSERT_EQ(RunTool("vstxml '" + std::string(KSQ_PARAMS_PROBE) + "' '" + out.string() + "'"), 0);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("<Param name=\"Gain &amp; Level\"\tshortName=\"G&amp;L\"\tid=\"0\"/>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<Param name=\"&lt;Ratio&gt; &quot;x&quot;\"\tshortName=\"R&apos;\"\tid=\"1\"/>"),
              std::string::npos);
    // Without parameter properties the name stands in for the short label; its 8-bit µ becomes UTF-8.
    EXPECT_NE(text.find("<Param name=\"Knee \xC2\xB5\"\tshortName=\"Knee \xC2\xB5\"\tid=\"2\"/>"), std::string::npos);
    EXPECT_TRUE(KSQ_Test::XmlWellFormed(out)) << text;
}

TEST_F(TVstXmlCommandTest, DefaultFileReplacesThePluginFilesExtension)
{
    // A folder whose name contains ".dll" must not cut the path short.
    const fs::path folder = FDir / "my.dll.plugins";
    fs::create_directories(folder);
    const fs::path plugin = folder / "Probe.so";
    fs::copy_file(KSQ_PARAMS_PROBE, plugin);
    ASSERT_EQ(RunTool("vstxml '" + plugin.string() + "'"), 0);
    EXPECT_TRUE(KSQ_Test::XmlWellFormed(folder / "Probe.VSTXML"));
}

#ifdef KSQ_PLUGIN_FILE
TEST_F(TVstXmlCommandTest, BuiltPluginFile)
{
    if (!fs::exists(KSQ_PLUGIN_FILE))
        GTEST_SKIP() << "no built plug-in file at " << KSQ_PLUGIN_FILE;
    const fs::path out = FDir / "plugin.VSTXML";
    ASSERT_EQ(RunTool("vstxml '" + std::string(KSQ_PLUGIN_FILE) + "' '" + out.string() + "'"), 0);
    EXPECT_TRUE(KSQ_Test::XmlWellFormed(out));
}
#endif

TEST_F(TVstXmlCommandTest, UsageAndUnwritableOutput)
{
    EXPECT_EQ(RunTool("vstxml"), 2);
    EXPECT_EQ(RunTool("vstxml a b c"), 2);
    EXPECT_EQ(RunTool("vstxml '" + std::string(KSQ_PARAMS_PROBE) + "' '" + (FDir / "no" / "x.VSTXML").string() + "'"),
              1);
}

}  // namespace

#endif
