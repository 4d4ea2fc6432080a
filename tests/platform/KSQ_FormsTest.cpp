/*
 * Tests the component, control, form, timer and image list classes together on a headless backend
 * that keeps windows, time and presented pixels in memory. The fixture installs the backend,
 * NewForm supplies a painted form, and the tests put TProbe controls on it. Input and time are fed
 * in through the form or the backend; the results come back as lines in the shared Log, as paint
 * counts or as pixels. An invalidated area is painted when ProcessMessages runs, so a test that
 * changes something must pump, or call Repaint, before it reads a presented pixel.
 */
#include "platform/KSQ_Application.h"
#include "platform/KSQ_Components.h"
#include "platform/KSQ_Controls.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "platform/KSQ_ImageList.h"
#include "platform/KSQ_Timer.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Destroys through TComponent::Free rather than delete, because Free lets a component release its
// owned components while its own overrides still work. Give a TOwned only components without an
// owner: an owner that went first would free the component, and the smart pointer would then free
// it again.
struct TFree
{
    void operator()(TComponent* c) const noexcept { TComponent::Free(c); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFree>;

/** Writes its events into a shared log. */
class TLoggedComponent : public TComponent
{
public:
    // The log is held by reference and is written to even in the destructor, so it must outlive
    // the component.
    TLoggedComponent(TComponent* owner, std::string name, std::vector<std::string>& log)
        : TComponent(owner), FLog(log)
    {
        Name = std::move(name);
    }
    ~TLoggedComponent() override { FLog.push_back("~" + Name); }
    void Loaded() override { FLog.push_back("Loaded " + Name); }
    // Insertions are ignored, so building a tree leaves no lines and the logs hold removals alone.
    // The name read here is a member of the base class, which is why it is still usable when the
    // notice comes after the derived destructor has already run.
    void Notification(TComponent* c, TOperation op) override
    {
        if (op == opRemove)
            FLog.push_back(Name + " hears " + c->Name);
    }

private:
    std::vector<std::string>& FLog;
};

/** A windowless control that fills more than its bounds (the clip must keep it inside) and logs mouse and
    key calls. */
class TProbe : public TGraphicControl
{
public:
    // The rectangle holds edges while SetBounds takes a position and a size, hence Width() and
    // Height(). The bounds are set before the parent, so the control is already in place when it
    // joins the form. Without a log the probe still counts its paints but notes no events.
    TProbe(TComponent* owner, TWinControl* parent, const TRect& r, TColor fill, std::vector<std::string>* log = nullptr)
        : TGraphicControl(owner), Fill(fill), Log(log)
    {
        SetBounds(r.Left, r.Top, r.Width(), r.Height());
        SetParent(parent);
    }
    TColor Fill;
    std::vector<std::string>* Log;
    int Paints = 0;
    // Makes Paint and MouseDown throw, after they have counted or logged the call, so a test can
    // still see that the call arrived.
    bool Throw = false;
    // Holds the PaintingCopy flag as it was during the latest Paint, since the caller clears the
    // flag again afterwards.
    bool SawPaintingCopy = false;

    void Paint() override
    {
        ++Paints;
        SawPaintingCopy = PaintingCopy;
        if (Throw)
            throw std::runtime_error("paint failed");
        // Reached only when Paint does not throw, so a failing probe leaves its area undrawn. The
        // rectangle is far larger than the 100 x 60 test form; any pixel of this colour outside
        // the bounds would show that clipping had failed.
        Canvas().Brush().Color = Fill;
        Canvas().FillRect({-50, -50, 500, 500});
    }
    // Builds lines such as "a down L 5,5 [l]": the name, the event, the position within the
    // control and the shift state. The name is read at the time of the call, so tests set it
    // before sending input.
    void Note(const std::string& s)
    {
        if (Log)
            Log->push_back(Name + " " + s);
    }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override
    {
        Note("down " + Button(b) + " " + Pos(x, y) + Shift(s));
        if (Throw)
            throw std::runtime_error("mouse failed");
    }
    void MouseMove(TShiftState s, int x, int y) override { Note("move " + Pos(x, y) + Shift(s)); }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override
    {
        Note("up " + Button(b) + " " + Pos(x, y) + Shift(s));
    }
    void Click() override { Note("click"); }
    void DblClick() override { Note("dblclick"); }
    void MouseEnter() override { Note("enter"); }
    void MouseLeave() override { Note("leave"); }
    // The result tells the dispatcher whether to stop here; false passes the wheel on to the
    // parent.
    bool DoMouseWheel(TShiftState, int delta, TPoint p) override
    {
        Note("wheel " + std::to_string(delta) + " " + Pos(p.X, p.Y));
        return HandlesWheel;
    }
    void KeyDown(std::uint16_t& key, TShiftState s) override { Note("keydown " + std::to_string(key) + Shift(s)); }
    void KeyUp(std::uint16_t& key, TShiftState) override { Note("keyup " + std::to_string(key)); }
    void KeyPress(char& key) override { Note(std::string("char ") + key); }
    bool HandlesWheel = true;

    static std::string Button(TMouseButton b)
    {
        return b == TMouseButton::mbLeft ? "L" : b == TMouseButton::mbRight ? "R" : "M";
    }
    static std::string Pos(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    // The flags are written in the fixed order of this table, not in the order of the presses, so
    // the expected strings are stable. ssShift with both main buttons gives " [Slr]", a left
    // double-click gives " [lD]", and no flags give an empty string without the leading space.
    static std::string Shift(TShiftState s)
    {
        std::string r;
        for (auto [flag, name] : {std::pair{ssShift, "S"}, {ssAlt, "A"}, {ssCtrl, "C"}, {ssLeft, "l"},
                                  {ssRight, "r"}, {ssMiddle, "m"}, {ssDouble, "D"}})
            if (s & flag)
                r += name;
        return r.empty() ? "" : " [" + r + "]";
    }
};

// Installs a fresh backend before a test body and removes it after. Objects local to the body are
// destroyed when the body returns, before TearDown, so forms and timers still find the backend
// while they go. googletest builds a new fixture object for each test, so the clock, the windows
// and the log do not carry over.
class FormsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetWindowBackend(&Backend); }
    void TearDown() override { SetWindowBackend(nullptr); }

    /** A shown 100 x 60 white form. */
    TOwned<TForm> NewForm()
    {
        // The pump at the end carries out the first paint, so a test starts from a white picture
        // and its later counts are not mixed with that paint.
        TOwned<TForm> form(new TForm(nullptr));
        form->SetClientSize(100, 60);
        form->SetColor(clWhite);
        form->Show();
        Backend.ProcessMessages();
        return form;
    }
    // Reads what was presented in the window, not the form's drawing surface, so a change shows up
    // here only after it has been painted.
    TColor Shown(const TForm& f, int x, int y) const { return Backend.PresentedPixel(f, x, y); }

    THeadlessBackend Backend;
    std::vector<std::string> Log;
};
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Components

TEST_F(FormsTest, OwnerDestroysInReverseOrderOfCreation)
{
    auto* root = new TLoggedComponent(nullptr, "root", Log);
    new TLoggedComponent(root, "a", Log);
    // b has a child of its own to show how the order nests: root hears of b before b starts to
    // release b1, and "~b" comes after "~b1". The whole of b is finished before a is touched.
    auto* b = new TLoggedComponent(root, "b", Log);
    new TLoggedComponent(b, "b1", Log);
    new TLoggedComponent(root, "c", Log);
    auto* gone = new TLoggedComponent(root, "gone", Log);
    EXPECT_EQ(root->ComponentCount(), 4);
    TComponent::Free(gone);  // leaves its owner's list at once
    EXPECT_EQ(root->ComponentCount(), 3);
    // Drops the lines left by freeing gone, so the log describes the end of root alone.
    Log.clear();
    TComponent::Free(root);
    // Owned components go first (while the owner is whole), the last created first; the owner hears
    // each going.
    EXPECT_EQ(Log, (std::vector<std::string>{"root hears c", "~c", "root hears b", "b hears b1", "~b1", "~b",
                                             "root hears a", "~a", "~root"}));
}

TEST_F(FormsTest, FreeNotificationTellsObserversBeforeTheComponentGoes)
{
    TOwned<TLoggedComponent> observer(new TLoggedComponent(nullptr, "observer", Log));
    auto* watched = new TLoggedComponent(nullptr, "watched", Log);
    // The two components have no owner in common, so this registration is the sole link by which
    // the observer can hear of the removal. The notice comes after the "~watched" line, when the
    // derived part is already destroyed.
    watched->FreeNotification(observer.get());
    TComponent::Free(watched);
    EXPECT_EQ(Log, (std::vector<std::string>{"~watched", "observer hears watched"}));
    // An observer that goes first is taken off the list (no call into a freed object later).
    auto* watched2 = new TLoggedComponent(nullptr, "watched2", Log);
    auto* early = new TLoggedComponent(nullptr, "early", Log);
    watched2->FreeNotification(early);
    TComponent::Free(early);
    Log.clear();
    TComponent::Free(watched2);
    EXPECT_EQ(Log, std::vector<std::string>{"~watched2"});
}

TEST_F(FormsTest, LoadingTreeEndsWithLoadedOwnerFirst)
{
    TOwned<TLoggedComponent> root(new TLoggedComponent(nullptr, "root", Log));
    auto* a = new TLoggedComponent(root.get(), "a", Log);
    // Marks the owned components as well as the root. Loaded is held back until the tree as a
    // whole has ended loading, so root and a can rely on each other being there when it is called.
    root->BeginLoadingTree();
    EXPECT_TRUE(a->Loading());
    root->EndLoadingTree();
    EXPECT_FALSE(a->Loading());
    EXPECT_EQ(Log, (std::vector<std::string>{"Loaded root", "Loaded a"}));
}

// ---------------------------------------------------------------------------------------------------------
// Paint

TEST_F(FormsTest, ControlsPaintInZOrderClippedToTheirBounds)
{
    auto form = NewForm();
    // below covers x 10 to 39 and y 10 to 29, above covers x 30 to 59 and y 20 to 39. They share
    // (35, 25), where the later one must win, while (59, 39) is the last pixel of above and (60,
    // 40) is the first beyond it.
    auto* below = new TProbe(form.get(), form.get(), Bounds(10, 10, 30, 20), clRed);
    auto* above = new TProbe(form.get(), form.get(), Bounds(30, 20, 30, 20), clLime);
    auto* hidden = new TProbe(form.get(), form.get(), Bounds(0, 0, 5, 5), clBlue);
    // Hidden before the pump runs, so its paint count must still be zero afterwards.
    hidden->SetVisible(false);
    Backend.ProcessMessages();
    EXPECT_EQ(Shown(*form, 5, 5), clWhite);  // the hidden control paints nothing
    EXPECT_EQ(hidden->Paints, 0);
    EXPECT_EQ(Shown(*form, 15, 15), clRed);
    EXPECT_EQ(Shown(*form, 35, 25), clLime);  // the later control lies above
    EXPECT_EQ(Shown(*form, 59, 39), clLime);
    EXPECT_EQ(Shown(*form, 60, 40), clWhite);  // nothing outside the bounds, though Paint fills more
    EXPECT_EQ(Shown(*form, 9, 10), clWhite);
    // Moving a control repaints where it was and where it is.
    below->SetLeft(0);
    Backend.ProcessMessages();
    EXPECT_EQ(Shown(*form, 35, 15), clWhite);
    EXPECT_EQ(Shown(*form, 5, 15), clRed);
    EXPECT_EQ(above->Parent(), form.get());
    // No parent chain may loop back.
    auto* panel = new TWinControl(form.get());
    panel->SetParent(form.get());
    // The panel is already a child of the form, so accepting it as the form's parent would make a
    // ring that any walk up the parents would follow for ever. The refused call must leave the
    // form's parent unset.
    EXPECT_THROW(form->SetParent(panel), std::invalid_argument);
    EXPECT_EQ(form->Parent(), nullptr);
}

TEST_F(FormsTest, OnlyTheInvalidatedAreaIsPaintedAndAnOpaqueControlHidesItsParent)
{
    auto form = NewForm();
    int formPaints = 0;
    auto countPaint = [&](TObject*) { ++formPaints; };
    form->OnPaint = TObjectNotifyEvent::FromCallable(&countPaint);
    auto* left = new TProbe(form.get(), form.get(), Bounds(0, 0, 20, 20), clRed);
    auto* right = new TProbe(form.get(), form.get(), Bounds(50, 0, 20, 20), clLime);
    Backend.ProcessMessages();
    // The pump before this line carried out the paints caused by creating the probes; what follows
    // is measured against these counts.
    const int leftPaints = left->Paints, rightPaints = right->Paints;
    formPaints = 0;
    left->Invalidate();
    Backend.ProcessMessages();
    EXPECT_EQ(left->Paints, leftPaints + 1);
    EXPECT_EQ(right->Paints, rightPaints);  // outside the invalid area
    EXPECT_EQ(formPaints, 1);               // a transparent control: the form paints beneath it
    // Opaque is a plain field, so setting it causes no repaint and the next line has to ask for
    // one. formPaints is not reset in between: staying at 1 means that the form was left out of
    // the second paint.
    left->Opaque = true;
    left->Invalidate();
    Backend.ProcessMessages();
    EXPECT_EQ(formPaints, 1);
    EXPECT_EQ(left->Paints, leftPaints + 2);
    // Repaint paints at once, without the pump.
    right->Fill = clBlue;
    right->Repaint();
    EXPECT_EQ(Shown(*form, 55, 5), clBlue);
}

TEST_F(FormsTest, ParentImageCopyPaintsTheParentAndTheControlsBelow)
{
    // What a transparent control does to imitate transparency: erase and paint the parent, then the
    // windowless controls below it that it overlaps, each into its own buffer at parent coordinates.
    auto form = NewForm();
    // A colour unlike the named ones used here, so a pixel that has it can only come from erasing
    // the background.
    form->SetColor(RGBColor(1, 2, 3));
    bool formSawCopy = false;
    TForm* formPtr = form.get();
    auto onPaint = [&](TObject*) {
        formSawCopy = formPtr->PaintingCopy;
        formPtr->Canvas().Brush().Color = clGray;
        formPtr->Canvas().FillRect({0, 0, 100, 10});
    };
    form->OnPaint = TObjectNotifyEvent::FromCallable(&onPaint);
    auto* below = new TProbe(form.get(), form.get(), Bounds(10, 5, 10, 10), clRed);
    auto* self = new TProbe(form.get(), form.get(), Bounds(15, 5, 10, 10), clLime);

    TBitmap buffer(10, 10);
    TCanvas& c = buffer.Canvas();
    // The flag is set by whoever makes the copy and has to be cleared again below; painting code
    // reads it to tell a copy from a paint on the screen.
    form->PaintingCopy = true;
    c.SaveState();
    // The shift by (-15, -5) puts form point (15, 5), the top left corner of self, at buffer point
    // (0, 0). The clip on the next line is given in form coordinates and so must come after the
    // shift.
    c.MoveOrigin(-self->Left(), -self->Top());
    c.IntersectClip(form->ClientRect());
    form->EraseBackgroundTo(c);
    form->PaintWindowTo(c);
    c.RestoreState();
    // Controls are listed from the lowest to the topmost, so stopping at self takes in just those
    // beneath it. Going on would paint the control into its own background.
    for (int i = 0; i < form->ControlCount() && form->Controls(i) != self; ++i)
    {
        auto* g = dynamic_cast<TGraphicControl*>(form->Controls(i));
        ASSERT_NE(g, nullptr);
        g->PaintingCopy = true;
        c.SaveState();
        // For below this is (10 - 15, 5 - 5) = (-5, 0), so its columns 5 to 9 land in buffer
        // columns 0 to 4 and column 5 already shows the form. The offset counts from the buffer's
        // own origin, which is why the state is restored after each painting; otherwise the shifts
        // would add up.
        c.MoveOrigin(g->Left() - self->Left(), g->Top() - self->Top());
        c.IntersectClip({0, 0, g->Width(), g->Height()});
        g->PaintTo(c);
        c.RestoreState();
        g->PaintingCopy = false;
    }
    form->PaintingCopy = false;

    EXPECT_TRUE(formSawCopy);
    EXPECT_TRUE(below->SawPaintingCopy);
    EXPECT_EQ(buffer.Pixel(0, 0), clRed);           // the control below, at form (15, 5)
    EXPECT_EQ(buffer.Pixel(4, 9), clRed);           // its last column, form (19, 14)
    EXPECT_EQ(buffer.Pixel(5, 0), clGray);          // the form's own painting, form (20, 5)
    EXPECT_EQ(buffer.Pixel(5, 6), RGBColor(1, 2, 3));  // erased with the form's colour, form (20, 11)
    EXPECT_EQ(self->Paints, 0);  // the copy did not paint the control itself
    // The copy left the screen and the canvases as they were.
    EXPECT_EQ(c.SavedStates(), 0);
    EXPECT_EQ(c.Origin(), (TPoint{0, 0}));
}

TEST_F(FormsTest, CanvasOutsideAPaintDrawsOnTheSurfaceAtTheControl)
{
    auto form = NewForm();
    auto* panel = new TWinControl(form.get());
    panel->SetBounds(20, 10, 50, 40);
    panel->SetParent(form.get());
    // The offsets add up to (20 + 5, 10 + 5) = (25, 15) on the form, so the probe covers x 25 to
    // 34 and y 15 to 24 of the surface. The pixels checked at x = 24 and x = 35 lie just outside.
    // No pump runs here, so the blue comes from the direct drawing and not from Paint.
    auto* probe = new TProbe(form.get(), panel, Bounds(5, 5, 10, 10), clRed);
    TCanvas& c = probe->Canvas();
    c.Brush().Color = clBlue;
    c.FillRect({-100, -100, 100, 100});  // clipped to the control's bounds
    TBitmap& surface = form->Surface();
    EXPECT_EQ(surface.Pixel(25, 15), clBlue);   // (5, 5) in the panel at (20, 10)
    EXPECT_EQ(surface.Pixel(34, 24), clBlue);
    EXPECT_EQ(surface.Pixel(35, 24), clWhite);
    EXPECT_EQ(surface.Pixel(24, 15), clWhite);
    // A control without a form has nothing to draw on.
    TOwned<TProbe> loose(new TProbe(nullptr, nullptr, Bounds(0, 0, 4, 4), clRed));
    EXPECT_EQ(loose->Canvas().Target(), nullptr);
    // Has no expectation of its own: drawing without a target must simply return.
    loose->Canvas().FillRect({0, 0, 4, 4});
}

TEST_F(FormsTest, ControlsAnywhereInIntStayHarmless)
{
    auto form = NewForm();
    // The rectangle is given as edges, so this probe is 5 wide and 10 high, with its corner at the
    // largest x and the smallest y an int can hold.
    auto* far = new TProbe(form.get(), form.get(), {INT_MAX - 5, INT_MIN, INT_MAX, INT_MIN + 10}, clRed, &Log);
    auto* panel = new TWinControl(form.get());
    // The panel's right edge is INT_MIN + INT_MAX = -1, so it ends just outside the form. inner
    // starts at INT_MIN + INT_MAX - 3 = -4 on the form and, being 100 wide and high, would reach
    // over (5, 5) if the panel did not clip it. The white pixel below shows that it does.
    panel->SetBounds(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    panel->SetParent(form.get());
    auto* inner = new TProbe(form.get(), panel, Bounds(INT_MAX - 3, INT_MAX - 3, 100, 100), clLime, &Log);
    Backend.ProcessMessages();
    Backend.SendClick(*form, TMouseButton::mbLeft, 0, 5, 5);
    Backend.SendMouseWheel(*form, 0, 1, 5, 5);
    EXPECT_EQ(Shown(*form, 5, 5), clWhite);
    far->Repaint();
    inner->Repaint();
    EXPECT_EQ(far->Paints, 0);  // outside the form: never painted
}

TEST_F(FormsTest, ColourAndFontFollowTheParentUntilSetOnTheControl)
{
    auto form = NewForm();
    auto* probe = new TProbe(form.get(), form.get(), Bounds(0, 0, 5, 5), clRed);
    EXPECT_EQ(probe->Color(), clWhite);
    form->SetColor(clRed);
    EXPECT_EQ(probe->Color(), clRed);
    // Setting a colour on the control itself ends the link to the parent, so the form's later
    // change to lime passes it by.
    probe->SetColor(clBlue);
    EXPECT_FALSE(probe->ParentColor());
    form->SetColor(clLime);
    EXPECT_EQ(probe->Color(), clBlue);
    form->Font().SetSize(14);
    EXPECT_EQ(probe->Font().Size(), 14);
    // The change is made on the object that Font() returns, with no call to a setter of the probe,
    // and it still has to end the link to the parent's font.
    probe->Font().SetSize(7);
    EXPECT_FALSE(probe->ParentFont());
    form->Font().SetSize(20);
    EXPECT_EQ(probe->Font().Size(), 7);
}

// ---------------------------------------------------------------------------------------------------------
// Mouse

TEST_F(FormsTest, MouseGoesToTheTopmostVisibleEnabledControlElseTheForm)
{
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
        // The clock must move on because the rows press in nearly the same place; otherwise a row
        // could count as the second half of a double-click.
        Backend.AdvanceTime(1000);  // no double-click with the press before
        b->SetVisible(c.BVisible);
        b->SetEnabled(c.BEnabled);
        Log.clear();
        int formDowns = 0;
        // The counter and the handler live for one pass of the loop, so the handler is attached
        // anew before each press.
        auto onDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++formDowns; };
        form->OnMouseDown = TMouseEvent::FromCallable(&onDown);
        form->DispatchMouseDown(TMouseButton::mbLeft, 0, c.X, c.Y);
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
        form->DispatchMouseUp(TMouseButton::mbLeft, 0, c.X, c.Y);
    }
}

TEST_F(FormsTest, CaptureHoldsWhileAnyButtonIsDownAndClicksNeedTheReleaseInside)
{
    auto form = NewForm();
    auto* a = new TProbe(form.get(), form.get(), Bounds(10, 10, 20, 20), clRed, &Log);
    a->Name = "a";
    form->DispatchMouseMove(0, 15, 15);
    form->DispatchMouseDown(TMouseButton::mbLeft, 0, 15, 15);
    form->DispatchMouseDown(TMouseButton::mbRight, ssShift, 16, 15);
    // The captured control gets the move at (80 - 10, 50 - 10) = (70, 40), beyond its own size of
    // 20. Its leave is logged first, so capture keeps the messages coming but does not keep the
    // pointer counted as inside.
    form->DispatchMouseMove(0, 80, 50);  // outside, still captured; the pointer has left
    form->DispatchMouseUp(TMouseButton::mbLeft, 0, 80, 50);  // released outside: no click
    EXPECT_TRUE(a->MouseCapture());
    form->DispatchMouseUp(TMouseButton::mbRight, 0, 80, 50);
    EXPECT_FALSE(a->MouseCapture());
    form->DispatchMouseMove(0, 80, 50);  // no capture now: to the form
    Backend.AdvanceTime(1000);
    // No move comes before this press, yet the log has "a enter" ahead of it: a press also brings
    // the control under the pointer up to date.
    form->DispatchMouseDown(TMouseButton::mbLeft, 0, 12, 12);
    // The control covers 10 to 29 on both axes, so this is its last pixel inside, logged as (19,
    // 19).
    form->DispatchMouseUp(TMouseButton::mbLeft, 0, 29, 29);  // released inside: click, before the up
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "a enter", "a move 5,5", "a down L 5,5 [l]", "a down R 6,5 [Slr]", "a leave",
                       "a move 70,40 [lr]", "a up L 70,40 [r]", "a up R 70,40", "a enter", "a down L 2,2 [l]",
                       "a click", "a up L 19,19"}));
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
    const TCase cases[] = {{"quick, same place", 100, 2, true},
                           {"too slow", 600, 0, false},
                           {"too far", 100, 10, false}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        // Longer than the 600 ms that the table counts as too slow, so the first click of a row
        // cannot pair with the last one of the row before.
        Backend.AdvanceTime(2000);
        Backend.SendClick(*form, TMouseButton::mbLeft, 0, 10, 10);
        Backend.AdvanceTime(c.WaitMs);
        Log.clear();
        Backend.SendClick(*form, TMouseButton::mbLeft, 0, 10 + c.Dx, 10);
        // DblClick is called ahead of MouseDown, whose shift state carries D, and the release
        // brings no further Click.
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
    // The form's total becomes 120 from the notch that a left unhandled plus 120 from this one,
    // which passes a by without a line in the log.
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
    for (int x : {5, 6, 25, 50, 10})
        form->DispatchMouseMove(0, x, 5);
    // The last move left the pointer over a at x = 10, so leaving the window has to produce the
    // closing "a leave".
    Backend.SendMouseLeave(*form);
    std::vector<std::string> transitions;
    for (const auto& line : Log)
        if (line.find("enter") != std::string::npos || line.find("leave") != std::string::npos)
            transitions.push_back(line);
    EXPECT_EQ(transitions, (std::vector<std::string>{"a enter", "a leave", "b enter", "b leave", "a enter", "a leave"}));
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
    Backend.SendClick(*form, TMouseButton::mbLeft, 0, 5, 5);  // double: the handler frees the control
    EXPECT_EQ(form->ControlCount(), 0);
    EXPECT_EQ(form->CaptureControl(), nullptr);
    // A capture or hover pointer that still named the freed control would send this move to it;
    // getting through the call is the whole check.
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
    // No control is active yet, so the form's own handler receives the key.
    form->SendKeyMessage({TKeyMessageKind::KeyDown, 37, 256});
    EXPECT_EQ(formKeys, std::vector<std::string>{"37"});
    form->SetActiveControl(a);
    form->SendKeyMessage({TKeyMessageKind::SysKeyDown, 65, 0x2000});
    form->SendKeyMessage({TKeyMessageKind::Char, 'A', 0x2000});
    form->SendKeyMessage({TKeyMessageKind::KeyUp, 65, 0});
    EXPECT_EQ(Log, (std::vector<std::string>{"a keydown 65 [A]", "a char A", "a keyup 65"}));
    // Four messages: one for the form and three for a. The ASSERT stops the test before the
    // indexing below could run past the end.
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
// Timers and destruction

TEST_F(FormsTest, TimerTicksFromThePumpWithoutCatchingUp)
{
    TOwned<TTimer> timer(new TTimer(nullptr));
    int ticks = 0;
    auto onTick = [&](TObject*) { ++ticks; };
    timer->OnTimer = TObjectNotifyEvent::FromCallable(&onTick);
    // The timer starts from here, at time 0 of the test: nothing at 19 ms, the first tick at 20
    // ms. AdvanceTime delivers the ticks itself, without a separate ProcessMessages call.
    timer->SetInterval(20);
    Backend.AdvanceTime(19);
    EXPECT_EQ(ticks, 0);
    Backend.AdvanceTime(1);
    EXPECT_EQ(ticks, 1);
    // The late tick falls at 220 ms and the next one a full interval later, at 240 ms; the
    // intervals missed in between are dropped.
    Backend.AdvanceTime(200);  // ten intervals late: one tick
    EXPECT_EQ(ticks, 2);
    Backend.AdvanceTime(19);
    EXPECT_EQ(ticks, 2);
    Backend.AdvanceTime(1);
    EXPECT_EQ(ticks, 3);
    timer->SetEnabled(false);
    Backend.AdvanceTime(100);
    EXPECT_EQ(ticks, 3);
    timer->SetEnabled(true);
    // The timer is enabled but does not run with an interval of 0. Setting a positive interval
    // below is enough to start it again, with no further SetEnabled.
    timer->SetInterval(0);  // 0 = idle
    Backend.AdvanceTime(100);
    EXPECT_EQ(ticks, 3);
    timer->SetInterval(10);
    EXPECT_TRUE(Backend.TimerRunning(*timer));
    TTimer* raw = timer.get();
    timer.reset();
    EXPECT_FALSE(Backend.TimerRunning(*raw));
    EXPECT_EQ(Backend.RunningTimers(), 0);
}

TEST_F(FormsTest, FormDestructionStopsTimersFirstAndPaintsNothing)
{
    auto form = NewForm();
    auto* timer = new TTimer(form.get());
    timer->SetInterval(20);
    auto* probe = new TProbe(form.get(), form.get(), Bounds(0, 0, 10, 10), clRed);
    // Both variables start with values that fail the checks below, so the test cannot pass if
    // OnDestroy is not called.
    bool timerRunningInOnDestroy = true;
    int paintsAfterDestroy = -1;
    // The handler cannot use form: unique_ptr::reset has already set it to null by the time the
    // deleter runs.
    TForm* f = form.get();
    auto onDestroy = [&](TObject*) {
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
            // Owned by the form, so it has to disappear with the form when OnCreate throws; the
            // checks below count both components and running timers.
            new TTimer(this);
            static auto fail = [](TObject*) { throw std::runtime_error("picture failed"); };
            OnCreate = TObjectNotifyEvent::FromCallable(&fail);
        }
    };
    TOwned<TLoggedComponent> owner(new TLoggedComponent(nullptr, "module", Log));
    // Creation errors go to the caller, not to the application's report, because the caller would
    // otherwise be left without a form and without a reason.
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
        {"paint", [&] { form->Invalidate(); Backend.ProcessMessages(); }},
        {"mouse", [&] { Backend.SendMouseDown(*form, TMouseButton::mbLeft, 0, 5, 5); }},
        {"timer", [&] { Backend.AdvanceTime(5); }},
        {"resize", [&] { good->SetWidth(12); }},
        {"key", [&] { form->SendKeyMessage({TKeyMessageKind::KeyDown, 40, 256}); }},
    };
    for (const TStep& s : steps)
    {
        SCOPED_TRACE(s.What);
        // Taken anew for each step, as the application object is one instance for the process and
        // its count keeps growing from step to step.
        const int before = app.ExceptionCount();
        EXPECT_NO_THROW(s.Run());
        EXPECT_GE(app.ExceptionCount(), before + 1);
    }
    // The failing control did not stop the others from painting.
    EXPECT_EQ(Shown(*form, 25, 5), clLime);
    // The resize handler threw, but the new width had to stay in force.
    EXPECT_EQ(good->Width(), 12);
}

// ---------------------------------------------------------------------------------------------------------
// Windows

TEST_F(FormsTest, EmbeddingNeedsAParentTheBackendKnows)
{
    TOwned<TForm> form(new TForm(nullptr));
    form->SetClientSize(86, 18);
    // A failed embedding must leave the form as it was, without a window, so that ParentTo can be
    // called again with a known host.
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
    // (85, 17) is the last pixel of an 86 x 18 client area, so the picture has to reach right up
    // to its edges.
    EXPECT_EQ(Shown(*form, 85, 17), clRed);
    EXPECT_EQ(window->Presented.Width(), 86);
    // Re-parenting replaces the window.
    const std::uintptr_t host2 = Backend.CreateHostWindow(200, 100);
    // window points at the entry for the replaced window from here on, so the new one is looked up
    // again.
    form->ParentTo(host2);
    EXPECT_EQ(Backend.WindowCount(), 1);
    EXPECT_EQ(Backend.WindowOf(*form)->Parent, host2);
}

TEST_F(FormsTest, ImageListSlicesStripsAndDrawsByIndex)
{
    TOwned<TCustomImageList> list(new TCustomImageList(nullptr));
    int changes = 0;
    auto onChange = [&](TObject*) { ++changes; };
    list->OnChange = TObjectNotifyEvent::FromCallable(&onChange);
    list->SetSize(2, 2);
    TBitmap strip(6, 2);
    for (int i = 0; i < 3; ++i)
    {
        // The cells get red values of 10, 20 and 30, so a drawn pixel tells which index it came
        // from.
        strip.Canvas().Brush().Color = RGBColor(std::uint8_t(10 * (i + 1)), 0, 0);
        strip.Canvas().FillRect(Bounds(2 * i, 0, 2, 2));
    }
    // Add cuts the 6-pixel strip into three images of the list's width and returns the index of
    // the first. It reports one change for the whole strip; the other of the two changes comes
    // from SetSize above.
    EXPECT_EQ(list->Add(strip), 0);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(changes, 2);
    TBitmap target(4, 4);
    // Index 2 is the third cell, with red 30, and fills x and y 1 to 2 of the target; (3, 3) keeps
    // the black that a new bitmap starts with.
    list->Draw(target.Canvas(), 1, 1, 2);
    EXPECT_EQ(target.Pixel(1, 1), RGBColor(30, 0, 0));
    EXPECT_EQ(target.Pixel(2, 2), RGBColor(30, 0, 0));
    EXPECT_EQ(target.Pixel(3, 3), clBlack);
    list->Draw(target.Canvas(), 0, 0, 3);  // outside the list: nothing
    EXPECT_EQ(target.Pixel(0, 0), clBlack);
    // Asking for an image by a bad index throws, whereas drawing by one, as above, does nothing.
    EXPECT_THROW(list->Image(-1), std::out_of_range);
    list->SetSize(3, 3);  // a new size empties the list
    EXPECT_EQ(list->Count(), 0);
}
