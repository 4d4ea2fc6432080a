/*
 * Connects a back-end window to a tree of controls. Invalidated areas gather in one rectangle,
 * which PaintInvalidated draws onto the surface bitmap and then presents. Mouse input goes to the
 * capturing control or else the one under the pointer, and keys to the active control or else the
 * form. Handlers may destroy controls or re-enter the form, so state is updated before many of the
 * calls and targets are looked up again in the tree afterwards.
 */
#include "platform/KSQ_Form.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_Timer.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr TShiftState kModifierFlags = ssShift | ssAlt | ssCtrl;
}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner), FBackend(&WindowBackend())
{
    // Starting hidden makes the first Show a real change of visibility, which is what leads to
    // VisibleChanged and OnShow.
    FVisible = false;
    FParentColor = false;
    FParentFont = false;
}

TForm::~TForm()
{
    // Covers a form deleted without TComponent::Free. Inside the destructor this call reaches
    // TForm's version, not an override in a derived class.
    if (!Destroying())
        BeforeDestruction();
    // Cleared before the components go, so that ForgetControl has no stale pointer to walk up from
    // while they are destroyed.
    FCapture = FHover = FLastLeftTarget = nullptr;
    DestroyComponents();
    DestroyWindowHandle();
}

void TForm::AfterConstruction()
{
    if (OnCreate)
        OnCreate(this);
}

namespace {
// Follows ownership rather than parenthood, and goes down into every component, so a timer owned
// by a nested component is found too.
void StopTimers(TComponent& owner) noexcept
{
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
    if (Destroying())
        return;
    // Sets the destroying flag first: an OnDestroy handler that calls Show, ParentTo or Invalidate
    // then has no effect.
    TWinControl::BeforeDestruction();
    StopTimers(*this);
    FInvalid = {};
    GuardedCall([&] {
        if (OnDestroy)
            OnDestroy(this);
    });
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    // Clamped here because the surface is resized before the base class sees the values.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width != Width() || height != Height())
        FSurface.SetSize(width, height);
    TWinControl::SetBounds(left, top, width, height);
    if (FHandle)
        FBackend->SetWindowBounds(FHandle, BoundsRect());
}

void TForm::Show()
{
    if (Destroying())
        return;
    if (!FHandle)
    {
        // A parent of 0 asks for a top-level window.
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
    // The old window goes first, so if the back-end throws below, the form is left with a null
    // handle rather than a stale one.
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
    // Cleared before the back-end call, so anything that re-enters the form during the destruction
    // finds no window.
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
    // Only one bounding rectangle is kept: 10 x 10 areas in opposite corners of a 100 x 100 form
    // lead to a repaint of all of it.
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
    // The surface may have shrunk since the area was recorded, so it is clipped again.
    if (!IntersectRect(FInvalid, FSurface.BoundsRect(), &r))
    {
        FInvalid = {};
        return;
    }
    // Reset before painting, so that what a paint handler invalidates is kept for the next pass
    // instead of being wiped afterwards.
    FInvalid = {};
    PaintArea(FSurface, r, {0, 0});
    if (FHandle)
        GuardedCall([&] { FBackend->PresentSurface(FHandle, FSurface, r); });
}

namespace {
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
    return control && (control == this || InTree(*this, control));
}

void TForm::ForgetControl(TControl* control) noexcept
{
    // True when control is the stored pointer or one of its ancestors, so removing a panel also
    // drops a captured button inside it. It reads the parent chain, which must still be intact
    // when this is called.
    const auto within = [control](const TControl* c) {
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
    // Stored before the handlers run. MouseLeave may move the hover again or destroy the new
    // control, hence the second look before MouseEnter.
    FHover = control;
    if (old)
        GuardedCall([&] { old->MouseLeave(); });
    if (control && FHover == control && Contains(control))
        GuardedCall([&] { control->MouseEnter(); });
}

void TForm::DispatchMouseDown(TMouseButton button, TShiftState shift, int x, int y) noexcept
{
    if (Destroying())
        return;
    FCursor = {x, y};
    GuardedCall([&] {
        TControl* under = ControlAtPos({x, y});
        SetHover(under ? under : this);
        TControl* target = MouseTarget(x, y);
        FButtons |= ShiftOf(button);
        // The first button pressed takes the capture; further buttons go to the same control until
        // all are up.
        if (!FCapture)
            FCapture = target;
        TShiftState s = (shift & (kModifierFlags | ssDouble)) | FButtons;
        bool isDouble = false;
        if (button == TMouseButton::mbLeft)
        {
            const std::int64_t now = FBackend->TickCountMs();
            const int d = FBackend->DoubleClickDistance();
            // Either the back-end reports the double click or it is worked out here. With limits
            // of 500 ms and 4 px, a second press on the same control 300 ms later and 3 px away
            // counts.
            isDouble = (shift & ssDouble) != 0 ||
                       (target == FLastLeftTarget && now - FLastLeftTime <= FBackend->DoubleClickTimeMs() &&
                        std::abs(x - FLastLeftDown.X) <= d && std::abs(y - FLastLeftDown.Y) <= d);
            if (isDouble)
            {
                // Forgetting the target makes a quick third press a new single click, not another
                // double.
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
        if (isDouble)
        {
            // FClicked stays unset on this path, so the release after a double click raises no
            // further Click.
            s |= ssDouble;
            GuardedCall([&] { target->DblClick(); });
            if (!Contains(target))
                return;
        }
        else if (button == TMouseButton::mbLeft)
            target->FClicked = true;
        const TPoint p = target->FormToClient({x, y});
        GuardedCall([&] { target->MouseDown(button, s, p.X, p.Y); });
    });
}

void TForm::DispatchMouseMove(TShiftState shift, int x, int y) noexcept
{
    if (Destroying())
        return;
    FCursor = {x, y};
    GuardedCall([&] {
        TControl* under = ControlAtPos({x, y});
        // Hover follows the pointer even while another control holds the capture and receives the
        // move.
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
    GuardedCall([&] {
        TControl* target = MouseTarget(x, y);
        // Removed before the state is built, so MouseUp does not see the released button as held.
        FButtons &= ~ShiftOf(button);
        const TShiftState s = (shift & kModifierFlags) | FButtons;
        const TPoint p = target->FormToClient({x, y});
        // A click needs both the press and the release on the control; dragging off before letting
        // go gives MouseUp alone. Click comes before MouseUp.
        if (button == TMouseButton::mbLeft && target->FClicked)
        {
            target->FClicked = false;
            if (target->ClientRect().Contains(p))
                GuardedCall([&] { target->Click(); });
        }
        if (Contains(target))
            GuardedCall([&] { target->MouseUp(button, s, p.X, p.Y); });
        // With left and right held, releasing left keeps the capture until right is released as
        // well.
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
    GuardedCall([&] {
        const TShiftState s = (shift & kModifierFlags) | FButtons;
        // Climbs from the target through its parents until one handles the wheel, passing over
        // disabled controls. It also stops when the handler removed c from the form, since
        // c->Parent() could then read a freed object.
        for (TControl* c = MouseTarget(x, y); c; c = c->Parent())
        {
            if (!c->Enabled())
                continue;
            const TPoint p = c->FormToClient({x, y});
            bool handled = false;
            GuardedCall([&] { handled = c->DoMouseWheel(s, wheelDelta, p); });
            if (handled || !Contains(c))
                break;
        }
    });
}

void TForm::DispatchMouseLeave() noexcept
{
    SetHover(nullptr);
}

void TForm::DispatchKeyMessage(const TKeyMessage& message) noexcept
{
    if (Destroying())
        return;
    GuardedCall([&] {
        TControl* target = ActiveControl();
        // A hidden or disabled active control gets no keys; the form takes them instead.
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
            const bool down = message.Kind == TKeyMessageKind::KeyDown || message.Kind == TKeyMessageKind::SysKeyDown;
            std::uint16_t key = static_cast<std::uint16_t>(message.WParam);
            // The key is passed by reference, so a preview handler can set it to 0 to keep it from
            // the active control. When the form is itself the target the preview is skipped, or it
            // would hear the key twice.
            if (KeyPreview && target != this)
                GuardedCall([&] { down ? KeyDown(key, shift) : KeyUp(key, shift); });
            if (key != 0 && Contains(target))
                GuardedCall([&] { down ? target->KeyDown(key, shift) : target->KeyUp(key, shift); });
            break;
        }
        case TKeyMessageKind::Char:
        {
            char key = static_cast<char>(message.WParam);
            if (KeyPreview && target != this)
                GuardedCall([&] { KeyPress(key); });
            if (key != 0 && Contains(target))
                GuardedCall([&] { target->KeyPress(key); });
            break;
        }
        }
    });
}

void TForm::DispatchActivate(bool active) noexcept
{
    // Repeated reports of the same state raise no event.
    if (Destroying() || active == FActive)
        return;
    FActive = active;
    GuardedCall([&] {
        if (active && OnActivate)
            OnActivate(this);
        if (!active && OnDeactivate)
            OnDeactivate(this);
    });
}

void TForm::SendKeyMessage(const TKeyMessage& message)
{
    // Without a window there is nothing to send through, so the message is dispatched directly.
    if (FHandle)
        FBackend->SendKeyMessage(FHandle, message);
    else
        DispatchKeyMessage(message);
}
