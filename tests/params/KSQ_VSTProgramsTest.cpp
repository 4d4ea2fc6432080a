// The parameter collections on their own, without a module: the programs follow the parameter count and
// chunk mode their owner passes; descriptions and categories keep each other's counts; both raise their
// count changes, to the last item, also while they go.
#include "params/KSQ_VSTParameterCategories.h"
#include "params/KSQ_VSTParameterProperties.h"
#include "params/KSQ_VSTPrograms.h"

#include "platform/KSQ_Assertions.h"
#include "support/KSQ_SourceLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

/** An owner as the module is one: it records the count changes it binds, and declares what the
    collections' last count changes reach before the collections themselves. */
struct TOwner
{
    std::vector<VstInt32> ProgramCounts;
    std::vector<VstInt32> ParameterCounts;
    void ProgramCountChanged(VstInt32 count) { ProgramCounts.push_back(count); }
    void ParameterCountChanged(VstInt32 count) { ParameterCounts.push_back(count); }

    TCustomVstPrograms Programs{TCountChangeEvent::Bind<&TOwner::ProgramCountChanged>(this)};
    TCustomVstParameterCategories Categories{Parameters};
    TCustomVstParameterProperties Parameters{Categories, TCountChangeEvent::Bind<&TOwner::ParameterCountChanged>(this)};
};

// ---- programs and the parameter layout ----------------------------------------------------------------

TEST(TCustomVstPrograms, ArraysAndWritesFollowTheLayoutTheOwnerPasses)
{
    struct TStep
    {
        const char* Name;
        VstInt32 Count;
        bool ChunkMode;
        VstInt32 Size;   // the existing program's value array afterwards
        bool WriteKept;  // a write into slot 0 afterwards
    };
    const TStep steps[] = {
        {"GrowsOutsideChunkMode", 5, false, 5, true}, {"ChunkModeComesOn", 5, true, 5, false},
        {"NoGrowthInChunkMode", 6, true, 5, false},   {"ShrinksInChunkModeByTheDifference", 4, true, 3, false},
        {"ChunkModeGoes", 4, false, 3, true},         {"GrowsToTheCountAgain", 6, false, 6, true},
        {"ShrinksToNothing", 0, false, 0, false},
    };
    TOwner owner;
    owner.Programs.SetParameterLayout(3, false);
    TCustomVstProgram& program = owner.Programs.Add();
    ASSERT_EQ(program.ParameterCount(), 3);
    EXPECT_EQ(program.Chunk(), nullptr);
    float value = 0.0f;
    for (const TStep& s : steps)
    {
        SCOPED_TRACE(s.Name);
        owner.Programs.SetParameterLayout(s.Count, s.ChunkMode);
        EXPECT_EQ(program.ParameterCount(), s.Size);
        const float before = program.ParameterValue(0);
        value += 1.0f;
        program.SetParameterValue(0, value);
        EXPECT_EQ(program.ParameterValue(0), s.WriteKept ? value : before);
        // A program made now fits the layout: values outside chunk mode, a chunk in it.
        TCustomVstProgram& created = owner.Programs.Add();
        EXPECT_EQ(created.ParameterCount(), s.ChunkMode ? 0 : s.Count);
        EXPECT_EQ(created.Chunk() != nullptr, s.ChunkMode);
        owner.Programs.Delete(owner.Programs.Count() - 1);
    }
}

// A program's name is renamed and read by several host threads at once (UI, automation, a scanner). Each
// read must give one whole name of those written: the writers switch between names in the string's inline
// buffer and on the heap, of different lengths, so a read that overlaps a write unguarded sees a length of
// one name over the characters of another, or freed memory. Fails without the name's lock in any build.
TEST(TCustomVstPrograms, NamesRenamedAndReadFromManyThreadsStayWhole)
{
    const std::vector<std::string> kNames = {
        "A", std::string(20, 'b'), std::string(37, 'c'), std::string(50, 'd'), "Heavy Compression",
    };
    TOwner owner;
    owner.Programs.SetParameterLayout(1, false);
    TCustomVstProgram& program = owner.Programs.Add();
    program.SetDisplayName(kNames[0]);

    constexpr int kWriters = 4, kReaders = 4, kRounds = 20000;
    std::atomic<int> torn{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
                program.SetDisplayName(kNames[static_cast<std::size_t>(i + w) % kNames.size()]);
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
            {
                const std::string name = program.DisplayName();
                if (std::find(kNames.begin(), kNames.end(), name) == kNames.end())
                    torn.fetch_add(1, std::memory_order_relaxed);
            }
        });
    go.store(true, std::memory_order_release);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0) << "reads that gave no whole name";
    EXPECT_NE(std::find(kNames.begin(), kNames.end(), program.DisplayName()), kNames.end());
}

TEST(TCustomVstPrograms, EveryWriteIsIgnoredInChunkMode)
{
    TOwner owner;
    owner.Programs.SetParameterLayout(2, false);
    TCustomVstProgram& a = owner.Programs.Add();
    TCustomVstProgram& b = owner.Programs.Add();
    b.SetParameterValue(0, 4.0f);
    b.SetParameterValue(1, 5.0f);
    owner.Programs.SetParameterLayout(2, true);
    const float values[] = {7.0f, 8.0f};
    a.SetParameterValue(0, 1.0f);
    a.SetParameters(values);
    a.CopyParameters(1);
    a.Assign(b);
    EXPECT_EQ(a.ParameterValue(0), 0.0f);
    EXPECT_EQ(a.ParameterValue(1), 0.0f);
    owner.Programs.SetParameterLayout(2, false);
    a.CopyParameters(1);
    EXPECT_EQ(a.ParameterValue(1), 5.0f);
}

TEST(TCustomVstPrograms, CountChangesReachTheOwnerToTheLast)
{
    std::vector<VstInt32> counts;
    auto record = [&counts](VstInt32 count) { counts.push_back(count); };
    {
        TCustomVstPrograms programs(TCountChangeEvent::FromCallable(&record));
        programs.Add();
        programs.Add();
        programs.Insert(0);
        programs.Delete(1);
        EXPECT_THROW(programs.Delete(2), std::out_of_range);
        EXPECT_EQ(counts, (std::vector<VstInt32>{1, 2, 3, 2}));
        counts.clear();
    }  // goes one program at a time, as the owner's teardown relies on
    EXPECT_EQ(counts, (std::vector<VstInt32>{1, 0}));
}

// ---- descriptions and categories ----------------------------------------------------------------------

TEST(TCustomVstParameterProperties, DescriptionsAndCategoriesKeepEachOthersCounts)
{
    TOwner owner;
    TVstParameterProperty& a = owner.Parameters.Add();
    TVstParameterProperty& b = owner.Parameters.Insert(0);
    EXPECT_EQ(a.DisplayName(), "Parameter 1");
    EXPECT_EQ(b.DisplayName(), "Parameter 2");   // named after the count it made
    EXPECT_EQ(b.ShortLabel(), b.DisplayName());  // follows the name until either is set
    EXPECT_EQ(owner.ParameterCounts, (std::vector<VstInt32>{1, 2}));

    struct TStep
    {
        const char* Name;
        TVstParameterProperty* Parameter;
        const char* Category;
        std::vector<VstInt32> Counts;  // of every category afterwards, in order
    };
    const TStep steps[] = {
        {"FirstNameMakesACategory", &a, "Time", {1}},         {"SameNameCountsUp", &b, "Time", {2}},
        {"NewNameMovesTheCount", &b, "Level", {1, 1}},        {"EmptyNameCountsOut", &a, "", {0, 1}},
        {"UnchangedNameChangesNothing", &b, "Level", {0, 1}},
    };
    for (const TStep& s : steps)
    {
        SCOPED_TRACE(s.Name);
        s.Parameter->SetCategory(s.Category);
        std::vector<VstInt32> counts;
        for (VstInt32 i = 0; i < owner.Categories.Count(); ++i)
        {
            counts.push_back(owner.Categories[i].ParametersInCategory());
            EXPECT_EQ(owner.Categories.ParametersInCategory(i), counts.back());
        }
        EXPECT_EQ(counts, s.Counts);
    }

    owner.Categories.Delete(1);  // clears the name of the description that had it
    EXPECT_EQ(b.Category(), "");
    EXPECT_EQ(owner.Categories.Count(), 1);
    b.SetCategoryIndex(1);
    EXPECT_EQ(b.Category(), "Time");
    EXPECT_EQ(owner.Categories[0].ParametersInCategory(), 1);
    owner.Parameters.Delete(0);  // b, counted out of Time as it goes
    EXPECT_EQ(owner.Categories[0].ParametersInCategory(), 0);
    EXPECT_EQ(owner.ParameterCounts.back(), 1);
}

TEST(TCustomVstParameterCategories, CountingOutBelowZeroFailsItsAssertionAndKeepsZero)
{
    TOwner owner;
    owner.Categories.Add().SetDisplayName("Time");  // a category no description names
    try
    {
        owner.Categories.CountParameterOut("Time");
        FAIL() << "no assertion";
    }
    catch (const EAssertionFailed& e)
    {
        const int line = KSQ_Test::SourceLineOf("params/KSQ_VSTParameterCategories.cpp", "KSQ_ASSERT(count > 0);",
                                                "TCustomVstParameterCategories::CountParameterOut(");
        EXPECT_EQ(std::string(e.what()),
                  "Assertion fehlgeschlagen (KSQ_VSTParameterCategories, line " + std::to_string(line) + ")");
    }
    EXPECT_EQ(owner.Categories[0].ParametersInCategory(), 0);
}

TEST(TCustomVstParameterProperties, IndexErrorsNameTheIndex)
{
    TOwner owner;
    struct TCase
    {
        const char* Name;
        void (*Call)(TOwner&);
        const char* Text;
    };
    const TCase cases[] = {
        {"InsertPastTheEnd", [](TOwner& o) { o.Parameters.Insert(1); }, "Index out of bounds (1)"},
        {"DeleteNegative", [](TOwner& o) { o.Parameters.Delete(-3); }, "Index out of bounds (-3)"},
        {"DeleteCategory", [](TOwner& o) { o.Categories.Delete(0); }, "Index out of bounds (0)"},
        {"InsertProgram", [](TOwner& o) { o.Programs.Insert(2); }, "Index out of bounds (2)"},
        {"CopyFromMissingProgram", [](TOwner& o) { o.Programs.Add().CopyParameters(4); }, "Index out of bounds (4)"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        try
        {
            c.Call(owner);
            ADD_FAILURE() << "no error";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), c.Text);
        }
    }
}

}  // namespace
