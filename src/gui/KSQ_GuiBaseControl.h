// The drawing base of the editor's windowless controls. Each control renders itself into an off-screen
// bitmap of its own size and copies it to the parent's surface in one step (no flicker); on top of that:
// imitated transparency (a copy of what lies beneath the control), antialiasing by rendering at an
// integer multiple of the size and averaging back down, and a record of the mouse buttons that turns
// movement with a button held into drag events.
//
// Every method here runs on the editor's user-interface thread and takes no lock but the canvas lock
// where it says so; paint, mouse and timer entries are reached only through the platform's dispatch,
// which reports any exception to the application object.
#pragma once

#include "gui/KSQ_GuiCommon.h"
#include "platform/KSQ_Controls.h"
#include "platform/KSQ_Event.h"
#include "platform/KSQ_Graphics.h"
#include "platform/KSQ_StoredDescription.h"
#include "platform/KSQ_Timer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/** A drag: the mouse moved with Button held; X, Y in control coordinates. */
using TGuiOnDragMouseMove = TMethod<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

/** A control drawn through its own 24-bit buffer: UpdateBuffer redraws the buffer on every paint, the
    paint copies it to the surface and raises OnPaint. Opaque to the framework: transparency is the
    control's own business (CopyParentImage). */
class TBufferedGraphicControl : public TGraphicControl
{
public:
    explicit TBufferedGraphicControl(TComponent* owner);
    ~TBufferedGraphicControl() override;
    TBufferedGraphicControl(const TBufferedGraphicControl&) = delete;
    TBufferedGraphicControl& operator=(const TBufferedGraphicControl&) = delete;

    /** The off-screen picture of the control, as the last paint left it. */
    const TBitmap& Buffer() const noexcept { return *FBuffer; }

    /** Paints into canvas what lies beneath the control: the parent's background and surface, then
        every visible windowless sibling below this one that overlaps it, at the control's origin. */
    void CopyParentImage(TCanvas& canvas);

    // In-place resampling of a 24- or 32-bit bitmap on whole blocks (see KSQ_GuiCommon); any other
    // pixel format: EGuiError "not supported", the bitmap unchanged.
    static void Downsample2xBitmap(TBitmap& bitmap);
    static void Downsample3xBitmap(TBitmap& bitmap);
    static void Downsample4xBitmap(TBitmap& bitmap);
    static void Upsample2xBitmap(TBitmap& bitmap);
    static void Upsample3xBitmap(TBitmap& bitmap);
    static void Upsample4xBitmap(TBitmap& bitmap);

    /** Resampling by an antialiasing mode's factor: 2x, 3x, 4x; 8x as 4x then 2x; 16x as 4x then 4x.
        gaaNone: EGuiError "not yet supported". */
    static void UpsampleBitmapBy(TBitmap& bitmap, TGuiAntiAlias mode);
    static void DownsampleBitmapBy(TBitmap& bitmap, TGuiAntiAlias mode);

    /** Raised at the end of every paint. */
    TObjectNotifyEvent OnPaint;

protected:
    /** Redraws the whole control into FBuffer; called by every paint. */
    virtual void UpdateBuffer() = 0;
    /** Gives the buffer the control's size and repaints; nothing while either side is 0 or less. */
    virtual void ResizeBuffer();
    /** Sizes the control to one frame of a filmstrip of frameCount frames laid out as kind (the
        strip's other side whole, its stitched side divided); nothing for an empty strip or a count
        below 1. */
    void SizeToFilmstripFrame(const TBitmap& strip, int frameCount, TGuiStitchKind kind);

    void Paint() override;
    void Resize() override;
    void Loaded() override;
    void FontChanged() override;
    void ColorChanged() override;
    void EnabledChanged() override;
    /** Answered as handled without drawing: the buffer covers the whole control. */
    bool EraseBackground(TCanvas& canvas) override;

    std::unique_ptr<TBitmap> FBuffer;
};

/** Line colour and width and the transparency flag, each repainting on change. */
class TCustomGuiBaseControl : public TBufferedGraphicControl
{
public:
    explicit TCustomGuiBaseControl(TComponent* owner);

    bool Transparent() const noexcept { return FTransparent; }
    int LineWidth() const noexcept { return FLineWidth; }
    TColor LineColor() const noexcept { return FLineColor; }

    virtual void SetTransparent(bool value);
    /** Line width in pixels, 1..199; other values are ignored. */
    virtual void SetLineWidth(int value);
    virtual void SetLineColor(TColor value);

protected:
    TColor FLineColor = clBlack;
    int FLineWidth = 1;
    bool FTransparent = false;
};

/** The state of one mouse button at its last press or release (control coordinates). */
struct TGuiMouseButtonState
{
    bool ButtonDown = false;
    int EventX = 0;
    int EventY = 0;
    TShiftState ShiftState = 0;
};

/** The three buttons and the position of the last mouse event of any kind. */
class TGuiMouseState
{
public:
    virtual ~TGuiMouseState() = default;

    TGuiMouseButtonState LeftBtn;
    TGuiMouseButtonState MiddleBtn;
    TGuiMouseButtonState RightBtn;
    int LastEventX = 0;
    int LastEventY = 0;

    TGuiMouseButtonState& Button(TMouseButton button) noexcept;
    bool AnyButtonDown() const noexcept { return LeftBtn.ButtonDown || MiddleBtn.ButtonDown || RightBtn.ButtonDown; }
};

/** Makes the mouse-state object of a control (a derived state class's factory). */
using TGuiMouseStateClass = std::unique_ptr<TGuiMouseState> (*)();

/** Mouse state and drag events: a move with buttons held calls the drag operation of each held button
    in the order left, middle, right, all seeing the previous position in MouseState().LastEventX/Y and
    the new one in their arguments. A disabled control ignores presses, moves and releases. */
class TCustomGuiBaseMouseControl : public TCustomGuiBaseControl
{
public:
    explicit TCustomGuiBaseMouseControl(TComponent* owner);
    TCustomGuiBaseMouseControl(TComponent* owner, TGuiMouseStateClass mouseStateClass);
    ~TCustomGuiBaseMouseControl() override;

    TGuiMouseState& MouseState() noexcept { return *FMouseState; }
    const TGuiMouseState& MouseState() const noexcept { return *FMouseState; }

    /** Interval of the redraw timer in ms; 0 (the default) keeps it idle. */
    int RedrawInterval() const noexcept;
    void SetRedrawInterval(int milliseconds);

    /** When set, leaving the control releases every held button at the position where it was pressed. */
    bool ReleaseMouseBtnOnLeave = false;

    TGuiOnDragMouseMove OnDragMouseMove;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    /** Stops the redraw timer before anything else goes. */
    void BeforeDestruction() noexcept override;

protected:
    /** Replaces the mouse-state object by one made by mouseStateClass. */
    void CreateMouseState(TGuiMouseStateClass mouseStateClass);

    // Drag operations; each raises OnDragMouseMove with its button.
    virtual void DragMouseMoveLeft(TShiftState shift, int x, int y);
    virtual void DragMouseMoveMiddle(TShiftState shift, int x, int y);
    virtual void DragMouseMoveRight(TShiftState shift, int x, int y);

    /** Redraw-timer tick: repaints when FTimerMustRedraw is set, and clears it. */
    void UpdateGuiTimer(TObject* sender);

    bool FTimerMustRedraw = false;

private:
    /** A press (down) or release of button: its state and the last event's position. */
    void RecordButton(TMouseButton button, bool down, TShiftState shift, int x, int y);

    std::unique_ptr<TTimer> FRedrawTimer;
    std::unique_ptr<TGuiMouseState> FMouseState;
};

/** Antialiasing factor of the drawn fallbacks (knob circle, switch text). */
class TCustomGuiBaseAntialiasedControl : public TCustomGuiBaseMouseControl
{
public:
    explicit TCustomGuiBaseAntialiasedControl(TComponent* owner);

    TGuiAntiAlias AntiAlias() const noexcept { return FAntiAlias; }
    void SetAntiAlias(TGuiAntiAlias value);
    /** The current mode's factor: 1, 2, 3, 4, 8 or 16. */
    int OversamplingFactor() const noexcept { return FOSValue; }

    /** Resampling by the current mode (gaaNone: EGuiError "not yet supported"). */
    void UpsampleBitmap(TBitmap& bitmap) const;
    void DownsampleBitmap(TBitmap& bitmap) const;

protected:
    virtual void AntiAliasChanged();

    /** Renders through a 32-bit bitmap of the buffer's size times the factor: the parent image
        upsampled when transparent, else the control's colour; draw(bitmap) at the enlarged scale;
        averaged back down onto the buffer. */
    template <typename TDraw>
    void RenderAntialiased(TDraw&& draw);

    TGuiAntiAlias FAntiAlias = gaaNone;
    int FOSValue = 1;

private:
    std::unique_ptr<TBitmap> PrepareOversampled();
    void FinishOversampled(TBitmap& oversampled);
};

/** Text shadow settings of the label: offset and colour take part in drawing; blur and transparency
    are stored and reported only. Every changed value raises OnChange; an unchanged one does nothing. */
class TGUIShadow : public TObject
{
public:
    std::uint8_t Blur() const noexcept { return FBlur; }
    TPoint Offset() const noexcept { return FOffset; }
    int OffsetX() const noexcept { return FOffset.X; }
    int OffsetY() const noexcept { return FOffset.Y; }
    std::uint8_t Transparency() const noexcept { return FTransparency; }
    bool Visible() const noexcept { return FVisible; }
    TColor Color() const noexcept { return FColor; }

    void SetBlur(std::uint8_t value);
    void SetOffset(TPoint value);
    void SetOffsetX(int value);
    void SetOffsetY(int value);
    void SetTransparency(std::uint8_t value);
    void SetVisible(bool value);
    void SetColor(TColor value);
    /** Copies all settings; raises OnChange once when any differed. */
    void Assign(const TGUIShadow& source);

    TObjectNotifyEvent OnChange;

private:
    void Changed();

    std::uint8_t FBlur = 4;
    TPoint FOffset{1, 1};
    std::uint8_t FTransparency = 255;
    bool FVisible = false;
    TColor FColor = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Stored descriptions: the published control classes (TGuiDial, TGuiSwitch, TGuiVUMeter, TGuiLabel,
// TGuiDialImageList) list their properties for TDescriptionReader, so that a form can keep its layout as
// data. The form applies them between BeginLoadingTree() and EndLoadingTree(): while loading, values raise
// no OnChange and the knob checks no order of Min and Max and clamps no DefaultPosition.

std::span<const TStoredName<TGuiAntiAlias>> StoredNames(TGuiAntiAlias);
std::span<const TStoredName<TGuiStitchKind>> StoredNames(TGuiStitchKind);

/** A colour: an integer 0x00BBGGRR or one of clBlack, clWhite, clRed, clLime, clBlue, clGray, clBtnFace. */
TColor GuiColorFromStored(const TStoredValue& value);
/** The component a stored identifier names among those the reader's root (a form) owns; EReadError when
    there is none. */
TComponent* GuiComponentFromStored(const TStoredValue& value, TDescriptionReader& reader);

/** The framework properties every published control shares: placement, visibility, enabled state,
    colour, font and the mouse events. */
template <class T>
std::vector<TPublishedProperty<T>> GuiControlProperties();

// Implementation

template <class T>
std::vector<TPublishedProperty<T>> GuiControlProperties()
{
    using TApply = void (*)(T&, const TStoredValue&, TDescriptionReader&);
    auto entry = [](const char* name, TApply apply) { return TPublishedProperty<T>{name, apply}; };
    return {
        Publish<T, &TControl::SetLeft>("Left"),
        Publish<T, &TControl::SetTop>("Top"),
        Publish<T, &TControl::SetWidth>("Width"),
        Publish<T, &TControl::SetHeight>("Height"),
        Publish<T, &TControl::SetVisible>("Visible"),
        Publish<T, &TControl::SetEnabled>("Enabled"),
        Publish<T, &TControl::SetParentColor>("ParentColor"),
        Publish<T, &TControl::SetParentFont>("ParentFont"),
        entry("Color", [](T& c, const TStoredValue& v, TDescriptionReader&) { c.SetColor(GuiColorFromStored(v)); }),
        entry("Font.Color",
              [](T& c, const TStoredValue& v, TDescriptionReader&) { c.Font().SetColor(GuiColorFromStored(v)); }),
        entry("Font.Name",
              [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                  std::string name;
                  FromStored(v, name, r);
                  c.Font().SetName(name);
              }),
        entry("Font.Size",
              [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                  std::int32_t points = 0;
                  FromStored(v, points, r);
                  c.Font().SetSize(points);
              }),
        // Character height in pixels; negative as the framework stores it (the em height).
        entry("Font.Height",
              [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                  std::int32_t pixels = 0;
                  FromStored(v, pixels, r);
                  c.Font().SetPixelHeight(pixels < 0 ? -pixels : pixels);
              }),
        entry("Font.Bold",
              [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                  bool bold = false;
                  FromStored(v, bold, r);
                  c.Font().SetBold(bold);
              }),
        Publish<T, &TControl::OnClick>("OnClick"),
        Publish<T, &TControl::OnDblClick>("OnDblClick"),
        Publish<T, &TControl::OnMouseDown>("OnMouseDown"),
        Publish<T, &TControl::OnMouseMove>("OnMouseMove"),
        Publish<T, &TControl::OnMouseUp>("OnMouseUp"),
        Publish<T, &TControl::OnMouseWheel>("OnMouseWheel"),
        Publish<T, &TControl::OnMouseEnter>("OnMouseEnter"),
        Publish<T, &TControl::OnMouseLeave>("OnMouseLeave"),
        Publish<T, &TControl::OnResize>("OnResize"),
    };
}

template <typename TDraw>
void TCustomGuiBaseAntialiasedControl::RenderAntialiased(TDraw&& draw)
{
    std::unique_ptr<TBitmap> oversampled = PrepareOversampled();
    draw(*oversampled);
    FinishOversampled(*oversampled);
}
