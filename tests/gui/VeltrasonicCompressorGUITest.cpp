// The compressor's editor form on the headless back-end, with a module of the test's own behind the
// form's module interface: the layout its description gives, the meter's frames and smoothing, the ratio
// buttons, the web-address clicks, what the timer and activation do, that showing a value never writes
// it, the rendering the X11 back-end's screenshot is compared with, and the decoded pictures that every
// editor of the process shares.
#include "gui/VeltrasonicCompressorGUI.h"

#include "gui/KSQ_GuiSharedPictures.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "platform/KSQ_PngImage.h"
#include "platform/KSQ_Resources.h"
#include "platform/KSQ_WebAddress.h"
#include "plugin/VeltrasonicCompressorParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
using TFm = TFmVeltrasonicCompressor;

/** A module as the form sees it: values, texts in "%g" with fixed labels, the plug-in's ranges and
    start-up values, pending bits and published readings the test sets, and a record of every write and
    of the gesture calls in order ("begin 2", "write 2", "end 2"). */
class TFakeEditorModule : public TComponent, public TVeltrasonicCompressorEditorModule
{
public:
    // The module has no owner, so the test frees it. The form is created with the module as its
    // owner and goes with it.
    TFakeEditorModule() : TComponent(nullptr) {}

    // The plug-in's start-up values (the form is shown as a freshly opened module has it).
    std::array<float, VeltrasonicCompressorParameters::kParameterCount> Values =
        std::to_array(VeltrasonicCompressorParameters::kStartupValues);
    float GainReduction_dB = 0.0f;
    // Kept apart from Values because the form can read the gain through a method of its own;
    // Automate keeps the two equal.
    float MakeUpGain_dB = VeltrasonicCompressorParameters::kStartupValues[kEditorOutputGain];
    // One bit per parameter index: a change of the ratio, index 3, sets bit value 8.
    std::uint32_t Pending = 0;
    int Channels = 2;
    std::vector<std::pair<int, float>> Writes;
    std::vector<std::string> Calls;

    /** Sets a value as host automation would: stored and marked, nothing else. */
    void Automate(int index, float value)
    {
        // The value is stored as it comes, without clamping, so a test can hand the form 1000 ms,
        // -80 dB or a NaN.
        Values[index] = value;
        if (index == kEditorOutputGain)
            MakeUpGain_dB = value;
        // Or-ing keeps the bits of earlier changes, so several parameters set between two ticks
        // all reach the form on the next one.
        Pending |= 1u << index;
    }

    float EditorParameterValue(int index) const override { return Values[index]; }
    void EditorWriteParameter(int index, float value) override
    {
        // The write is recorded first and then stored as automation would be. It therefore leaves
        // a pending bit too, and the form's next tick meets its own write again; the tests check
        // that this causes no second write.
        Writes.push_back({index, value});
        Calls.push_back("write " + std::to_string(index));
        Automate(index, value);
    }
    float EditorClampToRange(int index, float value) const override
    {
        // One row per parameter index: attack, release, threshold, ratio, knee, output gain. The
        // index is not checked and must be 0 to 5. Release starts at 0.05 here but at 0.1 on the
        // knob, so a valid module value can lie below what the knob can show.
        constexpr float kRanges[][2] = {{0.01f, 500.0f}, {0.05f, 2000.0f}, {-40.0f, 10.0f},
                                        {0.01f, 100.0f}, {0.0f, 10.0f},    {0.0f, 40.0f}};
        // The negated comparison also catches a NaN, which compares false with everything and so
        // becomes the lower bound: a NaN ratio gives 0.01. Written as value < minimum, the test
        // would let the NaN through both comparisons.
        if (!(value >= kRanges[index][0]))
            return kRanges[index][0];
        return value > kRanges[index][1] ? kRanges[index][1] : value;
    }
    float EditorStartupValue(int index) const override
    {
        return VeltrasonicCompressorParameters::kStartupValues[index];
    }
    void EditorBeginEdit(int index) override { Calls.push_back("begin " + std::to_string(index)); }
    void EditorEndEdit(int index) override { Calls.push_back("end " + std::to_string(index)); }
    int EditorChannelCount() const override { return Channels; }
    std::string EditorParameterDisplay(int index) const override
    {
        char text[32];
        // "%g" drops trailing zeros and keeps up to six significant digits, so 100.0f reads "100"
        // and 0.05f reads "0.05"; the captions expected below depend on this.
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(Values[index]));
        return text;
    }
    std::string EditorParameterLabel(int index) const override
    {
        // Relies on the index order: attack and release come first and are times, the ratio has no
        // unit, and the rest are levels.
        return index <= kEditorRelease ? "ms" : index == kEditorRatio ? "" : "dB";
    }
    float PublishedGainReduction_dB() const noexcept override { return GainReduction_dB; }
    float PublishedMakeUpGain_dB() const noexcept override { return MakeUpGain_dB; }
    // Returns the bits and clears them in one step, so a change is handed over once. The tests
    // read Pending directly when they want to look without taking.
    std::uint32_t TakePendingEditorUpdates() noexcept override { return std::exchange(Pending, 0u); }
};

/** The form owned by the fake module, embedded in a host window of the headless back-end and shown,
    as effEditOpen leaves it. */
class EditorFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The back-end is in place before the form is created and is taken away only after the
        // form is freed, so the form has one to call for its whole life.
        SetWindowBackend(&Backend);
        Module = new TFakeEditorModule;
        Form = static_cast<TFm*>(CreateForm<TFm>(Module));
        Form->ParentTo(Backend.CreateHostWindow(TFm::kClientWidth, TFm::kClientHeight));
        Form->Show();
        // Runs the first paints, so a test starts from a form that has already drawn itself.
        Backend.ProcessMessages();
    }

    void TearDown() override
    {
        // Several tests call TearDown in their middle to start afresh. They must then set Module
        // to a new object, because the test framework calls TearDown once more after the test body
        // and would otherwise free the same module twice.
        TComponent::Free(Module);  // and the form it owns
        SetWindowBackend(nullptr);
    }

    /** One timer tick (20 ms), then the paints. */
    void Tick() { Backend.AdvanceTime(TFm::kTimerIntervalMs); }

    /** A left click at a form point, far enough in time from the last one not to be a double click. */
    void ClickAt(int x, int y, TMouseButton button = TMouseButton::mbLeft)
    {
        // With the form's timer running, 600 ms also spans 30 of its 20 ms intervals, so changes
        // still pending are taken before the click arrives.
        Backend.AdvanceTime(600);
        Backend.SendClick(*Form, button, 0, x, y);
    }

    // Halves round down: button C at (251, 131), 45 x 50, gives (273, 156). The result is a form
    // point because the controls' parent is the form itself.
    static TPoint CentreOf(const TControl& c) { return {c.Left() + c.Width() / 2, c.Top() + c.Height() / 2}; }

    // Gives the index 0 to 4 of the one lit button, -1 when none is lit and 99 when two or more
    // are, so a button left lit by mistake cannot pass for a valid answer.
    int LitButton() const
    {
        const TGuiSwitch* buttons[5] = {Form->SwRatioA, Form->SwRatioB, Form->SwRatioC, Form->SwRatioD, Form->SwRatioE};
        int lit = -1;
        for (int i = 0; i < 5; ++i)
            if (buttons[i]->GlyphNr() == 1)
                lit = lit == -1 ? i : 99;  // two lit buttons are an error of their own
        return lit;
    }

    THeadlessBackend Backend;
    TFakeEditorModule* Module = nullptr;
    TFm* Form = nullptr;
};

// ---- layout ----------------------------------------------------------------------------------------------

TEST_F(EditorFormTest, TheDescriptionLaysOutTheFormAndFormCreateLinksTheStrips)
{
    EXPECT_EQ(Form->ClientWidth(), 860);
    EXPECT_EQ(Form->ClientHeight(), 186);
    EXPECT_EQ(Form->BorderStyle(), TFormBorderStyle::bsNone);
    EXPECT_EQ(Form->Caption, "Veltrasonic Compressor");
    EXPECT_EQ(Form->Color(), clWhite);
    EXPECT_EQ(Form->Timer->Interval(), 20);
    // No activation event has been sent at this point; creating and showing the form is enough to
    // have the timer running.
    EXPECT_TRUE(Backend.TimerRunning(*Form->Timer));

    struct TCase
    {
        const TControl* Control;
        TRect Bounds;
    };
    // The five ratio buttons stand edge to edge, each 45 wide: 161, 206, 251, 296, 341. The meter
    // spans columns 503 to 679, which matters to the credit line clicks further down.
    const TCase bounds[] = {
        {Form->DialAttack, Bounds(83, 49, 60, 46)},       {Form->DialRelease, Bounds(164, 49, 60, 46)},
        {Form->DialThreshold, Bounds(243, 49, 60, 46)},   {Form->DialKnee, Bounds(323, 49, 60, 46)},
        {Form->DialMakeUpGain, Bounds(404, 49, 60, 46)},  {Form->LbAttackValue, Bounds(87, 105, 54, 15)},
        {Form->LbReleaseValue, Bounds(167, 105, 54, 15)}, {Form->LbThresholdValue, Bounds(246, 105, 54, 15)},
        {Form->LbKneeValue, Bounds(327, 105, 54, 15)},    {Form->LbMakeUpGainValue, Bounds(407, 105, 54, 15)},
        {Form->LbRatioValue, Bounds(412, 149, 54, 15)},   {Form->LbLayout, Bounds(712, 124, 80, 13)},
        {Form->SwRatioA, Bounds(161, 131, 45, 50)},       {Form->SwRatioB, Bounds(206, 131, 45, 50)},
        {Form->SwRatioC, Bounds(251, 131, 45, 50)},       {Form->SwRatioD, Bounds(296, 131, 45, 50)},
        {Form->SwRatioE, Bounds(341, 131, 45, 50)},       {Form->GuiVUMeter, Bounds(503, 4, 177, 177)},
    };
    for (const TCase& c : bounds)
    {
        SCOPED_TRACE(c.Control->Name);
        EXPECT_EQ(c.Control->BoundsRect(), c.Bounds);
        // Being direct children of the form, the controls have positions in form coordinates,
        // which is what the simulated mouse events use.
        EXPECT_EQ(c.Control->Parent(), Form);
    }

    struct TKnob
    {
        TGuiDial* Dial;
        float Min, Max, DefaultPosition, CurveMapping;
    };
    const TKnob knobs[] = {
        // DefaultPosition: the module's start-up value of the knob's parameter (where a reset goes).
        {Form->DialAttack, 0.01f, 500.0f, 15.0f, -1.3f},     {Form->DialRelease, 0.1f, 2000.0f, 75.0f, -1.3f},
        {Form->DialThreshold, -40.0f, 10.0f, -10.0f, -1.8f}, {Form->DialKnee, 0.0f, 10.0f, 2.0f, -0.8f},
        {Form->DialMakeUpGain, 0.0f, 40.0f, 6.0f, -0.8f},
    };
    TGuiDialImageCollectionItem& strip = Form->GuiDialImageList->Items(0);
    // 63 frames of 60 pixels, the width of a knob: 63 * 60 = 3780.
    EXPECT_EQ(strip.DialBitmap().Width(), 3780);
    for (const TKnob& k : knobs)
    {
        SCOPED_TRACE(k.Dial->Name);
        EXPECT_EQ(k.Dial->Min(), k.Min);
        EXPECT_EQ(k.Dial->Max(), k.Max);
        EXPECT_EQ(k.Dial->DefaultPosition(), k.DefaultPosition);
        EXPECT_EQ(k.Dial->CurveMapping(), k.CurveMapping);
        EXPECT_EQ(k.Dial->GlyphCount(), 63);  // 65 in the description, the strip's count once linked
        EXPECT_EQ(k.Dial->DialImageItem(), &strip);
        EXPECT_EQ(k.Dial->PointerAngles().Start(), 225);
        EXPECT_EQ(k.Dial->PointerAngles().Range(), 270);
        // 400 pixels of dragging cover the whole travel, so one pixel is 1/400 of it; the gesture
        // tests below count on this.
        EXPECT_EQ(k.Dial->ScrollRangePixel(), 400.0f);
    }
    // The comparison minds the order: threshold comes first here, although attack is the leftmost
    // knob on the form.
    const std::vector<TCustomGuiStitchedControl*> linkOrder{Form->DialThreshold, Form->DialKnee, Form->DialAttack,
                                                            Form->DialRelease, Form->DialMakeUpGain};
    EXPECT_EQ(strip.LinkedControls(), linkOrder);
    // 45 frames of 177 pixels, the width of the meter: 45 * 177 = 7965.
    EXPECT_EQ(Form->GuiVUMeter->VUMeterBitmap().Width(), 7965);
    EXPECT_EQ(Form->GuiVUMeter->NumGlyphs(), 45);
    // Two frames of 45 pixels: the unlit button, then the lit one.
    EXPECT_EQ(Form->SwRatioE->DialBitmap().Width(), 90);
    EXPECT_EQ(Form->SwRatioE->GlyphCount(), 2);
    EXPECT_EQ(Form->LbAttackValue->Font().PixelHeight(), 9);
    EXPECT_EQ(Form->LbAttackValue->Font().Color(), RGBColor(31, 31, 31));
    EXPECT_TRUE(Form->LbAttackValue->Transparent());
}

// ---- meter -----------------------------------------------------------------------------------------------

TEST(EditorMeterFrames, TheFrameTableWithItsConstantsAsWritten)
{
    struct TCase
    {
        float Value;
        int Frame;
    };
    // Below -9.7 the frame is the reading plus 20, rounded half to even, and at -20 and below it
    // is 0: -15 gives 5. From -9.7 on a steeper line takes over, so the frame jumps from 10 to 12,
    // and at -6.2 it jumps again from 17 to 19. The top result, 45, is one past the last frame of
    // the strip, which the meter shows as frame 44.
    const TCase cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-25.0f, 0},
        {-20.0f, 0},
        {-15.0f, 5},
        {-10.5f, 10},  // 9.5 rounds to the even 10
        {-11.5f, 8},   // 8.5 rounds to the even 8
        {-10.0f, 10},
        {-9.71f, 10},
        {-9.7f, 12},  // 1.66 * -9.7 + 27.66 = 11.558
        {-8.0f, 14},  // 14.38
        {-6.21f, 17},
        {-6.2f, 19},
        {-6.0f, 19},
        // The table's decimals compare as written, not as Singles: the Single nearest -5.9 lies below
        // -5.9 and so still shows frame 19, and so on.
        {-5.9f, 19},
        {-5.89f, 20},
        {-3.0f, 29},
        {-0.1f, 43},
        {-0.09f, 44},
        {-0.06f, 44},
        {-0.05f, 44},
        {-0.049f, 45},
        {0.0f, 45},
        {3.0f, 45},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(TFm::GainReductionFrame(c.Value), c.Frame);
    }
    // Walks the scale in steps of about 0.01 to show that the two jumps leave frames 11 and 18
    // unused. The repeated float addition drifts a little, so the samples also fall beside the
    // table's round decimals.
    for (float v = -20.0f; v < 0.0f; v += 0.01f)
    {
        const int k = TFm::GainReductionFrame(v);
        EXPECT_TRUE(k != 11 && k != 18) << v;
    }
}

// From 0 towards -6 the smoothed value goes -3, -4.5, -5.25 and so on, and the frame is looked up
// from that value, not from the raw reading: -3 shows 29 and -4.5 shows 25.
TEST_F(EditorFormTest, TheMeterHalvesTheDistanceToTheReadingOnEveryTick)
{
    struct TCase
    {
        const char* Name;
        float Reading;
        std::vector<int> Frames;  // the meter's shown frame after each tick; the last one repeats
    };
    // Cases with an empty list skip the tick-by-tick comparison and are checked for their settled
    // frame alone.
    const TCase cases[] = {
        {"Minus6", -6.0f, {29, 25, 22, 20, 20, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19}},
        {"Minus10", -10.0f, {}},
        {"Minus8", -8.0f, {}},
        {"None", 0.0f, {}},
    };
    // Runs parallel to the cases above, so both need the same order and length. A reading of 0
    // looks up frame 45, and the meter shows its last one, 44.
    const int settled[] = {19, 10, 14, 44};
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        // A fresh form is needed because the smoothed value lives in the form and would carry over
        // from the previous case.
        TearDown();
        SetUp();  // a meter starting at 0
        Module->GainReduction_dB = c.Reading;
        for (std::size_t n = 0; n < c.Frames.size(); ++n)
        {
            Tick();
            EXPECT_EQ(Form->GuiVUMeter->LastGlyph(), c.Frames[n]) << "tick " << n + 1;
            // After n + 1 ticks the distance left is 0.5 to the power n + 1: after the second
            // tick, -6 * (1 - 0.25) = -4.5.
            EXPECT_FLOAT_EQ(Form->GainReduction(), c.Reading * (1.0f - std::pow(0.5f, static_cast<float>(n + 1))));
        }
        // Sixty more halvings shrink what is left of the distance far below anything the frame
        // table can tell apart.
        for (int n = 0; n < 60; ++n)
            Tick();
        EXPECT_EQ(Form->GuiVUMeter->LastGlyph(), settled[i]);
    }
}

TEST_F(EditorFormTest, ANonFiniteReadingIsNotSmoothed)
{
    Module->GainReduction_dB = -6.0f;
    Tick();
    Tick();
    // An exact comparison is sound here, since 0, -3 and -4.5 are all held exactly by a float.
    ASSERT_EQ(Form->GainReduction(), -4.5f);
    for (float reading : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(reading);
        // Taking in a NaN or an infinity just once would spoil the smoothed value for good,
        // because halving the distance from there never leads back to a finite number. The form
        // has to skip the reading and keep both its value and its frame.
        Module->GainReduction_dB = reading;
        Tick();
        EXPECT_EQ(Form->GainReduction(), -4.5f);
        EXPECT_EQ(Form->GuiVUMeter->LastGlyph(), 25);
    }
    Module->GainReduction_dB = -6.0f;
    Tick();
    EXPECT_EQ(Form->GainReduction(), -5.25f);  // the smoothing goes on where it was
}

TEST_F(EditorFormTest, ActivationStartsAndStopsTheTimerAndTheMeterContinuesWhereItStopped)
{
    Module->GainReduction_dB = -6.0f;
    // The timer is already running when this arrives, and the single tick that follows still
    // halves the distance just once, to -3.
    Backend.SendActivate(*Form, true);
    EXPECT_TRUE(Backend.TimerRunning(*Form->Timer));
    Tick();
    Backend.SendActivate(*Form, false);
    EXPECT_FALSE(Backend.TimerRunning(*Form->Timer));
    // With the timer stopped, Tick only lets time pass; nothing reads the module.
    for (int n = 0; n < 5; ++n)
        Tick();
    EXPECT_EQ(Form->GainReduction(), -3.0f);  // stood still
    Backend.SendActivate(*Form, true);
    // One tick after the pause brings one halving, -3 to -4.5. The five intervals that passed
    // while inactive are not made up for.
    Tick();
    EXPECT_EQ(Form->GainReduction(), -4.5f);
}

// ---- module to controls ----------------------------------------------------------------------------------

TEST_F(EditorFormTest, ShowingAValueNeverWritesIt)
{
    // Release below the knob's range, and every other value, shown when the editor opens and again after
    // automation: the knob shows the value clamped to its range, the module keeps its own value.
    TearDown();
    SetWindowBackend(&Backend);
    // Built by hand instead of through SetUp, because the values have to be in the module before
    // the form is created and reads them.
    Module = new TFakeEditorModule;
    Module->Values[TFakeEditorModule::kEditorRelease] = 0.05f;
    Module->Values[TFakeEditorModule::kEditorAttack] = 1000.0f;  // above the knob's maximum
    Form = static_cast<TFm*>(CreateForm<TFm>(Module));
    Form->ParentTo(Backend.CreateHostWindow(TFm::kClientWidth, TFm::kClientHeight));
    Form->Show();
    Backend.ProcessMessages();
    EXPECT_EQ(Form->DialRelease->Position(), 0.1f);
    EXPECT_EQ(Form->DialAttack->Position(), 500.0f);
    // The read-out takes the module's own text and label, so it says 0.05 ms while the knob beside
    // it stands at 0.1.
    EXPECT_EQ(Form->LbReleaseValue->Caption(), "0.05 ms");
    EXPECT_EQ(Form->LbAttackValue->Caption(), "1000 ms");

    Module->Automate(TFakeEditorModule::kEditorThreshold, -80.0f);
    Module->Automate(TFakeEditorModule::kEditorKnee, 7.5f);
    Tick();
    EXPECT_EQ(Form->DialThreshold->Position(), -40.0f);
    EXPECT_EQ(Form->DialKnee->Position(), 7.5f);
    EXPECT_EQ(Form->LbThresholdValue->Caption(), "-80 dB");
    // Moving a knob from code must not count as a user's change. If it did, opening the editor
    // would turn the release from 0.05 into the knob's 0.1.
    EXPECT_TRUE(Module->Writes.empty());
    EXPECT_EQ(Module->Values[TFakeEditorModule::kEditorRelease], 0.05f);
}

TEST_F(EditorFormTest, AutomationReachesTheControlsWhenTheTimerTakesThePendingBits)
{
    Module->Automate(TFakeEditorModule::kEditorAttack, 100.0f);
    Module->Automate(TFakeEditorModule::kEditorOutputGain, 6.5f);
    Module->Automate(TFakeEditorModule::kEditorRatio, 12.0f);
    EXPECT_EQ(Form->DialAttack->Position(), 15.0f);  // nothing happens off the editor's tick
    Tick();
    // The tick has taken the bits, so the next one has nothing left to show again.
    EXPECT_EQ(Module->Pending, 0u);
    EXPECT_EQ(Form->DialAttack->Position(), 100.0f);
    EXPECT_EQ(Form->LbAttackValue->Caption(), "100 ms");
    EXPECT_EQ(Form->DialMakeUpGain->Position(), 6.5f);
    EXPECT_EQ(Form->LbMakeUpGainValue->Caption(), "6.5 dB");
    // Index 3 is button D, which stands for 12:1.
    EXPECT_EQ(LitButton(), 3);
    EXPECT_TRUE(Module->Writes.empty());
}

TEST_F(EditorFormTest, RatioButtonsFollowTheRoundedRatio)
{
    struct TCase
    {
        float Ratio;
        int Lit;  // button index A..E, -1 for none
    };
    // The ratio is rounded half to even before it is matched with 2, 4, 8, 12 and 20: 2.5 becomes
    // 2 and lights A, 3.5 becomes 4 and lights B, 19.5 becomes 20 and lights E. Rounding halves
    // upwards would make 2.5 a 3, which no button has.
    const TCase cases[] = {{2.5f, 0},  {3.5f, 1},    {3.0f, -1},
                           {8.0f, 2},  {12.4f, 3},   {19.5f, 4},
                           {1.0f, -1}, {100.0f, -1}, {std::numeric_limits<float>::quiet_NaN(), -1}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Ratio);
        Module->Automate(TFakeEditorModule::kEditorRatio, c.Ratio);
        Tick();
        EXPECT_EQ(LitButton(), c.Lit);
    }
    EXPECT_TRUE(Module->Writes.empty());
}

// ---- controls to module ----------------------------------------------------------------------------------

TEST_F(EditorFormTest, RatioButtonClicksWriteTheirRatioOnceAndUnlightTheOthers)
{
    Module->Automate(TFakeEditorModule::kEditorRatio, 2.0f);
    Tick();
    ASSERT_EQ(LitButton(), 0);
    const TPoint c = CentreOf(*Form->SwRatioC);

    ClickAt(c.X, c.Y);
    // Exactly one write: button A goes dark as a result of this click, and that change of state
    // must not write a ratio of its own.
    EXPECT_EQ(Module->Writes, (std::vector<std::pair<int, float>>{{3, 8.0f}}));
    EXPECT_EQ(LitButton(), 2);
    // This tick takes the pending bit of the form's own write and must leave the same button lit.
    Tick();
    EXPECT_EQ(LitButton(), 2);

    Module->Writes.clear();
    // Clicking the button that is already lit turns it off and writes 1, a ratio for which no
    // button lights.
    ClickAt(c.X, c.Y);
    EXPECT_EQ(Module->Writes, (std::vector<std::pair<int, float>>{{3, 1.0f}}));
    EXPECT_EQ(LitButton(), -1);

    Module->Writes.clear();
    const TPoint e = CentreOf(*Form->SwRatioE);
    ClickAt(e.X, e.Y, TMouseButton::mbRight);  // the right button toggles too
    EXPECT_EQ(Module->Writes, (std::vector<std::pair<int, float>>{{3, 20.0f}}));
    EXPECT_EQ(LitButton(), 4);
}

TEST_F(EditorFormTest, KnobGesturesWriteTheirParameterAndTheReadOutFollowsAtOnce)
{
    const TPoint p = CentreOf(*Form->DialThreshold);
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, 0, p.X, p.Y);
    // 40 pixels upwards is a tenth of the travel, so the threshold rises from its start-up value
    // of -10 dB.
    Backend.SendMouseMove(*Form, ssLeft, p.X, p.Y - 40);
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, p.X, p.Y - 40);
    ASSERT_FALSE(Module->Writes.empty());
    for (const auto& [index, value] : Module->Writes)
        EXPECT_EQ(index, TFakeEditorModule::kEditorThreshold);
    const float position = Form->DialThreshold->Position();
    EXPECT_GT(position, -10.0f);
    EXPECT_EQ(Module->Writes.back().second, position);
    // No tick has run since the drag, so the caption was updated by the gesture itself and not by
    // the timer.
    EXPECT_EQ(Form->LbThresholdValue->Caption(), Module->EditorParameterDisplay(2) + " dB");

    // Moves the gain off its start-up value first, so the reset has something to change; the tick
    // brings the knob there before the click.
    Module->Automate(TFakeEditorModule::kEditorOutputGain, 20.0f);
    Tick();
    Module->Writes.clear();
    const TPoint g = CentreOf(*Form->DialMakeUpGain);
    Backend.AdvanceTime(600);
    Backend.SendClick(*Form, TMouseButton::mbLeft, ssCtrl, g.X, g.Y);  // back to the start-up value, 6 dB
    EXPECT_EQ(Module->Writes, (std::vector<std::pair<int, float>>{{5, 6.0f}}));
    EXPECT_EQ(Form->LbMakeUpGainValue->Caption(), "6 dB");
    Tick();  // the pending bit of its own write changes nothing more
    EXPECT_EQ(Module->Writes.size(), 1u);
}

// Every knob at its minimum, its maximum and its start-up value: the smallest gestures away from the
// end move its travel by their share (a pixel 1/400, with Shift 1/4000, a notch 1/400), and the host
// hears each as a gesture with a write in it, however little the 32-bit value moved.
TEST_F(EditorFormTest, TheSmallestGesturesMoveEveryKnobAndAreReported)
{
    enum TGesture
    {
        kPixel,
        kShiftPixel,
        kNotch
    };
    const TGesture gestures[] = {kPixel, kShiftPixel, kNotch};
    // Indexed by the gesture's enumerator, so its order must match TGesture.
    const double share[] = {1.0 / 400.0, 1.0 / 4000.0, 1.0 / 400.0};
    struct TKnob
    {
        TGuiDial* TFm::*Dial;
        int Index;
    };
    const TKnob knobs[] = {{&TFm::DialAttack, 0},
                           {&TFm::DialRelease, 1},
                           {&TFm::DialThreshold, 2},
                           {&TFm::DialKnee, 4},
                           {&TFm::DialMakeUpGain, 5}};
    for (const TKnob& k : knobs)
    {
        TGuiDial* dial = Form->*k.Dial;
        // The two ends test the steps from the limits of the travel, and the start-up value tests
        // one from within it.
        for (float start : {dial->Min(), dial->Max(), Module->EditorStartupValue(k.Index)})
            for (TGesture g : gestures)
            {
                SCOPED_TRACE(dial->Name + " from " + std::to_string(start) + ", gesture " + std::to_string(g));
                Module->Automate(k.Index, start);
                Tick();
                ASSERT_EQ(dial->Position(), start);
                // Travel is the knob's place along its way, in which equal gestures make equal
                // steps. Position runs through the curve, so the same gesture changes it by
                // different amounts in different places.
                const double before = dial->Travel();
                // A step outwards from an end would be cut off there. At the maximum, up is -1,
                // which turns the notch around and makes the drag go one pixel down instead of up.
                const int up = start == dial->Max() ? -1 : 1;  // away from the end it stands at
                Module->Writes.clear();
                Module->Calls.clear();
                const TPoint p = CentreOf(*dial);
                Backend.AdvanceTime(600);
                if (g == kNotch)
                    Backend.SendMouseWheel(*Form, 0, up, p.X, p.Y);
                else
                {
                    const TShiftState shift = g == kShiftPixel ? TShiftState(ssShift) : TShiftState(0);
                    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, shift, p.X, p.Y);
                    Backend.SendMouseMove(*Form, ssLeft | shift, p.X, p.Y - up);
                    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, shift, p.X, p.Y - up);
                }
                EXPECT_NEAR(dial->Travel() - before, up * share[g], 1e-9);
                const std::string i = std::to_string(k.Index);
                // Even the smallest step, 1/4000 of the travel, must make one complete gesture
                // with a single write inside it.
                EXPECT_EQ(Module->Calls, (std::vector<std::string>{"begin " + i, "write " + i, "end " + i}));
                ASSERT_EQ(Module->Writes.size(), 1u);
                EXPECT_EQ(Module->Writes[0].second, dial->Position());
                Tick();  // the write's own pending bit keeps the travel where the gesture left it
                // Deriving the travel anew from the rounded 32-bit value could lose such a small
                // step, so it is measured again after the tick.
                EXPECT_NEAR(dial->Travel() - before, up * share[g], 1e-9);
            }
    }
}

TEST_F(EditorFormTest, GesturesReachTheModuleAsBeginWritesEnd)
{
    using TCalls = std::vector<std::string>;
    // These points are worked out once and stay good for the later cases, since each new form has
    // the same layout. The gestures look up Form itself when they run, because the loop replaces
    // it.
    const TPoint t = CentreOf(*Form->DialThreshold);
    const TPoint r = CentreOf(*Form->DialRelease);
    struct TCase
    {
        const char* Name;
        std::function<void()> Gesture;
        TCalls Expected;
        bool Resets = false;  // the threshold knob ends at its start-up value, -10 dB
    };
    const TCase cases[] = {
        {"Drag",
         [&] {
             Backend.SendMouseDown(*Form, TMouseButton::mbLeft, 0, t.X, t.Y);
             Backend.SendMouseMove(*Form, ssLeft, t.X, t.Y - 5);
             Backend.SendMouseMove(*Form, ssLeft, t.X, t.Y - 9);
             Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, t.X, t.Y - 9);
         },
         {"begin 2", "write 2", "write 2", "end 2"}},
        {"PressOnOneKnobReleaseOverAnother",
         [&] {
             Backend.SendMouseDown(*Form, TMouseButton::mbLeft, 0, t.X, t.Y);
             // The pointer is now over the release knob, yet the drag still belongs to the
             // threshold knob: index 2 is written and index 1 does not appear. Both centres are at
             // the same height, so this is also a move of 10 pixels up.
             Backend.SendMouseMove(*Form, ssLeft, r.X, r.Y - 10);
             Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, r.X, r.Y - 10);
         },
         {"begin 2", "write 2", "end 2"}},
        {"CtrlClickResets",
         [&] { Backend.SendClick(*Form, TMouseButton::mbRight, ssCtrl, t.X, t.Y); },
         {"begin 2", "write 2", "end 2"},
         true},
        {"CtrlClickWhileTheLeftIsHeld",
         [&] {
             // The reset comes inside the gesture that the left press opened. It adds its write to
             // that gesture and opens no second one, so the host does not get nested begins.
             Backend.SendMouseDown(*Form, TMouseButton::mbLeft, 0, t.X, t.Y);
             Backend.SendMouseDown(*Form, TMouseButton::mbRight, ssCtrl, t.X, t.Y);
             Backend.SendMouseUp(*Form, TMouseButton::mbRight, 0, t.X, t.Y);
             Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, t.X, t.Y);
         },
         {"begin 2", "write 2", "end 2"},
         true},
        {"DoubleClickResets",
         [&] {
             // No time passes between the clicks, so they make a double click. The first one moves
             // nothing and gives a begin and an end without a write; the second one resets the
             // knob.
             Backend.SendClick(*Form, TMouseButton::mbLeft, 0, t.X, t.Y);
             Backend.SendClick(*Form, TMouseButton::mbLeft, 0, t.X, t.Y);
         },
         {"begin 2", "end 2", "begin 2", "write 2", "end 2"},
         true},
        {"TwoNotches", [&] { Backend.SendMouseWheel(*Form, 0, 2, t.X, t.Y); }, {"begin 2", "write 2", "end 2"}},
        {"RatioClick",
         [&] {
             const TPoint c = CentreOf(*Form->SwRatioC);
             Backend.SendClick(*Form, TMouseButton::mbLeft, 0, c.X, c.Y);
         },
         {"begin 3", "write 3", "end 3"}},
        {"EditorClosedMidDrag",
         [&] {
             Backend.SendMouseDown(*Form, TMouseButton::mbLeft, 0, t.X, t.Y);
             Backend.SendMouseMove(*Form, ssLeft, t.X, t.Y - 5);
             // Destroying the form with the button still down has to close the open gesture, or
             // the host would wait for an end that never comes. The module outlives the form, so
             // its record can still be read.
             TComponent::Free(Form);
             Form = nullptr;
         },
         {"begin 2", "write 2", "end 2"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        // A knob already at -10 dB would make the position check of the reset cases pass without
        // any reset.
        Module->Automate(TFakeEditorModule::kEditorThreshold, -30.0f);  // off its start-up value
        Tick();
        Backend.AdvanceTime(600);
        Module->Calls.clear();
        c.Gesture();
        EXPECT_EQ(Module->Calls, c.Expected);
        if (c.Resets)
        {
            EXPECT_EQ(Form->DialThreshold->Position(), -10.0f);
        }
    }
}

TEST_F(EditorFormTest, TheRatioReadOutShowsEveryRatioWithinTheParametersRange)
{
    struct TCase
    {
        float Ratio;
        const char* Text;
    };
    // Below ten the text keeps two significant digits at most, without trailing zeros: 6.31 gives
    // 6.3 and 0.73 stays. 9.96 rounds up to a plain 10. Values outside 0.01 to 100 are shown at
    // the nearer limit, and a NaN at the lower one.
    const TCase cases[] = {
        {4.0f, "4:1"},
        {6.31f, "6.3:1"},
        {1.0f, "1:1"},
        {0.73f, "0.73:1"},
        {2.5f, "2.5:1"},
        {12.0f, "12:1"},
        {20.0f, "20:1"},
        {9.96f, "10:1"},
        {100.0f, "100:1"},
        {0.01f, "0.01:1"},
        {0.001f, "0.01:1"},
        {1000.0f, "100:1"},
        {std::numeric_limits<float>::quiet_NaN(), "0.01:1"},
        {std::numeric_limits<float>::infinity(), "100:1"},
        {-std::numeric_limits<float>::infinity(), "0.01:1"},
    };
    EXPECT_EQ(Form->LbRatioValue->Caption(), "4:1");  // the start-up ratio, shown at once
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Text);
        Module->Automate(TFakeEditorModule::kEditorRatio, c.Ratio);
        Tick();
        EXPECT_EQ(Form->LbRatioValue->Caption(), c.Text);
    }
    // Clicking the lit button sets 1:1, which the read-out shows at once.
    Module->Automate(TFakeEditorModule::kEditorRatio, 8.0f);
    // The tick lights button C first, so the click that follows turns it off instead of on.
    Tick();
    const TPoint c = CentreOf(*Form->SwRatioC);
    Backend.AdvanceTime(600);
    Backend.SendClick(*Form, TMouseButton::mbLeft, 0, c.X, c.Y);
    EXPECT_EQ(Module->Values[TFakeEditorModule::kEditorRatio], 1.0f);
    EXPECT_EQ(Form->LbRatioValue->Caption(), "1:1");
}

TEST_F(EditorFormTest, TheLayoutLabelNamesTheChannelLayout)
{
    EXPECT_EQ(Form->LbLayout->Caption(), "STEREO");
    TearDown();
    SetWindowBackend(&Backend);
    Module = new TFakeEditorModule;
    // Set before the form is created, since the caption is checked right after creation, with no
    // showing and no tick in between.
    Module->Channels = 1;
    Form = static_cast<TFm*>(CreateForm<TFm>(Module));
    EXPECT_EQ(Form->LbLayout->Caption(), "MONO");
}

// ---- the web address -------------------------------------------------------------------------------------

TEST_F(EditorFormTest, ClicksOnTheLogoAndTheCreditLineOpenTheWebAddress)
{
    struct TCase
    {
        int X, Y;
        bool Opens;
    };
    // The points pin the borders of the two areas. The logo reacts in columns 693 to 809 and rows
    // 79 to 106. The credit line reacts from column 680 to 805 and down to row 171.
    const TCase cases[] = {
        {700, 90, true},   {810, 90, false},  {693, 79, true},  {692, 90, false}, {809, 106, true},
        {700, 107, false}, {700, 78, false},  {680, 165, true}, {805, 171, true}, {806, 165, false},
        {700, 172, false}, {679, 165, false},  // column 679 of the credit line lies under the meter
        {400, 20, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.X) + ", " + std::to_string(c.Y));
        Backend.OpenedWebAddresses.clear();
        ClickAt(c.X, c.Y);
        EXPECT_EQ(Backend.OpenedWebAddresses,
                  c.Opens ? std::vector<std::string>{kProjectWebAddress} : std::vector<std::string>{});
    }
}

TEST_F(EditorFormTest, TheReleaseOfALeftClickDecides)
{
    struct TCase
    {
        const char* Name;
        TMouseButton Button;
        TPoint Down, Up;
        bool Opens;
    };
    // Where the left button comes up counts, not where it went down. A press on the meter is
    // different: the meter keeps the mouse until the release, so the form does not see a click on
    // the credit line.
    const TCase cases[] = {
        {"PressBesideReleaseOnTheLogo", TMouseButton::mbLeft, {480, 30}, {700, 90}, true},
        {"PressOnTheLogoReleaseBeside", TMouseButton::mbLeft, {700, 90}, {480, 30}, false},
        {"PressOnTheMeterReleaseOnTheCredit", TMouseButton::mbLeft, {679, 165}, {700, 165}, false},
        {"RightButton", TMouseButton::mbRight, {700, 90}, {700, 90}, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Backend.OpenedWebAddresses.clear();
        Backend.AdvanceTime(600);
        Backend.SendMouseDown(*Form, c.Button, 0, c.Down.X, c.Down.Y);
        Backend.SendMouseMove(*Form, ShiftOf(c.Button), c.Up.X, c.Up.Y);
        Backend.SendMouseUp(*Form, c.Button, 0, c.Up.X, c.Up.Y);
        EXPECT_EQ(Backend.OpenedWebAddresses.size(), c.Opens ? 1u : 0u);
    }
}

// ---- rendering -------------------------------------------------------------------------------------------

void DecodeResource(const char* name, TBitmap& picture)
{
    const std::optional<TResourceEntry> resource = LookupResource("PNG", std::string(name));
    // A failed ASSERT leaves this helper but not the test that called it, so the caller has to
    // check for itself that it got a picture.
    ASSERT_TRUE(resource.has_value()) << name;
    LoadBitmapFromPng(picture, {resource->Data, resource->Size});
}

TEST_F(EditorFormTest, TheRenderingIsWhatTheWindowShowsDrawnFromThePictures)
{
    // Lights button C and sets the read-out to 8:1; the comparisons below expect both.
    Module->Automate(TFakeEditorModule::kEditorRatio, 8.0f);
    Tick();
    TBitmap rendered;
    Form->PaintEditorTo(rendered);
    ASSERT_EQ(rendered.Width(), 860);
    ASSERT_EQ(rendered.Height(), 186);
    // Compares all 860 * 186 = 159,960 pixels. ASSERT ends the test at the first difference, which
    // keeps a wrong rendering from reporting thousands of failures.
    for (int y = 0; y < 186; ++y)
        for (int x = 0; x < 860; ++x)
            ASSERT_EQ(rendered.Pixel(x, y), Backend.PresentedPixel(*Form, x, y)) << x << ", " << y;

    TBitmap background, meter, ratio8, ratio2;
    DecodeResource("Background", background);
    DecodeResource("VUMeter", meter);
    DecodeResource("Ratio8to1", ratio8);
    DecodeResource("Ratio2to1", ratio2);
    // Catches a background that did not load, which the helper's own ASSERT cannot stop here.
    ASSERT_FALSE(background.Empty());
    // Points that no control covers, so the background picture must show through unchanged; (700,
    // 90) lies on the logo, which is part of that picture.
    const TPoint outside[] = {{5, 5}, {850, 10}, {700, 90}, {480, 150}};
    for (TPoint p : outside)
        EXPECT_EQ(rendered.Pixel(p.X, p.Y), background.Pixel(p.X, p.Y)) << p.X << ", " << p.Y;
    // The meter at rest shows frame 44; button C lit (frame 1), A unlit (frame 0).
    for (TPoint p : {TPoint{88, 88}, TPoint{20, 150}, TPoint{170, 40}})
        EXPECT_EQ(rendered.Pixel(503 + p.X, 4 + p.Y), meter.Pixel(44 * 177 + p.X, p.Y));
    // Button C at (251, 131) takes its pixels from columns 45 to 89 of its strip, and button A at
    // (161, 131) from columns 0 to 44.
    for (TPoint p : {TPoint{22, 25}, TPoint{5, 5}, TPoint{40, 45}})
    {
        EXPECT_EQ(rendered.Pixel(251 + p.X, 131 + p.Y), ratio8.Pixel(45 + p.X, p.Y));
        EXPECT_EQ(rendered.Pixel(161 + p.X, 131 + p.Y), ratio2.Pixel(p.X, p.Y));
    }
    // The ratio read-out ("8:1") and the layout label ("STEREO") draw dark text on the background's
    // light value window and panel; another ratio draws other pixels.
    auto inkIn = [](const TBitmap& b, const TRect& r) {
        int ink = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
            {
                const TColor c = b.Pixel(x, y);
                // A pixel counts as ink when even its brightest channel is below 120, so a
                // strongly coloured pixel does not count. The right and bottom edges of the
                // rectangle are left out.
                ink += std::max({RedOf(c), GreenOf(c), BlueOf(c)}) < 120;
            }
        return ink;
    };
    // The bare background has no ink in either rectangle, so whatever is counted in the rendering
    // was drawn by the labels.
    EXPECT_EQ(inkIn(background, TFm::kRatioReadOutRect), 0);
    EXPECT_EQ(inkIn(background, TFm::kLayoutLabelRect), 0);
    EXPECT_GT(inkIn(rendered, TFm::kRatioReadOutRect), 10);
    EXPECT_GT(inkIn(rendered, TFm::kLayoutLabelRect), 10);
    Module->Automate(TFakeEditorModule::kEditorRatio, 0.73f);
    Tick();
    TBitmap other;
    Form->PaintEditorTo(other);
    int differing = 0;
    // Only the read-out's rectangle is compared. Button C goes dark as well at 0.73, and a
    // difference there must not stand in for a changed text.
    for (int y = TFm::kRatioReadOutRect.Top; y < TFm::kRatioReadOutRect.Bottom; ++y)
        for (int x = TFm::kRatioReadOutRect.Left; x < TFm::kRatioReadOutRect.Right; ++x)
            differing += other.Pixel(x, y) != rendered.Pixel(x, y);
    EXPECT_GT(differing, 10);
}

TEST_F(EditorFormTest, EditorsShareTheDecodedPicturesUntilTheLastOneGoes)
{
    // Each editor holding pictures of its own: fifty editors in a host, fifty copies of the meter strip.
    const auto pixelsOf = [](const TBitmap& b) { return b.ScanLine(0); };
    // Compares the addresses of the first pixel rows, not the colours: equal addresses mean that
    // two editors use the same memory, while equal copies would differ.
    const auto stripsOf = [&](const TFm& f) {
        return std::vector<const std::uint8_t*>{pixelsOf(f.GuiVUMeter->VUMeterBitmap()),
                                                pixelsOf(f.GuiDialImageList->Items(0).DialBitmap()),
                                                pixelsOf(f.SwRatioA->DialBitmap()), pixelsOf(f.SwRatioE->DialBitmap())};
    };
    EXPECT_EQ(SharedPicturesHeld(), 8);
    auto* secondModule = new TFakeEditorModule;
    // The second form is never shown, so the sharing has to be in place once a form is created.
    const auto* second = static_cast<TFm*>(CreateForm<TFm>(secondModule));
    EXPECT_EQ(SharedPicturesHeld(), 8);
    EXPECT_EQ(stripsOf(*second), stripsOf(*Form));
    TComponent::Free(secondModule);
    EXPECT_EQ(SharedPicturesHeld(), 8);  // the first editor still shows them
    // Module and Form both point to freed objects from here until they are set again below;
    // TearDown needs the new module too.
    TComponent::Free(Module);
    EXPECT_EQ(SharedPicturesHeld(), 0);  // freed with the last editor
    // The next editor decodes them again.
    Module = new TFakeEditorModule;
    Form = static_cast<TFm*>(CreateForm<TFm>(Module));
    EXPECT_EQ(SharedPicturesHeld(), 8);
    EXPECT_EQ(Form->GuiVUMeter->VUMeterBitmap().Width(), 7965);
}

TEST_F(EditorFormTest, DestructionStopsTheTimerAndLeavesNoWindow)
{
    // Counted with the form and its host window both present. The host window stays, so freeing
    // the form must lower the count by exactly one.
    const int windows = Backend.WindowCount();
    // The form goes before its owner here. TearDown frees the module afterwards, which must by
    // then no longer hold the form.
    TComponent::Free(Form);
    Form = nullptr;
    EXPECT_EQ(Backend.RunningTimers(), 0);
    EXPECT_EQ(Backend.WindowCount(), windows - 1);
}
}  // namespace
