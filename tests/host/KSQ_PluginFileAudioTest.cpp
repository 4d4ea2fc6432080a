// Audio set-up and processing of the built plug-in files as a host drives them: the process entries
// before and after open and with bad arguments, entries a host copied before open, the binding through
// AudioEffectPtr, the requests of suspend and resume, and sample rates and block sizes no host should send.
#include "support/KSQ_TestHost.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {
using KSQ_Test::kPluginBuilds;
using KSQ_Test::kPluginProcessesAudio;
using KSQ_Test::TPluginBuild;
using KSQ_Test::TPluginFileTest;
using KSQ_Test::TPluginTableTest;
using KSQ_Test::TProcessBuffers;

enum class TEntry
{
    Accumulating,
    Replacing32,
    Replacing64
};

constexpr TEntry kEntries[] = {TEntry::Accumulating, TEntry::Replacing32, TEntry::Replacing64};

const char* EntryName(TEntry entry)
{
    switch (entry)
    {
    case TEntry::Accumulating: return "accumulating";
    case TEntry::Replacing32: return "replacing32";
    case TEntry::Replacing64: return "replacing64";
    }
    return "?";
}

/** The entries of a record as they were at one moment (a host may keep copies). */
struct TEntrySlots
{
    TProcessProc Process;
    TProcessProc Process32;
    TProcessDoubleProc Process64;

    explicit TEntrySlots(const TVSTEffect& e)
        : Process(e.Process), Process32(e.Process32Replacing), Process64(e.Process64Replacing)
    {}
};

/** One process call through the slot of the given entry, with the arguments a row asks for. */
struct TCallShape
{
    bool NullRecord = false;
    bool NullInputs = false;
    bool NullOutputs = false;
    VstInt32 Frames = 64;
};

template <typename Sample>
void CallSlot(const TEntrySlots& slots, TEntry entry, TVSTEffect* record, TProcessBuffers<Sample>& b,
              const TCallShape& shape)
{
    TVSTEffect* effect = shape.NullRecord ? nullptr : record;
    Sample** in = shape.NullInputs ? nullptr : b.In.Pointers();
    Sample** out = shape.NullOutputs ? nullptr : b.Out.Pointers();
    if constexpr (std::is_same_v<Sample, double>)
        slots.Process64(effect, in, out, shape.Frames);
    else if (entry == TEntry::Accumulating)
        slots.Process(effect, in, out, shape.Frames);
    else
        slots.Process32(effect, in, out, shape.Frames);
}

/** Calls the entry with the shape and says whether the outputs stayed untouched / were written. */
struct TOutcome
{
    bool Untouched;
    bool AsOpen;  // OutputsAsAnOpenPluginLeavesThem
};

TOutcome CallAndLook(const TEntrySlots& slots, TEntry entry, TVSTEffect* record, int channels, const TCallShape& shape,
                     VstInt32 blockSize = KSQ_Test::kDefaultBlockFrames)
{
    const int frames = shape.Frames > 0 ? shape.Frames : 64;
    const int written = std::min(frames, blockSize);  // the plug-in processes at most its block size
    if (entry == TEntry::Replacing64)
    {
        TProcessBuffers<double> b(channels, frames);
        CallSlot(slots, entry, record, b, shape);
        return {b.OutputsUntouched(), b.OutputsAsAnOpenPluginLeavesThem(written)};
    }
    TProcessBuffers<float> b(channels, frames);
    CallSlot(slots, entry, record, b, shape);
    return {b.OutputsUntouched(), b.OutputsAsAnOpenPluginLeavesThem(written)};
}

// ---- process calls ---------------------------------------------------------------------------------------

struct TProcessCase
{
    const char* Name;
    TCallShape Shape;
};

void PrintTo(const TProcessCase& c, std::ostream* out)
{
    *out << c.Name;
}

// Calls that must leave the outputs as the host left them, whatever the state.
const TProcessCase kRefusedCalls[] = {
    {"NullInputs", {false, true, false, 64}},        {"NullOutputs", {false, false, true, 64}},
    {"NullArrays", {false, true, true, 64}},         {"NullRecord", {true, false, false, 64}},
    {"ZeroFrames", {false, false, false, 0}},        {"MinusOneFrame", {false, false, false, -1}},
    {"NegativeBlock", {false, false, false, -1024}}, {"IntMinFrames", {false, false, false, INT32_MIN}},
};

using PluginRefusedProcess = TPluginTableTest<TProcessCase>;

TEST_P(PluginRefusedProcess, OutputsUntouchedBeforeAndAfterOpen)
{
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (bool opened : {false, true})
    {
        if (opened)
            KSQ_Test::OpenForPlaying(*fx);
        const TEntrySlots slots(*fx->Effect());
        for (TEntry entry : kEntries)
        {
            SCOPED_TRACE(std::string(EntryName(entry)) + (opened ? " open" : " created"));
            EXPECT_TRUE(CallAndLook(slots, entry, fx->Effect(), Build().Channels, Case().Shape).Untouched);
        }
    }
    EXPECT_EQ(fx->VstVersion(), 2400);
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginRefusedProcess,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kRefusedCalls)),
                         KSQ_Test::BuildAndCaseName<TProcessCase>);

using PluginProcess = TPluginFileTest;

TEST_P(PluginProcess, ValidCallsReachTheModuleOnlyOnceOpen)
{
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    const TEntrySlots created(*fx->Effect());
    for (VstInt32 frames : {1, 64, 1024, 1500})
        for (TEntry entry : kEntries)
        {
            SCOPED_TRACE(std::string(EntryName(entry)) + " created, frames " + std::to_string(frames));
            EXPECT_TRUE(
                CallAndLook(created, entry, fx->Effect(), Build().Channels, {false, false, false, frames}).Untouched);
        }

    KSQ_Test::OpenForPlaying(*fx);
    const TEntrySlots open(*fx->Effect());
    // effOpen installs the open process entries in place of the guards.
    EXPECT_NE(open.Process, created.Process);
    EXPECT_NE(open.Process32, created.Process32);
    EXPECT_NE(open.Process64, created.Process64);
    // A host that copied the guards before open is forwarded to the open entries.
    for (const TEntrySlots* slots : {&open, &created})
        for (VstInt32 frames : {1, 64, 1024, 1500})
            for (TEntry entry : kEntries)
            {
                SCOPED_TRACE(std::string(EntryName(entry)) + (slots == &open ? " open" : " guard") + ", frames " +
                             std::to_string(frames));
                EXPECT_TRUE(
                    CallAndLook(*slots, entry, fx->Effect(), Build().Channels, {false, false, false, frames}).AsOpen);
            }
}

TEST_P(PluginProcess, ProcessingOnTheAudioThreadWhileTheHostTalks)
{
    auto fx = Create();
    KSQ_Test::OpenForPlaying(*fx);
    TProcessBuffers<float> b(Build().Channels, 256);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        do  // at least one block, however soon the host is done talking
            fx->ProcessReplacing(b.In.Pointers(), b.Out.Pointers(), 256);
        while (!stop.load());
    });
    for (int i = 0; i < 200; ++i)
    {
        fx->CanDo("2in2out");
        fx->EffectName();
        fx->GetParameter(0);
        TVstPinProperties pin;
        fx->OutputProperties(0, pin);
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(b.OutputsAsAnOpenPluginLeavesThem());
}

// ---- hosts bound through AudioEffectPtr ------------------------------------------------------------------

struct TAepHostCase
{
    const char* Name;
    const char* Product;
};

void PrintTo(const TAepHostCase& c, std::ostream* out)
{
    *out << c.Name;
}

constexpr TAepHostCase kAepHosts[] = {
    {"EnergyXT", "energyXT 2.5"},
    {"SoundForge10", "Sound Forge Pro 10.0"},
};

using PluginAudioEffectPtrBinding = TPluginTableTest<TAepHostCase>;

TEST_P(PluginAudioEffectPtrBinding, AudioIsProcessed)
{
    TVstHostConfig config;
    config.ProductString = Case().Product;
    auto fx = Create(config);
    ASSERT_TRUE(fx->IsCreated());
    ASSERT_EQ(fx->Effect()->User, nullptr);
    ASSERT_NE(fx->Effect()->AudioEffectPtr, nullptr);
    const TEntrySlots created(*fx->Effect());
    const TVSTEffect before = *fx->Effect();

    KSQ_Test::OpenForPlaying(*fx);
    const TVSTEffect& after = *fx->Effect();
    // The parameter and dispatcher entries of this binding stay; the process entries are installed.
    EXPECT_EQ(after.Dispatcher, before.Dispatcher);
    EXPECT_EQ(after.GetParameter, before.GetParameter);
    EXPECT_EQ(after.SetParameter, before.SetParameter);
    EXPECT_EQ(after.User, nullptr);
    const TEntrySlots open(after);
    EXPECT_NE(open.Process, created.Process);
    EXPECT_NE(open.Process32, created.Process32);
    EXPECT_NE(open.Process64, created.Process64);

    for (const TEntrySlots* slots : {&open, &created})
        for (TEntry entry : kEntries)
        {
            SCOPED_TRACE(std::string(EntryName(entry)) + (slots == &open ? " open" : " guard"));
            EXPECT_TRUE(CallAndLook(*slots, entry, fx->Effect(), Build().Channels, {false, false, false, 512}).AsOpen);
            // The refusals hold in this binding as well.
            EXPECT_TRUE(
                CallAndLook(*slots, entry, fx->Effect(), Build().Channels, {false, true, false, 512}).Untouched);
            EXPECT_TRUE(CallAndLook(*slots, entry, fx->Effect(), Build().Channels, {false, false, false, 0}).Untouched);
        }
    EXPECT_EQ(fx->Close(), 1);
}

/** Once the signal path exists, a module bound through AudioEffectPtr must produce what a module bound
    through User produces for the same input, up to the tiny noise every input sample receives. */
TEST_P(PluginAudioEffectPtrBinding, SameLevelAsTheUsualBinding)
{
    if (!kPluginProcessesAudio)
        GTEST_SKIP() << "the plug-in has no signal path yet (KSQ_Test::kPluginProcessesAudio)";
    TVstHostConfig aepConfig;
    aepConfig.ProductString = Case().Product;
    auto aep = Create(aepConfig);
    auto usual = Create();
    KSQ_Test::OpenForPlaying(*aep);
    KSQ_Test::OpenForPlaying(*usual);
    constexpr int kFrames = KSQ_Test::kDefaultBlockFrames;
    TProcessBuffers<float> a(Build().Channels, kFrames), u(Build().Channels, kFrames);
    aep->ProcessReplacing(a.In.Pointers(), a.Out.Pointers(), kFrames);
    usual->ProcessReplacing(u.In.Pointers(), u.Out.Pointers(), kFrames);
    ASSERT_TRUE(a.OutputsWritten());
    ASSERT_TRUE(u.OutputsWritten());
    for (int ch = 0; ch < Build().Channels; ++ch)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_NEAR(a.Out.At(ch, i), u.Out.At(ch, i), 1e-3) << "channel " << ch << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginAudioEffectPtrBinding,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kAepHosts)),
                         KSQ_Test::BuildAndCaseName<TAepHostCase>);

// ---- suspend and resume ----------------------------------------------------------------------------------

using PluginMains = TPluginFileTest;

TEST_P(PluginMains, EachResumeAsksForEventsOnceSuspendAsksNothing)
{
    struct TStep
    {
        VstIntPtr Value;
        std::size_t WantMidiAfter;  // amWantMidi requests seen so far
    };
    constexpr TStep kSteps[] = {{1, 1}, {0, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 3}, {2, 4}, {-1, 5}};
    for (bool opened : {false, true})
    {
        SCOPED_TRACE(opened ? "open" : "created");
        auto fx = Create();
        if (opened)
            fx->Open();
        fx->ClearRequests();
        for (const TStep& s : kSteps)
        {
            SCOPED_TRACE(s.Value);
            EXPECT_EQ(fx->MainsChanged(s.Value), 0);
            EXPECT_EQ(fx->CountRequests(amWantMidi), s.WantMidiAfter);
            EXPECT_EQ(fx->RequestCount(), s.WantMidiAfter);  // and nothing else
        }
        for (const TVstHostRequest& r : fx->Requests())
        {
            EXPECT_EQ(r.Value, 1);
            EXPECT_EQ(r.Index, 0);
            EXPECT_EQ(r.Effect, fx->Effect());
        }
    }
}

// ---- sample rates and block sizes ------------------------------------------------------------------------

struct TRateCase
{
    const char* Name;
    float RateHz;
};

void PrintTo(const TRateCase& c, std::ostream* out)
{
    *out << c.Name;
}

const TRateCase kRates[] = {
    {"Zero", 0.0f},
    {"MinusZero", -0.0f},
    {"Negative", -44100.0f},
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"PlusInfinity", std::numeric_limits<float>::infinity()},
    {"MinusInfinity", -std::numeric_limits<float>::infinity()},
    {"Denormal", 1e-40f},
    {"FiveHz", 5.0f},
    {"TenHz", 10.0f},
    {"JustAboveTenHz", 10.001f},
    {"Rate48k", 48000.0f},
    {"Rate192k", 192000.0f},
};

using PluginSampleRate = TPluginTableTest<TRateCase>;

TEST_P(PluginSampleRate, AnyRateIsAnsweredAndProcessingStaysFinite)
{
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (bool opened : {false, true})
    {
        SCOPED_TRACE(opened ? "open" : "created");
        if (opened)
            KSQ_Test::OpenForPlaying(*fx);
        fx->ClearRequests();
        EXPECT_EQ(fx->SetSampleRate(Case().RateHz), 1);
        EXPECT_EQ(fx->SetBlockSizeAndSampleRate(512, Case().RateHz), 1);
        EXPECT_EQ(fx->RequestCount(), 0u);  // a rate change asks the host nothing
    }
    // After any of these requests the plug-in still processes to finite output.
    for (int block = 0; block < 8; ++block)
    {
        TProcessBuffers<float> b(Build().Channels, 512);
        fx->ProcessReplacing(b.In.Pointers(), b.Out.Pointers(), 512);
        ASSERT_TRUE(b.OutputsAsAnOpenPluginLeavesThem()) << "block " << block;
        TProcessBuffers<double> d(Build().Channels, 512);
        fx->ProcessDoubleReplacing(d.In.Pointers(), d.Out.Pointers(), 512);
        ASSERT_TRUE(d.OutputsAsAnOpenPluginLeavesThem()) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginSampleRate,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kRates)),
                         KSQ_Test::BuildAndCaseName<TRateCase>);

using PluginBlockSize = TPluginFileTest;

TEST_P(PluginBlockSize, AnyBlockSizeIsAnsweredAndLongBlocksStillProcess)
{
    const VstIntPtr kSizes[] = {
        0, -1,  -1024,   INT32_MIN, 1,
        7, 512, 1 << 20, INT32_MAX, static_cast<VstIntPtr>(sizeof(VstIntPtr) > 4 ? (VstIntPtr{1} << 40) : 64)};
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (bool opened : {false, true})
    {
        VstInt32 blockSize = KSQ_Test::kDefaultBlockFrames;
        if (opened)
            KSQ_Test::OpenForPlaying(*fx);
        for (VstIntPtr size : kSizes)
        {
            SCOPED_TRACE(static_cast<long long>(size));
            fx->ClearRequests();
            EXPECT_EQ(fx->SetBlockSize(size), 0);
            EXPECT_EQ(fx->SetBlockSizeAndSampleRate(size, 44100.0f), 1);
            EXPECT_EQ(fx->RequestCount(), 0u);
            if (size >= 1 && size <= INT32_MAX)  // anything else is ignored
                blockSize = static_cast<VstInt32>(size);
            // Whatever was announced, a block longer than any of the plug-in's own buffers is processed
            // through every entry (the accumulating one through its fixed scratch).
            for (TEntry entry : kEntries)
            {
                SCOPED_TRACE(EntryName(entry));
                const TEntrySlots slots(*fx->Effect());
                const TOutcome o =
                    CallAndLook(slots, entry, fx->Effect(), Build().Channels, {false, false, false, 3000}, blockSize);
                EXPECT_TRUE(opened ? o.AsOpen : o.Untouched);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginProcess, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PluginMains, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PluginBlockSize, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
}  // namespace
