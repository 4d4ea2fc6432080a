// The plug-in files stay small enough to download and scan quickly: a release build's Linux file at most
// 1 MB (10^6 bytes). What keeps them there: the font cut to its Latin-1 glyphs, the set-up and editor
// layers built for size, unreached code dropped by the linker and no symbol table. Sanitizer and debug
// builds carry their instrumentation, so only release builds are held to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(PluginFiles, ReleaseFilesStayWithinTheirSize)
{
#if !defined(KSQ_PLUGIN_SIZE_LIMIT_BYTES)
    GTEST_SKIP() << "not a release build without instrumentation";
#else
    for (const char* variant : {"Mono", "Stereo"})
    {
        const std::string file = std::string(KSQ_PLUGIN_DIR) + "/VeltrasonicCompressor" + variant + KSQ_PLUGIN_SUFFIX;
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_LE(std::filesystem::file_size(file), std::uintmax_t{KSQ_PLUGIN_SIZE_LIMIT_BYTES});
    }
#endif
}
