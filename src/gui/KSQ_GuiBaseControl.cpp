/*
 * Gives controls an off-screen bitmap to draw in, and adds mouse tracking, a redraw timer and
 * antialiasing on top. A paint refreshes the buffer through UpdateBuffer and then copies it to the
 * canvas; property setters only store the value and invalidate. For antialiasing, a drawing starts
 * with PrepareOversampled, which returns an enlarged bitmap, and ends with FinishOversampled,
 * which shrinks it into the buffer. Both rely on the enlargement factor agreeing with the chosen
 * mode. The shadow settings report changes through an event, and the functions at the end turn
 * stored text or numbers into colours, enum names and component references.
 */
#include "gui/KSQ_GuiBaseControl.h"

namespace {
// Describes the bitmap's pixel memory for the resampling kernels. The result points into the
// bitmap without owning it, so it must not outlive the bitmap or a change of its size. Formats
// other than 24 and 32 bits throw, even for an empty bitmap, because the format is checked first.
TGuiPixelRows RowsOf(TBitmap& bitmap)
{
    const TPixelFormat format = bitmap.PixelFormat();
    if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit)
        throw EGuiError("not supported");
    TGuiPixelRows rows;
    rows.BytesPerPixel = format == TPixelFormat::pf24bit ? 3 : 4;
    // An empty bitmap has no row to point at, so ScanLine is not called and only BytesPerPixel is
    // filled in.
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return rows;
    rows.Bits = bitmap.ScanLine(0);
    // The distance between rows is measured from row 0 to row 1, so it comes out negative when the
    // rows are stored bottom-up. A bitmap of one row has no second row to measure against and uses
    // its own row size.
    rows.RowBytes = bitmap.Height() > 1 ? bitmap.ScanLine(1) - bitmap.ScanLine(0) : bitmap.RowBytes();
    rows.Width = bitmap.Width();
    rows.Height = bitmap.Height();
    return rows;
}

using TBitmapResampleStep = void (*)(TBitmap& bitmap);

// The steps one antialiasing mode takes, in either direction: 8x is 4x then 2x, 16x is 4x twice.
void ResampleBitmapInSteps(TBitmap& bitmap, TGuiAntiAlias mode, TBitmapResampleStep by2, TBitmapResampleStep by3,
                           TBitmapResampleStep by4)
{
    // Each step works on the bitmap left by the one before, so the factors multiply: 4 · 2 = 8 and
    // 4 · 4 = 16. gaaNone has no step and ends in the exception below, so callers must pass a real
    // factor.
    switch (mode)
    {
    case gaaLinear2x: by2(bitmap); return;
    case gaaLinear3x: by3(bitmap); return;
    case gaaLinear4x: by4(bitmap); return;
    case gaaLinear8x:
        by4(bitmap);
        by2(bitmap);
        return;
    case gaaLinear16x:
        by4(bitmap);
        by4(bitmap);
        return;
    case gaaNone: break;
    }
    throw EGuiError("not yet supported");
}

// Saves a canvas's origin and clip for one scope (also when a paint throws).
class TCanvasStateGuard
{
public:
    explicit TCanvasStateGuard(TCanvas& canvas) : FCanvas(canvas) { FCanvas.SaveState(); }
    ~TCanvasStateGuard() { FCanvas.RestoreState(); }
    TCanvasStateGuard(const TCanvasStateGuard&) = delete;
    TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

private:
    TCanvas& FCanvas;
};

// Marks a control as painting a copy for one scope.
class TPaintingCopyGuard
{
public:
    // While the flag is set, the control can tell that it is being painted into another control's
    // bitmap and not to its own place on screen. The destructor clears it even if the paint
    // throws.
    explicit TPaintingCopyGuard(TControl& control) : FControl(control) { FControl.PaintingCopy = true; }
    ~TPaintingCopyGuard() { FControl.PaintingCopy = false; }
    TPaintingCopyGuard(const TPaintingCopyGuard&) = delete;
    TPaintingCopyGuard& operator=(const TPaintingCopyGuard&) = delete;

private:
    TControl& FControl;
};
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TBufferedGraphicControl

TBufferedGraphicControl::TBufferedGraphicControl(TComponent* owner)
    : TGraphicControl(owner), FBuffer(std::make_unique<TBitmap>())
{
    // 24 bits is one of the two formats RowsOf accepts, so the buffer itself can also be passed to
    // the resampling methods.
    FBuffer->SetPixelFormat(TPixelFormat::pf24bit);
    Opaque = true;
}

TBufferedGraphicControl::~TBufferedGraphicControl() = default;

// UpdateBuffer comes first so that the copy shows the current state. OnPaint runs last and draws
// over the copied image on the canvas, so what it adds is not kept in the buffer.
void TBufferedGraphicControl::Paint()
{
    UpdateBuffer();
    // The canvas may still carry another copy mode, for instance one set by an OnPaint handler;
    // the buffer must replace the pixels, not be combined with them.
    Canvas().CopyMode = TCopyMode::cmSrcCopy;
    Canvas().Draw(0, 0, *FBuffer);
    if (OnPaint)
        OnPaint(this);
}

void TBufferedGraphicControl::ResizeBuffer()
{
    // A control without area keeps its previous buffer, so the bitmap is not given a zero or
    // negative size.
    if (Width() <= 0 || Height() <= 0)
        return;
    FBuffer->SetSize(Width(), Height());
    Invalidate();
}

void TBufferedGraphicControl::Resize()
{
    TGraphicControl::Resize();
    ResizeBuffer();
}

void TBufferedGraphicControl::Loaded()
{
    TGraphicControl::Loaded();
    ResizeBuffer();
}

void TBufferedGraphicControl::FontChanged()
{
    Invalidate();
}

void TBufferedGraphicControl::ColorChanged()
{
    Invalidate();
}

void TBufferedGraphicControl::EnabledChanged()
{
    Invalidate();
}

// Reports the background as handled without drawing it: Paint covers the area with the buffer, and
// erasing first would only show as flicker.
bool TBufferedGraphicControl::EraseBackground(TCanvas&)
{
    return true;
}

// Draws what lies behind this control, in this control's coordinates and at normal size: first the
// parent's background and own painting, then the graphic siblings below it. Without a parent the
// canvas stays untouched.
void TBufferedGraphicControl::CopyParentImage(TCanvas& canvas)
{
    TWinControl* parent = Parent();
    if (parent == nullptr)
        return;
    TPaintingCopyGuard parentMark(*parent);
    {
        TCanvasStateGuard state(canvas);
        // Moves the parent's drawing so that this control's corner falls on the canvas origin.
        // With the control at (30, 20), the parent's pixel (30, 20) lands on (0, 0). The inner
        // scope undoes this before the siblings are drawn, whose offsets count from the original
        // origin.
        canvas.MoveOrigin(-Left(), -Top());
        canvas.IntersectClip(parent->ClientRect());
        parent->EraseBackgroundTo(canvas);
        parent->PaintWindowTo(canvas);
    }
    const TRect bounds = BoundsRect();
    for (int i = 0; i < parent->ControlCount(); ++i)
    {
        TControl* sibling = parent->Controls(i);
        // Controls are listed from back to front, so those after this one lie above it and do not
        // belong in its background. Stopping here also keeps the control from painting itself.
        if (sibling == this)
            break;
        auto* graphic = dynamic_cast<TGraphicControl*>(sibling);
        // Skips siblings that are windowed, hidden or do not overlap this control. Both rectangles
        // are in the parent's coordinates, so they can be compared directly.
        if (graphic == nullptr || !graphic->Visible() || !IntersectRect(graphic->BoundsRect(), bounds))
            continue;
        TPaintingCopyGuard siblingMark(*graphic);
        TCanvasStateGuard state(canvas);
        // The origin moves by the difference of the two positions: a sibling at (50, 20) behind a
        // control at (30, 20) is drawn from (20, 0). The clip that follows is in the sibling's own
        // coordinates and keeps its painting within its bounds.
        canvas.MoveOrigin(graphic->Left() - Left(), graphic->Top() - Top());
        canvas.IntersectClip(TRect{0, 0, graphic->Width(), graphic->Height()});
        graphic->PaintTo(canvas);
    }
}

void TBufferedGraphicControl::Downsample2xBitmap(TBitmap& bitmap)
{
    Downsample2xPixels(RowsOf(bitmap));
}

void TBufferedGraphicControl::Downsample3xBitmap(TBitmap& bitmap)
{
    Downsample3xPixels(RowsOf(bitmap));
}

void TBufferedGraphicControl::Downsample4xBitmap(TBitmap& bitmap)
{
    Downsample4xPixels(RowsOf(bitmap));
}

void TBufferedGraphicControl::Upsample2xBitmap(TBitmap& bitmap)
{
    Upsample2xPixels(RowsOf(bitmap));
}

void TBufferedGraphicControl::Upsample3xBitmap(TBitmap& bitmap)
{
    Upsample3xPixels(RowsOf(bitmap));
}

void TBufferedGraphicControl::Upsample4xBitmap(TBitmap& bitmap)
{
    Upsample4xPixels(RowsOf(bitmap));
}

// Sizes the control to one frame, keeping its position. The division drops a remainder: a vertical
// strip 1000 pixels high with 64 frames gives a height of 15. An empty strip or a frame count
// below 1, which would divide by zero, changes nothing.
void TBufferedGraphicControl::SizeToFilmstripFrame(const TBitmap& strip, int frameCount, TGuiStitchKind kind)
{
    if (strip.Empty() || frameCount < 1)
        return;
    if (kind == skVertical)
        SetBounds(Left(), Top(), strip.Width(), strip.Height() / frameCount);
    else
        SetBounds(Left(), Top(), strip.Width() / frameCount, strip.Height());
}

void TBufferedGraphicControl::UpsampleBitmapBy(TBitmap& bitmap, TGuiAntiAlias mode)
{
    ResampleBitmapInSteps(bitmap, mode, Upsample2xBitmap, Upsample3xBitmap, Upsample4xBitmap);
}

void TBufferedGraphicControl::DownsampleBitmapBy(TBitmap& bitmap, TGuiAntiAlias mode)
{
    ResampleBitmapInSteps(bitmap, mode, Downsample2xBitmap, Downsample3xBitmap, Downsample4xBitmap);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomGuiBaseControl

TCustomGuiBaseControl::TCustomGuiBaseControl(TComponent* owner) : TBufferedGraphicControl(owner)
{}

void TCustomGuiBaseControl::SetTransparent(bool value)
{
    if (FTransparent == value)
        return;
    FTransparent = value;
    Invalidate();
}

void TCustomGuiBaseControl::SetLineWidth(int value)
{
    // Widths outside 1 to 199 are ignored, not clamped: setting 200 leaves the old width in place.
    if (value < 1 || value > 199 || value == FLineWidth)
        return;
    FLineWidth = value;
    Invalidate();
}

void TCustomGuiBaseControl::SetLineColor(TColor value)
{
    if (FLineColor == value)
        return;
    FLineColor = value;
    Invalidate();
}

// ---------------------------------------------------------------------------------------------------------
// TGuiMouseState

TGuiMouseButtonState& TGuiMouseState::Button(TMouseButton button) noexcept
{
    switch (button)
    {
    case TMouseButton::mbMiddle: return MiddleBtn;
    case TMouseButton::mbRight: return RightBtn;
    case TMouseButton::mbLeft: break;
    }
    // The left button shares this return with any value outside the enum, so the reference is
    // valid for every input.
    return LeftBtn;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomGuiBaseMouseControl

namespace {
std::unique_ptr<TGuiMouseState> MakePlainMouseState()
{
    return std::make_unique<TGuiMouseState>();
}
}  // namespace

TCustomGuiBaseMouseControl::TCustomGuiBaseMouseControl(TComponent* owner)
    : TCustomGuiBaseMouseControl(owner, &MakePlainMouseState)
{}

// The timer has no owner component because the unique_ptr owns it; an owner would be a second
// party to free it. The mouse state is created here as well, since the mouse handlers use it
// without a null check.
TCustomGuiBaseMouseControl::TCustomGuiBaseMouseControl(TComponent* owner, TGuiMouseStateClass mouseStateClass)
    : TCustomGuiBaseControl(owner), FRedrawTimer(std::make_unique<TTimer>(nullptr))
{
    FRedrawTimer->SetInterval(0);
    FRedrawTimer->OnTimer = TObjectNotifyEvent::Bind<&TCustomGuiBaseMouseControl::UpdateGuiTimer>(this);
    CreateMouseState(mouseStateClass);
}

TCustomGuiBaseMouseControl::~TCustomGuiBaseMouseControl()
{
    FRedrawTimer->SetEnabled(false);  // no tick may reach a control half destroyed
    FRedrawTimer.reset();
}

void TCustomGuiBaseMouseControl::BeforeDestruction() noexcept
{
    // Stops ticks before the base class's step. The timer is used without a check, so this must
    // run before the destructor resets it.
    FRedrawTimer->SetEnabled(false);
    TCustomGuiBaseControl::BeforeDestruction();
}

// Installs a new mouse state and discards the previous one with its recorded buttons. A null
// factory, or one that returns null, falls back to the plain state, so FMouseState is set in every
// case.
void TCustomGuiBaseMouseControl::CreateMouseState(TGuiMouseStateClass mouseStateClass)
{
    std::unique_ptr<TGuiMouseState> state = mouseStateClass != nullptr ? mouseStateClass() : nullptr;
    FMouseState = state != nullptr ? std::move(state) : MakePlainMouseState();
}

int TCustomGuiBaseMouseControl::RedrawInterval() const noexcept
{
    return FRedrawTimer->Interval();
}

void TCustomGuiBaseMouseControl::SetRedrawInterval(int milliseconds)
{
    FRedrawTimer->SetInterval(milliseconds < 0 ? 0 : milliseconds);
}

void TCustomGuiBaseMouseControl::UpdateGuiTimer(TObject*)
{
    // Merges redraw requests: however many set the flag between two ticks, one repaint follows,
    // and a tick without a request does nothing.
    if (!FTimerMustRedraw)
        return;
    // Cleared before Invalidate, so a request raised during that call is kept for the next tick.
    FTimerMustRedraw = false;
    Invalidate();
}

void TCustomGuiBaseMouseControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (!Enabled())
        return;
    TCustomGuiBaseControl::MouseDown(button, shift, x, y);
    // With the mouse captured, moves and the release still arrive when the pointer leaves the
    // control during a drag. The button is recorded only after the inherited handler, which
    // therefore still sees the previous state.
    SetMouseCapture(true);
    RecordButton(button, true, shift, x, y);
}

void TCustomGuiBaseMouseControl::MouseMove(TShiftState shift, int x, int y)
{
    if (!Enabled())
        return;
    TCustomGuiBaseControl::MouseMove(shift, x, y);
    // Each held button gets its own drag call, so one move with two buttons down reports twice.
    if (FMouseState->LeftBtn.ButtonDown)
        DragMouseMoveLeft(shift, x, y);
    if (FMouseState->MiddleBtn.ButtonDown)
        DragMouseMoveMiddle(shift, x, y);
    if (FMouseState->RightBtn.ButtonDown)
        DragMouseMoveRight(shift, x, y);
    // Stored after the drag calls, so that they can still read the previous position and work out
    // the distance: from 100 to 108 is a move of 8.
    FMouseState->LastEventX = x;
    FMouseState->LastEventY = y;
}

void TCustomGuiBaseMouseControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (!Enabled())
        return;
    TCustomGuiBaseControl::MouseUp(button, shift, x, y);
    RecordButton(button, false, shift, x, y);
    // The release must be recorded first, or the button just let go would count as down. Capture
    // stays on while another button is held.
    SetMouseCapture(FMouseState->AnyButtonDown());
}

// Keeps the position twice: per button, where moves leave it alone and it holds the press position
// until the release, and as the last event, which MouseMove also updates.
void TCustomGuiBaseMouseControl::RecordButton(TMouseButton button, bool down, TShiftState shift, int x, int y)
{
    TGuiMouseButtonState& state = FMouseState->Button(button);
    state.ButtonDown = down;
    state.EventX = x;
    state.EventY = y;
    state.ShiftState = shift;
    FMouseState->LastEventX = x;
    FMouseState->LastEventY = y;
}

void TCustomGuiBaseMouseControl::MouseEnter()
{
    TCustomGuiBaseControl::MouseEnter();
}

// With ReleaseMouseBtnOnLeave set, ends every running drag by sending a release for each button
// still down, in the order left, middle, right.
void TCustomGuiBaseMouseControl::MouseLeave()
{
    TCustomGuiBaseControl::MouseLeave();
    if (!ReleaseMouseBtnOnLeave)
        return;
    const TMouseButton order[] = {TMouseButton::mbLeft, TMouseButton::mbMiddle, TMouseButton::mbRight};
    for (TMouseButton button : order)
    {
        // A copy, because MouseUp rewrites this entry through RecordButton. The release it sends
        // carries the position and shift state of the press, not the point where the pointer left.
        const TGuiMouseButtonState state = FMouseState->Button(button);
        if (state.ButtonDown)
            MouseUp(button, state.ShiftState, state.EventX, state.EventY);
    }
}

void TCustomGuiBaseMouseControl::DragMouseMoveLeft(TShiftState shift, int x, int y)
{
    if (OnDragMouseMove)
        OnDragMouseMove(this, TMouseButton::mbLeft, shift, x, y);
}

void TCustomGuiBaseMouseControl::DragMouseMoveMiddle(TShiftState shift, int x, int y)
{
    if (OnDragMouseMove)
        OnDragMouseMove(this, TMouseButton::mbMiddle, shift, x, y);
}

void TCustomGuiBaseMouseControl::DragMouseMoveRight(TShiftState shift, int x, int y)
{
    if (OnDragMouseMove)
        OnDragMouseMove(this, TMouseButton::mbRight, shift, x, y);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomGuiBaseAntialiasedControl

TCustomGuiBaseAntialiasedControl::TCustomGuiBaseAntialiasedControl(TComponent* owner)
    : TCustomGuiBaseMouseControl(owner)
{}

void TCustomGuiBaseAntialiasedControl::SetAntiAlias(TGuiAntiAlias value)
{
    if (FAntiAlias == value)
        return;
    FAntiAlias = value;
    AntiAliasChanged();
}

// FOSValue must follow FAntiAlias: PrepareOversampled sizes the bitmap by the factor, while the
// resampling steps are chosen by the mode.
void TCustomGuiBaseAntialiasedControl::AntiAliasChanged()
{
    FOSValue = GuiAntiAliasFactor(FAntiAlias);
    Invalidate();
}

void TCustomGuiBaseAntialiasedControl::UpsampleBitmap(TBitmap& bitmap) const
{
    UpsampleBitmapBy(bitmap, FAntiAlias);
}

void TCustomGuiBaseAntialiasedControl::DownsampleBitmap(TBitmap& bitmap) const
{
    DownsampleBitmapBy(bitmap, FAntiAlias);
}

// Returns a new bitmap, owned by the caller, that is FOSValue times the buffer in both directions:
// a 100 × 40 buffer at 4x gives 400 × 160. It already holds the background, so the caller draws on
// top in enlarged coordinates.
std::unique_ptr<TBitmap> TCustomGuiBaseAntialiasedControl::PrepareOversampled()
{
    auto oversampled = std::make_unique<TBitmap>();
    oversampled->SetPixelFormat(TPixelFormat::pf32bit);
    oversampled->SetSize(FBuffer->Width() * FOSValue, FBuffer->Height() * FOSValue);
    TCanvas& canvas = oversampled->Canvas();
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = Color();
    if (FTransparent)
    {
        // The parent's image is drawn at normal size and so fills only the top left part;
        // upsampling then spreads it over the whole bitmap. In the example above, 100 × 40 pixels
        // become 400 × 160.
        CopyParentImage(canvas);
        UpsampleBitmap(*oversampled);
    }
    else
        canvas.FillRect(TRect{0, 0, oversampled->Width(), oversampled->Height()});
    return oversampled;
}

void TCustomGuiBaseAntialiasedControl::FinishOversampled(TBitmap& oversampled)
{
    // Shrinks in place, so the caller's bitmap no longer holds the enlarged drawing afterwards.
    // Its dimensions stay as they were; the result lies at the top left, and the buffer's edges
    // cut off the rest when it is drawn.
    DownsampleBitmap(oversampled);
    FBuffer->Canvas().Draw(0, 0, oversampled);
}

// ---------------------------------------------------------------------------------------------------------
// TGUIShadow

void TGUIShadow::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TGUIShadow::SetBlur(std::uint8_t value)
{
    if (FBlur == value)
        return;
    FBlur = value;
    Changed();
}

void TGUIShadow::SetOffset(TPoint value)
{
    if (FOffset.X == value.X && FOffset.Y == value.Y)
        return;
    FOffset = value;
    Changed();
}

void TGUIShadow::SetOffsetX(int value)
{
    // Goes through SetOffset, which does the comparison and the notification for both coordinates.
    SetOffset(TPoint{value, FOffset.Y});
}

void TGUIShadow::SetOffsetY(int value)
{
    SetOffset(TPoint{FOffset.X, value});
}

void TGUIShadow::SetTransparency(std::uint8_t value)
{
    if (FTransparency == value)
        return;
    FTransparency = value;
    Changed();
}

void TGUIShadow::SetVisible(bool value)
{
    if (FVisible == value)
        return;
    FVisible = value;
    Changed();
}

void TGUIShadow::SetColor(TColor value)
{
    if (FColor == value)
        return;
    FColor = value;
    Changed();
}

// Copies the settings but not the OnChange handler. All fields are stored before the single
// notification, so the handler sees the complete new state and runs once however many fields
// differ; equal settings cause no call.
void TGUIShadow::Assign(const TGUIShadow& source)
{
    if (&source == this)
        return;
    const bool differs = FBlur != source.FBlur || FOffset.X != source.FOffset.X || FOffset.Y != source.FOffset.Y ||
                         FTransparency != source.FTransparency || FVisible != source.FVisible ||
                         FColor != source.FColor;
    if (!differs)
        return;
    FBlur = source.FBlur;
    FOffset = source.FOffset;
    FTransparency = source.FTransparency;
    FVisible = source.FVisible;
    FColor = source.FColor;
    Changed();
}

// ---------------------------------------------------------------------------------------------------------
// Stored descriptions

namespace {
// These spellings are what stored descriptions contain, so renaming an enum value in code must
// leave its text here unchanged.
constexpr TStoredName<TGuiAntiAlias> kAntiAliasNames[] = {
    {"gaaNone", gaaNone},         {"gaaLinear2x", gaaLinear2x}, {"gaaLinear3x", gaaLinear3x},
    {"gaaLinear4x", gaaLinear4x}, {"gaaLinear8x", gaaLinear8x}, {"gaaLinear16x", gaaLinear16x},
};
constexpr TStoredName<TGuiStitchKind> kStitchKindNames[] = {
    {"skHorizontal", skHorizontal},
    {"skVertical", skVertical},
};
constexpr TStoredName<TColor> kColorNames[] = {
    {"clBlack", clBlack}, {"clWhite", clWhite}, {"clRed", clRed},         {"clLime", clLime},
    {"clBlue", clBlue},   {"clGray", clGray},   {"clBtnFace", clBtnFace},
};
}  // namespace

// The unnamed parameter only selects the overload by its type; its value is not used. The span
// refers to a constant table that lives as long as the program.
std::span<const TStoredName<TGuiAntiAlias>> StoredNames(TGuiAntiAlias)
{
    return kAntiAliasNames;
}

std::span<const TStoredName<TGuiStitchKind>> StoredNames(TGuiStitchKind)
{
    return kStitchKindNames;
}

// Accepts a number or one of the names in kColorNames. Numbers must fit in 24 bits: 0x00FFFFFF
// (16777215) passes, while 16777216 and negative values throw before the cast could hide them.
TColor GuiColorFromStored(const TStoredValue& value)
{
    if (value.Kind == TStoredValue::TKind::Integer)
    {
        if (value.Integer < 0 || value.Integer > 0x00FFFFFF)
            throw EReadError("colour out of range");
        return static_cast<TColor>(value.Integer);
    }
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Identifier);
    for (const TStoredName<TColor>& name : kColorNames)
        if (value.Text == name.Name)
            return name.Value;
    throw EReadError("unknown colour " + value.Text);
}

// Resolves a name among the components the root holds at this moment, so a component must have
// been added before a reference to it is read. The first match wins and remains owned by its
// owner. A root that is not a TComponent ends in the same exception as an unknown name.
TComponent* GuiComponentFromStored(const TStoredValue& value, TDescriptionReader& reader)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Identifier);
    if (auto* root = dynamic_cast<TComponent*>(&reader.Root()))
        for (int i = 0; i < root->ComponentCount(); ++i)
            if (root->Components(i)->Name == value.Text)
                return root->Components(i);
    throw EReadError("no component " + value.Text);
}
