// Files in tests: a fresh folder per test and the XML parser's verdict on a written file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace KSQ_Test {
/** A fixture whose tests each get an empty folder FDir of their own, removed afterwards. */
class TTempFolderTest : public ::testing::Test
{
protected:
    explicit TTempFolderTest(std::string prefix) : FPrefix(std::move(prefix)) {}
    void SetUp() override
    {
        FDir = std::filesystem::temp_directory_path() / (FPrefix + std::to_string(::getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::filesystem::path FDir;

private:
    std::string FPrefix;
};

/** True when a real XML parser (xmllint, where the build found it as KSQ_XMLLINT) accepts the file;
    without the parser, when the file exists. */
inline bool XmlWellFormed(const std::filesystem::path& path)
{
#ifdef KSQ_XMLLINT
    const std::string command = std::string(KSQ_XMLLINT) + " --noout '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
#else
    return std::filesystem::exists(path);
#endif
}
}  // namespace KSQ_Test
