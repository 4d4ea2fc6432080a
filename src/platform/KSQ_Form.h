// The form: the root of a tree of controls, a window of the window back-end with a surface bitmap the
// controls draw on, and the dispatch of the back-end's mouse, key, paint and timer calls to its controls.
// Every dispatch point catches what a handler throws and reports it through TApplication::HandleException
// (GuardedCall), so nothing reaches the back-end. TFormClass and CreateForm make forms for a module.
//
// Threads: everything here belongs to the editor's thread (the host's UI thread).
#pragma once

#include "platform/KSQ_Controls.h"
#include "platform/KSQ_Graphics.h"
#include "platform/KSQ_WindowBackend.h"

#include <cstdint>
#include <string>

enum class TFormBorderStyle
{
    bsNone,
    bsSingle,
    bsSizeable,
    bsDialog,
    bsToolWindow,
    bsSizeToolWin
};

/**
 * What a back-end brackets each delivery to a form with when the delivery does not come from inside the
 * editor's own requests (Win32: the host's message loop calls the window procedure; the headless
 * back-end's test input). The form's owner (the plug-in module) makes the delivery one of its editor
 * requests, so that a close or open the host sends from a callback the form raises waits for its end.
 * After LeaveDispatch the form, its window and the back-end may be gone. Editor thread.
 */
class TFormDispatchGuard
{
public:
    /** A token for LeaveDispatch. */
    virtual int EnterDispatch() noexcept = 0;
    virtual void LeaveDispatch(int token) noexcept = 0;

protected:
    ~TFormDispatchGuard() = default;
};

/** Brackets one delivery with a form's guard (none: nothing); the guard is read before the delivery. */
class TFormDispatchScope
{
public:
    explicit TFormDispatchScope(TFormDispatchGuard* guard) noexcept
        : FGuard(guard), FToken(guard ? guard->EnterDispatch() : 0)
    {}
    ~TFormDispatchScope()
    {
        if (FGuard)
            FGuard->LeaveDispatch(FToken);
    }
    TFormDispatchScope(const TFormDispatchScope&) = delete;
    TFormDispatchScope& operator=(const TFormDispatchScope&) = delete;

private:
    TFormDispatchGuard* FGuard;
    int FToken;
};

/**
 * A form: a window of the back-end with a surface bitmap of its client size. Headless and embedded
 * windows have no frame, so the client area is the whole form. The form paints the invalidated area
 * of its surface when the back-end's pump asks (or at once through Update/Repaint) and presents it.
 */
class TForm : public TWinControl
{
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    /** Raises OnCreate; call once the most derived constructor has run (CreateForm does). Exceptions
        pass to the caller, who frees the form. */
    virtual void AfterConstruction();
    /** Stops every timer the form owns, raises OnDestroy (reported, never thrown), and from then on
        nothing paints. */
    void BeforeDestruction() noexcept override;

    int ClientWidth() const noexcept { return Width(); }
    int ClientHeight() const noexcept { return Height(); }
    void SetClientWidth(int value) { SetWidth(value); }
    void SetClientHeight(int value) { SetHeight(value); }
    void SetClientSize(int width, int height) { SetBounds(Left(), Top(), width, height); }
    TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value) { FBorderStyle = value; }
    std::string Caption;
    /** True: the form sees key messages before its active control does. */
    bool KeyPreview = false;

    // ---- window -------------------------------------------------------------------------------------
    /** Makes the window (top-level when the form has none), shows it, raises OnShow and paints. */
    void Show();
    void Hide();
    /** Makes the form's window a child of a host window, at the form's bounds. Throws EWindowError for a
        parent the back-end refuses (the form keeps no window then). */
    void ParentTo(std::uintptr_t parentWindow);
    bool HasWindow() const noexcept { return FHandle != nullptr; }
    TWindowBackend& Backend() const noexcept { return *FBackend; }
    /** The guard back-ends bracket deliveries from outside the editor's requests with (null: none). */
    TFormDispatchGuard* DispatchGuard() const noexcept { return FDispatchGuard; }
    void SetDispatchGuard(TFormDispatchGuard* guard) noexcept { FDispatchGuard = guard; }
    /** The surface the controls draw on (client size, 24 bits). */
    TBitmap& Surface() noexcept { return FSurface; }
    /** The area waiting to be painted (client coordinates); empty when none. */
    TRect InvalidRect() const noexcept { return FInvalid; }
    void InvalidateRect(const TRect& rect);
    void Invalidate() override;
    /** Paints the invalid area now when the form is shown. */
    void Update();

    // ---- calls of the back-end (dispatch points: handlers' exceptions are reported) ------------------
    void PaintInvalidated() noexcept;
    void DispatchMouseDown(TMouseButton button, TShiftState shift, int x, int y) noexcept;
    void DispatchMouseMove(TShiftState shift, int x, int y) noexcept;
    void DispatchMouseUp(TMouseButton button, TShiftState shift, int x, int y) noexcept;
    void DispatchMouseWheel(TShiftState shift, int wheelDelta, int x, int y) noexcept;
    /** The pointer left the window: the hovered control hears MouseLeave. */
    void DispatchMouseLeave() noexcept;
    void DispatchKeyMessage(const TKeyMessage& message) noexcept;
    void DispatchActivate(bool active) noexcept;

    /** Sends a key message to the form's window (through the back-end, which delivers it back). */
    void SendKeyMessage(const TKeyMessage& message);

    /** The pointer's last position seen by the form, client coordinates. */
    TPoint CursorPos() const noexcept { return FCursor; }
    TControl* CaptureControl() const noexcept { return FCapture; }
    TControl* HoverControl() const noexcept { return FHover; }
    bool Active() const noexcept { return FActive; }

    TObjectNotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnPaint, OnActivate, OnDeactivate;

protected:
    /** Raises OnPaint. */
    void Paint() override;
    void VisibleChanged() override;

public:
    /** Resizes the surface first (an oversize request throws and changes nothing), then the bounds. */
    void SetBounds(int left, int top, int width, int height) override;

private:
    friend class TControl;
    friend class TWinControl;
    /** A control leaves the form (destroyed, re-parented): forget it as capture, hover and active. */
    void ForgetControl(TControl* control) noexcept;
    void SetHover(TControl* control) noexcept;
    TControl* MouseTarget(int x, int y);
    /** Whether control is still this form or one of its descendants (handlers may destroy controls). */
    bool Contains(const TControl* control) const noexcept;
    void DestroyWindowHandle() noexcept;

    TWindowBackend* FBackend;
    TFormDispatchGuard* FDispatchGuard = nullptr;
    TBitmap FSurface;
    TRect FInvalid;
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    TControl* FCapture = nullptr;
    TControl* FHover = nullptr;
    TShiftState FButtons = 0;  // buttons held now
    TPoint FCursor;
    TPoint FLastLeftDown{-100000, -100000};
    TControl* FLastLeftTarget = nullptr;
    std::int64_t FLastLeftTime = -1000000;
    bool FActive = false;
    bool FShown = false;
};

/** A form class as the module knows it: how to make one, and the client size it will have, so a host
    can learn the editor's size before the editor exists. */
struct TFormClass
{
    const char* Name = "";
    /** Makes the form with that owner and runs its AfterConstruction; throws on failure (nothing is
        left). */
    TForm* (*Create)(TComponent* owner) = nullptr;
    int ClientWidth = 0;
    int ClientHeight = 0;
};

/** new F(owner), then AfterConstruction(); on an exception the form is freed and the exception passes. */
template <class F>
TForm* CreateForm(TComponent* owner)
{
    F* form = new F(owner);
    try
    {
        form->AfterConstruction();
    }
    catch (...)
    {
        TComponent::Free(form);
        throw;
    }
    return form;
}
