/*
 * Keeps a tree of controls in which a child's position is relative to its parent, while the
 * drawing surface and mouse capture belong to the form found by walking up the parent links. A
 * change to a control ends in an invalidated rectangle on that form, and PaintArea walks down the
 * tree, narrowing the clip at each level. Colour and font pass from parent to child through the
 * Changed hooks while the child's parent flags are set. A control leaving the tree is invalidated
 * and removed before its parent link is cleared, because the form is reached through that link.
 */
#include "platform/KSQ_Controls.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_Form.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {
/** Puts a canvas back as it was bound when the scope ends. */
class TCanvasRebind
{
public:
    // While inPaint is true, Canvas() returns the canvas as bound here instead of rebinding it to
    // the form's surface. The earlier flag is kept rather than assumed false, so rebinds may nest.
    TCanvasRebind(TCanvas& canvas, const TCanvas::TDevice& device, bool& inPaint) noexcept
        : FCanvas(canvas), FSaved(canvas.Device()), FInPaint(inPaint), FWasInPaint(inPaint)
    {
        FCanvas.BindDevice(device);
        FInPaint = true;
    }
    ~TCanvasRebind()
    {
        FCanvas.BindDevice(FSaved);
        FInPaint = FWasInPaint;
    }
    TCanvasRebind(const TCanvasRebind&) = delete;
    TCanvasRebind& operator=(const TCanvasRebind&) = delete;

private:
    TCanvas& FCanvas;
    TCanvas::TDevice FSaved;
    bool& FInPaint;
    bool FWasInPaint;
};

/** a - b held at the ends of int (bounds may lie anywhere in int). */
int Difference(int a, int b) noexcept
{
    // The subtraction is done in 64 bits because it can leave int: INT_MIN - 1 gives -2147483649,
    // which is returned as INT_MIN.
    const long long d = static_cast<long long>(a) - b;
    return d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : static_cast<int>(d);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner)
{
    FFont.OnChange = TObjectNotifyEvent::Bind<&TControl::FontChangedHandler>(this);
}

TControl::~TControl()
{
    // Unhooked first, so that a font change during destruction cannot reach the handler of a
    // half-destroyed control.
    FFont.OnChange = nullptr;
    if (FParent)
    {
        // Needs FParent still set to find the form; RemoveControl leaves that link for the caller
        // to clear.
        Invalidate();
        FParent->RemoveControl(this);
        FParent = nullptr;
    }
}

TForm* TControl::RootForm() noexcept
{
    TControl* c = this;
    while (c->FParent)
        c = c->FParent;
    // Null when the topmost control is not a form, as in a tree that has not been placed on one
    // yet.
    return dynamic_cast<TForm*>(c);
}

// Adds the offset of each control up to, but not including, the root, whose own Left and Top do
// not count. Point (1, 1) in a control at (10, 20) inside a panel at (5, 5) becomes (11, 21), then
// (16, 26).
TPoint TControl::ClientToForm(TPoint p) const noexcept
{
    for (const TControl* c = this; c->FParent; c = c->FParent)
    {
        p.X = SatAdd(p.X, c->FLeft);
        p.Y = SatAdd(p.Y, c->FTop);
    }
    return p;
}

TPoint TControl::FormToClient(TPoint p) const noexcept
{
    // The control's origin in form coordinates is subtracted: with the origin at (15, 25), form
    // point (16, 26) gives (1, 1).
    const TPoint o = ClientToForm({0, 0});
    return {Difference(p.X, o.X), Difference(p.Y, o.Y)};
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    // Must be worked out before the new size is stored over the old one.
    const bool resized = width != FWidth || height != FHeight;
    // Marks the area being left; the second Invalidate, after the store, marks the area now taken.
    Invalidate();
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (resized)
        GuardedCall([&] { Resize(); });
    Invalidate();
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == FParent)
        return;
    // Walks up from the new parent, so both the control itself and its descendants are refused.
    // The check comes before any change, so a throw leaves the tree as it was.
    for (const TControl* p = parent; p; p = p->FParent)
        if (p == this)
            throw std::invalid_argument("A control cannot be its own parent");
    if (FParent)
    {
        Invalidate();
        FParent->RemoveControl(this);
        FParent = nullptr;
    }
    if (parent)
    {
        // Sets FParent, which the inheriting and the invalidating below both depend on.
        parent->InsertControl(this);
        InheritFromParent();
        Invalidate();
    }
}

void TControl::InheritFromParent()
{
    if (!FParent)
        return;
    if (FParentColor && FColor != FParent->FColor)
    {
        // Stored directly because SetColor would clear ParentColor. In a TWinControl, ColorChanged
        // hands the colour on to the children, and the comparison above stops the descent where
        // the colour already matches.
        FColor = FParent->FColor;
        ColorChanged();
    }
    if (FParentFont)
    {
        // Tells FontChangedHandler that this change comes from the parent, so ParentFont stays
        // set.
        FInheriting = true;
        try
        {
            FFont.Assign(FParent->FFont);
        }
        catch (...)
        {
            // Left true, the flag would make later direct font changes look inherited, and
            // ParentFont would never be cleared by them.
            FInheriting = false;
            throw;
        }
        FInheriting = false;
    }
}

void TControl::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    FVisible = value;
    // A hidden control gives up the capture, except that a form keeps its own. The capture is
    // cleared before the hook runs, so MouseCapture() already answers false there.
    if (!value)
        if (TForm* form = RootForm(); form && form != this && form->FCapture == this)
        {
            form->FCapture = nullptr;
            MouseCaptureLost();
        }
    VisibleChanged();
}

void TControl::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    if (!value)
        if (TForm* form = RootForm(); form && form->FCapture == this)
        {
            form->FCapture = nullptr;
            MouseCaptureLost();
        }
    EnabledChanged();
}

void TControl::SetColor(TColor value)
{
    // Cleared even when the colour is equal: setting the present colour still detaches the control
    // from later changes of its parent's.
    FParentColor = false;
    if (value == FColor)
        return;
    FColor = value;
    ColorChanged();
}

void TControl::SetParentColor(bool value)
{
    SetParentFlag(FParentColor, value);
}

void TControl::SetParentFont(bool value)
{
    SetParentFlag(FParentFont, value);
}

// Switching a flag off keeps the current colour or font. Switching it on calls InheritFromParent,
// which looks at both flags and does nothing without a parent.
void TControl::SetParentFlag(bool& flag, bool value)
{
    if (value == flag)
        return;
    flag = value;
    if (value)
        InheritFromParent();
}

void TControl::FontChangedHandler(TObject*)
{
    if (!FInheriting)
        FParentFont = false;
    FontChanged();
}

void TControl::Resize()
{
    // An unassigned event holds a null code pointer, so it has to be tested before the call; the
    // other event hooks do the same.
    if (OnResize)
        OnResize(this);
}

void TControl::VisibleChanged()
{
    Invalidate();
}

void TControl::EnabledChanged()
{
    Invalidate();
}

void TControl::ColorChanged()
{
    Invalidate();
}

void TControl::FontChanged()
{
    Invalidate();
}

// Visibility is not tested, so that a control just hidden still gets the area it leaves repainted.
// Without a form there is nothing to mark.
void TControl::Invalidate()
{
    TForm* form = RootForm();
    if (!form || form == this)
        return;
    const TPoint o = ClientToForm({0, 0});
    form->InvalidateRect(Bounds(o.X, o.Y, FWidth, FHeight));
}

void TControl::Repaint()
{
    Invalidate();
    if (TForm* form = RootForm())
        form->Update();
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos)
{
    // Passed by reference: the answer stays false unless a handler sets it.
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    return handled;
}

void TControl::MouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TControl::SetMouseCapture(bool value)
{
    TForm* form = RootForm();
    if (!form)
        return;
    if (value)
    {
        TControl* previous = form->FCapture;
        // The new holder is stored before the old one is told, so the old one's hook already sees
        // the capture gone. Releasing one's own capture calls no hook.
        form->FCapture = this;
        if (previous != nullptr && previous != this && form->Contains(previous))
            previous->MouseCaptureLost();
    }
    else if (form->FCapture == this)
        form->FCapture = nullptr;
}

void TControl::MouseCaptureLost()
{}

bool TControl::MouseCapture() const noexcept
{
    // Repeats the walk of RootForm, which is not const.
    const TControl* c = this;
    while (c->FParent)
        c = c->FParent;
    const TForm* form = dynamic_cast<const TForm*>(c);
    return form && form->FCapture == this;
}

void TControl::KeyDown(std::uint16_t& key, TShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TControl::KeyUp(std::uint16_t& key, TShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TControl::KeyPress(char& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

// ---------------------------------------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner)
{}

TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas()
{
    // The binding is left alone during a paint and while the canvas has saved states; otherwise
    // each call binds afresh, so moves and a changed form surface are picked up.
    if (!FInPaint && FCanvas.SavedStates() == 0)
    {
        TCanvas::TDevice device;
        if (TForm* form = RootForm(); form && form != static_cast<TControl*>(this))
        {
            device.Target = &form->Surface();
            device.Origin = ClientToForm({0, 0});
            // Clipped to the form as well: a control 50 wide at x = 80 on a form 100 wide may draw
            // from 80 to 100.
            IntersectRect(Bounds(device.Origin.X, device.Origin.Y, Width(), Height()), form->ClientRect(),
                          &device.Clip);
        }
        FCanvas.BindDevice(device);
    }
    return FCanvas;
}

bool TGraphicControl::EraseBackground(TCanvas&)
{
    return false;
}

void TGraphicControl::PaintTo(TCanvas& canvas)
{
    // Paint draws through the control's own FCanvas, so that is bound to the other canvas's
    // device; the guard restores it even when Paint throws.
    TCanvasRebind bind(FCanvas, canvas.Device(), FInPaint);
    Paint();
}

// ---------------------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner)
{}

TWinControl::~TWinControl()
{
    // For a form this is null, since its TForm part is already destroyed when this destructor
    // runs.
    if (TForm* form = RootForm())
        form->ForgetControl(this);
    // Owned controls go while this control is still whole; children owned elsewhere are orphaned.
    DestroyComponents();
    // A child that outlives this control must not call RemoveControl on it from its own
    // destructor.
    for (TControl* c : FControls)
        c->FParent = nullptr;
    FControls.clear();
}

int TWinControl::IndexOfControl(const TControl* control) const noexcept
{
    const auto it = std::find(FControls.begin(), FControls.end(), control);
    return it == FControls.end() ? -1 : static_cast<int>(it - FControls.begin());
}

void TWinControl::InsertControl(TControl* control)
{
    FControls.push_back(control);
    control->FParent = this;
}

void TWinControl::RemoveControl(TControl* control) noexcept
{
    // Goes first, while the control is still in the list and its parent link is intact.
    if (TForm* form = RootForm())
        form->ForgetControl(control);
    if (FActiveControl == control)
        FActiveControl = nullptr;
    FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
}

void TWinControl::BringToFront(TControl* control)
{
    const int i = IndexOfControl(control);
    if (i < 0)
        return;
    // The list's order is the z-order, so moving the entry to the end puts the control on top.
    FControls.erase(FControls.begin() + i);
    FControls.push_back(control);
    control->Invalidate();
}

void TWinControl::SetActiveControl(TControl* control)
{
    if (control)
    {
        bool inside = false;
        for (const TControl* c = control; c; c = c->FParent)
            if (c == this)
                inside = true;
        if (!inside)
            throw std::invalid_argument("The active control must be a child of the form");
    }
    // Choosing this control itself is stored as null, which means that it receives the keys
    // directly.
    FActiveControl = control == this ? nullptr : control;
}

TCanvas& TWinControl::Canvas()
{
    if (!FInPaint && FCanvas.SavedStates() == 0)
    {
        TCanvas::TDevice device;
        if (TForm* form = RootForm())
        {
            device.Target = &form->Surface();
            device.Origin = ClientToForm({0, 0});
            IntersectRect(Bounds(device.Origin.X, device.Origin.Y, Width(), Height()), form->ClientRect(),
                          &device.Clip);
        }
        FCanvas.BindDevice(device);
    }
    return FCanvas;
}

void TWinControl::PaintWindowTo(TCanvas& canvas)
{
    TCanvasRebind bind(FCanvas, canvas.Device(), FInPaint);
    Paint();
}

void TWinControl::EraseBackgroundTo(TCanvas& canvas)
{
    TCanvasRebind bind(FCanvas, canvas.Device(), FInPaint);
    EraseBackground(FCanvas);
}

bool TWinControl::EraseBackground(TCanvas& canvas)
{
    // The brush is put back afterwards so that painting code keeps the brush it had set.
    const TBrush saved = canvas.Brush();
    canvas.Brush().Color = Color();
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.FillRect(ClientRect());
    canvas.Brush() = saved;
    return true;
}

TControl* TWinControl::ControlAtPos(TPoint p)
{
    // Runs from the topmost child down; testing before the decrement keeps the unsigned index from
    // wrapping on an empty list.
    for (std::size_t i = FControls.size(); i-- > 0;)
    {
        TControl* c = FControls[i];
        // A hidden or disabled child lets the point through to whatever lies beneath it.
        if (!c->Visible() || !c->Enabled() || !c->BoundsRect().Contains(p))
            continue;
        // The point is made relative to the child: (30, 40) over a child at (10, 15) is looked up
        // as (20, 25). If nothing inside is hit, the child itself is the answer.
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (TControl* inner = w->ControlAtPos({Difference(p.X, c->Left()), Difference(p.Y, c->Top())}))
                return inner;
        return c;
    }
    return nullptr;
}

void TWinControl::ColorChanged()
{
    TControl::ColorChanged();
    // Indexed, with the size read anew each time, because the hooks called from here may change
    // the list.
    for (std::size_t i = 0; i < FControls.size(); ++i)
        if (FControls[i]->ParentColor())
            FControls[i]->InheritFromParent();
}

void TWinControl::FontChanged()
{
    TControl::FontChanged();
    for (std::size_t i = 0; i < FControls.size(); ++i)
        if (FControls[i]->ParentFont())
            FControls[i]->InheritFromParent();
}

void TWinControl::PaintArea(TBitmap& surface, const TRect& rect, TPoint origin)
{
    // The parent's own paint is skipped when one opaque control above it covers the whole area.
    std::size_t first = 0;
    bool covered = false;
    for (std::size_t i = FControls.size(); i-- > 0;)
    {
        TControl* c = FControls[i];
        auto* g = dynamic_cast<TGraphicControl*>(c);
        if (!g || !g->Visible() || !g->Opaque)
            continue;
        const TRect b = c->BoundsRect().Offset(origin.X, origin.Y);
        // With rect (20, 20) to (40, 40), an opaque child spanning (10, 10) to (60, 60) covers it.
        // Painting then starts at that child, skipping the siblings below it too.
        if (b.Left <= rect.Left && b.Top <= rect.Top && b.Right >= rect.Right && b.Bottom >= rect.Bottom)
        {
            first = i;
            covered = true;
            break;
        }
    }
    if (!covered)
    {
        TCanvasRebind bind(FCanvas, {&surface, origin, rect}, FInPaint);
        GuardedCall([&] { EraseBackground(FCanvas); });
        // Bound again so that Paint starts from this target, origin and clip even if an
        // EraseBackground override bound the canvas elsewhere.
        FCanvas.BindDevice({&surface, origin, rect});
        // Guarded apart from the erase, so a failed erase does not cancel Paint.
        GuardedCall([&] { Paint(); });
    }
    for (std::size_t i = first; i < FControls.size(); ++i)
    {
        TControl* c = FControls[i];
        if (!c->Visible())
            continue;
        const TRect b = c->BoundsRect().Offset(origin.X, origin.Y);
        TRect area;
        // The overlap becomes the child's clip and, for a container, the rect for its own
        // children, so nothing draws outside an ancestor.
        if (!IntersectRect(b, rect, &area))
            continue;
        if (auto* g = dynamic_cast<TGraphicControl*>(c))
        {
            g->PaintingCopy = false;
            TCanvasRebind bind(g->FCanvas, {&surface, {b.Left, b.Top}, area}, g->FInPaint);
            // Erase and paint share one guarded call here: an exception from EraseBackground also
            // skips this control's Paint.
            GuardedCall([&] {
                g->EraseBackground(g->FCanvas);
                g->Paint();
            });
        }
        else if (auto* w = dynamic_cast<TWinControl*>(c))
            w->PaintArea(surface, area, {b.Left, b.Top});
    }
}
