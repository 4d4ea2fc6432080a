/*
 * Checks how a form routes mouse, wheel and key input, how it and its components are created and
 * destroyed, how it contains exceptions from handlers, and how it embeds into a host window. Input
 * enters through the form's Dispatch and SendKeyMessage calls or through the backend's Send calls;
 * probe controls append what reaches them to the shared Log, which the tests then compare with the
 * expected lines. The tests move the backend's clock by hand with AdvanceTime, so double-clicks
 * and timer ticks do not depend on real time.
 */
#include "platform/KSQ_Application.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_Timer.h"

#include "support/KSQ_FormTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------------------
// Mouse

TEST_F(FormsTest, MouseGoesToTheTopmostVisibleEnabledControlElseTheForm)
{
    // a covers x and y 10 to 49; b covers x 30 to 69 and y 30 to 49 and, being created later, lies
    // above a. The point (35, 35) is in both, at (5, 5) within b and (25, 25) within a, while (60,
    // 45) is in b alone. The logged coordinates thus show both which control was hit and that the
    // point was converted to that control's origin.
    auto form = NewForm();
    auto* a = new TProbe(form.get(), form.get(), Bounds(10, 10, 40, 40), clRed, &Log);
    a->Name = "a";
    auto* b = new TProbe(form.get(), form.get(), Bounds(30, 30, 40, 20), clLime, &Log);
    b->Name = "b";
    struct TCase
    {
        const char* What;
        bool BVisible, BEnabled;
        int X, Y;
        const char* Expected;
    };
    const TCase cases[] = {
        {"overlap, b on top", true, true, 35, 35, "b down L 5,5 [l]"},
        {"only a", true, true, 15, 12, "a down L 5,2 [l]"},
        {"b disabled: a beneath", true, false, 35, 35, "a down L 25,25 [l]"},
        {"b hidden: a beneath", false, true, 35, 35, "a down L 25,25 [l]"},
        {"b disabled, only b", true, false, 60, 45, ""},  // the form
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        Backend.AdvanceTime(1000);  // no double-click with the press before
        b->SetVisible(c.BVisible);
        b->SetEnabled(c.BEnabled);
        Log.clear();
        int formDowns = 0;
        auto onDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++formDowns; };
        form->OnMouseDown = TMouseEvent::FromCallable(&onDown);
        form->DispatchMouseDown(TMouseButton::mbLeft, 0, c.X, c.Y);
        // A press can also log an enter line when the control under the pointer has changed, as it
        // may once b is hidden or disabled, so the comparison keeps just the down lines.
        std::vector<std::string> downs;
        for (const auto& line : Log)
            if (line.find(" down ") != std::string::npos)
                downs.push_back(line);
        if (*c.Expected)
            EXPECT_EQ(downs, std::vector<std::string>{c.Expected});
        else
        {
            EXPECT_TRUE(downs.empty());
            EXPECT_EQ(formDowns, 1);
        }
        // The release ends the capture that the press began. Without it the next row's press could
        // still go to the captured control, whatever lies under the pointer.
        form->DispatchMouseUp(TMouseButton::mbLeft, 0, c.X, c.Y);
    }
}

TEST_F(FormsTest, CaptureHoldsWhileAnyButtonIsDownAndClicksNeedTheReleaseInside)
{
    auto form = NewForm();
    auto* a = new TProbe(form.get(), form.get(), Bounds(10, 10, 20, 20), clRed, &Log);
    a->Name = "a";
    form->DispatchMouseMove(0, 15, 15);
    // The caller passes no button flags; the form adds those of the buttons it knows to be down.
    // The left press is logged with [l], the right one with [Slr] from Shift plus both buttons,
    // and a release comes without the button that has just gone up: [r] after the left, no suffix
    // after the right.
    form->DispatchMouseDown(TMouseButton::mbLeft, 0, 15, 15);
    form->DispatchMouseDown(TMouseButton::mbRight, ssShift, 16, 15);
    form->DispatchMouseMove(0, 80, 50);                      // outside, still captured; the pointer has left
    form->DispatchMouseUp(TMouseButton::mbLeft, 0, 80, 50);  // released outside: no click
    EXPECT_TRUE(a->MouseCapture());
    form->DispatchMouseUp(TMouseButton::mbRight, 0, 80, 50);
    EXPECT_FALSE(a->MouseCapture());
    form->DispatchMouseMove(0, 80, 50);  // no capture now: to the form
    Backend.AdvanceTime(1000);
    form->DispatchMouseDown(TMouseButton::mbLeft, 0, 12, 12);
    form->DispatchMouseUp(TMouseButton::mbLeft, 0, 29, 29);  // released inside: click, before the up
    EXPECT_EQ(Log, (std::vector<std::string>{"a enter", "a move 5,5", "a down L 5,5 [l]", "a down R 6,5 [Slr]",
                                             "a leave", "a move 70,40 [lr]", "a up L 70,40 [r]", "a up R 70,40",
                                             "a enter", "a down L 2,2 [l]", "a click", "a up L 19,19"}));
}

TEST_F(FormsTest, SecondQuickPressIsADoubleClick)
{
    auto form = NewForm();
    auto* a = new TProbe(form.get(), form.get(), Bounds(0, 0, 50, 50), clRed, &Log);
    a->Name = "a";
    struct TCase
    {
        const char* What;
        int WaitMs, Dx;
        bool Double;
    };
    // The rows bracket two limits: 100 ms and 2 pixels still make a double-click, whereas 600 ms
    // or 10 pixels do not. The far point, x = 20, is still inside the 50-pixel control, so
    // distance alone decides that row.
    const TCase cases[] = {
        {"quick, same place", 100, 2, true}, {"too slow", 600, 0, false}, {"too far", 100, 10, false}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        Backend.AdvanceTime(2000);
        Backend.SendClick(*form, TMouseButton::mbLeft, 0, 10, 10);
        Backend.AdvanceTime(c.WaitMs);
        Log.clear();
        Backend.SendClick(*form, TMouseButton::mbLeft, 0, 10 + c.Dx, 10);
        if (c.Double)
            EXPECT_EQ(Log, (std::vector<std::string>{"a dblclick", "a down L 12,10 [lD]", "a up L 12,10"}));
        else
            EXPECT_EQ(Log[0].substr(0, 8), "a down L");
    }
}

TEST_F(FormsTest, WheelGoesToTheControlUnderThePointerThenItsParents)
{
    auto form = NewForm();
    auto* a = new TProbe(form.get(), form.get(), Bounds(10, 10, 20, 20), clRed, &Log);
    a->Name = "a";
    int formWheel = 0;
    auto onWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        formWheel += delta;
        handled = true;
    };
    form->OnMouseWheel = TMouseWheelEvent::FromCallable(&onWheel);
    // One notch is a delta of 120, so -2 notches arrive as -240, and the form point (15, 16)
    // becomes (5, 6) inside a. The form's total stays at 0 because a reports the wheel as handled.
    Backend.SendMouseWheel(*form, 0, 1, 15, 16);
    Backend.SendMouseWheel(*form, 0, -2, 15, 16);
    EXPECT_EQ(Log, (std::vector<std::string>{"a wheel 120 5,6", "a wheel -240 5,6"}));
    EXPECT_EQ(formWheel, 0);
    a->HandlesWheel = false;  // unhandled: the form gets it
    Backend.SendMouseWheel(*form, 0, 1, 15, 16);
    EXPECT_EQ(formWheel, 120);
    a->HandlesWheel = true;
    a->SetEnabled(false);  // a disabled control gets no wheel
    Log.clear();
    Backend.SendMouseWheel(*form, 0, 1, 15, 16);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(formWheel, 240);
}

TEST_F(FormsTest, EnterAndLeaveFollowThePointerAcrossControls)
{
    auto form = NewForm();
    auto* a = new TProbe(form.get(), form.get(), Bounds(0, 0, 20, 20), clRed, &Log);
    a->Name = "a";
    auto* b = new TProbe(form.get(), form.get(), Bounds(20, 0, 20, 20), clLime, &Log);
    b->Name = "b";
    // a covers x 0 to 19 and b covers 20 to 39. Going from 5 to 6 stays inside a and brings no
    // second enter; 25 crosses into b, 50 lies on the bare form and gives a leave without an
    // enter, and 10 returns to a. The last leave comes from the pointer leaving the window.
    for (int x : {5, 6, 25, 50, 10})
        form->DispatchMouseMove(0, x, 5);
    Backend.SendMouseLeave(*form);
    std::vector<std::string> transitions;
    for (const auto& line : Log)
        if (line.find("enter") != std::string::npos || line.find("leave") != std::string::npos)
            transitions.push_back(line);
    EXPECT_EQ(transitions,
              (std::vector<std::string>{"a enter", "a leave", "b enter", "b leave", "a enter", "a leave"}));
}

TEST_F(FormsTest, DestroyingTheCapturedControlInItsHandlerIsSafe)
{
    auto form = NewForm();
    auto* plain = new TGraphicControl(form.get());
    plain->SetBounds(0, 0, 20, 20);
    plain->SetParent(form.get());
    TControl* victim = plain;
    auto onDbl = [&](TObject*) { TComponent::Free(victim); };
    plain->OnDblClick = TObjectNotifyEvent::FromCallable(&onDbl);
    Backend.SendClick(*form, TMouseButton::mbLeft, 0, 5, 5);
    // The double-click is raised during the second press, ahead of MouseDown, so the rest of that
    // press and its release run after the control is gone. They must not touch it again, and the
    // capture must be empty afterwards.
    Backend.SendClick(*form, TMouseButton::mbLeft, 0, 5, 5);  // double: the handler frees the control
    EXPECT_EQ(form->ControlCount(), 0);
    EXPECT_EQ(form->CaptureControl(), nullptr);
    Backend.SendMouseMove(*form, 0, 6, 6);
}

// ---------------------------------------------------------------------------------------------------------
// Keys

TEST_F(FormsTest, KeyMessagesReachTheActiveControlElseTheForm)
{
    auto form = NewForm();
    auto* a = new TProbe(form.get(), form.get(), Bounds(0, 0, 20, 20), clRed, &Log);
    a->Name = "a";
    std::vector<std::string> formKeys;
    auto onKey = [&](TObject*, std::uint16_t& key, TShiftState) { formKeys.push_back(std::to_string(key)); };
    form->OnKeyDown = TKeyEvent::FromCallable(&onKey);
    form->SendKeyMessage({TKeyMessageKind::KeyDown, 37, 256});
    EXPECT_EQ(formKeys, std::vector<std::string>{"37"});
    form->SetActiveControl(a);
    form->SendKeyMessage({TKeyMessageKind::SysKeyDown, 65, 0x2000});
    form->SendKeyMessage({TKeyMessageKind::Char, 'A', 0x2000});
    form->SendKeyMessage({TKeyMessageKind::KeyUp, 65, 0});
    EXPECT_EQ(Log, (std::vector<std::string>{"a keydown 65 [A]", "a char A", "a keyup 65"}));
    // The backend's record holds the form's message as well as the three sent to a. This is an
    // ASSERT because the lines below index into the record.
    ASSERT_EQ(Backend.KeyMessages.size(), 4u);
    EXPECT_EQ(Backend.KeyMessages[0].Target, form.get());
    EXPECT_EQ(Backend.KeyMessages[1].Target, a);
    EXPECT_EQ(Backend.KeyMessages[1].Message.Kind, TKeyMessageKind::SysKeyDown);
    EXPECT_EQ(Backend.KeyMessages[2].Message.WParam, std::uintptr_t('A'));
    // A destroyed control is active no more.
    TComponent::Free(a);
    EXPECT_EQ(form->ActiveControl(), nullptr);
    form->SendKeyMessage({TKeyMessageKind::KeyDown, 13, 256});
    EXPECT_EQ(formKeys.back(), "13");
}

// ---------------------------------------------------------------------------------------------------------
// Destruction

TEST_F(FormsTest, FormDestructionStopsTimersFirstAndPaintsNothing)
{
    auto form = NewForm();
    auto* timer = new TTimer(form.get());
    timer->SetInterval(20);
    auto* probe = new TProbe(form.get(), form.get(), Bounds(0, 0, 10, 10), clRed);
    bool timerRunningInOnDestroy = true;
    int paintsAfterDestroy = -1;
    // unique_ptr::reset clears its pointer before it calls the deleter, so form.get() would
    // already be null inside OnDestroy; the handler needs its own copy of the address.
    TForm* f = form.get();
    auto onDestroy = [&](TObject*) {
        // timer and probe are used here, so OnDestroy has to run while the form's components still
        // exist but after their timers have stopped. Outside destruction, Invalidate followed by
        // Update would be expected to paint; here the count must not move.
        timerRunningInOnDestroy = Backend.TimerRunning(*timer);
        const int before = probe->Paints;
        f->Invalidate();
        f->Update();
        paintsAfterDestroy = probe->Paints - before;
    };
    form->OnDestroy = TObjectNotifyEvent::FromCallable(&onDestroy);
    void* handle = form->Handle();
    form.reset();
    EXPECT_FALSE(timerRunningInOnDestroy);
    EXPECT_EQ(paintsAfterDestroy, 0);
    EXPECT_FALSE(Backend.IsWindow(handle));
    EXPECT_EQ(Backend.RunningTimers(), 0);
}

TEST_F(FormsTest, CreateFormRunsOnCreateAndFreesAFormWhoseCreationFails)
{
    struct TFailingForm : TForm
    {
        explicit TFailingForm(TComponent* owner) : TForm(owner)
        {
            new TTimer(this);
            // Static because OnCreate runs after the constructor has set it, when a local lambda
            // would be out of scope.
            static auto fail = [](TObject*) { throw std::runtime_error("picture failed"); };
            OnCreate = TObjectNotifyEvent::FromCallable(&fail);
        }
    };
    TOwned<TLoggedComponent> owner(new TLoggedComponent(nullptr, "module", Log));
    // Unlike a handler that throws at a dispatch point, a throwing OnCreate reaches the caller of
    // CreateForm. By then the form has left its owner and taken its timer with it.
    EXPECT_THROW(CreateForm<TFailingForm>(owner.get()), std::runtime_error);
    EXPECT_EQ(owner->ComponentCount(), 0);
    EXPECT_EQ(Backend.RunningTimers(), 0);
    TForm* ok = CreateForm<TForm>(owner.get());
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(ok->Owner(), owner.get());
}

// ---------------------------------------------------------------------------------------------------------
// Exceptions at the dispatch points

TEST_F(FormsTest, HandlerExceptionsAreReportedAndGoNoFurther)
{
    auto form = NewForm();
    // bad is created first and so is painted first; a paint pass that stopped at its exception
    // would leave good undrawn.
    auto* bad = new TProbe(form.get(), form.get(), Bounds(0, 0, 10, 10), clRed);
    auto* good = new TProbe(form.get(), form.get(), Bounds(20, 0, 10, 10), clLime);
    auto* timer = new TTimer(form.get());
    timer->SetInterval(5);
    auto throwing = [](TObject*) { throw std::runtime_error("handler failed"); };
    timer->OnTimer = TObjectNotifyEvent::FromCallable(&throwing);
    good->OnResize = TObjectNotifyEvent::FromCallable(&throwing);
    auto throwingKey = [](TObject*, std::uint16_t&, TShiftState) { throw std::runtime_error("key failed"); };
    form->OnKeyDown = TKeyEvent::FromCallable(&throwingKey);
    bad->Throw = true;

    TApplication& app = TApplication::Instance();
    struct TStep
    {
        const char* What;
        std::function<void()> Run;
    };
    const TStep steps[] = {
        {"paint",
         [&] {
             form->Invalidate();
             Backend.ProcessMessages();
         }},
        {"mouse", [&] { Backend.SendMouseDown(*form, TMouseButton::mbLeft, 0, 5, 5); }},
        {"timer", [&] { Backend.AdvanceTime(5); }},
        {"resize", [&] { good->SetWidth(12); }},
        {"key",
         [&] {
             form->SendKeyMessage({TKeyMessageKind::KeyDown, 40, 256});
         }},
    };
    for (const TStep& s : steps)
    {
        SCOPED_TRACE(s.What);
        // The application object is shared by the whole process, so a step compares the count with
        // its own starting value instead of with zero. The check asks for at least one more
        // report, since a step may lead to several if bad is painted more than once.
        const int before = app.ExceptionCount();
        EXPECT_NO_THROW(s.Run());
        EXPECT_GE(app.ExceptionCount(), before + 1);
    }
    // The failing control did not stop the others from painting.
    EXPECT_EQ(Shown(*form, 25, 5), clLime);
    EXPECT_EQ(good->Width(), 12);
}

// ---------------------------------------------------------------------------------------------------------
// Windows

TEST_F(FormsTest, EmbeddingNeedsAParentTheBackendKnows)
{
    TOwned<TForm> form(new TForm(nullptr));
    form->SetClientSize(86, 18);
    EXPECT_THROW(form->ParentTo(0xDEAD), EWindowError);
    EXPECT_FALSE(form->HasWindow());
    const std::uintptr_t host = Backend.CreateHostWindow(200, 100);
    form->ParentTo(host);
    ASSERT_TRUE(form->HasWindow());
    const auto* window = Backend.WindowOf(*form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Parent, host);
    EXPECT_EQ(window->Bounds, (TRect{0, 0, 86, 18}));
    EXPECT_FALSE(window->Visible);
    form->SetColor(clRed);
    form->Show();
    Backend.ProcessMessages();
    EXPECT_TRUE(window->Visible);
    EXPECT_EQ(Shown(*form, 85, 17), clRed);
    EXPECT_EQ(window->Presented.Width(), 86);
    // Re-parenting replaces the window.
    const std::uintptr_t host2 = Backend.CreateHostWindow(200, 100);
    // The old window is gone after this call, so window must not be used any more and the new one
    // is asked for again. The count of 1 also shows that the two host windows are not counted.
    form->ParentTo(host2);
    EXPECT_EQ(Backend.WindowCount(), 1);
    EXPECT_EQ(Backend.WindowOf(*form)->Parent, host2);
}
