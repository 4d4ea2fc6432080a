// The fuzz target's entry run under the normal build (and the sanitizer build): every damaged file of the
// table, sound files for each filter, and the saved inputs in fuzz/corpus/png (regression cases of past
// findings). The entry aborts on anything but a clean decode or an EPngError.
#include "pngwrite/KSQ_PngWriter.h"
#include "support/KSQ_PngTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
TEST(PngFuzzReplay, DamagedFileTable)
{
    for (const TDamagedPng& d : DamagedPngs())
    {
        SCOPED_TRACE(d.Name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(d.Bytes.data(), d.Bytes.size()), 0);
    }
}

TEST(PngFuzzReplay, SoundFilesEachFilter)
{
    for (int filter = -1; filter <= 4; ++filter)
    {
        const TBytes file = EncodePng(9, 4, 4, TestPicture(9, 4, 4), filter);
        EXPECT_EQ(LLVMFuzzerTestOneInput(file.data(), file.size()), 0);
    }
}

TEST(PngFuzzReplay, SavedCorpus)
{
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KSQ_PNG_CORPUS_DIR))
    {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with("README"))
            continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const TBytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++replayed;
    }
    RecordProperty("replayed", replayed);
}
}  // namespace
