/*
 * Implements a tree of visual components and the forms at its root. Two links run side by side: an
 * owner frees its components, while a parent places, paints and hit-tests its controls. Input
 * reaches a form through its Dispatch methods, which pick a target control, turn form coordinates
 * into the control's own and call its virtual handlers, which in turn raise the events. Changes go
 * the other way: a control invalidates its rectangle, the form gathers these in FInvalid, and
 * PaintInvalidated draws the tree into FSurface and hands the result to the window backend.
 * Because a handler may delete controls, the form drops its pointers in ForgetControl and asks
 * Contains before it uses a target again.
 */
#include "platform/KSQ_Forms.h"

#include "platform/KSQ_Application.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace
{
/** A dispatch point: whatever the handler throws is reported, never passed on. */
template <typename F>
void Guarded(F&& handler) noexcept
{
    // The function is noexcept, so an exception that got past this block would end the program. A
    // throwing handler costs only the rest of its own work, and the caller goes on with its next
    // step.
    try
    {
        handler();
    }
    catch (...)
    {
        TApplication::Instance().HandleException(std::current_exception());
    }
}

/** Puts a canvas back as it was bound when the scope ends. */
class TCanvasRebind
{
public:
    // The earlier flag is kept instead of assuming false, so that a paint nested in another paint
    // of the same control leaves FInPaint true for the outer one. While the flag is true, Canvas()
    // hands out this binding and does not bind anew.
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

// Of the shift state passed to the form's mouse dispatchers, these flags are kept, plus ssDouble
// on a press. The button bits come from FButtons, the form's own record.
constexpr TShiftState kModifierFlags = ssShift | ssAlt | ssCtrl;

/** a - b held at the ends of int (bounds may lie anywhere in int). */
int Difference(int a, int b) noexcept
{
    // Subtracting in long long avoids int overflow: INT_MAX - (-1) is 2147483648 there and comes
    // back as INT_MAX.
    const long long d = static_cast<long long>(a) - b;
    return d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : static_cast<int>(d);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* owner) : FOwner(owner)
{
    // From here on the owner is responsible for freeing this component, unless it is deleted
    // earlier and takes itself off the list.
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    FDestroying = true;
    // Observers first, while the pointer still names a component being destroyed.
    while (!FFreeNotifies.empty())
    {
        // The link is removed from both lists before the call, so the observer can no longer reach
        // this component through its own list, and a throwing Notification cannot make the loop
        // repeat the same entry.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        auto& back = other->FFreeNotifies;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        try
        {
            other->Notification(this, opRemove);
        }
        catch (...)
        {
            TApplication::Instance().HandleException(std::current_exception());
        }
    }
    DestroyComponents();
    // Skipped when the owner itself is freeing this component: DestroyComponents has cleared
    // FOwner and sent the notice already, so the owner hears of each removal once.
    if (FOwner)
    {
        auto& list = FOwner->FComponents;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        try
        {
            // The derived destructors have finished by now, so the receiver can compare the
            // pointer but not cast it to its former class.
            FOwner->Notification(this, opRemove);
        }
        catch (...)
        {
            TApplication::Instance().HandleException(std::current_exception());
        }
        FOwner = nullptr;
    }
}

void TComponent::DestroyComponents() noexcept
{
    // Frees in reverse order of creation. The list is read afresh on each turn, so a component
    // added by a handler during the teardown is freed as well.
    while (!FComponents.empty())
    {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        // Cleared first so that the destructor does not search the owner's list or notify it a
        // second time.
        last->FOwner = nullptr;
        Guarded([&] { Notification(last, opRemove); });
        Free(last);
    }
}

void TComponent::Free(TComponent* component) noexcept
{
    if (!component)
        return;
    // BeforeDestruction is called while the object is complete, so overrides in derived classes
    // still run. A component already marked as destroying does not get it again.
    if (!component->FDestroying)
        component->BeforeDestruction();
    // What it owns goes while the component is still whole, before its own destructor runs.
    component->DestroyComponents();
    delete component;
}

void TComponent::EndLoading()
{
    // The flag goes down first so that Loaded already sees a component that has finished loading.
    FLoading = false;
    Loaded();
}

void TComponent::BeginLoadingTree() noexcept
{
    FLoading = true;
    for (TComponent* c : FComponents)
        c->BeginLoadingTree();
}

void TComponent::EndLoadingTree()
{
    EndLoading();
    // An owner finishes before the components it owns. The loop counts by index because Loaded may
    // create components, and a growing vector would invalidate iterators.
    for (std::size_t i = 0; i < FComponents.size(); ++i)
        FComponents[i]->EndLoadingTree();
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    // The link is stored on both sides, so whichever component dies first can take itself out of
    // the other's list. The search keeps each pair single, which means one notice even after
    // repeated calls.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    auto& back = component->FFreeNotifies;
    if (std::find(back.begin(), back.end(), this) == back.end())
        back.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) noexcept
{
    if (!component)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
    auto& back = component->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

// ---------------------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner)
{
    FFont.OnChange = TObjectNotifyEvent::Bind<&TControl::FontChangedHandler>(this);
}

TControl::~TControl()
{
    // Unhooked before the font member is destroyed, so no font change can call into a control that
    // is partly gone.
    FFont.OnChange = nullptr;
    if (FParent)
    {
        // Has to come before the removal: the area is found by walking up the parents to the form,
        // and that path is gone afterwards.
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
    // Gives null when the topmost control is not a form. The same happens inside ~TWinControl of a
    // form, since its TForm part no longer exists then, so that destructor does not call back into
    // the form.
    return dynamic_cast<TForm*>(c);
}

TPoint TControl::ClientToForm(TPoint p) const noexcept
{
    // Stops at the control without a parent, so the form's own position on the screen is not
    // added. For a button at (5, 5) in a panel at (10, 20), the point (0, 0) becomes (5, 5) and
    // then (15, 25).
    for (const TControl* c = this; c->FParent; c = c->FParent)
    {
        p.X = SatAdd(p.X, c->FLeft);
        p.Y = SatAdd(p.Y, c->FTop);
    }
    return p;
}

TPoint TControl::FormToClient(TPoint p) const noexcept
{
    // The inverse of ClientToForm: with the control's origin at (15, 25), the form point (20, 30)
    // becomes (5, 5). Points outside the control give negative or too large values, which happens
    // during capture.
    const TPoint o = ClientToForm({0, 0});
    return {Difference(p.X, o.X), Difference(p.Y, o.Y)};
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Negative sizes become 0 before the comparison, so asking for width -5 on a control of width
    // 0 counts as no change.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    const bool resized = width != FWidth || height != FHeight;
    // Marks the old place, and the call at the end marks the new one, so that what was uncovered
    // is repainted too. Resize is guarded between them so that a throwing handler cannot skip the
    // second call.
    Invalidate();
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (resized)
        Guarded([&] { Resize(); });
    Invalidate();
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == FParent)
        return;
    // Looks through the new parent and its ancestors before anything is changed. A loop in the
    // parent chain would make RootForm and ClientToForm run forever, and throwing here leaves the
    // control where it was.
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
        // The order matters: InheritFromParent and Invalidate both need FParent, which
        // InsertControl sets.
        parent->InsertControl(this);
        InheritFromParent();
        Invalidate();
    }
}

void TControl::InheritFromParent()
{
    if (!FParent)
        return;
    // Writes the field directly because SetColor would clear FParentColor and cut the control off
    // from its parent. The comparison spares a control that already has the colour, along with
    // everything below it.
    if (FParentColor && FColor != FParent->FColor)
    {
        FColor = FParent->FColor;
        ColorChanged();
    }
    if (FParentFont)
    {
        // Tells FontChangedHandler that the change comes from the parent, so FParentFont stays
        // set. It must be lowered on failure too, or the next font change made on the control
        // itself would count as inherited.
        FInheriting = true;
        try
        {
            FFont.Assign(FParent->FFont);
        }
        catch (...)
        {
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
    // MouseTarget prefers FCapture over hit testing, so a hidden control that kept the capture
    // would go on receiving the mouse.
    if (!value)
        if (TForm* form = RootForm(); form && form != this && form->FCapture == this)
            form->FCapture = nullptr;
    VisibleChanged();
}

void TControl::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    if (!value)
        if (TForm* form = RootForm(); form && form->FCapture == this)
            form->FCapture = nullptr;
    EnabledChanged();
}

void TControl::SetColor(TColor value)
{
    // Cleared before the comparison: setting the colour the control already has still detaches it
    // from the parent's colour.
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

void TControl::SetParentFlag(bool& flag, bool value)
{
    if (value == flag)
        return;
    // Switching on takes over the parent's values at once. Switching off keeps the current ones
    // and merely stops following the parent.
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

void TControl::Invalidate()
{
    TForm* form = RootForm();
    // The form has its own override for itself. This version turns a child's bounds into form
    // coordinates, and without a form there is nothing to mark.
    if (!form || form == this)
        return;
    const TPoint o = ClientToForm({0, 0});
    form->InvalidateRect(Bounds(o.X, o.Y, FWidth, FHeight));
}

void TControl::Repaint()
{
    // Update paints before returning, and it paints the form's whole pending area, not just this
    // control.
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
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    // False lets DispatchMouseWheel offer the turn to the parent next.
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
        form->FCapture = this;
    else if (form->FCapture == this)
        form->FCapture = nullptr;
}

bool TControl::MouseCapture() const noexcept
{
    const TControl* c = this;
    while (c->FParent)
        c = c->FParent;
    const TForm* form = dynamic_cast<const TForm*>(c);
    return form && form->FCapture == this;
}

void TControl::KeyDown(std::uint16_t& key, TShiftState shift)
{
    // The key is passed by reference, so a handler can set it to 0. When the form's preview does
    // so, the active control does not get the key.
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

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas()
{
    // Binds anew on each use outside painting, because the control may have moved or changed form
    // since. During a paint, or while saved canvas states are open, the present binding must stay.
    if (!FInPaint && FCanvas.SavedStates() == 0)
    {
        TCanvas::TDevice device;
        if (TForm* form = RootForm(); form && form != static_cast<TControl*>(this))
        {
            device.Target = &form->Surface();
            device.Origin = ClientToForm({0, 0});
            // Drawing outside a paint is held to the part of the control that lies on the form: a
            // control from x = 80 to 130 on a form 100 wide gets a clip from 80 to 100.
            IntersectRect(Bounds(device.Origin.X, device.Origin.Y, Width(), Height()), form->ClientRect(),
                          &device.Clip);
        }
        FCanvas.BindDevice(device);
    }
    return FCanvas;
}

bool TGraphicControl::EraseBackground(TCanvas&)
{
    // Draws nothing, so whatever was painted beneath shows through where Paint leaves gaps.
    return false;
}

void TGraphicControl::PaintTo(TCanvas& canvas)
{
    // Paint draws through FCanvas, so FCanvas is pointed at the target of the given canvas for
    // this one call. The old binding returns even if Paint throws, and the exception goes on to
    // the caller.
    TCanvasRebind bind(FCanvas, canvas.Device(), FInPaint);
    Paint();
}

// ---------------------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    // Done while the parent links below are intact, since ForgetControl climbs from its tracked
    // controls to see whether they lie inside this one.
    if (TForm* form = RootForm())
        form->ForgetControl(this);
    // Owned controls go while this control is still whole; children owned elsewhere are orphaned.
    DestroyComponents();
    // These children outlive their parent. Without this, their destructors would call
    // RemoveControl on a control that no longer exists.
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
    // Must come before the caller clears the control's FParent, for the same upward walk as in the
    // destructor.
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
    // The last entry is the topmost: it is painted last and hit-tested first. Moving it within the
    // list directly, not through RemoveControl, keeps its capture, hover and active state.
    FControls.erase(FControls.begin() + i);
    FControls.push_back(control);
    control->Invalidate();
}

void TWinControl::SetActiveControl(TControl* control)
{
    if (control)
    {
        bool inside = false;
        // Climbs from the candidate, so a control nested at any depth is accepted, as is this
        // control itself.
        for (const TControl* c = control; c; c = c->FParent)
            if (c == this)
                inside = true;
        if (!inside)
            throw std::invalid_argument("The active control must be a child of the form");
    }
    // Choosing the control itself is stored as null, which DispatchKeyMessage reads as the form
    // taking the keys.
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
    // The brush is put back so that the Paint that follows does not start with the background
    // colour.
    const TBrush saved = canvas.Brush();
    canvas.Brush().Color = Color();
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.FillRect(ClientRect());
    canvas.Brush() = saved;
    return true;
}

TControl* TWinControl::ControlAtPos(TPoint p)
{
    // Goes from the topmost control down and returns the deepest match. Hidden and disabled
    // controls are passed over, so the point falls to what lies under them. For p = (30, 40) and a
    // panel at (10, 20), the panel's children are searched at (20, 20).
    for (std::size_t i = FControls.size(); i-- > 0;)
    {
        TControl* c = FControls[i];
        if (!c->Visible() || !c->Enabled() || !c->BoundsRect().Contains(p))
            continue;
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
    // A child that inherits runs its own ColorChanged, which carries the colour on down the tree.
    // A child with its own colour ends the chain there. Indexing tolerates a handler that changes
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
    // Both rect and origin are in surface coordinates. The search starts at the top, so it finds
    // the highest opaque graphic control that contains rect. If that is entry 3, entries 0 to 2
    // are skipped along with the parent's background, as they would be painted over.
    for (std::size_t i = FControls.size(); i-- > 0;)
    {
        TControl* c = FControls[i];
        auto* g = dynamic_cast<TGraphicControl*>(c);
        if (!g || !g->Visible() || !g->Opaque)
            continue;
        const TRect b = c->BoundsRect().Offset(origin.X, origin.Y);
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
        Guarded([&] { EraseBackground(FCanvas); });
        // Bound again so that Paint starts from the same device even if an EraseBackground
        // override has bound another.
        FCanvas.BindDevice({&surface, origin, rect});
        Guarded([&] { Paint(); });
    }
    for (std::size_t i = first; i < FControls.size(); ++i)
    {
        TControl* c = FControls[i];
        if (!c->Visible())
            continue;
        const TRect b = c->BoundsRect().Offset(origin.X, origin.Y);
        TRect area;
        // The overlap becomes the child's clip and, for a container, the rect of the next level,
        // so nothing is drawn outside its parent. With rect from 0 to 50 and a child from 40 to
        // 90, the child paints 40 to 50.
        if (!IntersectRect(b, rect, &area))
            continue;
        if (auto* g = dynamic_cast<TGraphicControl*>(c))
        {
            // Lowered before each paint so that a value left from an earlier one does not carry
            // over.
            g->PaintingCopy = false;
            TCanvasRebind bind(g->FCanvas, {&surface, {b.Left, b.Top}, area}, g->FInPaint);
            // One guard covers both steps, so a failed erase also skips this control's Paint,
            // while its siblings are still drawn.
            Guarded([&] {
                g->EraseBackground(g->FCanvas);
                g->Paint();
            });
        }
        else if (auto* w = dynamic_cast<TWinControl*>(c))
            w->PaintArea(surface, area, {b.Left, b.Top});
    }
}

// ---------------------------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* owner) : TWinControl(owner), FBackend(&WindowBackend())
{
    // The fields are set directly so that no change events are raised during construction. A new
    // form stays hidden until it is shown.
    FVisible = false;
    FParentColor = false;
    FParentFont = false;
}

TForm::~TForm()
{
    // Covers a form deleted directly instead of through Free. It runs here because OnDestroy
    // should still find the components alive.
    if (!Destroying())
        BeforeDestruction();
    // Cleared before the components are freed, so none of these pointers outlives its control. The
    // window goes last.
    FCapture = FHover = FLastLeftTarget = nullptr;
    DestroyComponents();
    DestroyWindowHandle();
}

void TForm::AfterConstruction()
{
    if (OnCreate)
        OnCreate(this);
}

namespace
{
void StopTimers(TComponent& owner) noexcept
{
    // Follows ownership, not parents, since timers are not controls. Once stopped here, a timer's
    // Tick returns early, so OnTimer cannot run against a form that is being taken apart.
    for (int i = 0; i < owner.ComponentCount(); ++i)
    {
        TComponent* c = owner.Components(i);
        if (auto* timer = dynamic_cast<TTimer*>(c))
            timer->BeforeDestruction();
        StopTimers(*c);
    }
}
}  // namespace

void TForm::BeforeDestruction() noexcept
{
    // A form already marked as destroying leaves here, which keeps OnDestroy from being raised
    // again.
    if (Destroying())
        return;
    TWinControl::BeforeDestruction();
    StopTimers(*this);
    FInvalid = {};
    Guarded([&] {
        if (OnDestroy)
            OnDestroy(this);
    });
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // The surface is resized first: if that throws, the old bounds still stand, and an OnResize
    // handler raised by the base call already finds the new surface.
    if (width != Width() || height != Height())
        FSurface.SetSize(width, height);
    TWinControl::SetBounds(left, top, width, height);
    // Reads the bounds back after the base call, because an OnResize handler may have changed them
    // again.
    if (FHandle)
        FBackend->SetWindowBounds(FHandle, BoundsRect());
}

void TForm::Show()
{
    if (Destroying())
        return;
    // The window is created on first use. If ParentTo has already made one, that one is kept.
    if (!FHandle)
    {
        FHandle = FBackend->CreateFormWindow(*this, 0);
        FBackend->SetWindowBounds(FHandle, BoundsRect());
    }
    if (Visible())
    {
        // Shown again (a host that re-opens the window): the surface is painted anew.
        FBackend->SetWindowVisible(FHandle, true);
        Invalidate();
        return;
    }
    SetVisible(true);
}

void TForm::Hide()
{
    SetVisible(false);
}

void TForm::VisibleChanged()
{
    // The window follows before the events, so OnShow and OnHide handlers find it in its new
    // state.
    if (FHandle)
        FBackend->SetWindowVisible(FHandle, Visible());
    if (Visible())
    {
        FShown = true;
        Invalidate();
        if (OnShow)
            OnShow(this);
    }
    else if (OnHide)
        OnHide(this);
}

void TForm::ParentTo(std::uintptr_t parentWindow)
{
    if (Destroying())
        return;
    // The window is made anew under the given parent, so bounds and visibility have to be applied
    // again. The form's Visible does not change, so neither OnShow nor OnHide is raised.
    DestroyWindowHandle();
    FHandle = FBackend->CreateFormWindow(*this, parentWindow);
    FBackend->SetWindowBounds(FHandle, BoundsRect());
    if (Visible())
    {
        FBackend->SetWindowVisible(FHandle, true);
        Invalidate();
    }
}

void TForm::DestroyWindowHandle() noexcept
{
    if (!FHandle)
        return;
    void* handle = FHandle;
    // Cleared before the backend call, so anything that re-enters the form while the window is
    // being destroyed finds no handle to use.
    FHandle = nullptr;
    FBackend->DestroyFormWindow(handle);
}

void TForm::InvalidateRect(const TRect& rect)
{
    if (Destroying())
        return;
    TRect r;
    if (!IntersectRect(rect, ClientRect(), &r))
        return;
    // One rectangle holds everything pending, so it may cover more than was asked: (0, 0, 10, 10)
    // and (90, 90, 100, 100) together give (0, 0, 100, 100). It grows without a window too.
    FInvalid = UnionRect(FInvalid, r);
    if (FHandle)
        FBackend->InvalidateWindow(FHandle, r);
}

void TForm::Invalidate()
{
    InvalidateRect(ClientRect());
}

void TForm::Update()
{
    if (FHandle && Visible() && !FInvalid.IsEmpty())
        PaintInvalidated();
}

void TForm::Paint()
{
    if (OnPaint)
        OnPaint(this);
}

void TForm::PaintInvalidated() noexcept
{
    if (Destroying() || FInvalid.IsEmpty() || !Visible())
        return;
    TRect r;
    if (!IntersectRect(FInvalid, FSurface.BoundsRect(), &r))
    {
        FInvalid = {};
        return;
    }
    // Emptied before painting, so an area that a paint handler invalidates is kept for the next
    // pass and not wiped afterwards.
    FInvalid = {};
    PaintArea(FSurface, r, {0, 0});
    // Without a window the surface is still painted. With one, only the part just drawn is
    // presented.
    if (FHandle)
        Guarded([&] { FBackend->PresentSurface(FHandle, FSurface, r); });
}

namespace
{
/** Searches the tree by address only: control may already be freed, so it is never dereferenced. */
bool InTree(const TWinControl& parent, const TControl* control) noexcept
{
    for (int i = 0; i < parent.ControlCount(); ++i)
    {
        const TControl* c = parent.Controls(i);
        if (c == control)
            return true;
        if (const auto* w = dynamic_cast<const TWinControl*>(c); w && InTree(*w, control))
            return true;
    }
    return false;
}
}  // namespace

bool TForm::Contains(const TControl* control) const noexcept
{
    // Asked after handlers have run: a control they deleted or moved elsewhere is not found, and
    // the dispatcher then leaves it alone.
    return control && (control == this || InTree(*this, control));
}

void TForm::ForgetControl(TControl* control) noexcept
{
    const auto within = [control](const TControl* c) {
        // Climbs from the tracked control, so removing a panel also drops a capture held by a
        // button inside it. MouseLeave is not raised for a hover lost this way.
        for (; c; c = c->FParent)
            if (c == control)
                return true;
        return false;
    };
    if (within(FCapture))
        FCapture = nullptr;
    if (within(FHover))
        FHover = nullptr;
    if (within(FLastLeftTarget))
        FLastLeftTarget = nullptr;
    if (within(FActiveControl))
        FActiveControl = nullptr;
}

TControl* TForm::MouseTarget(int x, int y)
{
    // The captured control gets the mouse wherever the pointer is, which lets a drag continue past
    // its edges.
    if (FCapture)
        return FCapture;
    TControl* c = ControlAtPos({x, y});
    return c ? c : this;
}

void TForm::SetHover(TControl* control) noexcept
{
    if (control == FHover)
        return;
    TControl* old = FHover;
    // Updated before the handlers run, so a nested call sees the new state. The MouseLeave handler
    // may move the hover or delete the new control, hence the second look before MouseEnter.
    FHover = control;
    if (old)
        Guarded([&] { old->MouseLeave(); });
    if (control && FHover == control && Contains(control))
        Guarded([&] { control->MouseEnter(); });
}

void TForm::DispatchMouseDown(TMouseButton button, TShiftState shift, int x, int y) noexcept
{
    if (Destroying())
        return;
    FCursor = {x, y};
    Guarded([&] {
        TControl* under = ControlAtPos({x, y});
        // Comes before the target is chosen, because the enter and leave handlers may change the
        // tree.
        SetHover(under ? under : this);
        TControl* target = MouseTarget(x, y);
        FButtons |= ShiftOf(button);
        // The first press captures its target on its own, and the capture lasts until
        // DispatchMouseUp sees the last button released.
        if (!FCapture)
            FCapture = target;
        TShiftState s = (shift & (kModifierFlags | ssDouble)) | FButtons;
        bool isDouble = false;
        if (button == TMouseButton::mbLeft)
        {
            const std::int64_t now = FBackend->TickCountMs();
            const int d = FBackend->DoubleClickDistance();
            // A press is double if the caller says so or if it hits the same target soon and close
            // enough. With limits of 500 ms and 4 pixels, presses at (100, 50) and (103, 52) 300
            // ms apart count; a move to (105, 50) would not.
            isDouble = (shift & ssDouble) != 0 ||
                       (target == FLastLeftTarget && now - FLastLeftTime <= FBackend->DoubleClickTimeMs() &&
                        std::abs(x - FLastLeftDown.X) <= d && std::abs(y - FLastLeftDown.Y) <= d);
            if (isDouble)
            {
                // Forgets the press so that a third quick one starts a new pair instead of making
                // a second double-click by time and distance.
                FLastLeftTarget = nullptr;
                FLastLeftTime = now - 1000000;
            }
            else
            {
                FLastLeftTarget = target;
                FLastLeftTime = now;
                FLastLeftDown = {x, y};
            }
        }
        else
            s &= ~TShiftState(ssDouble);
        // DblClick comes before MouseDown and may delete the target, so it is looked up again.
        // FClicked is not set for this press, so its release raises no second Click.
        if (isDouble)
        {
            s |= ssDouble;
            Guarded([&] { target->DblClick(); });
            if (!Contains(target))
                return;
        }
        else if (button == TMouseButton::mbLeft)
            target->FClicked = true;
        // Worked out after DblClick, as that handler may have moved the control.
        const TPoint p = target->FormToClient({x, y});
        Guarded([&] { target->MouseDown(button, s, p.X, p.Y); });
    });
}

void TForm::DispatchMouseMove(TShiftState shift, int x, int y) noexcept
{
    if (Destroying())
        return;
    FCursor = {x, y};
    Guarded([&] {
        TControl* under = ControlAtPos({x, y});
        SetHover(under ? under : this);
        TControl* target = MouseTarget(x, y);
        if (!Contains(target))
            return;
        const TPoint p = target->FormToClient({x, y});
        target->MouseMove((shift & kModifierFlags) | FButtons, p.X, p.Y);
    });
}

void TForm::DispatchMouseUp(TMouseButton button, TShiftState shift, int x, int y) noexcept
{
    if (Destroying())
        return;
    FCursor = {x, y};
    Guarded([&] {
        // Found before the capture is released, so the control that took the press also gets the
        // release.
        TControl* target = MouseTarget(x, y);
        FButtons &= ~ShiftOf(button);
        const TShiftState s = (shift & kModifierFlags) | FButtons;
        const TPoint p = target->FormToClient({x, y});
        if (button == TMouseButton::mbLeft && target->FClicked)
        {
            // Click needs a left press and a release on the same control, with the pointer still
            // inside it. Dragging off before letting go cancels it, but MouseUp follows either
            // way.
            target->FClicked = false;
            if (target->ClientRect().Contains(p))
                Guarded([&] { target->Click(); });
        }
        if (Contains(target))
            Guarded([&] { target->MouseUp(button, s, p.X, p.Y); });
        // With two buttons held, letting go of one keeps the capture.
        if (FButtons == 0)
            FCapture = nullptr;
        TControl* under = ControlAtPos({x, y});
        SetHover(under ? under : this);
    });
}

void TForm::DispatchMouseWheel(TShiftState shift, int wheelDelta, int x, int y) noexcept
{
    if (Destroying())
        return;
    FCursor = {x, y};
    Guarded([&] {
        const TShiftState s = (shift & kModifierFlags) | FButtons;
        // Offers the turn to the target and then to each parent in turn until one handles it.
        // Disabled controls are passed over, and the point is converted again for each. The walk
        // also ends if the handler removed the control, as its parent could no longer be read.
        for (TControl* c = MouseTarget(x, y); c; c = c->Parent())
        {
            if (!c->Enabled())
                continue;
            const TPoint p = c->FormToClient({x, y});
            bool handled = false;
            Guarded([&] { handled = c->DoMouseWheel(s, wheelDelta, p); });
            if (handled || !Contains(c))
                break;
        }
    });
}

void TForm::DispatchMouseLeave() noexcept
{
    // Capture and button state stay as they are, so a drag can go on outside the window.
    SetHover(nullptr);
}

void TForm::DispatchKeyMessage(const TKeyMessage& message) noexcept
{
    if (Destroying())
        return;
    Guarded([&] {
        // Keys go to the form itself when no active control is set or when that control is hidden
        // or disabled.
        TControl* target = ActiveControl();
        if (!target || !target->Visible() || !target->Enabled())
            target = this;
        const TShiftState shift = (message.LParam & 0x2000) ? TShiftState(ssAlt) : 0;
        switch (message.Kind)
        {
            case TKeyMessageKind::KeyDown:
            case TKeyMessageKind::SysKeyDown:
            case TKeyMessageKind::KeyUp:
            case TKeyMessageKind::SysKeyUp:
            {
                const bool down =
                    message.Kind == TKeyMessageKind::KeyDown || message.Kind == TKeyMessageKind::SysKeyDown;
                std::uint16_t key = static_cast<std::uint16_t>(message.WParam);
                // With KeyPreview the form sees the key first and can set it to 0 to keep it from
                // the target. The test against this prevents the form from getting the same key
                // twice. The handler may also delete the target, so it is checked again below.
                if (KeyPreview && target != this)
                    Guarded([&] { down ? KeyDown(key, shift) : KeyUp(key, shift); });
                if (key != 0 && Contains(target))
                    Guarded([&] { down ? target->KeyDown(key, shift) : target->KeyUp(key, shift); });
                break;
            }
            case TKeyMessageKind::Char:
            {
                char key = static_cast<char>(message.WParam);
                if (KeyPreview && target != this)
                    Guarded([&] { KeyPress(key); });
                if (key != 0 && Contains(target))
                    Guarded([&] { target->KeyPress(key); });
                break;
            }
        }
    });
}

void TForm::DispatchActivate(bool active) noexcept
{
    // A repeated notice of the same state is dropped, so OnActivate and OnDeactivate take turns.
    if (Destroying() || active == FActive)
        return;
    FActive = active;
    Guarded([&] {
        if (active && OnActivate)
            OnActivate(this);
        if (!active && OnDeactivate)
            OnDeactivate(this);
    });
}

void TForm::SendKeyMessage(const TKeyMessage& message)
{
    // Goes through the window when there is one; a form without a window handles the message
    // directly.
    if (FHandle)
        FBackend->SendKeyMessage(FHandle, message);
    else
        DispatchKeyMessage(message);
}

// ---------------------------------------------------------------------------------------------------------
// TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner), FBackend(&WindowBackend())
{
    UpdateTimer();
}

TTimer::~TTimer()
{
    // Does nothing if BeforeDestruction has stopped the timer already; needed when the timer is
    // deleted directly.
    if (FRunning)
        FBackend->StopTimer(*this);
}

void TTimer::UpdateTimer()
{
    // An interval of 0 keeps the timer stopped even while enabled. Changing the interval of a
    // running timer calls StartTimer again without a stop, so the backend must accept a restart.
    const bool run = FEnabled && FInterval > 0 && !Destroying();
    if (run)
        FBackend->StartTimer(*this, FInterval);
    else if (FRunning)
        FBackend->StopTimer(*this);
    FRunning = run;
}

void TTimer::SetInterval(int value)
{
    if (value < 0 || value == FInterval)
        return;
    FInterval = value;
    UpdateTimer();
}

void TTimer::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    UpdateTimer();
}

void TTimer::Tick() noexcept
{
    // Drops a tick that arrives after the timer was stopped.
    if (!FRunning || Destroying())
        return;
    Guarded([&] {
        if (OnTimer)
            OnTimer(this);
    });
}

void TTimer::BeforeDestruction() noexcept
{
    TComponent::BeforeDestruction();
    if (FRunning)
        FBackend->StopTimer(*this);
    FRunning = false;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomImageList

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TCustomImageList::SetSize(int width, int height)
{
    if (width < 1 || height < 1 || (width == FWidth && height == FHeight))
        return;
    // Checked like a bitmap before anything changes.
    TBitmap probe;
    probe.SetSize(width, height);
    FWidth = width;
    FHeight = height;
    // The stored images have the old size, so they are discarded; the caller must add them again.
    FImages.clear();
    Changed();
}

int TCustomImageList::Add(const TBitmap& image)
{
    const int first = Count();
    // A wide image is cut into a strip of cells: 70 pixels at a cell width of 16 give 70 / 16 = 4
    // images, and the last 6 pixels are dropped. An image narrower than a cell still gives one.
    const int slices = std::max(1, image.Width() / FWidth);
    for (int i = 0; i < slices; ++i)
    {
        auto slice = std::make_unique<TBitmap>(FWidth, FHeight);
        // Black fills whatever the source does not cover.
        slice->Canvas().Brush().Color = clBlack;
        slice->Canvas().FillRect(slice->BoundsRect());
        // Shifting the source left brings the right cell to 0: for i = 2 and width 16 it is drawn
        // at -32, so columns 32 to 47 land in the slice.
        slice->Canvas().Draw(-i * FWidth, 0, image);
        FImages.push_back(std::move(slice));
    }
    Changed();
    return first;
}

void TCustomImageList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Index out of bounds (" + std::to_string(index) + ")");
    // Later images move down by one, so indices held elsewhere beyond this one change meaning.
    FImages.erase(FImages.begin() + index);
    Changed();
}

void TCustomImageList::Clear()
{
    if (FImages.empty())
        return;
    FImages.clear();
    Changed();
}

const TBitmap& TCustomImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Index out of bounds (" + std::to_string(index) + ")");
    // The reference lasts until the image is deleted or the list is cleared or resized. Adding
    // more images leaves it valid, since the list holds pointers.
    return *FImages[static_cast<std::size_t>(index)];
}

void TCustomImageList::Draw(TCanvas& canvas, int x, int y, int index) const
{
    // Unlike Image, a bad index is ignored here, so a value such as -1 can stand for no picture.
    if (index < 0 || index >= Count())
        return;
    canvas.Draw(x, y, *FImages[static_cast<std::size_t>(index)]);
}
