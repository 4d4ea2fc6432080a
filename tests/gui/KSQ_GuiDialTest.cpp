#include "gui/KSQ_GuiDial.h"
#include "gui/KSQ_GuiDialImageList.h"
#include "gui/KSQ_GuiSwitch.h"
#include "platform/KSQ_ImageList.h"

#include "support/KSQ_GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A filmstrip whose frame g is filled with the colour (g, 200, 100): the red byte names the frame.
void MakeStrip(TBitmap& strip, int frames, int frameWidth, int frameHeight, TGuiStitchKind kind)
{
    if (kind == skHorizontal)
        strip.SetSize(frames * frameWidth, frameHeight);
    else
        strip.SetSize(frameWidth, frames * frameHeight);
    for (int g = 0; g < frames; ++g)
    {
        strip.Canvas().Brush().Color = RGBColor(static_cast<std::uint8_t>(g), 200, 100);
        strip.Canvas().FillRect(kind == skHorizontal ? Bounds(g * frameWidth, 0, frameWidth, frameHeight)
                                                     : Bounds(0, g * frameHeight, frameWidth, frameHeight));
    }
}

class TGuiDialTest : public TGuiFormTest
{
protected:
    // A 60 x 46 knob like the editor's: pointer travel from 225 degrees over 270.
    TGuiDial& PlaceDial(int left = 20, int top = 300)
    {
        TGuiDial& dial = Place<TGuiDial>(left, top, 60, 46);
        dial.PointerAngles().SetStart(225);
        dial.PointerAngles().SetRange(270);
        dial.OnChange = TObjectNotifyEvent::FromCallable(&CountChange);
        return dial;
    }

    // Gives the dial its own strip of frames of its size.
    void GiveFrames(TGuiDial& dial, int frames, TGuiStitchKind kind = skHorizontal)
    {
        TBitmap strip;
        MakeStrip(strip, frames, dial.Width(), dial.Height(), kind);
        dial.SetStitchKind(kind);
        dial.SetGlyphCount(frames);
        dial.SetDialBitmap(strip);
    }

    // The frame the dial shows after a paint.
    static int ShownFrame(TCustomGuiStitchedControl& control)
    {
        control.Repaint();
        return RedOf(control.Buffer().Pixel(0, 0));
    }

    int Changes = 0;
    std::function<void(TObject*)> CountChange = [this](TObject*) { ++Changes; };
};

TEST_F(TGuiDialTest, FrameFollowsTheMappedTravel)
{
    struct TCase
    {
        const char* Name;
        float Min, Max, Curve, Position;
        int Frames;
        TGuiStitchKind Kind;
        int Expected;
    };
    const TCase cases[] = {
        {"Minimum", 0, 100, 0, 0, 63, skHorizontal, 0},
        {"HalfTruncates", 0, 100, 0, 50, 63, skHorizontal, 31},  // 31.5
        {"Maximum", 0, 100, 0, 100, 63, skHorizontal, 62},
        {"ThresholdCurveHalfRange", -40, 10, -1.8f, -15, 63, skHorizontal, 51},  // 0.5^0.287 = 0.82
        {"ThresholdCurveMinimum", -40, 10, -1.8f, -40, 63, skHorizontal, 0},
        {"Vertical", 0, 100, 0, 50, 63, skVertical, 31},
        {"EqualBoundsAboveOne", 2, 2, 0, 2, 63, skHorizontal, 62},  // normalised = Min = 2
        {"EqualBoundsZero", 0, 0, 0, 0, 63, skHorizontal, 0},
        {"EqualBoundsNegative", -5, -5, 0, -5, 63, skHorizontal, 0},
        {"OneFrame", 0, 100, 0, 100, 1, skHorizontal, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiDial& dial = PlaceDial();
        GiveFrames(dial, c.Frames, c.Kind);
        dial.SetMin(std::min(c.Min, dial.Min()));
        dial.SetMax(c.Max);
        dial.SetMin(c.Min);
        dial.SetCurveMapping(c.Curve);
        dial.SetPosition(c.Position);
        EXPECT_EQ(ShownFrame(dial), c.Expected);
        TComponent::Free(&dial);
    }
}

TEST_F(TGuiDialTest, PositionClampsAndRaisesOnChangeForEffectiveChangesOnly)
{
    TGuiDial& dial = PlaceDial();
    struct TCase
    {
        const char* Name;
        float Value, Expected;
        int Changes;
    };
    const TCase cases[] = {
        {"Inside", 30, 30, 1},     {"Same", 30, 30, 0},        {"Above", 250, 100, 1},
        {"AboveAgain", 101, 100, 0}, {"Below", -3, 0, 1},       {"NaNKeeps", kNaN, 0, 0},
        {"PlusInfinity", kInf, 100, 1}, {"MinusInfinity", -kInf, 0, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Changes = 0;
        dial.SetPosition(c.Value);
        EXPECT_EQ(dial.Position(), c.Expected);
        EXPECT_EQ(Changes, c.Changes);
    }
}

TEST_F(TGuiDialTest, RangeSettersRefuseCrossedBoundsAndPullValuesIn)
{
    TGuiDial& dial = PlaceDial();
    dial.SetPosition(80);
    dial.SetDefaultPosition(90);
    Changes = 0;

    EXPECT_THROW(dial.SetMax(-1), EGuiInvalidOperation);
    EXPECT_EQ(dial.Max(), 100);
    EXPECT_THROW(dial.SetMin(101), EGuiInvalidOperation);
    EXPECT_EQ(dial.Min(), 0);

    dial.SetMax(50);  // position and default move onto the new maximum without OnChange
    EXPECT_EQ(dial.Position(), 50);
    EXPECT_EQ(dial.DefaultPosition(), 50);
    dial.SetMin(60 - 30);
    dial.SetPosition(30);
    dial.SetMin(40);
    EXPECT_EQ(dial.Position(), 40);
    EXPECT_EQ(Changes, 1);  // only the explicit SetPosition(30)

    for (float bad : {kNaN})
    {
        dial.SetMin(bad);
        dial.SetMax(bad);
        dial.SetDefaultPosition(bad);
    }
    EXPECT_EQ(dial.Min(), 40);
    EXPECT_EQ(dial.Max(), 50);
    EXPECT_EQ(dial.DefaultPosition(), 50);
    dial.SetDefaultPosition(-kInf);
    EXPECT_EQ(dial.DefaultPosition(), 40);
}

TEST_F(TGuiDialTest, LoadingRaisesNoOnChangeAndChecksNoOrder)
{
    TGuiDial& dial = PlaceDial();
    dial.BeginLoading();
    dial.SetMin(50);
    dial.SetMax(20);  // crossed bounds are fine while loading
    dial.SetMax(200);
    dial.SetDefaultPosition(500);  // not clamped while loading
    dial.SetPosition(120);
    dial.EndLoading();
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(dial.Min(), 50);
    EXPECT_EQ(dial.Max(), 200);
    EXPECT_EQ(dial.DefaultPosition(), 500);
    EXPECT_EQ(dial.Position(), 120);
    dial.SetPosition(130);
    EXPECT_EQ(Changes, 1);
    dial.SetDefaultPosition(500);
    EXPECT_EQ(dial.DefaultPosition(), 200);
}

TEST_F(TGuiDialTest, SettingErrorsKeepTheOldValue)
{
    TGuiDialPointerAngles angles;
    angles.SetRange(270);
    angles.SetStart(225);
    TGuiDialImageList list(nullptr);
    TGuiDialImageCollectionItem& item = list.DialImages().Add();
    struct TCase
    {
        const char* Name;
        std::function<void()> Set;
        const char* Message;
    };
    const TCase cases[] = {
        {"RangeZero", [&] { angles.SetRange(0); }, "Range must be 1..360"},
        {"RangeAbove360", [&] { angles.SetRange(361); }, "Range must be 1..360"},
        {"StartNegative", [&] { angles.SetStart(-1); }, "Start must be 0..359"},
        {"Start360", [&] { angles.SetStart(360); }, "Start must be 0..359"},
        {"ResolutionNegative", [&] { angles.SetResolution(-1); }, "Resolution must be above 0 and less than 271"},
        {"ResolutionAboveRange", [&] { angles.SetResolution(270.5); }, "Resolution must be above 0 and less than 271"},
        {"ResolutionNaN", [&] { angles.SetResolution(std::nan("")); }, "Resolution must be above 0 and less than 271"},
        {"ItemGlyphCountZero", [&] { item.SetGlyphCount(0); }, "GlyphCount must be > 0!"},
        {"ItemIndexPastEnd", [&] { list.Items(1); }, "Index out of bounds (1)"},
        {"ItemIndexNegative", [&] { list.Items(-1); }, "Index out of bounds (-1)"},
        {"DeletePastEnd", [&] { list.DialImages().Delete(3); }, "Index out of bounds (3)"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        try
        {
            c.Set();
            ADD_FAILURE() << "no error";
        }
        catch (const EGuiError& e)
        {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    EXPECT_EQ(angles.Range(), 270);
    EXPECT_EQ(angles.Start(), 225);
    EXPECT_EQ(angles.Resolution(), 270);  // follows the range
    EXPECT_EQ(item.GlyphCount(), 1);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(TGuiDialTest, PointerAnglesCopyAndChangesRepaint)
{
    TGuiDial& dial = PlaceDial();
    TGuiDialPointerAngles angles;
    angles.SetStart(90);
    angles.SetRange(180);
    Backend.ProcessMessages();
    dial.SetPointerAngles(angles);
    EXPECT_EQ(dial.PointerAngles().Start(), 90);
    EXPECT_EQ(dial.PointerAngles().Range(), 180);
    EXPECT_FALSE(Form->InvalidRect().IsEmpty());
    dial.SetPosition(50);
    EXPECT_NEAR(dial.GetPointerAngle(), std::numbers::pi, 1e-6);  // 90 + 0.5 * 180 degrees
}

TEST_F(TGuiDialTest, LeftDragMovesTheTravelBy400PixelsOr4000WithShift)
{
    struct TCase
    {
        const char* Name;
        int DeltaX, DeltaY;
        TShiftState Modifiers;
        int Steps;
        float Expected;
    };
    const TCase cases[] = {
        {"Up200", 0, -200, 0, 1, 50},
        {"Up200InSteps", 0, -200, 0, 20, 50},
        {"Up200WithShift", 0, -200, ssShift, 1, 5},
        {"Up400", 0, -400, 0, 4, 100},
        {"PastTheEnd", 0, -450, 0, 1, 100},
        {"Sideways", 150, 0, 0, 3, 0},
        {"Down", 0, 100, 0, 1, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiDial& dial = PlaceDial(20, 440);
        const int x = 50, y = 460;
        Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft | c.Modifiers, x, y);
        for (int i = 1; i <= c.Steps; ++i)
            Backend.SendMouseMove(*Form, ssLeft | c.Modifiers, x + c.DeltaX * i / c.Steps, y + c.DeltaY * i / c.Steps);
        Backend.SendMouseUp(*Form, TMouseButton::mbLeft, c.Modifiers, x + c.DeltaX, y + c.DeltaY);
        EXPECT_NEAR(dial.Position(), c.Expected, 1e-3);
        TComponent::Free(&dial);
    }
}

TEST_F(TGuiDialTest, LeftDragFollowsTheCurveAndRaisesDragEvents)
{
    TGuiDial& dial = PlaceDial(20, 440);
    dial.SetMin(-40);
    dial.SetMax(10);
    dial.SetCurveMapping(-1.8f);
    dial.SetPosition(-40);
    int drags = 0;
    auto onDrag = [&](TObject*, TMouseButton button, TShiftState, int, int) {
        EXPECT_EQ(button, TMouseButton::mbLeft);
        ++drags;
    };
    dial.OnDragMouseMove = TGuiOnDragMouseMove::FromCallable(&onDrag);
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 50, 460);
    Backend.SendMouseMove(*Form, ssLeft, 50, 260);  // half the travel: half the mapped curve
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 50, 260);
    EXPECT_NEAR(dial.Position(), -35.52, 0.01);
    EXPECT_EQ(drags, 1);
}

TEST_F(TGuiDialTest, WheelStepsAFourHundredthThroughTheForm)
{
    TGuiDial& dial = PlaceDial();
    Backend.SendMouseWheel(*Form, 0, 1, 50, 320);
    EXPECT_NEAR(dial.Position(), 0.25, 1e-5);
    Backend.SendMouseWheel(*Form, 0, 3, 50, 320);
    EXPECT_NEAR(dial.Position(), 1.0, 1e-5);
    Backend.SendMouseWheel(*Form, 0, -2, 50, 320);
    EXPECT_NEAR(dial.Position(), 0.5, 1e-5);
    dial.SetWheelStep(4);
    Backend.SendMouseWheel(*Form, 0, 1, 50, 320);
    EXPECT_NEAR(dial.Position(), 1.5, 1e-5);
    Backend.SendMouseWheel(*Form, 0, 1, 150, 320);  // beside the dial
    EXPECT_NEAR(dial.Position(), 1.5, 1e-5);
}

TEST_F(TGuiDialTest, ADisabledDialIgnoresTheWheel)
{
    TGuiDial& dial = PlaceDial();
    dial.SetEnabled(false);
    Backend.SendMouseWheel(*Form, 0, 1, 50, 320);
    EXPECT_FALSE(dial.DoMouseWheel(0, kWheelDelta, {30, 20}));
    EXPECT_EQ(dial.Position(), 0);
    EXPECT_EQ(Changes, 0);
}

TEST_F(TGuiDialTest, CtrlClickWithAnyButtonResetsRightClickOnlyInResetMode)
{
    struct TCase
    {
        const char* Name;
        TMouseButton Button;
        TShiftState Modifiers;
        TGuiDialRMBFunc Mode;
        float Expected;
    };
    const TCase cases[] = {
        {"CtrlLeft", TMouseButton::mbLeft, ssCtrl, rmbfCircular, 20},
        {"CtrlMiddle", TMouseButton::mbMiddle, ssCtrl, rmbfCircular, 20},
        {"CtrlRight", TMouseButton::mbRight, ssCtrl, rmbfCircular, 20},
        {"PlainLeft", TMouseButton::mbLeft, 0, rmbfReset, 70},
        {"RightCircular", TMouseButton::mbRight, 0, rmbfCircular, 70},
        {"RightReset", TMouseButton::mbRight, 0, rmbfReset, 20},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiDial& dial = PlaceDial();
        dial.SetDefaultPosition(20);
        dial.SetPosition(70);
        dial.SetRightMouseButton(c.Mode);
        Changes = 0;
        Backend.SendClick(*Form, c.Button, ShiftOf(c.Button) | c.Modifiers, 50, 320);
        EXPECT_EQ(dial.Position(), c.Expected);
        EXPECT_EQ(Changes, c.Expected == 70 ? 0 : 1);
        TComponent::Free(&dial);
    }
}

TEST_F(TGuiDialTest, RightDragPointsTheKnobThroughItsCurve)
{
    // The dial sits at (20, 300), 60 x 46: its centre is (50, 323) on the form.
    struct TCase
    {
        const char* Name;
        float Min, Max, Curve, Start;
        int X, Y;
        float Expected;
        int Frame;
    };
    const TCase cases[] = {
        {"ThreeOClock", 0, 10, 0, 4, 70, 323, 8.3333f, 52},       // 225 of 270 degrees
        {"StraightDownStays", 0, 10, 0, 4, 50, 343, 4, 25},         // in the gap between the ends
        {"TwelveOClockThroughCurve", -40, 10, -1.8f, 0, 50, 303, -35.52f, 31},
        {"EndOfTravel", 0, 10, 0, 4, 70, 343, 10, 62},              // 135 degrees, not wrapped to 0
        {"StartOfTravel", 0, 10, 0, 4, 30, 343, 0, 0},
        {"NineOClock", 0, 10, 0, 4, 30, 323, 1.6667f, 10},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiDial& dial = PlaceDial();
        GiveFrames(dial, 63);
        dial.SetMax(c.Max);
        dial.SetMin(c.Min);
        dial.SetCurveMapping(c.Curve);
        dial.SetPosition(c.Start);
        Backend.SendMouseDown(*Form, TMouseButton::mbRight, ssRight, 50, 323);
        EXPECT_EQ(dial.Position(), c.Start);  // the press itself does not move the knob
        Backend.SendMouseMove(*Form, ssRight, c.X, c.Y);
        Backend.SendMouseUp(*Form, TMouseButton::mbRight, 0, c.X, c.Y);
        EXPECT_NEAR(dial.Position(), c.Expected, 0.01);
        EXPECT_EQ(ShownFrame(dial), c.Frame);
        TComponent::Free(&dial);
    }
}

TEST_F(TGuiDialTest, RightDragInResetModeDoesNotPoint)
{
    TGuiDial& dial = PlaceDial();
    dial.SetRightMouseButton(rmbfReset);
    dial.SetPosition(40);
    dial.SetDefaultPosition(40);
    Backend.SendMouseDown(*Form, TMouseButton::mbRight, ssRight, 50, 323);
    Backend.SendMouseMove(*Form, ssRight, 70, 323);
    Backend.SendMouseUp(*Form, TMouseButton::mbRight, 0, 70, 323);
    EXPECT_EQ(dial.Position(), 40);
}

TEST_F(TGuiDialTest, CountsAndStepsBelowOneAreIgnored)
{
    TGuiDial& dial = PlaceDial(20, 440);
    GiveFrames(dial, 10);
    for (int bad : {0, -3})
        dial.SetGlyphCount(bad);
    EXPECT_EQ(dial.GlyphCount(), 10);
    for (float bad : {0.0f, 0.5f, -400.0f, kNaN})
        dial.SetScrollRangePixel(bad);
    EXPECT_EQ(dial.ScrollRangePixel(), 400);
    dial.SetInertia(kNaN);
    dial.SetInertia(-2);
    EXPECT_EQ(dial.Inertia(), 0);
    dial.SetCurveMapping(kNaN);
    dial.SetCurveMapping(kInf);
    EXPECT_EQ(dial.CurveMapping(), 0);
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 50, 460);
    Backend.SendMouseMove(*Form, ssLeft, 50, 360);
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 50, 360);
    EXPECT_NEAR(dial.Position(), 25, 1e-3);
}

TEST_F(TGuiDialTest, InertiaShapesTheSteps)
{
    TGuiDial& dial = PlaceDial();
    dial.SetInertia(1);  // exponent 0.5, scale 0.01 * 0.01^-0.5 = 0.1
    dial.SetNormalizedPosition(0);
    Backend.SendMouseWheel(*Form, 0, 4, 50, 320);  // a = 4/400 = 0.01; sqrt(0.01) * 0.1 = 0.01
    EXPECT_NEAR(dial.Position(), 1.0, 1e-4);
}

TEST_F(TGuiDialTest, QuantizeHandlerRoundsMouseValues)
{
    TGuiDial& dial = PlaceDial();
    auto quantize = [](TObject*, double& value) { value = std::round(value / 10) * 10; };
    dial.OnQuantizeValue = TQuantizeValueEvent::FromCallable(&quantize);
    dial.SetNormalizedPosition(0.26);
    EXPECT_EQ(dial.Position(), 30);
}

TEST_F(TGuiDialTest, AutoColorPicksAWhiteCircleOnDarkColoursOnly)
{
    struct TCase
    {
        const char* Name;
        TColor Color, Expected;
    };
    const TCase cases[] = {
        {"Black", clBlack, clWhite},
        {"DarkGreen", RGBColor(0, 200, 0), clWhite},
        {"Teal", RGBColor(0, 200, 200), clBlue},  // green and blue both bright: kept
        {"Face", clBtnFace, clBlue},
        {"Red", RGBColor(200, 0, 0), clBlue},
    };
    for (const TCase& c : cases)
        for (bool flag : {true, false})
        {
            SCOPED_TRACE(std::string(c.Name) + (flag ? " on" : " off"));
            TGuiDial& dial = PlaceDial();
            dial.SetCircleColor(clBlue);
            dial.SetColor(c.Color);
            dial.SetAutoColor(flag);
            EXPECT_EQ(dial.CircleColor(), c.Expected);
            EXPECT_FALSE(dial.AutoColor());
            TComponent::Free(&dial);
        }
}

// ---------------------------------------------------------------------------------------------------------
// Drawn fallback

TEST_F(TGuiDialTest, FallbackDrawsCirclePointerAndGuardsTinySizes)
{
    TGuiDial& dial = PlaceDial();
    dial.SetColor(clWhite);
    dial.SetCircleColor(clBlue);
    dial.SetPosition(50);  // pointer straight up with Start 225, Range 270
    dial.Repaint();
    const TBitmap& b = dial.Buffer();
    EXPECT_EQ(b.Pixel(0, 0), clWhite);
    EXPECT_EQ(b.Pixel(38, 30), clBlue);  // inside the circle, off the pointer
    EXPECT_EQ(b.Pixel(30, 12), clRed);   // the pointer, between centre and top
    EXPECT_EQ(b.Pixel(30, 35), clBlue);  // below the centre: no pointer there

    for (int side : {1, 2, 3})
    {
        SCOPED_TRACE(side);
        dial.SetBounds(dial.Left(), dial.Top(), side, side);
        const int before = ReportedErrors();
        dial.Repaint();
        EXPECT_EQ(ReportedErrors(), before);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                EXPECT_EQ(dial.Buffer().Pixel(x, y), clWhite);
    }
}

TEST_F(TGuiDialTest, AntialiasedFallbackBlendsAndTransparencyShowsTheForm)
{
    auto formPaint = [this](TObject*) {
        Form->Canvas().Brush().Color = clLime;
        Form->Canvas().FillRect(TRect{0, 0, kFormWidth, kFormHeight});
    };
    Form->OnPaint = TObjectNotifyEvent::FromCallable(&formPaint);
    TGuiDial& dial = PlaceDial();
    dial.SetColor(clWhite);
    dial.SetCircleColor(clBlack);
    dial.SetAntiAlias(gaaLinear4x);
    dial.SetTransparent(true);
    dial.Repaint();
    const TBitmap& b = dial.Buffer();
    EXPECT_EQ(b.Pixel(0, 0), clLime);
    EXPECT_EQ(b.Pixel(59, 45), clLime);
    bool blended = false;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
        {
            const TColor c = b.Pixel(x, y);
            blended = blended || (c != clLime && c != clBlack && c != clRed);
        }
    EXPECT_TRUE(blended);
}

TEST_F(TGuiDialTest, TransparentFramesStartFromTheParentImage)
{
    TGuiDial& dial = PlaceDial();
    GiveFrames(dial, 4);
    dial.SetTransparent(true);
    dial.SetPosition(100);
    EXPECT_EQ(ShownFrame(dial), 3);
}

// ---------------------------------------------------------------------------------------------------------
// Switch

TEST_F(TGuiDialTest, SwitchStepsThroughItsStates)
{
    struct TCase
    {
        const char* Name;
        int Count, Start;
        TMouseButton Button;
        bool ReadOnly;
        int Expected;
    };
    const TCase cases[] = {
        {"LeftOn", 2, 0, TMouseButton::mbLeft, false, 1},
        {"LeftOff", 2, 1, TMouseButton::mbLeft, false, 0},
        {"RightOn", 2, 0, TMouseButton::mbRight, false, 1},
        {"RightOff", 2, 1, TMouseButton::mbRight, false, 0},
        {"LeftWraps", 3, 2, TMouseButton::mbLeft, false, 0},
        {"RightWraps", 3, 0, TMouseButton::mbRight, false, 2},
        {"RightBack", 3, 2, TMouseButton::mbRight, false, 1},
        {"Middle", 3, 1, TMouseButton::mbMiddle, false, 1},
        {"ReadOnly", 2, 0, TMouseButton::mbLeft, true, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiSwitch& sw = Place<TGuiSwitch>(100, 20, 45, 50);
        TBitmap strip;
        MakeStrip(strip, c.Count, 45, 50, skHorizontal);
        sw.SetGlyphCount(c.Count);
        sw.SetDialBitmap(strip);
        sw.SetGlyphNr(c.Start);
        sw.ReadOnly = c.ReadOnly;
        Changes = 0;
        sw.OnChange = TObjectNotifyEvent::FromCallable(&CountChange);
        Backend.SendClick(*Form, c.Button, ShiftOf(c.Button), 120, 40);
        EXPECT_EQ(sw.GlyphNr(), c.Expected);
        EXPECT_EQ(Changes, c.Expected != c.Start ? 1 : 0);
        EXPECT_EQ(ShownFrame(sw), c.Expected);
        TComponent::Free(&sw);
    }
}

TEST_F(TGuiDialTest, SwitchClampsStatesToItsCount)
{
    TGuiSwitch& sw = Place<TGuiSwitch>(100, 20, 45, 50);
    sw.OnChange = TObjectNotifyEvent::FromCallable(&CountChange);
    sw.SetGlyphNr(3);
    EXPECT_EQ(sw.GlyphNr(), 0);  // one state only
    sw.SetStringList({"off", "low", "high"});
    EXPECT_EQ(sw.GlyphCount(), 3);
    sw.SetGlyphNr(7);
    sw.SetDefaultGlyphNr(9);
    EXPECT_EQ(sw.GlyphNr(), 2);
    EXPECT_EQ(sw.DefaultGlyphNr(), 2);
    EXPECT_EQ(Changes, 1);
    sw.SetGlyphCount(2);
    EXPECT_EQ(sw.GlyphNr(), 1);
    EXPECT_EQ(sw.DefaultGlyphNr(), 1);
    sw.SetStringList({});
    EXPECT_EQ(sw.GlyphCount(), 1);

    Changes = 0;
    sw.BeginLoading();
    sw.SetStringList({"a", "b"});
    sw.SetGlyphNr(1);
    sw.EndLoading();
    EXPECT_EQ(sw.GlyphNr(), 1);
    EXPECT_EQ(Changes, 0);
}

TEST_F(TGuiDialTest, SwitchFallbackDrawsItsText)
{
    TGuiSwitch& sw = Place<TGuiSwitch>(100, 20, 45, 20);
    sw.SetColor(clWhite);
    sw.Font().SetColor(clBlack);
    sw.Repaint();
    bool dark = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 45; ++x)
            dark = dark || sw.Buffer().Pixel(x, y) == clBlack;
    EXPECT_TRUE(dark);  // the state number "0"
}

// ---------------------------------------------------------------------------------------------------------
// Image list

class TGuiDialImageListTest : public TGuiDialTest
{
protected:
    void SetUp() override
    {
        TGuiDialTest::SetUp();
        List = new TGuiDialImageList(Form);
    }
    TGuiDialImageCollectionItem& AddItem(int frames, int frameWidth, int frameHeight, TGuiStitchKind kind)
    {
        TGuiDialImageCollectionItem& item = List->DialImages().Add();
        item.SetGlyphCount(frames);
        item.SetStitchKind(kind);
        TBitmap strip;
        MakeStrip(strip, frames, frameWidth, frameHeight, kind);
        item.SetDialBitmap(strip);
        return item;
    }
    TGuiDialImageList* List = nullptr;
};

TEST_F(TGuiDialImageListTest, LinkingSizesTheControlToOneFrame)
{
    struct TCase
    {
        const char* Name;
        TGuiStitchKind Kind;
        int ExpectedWidth, ExpectedHeight;
    };
    const TCase cases[] = {{"Horizontal3780x46", skHorizontal, 60, 46}, {"Vertical60x2898", skVertical, 60, 46}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiDialImageCollectionItem& item = AddItem(63, 60, 46, c.Kind);
        EXPECT_EQ(item.Width(), c.Kind == skHorizontal ? 3780 : 60);
        EXPECT_EQ(item.Height(), c.Kind == skHorizontal ? 46 : 2898);
        TGuiDial& dial = Place<TGuiDial>(10, 10, 17, 9);
        dial.SetGlyphCount(65);
        dial.SetDialImageList(List);
        dial.SetDialImageIndex(item.Index());
        EXPECT_EQ(dial.Width(), c.ExpectedWidth);
        EXPECT_EQ(dial.Height(), c.ExpectedHeight);
        EXPECT_EQ(dial.GlyphCount(), 63);
        EXPECT_EQ(dial.StitchKind(), c.Kind);
        EXPECT_EQ(dial.DialImageIndex(), item.Index());
        EXPECT_EQ(item.LinkedControls(), (std::vector<TCustomGuiStitchedControl*>{&dial}));
        dial.SetPosition(100);
        EXPECT_EQ(ShownFrame(dial), 62);
        dial.SetPosition(50);
        EXPECT_EQ(ShownFrame(dial), 31);
        TComponent::Free(&dial);
        EXPECT_TRUE(item.LinkedControls().empty());  // the control unlinked itself
    }
}

TEST_F(TGuiDialImageListTest, ItemChangesReachTheLinkedControls)
{
    TGuiDialImageCollectionItem& item = AddItem(63, 60, 46, skHorizontal);
    TGuiDial& a = Place<TGuiDial>(0, 0, 1, 1);
    TGuiSwitch& b = Place<TGuiSwitch>(0, 100, 1, 1);
    for (TCustomGuiStitchedControl* c : {static_cast<TCustomGuiStitchedControl*>(&a), static_cast<TCustomGuiStitchedControl*>(&b)})
    {
        c->SetDialImageList(List);
        c->SetDialImageIndex(0);
    }
    item.SetGlyphCount(45);
    EXPECT_EQ(a.GlyphCount(), 45);
    EXPECT_EQ(b.GlyphCount(), 45);
    item.SetStitchKind(skVertical);
    EXPECT_EQ(a.StitchKind(), skVertical);
    TBitmap strip;
    MakeStrip(strip, 2, 45, 50, skHorizontal);
    item.SetStitchKind(skHorizontal);
    item.SetGlyphCount(2);
    item.SetDialBitmap(strip);
    b.SetGlyphNr(1);
    EXPECT_EQ(ShownFrame(b), 1);
}

TEST_F(TGuiDialImageListTest, LinksComeUndoneFromEitherSide)
{
    AddItem(4, 10, 10, skHorizontal);
    AddItem(8, 10, 10, skHorizontal);
    TGuiDial& dial = Place<TGuiDial>(0, 0, 1, 1);
    dial.SetDialImageIndex(0);  // no list: nothing
    EXPECT_EQ(dial.DialImageIndex(), -1);
    dial.SetDialImageList(List);
    dial.SetDialImageIndex(0);
    EXPECT_EQ(List->Items(0).LinkedControls().size(), 1u);

    dial.SetDialImageIndex(7);  // clamped to the last item; the old link goes
    EXPECT_EQ(dial.DialImageIndex(), 1);
    EXPECT_TRUE(List->Items(0).LinkedControls().empty());
    EXPECT_EQ(List->Items(1).LinkedControls().size(), 1u);
    EXPECT_EQ(dial.GlyphCount(), 8);

    dial.SetDialImageIndex(-1);
    EXPECT_EQ(dial.DialImageIndex(), -1);
    EXPECT_TRUE(List->Items(1).LinkedControls().empty());

    dial.SetDialImageIndex(1);
    List->DialImages().Delete(1);  // the item goes first: the control forgets it
    EXPECT_EQ(dial.DialImageIndex(), -1);
    EXPECT_EQ(dial.DialImageItem(), nullptr);
    const int before = ReportedErrors();
    dial.Repaint();
    EXPECT_EQ(ReportedErrors(), before);

    dial.SetDialImageIndex(0);
    dial.SetDialImageList(nullptr);  // clearing the list drops the item as well
    EXPECT_EQ(dial.DialImageItem(), nullptr);
    EXPECT_TRUE(List->Items(0).LinkedControls().empty());

    dial.SetDialImageList(List);
    dial.SetDialImageIndex(0);
    TComponent::Free(List);  // the list goes first
    List = nullptr;
    EXPECT_EQ(dial.DialImageList(), nullptr);
    EXPECT_EQ(dial.DialImageItem(), nullptr);
    dial.Repaint();
    EXPECT_EQ(ReportedErrors(), before);
}

TEST_F(TGuiDialImageListTest, ItemsOfAFormsListTakeTheFormsColour)
{
    Form->SetColor(clLime);
    TGuiDialImageCollectionItem& item = List->DialImages().Add();
    EXPECT_EQ(item.DialBitmap().Canvas().Brush().Color, clLime);
    EXPECT_EQ(item.Index(), 0);
    TGuiDialImageCollectionItem& first = List->DialImages().Insert(0);
    EXPECT_EQ(first.Index(), 0);
    EXPECT_EQ(item.Index(), 1);
    item.SetWidth(30);
    item.SetHeight(-1);
    EXPECT_EQ(item.Width(), 30);
    EXPECT_EQ(item.Height(), 0);
}

TEST_F(TGuiDialImageListTest, FrameworkImageListGivesSizeCountAndFrames)
{
    auto* images = new TCustomImageList(Form);
    images->SetSize(12, 8);
    TBitmap strip;
    MakeStrip(strip, 5, 12, 8, skHorizontal);
    images->Add(strip);
    TGuiSwitch& sw = Place<TGuiSwitch>(0, 0, 1, 1);
    sw.SetImageList(images);
    EXPECT_EQ(sw.Width(), 12);
    EXPECT_EQ(sw.Height(), 8);
    EXPECT_EQ(sw.GlyphCount(), 5);
    sw.SetGlyphCount(3);  // ignored while an image list is set
    EXPECT_EQ(sw.GlyphCount(), 5);
    sw.SetGlyphNr(4);
    EXPECT_EQ(ShownFrame(sw), 4);
    TComponent::Free(images);
    EXPECT_EQ(sw.ImageList(), nullptr);
    const int before = ReportedErrors();
    sw.Repaint();
    EXPECT_EQ(ReportedErrors(), before);
}

TEST_F(TGuiDialTest, AutoSizeTakesOneFrameOfTheOwnStrip)
{
    TGuiSwitch& sw = Place<TGuiSwitch>(0, 0, 5, 5);
    TBitmap strip;
    MakeStrip(strip, 2, 45, 50, skHorizontal);
    sw.SetGlyphCount(2);
    sw.SetDialBitmap(strip);  // setting the strip sizes the control
    EXPECT_EQ(sw.Width(), 45);
    EXPECT_EQ(sw.Height(), 50);
    sw.SetBounds(0, 0, 7, 7);
    sw.SetAutoSize(true);
    EXPECT_EQ(sw.Width(), 45);
    sw.SetBounds(0, 0, 7, 7);
    sw.DialBitmap().Canvas().Brush().Color = clRed;
    sw.DialBitmap().Canvas().FillRect(TRect{0, 0, 1, 1});  // contents only: no resize
    EXPECT_EQ(sw.Width(), 7);
    sw.SetStitchKind(skVertical);
    EXPECT_EQ(sw.Width(), 90);
    EXPECT_EQ(sw.Height(), 25);
}
}  // namespace
