// The processing modes of the DSP module layer driven through the record's process entries: pass
// through, re-blocking with overlap (the ramp examples and the reported latency), copy, mute, and the
// component queue with its fixed scratch; component registration and notifications.
#include "support/KSQ_ParamsTestSupport.h"

#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

namespace {
using namespace KSQ_ParamsTest;

// Passes audio through unchanged and records what reached the handlers, so tests can check the
// block contents and the pointers as well as the output.
class TDspModule : public TVSTModule
{
public:
    std::vector<std::vector<double>> Blocks;  // channel 0 of every block a handler received
    float** LastInputs = nullptr;
    float** LastOutputs = nullptr;
    VstInt32 LastFrames = 0;
    std::vector<unsigned char> MidiNotes;

    template <typename Sample>
    void Identity(Sample** inputs, Sample** outputs, VstInt32 frames)
    {
        // Recorded before the outputs are written, so the record stays right even if both point to
        // the same samples. Channel 0 has to exist.
        Blocks.emplace_back(inputs[0], inputs[0] + frames);
        // Every output channel reads the input of the same number, so the module needs at least as
        // many inputs as outputs here.
        for (VstInt32 ch = 0; ch < numOutputs(); ++ch)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[ch][i] = inputs[ch][i];
    }
    void Identity32(float** in, float** out, VstInt32 n)
    {
        LastInputs = in;
        LastOutputs = out;
        LastFrames = n;
        Identity(in, out, n);
    }
    void Identity64(double** in, double** out, VstInt32 n) { Identity(in, out, n); }
    void Midi(TCustomVSTModule*, TVstMidiEvent* event)
    {
        MidiNotes.push_back(static_cast<unsigned char>(event->MidiData[1]));
    }
};

/** A component that adds one to every sample of the queue and logs what reaches it. */
class TFakeComponent : public TKSQProcessingComponent
{
public:
    int SampleRateSets = 0;
    int ChannelSets = 0;
    std::vector<VstInt32> ChunkFrames;
    std::vector<unsigned char> MidiNotes;
    // MIDI data bytes end at 127, so 0xFF matches no note and by default nothing is filtered.
    unsigned char FilteredNote = 0xFF;
    VstInt32 Trailing = 0;

    TFakeComponent()
    {
        // One template serves both sample types, so the 32-bit and the 64-bit queue must give the
        // same result, input plus one.
        FProcessQueueSAA = TProcessChannelsSingle::Bind<&TFakeComponent::AddOne<float>>(this);
        FProcessQueueDAA = TProcessChannelsDouble::Bind<&TFakeComponent::AddOne<double>>(this);
    }
    template <typename Sample>
    void AddOne(Sample** data, VstInt32 frames)
    {
        ChunkFrames.push_back(frames);
        // FChannels is what SetChannels last stored, so the component touches only the channels
        // the module has told it about; a missed update shows as samples without the added one.
        for (VstInt32 ch = 0; ch < FChannels; ++ch)
            for (VstInt32 i = 0; i < frames; ++i)
                data[ch][i] += Sample(1);
    }

    VstInt32 TrailingSamplesQueue() const override { return Trailing; }
    void SetBypass(bool value) override { FBypass = value; }
    void SetEnabled(bool value) override { FEnabled = value; }
    void SetSampleRate(float value) override
    {
        ++SampleRateSets;
        FSampleRate = value;
    }
    void SetChannels(VstInt32 value) override
    {
        ++ChannelSets;
        FChannels = value;
    }
    void SetTrailingSamples(VstInt32 value) override { FTrailingSamples = value; }
    void Init() override {}
    void Reset() override {}
    void ResetQueue() override {}
    void NoteOff() override {}
    void NoteOffQueue() override {}
    void ProcessMidiEvent(const TKSQMidiEvent&, bool&) override {}
    void ProcessMidiEventQueue(const TKSQMidiEvent& event, bool& filter) override
    {
        // Logged whether or not the event is filtered, so the list tells what reached the
        // component, not what it let through.
        MidiNotes.push_back(event.MidiData[1]);
        filter = event.MidiData[1] == FilteredNote;
    }
};

class TDspTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TFakeHost::Reset();
        // effOpen comes first in the VST 2 life cycle, so each test starts with a module that is
        // already open.
        FModule.Dispatch(effOpen);
    }
    TDspModule& M() { return FModule.Module(); }
    TModuleHandle<TDspModule> FModule;
};

/** The three process entries, each with the handler that sets it up. */
enum class TEntry
{
    Accumulating,
    Replacing32,
    Replacing64
};

struct TEntryCase
{
    const char* Name;
    TEntry Entry;
};
constexpr TEntryCase kEntries[] = {
    {"Accumulating", TEntry::Accumulating},
    {"Replacing32", TEntry::Replacing32},
    {"Replacing64", TEntry::Replacing64},
};

// Each entry has its own setter, and the 64-bit one needs a handler with double buffers. The
// handler overwrites the outputs for the accumulating entry too, so one expected result serves all
// three entries.
void BindIdentity(TDspModule& m, TEntry entry)
{
    switch (entry)
    {
    case TEntry::Accumulating: m.SetOnProcess(TProcessAudioEvent::Bind<&TDspModule::Identity32>(&m)); break;
    case TEntry::Replacing32: m.SetOnProcess32Replacing(TProcessAudioEvent::Bind<&TDspModule::Identity32>(&m)); break;
    case TEntry::Replacing64: m.SetOnProcess64Replacing(TProcessDoubleEvent::Bind<&TDspModule::Identity64>(&m)); break;
    }
}

/** Feeds 1, 2, 3, ... on both channels in host blocks of blockFrames; returns channel 0 of the output. */
std::vector<double> RunRamp(TVSTEffect* e, TEntry entry, int totalFrames, int blockFrames)
{
    std::vector<double> result;
    // The total need not be a multiple of the block: 8 frames in blocks of 3 go in as 3, 3 and 2.
    // start carries the ramp on, so the second call begins with 4.
    for (int start = 0; start < totalFrames; start += blockFrames)
    {
        const int n = std::min(blockFrames, totalFrames - start);
        if (entry == TEntry::Replacing64)
        {
            // The outputs start at -1, a value the ramp does not hold, so a sample the module
            // leaves unwritten shows in the result.
            std::vector<double> in0(n), in1(n), out0(n, -1), out1(n, -1);
            std::iota(in0.begin(), in0.end(), start + 1.0);
            std::iota(in1.begin(), in1.end(), start + 1.0);
            double* in[] = {in0.data(), in1.data()};
            double* out[] = {out0.data(), out1.data()};
            e->Process64Replacing(e, in, out, n);
            result.insert(result.end(), out0.begin(), out0.end());
        }
        else
        {
            std::vector<float> in0(n), in1(n), out0(n, -1), out1(n, -1);
            std::iota(in0.begin(), in0.end(), start + 1.0f);
            std::iota(in1.begin(), in1.end(), start + 1.0f);
            float* in[] = {in0.data(), in1.data()};
            float* out[] = {out0.data(), out1.data()};
            (entry == TEntry::Accumulating ? e->Process : e->Process32Replacing)(e, in, out, n);
            result.insert(result.end(), out0.begin(), out0.end());
        }
    }
    return result;
}

// ---- pass through ----------------------------------------------------------------------------------------

TEST_F(TDspTest, NormalModeHandsOverTheHostsOwnBuffers)
{
    for (TEntry entry : {TEntry::Accumulating, TEntry::Replacing32})
    {
        BindIdentity(M(), entry);
        // Cleared so that pointers left by the first entry cannot pass for those of the second;
        // the local arrays may well get the same addresses again.
        M().LastInputs = M().LastOutputs = nullptr;
        float a[8] = {}, b[8] = {}, c[8] = {}, d[8] = {};
        float* in[] = {a, b};
        float* out[] = {c, d};
        (entry == TEntry::Accumulating ? FModule.Effect()->Process
                                       : FModule.Effect()->Process32Replacing)(FModule.Effect(), in, out, 8);
        // Compares the pointer arrays themselves: normal mode must hand them on without a copy.
        EXPECT_EQ(M().LastInputs, in);
        EXPECT_EQ(M().LastOutputs, out);
        EXPECT_EQ(M().LastFrames, 8);
    }
    EXPECT_TRUE(M().OnProcessEx().SameCode(M().OnProcess()));
    EXPECT_TRUE(M().OnProcessReplacing().SameCode(M().OnProcess32Replacing()));
}

TEST_F(TDspTest, BlockModeWithoutHandlerDoesNothing)
{
    M().SetBlockModeSize(4);
    M().SetProcessingMode(pmBlockSave);
    EXPECT_FALSE(M().OnProcessReplacing());
    // Six frames exceed the block of four, so a block would fall due within the call; the 9s must
    // survive all the same.
    std::vector<float> a(6, 1.0f), b(6, 1.0f), c(6, 9.0f), d(6, 9.0f);
    float* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};
    FModule.Effect()->Process32Replacing(FModule.Effect(), in, out, 6);
    EXPECT_EQ(c, std::vector<float>(6, 9.0f));
}

// ---- block mode ------------------------------------------------------------------------------------------

// Block mode with the overlap set before the switch: a block every size - overlap host samples, each
// repeating the last overlap samples of the one before, and a latency of size - overlap (none outside
// block mode).
TEST_F(TDspTest, BlockModeDelayAndBlocksByOverlap)
{
    struct TBlock
    {
        std::size_t Index;
        std::vector<double> Samples;
    };
    struct TCase
    {
        const char* Name;
        VstInt32 Overlap;
        VstInt32 Delay;
        std::vector<double> Output;  // of a ramp 1..12 in host calls of 3
        std::size_t BlockCount;
        std::vector<TBlock> Blocks;  // some of the blocks the handler saw
    };
    // Without overlap the ramp gives the blocks 1-4, 5-8 and 9-12, each played 4 samples later.
    // With overlap 2 the fill starts at position 2 behind two zeros, a block falls due every 2
    // samples, and 12 samples give 6 blocks.
    const TCase kCases[] = {
        {"NoOverlapDelaysByOneBlock", 0, 4, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 3, {{1, {5, 6, 7, 8}}}},
        {"OverlapOfTwo",
         2,
         2,
         {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         6,
         {{0, {0, 0, 1, 2}}, {1, {1, 2, 3, 4}}, {2, {3, 4, 5, 6}}}},
    };
    for (const TCase& k : kCases)
        for (const TEntryCase& c : kEntries)
        {
            SCOPED_TRACE(std::string(k.Name) + ", " + c.Name);
            // Recorded blocks and the fill position carry over between calls, so every combination
            // needs a module of its own.
            TModuleHandle<TDspModule> module;
            module.Dispatch(effOpen);
            TDspModule& m = module.Module();
            BindIdentity(m, c.Entry);
            m.SetBlockModeSize(4);
            if (k.Overlap > 0)
            {
                m.SetBlockModeOverlap(k.Overlap);
                EXPECT_EQ(module.Effect()->InitialDelay, 0);  // no latency outside block mode
            }
            m.SetProcessingMode(pmBlockSave);
            EXPECT_EQ(module.Effect()->InitialDelay, k.Delay);
            // Calls of 3 against blocks of 4 put the block ends at changing places within a host
            // call.
            const std::vector<double> out = RunRamp(module.Effect(), c.Entry, 12, 3);
            EXPECT_EQ(out, k.Output);
            ASSERT_EQ(m.Blocks.size(), k.BlockCount);
            for (const TBlock& b : k.Blocks)
                EXPECT_EQ(m.Blocks[b.Index], b.Samples) << "block " << b.Index;
        }
}

TEST_F(TDspTest, BlockModeLatencyIsOnlyRaisedByTheOverlapSetter)
{
    M().SetBlockModeSize(4);
    M().SetProcessingMode(pmBlockSave);
    EXPECT_EQ(FModule.Effect()->InitialDelay, 4);
    // With overlap 2 the block alone would need a latency of 2, but the setter does not lower the
    // 4 already reported.
    M().SetBlockModeOverlap(2);
    EXPECT_EQ(FModule.Effect()->InitialDelay, 4);
    EXPECT_EQ(M().BlockPosition(), 0);  // the overlap does not move the fill position

    // An author's own latency above the block's stands.
    M().SetInitialDelay(10);
    EXPECT_EQ(FModule.Effect()->InitialDelay, 10);
    // The two raises, to 4 and then to 10, are changes the host has to hear of.
    EXPECT_GE(TFakeHost::Instance().IOChangedRequests, 2);
}

TEST_F(TDspTest, BlockGeometrySetters)
{
    M().SetBlockModeSize(8);
    M().SetBlockModeOverlap(3);
    // Sizes of zero or less are refused and leave 8 in place.
    M().SetBlockModeSize(0);
    M().SetBlockModeSize(-4);
    EXPECT_EQ(M().BlockModeSize(), 8);
    EXPECT_EQ(M().BlockPosition(), 3);  // each size request restarts the block at the overlap
    // An overlap has to stay below the size, so 8 and 100 are both refused against a size of 8.
    M().SetBlockModeOverlap(8);
    M().SetBlockModeOverlap(100);
    EXPECT_EQ(M().BlockModeOverlap(), 3);
}

TEST_F(TDspTest, BlockModeSurvivesAnOverlapTheSizeOvertook)
{
    // Size 4 with overlap 3, then size 2: the stored overlap is no longer below the size. The routine
    // keeps working (it never fills a block of no samples) instead of spinning.
    BindIdentity(M(), TEntry::Replacing32);
    M().SetBlockModeSize(4);
    M().SetBlockModeOverlap(3);
    M().SetBlockModeSize(2);
    M().SetProcessingMode(pmBlockSave);
    // That the call returns at all is the main check; the content of the blocks is left open.
    const std::vector<double> out = RunRamp(FModule.Effect(), TEntry::Replacing32, 8, 3);
    EXPECT_EQ(out.size(), 8u);
    EXPECT_FALSE(M().Blocks.empty());
}

// ---- copy, mute ------------------------------------------------------------------------------------------

// Copy writes the inputs and mute silence into the outputs, through every entry: the accumulating one
// replaces what the host left there too.
template <typename Sample>
std::vector<std::vector<Sample>> RunConstantInputs(TVSTEffect* e, bool accumulating)
{
    std::vector<Sample> a(5, Sample(0.5)), b(5, Sample(-0.5)), c(5, Sample(9)), d(5, Sample(9));
    Sample* in[] = {a.data(), b.data()};
    Sample* out[] = {c.data(), d.data()};
    // Only float has two entries, so accumulating plays no part for double.
    if constexpr (std::is_same_v<Sample, double>)
        e->Process64Replacing(e, in, out, 5);
    else if (accumulating)
        e->Process(e, in, out, 5);
    else
        e->Process32Replacing(e, in, out, 5);
    return {c, d};
}

TEST_F(TDspTest, CopyAndMute)
{
    const std::vector<std::vector<double>> copied = {std::vector<double>(5, 0.5), std::vector<double>(5, -0.5)};
    const std::vector<std::vector<double>> muted = {std::vector<double>(5, 0.0), std::vector<double>(5, 0.0)};
    for (TProcessingMode mode : {pmCopy, pmMute})
    {
        SCOPED_TRACE(mode == pmCopy ? "copy" : "mute");
        M().SetProcessingMode(mode);
        const auto& expected = mode == pmCopy ? copied : muted;
        // 0.5, -0.5 and 0 are exact in both types, so narrowing to float still allows a comparison
        // for equality.
        const std::vector<std::vector<float>> expected32 = {std::vector<float>(expected[0].begin(), expected[0].end()),
                                                            std::vector<float>(expected[1].begin(), expected[1].end())};
        EXPECT_EQ(RunConstantInputs<float>(FModule.Effect(), true), expected32) << "accumulating";
        EXPECT_EQ(RunConstantInputs<float>(FModule.Effect(), false), expected32) << "32-bit replacing";
        EXPECT_EQ(RunConstantInputs<double>(FModule.Effect(), false), expected) << "64-bit replacing";
    }
}

// ---- queue -----------------------------------------------------------------------------------------------

TEST_F(TDspTest, QueueProcessesLongCallsInChunksOfTheScratch)
{
    TFakeComponent component;
    M().RegisterDSPItem(&component);
    // Naming the direct item also switches the module to queue mode, without a call to
    // SetProcessingMode.
    M().SetDspDirectProcessItem(&component);
    EXPECT_EQ(M().ProcessingMode(), pmDspQueue);
    FModule.Dispatch(effSetBlockSize, 0, 64);  // the block size plays no part in the scratch

    // Two full scratch lengths and a rest: with the 1024 frames expected below that is 2148.
    const int frames = 2 * TDspVSTModule::kQueueScratchFrames + 100;
    std::vector<float> a(frames), b(frames, 2.0f), c(frames, 9.0f), d(frames, 9.0f);
    // A ramp rather than a constant, so a chunk written to the wrong place is noticed; these whole
    // numbers and the added one are exact in float.
    std::iota(a.begin(), a.end(), 0.0f);
    float* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};
    FModule.Effect()->Process32Replacing(FModule.Effect(), in, out, frames);
    EXPECT_EQ(component.ChunkFrames, (std::vector<VstInt32>{1024, 1024, 100}));
    // The step of 97 shares no factor with 1024, so the checked samples fall on different places
    // in each chunk.
    for (int i = 0; i < frames; i += 97)
    {
        ASSERT_EQ(c[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(i)] + 1.0f) << i;
        ASSERT_EQ(d[static_cast<std::size_t>(i)], 3.0f) << i;
    }

    std::vector<double> x(10, 0.5), y(10, 0.5), p(10), q(10);
    double* in64[] = {x.data(), y.data()};
    double* out64[] = {p.data(), q.data()};
    FModule.Effect()->Process64Replacing(FModule.Effect(), in64, out64, 10);
    EXPECT_EQ(p, std::vector<double>(10, 1.5));
}

TEST_F(TDspTest, QueueWithoutDirectItemPassesThrough)
{
    M().SetProcessingMode(pmDspQueue);
    std::vector<float> a(1500, 0.25f), b(1500, -0.25f), c(1500, 9.0f), d(1500, 9.0f);
    float* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};
    // Goes through the accumulating entry with outputs at 9: getting the plain input back shows
    // that the queue replaces instead of adding. 1500 frames also cross a chunk boundary at 1024.
    FModule.Effect()->Process(FModule.Effect(), in, out, 1500);
    EXPECT_EQ(c, a);
    EXPECT_EQ(d, b);
}

TEST_F(TDspTest, QueueFollowsAChannelCountChange)
{
    TFakeComponent component;
    M().RegisterDSPItem(&component);
    M().SetDspDirectProcessItem(&component);
    // Changed after the registration, so the component and the module's own buffers both have to
    // follow.
    M().SetNumInputs(3);
    M().SetNumOutputs(3);
    EXPECT_EQ(component.Channels(), 3);
    std::vector<float> a(4, 1.0f), b(4, 1.0f), e(4, 1.0f), c(4), d(4), f(4);
    float* in[] = {a.data(), b.data(), e.data()};
    float* out[] = {c.data(), d.data(), f.data()};
    FModule.Effect()->Process32Replacing(FModule.Effect(), in, out, 4);
    // The third channel is the one added after registration; 1 plus the component's 1 gives 2.
    EXPECT_EQ(f, std::vector<float>(4, 2.0f));
}

// ---- components ------------------------------------------------------------------------------------------

TEST_F(TDspTest, RegistrationAndTheDirectItem)
{
    TFakeComponent first, second;
    M().RegisterDSPItem(&first);
    // Registering the same component again must not give it a second place in the queue.
    M().RegisterDSPItem(&first);
    EXPECT_EQ(M().DspQueueList().Count(), 1);
    EXPECT_EQ(first.SampleRateSets, 2);  // updated on every registration
    EXPECT_EQ(first.ChannelSets, 2);
    EXPECT_EQ(M().DspDirectProcessItem(), nullptr);  // not in queue mode: no direct item yet

    try
    {
        M().SetDspDirectProcessItem(&second);
        // FAIL returns from the test and by default does not throw, so the catch below cannot
        // swallow it.
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "DspDirectProcessItem has to be the first item of a queue");
    }
    // The refused item must not leave the module in queue mode.
    EXPECT_EQ(M().ProcessingMode(), pmNormal);

    M().RegisterDSPItem(&second);
    M().SetDspDirectProcessItem(&first);
    EXPECT_EQ(M().ProcessingMode(), pmDspQueue);
    // Removing the direct item promotes the next one in the queue.
    M().UnRegisterDSPItem(&first);
    EXPECT_EQ(M().DspDirectProcessItem(), &second);
    // A null item clears the choice but keeps queue mode, in which audio passes through as in
    // QueueWithoutDirectItemPassesThrough; second is still registered.
    M().SetDspDirectProcessItem(nullptr);
    EXPECT_EQ(M().DspDirectProcessItem(), nullptr);
    EXPECT_EQ(M().ProcessingMode(), pmDspQueue);

    TFakeComponent third;
    M().RegisterDSPItem(&third);  // queue mode without a direct item: the new one becomes it
    EXPECT_EQ(M().DspDirectProcessItem(), &third);
}

TEST_F(TDspTest, ComponentsFollowRateAndChannels)
{
    TFakeComponent component;
    M().RegisterDSPItem(&component);
    float seenByHandler = 0.0f;
    float componentRateThen = 0.0f;
    // Reads the component's rate inside the event, as the order could not be told afterwards.
    auto onRate = [&](TCustomVSTModule*, float rate) {
        seenByHandler = rate;
        componentRateThen = component.SampleRate();
    };
    M().OnSampleRateChange = TSampleRateChangeEvent::FromCallable(&onRate);
    FModule.Dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(seenByHandler, 96000.0f);
    EXPECT_EQ(componentRateThen, 96000.0f);  // components first, then the event

    // Raising the outputs alone is enough to give the components 4 channels.
    M().SetNumOutputs(4);
    EXPECT_EQ(component.Channels(), 4);
    component.Trailing = 7;
    TFakeComponent other;
    other.Trailing = 3;
    M().RegisterDSPItem(&other);
    // The queue reports the longest trail, 7 out of 7 and 3, and not the sum of 10.
    EXPECT_EQ(M().DspQueueList().TrailingSamplesQueue(), 7);
}

TEST_F(TDspTest, ComponentsMayFilterMidiEvents)
{
    TFakeComponent a, b;
    b.FilteredNote = 60;
    M().RegisterDSPItem(&a);
    M().RegisterDSPItem(&b);
    M().OnProcessMidi = TProcessMidiEvent::Bind<&TDspModule::Midi>(&M());

    TVstMidiEvent events[2]{};
    for (int i = 0; i < 2; ++i)
    {
        events[i].EventType = etMidi;
        events[i].ByteSize = 24;
        // 0x90 is note-on for the first MIDI channel; the cast is there since a plain char may be
        // signed.
        events[i].MidiData[0] = static_cast<char>(0x90);
        events[i].MidiData[1] = static_cast<char>(i == 0 ? 60 : 62);
    }
    // Lays out the count, the reserved field and the pointer array that effProcessEvents reads
    // through its pointer argument, with room for two events.
    struct
    {
        VstInt32 NumEvents;
        VstIntPtr Reserved;
        TVstEvent* Events[2];
    } list{2, 0, {reinterpret_cast<TVstEvent*>(&events[0]), reinterpret_cast<TVstEvent*>(&events[1])}};
    FModule.Dispatch(effProcessEvents, 0, 0, &list);
    EXPECT_EQ(a.MidiNotes, (std::vector<unsigned char>{60, 62}));  // every component sees every event
    EXPECT_EQ(b.MidiNotes, (std::vector<unsigned char>{60, 62}));
    EXPECT_EQ(M().MidiNotes, (std::vector<unsigned char>{62}));  // the filtered one stops there
}

}  // namespace
