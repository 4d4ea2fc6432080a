// Controls: the mouse and key vocabulary (shift state, buttons, events), the control with its bounds,
// colour and font (TControl), the windowless control that draws on its form's surface (TGraphicControl)
// and the control with children in z-order (TWinControl). A form (platform/KSQ_Form.h) sits at the root
// of every tree of controls, paints them and calls their mouse and key hooks.
//
// Threads: everything here belongs to the editor's thread (the host's UI thread).
#pragma once

#include "platform/KSQ_Components.h"
#include "platform/KSQ_Event.h"
#include "platform/KSQ_Graphics.h"

#include <cstdint>
#include <vector>

class TWinControl;
class TForm;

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

enum class TMouseButton
{
    mbLeft,
    mbRight,
    mbMiddle
};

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
    /** The capture was taken from this control while it held it: hidden, disabled, or another control
        took it. Its buttons count as released; no MouseUp follows. Nothing here. */
    virtual void MouseCaptureLost();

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
    bool FInheriting = false;  // font copies from the parent keep ParentFont
    bool FClicked = false;     // a left press began on this control: its release may click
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

    /** The control that receives key messages; null = the form itself. A control that leaves the tree
        (destroyed or re-parented) is active no more. */
    TControl* ActiveControl() const noexcept { return FActiveControl; }
    /** control must be this control or one of its descendants (else std::invalid_argument). */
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
