// Unit tests of the module core with a fake host callback: behaviour that a host cannot see through the
// plug-in file alone (version arithmetic, the accumulating scratch, output events, host identity cache,
// change events, exceptions stopped at the C entries).
#include "host/KSQ_VSTModuleWithMidi.h"
#include "support/KSQ_FakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using KSQ_Test::FakeHostCallback;
using KSQ_Test::TFakeHost;

// The fake host is one process-wide object, so an answer set in one test would still be there in
// the next. SetUp resets it, and a test that loops over host answers has to reset or overwrite
// them itself.
TFakeHost& Host()
{
    return TFakeHost::Instance();
}

// ---- test module -----------------------------------------------------------------------------------------

int gDestroyed = 0;

// Module under test. Its handlers have the signatures of the module's events, so a test can bind
// them with Bind, and their results land in public fields that the test reads directly.
class TTestModule : public TVSTModuleWithMidi
{
public:
    // Counted in a global because the object is already gone when a test asks whether it was
    // freed.
    ~TTestModule() override { ++gDestroyed; }

    using TCustomVSTModule::SetInitialDelay;

    int SampleRateEvents = 0;
    float LastRate = 0.0f;
    void RateChanged(TCustomVSTModule*, float rate)
    {
        ++SampleRateEvents;
        LastRate = rate;
    }

    float WriteValue = 0.5f;
    // Assigns instead of adding. Any addition seen in the host's outputs must therefore come from
    // the accumulating entry, not from the handler.
    void ReplaceWithConstant(float**, float** outputs, VstInt32 frames)
    {
        for (VstInt32 ch = 0; ch < numOutputs(); ++ch)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[ch][i] = WriteValue;
    }
    void CopyInputs(float** inputs, float** outputs, VstInt32 frames)
    {
        for (VstInt32 ch = 0; ch < numOutputs(); ++ch)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[ch][i] = inputs[ch][i];
    }
    // Leaves the audio alone and only queues, so one processed block should hand the host exactly
    // one list of two events.
    void QueueTwoEvents(float**, float**, VstInt32)
    {
        MidiNoteOn(0, 60, 100);
        MidiNoteOff(0, 60, 0);
    }
    int Throws = 0;
    void Throw(float**, float**, VstInt32)
    {
        // Counted before the throw, so a test can tell a handler that ran and threw from one that
        // was never called.
        ++Throws;
        throw std::runtime_error("handler failed");
    }
};

class TModuleCoreTest : public ::testing::Test
{
protected:
    // Both the fake host and the counter outlive a test, so they are cleared before each one.
    // Without this, the exact counts checked below would depend on the order of the tests.
    void SetUp() override
    {
        TFakeHost::Reset();
        gDestroyed = 0;
    }

    // Builds a module the way a host does, through the entry point, and returns null when the
    // binding fails. The caller does not delete the result: dispatching effClose destroys it,
    // after which neither the module nor its effect record may be used.
    TTestModule* Create()
    {
        TVSTEffect* e = VstModuleMain(FakeHostCallback, &CreateModule<TTestModule>);
        if (e == nullptr)
            return nullptr;
        return static_cast<TTestModule*>(e->User != nullptr ? e->User : e->AudioEffectPtr);
    }

    static VstIntPtr Dispatch(TVSTEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0.0f)
    {
        return e->Dispatcher(e, opcode, index, value, ptr, opt);
    }
};

// Planar host buffers of a fixed channel count.
template <typename Sample>
struct TBuffers
{
    // The channel addresses are taken once Data has its final size. Resizing a channel later would
    // leave Ptrs pointing at freed samples.
    TBuffers(int channels, int frames, Sample value)
        : Data(static_cast<std::size_t>(channels), std::vector<Sample>(static_cast<std::size_t>(frames), value))
    {
        for (auto& ch : Data)
            Ptrs.push_back(ch.data());
    }
    std::vector<std::vector<Sample>> Data;
    // The array of channel pointers that the process entries expect, in the order of the channels
    // in Data.
    std::vector<Sample*> Ptrs;
};

// ---- record and identity ---------------------------------------------------------------------------------

TEST_F(TModuleCoreTest, VersionFromMajorMinorRelease)
{
    struct TCase
    {
        VstInt32 Major, Minor, Release, Expected;
    };
    // Up to release 99 the version is decimal: 2.3.4 gives 2 * 1000 + 3 * 100 + 4 = 2304. Release
    // 100 no longer fits in two digits, so the fields are packed as bytes instead: 2 * 65536 + 3 *
    // 256 + 100 = 131940.
    constexpr TCase kCases[] = {
        {1, 0, 0, 1000}, {1, 0, 2, 1002}, {2, 3, 4, 2304}, {2, 3, 99, 2399}, {2, 3, 100, 131940},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.Major << "." << c.Minor << "." << c.Release);
        TTestModule m;
        m.SetVersionRelease(c.Release);
        m.SetVersionMinor(c.Minor);
        m.SetVersionMajor(c.Major);
        EXPECT_EQ(m.Effect()->Version, c.Expected);
    }
}

TEST_F(TModuleCoreTest, UniqueIdBytesMostSignificantFirst)
{
    struct TCase
    {
        const char* Id;
        std::uint32_t Expected;
        const char* ReadBack;
    };
    // The first character goes to the highest byte: 'A' is 0x41 and 'B' is 0x42, so "AB" becomes
    // 0x41420000 with zero bytes filling the rest. A fifth character is dropped, as "ABCDE" shows.
    const TCase kCases[] = {
        {"AB", 0x41420000u, "AB\0\0"},
        {"KRPC", 0x4B525043u, "KRPC"},
        {"", 0u, "\0\0\0\0"},
        {"ABCDE", 0x41424344u, "ABCD"},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Id);
        TTestModule m;
        m.SetUniqueID(c.Id);
        EXPECT_EQ(static_cast<std::uint32_t>(m.Effect()->UniqueID), c.Expected);
        // The length is given explicitly because the expected text may hold null bytes. Built from
        // the pointer alone, the string would end at the first of them and "AB" would compare as
        // two characters instead of four.
        EXPECT_EQ(m.UniqueID(), std::string(c.ReadBack, 4));
    }
}

TEST_F(TModuleCoreTest, FreshRecordDefaults)
{
    TTestModule m;
    const TVSTEffect& e = *m.Effect();
    EXPECT_EQ(e.Magic, kEffectMagic);
    // The constant is a bit number, hence the shift. Comparing for equality also proves that no
    // other flag is set on a fresh record.
    EXPECT_EQ(e.EffectFlags, 1 << effFlagsCanReplacing);
    EXPECT_EQ(e.UniqueID, kEffectUnknownId);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.IORatio, 1.0f);
    EXPECT_EQ(e.User, &m);
    EXPECT_EQ(e.AudioEffectPtr, nullptr);
    EXPECT_EQ(e.Version, 1000);
}

// ---- binding ---------------------------------------------------------------------------------------------

TEST_F(TModuleCoreTest, FailedBindingFreesTheModule)
{
    // With a host version of 0 the entry returns null. The module had already been created by
    // then, so the entry itself has to free it, which the counter confirms.
    Host().VersionAnswer = 0;
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(gDestroyed, 1);
    // A null callback is refused too, but the module is still created and destroyed on the way, so
    // the count rises from 1 to 2.
    EXPECT_EQ(VstModuleMain(nullptr, &CreateModule<TTestModule>), nullptr);
    EXPECT_EQ(gDestroyed, 2);
}

// The host's product as the module reads it: fetched at the binding and cached when the host answers,
// "Unknown" and asked again on every read when it does not, cut to 64 characters only when the module
// truncates its strings.
TEST_F(TModuleCoreTest, HostProductAnswers)
{
    struct TCase
    {
        const char* Name;
        std::string Product;
        VstIntPtr Answer;
        bool Truncate;
        std::string Expected;
        int RequestsPerRead;
    };
    const TCase kCases[] = {
        {"AnsweredAndCached", "Fake Host", 1, false, "Fake Host", 0},
        {"UnknownAskedOnEveryRead", "Fake Host", 0, false, "Unknown", 1},
        {"TruncatedTo64Characters", std::string(100, 'p'), 1, true, std::string(64, 'p'), 0},
        {"LongKeptWithoutTruncation", std::string(100, 'p'), 1, false, std::string(100, 'p'), 0},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        // SetUp runs once for the whole test, not once per case, so the request counter and the
        // answers are reset here.
        TFakeHost::Reset();
        Host().Product = c.Product;
        Host().ProductAnswer = c.Answer;
        TTestModule m;
        // Must come before the binding: the product is fetched and cached there, so a later change
        // of the setting would come too late for the cached text.
        m.SetTruncateStrings(c.Truncate);
        m.SetAudioMaster(FakeHostCallback);
        const int asked = Host().ProductRequests;  // at the binding
        EXPECT_GE(asked, 1);
        EXPECT_EQ(m.HostProduct(), c.Expected);
        EXPECT_EQ(m.HostProduct(), c.Expected);
        // Two reads follow the binding. A cached product adds 2 * 0 requests, while an unanswered
        // one adds 2 * 1 because each read asks the host again.
        EXPECT_EQ(Host().ProductRequests, asked + 2 * c.RequestsPerRead);
    }
    // Through the entry point as a host binds it: cached from there on.
    TFakeHost::Reset();
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    const int asked = Host().ProductRequests;
    EXPECT_EQ(m->HostProduct(), "Fake Host");
    EXPECT_EQ(Host().ProductRequests, asked);
    Dispatch(m->Effect(), effClose);
}

// ---- audio set-up ----------------------------------------------------------------------------------------

TEST_F(TModuleCoreTest, SampleRateChangesRaiseOneEventEach)
{
    TTestModule m;
    m.OnSampleRateChange = TSampleRateChangeEvent::Bind<&TTestModule::RateChanged>(&m);
    struct TCase
    {
        float Rate;
        int Events;
        float Kept;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The cases run in order on one module, so Events is a running total and Kept is what the
    // earlier cases left behind. After 48000 the refused rates leave both at 1 and 48000; then
    // 10.5 is taken and raises the total to 2. Reordering the rows changes the expected values.
    const TCase kCases[] = {
        {44100.0f, 0, 44100.0f},  // unchanged
        {48000.0f, 1, 48000.0f},  {0.0f, 1, 48000.0f},
        {-44100.0f, 1, 48000.0f}, {std::numeric_limits<float>::quiet_NaN(), 1, 48000.0f},
        {inf, 1, 48000.0f},       {-inf, 1, 48000.0f},
        {10.0f, 1, 48000.0f},  // at the detector's high-pass frequency: unstable
        {10.5f, 2, 10.5f},        {96000.0f, 3, 96000.0f},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Rate);
        m.SetSampleRate(c.Rate);
        EXPECT_EQ(m.SampleRateEvents, c.Events);
        EXPECT_EQ(m.SampleRate(), c.Kept);
    }
    EXPECT_EQ(m.LastRate, 96000.0f);
}

TEST_F(TModuleCoreTest, UpdateSampleRateTakesOnlyPositiveAnswers)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    // An answer of 0 is passed back to the caller, but the module keeps the rate it had, here its
    // initial 44100.
    Host().SampleRateAnswer = 0;
    EXPECT_EQ(m->UpdateSampleRate(), 0.0);
    EXPECT_EQ(m->SampleRate(), 44100.0f);
    Host().SampleRateAnswer = 96000;
    EXPECT_EQ(m->UpdateSampleRate(), 96000.0);
    EXPECT_EQ(m->SampleRate(), 96000.0f);
    Dispatch(m->Effect(), effClose);
}

TEST_F(TModuleCoreTest, InitialDelayReachesRecordAndHost)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    // Compared with a count taken beforehand, so requests made while the module was being created
    // do not matter.
    const int before = Host().IOChangedRequests;
    m->SetInitialDelay(64);
    EXPECT_EQ(m->Effect()->InitialDelay, 64);
    EXPECT_EQ(Host().IOChangedRequests, before + 1);
    Dispatch(m->Effect(), effClose);

    // Has to be set before Create, because the module caches the host's product at the binding.
    // The record still gets the delay; only the notification is left out.
    Host().Product = "energyXT";  // that host is not told: it would reload the plug-in
    TTestModule* xt = Create();
    ASSERT_NE(xt, nullptr);
    const int xtBefore = Host().IOChangedRequests;
    xt->SetInitialDelay(64);
    EXPECT_EQ(xt->Effect()->InitialDelay, 64);
    EXPECT_EQ(Host().IOChangedRequests, xtBefore);
    xt->Effect()->Dispatcher(xt->Effect(), effClose, 0, 0, nullptr, 0.0f);
}

// ---- processing routing ----------------------------------------------------------------------------------

TEST_F(TModuleCoreTest, AccumulatingEntryAddsReplacingResult)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    TVSTEffect* e = m->Effect();
    Dispatch(e, effOpen);
    m->SetOnProcessReplacing(TProcessAudioEvent::Bind<&TTestModule::ReplaceWithConstant>(m));
    // The outputs start again at 0.25 for each length, and 0.25 + 0.5 = 0.75 is exact in float, so
    // equality is a fair test. A frame that a chunk skipped would stay at 0.25, and one added
    // twice would read 1.25.
    for (int frames : {1, 64, 1024, 2500})  // longer calls go through the scratch in chunks
    {
        SCOPED_TRACE(frames);
        TBuffers<float> in(2, frames, 0.0f), out(2, frames, 0.25f);
        e->Process(e, in.Ptrs.data(), out.Ptrs.data(), frames);
        for (const auto& ch : out.Data)
            for (float v : ch)
                ASSERT_EQ(v, 0.75f);
    }
    Dispatch(e, effClose);
}

TEST_F(TModuleCoreTest, AccumulatingChunksSeeTheirOwnInputFrames)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    TVSTEffect* e = m->Effect();
    Dispatch(e, effOpen);
    m->SetOnProcessReplacing(TProcessAudioEvent::Bind<&TTestModule::CopyInputs>(m));
    constexpr int kFrames = 3000;
    TBuffers<float> in(2, kFrames, 0.0f), out(2, kFrames, 1.0f);
    // Each input sample holds its own frame number, so a chunk that read from the wrong place
    // shows at once. If the chunk holding frame 2000 started again at the first input frame, the
    // sum there would not be 2001. Integers up to 2999 are exact in float.
    for (int i = 0; i < kFrames; ++i)
        in.Data[0][i] = in.Data[1][i] = static_cast<float>(i);
    e->Process(e, in.Ptrs.data(), out.Ptrs.data(), kFrames);
    // Looks at the second channel, so the input and output pointers must advance there as well and
    // not just in the first.
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(out.Data[1][i], 1.0f + static_cast<float>(i)) << i;
    Dispatch(e, effClose);
}

TEST_F(TModuleCoreTest, NoHandlerLeavesOutputsUntouched)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    TVSTEffect* e = m->Effect();
    Dispatch(e, effOpen);
    // Input and output differ on purpose: copying the input through would give 0.5, adding it 0.75
    // and clearing the output 0, and each of these differs from the untouched 0.25.
    TBuffers<float> in(2, 16, 0.5f), out(2, 16, 0.25f);
    TBuffers<double> in64(2, 16, 0.5), out64(2, 16, 0.25);
    e->Process(e, in.Ptrs.data(), out.Ptrs.data(), 16);
    e->Process32Replacing(e, in.Ptrs.data(), out.Ptrs.data(), 16);
    e->Process64Replacing(e, in64.Ptrs.data(), out64.Ptrs.data(), 16);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(out.Data[ch][i], 0.25f);
            EXPECT_EQ(out64.Data[ch][i], 0.25);
        }
    Dispatch(e, effClose);
}

TEST_F(TModuleCoreTest, OutputEventsGoToHostOncePerBlock)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    TVSTEffect* e = m->Effect();
    Dispatch(e, effOpen);
    m->SetOnProcessReplacing(TProcessAudioEvent::Bind<&TTestModule::QueueTwoEvents>(m));
    TBuffers<float> in(2, 8, 0.0f), out(2, 8, 0.0f);
    e->Process32Replacing(e, in.Ptrs.data(), out.Ptrs.data(), 8);
    // The braces make a vector with the single element 2, meaning one call to the host that
    // carried two events. It is an assertion because the size check further down builds on it.
    ASSERT_EQ(Host().EventListSizes, std::vector<VstInt32>{2});
    EXPECT_EQ(m->QueuedMidiEvents(), 0);
    m->SetOnProcessReplacing(TProcessAudioEvent::Bind<&TTestModule::CopyInputs>(m));
    e->Process32Replacing(e, in.Ptrs.data(), out.Ptrs.data(), 8);
    EXPECT_EQ(Host().EventListSizes.size(), 1u);  // nothing queued, nothing sent
    Dispatch(e, effClose);
}

TEST_F(TModuleCoreTest, SendVstEventsToHostIsTrueOnlyWhenTheHostAnswersOne)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    TVstMidiEvent note{};
    note.EventType = etMidi;
    note.ByteSize = 24;
    TVstEvents list{};
    list.NumEvents = 1;
    // The list holds a pointer to the event, not the event itself, so note has to stay alive for
    // as long as the list is being sent.
    list.Events[0] = reinterpret_cast<TVstEvent*>(&note);
    struct TCase
    {
        VstIntPtr HostAnswer;
        bool Sent;
    };
    // Exactly 1 counts as sent. The answers 2 and -1 are there because a plain test for non-zero
    // would accept them.
    constexpr TCase kCases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.HostAnswer);
        Host().ProcessEventsAnswer = c.HostAnswer;
        // Cleared in each round. Otherwise the pointer left by the previous round would satisfy
        // the check below even if nothing had been sent.
        Host().LastEventList = nullptr;
        EXPECT_EQ(m->SendVstEventsToHost(&list), c.Sent);
        EXPECT_EQ(Host().LastEventList, &list);  // the list itself, not a copy
    }
    Dispatch(m->Effect(), effClose);

    TTestModule unbound;  // no host callback: nothing is sent
    EXPECT_FALSE(unbound.SendVstEventsToHost(&list));
}

TEST_F(TModuleCoreTest, RefusedOutputEventsAreNotSentAgain)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    TVSTEffect* e = m->Effect();
    Dispatch(e, effOpen);
    // The fake host still records the list it refuses. The queue must be empty after the first
    // block all the same, and the second block must not add another entry to the recorded sizes.
    Host().ProcessEventsAnswer = 0;
    m->SetOnProcessReplacing(TProcessAudioEvent::Bind<&TTestModule::QueueTwoEvents>(m));
    TBuffers<float> in(2, 8, 0.0f), out(2, 8, 0.0f);
    e->Process32Replacing(e, in.Ptrs.data(), out.Ptrs.data(), 8);
    EXPECT_EQ(m->QueuedMidiEvents(), 0);
    m->SetOnProcessReplacing(TProcessAudioEvent::Bind<&TTestModule::CopyInputs>(m));
    e->Process32Replacing(e, in.Ptrs.data(), out.Ptrs.data(), 8);
    EXPECT_EQ(Host().EventListSizes, std::vector<VstInt32>{2});
    Dispatch(e, effClose);
}

TEST_F(TModuleCoreTest, OutputQueueHoldsAtMost1023Events)
{
    // Nothing is bound and no block is processed, so the queue is never drained and the 2000
    // controllers run into its limit. Events past that limit are dropped instead of overwriting
    // memory or growing the queue.
    TTestModule m;
    // The mask keeps the controller value within the seven bits of a MIDI data byte, for example
    // 130 becomes 2.
    for (int i = 0; i < 2000; ++i)
        m.MidiCC(0, 7, static_cast<unsigned char>(i & 0x7F));
    EXPECT_EQ(m.QueuedMidiEvents(), TVSTModuleWithMidi::kMaxMidiEvents - 1);
}

// ---- exceptions never cross the C entries ------------------------------------------------------------

TEST_F(TModuleCoreTest, ThrowingHandlerStopsAtTheEntry)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    TVSTEffect* e = m->Effect();
    Dispatch(e, effOpen);
    m->SetOnProcessReplacing(TProcessAudioEvent::Bind<&TTestModule::Throw>(m));
    TBuffers<float> in(2, 8, 0.0f), out(2, 8, 0.25f);
    EXPECT_NO_THROW(e->Process32Replacing(e, in.Ptrs.data(), out.Ptrs.data(), 8));
    EXPECT_NO_THROW(e->Process(e, in.Ptrs.data(), out.Ptrs.data(), 8));
    // Both entries reached the handler, and the entry wrote nothing after the throw: the host's outputs
    // hold what it passed.
    EXPECT_EQ(m->Throws, 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(out.Ptrs[ch][i], 0.25f) << "channel " << ch << " frame " << i;

    struct TThrowingVU
    {
        void operator()(float&) const { throw std::runtime_error("vu failed"); }
    } throwingVU;
    m->OnGetVU = TGetVUEvent::FromCallable(&throwingVU);
    // A handler that throws is answered with 0, the same as having no handler at all.
    EXPECT_EQ(Dispatch(e, effGetVu), 0);
    Dispatch(e, effClose);
}

// ---- dispatcher details -------------------------------------------------------------------------------

TEST_F(TModuleCoreTest, EachCanDoQuestionAsksForItsOwnMember)
{
    // The host's question and the member it asks about; with only that member in CanDos the question
    // answers yes and every other question no.
    struct TCase
    {
        const char* Text;
        TVstCanDo Member;
    };
    constexpr TCase kCases[] = {
        {"receiveVstEvents", vcdReceiveVstEvents},
        {"receiveVstMidiEvent", vcdReceiveVstMidiEvent},
        {"receiveVstTimeInfo", vcdReceiveVstTimeInfo},
        {"sendVstEvents", vcdSendVstEvents},
        {"sendVstMidiEvent", vcdSendVstMidiEvent},
        {"sendVstTimeInfo", vcdSendVstTimeInfo},
        {"offline", vcdOffline},
        {"plugAsChannelInsert", vcdPlugAsChannelInsert},
        {"plugAsSend", vcdPlugAsSend},
        {"mixDryWet", vcdMixDryWet},
        {"noRealTime", vcdNoRealTime},
        {"multipass", vcdMultipass},
        {"metapass", vcdMetapass},
        {"1in1out", vcd1in1out},
        {"1in2out", vcd1in2out},
        {"2in1out", vcd2in1out},
        {"2in2out", vcd2in2out},
        {"2in4out", vcd2in4out},
        {"4in2out", vcd4in2out},
        {"4in4out", vcd4in4out},
        {"4in8out", vcd4in8out},
        {"8in4out", vcd8in4out},
        {"8in8out", vcd8in8out},
        {"midiProgramNames", vcdMidiProgramNames},
        {"conformsToWindowRules", vcdConformsToWindowRules},
        {"LiveWithoutToolbar", vcdLiveWithoutToolbar},
        {"bypass", vcdBypass},
        {"hasCockosExtensions", vcdCockosExtension},
    };
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    for (const TCase& held : kCases)
    {
        SCOPED_TRACE(held.Text);
        // Replaces the whole set, so exactly one member is held while all 28 questions are asked.
        // Over the full table that makes 784 answers, and two questions mapped to the same member
        // could not go unnoticed.
        m->SetCanDos(TVstCanDos{held.Member});
        for (const TCase& asked : kCases)
        {
            const bool yes = asked.Member == held.Member;
            const bool extension = asked.Member == vcdCockosExtension;
            // The literal is unsigned, so on a 64-bit build it widens with zeros. A signed 32-bit
            // value would be sign-extended and would no longer compare equal.
            const VstIntPtr extensionYes = static_cast<VstIntPtr>(0xBEEF0000u);
            // The extension question has its own pair of answers, the marker value or 0. The other
            // questions use 1 for yes and -1 for no.
            const VstIntPtr expected = extension ? (yes ? extensionYes : 0) : (yes ? 1 : -1);
            // The dispatcher takes a non-const pointer, so the question is copied into a writable
            // buffer. The longest text has 21 characters and fits easily.
            char text[64];
            std::strcpy(text, asked.Text);
            EXPECT_EQ(Dispatch(m->Effect(), effCanDo, 0, 0, text), expected) << asked.Text;
        }
    }
    Dispatch(m->Effect(), effClose);
}

TEST_F(TModuleCoreTest, GetVuRoundsHalfToEven)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Dispatch(m->Effect(), effGetVu), 0);  // no handler
    struct TCase
    {
        float Vu;
        VstIntPtr Expected;
    };
    // The value is scaled by 32767, so 0.5 gives 16383.5. That lies halfway between 16383 and
    // 16384 and goes to the even neighbour, 16384; plain truncation would give 16383. The negative
    // case mirrors it.
    constexpr TCase kCases[] = {{0.5f, 16384}, {1.0f, 32767}, {0.0f, 0}, {-0.5f, -16384}};
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Vu);
        float value = c.Vu;
        auto setVu = [&value](float& vu) { vu = value; };
        m->OnGetVU = TGetVUEvent::FromCallable(&setVu);
        EXPECT_EQ(Dispatch(m->Effect(), effGetVu), c.Expected);
    }
    // The event was bound to the address of a lambda that ended with the last round of the loop,
    // so it is cleared before the module is used again.
    m->OnGetVU = nullptr;
    Dispatch(m->Effect(), effClose);
}

TEST_F(TModuleCoreTest, DispatcherEventFollowsEveryOpcodeButClose)
{
    TTestModule* m = Create();
    ASSERT_NE(m, nullptr);
    // Declared outside the module, as is the callback below, so that both are still alive when
    // effClose destroys it and the record can be read afterwards.
    std::vector<TDispatcherOpcode> seen;
    auto record = [&seen](TCustomVSTModule*, TDispatcherOpcode op) { seen.push_back(op); };
    m->OnDispatcher = TDispatcherEvent::FromCallable(&record);
    TVSTEffect* e = m->Effect();
    Dispatch(e, effGetVstVersion);
    Dispatch(e, effOpen);
    Dispatch(e, 80);  // unknown: answered 0, no event
    // Closing answers 1 and destroys the module, so from here on m and e are dangling and only
    // local data and the global counter are read.
    EXPECT_EQ(Dispatch(e, effClose), 1);
    EXPECT_EQ(seen, (std::vector<TDispatcherOpcode>{effGetVstVersion, effOpen}));
    EXPECT_EQ(gDestroyed, 1);
}

}  // namespace
