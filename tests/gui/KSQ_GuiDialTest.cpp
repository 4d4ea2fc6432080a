/*
 * Drives the dial through its setters and through simulated mouse and wheel messages, then checks
 * position, travel, events and painted pixels. The messages go to the form, which passes them on
 * to a control, so most coordinates are form coordinates. The travel is the knob's turn from 0 to
 * 1; it selects the frame, and the curve turns it into the position within Min..Max. Table tests
 * mostly place a fresh dial per case and free it at the end, so that no earlier dial lies under
 * the next one. The fixture's Changes counter is reset just before the steps whose OnChange calls
 * matter.
 */
#include "gui/KSQ_GuiDial.h"
#include "gui/KSQ_GuiDialImageList.h"
#include "gui/KSQ_GuiSwitch.h"

#include "support/KSQ_GuiDialTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {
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
    // The frame is the mapped share of the range times the frame count, truncated and clamped. For
    // the threshold curve, -15 is halfway between -40 and 10, and 0.82 * 63 = 51.6 gives frame 51.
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
        // The setters refuse crossed bounds, so Min is lowered first where needed, then Max is
        // set, then Min gets its final value. For -5..-5, setting Max first would throw because
        // Min is still 0; for 2..2, Min stays 0 until Max is 2.
        dial.SetMin(std::min(c.Min, dial.Min()));
        dial.SetMax(c.Max);
        dial.SetMin(c.Min);
        dial.SetCurveMapping(c.Curve);
        // Comes after the range, since a position outside the current bounds would be clamped.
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
    // The cases share one dial and each starts from the position the previous one left, so their
    // order matters: AboveAgain expects no change because Above has already put the dial at 100.
    const TCase cases[] = {
        {"Inside", 30, 30, 1}, {"Same", 30, 30, 0},      {"Above", 250, 100, 1},         {"AboveAgain", 101, 100, 0},
        {"Below", -3, 0, 1},   {"NaNKeeps", kNaN, 0, 0}, {"PlusInfinity", kInf, 100, 1}, {"MinusInfinity", -kInf, 0, 1},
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

    // A refused bound must leave the old one in place, not merely throw.
    EXPECT_THROW(dial.SetMax(-1), EGuiInvalidOperation);
    EXPECT_EQ(dial.Max(), 100);
    EXPECT_THROW(dial.SetMin(101), EGuiInvalidOperation);
    EXPECT_EQ(dial.Min(), 0);

    dial.SetMax(50);  // position and default move onto the new maximum without OnChange
    EXPECT_EQ(dial.Position(), 50);
    EXPECT_EQ(dial.DefaultPosition(), 50);
    // Min goes to 30 so that the explicit SetPosition(30) is in range; raising Min to 40 then has
    // to pull the position up without an event.
    dial.SetMin(60 - 30);
    dial.SetPosition(30);
    dial.SetMin(40);
    EXPECT_EQ(dial.Position(), 40);
    EXPECT_EQ(Changes, 1);  // only the explicit SetPosition(30)

    // NaN fails every ordered comparison, so a plain range check could let it through; the setters
    // must ignore it. Minus infinity does have an order and is clamped to the minimum.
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
    // While loading, properties may arrive in an order that crosses the bounds for a moment: Min
    // 50 is followed by Max 20 before the final 200.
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
    // The loaded default of 500 stayed as it was; setting the same value again after loading goes
    // through the clamp and becomes 200.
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
    // All cases work on the same angles, item and list, and each is expected to fail. The checks
    // after the loop therefore prove that no refused value was kept. A resolution of 270.5 is
    // refused because it exceeds the range of 270.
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
    // No resolution was ever accepted, so the value read here comes from the range.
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
    // Handles the paint messages still pending from placing the dial; otherwise the invalid area
    // checked below could stem from that.
    Backend.ProcessMessages();
    dial.SetPointerAngles(angles);
    EXPECT_EQ(dial.PointerAngles().Start(), 90);
    EXPECT_EQ(dial.PointerAngles().Range(), 180);
    EXPECT_FALSE(Form->InvalidRect().IsEmpty());
    dial.SetPosition(50);
    // The pointer angle is in radians: 180 degrees is pi.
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
    // Only the vertical distance counts. 200 of 400 pixels is half the travel, so 50; with Shift,
    // 200 of 4000 is 0.05, so 5. Moving 450 pixels passes the end and stops at 100.
    const TCase cases[] = {
        {"Up200", 0, -200, 0, 1, 50},  {"Up200InSteps", 0, -200, 0, 20, 50}, {"Up200WithShift", 0, -200, ssShift, 1, 5},
        {"Up400", 0, -400, 0, 4, 100}, {"PastTheEnd", 0, -450, 0, 1, 100},   {"Sideways", 150, 0, 0, 3, 0},
        {"Down", 0, 100, 0, 1, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Placed low on the form so that even the 450 pixel drag from y = 460 ends at y = 10.
        TGuiDial& dial = PlaceDial(20, 440);
        const int x = 50, y = 460;
        Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft | c.Modifiers, x, y);
        // Each point is worked out from the press and the full distance, not from the previous
        // point, so integer division cannot add up an error and the last move lands exactly on the
        // target.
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
    // In the new range the dial still stands at 0, which is not the minimum; the drag has to start
    // from travel 0.
    dial.SetPosition(-40);
    int drags = 0;
    // The event is made from the address of this local, so the callable has to stay alive while
    // the messages are sent.
    auto onDrag = [&](TObject*, TMouseButton button, TShiftState, int, int) {
        EXPECT_EQ(button, TMouseButton::mbLeft);
        ++drags;
    };
    dial.OnDragMouseMove = TGuiOnDragMouseMove::FromCallable(&onDrag);
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 50, 460);
    Backend.SendMouseMove(*Form, ssLeft, 50, 260);  // half the travel: half the mapped curve
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 50, 260);
    // Travel 0.5 goes back through the curve as 0.5^(1/0.287) = 0.0895, and that share of the 50
    // units lies above -40.
    EXPECT_NEAR(dial.Position(), -35.52, 0.01);
    EXPECT_EQ(drags, 1);
}

TEST_F(TGuiDialTest, WheelStepsAFourHundredthThroughTheForm)
{
    TGuiDial& dial = PlaceDial();
    // One notch moves the travel by WheelStep / 400: 0.25 of a 0..100 range at the initial step,
    // and 1.0 once the step is 4. The point (50, 320) lies on the dial, which covers x from 20 to
    // 79.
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

// A knob like the editor's threshold (-40..10 dB, curve -1.8): at its minimum one notch or one pixel
// changes the 32-bit position by less than its spacing, and still the knob moves and reports it.
TEST_F(TGuiDialTest, SmallStepsAddUpInTheTravel)
{
    struct TCase
    {
        const char* Name;
        float Start;
        int Pixels;      // one drag of this many pixels up (negative: down), 0 for none
        int PixelSteps;  // in this many moves
        int Notches;     // a wheel message of this many notches, 0 for none
        double Travel;   // expected travel after the gesture
    };
    // One pixel from the minimum is a travel of 1/400. Through the curve this is about 9e-10 of
    // the range, or 4e-8 units, while neighbouring floats near -40 are about 4e-6 apart. A dial
    // that rebuilt its travel from the position after each move would never leave the minimum.
    const TCase cases[] = {
        {"OnePixelAtTheMinimum", -40.0f, 1, 1, 0, 1.0 / 400.0},
        {"FortyOnePixelSteps", -40.0f, 40, 40, 0, 0.1},
        {"OneFortyPixelStep", -40.0f, 40, 1, 0, 0.1},
        {"OneNotchAtTheMinimum", -40.0f, 0, 0, 1, 1.0 / 400.0},
        {"OnePixelDownAtTheMaximum", 10.0f, -1, 1, 0, 1.0 - 1.0 / 400.0},
        {"FarPastTheTop", -40.0f, 100000, 1, 0, 1.0},
        {"FarPastTheBottom", 10.0f, -100000, 1, 0, 0.0},
        {"AThousandNotchesInOneMessage", -40.0f, 0, 0, 1000, 1.0},
        {"AThousandNotchesDown", 10.0f, 0, 0, -1000, 0.0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiDial& dial = PlaceDial(20, 300);
        dial.SetMin(-40.0f);
        dial.SetMax(10.0f);
        dial.SetCurveMapping(-1.8f);
        dial.SetPosition(c.Start);
        Changes = 0;
        // A case has either a drag or a wheel message; a zero in PixelSteps or Notches skips that
        // gesture.
        if (c.PixelSteps > 0)
        {
            Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 50, 320);
            for (int i = 1; i <= c.PixelSteps; ++i)
                Backend.SendMouseMove(*Form, ssLeft, 50, 320 - c.Pixels * i / c.PixelSteps);
            Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 50, 320 - c.Pixels);
        }
        if (c.Notches != 0)
            Backend.SendMouseWheel(*Form, 0, c.Notches, 50, 320);
        EXPECT_NEAR(dial.Travel(), c.Travel, 1e-6);
        // The change must be reported even where the rounded position is the same number as
        // before.
        EXPECT_GE(Changes, 1);
        // The position is derived from the travel, not the other way round, so the match must be
        // exact once rounded to float.
        const double expected = -40.0 + 50.0 * dial.UnmapCurve(dial.Travel());
        EXPECT_EQ(dial.Position(), static_cast<float>(expected));
        TComponent::Free(&dial);
    }
}

TEST_F(TGuiDialTest, TheTravelFollowsPositionAndRangeSetFromCode)
{
    TGuiDial& dial = PlaceDial();
    // The exponent is 2^-1 = 0.5, so the position 25 of 100 gives the travel sqrt(0.25) = 0.5.
    dial.SetCurveMapping(-1.0f);  // exponent 0.5
    dial.SetPosition(25.0f);
    EXPECT_DOUBLE_EQ(dial.Travel(), 0.5);
    Backend.SendMouseWheel(*Form, 0, 1, 50, 320);
    EXPECT_DOUBLE_EQ(dial.Travel(), 0.5 + 1.0 / 400.0);
    // After the notch the position is about 25.25. With Max at 50 its share is 0.505, so the
    // travel becomes sqrt(0.505) = 0.71 with the curve and 0.505 once the curve is straight.
    dial.SetMax(50.0f);  // the position stays, its share of the range doubles
    EXPECT_NEAR(dial.Travel(), std::sqrt(dial.Position() / 50.0), 1e-7);
    dial.SetCurveMapping(0.0f);
    EXPECT_NEAR(dial.Travel(), dial.Position() / 50.0, 1e-7);
}

/** Records a knob's gesture and change events in order. */
struct TGestureLog
{
    std::vector<std::string> Events;
    std::function<void(TObject*)> Begin = [this](TObject*) { Events.push_back("begin"); };
    std::function<void(TObject*)> End = [this](TObject*) { Events.push_back("end"); };
    std::function<void(TObject*)> Change = [this](TObject*) {
        // How many OnChange calls a drag makes is of no interest here; begin or end in between
        // starts a new run.
        if (Events.empty() || Events.back() != "change")
            Events.push_back("change");  // a run of changes counts once
    };

    void Attach(TGuiDial& dial)
    {
        dial.OnGestureBegin = TObjectNotifyEvent::FromCallable(&Begin);
        dial.OnGestureEnd = TObjectNotifyEvent::FromCallable(&End);
        dial.OnChange = TObjectNotifyEvent::FromCallable(&Change);
    }
};

TEST_F(TGuiDialTest, GesturesAreBracketedByOneBeginAndOneEnd)
{
    using TEvents = std::vector<std::string>;
    struct TCase
    {
        const char* Name;
        std::function<void(THeadlessBackend&, TForm&, TGuiDial&)> Gesture;
        TEvents Expected;
    };
    // Whatever buttons and wheel do in between, one begin and one end are expected, and a change
    // only where the position moves. A plain middle click expects an empty list.
    const TCase cases[] = {
        {"LeftDrag",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) {
             b.SendMouseDown(f, TMouseButton::mbLeft, ssLeft, 50, 320);
             b.SendMouseMove(f, ssLeft, 50, 300);
             b.SendMouseUp(f, TMouseButton::mbLeft, 0, 50, 300);
         },
         {"begin", "change", "end"}},
        {"ReleasedOverAnotherControl",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) {
             b.SendMouseDown(f, TMouseButton::mbLeft, ssLeft, 50, 320);
             // x = 150 is beside the dial, which ends at 79; the dial must go on receiving the
             // moves and the release.
             b.SendMouseMove(f, ssLeft, 150, 300);
             b.SendMouseUp(f, TMouseButton::mbLeft, 0, 150, 300);
         },
         {"begin", "change", "end"}},
        {"RightDrag",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) {
             b.SendMouseDown(f, TMouseButton::mbRight, ssRight, 50, 320);
             // The dial's centre is (50, 323), so this point is straight to the right and turns
             // the knob from 70 to about 83.
             b.SendMouseMove(f, ssRight, 70, 323);
             b.SendMouseUp(f, TMouseButton::mbRight, 0, 70, 323);
         },
         {"begin", "change", "end"}},
        {"CtrlClickResets",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) { b.SendClick(f, TMouseButton::mbLeft, ssCtrl, 50, 320); },
         {"begin", "change", "end"}},
        {"PlainMiddleClickIsNoGesture",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) { b.SendClick(f, TMouseButton::mbMiddle, 0, 50, 320); },
         {}},
        {"AWheelNotch",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) { b.SendMouseWheel(f, 0, 1, 50, 320); },
         {"begin", "change", "end"}},
        {"AWheelNotchDuringADrag",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) {
             b.SendMouseDown(f, TMouseButton::mbLeft, ssLeft, 50, 320);
             // The wheel changes the position inside the gesture that the button opened, without a
             // second begin or end.
             b.SendMouseWheel(f, 0, 1, 50, 320);
             b.SendMouseUp(f, TMouseButton::mbLeft, 0, 50, 320);
         },
         {"begin", "change", "end"}},
        {"CtrlRightWhileTheLeftIsHeld",
         [](THeadlessBackend& b, TForm& f, TGuiDial&) {
             b.SendMouseDown(f, TMouseButton::mbLeft, ssLeft, 50, 320);
             b.SendMouseMove(f, ssLeft, 50, 300);
             // Ctrl with the right button resets to the default while the left button still holds
             // the gesture; the second press must not open another one.
             b.SendMouseDown(f, TMouseButton::mbRight, ssCtrl, 50, 300);
             b.SendMouseUp(f, TMouseButton::mbLeft, ssCtrl, 50, 300);
             b.SendMouseUp(f, TMouseButton::mbRight, 0, 50, 300);
         },
         {"begin", "change", "end"}},
        {"DisabledMidDrag",
         [](THeadlessBackend& b, TForm& f, TGuiDial& d) {
             b.SendMouseDown(f, TMouseButton::mbLeft, ssLeft, 50, 320);
             d.SetEnabled(false);  // the capture goes with it
             b.SendMouseMove(f, ssLeft, 50, 200);
             b.SendMouseUp(f, TMouseButton::mbLeft, 0, 50, 200);
         },
         {"begin", "end"}},
        {"EndGestureFromCode",
         [](THeadlessBackend& b, TForm& f, TGuiDial& d) {
             b.SendMouseDown(f, TMouseButton::mbLeft, ssLeft, 50, 320);
             d.EndGesture();
             // The second call finds no gesture and must not send a second end.
             d.EndGesture();
             b.SendMouseUp(f, TMouseButton::mbLeft, 0, 50, 320);
         },
         {"begin", "end"}},
        {"LeavingReleasesTheButtons",
         [](THeadlessBackend& b, TForm& f, TGuiDial& d) {
             d.ReleaseMouseBtnOnLeave = true;
             b.SendMouseDown(f, TMouseButton::mbLeft, ssLeft, 50, 320);
             // The height is the same as at the press, so the pointer leaves without moving the
             // travel and no change is expected.
             b.SendMouseMove(f, ssLeft, 150, 320);
         },
         {"begin", "end"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Backend.AdvanceTime(1000);  // no double click across cases
        TGuiDial& dial = PlaceDial(20, 300);
        // The default differs from the position so that a reset shows as a change. Both are set
        // before the log is attached, which keeps them out of the recorded events.
        dial.SetDefaultPosition(20.0f);
        dial.SetPosition(70.0f);
        TGestureLog log;
        log.Attach(dial);
        c.Gesture(Backend, *Form, dial);
        EXPECT_EQ(log.Events, c.Expected);
        EXPECT_FALSE(dial.InGesture());
        TComponent::Free(&dial);
    }
}

TEST_F(TGuiDialTest, AKnobFreedMidGestureEndsIt)
{
    TGuiDial& dial = PlaceDial(20, 300);
    TGestureLog log;
    log.Attach(dial);
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 50, 320);
    // The end event fires while the dial is being destroyed, so the log is declared outside and
    // still exists then.
    TComponent::Free(&dial);
    EXPECT_EQ(log.Events, (std::vector<std::string>{"begin", "end"}));
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 50, 320);  // nothing left to hear it
}

TEST_F(TGuiDialTest, ADoubleClickResetsOnlyOnOneKnob)
{
    TGuiDial& a = PlaceDial(20, 300);
    // Dial a covers x from 20 to 79 and b starts at 80, so the clicks at 79 and 81 fall on
    // different dials although they are only 2 pixels apart.
    TGuiDial& b = PlaceDial(80, 300);  // right beside a: a point 2 px apart lies on each
    for (TGuiDial* d : {&a, &b})
    {
        d->SetDefaultPosition(20.0f);
        d->SetPosition(70.0f);
    }
    Backend.SendClick(*Form, TMouseButton::mbLeft, 0, 79, 320);
    Backend.SendClick(*Form, TMouseButton::mbLeft, 0, 81, 320);  // within the time and distance, on b
    EXPECT_EQ(a.Position(), 70.0f);
    EXPECT_EQ(b.Position(), 70.0f);
    // No time passes between the clicks, so this one pairs with the click before it, the first on
    // b, and resets b alone.
    Backend.SendClick(*Form, TMouseButton::mbLeft, 0, 81, 320);  // b's second click
    EXPECT_EQ(b.Position(), 20.0f);
    EXPECT_EQ(a.Position(), 70.0f);
}

TEST_F(TGuiDialTest, ADisabledDialIgnoresTheWheel)
{
    TGuiDial& dial = PlaceDial();
    dial.SetEnabled(false);
    Backend.SendMouseWheel(*Form, 0, 1, 50, 320);
    // Calls the handler directly as well: false tells the caller that the wheel was not used,
    // whether or not the form would have passed it on.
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
    // The start position 70 and the default 20 tell the outcomes apart. PlainLeft runs in reset
    // mode to show that this mode concerns the right button alone.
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
    // The travel is the clockwise angle less the start of 225 degrees, wrapped to 0..360 and
    // divided by the range of 270. Nine o'clock is 270 - 225 = 45, and 45 / 270 = 0.1667. Straight
    // down is 180 - 225 = -45, wrapped to 315; that is beyond 270, so the knob stays. The frame
    // follows the travel, so twelve o'clock shows frame 31 even with a curve.
    const TCase cases[] = {
        {"ThreeOClock", 0, 10, 0, 4, 70, 323, 8.3333f, 52},  // 225 of 270 degrees
        {"StraightDownStays", 0, 10, 0, 4, 50, 343, 4, 25},  // in the gap between the ends
        {"TwelveOClockThroughCurve", -40, 10, -1.8f, 0, 50, 303, -35.52f, 31},
        {"EndOfTravel", 0, 10, 0, 4, 70, 343, 10, 62},  // 135 degrees, not wrapped to 0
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
        // The press is exactly on the centre, where no direction exists; the first move gives the
        // angle.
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
    // With the default equal to the position, a reset by the right button changes nothing, so a
    // different position could only come from pointing.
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
    // Shows that the old scroll range, inertia and curve are still at work: 100 of 400 pixels
    // gives 25.
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 50, 460);
    Backend.SendMouseMove(*Form, ssLeft, 50, 360);
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 50, 360);
    EXPECT_NEAR(dial.Position(), 25, 1e-3);
}

TEST_F(TGuiDialTest, InertiaShapesTheSteps)
{
    TGuiDial& dial = PlaceDial();
    // The scale is chosen so that a step of 0.01 stays 0.01 for any exponent; smaller and larger
    // steps are reshaped around that point.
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
    // The handler gets the value in the dial's own range, not the normalised one: 26 / 10 rounds
    // to 3, which gives 30.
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
    // Both flag values expect the same colour, because the assignment itself picks the circle
    // colour and the property then reads false.
    for (const TCase& c : cases)
        for (bool flag : {true, false})
        {
            SCOPED_TRACE(std::string(c.Name) + (flag ? " on" : " off"));
            TGuiDial& dial = PlaceDial();
            dial.SetCircleColor(clBlue);
            // The dial's colour has to be set before SetAutoColor, which judges the colour present
            // at that moment.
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
    // The dial gets no strip, so it draws itself. In 60 x 46 pixels the centre is (30, 23), and
    // the sample points below are chosen around it.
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

    // At these sizes there is no room for a circle; the dial is expected to fill its area with its
    // own colour and raise no error.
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
    // Paints the form in a colour the dial does not use, so lime in the dial's buffer can only
    // come from the form behind it.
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
    // Averaging 4 x 4 blocks mixes colours along the edges, so at least one pixel must be neither
    // form, circle nor pointer colour.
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
    // Travel 1.0 times 4 frames gives 4, clamped to the last frame, 3.
    dial.SetPosition(100);
    EXPECT_EQ(ShownFrame(dial), 3);
}

TEST_F(TGuiDialTest, AutoSizeTakesOneFrameOfTheOwnStrip)
{
    TGuiSwitch& sw = Place<TGuiSwitch>(0, 0, 5, 5);
    TBitmap strip;
    MakeStrip(strip, 2, 45, 50, skHorizontal);
    // The count is set before the strip, because the control's width is the strip's 90 pixels
    // divided by it.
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
    // With automatic sizing on, the same 90 x 50 strip is now divided by height: full width 90 and
    // 50 / 2 = 25 high.
    sw.SetStitchKind(skVertical);
    EXPECT_EQ(sw.Width(), 90);
    EXPECT_EQ(sw.Height(), 25);
}
}  // namespace
