#include "platform/KSQ_Controls.h"
#include "platform/KSQ_Form.h"

#include "support/KSQ_FormTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

TEST_F(FormsTest, ControlsPaintInZOrderClippedToTheirBounds)
{
    auto form = NewForm();
    auto* below = new TProbe(form.get(), form.get(), Bounds(10, 10, 30, 20), clRed);
    auto* above = new TProbe(form.get(), form.get(), Bounds(30, 20, 30, 20), clLime);
    auto* hidden = new TProbe(form.get(), form.get(), Bounds(0, 0, 5, 5), clBlue);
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
    const int leftPaints = left->Paints, rightPaints = right->Paints;
    formPaints = 0;
    left->Invalidate();
    Backend.ProcessMessages();
    EXPECT_EQ(left->Paints, leftPaints + 1);
    EXPECT_EQ(right->Paints, rightPaints);  // outside the invalid area
    EXPECT_EQ(formPaints, 1);               // a transparent control: the form paints beneath it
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
    form->PaintingCopy = true;
    c.SaveState();
    c.MoveOrigin(-self->Left(), -self->Top());
    c.IntersectClip(form->ClientRect());
    form->EraseBackgroundTo(c);
    form->PaintWindowTo(c);
    c.RestoreState();
    for (int i = 0; i < form->ControlCount() && form->Controls(i) != self; ++i)
    {
        auto* g = dynamic_cast<TGraphicControl*>(form->Controls(i));
        ASSERT_NE(g, nullptr);
        g->PaintingCopy = true;
        c.SaveState();
        c.MoveOrigin(g->Left() - self->Left(), g->Top() - self->Top());
        c.IntersectClip({0, 0, g->Width(), g->Height()});
        g->PaintTo(c);
        c.RestoreState();
        g->PaintingCopy = false;
    }
    form->PaintingCopy = false;

    EXPECT_TRUE(formSawCopy);
    EXPECT_TRUE(below->SawPaintingCopy);
    EXPECT_EQ(buffer.Pixel(0, 0), clRed);              // the control below, at form (15, 5)
    EXPECT_EQ(buffer.Pixel(4, 9), clRed);              // its last column, form (19, 14)
    EXPECT_EQ(buffer.Pixel(5, 0), clGray);             // the form's own painting, form (20, 5)
    EXPECT_EQ(buffer.Pixel(5, 6), RGBColor(1, 2, 3));  // erased with the form's colour, form (20, 11)
    EXPECT_EQ(self->Paints, 0);                        // the copy did not paint the control itself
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
    auto* probe = new TProbe(form.get(), panel, Bounds(5, 5, 10, 10), clRed);
    TCanvas& c = probe->Canvas();
    c.Brush().Color = clBlue;
    c.FillRect({-100, -100, 100, 100});  // clipped to the control's bounds
    TBitmap& surface = form->Surface();
    EXPECT_EQ(surface.Pixel(25, 15), clBlue);  // (5, 5) in the panel at (20, 10)
    EXPECT_EQ(surface.Pixel(34, 24), clBlue);
    EXPECT_EQ(surface.Pixel(35, 24), clWhite);
    EXPECT_EQ(surface.Pixel(24, 15), clWhite);
    // A control without a form has nothing to draw on.
    TOwned<TProbe> loose(new TProbe(nullptr, nullptr, Bounds(0, 0, 4, 4), clRed));
    EXPECT_EQ(loose->Canvas().Target(), nullptr);
    loose->Canvas().FillRect({0, 0, 4, 4});
}

TEST_F(FormsTest, ControlsAnywhereInIntStayHarmless)
{
    auto form = NewForm();
    auto* far = new TProbe(form.get(), form.get(), {INT_MAX - 5, INT_MIN, INT_MAX, INT_MIN + 10}, clRed, &Log);
    auto* panel = new TWinControl(form.get());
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
    probe->SetColor(clBlue);
    EXPECT_FALSE(probe->ParentColor());
    form->SetColor(clLime);
    EXPECT_EQ(probe->Color(), clBlue);
    form->Font().SetSize(14);
    EXPECT_EQ(probe->Font().Size(), 14);
    probe->Font().SetSize(7);
    EXPECT_FALSE(probe->ParentFont());
    form->Font().SetSize(20);
    EXPECT_EQ(probe->Font().Size(), 7);
}
