// The built plug-in files as a DAW loads them: the exports, the record each build returns, the binding of
// the host callback (good, broken and product-keyed hosts), the requests seen at creation, and the life
// cycle of several instances.
#include "support/KSQ_Sanitizers.h"
#include "support/KSQ_TestHost.h"
#include "vsthost/KSQ_BinaryFileInfo.h"

#include <algorithm>
#include <malloc.h>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
using KSQ_Test::kPluginBuilds;
using KSQ_Test::TPluginBuild;
using KSQ_Test::TPluginFileTest;
using KSQ_Test::TPluginTableTest;

// ---- file and record -------------------------------------------------------------------------------------

using PluginEntry = TPluginFileTest;

// The same expectations run for each entry of kPluginBuilds; Build() gives the entry being tested
// and FFile is the fixture's already loaded file.
TEST_P(PluginEntry, ExportsOnlyTheEntryUnderBothNames)
{
    std::vector<std::string> names = ExportedSymbols(KSQ_Test::PluginPath(Build()));
    // Sorting makes the comparison independent of the order of the symbol table. Capitals sort
    // before small letters, so "VSTPluginMain" comes ahead of "main" in the expected list. The
    // whole list is compared, so one additional exported symbol fails the test.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"}));
    EXPECT_EQ(FFile->EntryName(), "VSTPluginMain");
    // This check gives the next one its meaning: two failed lookups would both be null and compare
    // equal.
    EXPECT_NE(FFile->FindSymbol("main"), nullptr);
    EXPECT_EQ(FFile->FindSymbol("main"), FFile->FindSymbol("VSTPluginMain"));
}

TEST_P(PluginEntry, RecordOfTheBuild)
{
    auto fx = Create();
    // An assertion rather than an expectation, because the next line dereferences the record.
    ASSERT_TRUE(fx->IsCreated());
    const TVSTEffect& e = *fx->Effect();
    EXPECT_EQ(e.Magic, kEffectMagic);
    EXPECT_EQ(e.numInputs, Build().Channels);
    EXPECT_EQ(e.numOutputs, Build().Channels);
    EXPECT_EQ(fx->UniqueIdText(), Build().UniqueId);
    EXPECT_EQ(e.Version, 1002);
    // The flag word is compared as a whole, so a flag added to the plug-in fails here just as a
    // missing one does.
    EXPECT_EQ(e.EffectFlags, (TEffFlags{effFlagsHasEditor, effFlagsCanReplacing}.Bits));
    EXPECT_EQ(e.InitialDelay, 0);
    EXPECT_EQ(e.RealQualities, 0);
    EXPECT_EQ(e.OffQualities, 0);
    EXPECT_EQ(e.IORatio, 1.0f);
    EXPECT_EQ(e.ReservedForHost, 0);
    EXPECT_EQ(e.Resvd2, 0);
    // With the default host configuration the module is bound through User and AudioEffectPtr
    // stays null. PluginBinding below covers the hosts for which the two fields swap roles.
    EXPECT_NE(e.User, nullptr);
    EXPECT_EQ(e.AudioEffectPtr, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(e.Future), std::end(e.Future), [](char c) { return c == 0; }));
    // The entries have different function types; casting each to const void* lets one list and one
    // loop check them.
    for (const void* entry :
         {reinterpret_cast<const void*>(e.Dispatcher), reinterpret_cast<const void*>(e.Process),
          reinterpret_cast<const void*>(e.SetParameter), reinterpret_cast<const void*>(e.GetParameter),
          reinterpret_cast<const void*>(e.Process32Replacing), reinterpret_cast<const void*>(e.Process64Replacing)})
        EXPECT_NE(entry, nullptr);
}

TEST_P(PluginEntry, CreationAsksVersionThenProductWithItsOwnRecord)
{
    // Binding asks the version and the product; filling the host identity cache asks the product again.
    for (VstIntPtr productAnswer : {1, 0})
    {
        SCOPED_TRACE(productAnswer);
        TVstHostConfig config;
        // The value the host returns for the product request. Both 1 and 0 must lead to the same
        // three requests, so the answer does not cut the sequence short.
        config.ProductAnswer = productAnswer;
        auto fx = Create(config);
        ASSERT_TRUE(fx->IsCreated());
        const std::vector<TVstHostRequest> r = fx->Requests();
        // Must stop the test on a mismatch, since r[0] to r[2] are indexed below.
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].Opcode, amVersion);
        EXPECT_EQ(r[1].Opcode, amGetProductString);
        EXPECT_EQ(r[2].Opcode, amGetProductString);
        // Even during creation the plug-in has to pass the record it will return, so that a host
        // can tell which instance is asking.
        for (const TVstHostRequest& q : r)
            EXPECT_EQ(q.Effect, fx->Effect()) << AudioMasterOpcodeName(q.Opcode);
        EXPECT_FALSE(r[1].PtrWasNull);
    }
}

TEST_P(PluginEntry, BadHostsGetNoRecord)
{
    struct TCase
    {
        const char* Name;
        bool NullCallback;
        VstIntPtr Version;
        bool Created;
        // Expected number of host requests during creation. A completed creation makes 3: one for
        // the version and two for the product.
        std::size_t Requests;
    };
    // Only a version answer of exactly 0 refuses the host; 1 and -1 are accepted just like 2400,
    // so the plug-in must not test for a minimum or for a positive value.
    constexpr TCase kCases[] = {
        {"NullCallback", true, 2400, false, 0},
        {"VersionZero", false, 0, false, 1},  // amVersion only: the module is gone before anything else
        {"VersionOne", false, 1, true, 3},
        {"VersionNegative", false, -1, true, 3},
        {"Version2400", false, 2400, true, 3},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        TVstHostConfig config;
        config.NullCallback = c.NullCallback;
        config.VersionAnswer = c.Version;
        // The counter is static and may already have moved in earlier tests of this process, so
        // the case checks that it does not change instead of expecting zero.
        const std::size_t orphans = TVstPluginInstance::OrphanRequestCount();
        auto fx = Create(config);
        EXPECT_EQ(fx->IsCreated(), c.Created);
        EXPECT_EQ(fx->RequestCount(), c.Requests);
        // Without a callback there are no requests, and element 0 would be out of range.
        if (c.Requests > 0)
        {
            EXPECT_EQ(fx->Requests()[0].Opcode, amVersion);
        }
        EXPECT_EQ(TVstPluginInstance::OrphanRequestCount(), orphans);
    }
}

// ---- binding keyed on the host's product -----------------------------------------------------------------

struct TBindingCase
{
    const char* Name;
    // A std::string rather than a literal, because the long cases below are put together at run
    // time.
    std::string Product;
    int Fill;  // TVstHostConfig::ProductBufferFill
    // True expects the module in AudioEffectPtr and null in User; false expects the reverse.
    bool ThroughAudioEffectPtr;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TBindingCase& c, std::ostream* out)
{
    *out << c.Name;
}

// The match is a case-sensitive substring search: "The energyXT2 host" matches, "EnergyXT 2.5"
// does not. The last two cases pin the read limit. 240 dashes plus 8 letters end at byte 248,
// inside the 255 bytes read; 250 dashes leave room for only "energ", so the name is cut and User
// is used.
const TBindingCase kBindingCases[] = {
    {"OtherHost", "KSQ Test Host", 0, false},
    {"EnergyXT", "energyXT", 0, true},
    {"EnergyXTWithVersion", "energyXT 2.5", 0, true},
    {"EnergyXTInTheMiddle", "The energyXT2 host", 0, true},
    {"EnergyXTOtherCase", "EnergyXT 2.5", 0, false},
    {"SoundForge10", "Sound Forge Pro 10.0", 0, true},
    {"SoundForge10Build", "Sound Forge Pro 10.0 (Build 503)", 0, true},
    {"SoundForge11", "Sound Forge Pro 11.0", 0, false},
    {"EmptyProduct", "", 0, false},
    // Hosts that fill all 256 bytes without a NUL: the plug-in reads at most 255 of them.
    {"FullBufferOtherHost", "KSQ Test Host", 256, false},
    {"FullBufferEnergyXT", "energyXT 2.5", 256, true},
    {"FullBufferMatchEndsAtByte248", std::string(240, '-') + "energyXT", 256, true},
    {"FullBufferMatchCutByByte255", std::string(250, '-') + "energyXT", 256, false},
};

using PluginBinding = TPluginTableTest<TBindingCase>;

TEST_P(PluginBinding, ProductStringChoosesTheField)
{
    TVstHostConfig config;
    config.ProductString = Case().Product;
    config.ProductBufferFill = Case().Fill;
    auto fx = Create(config);
    ASSERT_TRUE(fx->IsCreated());
    TVSTEffect& e = *fx->Effect();
    if (Case().ThroughAudioEffectPtr)
    {
        // Exactly one field may be set, so both are checked in each branch; a module stored in
        // both would otherwise pass.
        EXPECT_EQ(e.User, nullptr);
        EXPECT_NE(e.AudioEffectPtr, nullptr);
    }
    else
    {
        EXPECT_NE(e.User, nullptr);
        EXPECT_EQ(e.AudioEffectPtr, nullptr);
    }
    // Either way the dispatcher finds the module, before and after open, and close ends it.
    EXPECT_EQ(fx->VstVersion(), 2400);
    EXPECT_EQ(fx->EffectName(), "Veltrasonic Compressor");
    EXPECT_EQ(fx->Open(), 0);
    EXPECT_EQ(fx->CanDo("2in2out"), 1);
    EXPECT_NEAR(fx->GetParameter(0), 0.6954f, 1e-4f);  // the start-up attack of 15 ms, read through this binding
    EXPECT_EQ(fx->Close(), 1);
}

// Combine runs each binding case against each build.
INSTANTIATE_TEST_SUITE_P(Builds, PluginBinding,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kBindingCases)),
                         KSQ_Test::BuildAndCaseName<TBindingCase>);

// ---- life cycle ------------------------------------------------------------------------------------------

TEST_P(PluginEntry, SeveralInstancesLiveApart)
{
    constexpr int kInstances = 4;
    std::vector<std::unique_ptr<TVstPluginInstance>> fx;
    for (int i = 0; i < kInstances; ++i)
    {
        fx.push_back(Create());
        ASSERT_TRUE(fx.back()->IsCreated());
    }
    for (int i = 0; i < kInstances; ++i)
        for (int k = i + 1; k < kInstances; ++k)
            EXPECT_NE(fx[i]->Effect(), fx[k]->Effect());
    // Opens instances 0 and 2, at 48000 and 48200 Hz, and leaves 1 and 3 merely created, so the
    // processing below reaches both kinds.
    for (int i = 0; i < kInstances; i += 2)  // some opened, some only created
        KSQ_Test::OpenForPlaying(*fx[i], 48000.0f + 100.0f * i, 256);

    // One set of buffers serves the four instances in turn; its 256 frames equal the block size
    // given to the opened ones.
    KSQ_Test::TProcessBuffers<float> buffers(Build().Channels, 256);
    for (auto& f : fx)
        f->ProcessReplacing(buffers.In, buffers.Out);

    // Close in an order unrelated to creation; the others keep answering as themselves.
    for (int victim : {2, 0, 3, 1})
    {
        SCOPED_TRACE(victim);
        // Read before closing, to be compared with the count afterwards.
        const std::size_t requests = fx[victim]->RequestCount();
        EXPECT_EQ(fx[victim]->Close(), 1);
        EXPECT_EQ(fx[victim]->RequestCount(), requests);  // nothing asked while closing
        // Instances already closed, the victim included, are skipped. After victim 2 the loop
        // checks 0, 1 and 3; after 0 it checks 1 and 3; after 3 only 1; after the last none.
        for (auto& other : fx)
        {
            if (!other->IsCreated())
                continue;
            EXPECT_EQ(other->UniqueIdText(), Build().UniqueId);
            EXPECT_EQ(other->NumOutputs(), Build().Channels);
            EXPECT_EQ(other->VstVersion(), 2400);
        }
    }
}

TEST_P(PluginEntry, CloseWithoutOpen)
{
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    // Close has to report 1 even though Open was never called.
    EXPECT_EQ(fx->Close(), 1);
}

TEST_P(PluginEntry, FileUnloadsAndLoadsAgain)
{
    const std::string path = KSQ_Test::PluginPath(Build());
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        FFile.reset();  // the fixture's handle too: the file is unloaded between rounds
        auto file = TVstPluginFile::Load(path);
        // Declared after the file and therefore destroyed before it, so the instance is gone when
        // the round's file handle is released.
        auto fx = file->CreateInstance();
        ASSERT_TRUE(fx->IsCreated());
        KSQ_Test::OpenForPlaying(*fx);
        EXPECT_EQ(fx->UniqueIdText(), Build().UniqueId);
        EXPECT_EQ(fx->Close(), 1);
    }
}

#if !KSQ_TEST_SANITIZED_ALLOCATOR && defined(__GLIBC__)
// Hosts that scan plug-ins load and unload each file many times; a plug-in that carries a runtime of its
// own loses that runtime's start-up allocations on every unload.
TEST_P(PluginEntry, LoadingAndUnloadingLosesNoMemory)
{
    const std::string path = KSQ_Test::PluginPath(Build());
    FFile.reset();
    // ASSERT_TRUE inside a lambda leaves only the lambda, not the test, and needs it to return
    // void.
    auto cycle = [&path] {
        auto file = TVstPluginFile::Load(path);
        auto fx = file->CreateInstance();
        ASSERT_TRUE(fx->IsCreated());
        EXPECT_EQ(fx->Close(), 1);
    };
    cycle();  // the first load may set up what the process keeps (the shared runtime's own pool)
    // uordblks counts bytes in allocated blocks, so freed memory that the heap still holds does
    // not look like a loss.
    const std::size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 20; ++round)
        cycle();
    const std::size_t after = mallinfo2().uordblks;
    // The margin of 65536 bytes is about 3.2 KiB per cycle: losing 4 KiB each time would add 81920
    // bytes and fail. The unsigned difference in the message cannot wrap, as it is printed only
    // when after is the larger.
    EXPECT_LT(after, before + 64 * 1024) << "bytes kept after 20 load/unload cycles: " << (after - before);
}
#endif

TEST_P(PluginEntry, CreationOnSeveralThreadsAtOnce)
{
    constexpr int kThreads = 8;
    // Sized in advance so that each thread writes its own element; growing the vector from the
    // threads would need a lock.
    std::vector<std::unique_ptr<TVstPluginInstance>> fx(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            TVstHostConfig config;
            config.ProductString = t % 2 == 0 ? "energyXT 2.5" : "KSQ Test Host";
            fx[static_cast<std::size_t>(t)] = FFile->CreateInstance(config);
        });
    }
    // Joining first makes the threads' writes to fx visible and complete before they are read
    // below.
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
    {
        SCOPED_TRACE(t);
        TVstPluginInstance& f = *fx[static_cast<std::size_t>(t)];
        ASSERT_TRUE(f.IsCreated());
        // Even threads used a host bound through AudioEffectPtr, odd ones a host bound through
        // User. A binding choice shared between simultaneous creations could show up here as the
        // wrong field.
        EXPECT_EQ(f.Effect()->AudioEffectPtr != nullptr, t % 2 == 0);
        EXPECT_EQ(f.RequestCount(), 3u);
        for (const TVstHostRequest& q : f.Requests())
            EXPECT_EQ(q.Effect, f.Effect());
    }
}

// A plain TEST, since it needs both builds loaded together instead of one per run.
TEST(PluginEntryBothBuilds, MonoAndStereoInOneProcess)
{
    auto mono = KSQ_Test::LoadPluginBuild(KSQ_Test::PluginBuild("Mono"));
    auto stereo = KSQ_Test::LoadPluginBuild(KSQ_Test::PluginBuild("Stereo"));
    auto m = mono->CreateInstance();
    auto s = stereo->CreateInstance();
    // Created after the stereo instance and never opened, to show that loading and using the other
    // build does not change what the mono file creates.
    auto m2 = mono->CreateInstance();
    KSQ_Test::OpenForPlaying(*m);
    KSQ_Test::OpenForPlaying(*s);
    for (TVstPluginInstance* f : {m.get(), m2.get()})
    {
        EXPECT_EQ(f->UniqueIdText(), "KRP1");
        EXPECT_EQ(f->NumInputs(), 1);
    }
    EXPECT_EQ(s->UniqueIdText(), "KRP2");
    EXPECT_EQ(s->NumInputs(), 2);
    EXPECT_EQ(s->Close(), 1);
    // Asked again after the stereo instance has closed: the mono one must still answer with its
    // own identity.
    EXPECT_EQ(m->UniqueIdText(), "KRP1");
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginEntry, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
}  // namespace
