/*
 * Checks the base classes of the DSP objects: change notification, assignment, the sample rate and
 * the registries of processor classes. A counter attached as the change event and a probe that
 * overrides the rate hook make the otherwise silent paths visible. Error cases compare the whole
 * message, including the source line, which is looked up in the library's source while the test
 * runs. The registries are shared by the process, so their tests compare sizes before and after
 * and don't assume a starting count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dsp/KSQ_Classes.h"
#include "dsp/KSQ_DspFilterButterworth.h"
#include "dsp/KSQ_DspFilterSimple.h"
#include "dsp/KSQ_DspLightweightDynamics.h"
#include "dsp/KSQ_DspWaveshaper.h"
#include "support/KSQ_SourceLines.h"

namespace {

/** Counts notifications and remembers the sender. */
struct TChangeCounter
{
    // The event is made from the counter's address and not from a copy, which is why a test can
    // read Count after the object has notified.
    int Count = 0;
    TNotifiablePersistent* LastSender = nullptr;
    void operator()(TNotifiablePersistent* sender)
    {
        ++Count;
        LastSender = sender;
    }
};

class TRateProbe : public TDspSampleRatePersistent
{
public:
    int HookCalls = 0;

protected:
    // Counts the call and then passes it on. Without the base call the notification would be lost,
    // and SetSampleRateCases expects one per hook.
    void SampleRateChanged() override
    {
        ++HookCalls;
        TDspSampleRatePersistent::SampleRateChanged();
    }
};

// Shares only TPersistent with the DSP classes, which makes it a target that must refuse a
// TDspPersistent.
class TPlainPersistent : public TPersistent
{
public:
    const char* ClassName() const noexcept override { return "TPlainPersistent"; }
};

}  // namespace

TEST(TNotifiablePersistent, ChangedNotifiesSenderUnlessUpdating)
{
    TDspPersistent object;
    TChangeCounter counter;
    object.SetOnChange(TDspNotifyEvent::FromCallable(&counter));

    object.Changed();
    EXPECT_EQ(counter.Count, 1);
    EXPECT_EQ(counter.LastSender, &object);

    // Updates nest: the first Changed below runs at count 2 and the second at count 1, and both
    // are dropped, not stored for later.
    object.BeginUpdate();
    object.BeginUpdate();
    object.Changed();
    object.EndUpdate();
    object.Changed();
    object.EndUpdate();  // back to 0: no catch-up notification
    EXPECT_EQ(counter.Count, 1);

    object.Changed();
    EXPECT_EQ(counter.Count, 2);
}

TEST(TNotifiablePersistent, SetterInsideUpdateRecalculatesSilently)
{
    TButterworthLowPassFilter filter(4);
    TChangeCounter counter;
    filter.SetOnChange(TDspNotifyEvent::FromCallable(&counter));
    // The gain is read before the update so that the test can tell a recalculation from a
    // notification: the update count holds back only the latter.
    const double gainBefore = filter.FilterGain();

    filter.BeginUpdate();
    filter.SetFrequency(5000.0);
    filter.EndUpdate();

    EXPECT_NE(filter.FilterGain(), gainBefore);  // the coefficients follow the setter
    EXPECT_EQ(counter.Count, 0);
}

TEST(TNotifiablePersistent, UnpairedEndUpdateFailsAssertionAndKeepsCount)
{
    TDspPersistent object;
    try
    {
        object.EndUpdate();
        FAIL() << "no assertion";
    }
    catch (const EDspAssertionFailed& e)
    {
        // The line is found by the assertion's text, so moving the assertion does no harm, but
        // rewording it means changing this string too.
        const int line = KSQ_Test::SourceLineOf("dsp/KSQ_Classes.cpp", "KSQ_DSP_ASSERT(FUpdateCount > 0");
        EXPECT_EQ(e.CheckMessage(), "Unpaired TThreadPersistent.EndUpdate");
        EXPECT_EQ(e.Unit(), "KSQ_Classes");
        EXPECT_EQ(e.Line(), line);
        EXPECT_EQ(std::string(e.what()),
                  "Unpaired TThreadPersistent.EndUpdate: Assertion fehlgeschlagen (KSQ_Classes, line " +
                      std::to_string(line) + ")");
    }
    // The check comes before the decrement, so the count stays 0 and does not become -1.
    EXPECT_EQ(object.UpdateCount(), 0);
}

TEST(TNotifiablePersistent, AssignToCopiesNotificationFields)
{
    TDspPersistent source, dest;
    TChangeCounter counter;
    source.SetOnChange(TDspNotifyEvent::FromCallable(&counter));
    source.BeginUpdate();

    dest.Assign(source);
    // The open update is copied along with the event, so dest stays silent until EndUpdate is
    // called on dest itself; ending it on source has no effect there.
    EXPECT_EQ(dest.UpdateCount(), 1);
    EXPECT_EQ(dest.OnChange(), source.OnChange());

    TPlainPersistent unrelated;
    try
    {
        unrelated.Assign(source);
        FAIL() << "assignment accepted";
    }
    catch (const EDspError& e)
    {
        EXPECT_STREQ(e.what(), "Cannot assign a TDspPersistent to a TPlainPersistent");
    }
}

TEST(TDspSampleRatePersistent, AssignToCopiesRateWithoutHook)
{
    TRateProbe source, dest;
    source.SetSampleRate(96000.0);
    dest.Assign(source);
    EXPECT_EQ(dest.SampleRate(), 96000.0);
    // Assignment copies the rate without going through the setter, so anything a derived class
    // computes in the hook is not recomputed by it.
    EXPECT_EQ(dest.HookCalls, 0);
}

TEST(TDspSampleRatePersistent, SetSampleRateCases)
{
    struct TCase
    {
        const char* Name;
        double Value;
        double ExpectedRate;
        int ExpectedHooks;
        bool Throws;
    };
    // The magnitude is taken first and then compared with the current rate, 44100 in a fresh
    // object. So -44100 changes nothing, while -48000 stores 48000 and calls the hook once. Both
    // zeros raise an error and leave rate and hook alone.
    const TCase cases[] = {
        {"Unchanged", 44100.0, 44100.0, 0, false},
        {"NegativeOfCurrent", -44100.0, 44100.0, 0, false},
        {"NegativeTakenByMagnitude", -48000.0, 48000.0, 1, false},
        {"Higher", 96000.0, 96000.0, 1, false},
        {"Zero", 0.0, 44100.0, 0, true},
        {"NegativeZero", -0.0, 44100.0, 0, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A fresh probe for each case keeps the starting rate at 44100 and the counts at 0.
        TRateProbe probe;
        TChangeCounter counter;
        probe.SetOnChange(TDspNotifyEvent::FromCallable(&counter));
        if (c.Throws)
        {
            try
            {
                probe.SetSampleRate(c.Value);
                ADD_FAILURE() << "no error";
            }
            catch (const EDspError& e)
            {
                EXPECT_STREQ(e.what(), "Invalid Samplerate!");
            }
        }
        else
        {
            probe.SetSampleRate(c.Value);
        }
        EXPECT_EQ(probe.SampleRate(), c.ExpectedRate);
        EXPECT_EQ(probe.HookCalls, c.ExpectedHooks);
        EXPECT_EQ(counter.Count, c.ExpectedHooks);  // the default hook notifies once
    }
}

TEST(DspProcessorRegistry, LibraryClassesRegisteredByFormat)
{
    // Tests for exactly one entry, so a class registered twice fails as well as a missing one.
    const auto in = [](const std::vector<TDspPersistentClass>& registry, TDspPersistentClass c) {
        return std::count(registry.begin(), registry.end(), c) == 1;
    };
    for (TDspPersistentClass c : {TLightweightSoftKneeCompressor::DspClass(), TFirstOrderLowcutFilter::DspClass(),
                                  TButterworthLowPassFilter::DspClass()})
    {
        SCOPED_TRACE(c->Name);
        EXPECT_TRUE(in(DspProcessors32(), c));
        EXPECT_TRUE(in(DspProcessors64(), c));
        // Creating an object through the entry shows that factory and name belong together: the
        // object must report the name it is registered under.
        const std::unique_ptr<TDspPersistent> instance = c->CreateInstance();
        EXPECT_STREQ(instance->ClassName(), c->Name);
    }
    // The waveshaper is listed for 64-bit processing alone, so the two registries are not copies
    // of each other.
    EXPECT_TRUE(in(DspProcessors64(), TChebyshevWaveshaper::DspClass()));
    EXPECT_FALSE(in(DspProcessors32(), TChebyshevWaveshaper::DspClass()));
}

TEST(DspProcessorRegistry, DuplicateFailsAssertionAndIsNotAppended)
{
    // Both sizes are taken before the attempts; if they are unchanged at the end, the check ran
    // before the append.
    const std::size_t before32 = DspProcessors32().size();
    const std::size_t before64 = DspProcessors64().size();
    try
    {
        RegisterDspProcessor32(TButterworthLowPassFilter::DspClass());
        ADD_FAILURE() << "duplicate accepted";
    }
    catch (const EDspAssertionFailed& e)
    {
        // Each registry has a check of its own.
        const int line = KSQ_Test::SourceLineOf("dsp/KSQ_Classes.cpp", "KSQ_DSP_ASSERT(!Registered(Registry32()");
        EXPECT_EQ(std::string(e.what()),
                  "Processor class already registered: Assertion fehlgeschlagen (KSQ_Classes, line " +
                      std::to_string(line) + ")");
    }
    try
    {
        // This form takes a list, and its duplicate is reported from the 64-bit registry's own
        // assertion, hence the second line lookup.
        RegisterDspProcessors64({TChebyshevWaveshaper::DspClass()});
        ADD_FAILURE() << "duplicate accepted";
    }
    catch (const EDspAssertionFailed& e)
    {
        const int line = KSQ_Test::SourceLineOf("dsp/KSQ_Classes.cpp", "KSQ_DSP_ASSERT(!Registered(Registry64()");
        EXPECT_EQ(std::string(e.what()),
                  "Processor class already registered: Assertion fehlgeschlagen (KSQ_Classes, line " +
                      std::to_string(line) + ")");
    }
    EXPECT_EQ(DspProcessors32().size(), before32);
    EXPECT_EQ(DspProcessors64().size(), before64);
}

TEST(DspProcessorRegistry, RegisterReturnsNewCount)
{
    // The registry is given the address of this entry and outlives the test, so the entry has to
    // be static. Its factory returns a null pointer, so it serves for counting and not for
    // creating objects.
    static const TDspPersistentClassInfo kExtra{"TExtra", [] { return std::unique_ptr<TDspPersistent>(); }};
    const auto before = static_cast<std::int32_t>(DspProcessors32().size());
    EXPECT_EQ(RegisterDspProcessor32(&kExtra), before + 1);
}
