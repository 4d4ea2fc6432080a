// The parameter description document: its fixed layout, escaping (checked by a real XML parser), the
// file name beside a plug-in file, and writing through the parameter collection.
#include "support/KSQ_ParamsTestSupport.h"
#include "support/KSQ_TestFiles.h"
#include "params/KSQ_VSTXml.h"
#include "platform/KSQ_ModuleFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
using namespace KSQ_ParamsTest;
namespace fs = std::filesystem;

// Gives the file's bytes unchanged: binary mode keeps line ends and UTF-8 sequences as written. A
// file that cannot be opened gives an empty string, so the searches on the text fail instead of
// this helper throwing.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// For the tests that write to disk; those that only build text or names need no folder and stay
// plain TESTs.
class TVstXmlTest : public KSQ_Test::TTempFolderTest
{
protected:
    TVstXmlTest() : TTempFolderTest("ksq_vstxml_") {}
};

TEST(TVstXml, EscapesWhatXmlGivesAMeaning)
{
    struct TCase
    {
        const char* Name;
        std::string Text;
        std::string Escaped;
    };
    // A lone 0xB5 cannot begin a UTF-8 sequence, so it is taken as Latin-1 and becomes C2 B5; the
    // row after it is already valid UTF-8 and must not be encoded twice. The control row is split
    // into two literals because "\x01b" would be read as one hex escape, 0x1B.
    const TCase cases[] = {
        {"Plain", "Output Gain", "Output Gain"},
        {"Five", "&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"Mixed", "A&B <dB>", "A&amp;B &lt;dB&gt;"},
        {"Latin1Micro", "\xB5s", "\xC2\xB5s"},  // an 8-bit text becomes UTF-8
        {"Utf8Kept", "\xC2\xB5s", "\xC2\xB5s"},
        {"ControlDropped",
         "a\x01"
         "b",
         "ab"},
        {"TabKept", "a\tb", "a\tb"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EscapeXmlAttribute(c.Text), c.Escaped) << c.Name;
}

TEST(TVstXml, DocumentLayout)
{
    // The date is passed in, so the expected text does not depend on the day of the run. The ids
    // are the positions in the list: 0 for Attack, 1 for Output Gain.
    const std::vector<std::string> lines =
        BuildVstXmlLines({{"Attack", "Attack"}, {"Output Gain", "Gain"}}, "12/23/26");
    const std::vector<std::string> expected = {
        "<!-- =========================================================== -->",
        "<!-- XML definition of VST parameters ========================== -->",
        "<!-- Draft 0.1================================================== -->",
        "<!-- Date: 12/23/26=========================================== -->",
        "<!-- =========================================================== -->",
        "<VSTPluginProperties>",
        "",
        "\t<VSTParametersStructure>",
        "\t\t<!--  Create Global Params================================== -->",
        "\t\t<Param name=\"Attack\"\tshortName=\"Attack\"\tid=\"0\"/>",
        "\t\t<Param name=\"Output Gain\"\tshortName=\"Gain\"\tid=\"1\"/>",
        "\t</VSTParametersStructure>",
        "</VSTPluginProperties>",
    };
    EXPECT_EQ(lines, expected);
    // The lines carry no line ends of their own; the joined document ends with one, even with no
    // parameters.
    EXPECT_EQ(BuildVstXmlDocument({}, "d").back(), '\n');
}

TEST(TVstXml, FileNameBesideThePluginFile)
{
    struct TCase
    {
        const char* Plugin;
        const char* Description;
    };
    // Only what follows the last dot of the last path part is replaced: "Comp.v2.so" keeps ".v2",
    // and dots in folders do not count. A leading dot starts a name rather than an extension, so
    // ".hidden" gets the suffix added. Both slash kinds separate folders on every platform.
    const TCase cases[] = {
        {"/usr/lib/vst/Compressor.so", "/usr/lib/vst/Compressor.VSTXML"},
        {"C:\\Plugins\\Compressor.dll", "C:\\Plugins\\Compressor.VSTXML"},
        {"C:\\My.dll.files\\Compressor.dll", "C:\\My.dll.files\\Compressor.VSTXML"},
        {"/opt/x.dll/Compressor.so", "/opt/x.dll/Compressor.VSTXML"},
        {"Compressor.DLL", "Compressor.VSTXML"},
        {"Comp.v2.so", "Comp.v2.VSTXML"},
        {"/opt/dir.d/NoExtension", "/opt/dir.d/NoExtension.VSTXML"},
        {"/opt/.hidden", "/opt/.hidden.VSTXML"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(VstXmlFileNameFor(c.Plugin), c.Description) << c.Plugin;
}

TEST_F(TVstXmlTest, CollectionWritesAWellFormedFile)
{
    TFakeHost::Reset();
    TModuleHandle<TDescribedCompressorModule> module;
    // All five special characters go through both attributes. The document declares no encoding,
    // so a parser reads it as UTF-8, and the raw 0xB5 below would make it ill-formed if it were
    // written unconverted.
    module->ParameterProperties()[3].SetDisplayName("Ratio <x:1> & \"more\" 'n'");
    module->ParameterProperties()[3].SetShortLabel("R&<>\"'");
    module->ParameterProperties()[4].SetDisplayName("Knee \xB5");
    const fs::path file = FDir / "Described.VSTXML";
    module->ParameterProperties().WriteVSTXML(file.string());
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("<Param name=\"Attack\"\tshortName=\"Attack\"\tid=\"0\"/>"), std::string::npos);
    EXPECT_NE(text.find("name=\"Ratio &lt;x:1&gt; &amp; &quot;more&quot; "
                        "&apos;n&apos;\"\tshortName=\"R&amp;&lt;&gt;&quot;&apos;\""),
              std::string::npos);
    // Ids count from zero, so this one proves that at least six descriptions were written.
    EXPECT_NE(text.find("id=\"5\"/>"), std::string::npos);
    EXPECT_TRUE(KSQ_Test::XmlWellFormed(file)) << text;
}

TEST_F(TVstXmlTest, DefaultFileNameFollowsTheBinary)
{
    TFakeHost::Reset();
    TModuleHandle<TDescribedCompressorModule> module;
    const std::string binary = OwnModuleFileName();
    ASSERT_FALSE(binary.empty());
    EXPECT_NE(OwnModuleHandle(), nullptr);
    // Without an argument the file lands beside the running binary and not in the test's folder,
    // so the test has to remove it itself at the end.
    const fs::path expected = VstXmlFileNameFor(binary);
    module->ParameterProperties().WriteVSTXML();
    ASSERT_TRUE(fs::exists(expected));
    EXPECT_TRUE(KSQ_Test::XmlWellFormed(expected));
    fs::remove(expected);
}

TEST_F(TVstXmlTest, UnwritablePlaceRaisesAndLeavesNothing)
{
    // The folder "missing" is never created, so opening the file fails; the writer must report
    // that and not make the folder.
    const fs::path file = FDir / "missing" / "x.VSTXML";
    try
    {
        WriteVstXmlFile(file.string(), {{"a", "a"}}, "d");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + file.string() + "\"");
    }
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
