// Program and bank chunks in the chunk-mode probe module (support/KSQ_ChunkProbeModule.h, names layout):
// the layouts handed to and taken from the host, the order of the chunk handlers, the lifetime of the
// bank buffer, banks whose sizes lie, and the answers outside chunk mode. Values in chunk mode come from
// the module's chunk handler.
#include "platform/KSQ_Assertions.h"
#include "support/KSQ_ChunkProbeModule.h"
#include "support/KSQ_ParamsTestSupport.h"
#include "support/KSQ_SourceLines.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {
using namespace KSQ_ParamsTest;

using TChunkModule = KSQ_Test::TChunkProbeModule;  // names layout

std::vector<char> Bytes(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

std::vector<char> Bank(std::initializer_list<std::pair<std::uint32_t, std::string>> programs)
{
    std::vector<char> bank;
    for (const auto& [size, bytes] : programs)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bank.push_back(static_cast<char>((size >> shift) & 0xFF));
        bank.insert(bank.end(), bytes.begin(), bytes.end());
    }
    return bank;
}

std::string ChunkText(const TCustomVstProgram& program)
{
    return std::string(program.Chunk()->Memory(), program.Chunk()->Size());
}

class TChunkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TFakeHost::Reset();
        FModule->Log.clear();
    }
    TModuleHandle<TChunkModule> FModule;
};

TEST_F(TChunkTest, ProgramChunkIsTheCurrentProgramsStream)
{
    FModule.Dispatch(effSetProgram, 0, 1);
    void* data = nullptr;
    const VstIntPtr size = FModule.Dispatch(effGetChunk, 1, 0, &data);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "Beta");
    EXPECT_EQ(data, FModule->Programs()[1].Chunk()->Memory());
    EXPECT_EQ(FModule->Log, (std::vector<std::string>{"Store1P"}));
}

TEST_F(TChunkTest, BankLayoutIsSizeThenBytesPerProgram)
{
    void* data = nullptr;
    const VstIntPtr size = FModule.Dispatch(effGetChunk, 0, 0, &data);
    const std::vector<char> expected = Bank({{5, "Alpha"}, {4, "Beta"}, {5, "Gamma"}});
    ASSERT_EQ(size, static_cast<VstIntPtr>(expected.size()));
    EXPECT_EQ(std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size), expected);
    EXPECT_EQ(FModule->Log, (std::vector<std::string>{"Store0B", "Store1B", "Store2B"}));
}

TEST_F(TChunkTest, BankBufferStaysValidUntilTheNextBankRequest)
{
    void* first = nullptr;
    const VstIntPtr size = FModule.Dispatch(effGetChunk, 0, 0, &first);
    const std::vector<char> copy(static_cast<char*>(first), static_cast<char*>(first) + size);
    // Other requests in between leave the handed-out bank alone (the sanitizer build reads it here).
    void* program = nullptr;
    FModule.Dispatch(effGetChunk, 1, 0, &program);
    FModule.Dispatch(effSetProgram, 0, 2);
    FModule.Dispatch(effGetProgramName, 0, 0, nullptr);
    EXPECT_EQ(std::vector<char>(static_cast<char*>(first), static_cast<char*>(first) + size), copy);
    void* second = nullptr;
    EXPECT_EQ(FModule.Dispatch(effGetChunk, 0, 0, &second), size);
}

TEST_F(TChunkTest, SetProgramChunk)
{
    const std::vector<char> bytes = Bytes("new program state");
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(bytes.size()), const_cast<char*>(bytes.data())),
              static_cast<VstIntPtr>(bytes.size()));
    EXPECT_EQ(ChunkText(FModule->Programs()[0]), "new program state");
    EXPECT_EQ(FModule->Programs()[0].Chunk()->Position(), 0u);
    EXPECT_EQ(FModule->Log, (std::vector<std::string>{"Load0P"}));
    EXPECT_TRUE(FModule->EditorNeedUpdate());
    // Size 0 empties the chunk and answers 0; size 1 takes one byte.
    char one = 'z';
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 1, 0, &one), 0);
    EXPECT_EQ(ChunkText(FModule->Programs()[0]), "");
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 1, 1, &one), 1);
    EXPECT_EQ(ChunkText(FModule->Programs()[0]), "z");
}

TEST_F(TChunkTest, SetBankChunkFillsEveryProgramThenTheCurrentAgain)
{
    FModule.Dispatch(effSetProgram, 0, 2);
    FModule->Log.clear();
    std::vector<char> bank = Bank({{2, "aa"}, {0, ""}, {3, "ccc"}});
    bank.push_back('!');  // trailing bytes past the last program are allowed
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data()),
              static_cast<VstIntPtr>(bank.size()));
    EXPECT_EQ(ChunkText(FModule->Programs()[0]), "aa");
    EXPECT_EQ(ChunkText(FModule->Programs()[1]), "");
    EXPECT_EQ(ChunkText(FModule->Programs()[2]), "ccc");
    EXPECT_EQ(FModule->Log, (std::vector<std::string>{"Load0B", "Load1B", "Load2B", "Load2B"}));
}

TEST_F(TChunkTest, BanksThatDoNotFitChangeNothing)
{
    struct TCase
    {
        const char* Name;
        std::vector<char> Data;
        VstIntPtr Size;  // the byte size the host states
    };
    const std::vector<char> good = Bank({{2, "aa"}, {1, "b"}, {3, "ccc"}});
    std::vector<TCase> cases = {
        {"Empty", {}, 0},
        {"OneByte", {'\x01'}, 1},
        {"SizeFieldCut", Bank({{2, "aa"}, {1, "b"}}), static_cast<VstIntPtr>(Bank({{2, "aa"}, {1, "b"}}).size()) + 2},
        {"FirstSizeRunsPast", Bank({{200, "aa"}}), 6},
        {"LastSizeRunsPast", good, static_cast<VstIntPtr>(good.size()) - 1},
        {"SizeWrapsIn32Bits", Bank({{0xFFFFFFFFu, ""}}), 4},
        {"Negative", good, -1},
        {"MissingPrograms", Bank({{2, "aa"}}), 6},
    };
    cases[2].Data.resize(static_cast<std::size_t>(cases[2].Size), 0);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        FModule->Log.clear();
        for (VstInt32 p = 0; p < 3; ++p)
        {
            FModule->Programs()[p].Chunk()->Clear();
            FModule->Programs()[p].Chunk()->Write("keep", 4);
        }
        // The data is copied to an allocation of exactly the stated size, so reading past it shows.
        std::vector<char> exact(c.Data);
        exact.resize(c.Size > 0 ? static_cast<std::size_t>(c.Size) : 1);
        EXPECT_EQ(FModule.Dispatch(effSetChunk, 0, c.Size, exact.data()), 0);
        for (VstInt32 p = 0; p < 3; ++p)
            EXPECT_EQ(ChunkText(FModule->Programs()[p]), "keep");
        EXPECT_TRUE(FModule->Log.empty());
    }
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 0, 4, nullptr), 0);
    EXPECT_EQ(FModule.Dispatch(effGetChunk, 0, 0, nullptr), 0);
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 1, -5, const_cast<char*>("abc")), 0);
}

TEST_F(TChunkTest, ValuesComeFromTheChunkHandler)
{
    EXPECT_EQ(FModule->ParameterValue(0), 0.25f);
    EXPECT_EQ(FModule.Text(effGetParamDisplay, 0), "0.25");
    FModule->ChunkValue = 0.1f;
    EXPECT_EQ(FModule.Text(effGetParamDisplay, 0), "0.100000001490116");  // 15 digits in chunk mode
    FModule->SetParameterValue(0, 0.75f);                                 // handlers run, nothing is stored
    EXPECT_EQ(FModule->Log, (std::vector<std::string>{"Change0=0.75"}));
    EXPECT_EQ(FModule->ParameterValue(0), 0.1f);
    FModule->Programs()[0].SetParameterValue(0, 9.0f);
    EXPECT_EQ(FModule->Programs()[0].ParameterValue(0), 0.0f);
}

TEST_F(TChunkTest, MissingChunkValueHandlerFailsItsAssertion)
{
    FModule->OnGetChunkParameter = nullptr;
    try
    {
        FModule->ParameterValue(0);
        FAIL();
    }
    catch (const EAssertionFailed& e)
    {
        const int line =
            KSQ_Test::SourceLineOf("params/KSQ_VSTModuleWithPrograms.cpp", "KSQ_ASSERT(OnGetChunkParameter",
                                   "TVSTModuleWithPrograms::ParameterValue(");
        EXPECT_EQ(std::string(e.what()),
                  "Assertion fehlgeschlagen (KSQ_VSTModuleWithPrograms, line " + std::to_string(line) + ")");
    }
    // Through the host entries the failure becomes the neutral answer.
    EXPECT_EQ(FModule.GetParameter(0), 0.0f);
    EXPECT_EQ(FModule.Dispatch(effGetParamDisplay, 0, 0, nullptr), 0);
}

// Outside chunk mode (the plug-in's case) no program has a stream: the host is told 0 and nothing moves.
TEST_F(TDescribedModuleTest, ChunkRequestsOutsideChunkModeAnswerZero)
{
    FModule->SetEditorNeedUpdate(false);
    void* untouched = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(FModule.Dispatch(effGetChunk, 1, 0, &untouched), 0);
    EXPECT_EQ(FModule.Dispatch(effGetChunk, 0, 0, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    std::vector<char> bank = Bank({{1, "a"}});
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data()), 0);
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(bank.size()), bank.data()), 0);
    EXPECT_FALSE(FModule->EditorNeedUpdate());

    // Switching to chunk mode later leaves the existing programs without a stream: still 0.
    FModule->SetFlags(TEffFlags{effFlagsCanReplacing, effFlagsProgramChunks});
    EXPECT_EQ(FModule.Dispatch(effGetChunk, 1, 0, &untouched), 0);
    EXPECT_EQ(FModule.Dispatch(effGetChunk, 0, 0, &untouched), 0);
    EXPECT_EQ(FModule.Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(bank.size()), bank.data()), 0);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
}

}  // namespace
