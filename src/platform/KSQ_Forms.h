// API change: TControl's Visible, Enabled, Color, ParentColor and ParentFont, and TWinControl's
// ActiveControl are read through Visible(), Enabled(), ... and written through SetVisible(), SetEnabled(),
// ..., SetActiveControl(), so that a change repaints and a destroyed control never stays active.
// TTimer's Interval and Enabled, and TCustomImageList's Width, Height and Count are accessors as well.
//
// Components, controls and forms: the least form framework the editor needs. A form owns its controls
// (components are destroyed by their owner, in reverse order of creation) and parents them; windowless
// controls (TGraphicControl) draw on the form's surface bitmap, which the window back-end presents. The
// form dispatches the back-end's mouse, key, paint and timer calls; every dispatch point catches what a
// handler throws and reports it through TApplication::HandleException, so nothing reaches the back-end.
//
// Threads: everything here belongs to the editor's thread (the host's UI thread).
#pragma once

#include "platform/KSQ_Event.h"
#include "platform/KSQ_Graphics.h"
#include "platform/KSQ_WindowBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TWinControl;
class TForm;

enum TOperation { opInsert, opRemove };

/**
 * A component with an owner. The owner destroys what it owns in reverse order of creation; destroying
 * an owned component first removes it from its owner. Components that asked for FreeNotification of
 * another hear Notification(other, opRemove) before it goes.
 */
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const noexcept { return FOwner; }
    std::string Name;

    int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
    /** Destroys every owned component, the last created first. */
    void DestroyComponents() noexcept;

    /** True while a stored description is being applied to the component. */
    bool Loading() const noexcept { return FLoading; }
    void BeginLoading() noexcept { FLoading = true; }
    /** Clears the loading state and calls Loaded(). */
    void EndLoading();
    /** The same for the component and everything it owns (owner first, then in creation order). */
    void BeginLoadingTree() noexcept;
    void EndLoadingTree();
    /** True once destruction has begun (BeforeDestruction ran): nothing paints any more. */
    bool Destroying() const noexcept { return FDestroying; }

    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component) noexcept;

    /** Runs just before the component is deleted through Free (or by its owner). Must not throw. */
    virtual void BeforeDestruction() noexcept { FDestroying = true; }
    /** BeforeDestruction, DestroyComponents (while the component is whole), then delete; null is
        allowed. Owners free what they own this way. */
    static void Free(TComponent* component) noexcept;

protected:
    /** After the stored description was applied. */
    virtual void Loaded() {}
    /** Another component this one observes is going (opRemove) or was made (opInsert). */
    virtual void Notification(TComponent* component, TOperation operation);

private:
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;      // owned, in creation order
    std::vector<TComponent*> FFreeNotifies;    // told when this one goes (not owned)
    bool FLoading = false;
    bool FDestroying = false;
};

enum TShiftStateFlag : unsigned
{
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};
using TShiftState = unsigned;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

/** The shift flag of a button (ssLeft, ssRight, ssMiddle). */
constexpr TShiftState ShiftOf(TMouseButton button) noexcept
{
    return button == TMouseButton::mbLeft ? ssLeft : button == TMouseButton::mbRight ? ssRight : ssMiddle;
}

using TMouseEvent = TMethod<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TMethod<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    TMethod<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = TMethod<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = TMethod<void(TObject* Sender, char& Key)>;

/** One notch of a mouse wheel. */
constexpr int kWheelDelta = 120;

/**
 * A control: bounds in its parent's client coordinates, visibility, enabled state, colour, font and the
 * mouse and key hooks the form calls. Setters compare, store, call the "Changed" hook and repaint.
 */
class TControl : public TComponent
{
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    // ---- placement ----------------------------------------------------------------------------------
    int Left() const noexcept { return FLeft; }
    int Top() const noexcept { return FTop; }
    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    /** Negative sizes become 0. A size change calls Resize() (reported, never thrown) and repaints. */
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
    TRect BoundsRect() const noexcept { return Bounds(FLeft, FTop, FWidth, FHeight); }
    TRect ClientRect() const noexcept { return {0, 0, FWidth, FHeight}; }

    TWinControl* Parent() const noexcept { return FParent; }
    /** Moves the control to the top of the new parent's z-order; null takes it out. */
    virtual void SetParent(TWinControl* parent);
    /** The form at the root of the parent chain (the control itself when it is a form), or null. */
    TForm* RootForm() noexcept;
    /** This control's client point in the root form's client coordinates. */
    TPoint ClientToForm(TPoint p) const noexcept;
    TPoint FormToClient(TPoint p) const noexcept;

    // ---- appearance ---------------------------------------------------------------------------------
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool value);
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value);
    TColor Color() const noexcept { return FColor; }
    /** Stores the colour and clears ParentColor. */
    void SetColor(TColor value);
    /** When true (the default) the control takes its parent's colour, now and on every change. */
    bool ParentColor() const noexcept { return FParentColor; }
    void SetParentColor(bool value);
    /** Changing the font through this reference calls FontChanged() and clears ParentFont. */
    TFont& Font() noexcept { return FFont; }
    const TFont& Font() const noexcept { return FFont; }
    bool ParentFont() const noexcept { return FParentFont; }
    void SetParentFont(bool value);

    /** The paint-copy state: set while the control paints into another canvas for a control above it. */
    bool PaintingCopy = false;

    /** Asks for a repaint of the control's area at the next paint of its form. */
    virtual void Invalidate();
    /** Invalidate, then paint the form's invalid area now (when the form has a window). */
    void Repaint();

    // ---- mouse (control coordinates); the form calls these, each raises its event -------------------
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void Click();
    virtual void DblClick();
    /** One call per wheel message: wheelDelta is +-120 per notch (positive away from the user), mousePos
        in this control's coordinates. Returns true when handled (then the parent does not get it). */
    virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
    virtual void MouseEnter();
    virtual void MouseLeave();
    /** Capture: every mouse message goes to this control until released (the form also captures the
        pressed control while any button is held). */
    void SetMouseCapture(bool value);
    bool MouseCapture() const noexcept;

    // ---- keys (the active control, else the form, receives them) ------------------------------------
    virtual void KeyDown(std::uint16_t& key, TShiftState shift);
    virtual void KeyUp(std::uint16_t& key, TShiftState shift);
    virtual void KeyPress(char& key);

    TObjectNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseLeave, OnResize;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    virtual void Resize();
    virtual void VisibleChanged();
    virtual void EnabledChanged();
    virtual void ColorChanged();
    virtual void FontChanged();
    /** Paints the control (windowless controls and the form's own surface). */
    virtual void Paint() {}

    /** Takes the parent's colour and font where ParentColor / ParentFont ask for it. */
    void InheritFromParent();

private:
    friend class TWinControl;
    friend class TForm;
    void FontChangedHandler(TObject* sender);
    /** ParentColor or ParentFont: switching one on takes the parent's value at once. */
    void SetParentFlag(bool& flag, bool value);

    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TWinControl* FParent = nullptr;
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clBtnFace;
    bool FParentColor = true;
    bool FParentFont = true;
    bool FInheriting = false;   // font copies from the parent keep ParentFont
    bool FClicked = false;      // a left press began on this control: its release may click
    TFont FFont;
};

/**
 * A windowless control: it draws on its parent's surface at its own position, clipped to its bounds.
 * The form paints it after its parent and the controls below it, in z-order.
 */
class TGraphicControl : public TControl
{
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;

    /** During a paint: bound to the paint's target. Otherwise: the root form's surface at the control's
        position, clipped to its bounds (no target without a form). */
    TCanvas& Canvas();

    /** True: the control covers its whole area, so the parent beneath is not painted when only the
        control's area needs painting. */
    bool Opaque = false;

    /** The erase-background request, sent before each paint with the paint's canvas. True = handled;
        the default does nothing and answers false (the parent beneath is already painted). */
    virtual bool EraseBackground(TCanvas& canvas);
    /** Paints the control into canvas (its origin at the control's top-left), as for a paint request
        sent with another canvas. Exceptions pass to the caller. */
    void PaintTo(TCanvas& canvas);

protected:
    bool InPaint() const noexcept { return FInPaint; }

private:
    friend class TWinControl;
    TCanvas FCanvas;
    bool FInPaint = false;
};

/**
 * A control with children: they lie in z-order (bottom first). A TWinControl paints its own background
 * and Paint() first, then its visible children that meet the area being painted.
 */
class TWinControl : public TControl
{
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const noexcept { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(static_cast<std::size_t>(index)); }
    /** Index in the z-order, -1 when not a child. */
    int IndexOfControl(const TControl* control) const noexcept;
    void BringToFront(TControl* control);

    /** The control's drawing surface: the root form's surface at this control's position. */
    TCanvas& Canvas();

    /** Paints only this control's own surface (Paint(), no children) into canvas. */
    void PaintWindowTo(TCanvas& canvas);
    /** Sends the erase-background request with canvas: EraseBackground fills the client area with the
        control's colour. */
    void EraseBackgroundTo(TCanvas& canvas);
    /** Fills canvas's client area with the control's colour; true. */
    virtual bool EraseBackground(TCanvas& canvas);

    /** The control that receives key messages; null = the form itself. */
    TControl* ActiveControl() const noexcept { return FActiveControl; }
    void SetActiveControl(TControl* control);

    /** The native window (forms with a window only), else null. */
    void* Handle() const noexcept { return FHandle; }

    /** The topmost visible and enabled descendant under a client point, or null. */
    TControl* ControlAtPos(TPoint p);

protected:
    void ColorChanged() override;
    void FontChanged() override;
    void* FHandle = nullptr;

private:
    friend class TControl;
    friend class TForm;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control) noexcept;
    /** Paints rect (root surface pixels) of this control whose client origin lies at origin. */
    void PaintArea(TBitmap& surface, const TRect& rect, TPoint origin);

    std::vector<TControl*> FControls;
    TControl* FActiveControl = nullptr;
    TCanvas FCanvas;
    bool FInPaint = false;
};

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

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
    TBitmap FSurface;
    TRect FInvalid;
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    TControl* FCapture = nullptr;
    TControl* FHover = nullptr;
    TShiftState FButtons = 0;       // buttons held now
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

/**
 * A repeating timer. It runs while Enabled and Interval > 0; ticks come from the back-end's pump and
 * raise OnTimer (reported, never thrown). A late pump gives one tick, never a burst of missed ones.
 * Destruction stops it.
 */
class TTimer : public TComponent
{
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    /** Milliseconds; 0 stops the timer; negative values are ignored. */
    int Interval() const noexcept { return FInterval; }
    void SetInterval(int value);
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value);
    bool Running() const noexcept { return FRunning; }

    TObjectNotifyEvent OnTimer;

    /** The back-end's call. */
    void Tick() noexcept;
    void BeforeDestruction() noexcept override;

private:
    void UpdateTimer();

    TWindowBackend* FBackend;
    int FInterval = 1000;
    bool FEnabled = true;
    bool FRunning = false;
};

/**
 * The framework's image list: images of one size (Width x Height), added from bitmaps that hold one or
 * more images side by side. Changing the size clears the list. Every change raises OnChange.
 */
class TCustomImageList : public TComponent
{
public:
    explicit TCustomImageList(TComponent* owner);
    ~TCustomImageList() override;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    /** Values below 1 are ignored; a changed size clears the images. */
    void SetSize(int width, int height);
    void SetWidth(int value) { SetSize(value, FHeight); }
    void SetHeight(int value) { SetSize(FWidth, value); }
    int Count() const noexcept { return static_cast<int>(FImages.size()); }

    /** Adds Width-wide slices of image (at least one; a narrower or shorter image is padded with black);
        returns the index of the first. */
    int Add(const TBitmap& image);
    void Delete(int index);
    void Clear();
    /** Image index, or throws std::out_of_range("Index out of bounds (%d)"). */
    const TBitmap& Image(int index) const;
    /** Draws image index with its top-left at (x, y); an index outside the list draws nothing. */
    void Draw(TCanvas& canvas, int x, int y, int index) const;

    TObjectNotifyEvent OnChange;

private:
    void Changed();

    int FWidth = 16, FHeight = 16;
    std::vector<std::unique_ptr<TBitmap>> FImages;
};
