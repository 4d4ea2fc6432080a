// The Windows builds' files read on Linux without loading them: each plug-in DLL exports exactly the two
// entry names and, like each program, imports only DLLs every Windows has (the runtime is linked in); the
// machine matches the build; each DLL stays within 1.5 MB (1.5 · 10^6 bytes; the cross builds are release
// builds).
#include "vsthost/KSQ_BinaryFileInfo.h"
#include "vsthost/KSQ_VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {
struct TBuild
{
    const char* Name;
    const char* Folder;
    const char* Machine;
};

const TBuild kBuilds[] = {{"i686", KSQ_WIN32_BUILD_DIR, "i386"}, {"x86_64", KSQ_WIN64_BUILD_DIR, "x86_64"}};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What Windows itself carries; anything else would have to travel beside the DLL.
const std::set<std::string> kSystemDlls = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "advapi32.dll",
                                           "shell32.dll",  "ole32.dll",  "psapi.dll",  "ws2_32.dll"};

TEST(WindowsFiles, PluginDllsExportTheEntryTwiceAndImportOnlySystemDlls)
{
    for (const TBuild& build : kBuilds)
    {
        if (std::string(build.Folder).empty())
            continue;
        for (const char* variant : {"Mono", "Stereo"})
        {
            const std::string dll = std::string(build.Folder) + "/plugins/VeltrasonicCompressor" + variant + ".dll";
            SCOPED_TRACE(dll);
            std::vector<std::string> exports = ExportedSymbols(dll);
            std::sort(exports.begin(), exports.end());
            EXPECT_EQ(exports, (std::vector<std::string>{"VSTPluginMain", "main"}));
            EXPECT_EQ(BinaryMachine(dll), build.Machine);
            const std::vector<std::string> imports = ImportedLibraries(dll);
            EXPECT_FALSE(imports.empty());
            for (const std::string& name : imports)
                EXPECT_TRUE(kSystemDlls.count(Lower(name)) == 1) << name << " is not a system DLL";
        }
    }
}

TEST(WindowsFiles, PluginDllsStayWithinTheirSize)
{
    constexpr std::uintmax_t kLimitBytes = 1500000;
    for (const TBuild& build : kBuilds)
    {
        if (std::string(build.Folder).empty())
            continue;
        for (const char* variant : {"Mono", "Stereo"})
        {
            const std::string dll = std::string(build.Folder) + "/plugins/VeltrasonicCompressor" + variant + ".dll";
            SCOPED_TRACE(dll);
            ASSERT_TRUE(std::filesystem::exists(dll));
            EXPECT_LE(std::filesystem::file_size(dll), kLimitBytes);
        }
    }
}

TEST(WindowsFiles, ProgramsImportOnlySystemDlls)
{
    for (const TBuild& build : kBuilds)
    {
        if (std::string(build.Folder).empty())
            continue;
        for (const char* program : {"vsttool.exe", "ksq_windows_probe.exe", "ksq_demosynth.exe"})
        {
            const std::string exe = std::string(build.Folder) + "/bin/" + program;
            SCOPED_TRACE(exe);
            EXPECT_EQ(BinaryMachine(exe), build.Machine);
            for (const std::string& name : ImportedLibraries(exe))
                EXPECT_TRUE(kSystemDlls.count(Lower(name)) == 1) << name << " is not a system DLL";
        }
    }
}
}  // namespace
