// The plug-in files stay small enough to download and scan quickly: a release build's Linux file at most
// 1 MB (10^6 bytes), the VST 2 files and both binaries of the LV2 bundle alike. What keeps them there: the
// font cut to its Latin-1 glyphs, the set-up and editor layers built for size, unreached code dropped by
// the linker, no symbol table in the VST 2 files, and in the LV2 bundle each binary without what it never
// uses (the DSP binary without the editor's pictures and font, the UI without the signal path's block
// routines). Sanitizer and debug builds carry their instrumentation, so only release builds are held to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(PluginFiles, ReleaseFilesStayWithinTheirSize)
{
#if !defined(KSQ_PLUGIN_SIZE_LIMIT_BYTES)
    GTEST_SKIP() << "not a release build without instrumentation";
#else
    const std::string vst = KSQ_PLUGIN_DIR;
    const std::string files[] = {
        vst + "/VeltrasonicCompressorMono" + KSQ_PLUGIN_SUFFIX,
        vst + "/VeltrasonicCompressorStereo" + KSQ_PLUGIN_SUFFIX,
#if defined(KSQ_LV2_BUNDLE_DIR)
        std::string(KSQ_LV2_BUNDLE_DIR) + "/VeltrasonicCompressor.so",    // the DSP binary, both plug-ins
        std::string(KSQ_LV2_BUNDLE_DIR) + "/VeltrasonicCompressorUI.so",  // the editor as an X11 UI
#endif
    };
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_LE(std::filesystem::file_size(file), std::uintmax_t{KSQ_PLUGIN_SIZE_LIMIT_BYTES});
    }
#endif
}
