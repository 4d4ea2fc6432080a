// The fuzz targets' entries in the normal build: each replays its saved inputs (fuzz/corpus/<target>: the
// starting inputs and the inputs of past findings) and a table of inputs made here around the edges its
// parser has. An entry aborts on a finding, so a regression fails the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

// The entry points share one signature, so the one pointer type TEntry can hold each of them. The
// tests below expect 0 from every call.
int FuzzFxpProgram(const std::uint8_t* data, std::size_t size);
int FuzzChunks(const std::uint8_t* data, std::size_t size);
int FuzzString2Parameter(const std::uint8_t* data, std::size_t size);
int FuzzDispatcherScript(const std::uint8_t* data, std::size_t size);
#if KSQ_HAVE_WAV_READER
// The same condition guards this target's row in kTargets; the two must agree, or the table would
// name an undeclared function.
int FuzzWavReader(const std::uint8_t* data, std::size_t size);
#endif

namespace {
using TBytes = std::vector<std::uint8_t>;
using TEntry = int (*)(const std::uint8_t*, std::size_t);

// Reads the file to its end in binary mode, so no line ending is translated. A file that can't be
// opened gives an empty vector and no error, so a caller that needs the content has to check the
// size.
TBytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return TBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// An empty input reaches the entry as size 0 with a pointer that may be null.
int Replay(TEntry entry, const TBytes& input)
{
    return entry(input.data(), input.size());
}

// Puts the selector byte in front of the payload. An empty payload still gives an input of one
// byte.
TBytes Prefixed(std::uint8_t selector, const TBytes& rest)
{
    TBytes input(1 + rest.size());
    input[0] = selector;
    std::copy(rest.begin(), rest.end(), input.begin() + 1);
    return input;
}

// Overwrites four bytes, highest first: 7 becomes 00 00 00 07. The caller must keep offset + 4
// within the vector.
void PutBigEndian32(TBytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Folder is both the directory below the corpus root and the suffix of the test's name, so it must
// be unique and use only letters, digits and underscores.
struct TTarget
{
    const char* Folder;
    TEntry Entry;
};

// gtest finds this through the argument's namespace; without it, a parameter would be printed as
// raw bytes.
void PrintTo(const TTarget& target, std::ostream* out)
{
    *out << target.Folder;
}

class TFuzzCorpus : public ::testing::TestWithParam<TTarget>
{};

TEST_P(TFuzzCorpus, EverySavedInputReplays)
{
    // A missing folder makes directory_iterator throw, which fails the test. A folder with nothing
    // to replay is caught by the count at the end.
    const std::filesystem::path folder = std::filesystem::path(KSQ_FUZZ_CORPUS_DIR) / GetParam().Folder;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with("README"))
            continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(Replay(GetParam().Entry, ReadFile(entry.path())), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
    RecordProperty("replayed", replayed);
}

const TTarget kTargets[] = {
    {"fxp", &FuzzFxpProgram},
    {"chunk", &FuzzChunks},
    {"string2parameter", &FuzzString2Parameter},
    {"dispatcher", &FuzzDispatcherScript},
#if KSQ_HAVE_WAV_READER
    {"wav", &FuzzWavReader},
#endif
};
INSTANTIATE_TEST_SUITE_P(Targets, TFuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.Folder); });

// ---- fxProgram images around the edges of the loader ------------------------------------------------------

TEST(FuzzEdges, FxpPresetsCutAndPatched)
{
    const TBytes preset = ReadFile(std::filesystem::path(KSQ_PRESET_DIR) / "11.fxp");
    // Fatal, because the patches below write as far as byte 75 and an unreadable file comes back
    // empty. The 80 bytes are 56 up to the first value and six values of four bytes.
    ASSERT_EQ(preset.size(), 80u);
    // Every program index (invalid ones too), mono and stereo.
    for (int selector = 0; selector < 40; ++selector)
        EXPECT_EQ(Replay(&FuzzFxpProgram, Prefixed(static_cast<std::uint8_t>(selector), preset)), 0);
    // Cut at every length: the header short, then each value short.
    for (std::size_t length = 0; length < preset.size(); ++length)
        EXPECT_EQ(
            Replay(&FuzzFxpProgram, Prefixed(2, TBytes(preset.begin(), preset.begin() + static_cast<long>(length)))),
            0);
    struct TPatch
    {
        const char* Name;
        std::size_t Offset;
        std::uint32_t Value;
    };
    // The count is at 24, the name in bytes 28..55 and the values start at 56. A count of seven
    // claims one value more than the image holds. As floats, the patched values are a NaN,
    // +infinity, -1, the largest finite number and the smallest subnormal.
    const TPatch patches[] = {
        {"CountSeven", 24, 7},
        {"CountNegative", 24, 0xFFFFFFFFu},
        {"CountZero", 24, 0},
        {"CountHuge", 24, 0x7FFFFFFFu},
        {"ChunkFile", 8, 0x46504368u},
        {"ValueNaN", 56, 0x7FC00000u},
        {"ValueInfinite", 60, 0x7F800000u},
        {"ValueNegative", 64, 0xBF800000u},
        {"ValueHuge", 68, 0x7F7FFFFFu},
        {"ValueSubnormal", 72, 0x00000001u},
        {"NameUnterminated", 28, 0x41414141u},
    };
    for (const TPatch& p : patches)
    {
        SCOPED_TRACE(p.Name);
        TBytes image = preset;
        PutBigEndian32(image, p.Offset, p.Value);
        // The patch itself covers only four bytes of the name; filling all 28 leaves no zero byte
        // before the first value.
        if (std::string(p.Name) == "NameUnterminated")
            for (std::size_t i = 28; i < 56; ++i)
                image[i] = 'A';
        for (std::uint8_t selector : {2, 3, 8, 9})
            EXPECT_EQ(Replay(&FuzzFxpProgram, Prefixed(selector, image)), 0);
    }
}

// ---- banks and program chunks -----------------------------------------------------------------------------

TBytes StateChunk(const std::string& name, std::initializer_list<float> values)
{
    // Layout: a length byte, the name without a terminator, a 32-bit value count and the values,
    // all little-endian. "Good" with three values takes 1 + 4 + 4 + 12 = 21 bytes. The length byte
    // limits a name to 255 characters.
    TBytes bytes(1 + name.size());
    bytes[0] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), bytes.begin() + 1);
    auto put = [&bytes](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put(static_cast<std::uint32_t>(values.size()));
    // The bit pattern is written unchanged, so NaN and infinities arrive in the chunk as they are.
    for (float v : values)
        put(std::bit_cast<std::uint32_t>(v));
    return bytes;
}

// Writes each program behind its little-endian 32-bit size. The lie is added to the size alone,
// modulo 2^32: for a 21-byte program, 1 announces 22 bytes and 0xFFFFFFFF announces 20.
TBytes BankOf(std::initializer_list<TBytes> programs, std::uint32_t lie = 0)
{
    TBytes bank;
    for (const TBytes& p : programs)
    {
        const std::uint32_t size = static_cast<std::uint32_t>(p.size()) + lie;
        for (int shift = 0; shift < 32; shift += 8)
            bank.push_back(static_cast<std::uint8_t>(size >> shift));
        bank.insert(bank.end(), p.begin(), p.end());
    }
    return bank;
}

TEST(FuzzEdges, ChunksWholeBrokenAndLying)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const TBytes good = StateChunk("Good", {0.5f, 0.25f, 1.0f});
    // The last two are cut short: 0xFF announces a name of 255 bytes with none following, and the
    // final chunk lacks the last byte of its third value.
    const std::vector<TBytes> programs = {
        good,
        StateChunk("", {}),
        StateChunk("Wild", {nan, inf, -inf}),
        StateChunk("Big", {2.0f, -1.0f, 1e30f}),
        StateChunk(std::string(50, 'n'), {0.1f}),
        StateChunk(std::string(51, 'n'), {0.1f}),  // a name one byte too long: refused by the probe
        StateChunk("Four", {0.1f, 0.2f, 0.3f, 0.4f}),
        TBytes{},
        TBytes{0xFF},
        TBytes(good.begin(), good.end() - 1),
    };
    // Besides whole banks these hold one program too few, sizes one too large and one too small,
    // three sizes of zero, nothing at all, and three bytes of a four-byte size.
    const std::vector<TBytes> banks = {
        BankOf({good, good, good}),
        BankOf({good, programs[2], programs[3]}),
        BankOf({good, good}),
        BankOf({good, good, good}, 1),
        BankOf({good, good, good}, 0xFFFFFFFFu),
        BankOf({TBytes{}, TBytes{}, TBytes{}}),
        TBytes{},
        TBytes{1, 0, 0},
    };
    for (std::uint8_t current = 0; current < 3; ++current)
    {
        // The low selector bit tells a program (0) from a bank (1), with current in the bits
        // above: 0, 2, 4 here and 1, 3, 5 for the banks.
        for (const TBytes& p : programs)
            EXPECT_EQ(Replay(&FuzzChunks, Prefixed(static_cast<std::uint8_t>(current << 1), p)), 0);
        for (const TBytes& b : banks)
            EXPECT_EQ(Replay(&FuzzChunks, Prefixed(static_cast<std::uint8_t>((current << 1) | 1), b)), 0);
    }
}

// ---- texts typed in ---------------------------------------------------------------------------------------

TEST(FuzzEdges, TypedTexts)
{
    // The hex escape in "5 \xB5s" ends before the s, which is no hex digit, so the micro sign is a
    // single byte.
    const char* const texts[] = {
        "",         "0",
        "-0",       "10",
        "-40",      "1e30",
        "-1e30",    "1e-45",
        "nan",      "NaN",
        "inf",      "-inf",
        "infinity", "0x1p3",
        "  5 dB",   "5dB",
        "5 ms",     "5 s",
        "5 \xB5s",  "1:4",
        "4:1",      ",5",
        "5,5",      "+",
        "-",        ".",
        "e5",       "1e",
        "1e+",      "99999999999999999999999999999999999999999999999",
        "\xFF\xFE", "12345678901234567890123456789012345678901234567890",
    };
    for (const char* text : texts)
        for (std::uint8_t selector = 0; selector < 18; ++selector)
        {
            SCOPED_TRACE(std::string(text) + " at selector " + std::to_string(selector));
            // The terminating zero is left out; the entry gets the text's bytes and their count
            // only.
            EXPECT_EQ(Replay(&FuzzString2Parameter, Prefixed(selector, TBytes(text, text + std::strlen(text)))), 0);
        }
    // The longest text a host can send (255 bytes), digits all the way.
    EXPECT_EQ(Replay(&FuzzString2Parameter, Prefixed(4, TBytes(255, '9'))), 0);
}

// ---- dispatcher scripts -----------------------------------------------------------------------------------

TEST(FuzzEdges, DispatcherEveryRequestInEveryShape)
{
    // Each request alone, in each ptr shape, with a few index, value and opt codes, opened and not.
    for (std::uint8_t head : {0, 1, 2, 3})
        for (std::uint8_t opcode = 0; opcode < 96; ++opcode)
            for (std::uint8_t shape = 0; shape < 3; ++shape)
            {
                SCOPED_TRACE("opcode " + std::to_string(opcode) + " shape " + std::to_string(shape));
                // The braces make a vector holding the one byte head; parentheses would make head
                // zero bytes.
                TBytes script{head};
                for (std::uint8_t code : {0x00, 0x01, 0xFF, 0x7F, 0x80})
                {
                    // A request is five bytes. Shape 2 adds a length byte and three characters, so
                    // the whole script is 51 bytes for shapes 0 and 1 and 71 for shape 2.
                    script.insert(script.end(), {opcode, code, code, shape, code});
                    if (shape == 2)
                        script.insert(script.end(), {3, 'a', 'b', 'c'});
                    script.insert(script.end(), {80, 0, 100, 0, 0});  // and a block after it
                }
                EXPECT_EQ(Replay(&FuzzDispatcherScript, script), 0);
            }
}
}  // namespace
