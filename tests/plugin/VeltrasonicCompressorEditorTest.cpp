// The plug-in's editor on the headless back-end, opened through the dispatcher of an in-process module
// bound to the fake host: opening shows the module's values and writes none back, gestures write
// parameters and automation, host automation and program changes reach the controls once the editor's
// thread takes the pending bits (at effEditIdle or a timer tick, never from the writing thread), the meter
// follows the processed audio, and closing and reopening leaves nothing behind.
#include "plugin/VeltrasonicCompressorDM.h"

#include "gui/VeltrasonicCompressorGUI.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "support/KSQ_EditorRendering.h"
#include "support/KSQ_FakeHost.h"
#include "support/KSQ_Sanitizers.h"
#include "support/KSQ_TestRounds.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
using TDM = TVeltrasonicCompressorDataModule;
using TFm = TFmVeltrasonicCompressor;
using KSQ_Test::TFakeHost;

// Gives each test a two-channel module, already opened and resumed through its effect record, and
// a host window to embed the editor in. The editor itself is not opened here, so a test can act on
// the module first.
class PluginEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake host is one shared instance, so what an earlier test logged must go before the
        // new module makes its first call.
        TFakeHost::Reset();
        SetWindowBackend(&Backend);
        Effect = VstModuleMain(&KSQ_Test::FakeHostCallback, &CreateModule<TDM>);
        ASSERT_NE(Effect, nullptr);
        // The channel count must be set before effOpen, because opening chooses the process
        // handlers from it. The sample rate is sent first too, as open reads the current rate.
        Effect->numInputs = Effect->numOutputs = 2;
        Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(effSetBlockSize, 0, 512);
        Dispatch(effOpen);
        Dispatch(effMainsChanged, 0, 1);
        HostWindow = Backend.CreateHostWindow(860, 186);
    }

    // Runs even when the assertion in SetUp failed, hence the null check. Several tests end with
    // the editor still open, so the module is closed while Backend is still installed.
    void TearDown() override
    {
        if (Effect != nullptr)
            Dispatch(effClose);
        // Backend is a member of the fixture and is destroyed after this method, so the registered
        // pointer to it must be dropped first.
        SetWindowBackend(nullptr);
    }

    // Calls through the function pointer in the effect record, the way a host does, so the tests
    // cover the dispatcher and not just the module's methods.
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return Effect->Dispatcher(Effect, opcode, index, value, ptr, opt);
    }
    // The static cast holds because SetUp hands CreateModule<TDM> to VstModuleMain, which makes
    // the object behind User a TDM.
    TDM& Module() const { return *static_cast<TDM*>(Effect->User); }
    // Gives null while no editor is open. A form fetched before effEditClose must not be used
    // afterwards; call this again after reopening.
    TFm* Editor() const { return dynamic_cast<TFm*>(Module().EditorForm()); }
    VstIntPtr OpenEditor() { return Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(HostWindow)); }
    /** Host automation: the normalised value through the record's setParameter entry. */
    void Automate(VstInt32 index, float real)
    {
        // The value is given in the parameter's own unit, for example -25 for a threshold in dB,
        // and normalised here for the record's entry.
        Effect->SetParameter(Effect, index, Module().ParameterToNormalized(index, real));
    }
    // Counts the parameter changes the module reported to the host. Values sent with Automate come
    // from the host and do not add to it.
    std::size_t Automations() const { return TFakeHost::Instance().Automations.size(); }

    THeadlessBackend Backend;
    TVSTEffect* Effect = nullptr;
    std::uintptr_t HostWindow = 0;
};

TEST_F(PluginEditorTest, OpeningShowsTheValuesAndWritesNoneBack)
{
    // Release below the knob's range: the knob shows its minimum, the parameter stays, the host hears
    // nothing (before the mend: 0.1 ms written back and reported, up to five reports per open).
    Automate(TDM::kRelease, 0.05f);
    // Fatal on purpose: if the module had not kept the value below the knob's range, the rounds
    // below would prove nothing.
    ASSERT_FLOAT_EQ(Module().ParameterValue(TDM::kRelease), 0.05f);
    TFakeHost::Instance().Automations.clear();
    // Repeated because a value written back while opening, idling or closing would show up in the
    // next round as well.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(OpenEditor(), 1);
        TFm* editor = Editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->DialRelease->Position(), 0.1f);
        // The text comes from the parameter, not from the knob: 0.05 ms reads as 50 microseconds,
        // while the knob's position of 0.1 would read as 100.
        EXPECT_EQ(editor->LbReleaseValue->Caption(), "50 \xB5s");
        Dispatch(effEditIdle);
        Backend.AdvanceTime(100);
        EXPECT_FLOAT_EQ(Module().ParameterValue(TDM::kRelease), 0.05f);
        EXPECT_EQ(Automations(), 0u);
        EXPECT_EQ(Dispatch(effEditClose), 0);
    }
    // Host automation below the knob's range while the editor is open: the same.
    ASSERT_EQ(OpenEditor(), 1);
    // Moves the knob well away from its minimum first, so that the next automation has to bring it
    // back to 0.1.
    Automate(TDM::kRelease, 300.0f);
    Dispatch(effEditIdle);
    EXPECT_FLOAT_EQ(Editor()->DialRelease->Position(), 300.0f);
    Automate(TDM::kRelease, 0.05f);
    Dispatch(effEditIdle);
    Backend.AdvanceTime(100);
    EXPECT_EQ(Editor()->DialRelease->Position(), 0.1f);
    EXPECT_FLOAT_EQ(Module().ParameterValue(TDM::kRelease), 0.05f);
    EXPECT_EQ(Automations(), 0u);
}

TEST_F(PluginEditorTest, ReadOutsShowTheHostsTexts)
{
    struct TCase
    {
        VstInt32 Index;
        float Value;
        const char* Caption;
    };
    // The unit follows the size of a time: 0.01 ms is shown in microseconds, 15 in milliseconds
    // and 1500 as 1.5 s.
    const TCase cases[] = {
        {TDM::kAttack, 15.0f, "15 ms"},      {TDM::kAttack, 0.01f, "10 \xB5s"}, {TDM::kRelease, 1500.0f, "1.5 s"},
        {TDM::kThreshold, -10.0f, "-10 dB"}, {TDM::kKnee, 2.5f, "2.5 dB"},      {TDM::kOutputGain, 6.5f, "6.5 dB"},
    };
    ASSERT_EQ(OpenEditor(), 1);
    TFm& editor = *Editor();
    // Indexed by parameter number. The ratio has buttons and no read-out, so its slot is null and
    // the cases above must not name it.
    TGuiLabel* const readOuts[TDM::kParameterCount] = {editor.LbAttackValue,    editor.LbReleaseValue,
                                                       editor.LbThresholdValue, nullptr,
                                                       editor.LbKneeValue,      editor.LbMakeUpGainValue};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Caption);
        Module().SetParameterValue(c.Index, c.Value);
        Dispatch(effEditIdle);
        EXPECT_EQ(readOuts[c.Index]->Caption(), c.Caption);
    }
}

TEST_F(PluginEditorTest, HostAutomationAndProgramsReachTheControlsOnTheEditorsThread)
{
    ASSERT_EQ(OpenEditor(), 1);
    TFm& editor = *Editor();
    Automate(TDM::kThreshold, -25.0f);
    Automate(TDM::kOutputGain, 12.0f);
    // Still the start-up threshold: the write has only marked a pending bit, which the editor
    // takes at the next idle or tick.
    EXPECT_EQ(editor.DialThreshold->Position(), -10.0f);  // not from the writing call itself
    Dispatch(effEditIdle);
    EXPECT_FLOAT_EQ(editor.DialThreshold->Position(), -25.0f);
    EXPECT_EQ(editor.LbThresholdValue->Caption(), "-25 dB");
    EXPECT_FLOAT_EQ(editor.DialMakeUpGain->Position(), 12.0f);

    Automate(TDM::kKnee, 4.0f);
    Backend.AdvanceTime(TFm::kTimerIntervalMs);  // the timer takes them too
    EXPECT_FLOAT_EQ(editor.DialKnee->Position(), 4.0f);

    Dispatch(effSetProgram, 0, 7);  // "Heavy Compression"
    Dispatch(effEditIdle);
    EXPECT_FLOAT_EQ(editor.DialAttack->Position(), 16.0f);
    EXPECT_FLOAT_EQ(editor.DialRelease->Position(), 78.0f);
    EXPECT_FLOAT_EQ(editor.DialThreshold->Position(), -24.0f);
    EXPECT_FLOAT_EQ(editor.DialKnee->Position(), 1.8f);
    EXPECT_FLOAT_EQ(editor.DialMakeUpGain->Position(), 19.0f);
    // Program 7 has a ratio of 20, which lights button E. Button B stands for the start-up ratio
    // of 4 and must go dark.
    EXPECT_EQ(editor.SwRatioE->GlyphNr(), 1);
    EXPECT_EQ(editor.SwRatioB->GlyphNr(), 0);
    // Taking the bits clears them, so zero here shows that the editor's idle call has already
    // collected the whole program change.
    EXPECT_EQ(Module().TakePendingEditorUpdates(), 0u);
}

TEST_F(PluginEditorTest, GesturesWriteParametersAndAutomation)
{
    ASSERT_EQ(OpenEditor(), 1);
    TFm& editor = *Editor();
    TFakeHost::Instance().Automations.clear();
    const TGuiDial& attack = *editor.DialAttack;
    // Mouse positions are relative to the editor, so the knob's own offset is added to reach a
    // point inside it.
    const int x = attack.Left() + 30, y = attack.Top() + 23;
    Backend.SendMouseDown(editor, TMouseButton::mbLeft, 0, x, y);
    Backend.SendMouseMove(editor, ssLeft, x, y - 60);
    Backend.SendMouseUp(editor, TMouseButton::mbLeft, 0, x, y - 60);
    const float position = attack.Position();
    // The drag starts from the start-up attack of 15 ms, and moving up raises it. How far is left
    // open; the checks below compare with the position reached.
    EXPECT_GT(position, 15.0f);
    EXPECT_EQ(Module().ParameterValue(TDM::kAttack), position);
    EXPECT_EQ(Module().SignalPath().Compressor()->Attack(), static_cast<double>(position));
    // A reference to the live log, not a copy, so the clear() before the ratio click empties what
    // is read through this name too.
    const auto& automations = TFakeHost::Instance().Automations;
    ASSERT_FALSE(automations.empty());
    // A drag may report once per move, so just the last report is compared, and it must carry the
    // final position.
    EXPECT_EQ(automations.back().Index, TDM::kAttack);
    EXPECT_EQ(automations.back().Value, Module().ParameterToNormalized(TDM::kAttack, position));

    // A ratio button: one write, one report.
    TFakeHost::Instance().Automations.clear();
    Backend.AdvanceTime(600);
    Backend.SendClick(editor, TMouseButton::mbLeft, 0, editor.SwRatioC->Left() + 20, editor.SwRatioC->Top() + 25);
    EXPECT_EQ(Module().ParameterValue(TDM::kRatio), 8.0f);
    ASSERT_EQ(automations.size(), 1u);
    EXPECT_EQ(automations[0].Index, TDM::kRatio);
    EXPECT_EQ(editor.SwRatioB->GlyphNr(), 0);  // the start-up ratio 4 was lit
    Dispatch(effEditIdle);
    // The click's own write must not come back as a second one when the editor takes its pending
    // updates.
    EXPECT_EQ(automations.size(), 1u);
}

/** The calls of the host log from position `from` on, as "automate 2", "begin 2", "end 2", "display";
    other requests are left out. */
std::vector<std::string> GestureCalls(std::size_t from = 0)
{
    std::vector<std::string> calls;
    const auto& log = TFakeHost::Instance().Calls;
    // Callers pass the log's size from before an action as the start, so the result holds just
    // what that action caused, in log order. A start at the end of the log gives an empty list.
    for (std::size_t i = from; i < log.size(); ++i)
    {
        const KSQ_Test::THostCall& c = log[i];
        const std::string index = std::to_string(c.Index);
        if (c.Opcode == amAutomate)
            calls.push_back("automate " + index);
        else if (c.Opcode == amBeginEdit)
            calls.push_back("begin " + index);
        else if (c.Opcode == amEndEdit)
            calls.push_back("end " + index);
        else if (c.Opcode == amUpdateDisplay)
            calls.push_back("display");
    }
    return calls;
}

/** Runs of "automate i" collapse to one (a drag writes once per move). */
std::vector<std::string> Collapsed(std::vector<std::string> calls)
{
    // Two neighbours merge only if they are equal and start with "automate". So begin 2, automate
    // 2, automate 2, end 2 becomes begin 2, automate 2, end 2, while a doubled begin or end stays
    // and fails the comparison.
    calls.erase(
        std::unique(calls.begin(), calls.end(),
                    [](const std::string& a, const std::string& b) { return a == b && a.rfind("automate", 0) == 0; }),
        calls.end());
    return calls;
}

TEST_F(PluginEditorTest, FromLoadToTheFirstGestureTheHostHearsNoAutomation)
{
    // SetUp loaded, set up, opened and resumed the module; a host then starts processing, picks a
    // program and opens the editor.
    Dispatch(effStartProcess);
    Dispatch(effSetProgram, 0, 7);
    ASSERT_EQ(OpenEditor(), 1);
    Dispatch(effEditIdle);
    Backend.AdvanceTime(100);
    // Read from the start of the log, so calls made during SetUp would show here as well.
    EXPECT_EQ(GestureCalls(), (std::vector<std::string>{"display"}));  // the program change, once
    EXPECT_FLOAT_EQ(Module().ParameterValue(TDM::kThreshold), -24.0f);
    EXPECT_FLOAT_EQ(Module().SignalPath().Compressor()->Threshold_dB(), -24.0);
    // Another program with the editor open: one redraw request, no automation.
    std::size_t mark = TFakeHost::Instance().Calls.size();
    Dispatch(effSetProgram, 0, 2);
    Dispatch(effEditIdle);
    EXPECT_EQ(GestureCalls(mark), (std::vector<std::string>{"display"}));

    // The first gesture, a wheel notch on the threshold: begin, the value, end.
    mark = TFakeHost::Instance().Calls.size();
    TFm& editor = *Editor();
    const TGuiDial& threshold = *editor.DialThreshold;
    // No button is held during a wheel notch, so there is no press or release to mark the
    // gesture's limits; the notch has to bring its own begin and end.
    Backend.SendMouseWheel(editor, 0, 1, threshold.Left() + 30, threshold.Top() + 23);
    EXPECT_EQ(GestureCalls(mark), (std::vector<std::string>{"begin 2", "automate 2", "end 2"}));
}

TEST_F(PluginEditorTest, EveryGestureIsOneBeginAndOneEndAroundItsAutomation)
{
    ASSERT_EQ(OpenEditor(), 1);
    TFm& editor = *Editor();
    const TGuiDial& t = *editor.DialThreshold;
    // Plain numbers, so they stay usable for the click after the editor has been closed and opened
    // again.
    const int x = t.Left() + 30, y = t.Top() + 23;
    using TCalls = std::vector<std::string>;
    struct TCase
    {
        const char* Name;
        // Runs once, from the loop below and not while the table is built. It captures the form
        // and the point by reference, so both must still exist at that time.
        std::function<void()> Gesture;
        TCalls Expected;
    };
    const TCase cases[] = {
        {"Drag",
         [&] {
             Backend.SendMouseDown(editor, TMouseButton::mbLeft, 0, x, y);
             // Five moves of 3 pixels each may write up to five values; the expected list names
             // them once because the calls are collapsed before comparing.
             for (int i = 1; i <= 5; ++i)
                 Backend.SendMouseMove(editor, ssLeft, x, y - 3 * i);
             Backend.SendMouseUp(editor, TMouseButton::mbLeft, 0, x, y - 15);
         },
         {"begin 2", "automate 2", "end 2"}},
        {"ShiftDragAtTheMinimum",
         [&] {
             // Sent after the log position was taken, but a value coming from the host is not
             // reported back, so it adds nothing to the expected calls. -40 dB is the lowest
             // threshold.
             Automate(TDM::kThreshold, -40.0f);
             Dispatch(effEditIdle);
             Backend.SendMouseDown(editor, TMouseButton::mbLeft, ssShift, x, y);
             Backend.SendMouseMove(editor, ssLeft | ssShift, x, y - 1);
             Backend.SendMouseUp(editor, TMouseButton::mbLeft, ssShift, x, y - 1);
         },
         {"begin 2", "automate 2", "end 2"}},
        {"RightDrag",
         [&] {
             // Moves sideways, where the left-button drag moves up; the right button has its own
             // direction and still makes one gesture.
             Backend.SendMouseDown(editor, TMouseButton::mbRight, 0, x, y);
             Backend.SendMouseMove(editor, ssRight, x + 20, y);
             Backend.SendMouseUp(editor, TMouseButton::mbRight, 0, x + 20, y);
         },
         {"begin 2", "automate 2", "end 2"}},
        {"CtrlClickResetsToTheStartupValue",
         [&] { Backend.SendClick(editor, TMouseButton::mbLeft, ssCtrl, x, y); },
         {"begin 2", "automate 2", "end 2"}},
        {"AThousandNotchesInOneMessage",
         [&] { Backend.SendMouseWheel(editor, 0, 1000, x, y); },
         {"begin 2", "automate 2", "end 2"}},
        {"RatioButton",
         [&] {
             // Parameter 3 is the ratio, so this case expects its calls under another index than
             // the threshold's 2.
             Backend.SendClick(editor, TMouseButton::mbLeft, 0, editor.SwRatioA->Left() + 20,
                               editor.SwRatioA->Top() + 25);
         },
         {"begin 3", "automate 3", "end 3"}},
        {"EditorClosedMidDrag",
         [&] {
             // No button release is sent: closing the editor has to end the gesture, or the host
             // would be left with an open begin. This case stands last because the lambdas refer
             // to the form that it closes.
             Backend.SendMouseDown(editor, TMouseButton::mbLeft, 0, x, y);
             Backend.SendMouseMove(editor, ssLeft, x, y - 30);
             Dispatch(effEditClose);
         },
         {"begin 2", "automate 2", "end 2"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        if (Editor() == nullptr)
        {
            ASSERT_EQ(OpenEditor(), 1);
        }
        // Puts the threshold back to -25 dB before each case, so a gesture has room to move either
        // way and the reset to -10 is a real change.
        Automate(TDM::kThreshold, -25.0f);
        Dispatch(effEditIdle);
        Backend.AdvanceTime(600);
        // Taken after the automation and the idle call, so the preparation is not counted as part
        // of the gesture.
        const std::size_t mark = TFakeHost::Instance().Calls.size();
        c.Gesture();
        EXPECT_EQ(Collapsed(GestureCalls(mark)), c.Expected);
    }
    // Left by the RatioButton case: button A sets a ratio of 2, and the closing drag after it
    // moves the threshold alone.
    EXPECT_EQ(Module().ParameterValue(TDM::kRatio), 2.0f);
    ASSERT_EQ(OpenEditor(), 1);
    // Uses the newly opened form, since the earlier reference belongs to the closed one.
    Backend.SendClick(*Editor(), TMouseButton::mbLeft, ssCtrl, x, y);
    EXPECT_EQ(Module().ParameterValue(TDM::kThreshold), -10.0f);  // the module's start-up value
}

TEST_F(PluginEditorTest, TheEditorsGestureCallsPairPerParameter)
{
    // Straight through the editor interface, as a form gone wrong might call it: the host still sees
    // one begin before one end.
    const std::size_t mark = TFakeHost::Instance().Calls.size();
    // An end without a begin is dropped. Of the calls that follow, the second begin and the second
    // end for the knee (4) are dropped too, while the attack (0) overlaps the knee and keeps its
    // own pair.
    Module().EditorEndEdit(TDM::kKnee);
    Module().EditorBeginEdit(TDM::kKnee);
    Module().EditorBeginEdit(TDM::kKnee);
    Module().EditorBeginEdit(TDM::kAttack);
    Module().EditorEndEdit(TDM::kKnee);
    Module().EditorEndEdit(TDM::kKnee);
    Module().EditorEndEdit(TDM::kAttack);
    // Neither index names a parameter: the valid ones run from 0 to 5, and kParameterCount is 6.
    // Nothing may reach the host for them.
    Module().EditorBeginEdit(-1);
    Module().EditorEndEdit(TDM::kParameterCount);
    EXPECT_EQ(GestureCalls(mark), (std::vector<std::string>{"begin 4", "begin 0", "end 4", "end 0"}));
}

TEST_F(PluginEditorTest, TheNeedleFollowsTheProcessedAudio)
{
    ASSERT_EQ(OpenEditor(), 1);
    TFm& editor = *Editor();
    // One tick lets the meter take the published gain reduction, which is 0 dB before audio has
    // run.
    Backend.AdvanceTime(TFm::kTimerIntervalMs);
    EXPECT_EQ(editor.GuiVUMeter->LastGlyph(), 44);  // at rest
    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    float* ins[2] = {left.data(), right.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    for (int block = 0; block < 40; ++block)
    {
        // The phase runs on across blocks, so the sine has no jumps. Its peak of 0.9 is about 0.9
        // dB below full scale, well over the start-up threshold of -10 dB.
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.9f * static_cast<float>(std::sin(0.05 * static_cast<double>(block * 512 + i)));
        Effect->Process32Replacing(Effect, ins, outs, 512);
        Backend.AdvanceTime(TFm::kTimerIntervalMs);
    }
    EXPECT_LT(Module().PublishedGainReduction_dB(), -3.0f);
    // The glyph number falls as the gain reduction grows, from 44 at rest.
    EXPECT_LT(editor.GuiVUMeter->LastGlyph(), 30);
}

TEST_F(PluginEditorTest, AutomationFromAnotherThreadNeverTouchesTheEditor)
{
    // The writer only marks pending bits; the editor's thread meanwhile ticks and idles. Under the
    // thread sanitizer a control touched from the writer would show as a race.
    ASSERT_EQ(OpenEditor(), 1);
    TFm& editor = *Editor();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even steps write the threshold and odd ones the attack. Step 2000 is even, so the last
        // threshold written is -30; the line after the loop fixes the last attack at 40.
        for (int i = 0; i <= 2000; ++i)
            Automate(i % 2 == 0 ? TDM::kThreshold : TDM::kAttack, i == 2000 ? -30.0f : -5.0f - 0.01f * (i % 100));
        Automate(TDM::kAttack, 40.0f);
        done.store(true);
    });
    // Keeps the editor reading pending bits for as long as the writer runs, so the two threads
    // really overlap.
    while (!done.load())
    {
        Dispatch(effEditIdle);
        Backend.AdvanceTime(TFm::kTimerIntervalMs);
    }
    writer.join();
    // The writer may finish just after the loop's last idle call, leaving bits pending. Joining
    // first and idling once more makes sure the final values are shown.
    Dispatch(effEditIdle);
    EXPECT_FLOAT_EQ(editor.DialThreshold->Position(), -30.0f);
    EXPECT_FLOAT_EQ(editor.DialAttack->Position(), 40.0f);
}

TEST_F(PluginEditorTest, CloseAndReopenManyTimesLeavesNothingBehind)
{
#ifdef __GLIBC__
    // Bytes handed out by the C library's allocator and not yet freed. The other branch defines
    // the same two names, so the test builds without glibc and skips the memory check.
    const auto inUse = [] { return mallinfo2().uordblks; };
    constexpr bool kMeasured = !KSQ_TEST_SANITIZED_ALLOCATOR;  // the sanitizers' allocators keep their own books
#else
    const auto inUse = [] { return std::size_t{0}; };
    constexpr bool kMeasured = false;
#endif
    const int windows = Backend.WindowCount();
    // Warm-up rounds, so that memory allocated once and then kept is already counted in the
    // starting figure.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_EQ(OpenEditor(), 1);
        Dispatch(effEditClose);
    }
    const int rounds = KSQ_Test::Rounds(200);
    const std::size_t before = inUse();
    for (int i = 0; i < rounds; ++i)
    {
        ASSERT_EQ(OpenEditor(), 1);
        Backend.AdvanceTime(TFm::kTimerIntervalMs);
        Dispatch(effEditIdle);
        Dispatch(effEditClose);
    }
    const std::size_t after = inUse();
    std::printf("bytes in use after 20 opens: %zu, after %d more: %zu\n", before, rounds, after);
    // Compared with the count from before the first opening, which already includes the host's
    // window.
    EXPECT_EQ(Backend.WindowCount(), windows);
    EXPECT_EQ(Backend.RunningTimers(), 0);
    EXPECT_EQ(Module().EditorForm(), nullptr);
    if (kMeasured)
    {
        // The sizes are unsigned, so a drop is taken as 0 instead of wrapping to a huge number.
        // The limit covers the whole run: over 200 rounds, a leak of 328 bytes a round (65,600 in
        // all) would exceed its 65,536.
        EXPECT_LT(after > before ? after - before : 0, std::size_t{64 * 1024}) << before << " -> " << after;
    }
}
TEST_F(PluginEditorTest, TheHeadlessRenderingOfAStateIsWhatAnOpenEditorShows)
{
    KSQ_Test::TEditorState state;
    // In parameter order: attack, release, threshold, ratio, knee, output gain.
    state.Values = {0.05f, 1500.0f, -24.0f, 2.5f, 1.8f, 19.0f};
    TBitmap rendered;
    KSQ_Test::RenderEditorHeadless(state, rendered);
    ASSERT_EQ(rendered.Width(), 860);
    ASSERT_EQ(rendered.Height(), 186);

    SetWindowBackend(&Backend);  // the rendering put the default back
    // Set before the editor opens, so the controls take these values from the module while
    // opening.
    for (VstInt32 i = 0; i < TDM::kParameterCount; ++i)
        Module().SetParameterValue(i, state.Values[static_cast<std::size_t>(i)]);
    ASSERT_EQ(OpenEditor(), 1);
    // The needle depends on the ticks it has had, so the open editor gets the number that the
    // state carries.
    for (int t = 0; t < state.Ticks; ++t)
    {
        Backend.AdvanceTime(TFm::kTimerIntervalMs);
        Dispatch(effEditIdle);
    }
    // Each comparison adds 0 or 1, so this counts unequal pixels among all 860 x 186; a single one
    // fails the test.
    int differing = 0;
    for (int y = 0; y < 186; ++y)
        for (int x = 0; x < 860; ++x)
            differing += rendered.Pixel(x, y) != Backend.PresentedPixel(*Editor(), x, y);
    EXPECT_EQ(differing, 0);

    TBitmap other;
    // Changes nothing but the threshold, from -24 to 0 dB. The check below shows that the
    // renderings follow the state, which two equally blank pictures would not.
    state.Values[TDM::kThreshold] = 0.0f;
    KSQ_Test::RenderEditorHeadless(state, other);
    int knobPixels = 0;
    // A box of 60 by 46 pixels, 2,760 in all, of which more than 20 must differ.
    for (int y = 49; y < 95; ++y)
        for (int x = 243; x < 303; ++x)
            knobPixels += rendered.Pixel(x, y) != other.Pixel(x, y);
    EXPECT_GT(knobPixels, 20);  // the threshold knob shows another frame
}
}  // namespace
