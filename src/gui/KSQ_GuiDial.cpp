/*
 * Implements a knob control that turns drags, wheel steps and assigned values into a position and
 * draws it as a filmstrip frame or as a circle with a pointer line. An assigned position is
 * normalized and curved into FTravel, which selects the frame and the pointer angle. Drags and the
 * wheel go the other way: they move FTravel and derive the position from it. Changes to either end
 * in a repaint request, and painting arrives in UpdateBuffer, which picks the frame source or the
 * drawn fallback. Gesture events bracket the user's changes, from the first press to the last
 * release or around a single wheel step.
 */
#include "gui/KSQ_GuiDial.h"

#include "gui/KSQ_GuiDialImageList.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundToEven(double x)
{
    return static_cast<int>(std::nearbyint(x));
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TGuiDialSettings, TGuiDialPointerAngles

void TGuiDialSettings::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TGuiDialPointerAngles::SetStart(int degrees)
{
    if (degrees < 0 || degrees > 359)
        throw EGuiError("Start must be 0..359");
    if (degrees == FStart)
        return;
    FStart = degrees;
    Changed();
}

void TGuiDialPointerAngles::SetRange(int degrees)
{
    if (degrees < 1 || degrees > 360)
        throw EGuiError("Range must be 1..360");
    if (degrees == FRange)
        return;
    FRange = degrees;
    // A new range also resets the resolution, so an earlier resolution can't stay above the range;
    // setting 270 makes both 270.
    FResolution = degrees;
    Changed();
}

void TGuiDialPointerAngles::SetResolution(double value)
{
    if (!(value >= 0.0 && value <= FRange))  // NaN too
        throw EGuiError("Resolution must be above 0 and less than " + std::to_string(FRange + 1));
    if (value == FResolution)
        return;
    FResolution = value;
    Changed();
}

// Copies the fields directly, because SetRange would reset the resolution on the way. The change
// is reported once, even when nothing differed.
void TGuiDialPointerAngles::Assign(const TGuiDialPointerAngles& source)
{
    FStart = source.FStart;
    FRange = source.FRange;
    FResolution = source.FResolution;
    Changed();
}

// ---------------------------------------------------------------------------------------------------------
// TCustomGuiStitchedControl

TCustomGuiStitchedControl::TCustomGuiStitchedControl(TComponent* owner)
    : TCustomGuiBaseAntialiasedControl(owner), FDialBitmap(std::make_unique<TBitmap>()),
      FDialAlpha(std::make_unique<TBitmap>())
{
    FDialBitmap->SetPixelFormat(TPixelFormat::pf24bit);
    FDialAlpha->SetPixelFormat(TPixelFormat::pf8bit);
    // The handlers are bound after the pixel formats are set, so setting up the two bitmaps
    // doesn't run SettingsChanged during construction.
    FDialBitmap->OnChange = TObjectNotifyEvent::Bind<&TCustomGuiStitchedControl::BitmapChange>(this);
    FDialAlpha->OnChange = TObjectNotifyEvent::Bind<&TCustomGuiStitchedControl::BitmapChange>(this);
    FLineColor = clRed;
    FLineWidth = 2;
}

// Cuts the links to the dial image item, the dial image list and the image list, so that none of
// them is left with a pointer to a destroyed control. FDestroying goes first because the Forget
// methods and UpdateBuffer test it before they repaint or draw.
TCustomGuiStitchedControl::~TCustomGuiStitchedControl()
{
    FDestroying = true;
    if (FDialImageItem != nullptr)
        FDialImageItem->UnLinkStitchedControl(this);
    if (FDialImageList != nullptr)
        std::erase(FDialImageList->FUsers, this);
    if (FImageList != nullptr)
        FImageList->RemoveFreeNotification(this);
}

// Drops the image list when the framework reports its removal; otherwise the next DrawFrame would
// draw from a dead object. The frame count and the control's size stay as the list left them.
void TCustomGuiStitchedControl::Notification(TComponent* component, TOperation operation)
{
    TCustomGuiBaseAntialiasedControl::Notification(component, operation);
    if (operation == opRemove && component != nullptr && component == FImageList)
    {
        FImageList = nullptr;
        if (!FDestroying && !Destroying())
            Invalidate();
    }
}

void TCustomGuiStitchedControl::SetAutoSize(bool value)
{
    if (FAutoSize == value)
        return;
    FAutoSize = value;
    if (FAutoSize)
        DoAutoSize();
}

void TCustomGuiStitchedControl::SetDialBitmap(const TBitmap& bitmap)
{
    FDialBitmap->Assign(bitmap);  // reports the change: SettingsChanged
    // Assign can bring in another pixel format, so the 24-bit format is set again afterwards.
    FDialBitmap->SetPixelFormat(TPixelFormat::pf24bit);
    DoAutoSize();
}

void TCustomGuiStitchedControl::SetDialAlpha(const TBitmap& bitmap)
{
    FDialAlpha->Assign(bitmap);
    FDialAlpha->SetPixelFormat(TPixelFormat::pf8bit);
}

void TCustomGuiStitchedControl::BitmapChange(TObject*)
{
    SettingsChanged();
}

// Takes over the size and, unless the list is empty, the frame count of the new list. Passing null
// only detaches the old one and keeps both.
void TCustomGuiStitchedControl::SetImageList(TCustomImageList* list)
{
    if (FImageList == list)
        return;
    if (FImageList != nullptr)
        FImageList->RemoveFreeNotification(this);
    FImageList = list;
    if (FImageList != nullptr)
    {
        // Asks for the removal report that Notification waits for; the matching
        // RemoveFreeNotification is made when the list is replaced or the control is destroyed.
        FImageList->FreeNotification(this);
        SetBounds(Left(), Top(), FImageList->Width(), FImageList->Height());
        if (FImageList->Count() >= 1 && FImageList->Count() != FGlyphCount)
        {
            // Written to the field directly, because SetGlyphCount refuses any value while an
            // image list is set.
            FGlyphCount = FImageList->Count();
            GlyphCountChanged();
        }
    }
    Invalidate();
}

// Ignored while an image list is set, since the list supplies the count. The lower bound of 1
// keeps the count usable as a divisor for frame sizes and offsets.
void TCustomGuiStitchedControl::SetGlyphCount(int value)
{
    if (FImageList != nullptr || value < 1 || value == FGlyphCount)
        return;
    FGlyphCount = value;
    GlyphCountChanged();
}

void TCustomGuiStitchedControl::SetStitchKind(TGuiStitchKind value)
{
    if (FStitchKind == value)
        return;
    FStitchKind = value;
    // The same strip yields another frame size: 600 x 60 with 10 frames is 60 x 60 side by side,
    // but 600 x 6 one above the other.
    DoAutoSize();
    Invalidate();
}

void TCustomGuiStitchedControl::SetDialImageList(TGuiDialImageList* list)
{
    if (FDialImageList == list)
        return;
    // An item belongs to its list: a control leaving the list leaves the item too.
    if (FDialImageItem != nullptr)
        FDialImageItem->UnLinkStitchedControl(this);
    // FUsers holds plain pointers, so the control leaves the old list before it enters the new one
    // and is listed in one at a time.
    if (FDialImageList != nullptr)
        std::erase(FDialImageList->FUsers, this);
    FDialImageList = list;
    if (FDialImageList != nullptr)
        FDialImageList->FUsers.push_back(this);
    Invalidate();
}

int TCustomGuiStitchedControl::DialImageIndex() const noexcept
{
    return FDialImageItem != nullptr ? FDialImageItem->Index() : -1;
}

// Links the control to an item of the dial image list. Without a list or with an empty one a
// non-negative index does nothing; a negative index removes the link.
void TCustomGuiStitchedControl::SetDialImageIndex(int index)
{
    if (FDialImageList == nullptr)
        return;
    if (index < 0)
    {
        if (FDialImageItem != nullptr)
        {
            FDialImageItem->UnLinkStitchedControl(this);
            Invalidate();
        }
        return;
    }
    if (FDialImageList->Count() < 1)
        return;
    // An index past the end selects the last item: 5 in a list of three becomes 2. Clamping before
    // the comparison lets a repeated oversized index count as unchanged.
    index = std::min(index, FDialImageList->Count() - 1);
    if (index == DialImageIndex())
        return;
    FDialImageList->Items(index).LinkStitchedControl(this);
    Invalidate();
}

// The comparison keeps a late call for an item the control has already left from clearing a newer
// link.
void TCustomGuiStitchedControl::ForgetDialImageItem(TGuiDialImageCollectionItem* item) noexcept
{
    if (FDialImageItem != item)
        return;
    FDialImageItem = nullptr;
    if (!FDestroying)
        Invalidate();
}

// The item goes with its list, since a remaining item pointer would outlive the list that owns it.
void TCustomGuiStitchedControl::ForgetDialImageList(TGuiDialImageList* list) noexcept
{
    if (FDialImageList != list)
        return;
    FDialImageList = nullptr;
    FDialImageItem = nullptr;
    if (!FDestroying)
        Invalidate();
}

// The image list decides the size when there is one; only without it is the control's own strip
// measured.
void TCustomGuiStitchedControl::DoAutoSize()
{
    if (FImageList != nullptr)
    {
        SetBounds(Left(), Top(), FImageList->Width(), FImageList->Height());
        return;
    }
    SizeToFilmstripFrame(*FDialBitmap, FGlyphCount, FStitchKind);
}

// Shared answer to bitmap and pointer-angle changes. The strip's canvas brush is brought back to
// the control's colour before the repaint.
void TCustomGuiStitchedControl::SettingsChanged()
{
    FDialBitmap->Canvas().Brush().Color = Color();
    Invalidate();
}

void TCustomGuiStitchedControl::GlyphCountChanged()
{
    DoAutoSize();
}

// A linked item counts only when its bitmap holds a picture; an image list counts by being set,
// even if it is empty.
bool TCustomGuiStitchedControl::HasFrames() const
{
    return !FDialBitmap->Empty() || FImageList != nullptr ||
           (FDialImageItem != nullptr && !FDialImageItem->DialBitmap().Empty());
}

void TCustomGuiStitchedControl::UpdateBuffer()
{
    // While loading, during destruction or with no area the buffer keeps its last content.
    if (Loading() || FDestroying || Destroying() || Width() < 1 || Height() < 1)
        return;
    TCanvas& canvas = FBuffer->Canvas();
    TCanvasLockGuard lock(canvas);
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = Color();
    const TRect client{0, 0, FBuffer->Width(), FBuffer->Height()};

    // Only the drawn circle is antialiased, never filmstrip frames. RenderAntialiased lays its own
    // background, so this path returns before the one below.
    if (!HasFrames() && FAntiAlias != gaaNone)
    {
        RenderAntialiased([this](TBitmap& oversampled) { RenderGraphics(oversampled); });
        return;
    }
    // The background must come first, because the circle and its pointer leave the corners
    // uncovered.
    if (FTransparent)
        CopyParentImage(canvas);
    else
        canvas.FillRect(client);
    if (!HasFrames())
        RenderGraphics(*FBuffer);
    else
        DrawFrame(canvas);
}

// Draws the current frame. A linked item's bitmap takes precedence over the control's own strip,
// and the image list is used only when the chosen bitmap is empty.
void TCustomGuiStitchedControl::DrawFrame(TCanvas& canvas)
{
    const int glyph = GuiClampGlyph(GetGlyphNr(), FGlyphCount);
    TBitmap& source = FDialImageItem != nullptr ? FDialImageItem->DialBitmap() : *FDialBitmap;
    if (source.Empty())
    {
        if (FImageList != nullptr)
            FImageList->Draw(canvas, 0, 0, glyph);
        return;
    }
    int x = 0, y = 0;
    // Only the stitched side gets an offset: frame 3 of 64 in a strip 4096 pixels wide starts at x
    // = 192.
    if (FStitchKind == skHorizontal)
        x = GuiFrameOffset(glyph, source.Width(), FGlyphCount);
    else
        y = GuiFrameOffset(glyph, source.Height(), FGlyphCount);
    const TRect client{0, 0, FBuffer->Width(), FBuffer->Height()};
    // Source and target rectangles have the same size, so the frame is copied without stretching.
    canvas.CopyRect(client, source.Canvas(), TRect{x, y, x + client.Width(), y + client.Height()});
}

// ---------------------------------------------------------------------------------------------------------
// TCustomGuiDial

TCustomGuiDial::TCustomGuiDial(TComponent* owner)
    : TCustomGuiStitchedControl(owner), FPointerAngles(std::make_unique<TGuiDialPointerAngles>())
{
    FPointerAngles->OnChange = TObjectNotifyEvent::Bind<&TCustomGuiDial::PointerAnglesChanged>(this);
}

TCustomGuiDial::~TCustomGuiDial()
{
    // Set again at this level, before the pointer angles and the base go, so that a late change
    // raises no OnChange.
    FDestroying = true;
}

void TCustomGuiDial::PointerAnglesChanged(TObject*)
{
    SettingsChanged();
}

// Clamps to Min..Max and derives the travel anew, which drops any finer travel left by small drag
// steps. An unchanged position returns early, keeps that travel and raises no OnChange. NaN is
// refused first because it would pass both comparisons.
void TCustomGuiDial::SetPosition(float value)
{
    if (std::isnan(value))
        return;
    if (value > FMax)
        value = FMax;
    if (value < FMin)
        value = FMin;
    if (value == FPosition)
        return;
    FPosition = value;
    FTravel = TravelOfPosition();
    PositionChanged();
}

void TCustomGuiDial::PositionChanged()
{
    if (!Loading() && !FDestroying && !Destroying() && OnChange)
        OnChange(this);
    Invalidate();
}

void TCustomGuiDial::SetMax(float value)
{
    if (std::isnan(value) || value == FMax)
        return;
    // While loading, the order can't be checked yet: with Min still at 0, a stored Max of -10 has
    // to be accepted until a stored Min of -60 arrives.
    if (!Loading() && value < FMin)
        throw EGuiInvalidOperation("Max property out of range");
    FMax = value;
    MaxChanged();
}

// Pulls the position and the default down to the new limit through their fields, so no OnChange is
// raised. The travel is recomputed even for an untouched position, because its share has changed:
// 5 is half of 0..10 but a quarter of 0..20.
void TCustomGuiDial::MaxChanged()
{
    if (FPosition > FMax)
        FPosition = FMax;
    if (FDefaultPosition > FMax)
        FDefaultPosition = FMax;
    FTravel = TravelOfPosition();
    Invalidate();
}

void TCustomGuiDial::SetMin(float value)
{
    if (std::isnan(value) || value == FMin)
        return;
    if (!Loading() && value > FMax)
        throw EGuiInvalidOperation("Min property out of range");
    FMin = value;
    MinChanged();
}

// Mirrors MaxChanged at the lower end, again without OnChange.
void TCustomGuiDial::MinChanged()
{
    if (FPosition < FMin)
        FPosition = FMin;
    if (FDefaultPosition < FMin)
        FDefaultPosition = FMin;
    FTravel = TravelOfPosition();
    Invalidate();
}

void TCustomGuiDial::SetDefaultPosition(float value)
{
    if (std::isnan(value))
        return;
    // The limits may still change while loading, so the value is kept as given; ResetToDefault
    // passes it through SetPosition, which clamps it.
    if (!Loading())
    {
        if (value > FMax)
            value = FMax;
        if (value < FMin)
            value = FMin;
    }
    FDefaultPosition = value;
}

void TCustomGuiDial::SetCurveMapping(float value)
{
    if (!std::isfinite(value) || value == FCurveMapping)
        return;
    FCurveMapping = value;
    CurveMappingChanged();
}

// The exponent is 2 to the power of the mapping, so it stays positive and can be inverted. Mapping
// 0 is linear; mapping 1 gives exponent 2, and half the value range then shows as a quarter of the
// travel. The position stays and only the travel moves.
void TCustomGuiDial::CurveMappingChanged()
{
    FCurveMappingExp = static_cast<float>(std::exp2(static_cast<double>(FCurveMapping)));
    FTravel = TravelOfPosition();
    Invalidate();
}

void TCustomGuiDial::SetInertia(float value)
{
    if (std::isnan(value))
        return;
    if (value < 0.0f)
        value = 0.0f;
    if (value == FInertia)
        return;
    FInertia = value;
    InertiaChanged();
}

void TCustomGuiDial::InertiaChanged()
{
    FInertiaExp = static_cast<float>(std::exp2(-static_cast<double>(FInertia)));
    FInertiaScale = static_cast<float>(0.01 * std::pow(0.01, -static_cast<double>(FInertiaExp)));
    Invalidate();
}

void TCustomGuiDial::SetScrollRangePixel(float pixels)
{
    if (!(pixels >= 1.0f))  // NaN too: the range divides every drag and wheel step
        return;
    FScrollRange = pixels;
}

// A negative value reverses the wheel and 0 stops it from moving the knob; non-finite values are
// ignored.
void TCustomGuiDial::SetWheelStep(float value)
{
    if (std::isfinite(value))
        FWheelStep = value;
}

void TCustomGuiDial::SetCircleColor(TColor value)
{
    if (FCircleColor == value)
        return;
    FCircleColor = value;
    CircleColorChanged();
}

void TCustomGuiDial::CircleColorChanged()
{
    Invalidate();
}

void TCustomGuiDial::SetAutoColor(bool)
{
    const TColor color = Color();
    if (RedOf(color) < 128 && !(GreenOf(color) >= 128 && BlueOf(color) >= 128))
        FCircleColor = clWhite;
    Invalidate();
}

// Copies the values into the existing object, which keeps its OnChange binding to this control.
void TCustomGuiDial::SetPointerAngles(const TGuiDialPointerAngles& angles)
{
    FPointerAngles->Assign(angles);
}

float TCustomGuiDial::GetNormalizedPosition() const noexcept
{
    if (FMax == FMin)
        return FMin;
    return static_cast<float>((static_cast<double>(FPosition) - FMin) / (static_cast<double>(FMax) - FMin));
}

// Takes a linear share of Min..Max, not a curved travel. OnQuantizeValue sees the value before
// clamping, so whatever it leaves there is still brought into range.
void TCustomGuiDial::SetNormalizedPosition(double x)
{
    double value = FMin + (static_cast<double>(FMax) - FMin) * x;
    if (OnQuantizeValue)
        OnQuantizeValue(this, value);
    if (std::isnan(value))
        return;
    // Clamped before the conversion, which is undefined for doubles beyond the float range.
    value = std::clamp(value, static_cast<double>(std::min(FMin, FMax)), static_cast<double>(FMax));
    SetPosition(static_cast<float>(value));
}

double TCustomGuiDial::MapCurve(double x) const noexcept
{
    return GuiMapCurve(x, FCurveMappingExp);
}

double TCustomGuiDial::UnmapCurve(double x) const noexcept
{
    return GuiUnmapCurve(x, FCurveMappingExp);
}

// Gives radians clockwise from 12 o'clock. With Start 225 and Range 270, a travel of 0.5 gives 135
// + 225 = 360, wrapped to 0: straight up.
double TCustomGuiDial::GetPointerAngle() const noexcept
{
    const double degrees = FTravel * FPointerAngles->Range() + FPointerAngles->Start();
    return GuiWrapDegrees(degrees) * std::numbers::pi / 180.0;
}

float TCustomGuiDial::PositionFromPoint(int x, int y) const noexcept
{
    const double theta = GuiClockwiseAngleDeg(x, y, Width() / 2, Height() / 2);
    // Measures from the start of the travel. With Start 225 and Range 270, a point straight right
    // gives 90 - 225 = -135, wrapped to 225 and inside the range; one straight below gives 315 and
    // falls into the gap.
    const double travelDeg = GuiWrapDegrees(theta - FPointerAngles->Start());
    if (travelDeg > FPointerAngles->Range())
        return FPosition;  // pointing into the gap between the ends of the travel
    // The angle shows the curved travel, so the curve is undone before the share is spread over
    // Min..Max.
    const double share = UnmapCurve(travelDeg / FPointerAngles->Range());
    const double value = FMin + (static_cast<double>(FMax) - FMin) * share;
    if (std::isnan(value))
        return FPosition;
    return static_cast<float>(std::clamp(value, static_cast<double>(std::min(FMin, FMax)), static_cast<double>(FMax)));
}

int TCustomGuiDial::GetGlyphNr() const
{
    return GuiGlyphFromTravel(FTravel, GlyphCount());
}

double TCustomGuiDial::TravelOfPosition() const noexcept
{
    return MapCurve(GetNormalizedPosition());
}

// Steps accumulate in the double FTravel, not in the float position, so that steps too small to
// change the position still add up. At either end a further step in the same direction changes
// nothing and raises no event.
void TCustomGuiDial::MoveTravel(double step)
{
    if (std::isnan(step))
        return;
    const double travel = std::clamp(FTravel + step, 0.0, 1.0);
    if (travel == FTravel)
        return;
    // With a quantizing handler the value takes the normal route, and the travel is then
    // recomputed from the position the handler settled on.
    if (OnQuantizeValue)
    {
        SetNormalizedPosition(UnmapCurve(travel));
        return;
    }
    const double value = FMin + (static_cast<double>(FMax) - FMin) * UnmapCurve(travel);
    FTravel = travel;
    // Min can be above Max while loading, and std::clamp is undefined for reversed bounds; the
    // smaller of the two keeps them in order.
    const double lowest = std::min(FMin, FMax);
    FPosition = static_cast<float>(std::clamp(value, lowest, static_cast<double>(FMax)));
    PositionChanged();
}

// Two cases are needed because SetPosition returns early on an equal position and would leave the
// travel where small steps had moved it.
void TCustomGuiDial::ResetToDefault()
{
    if (FDefaultPosition != FPosition)
    {
        SetPosition(FDefaultPosition);
        return;
    }
    // Already at the default, perhaps with the travel a few steps off it (steps too small for a Single).
    const double travel = TravelOfPosition();
    if (travel == FTravel)
        return;
    FTravel = travel;
    PositionChanged();
}

// Repeated calls are harmless: a second button pressed during a drag joins the running gesture.
// The flag is set before the event, so a handler that gets back here doesn't start another.
void TCustomGuiDial::BeginGesture()
{
    if (FInGesture)
        return;
    FInGesture = true;
    if (OnGestureBegin)
        OnGestureBegin(this);
}

void TCustomGuiDial::EndGesture()
{
    if (!FInGesture)
        return;
    // Cleared before the event, so a handler that throws or calls back in can't cause a second
    // end.
    FInGesture = false;
    if (OnGestureEnd)
        OnGestureEnd(this);
}

// Bends a linear step by the inertia and restores its sign. At inertia 1 a step of 0.04 becomes
// 0.2 * 0.1 = 0.02, while 0.0001 becomes 0.01 * 0.1 = 0.001: large steps shrink and tiny ones
// grow.
double TCustomGuiDial::InertiaStep(double d) const noexcept
{
    const double magnitude = std::pow(std::fabs(d), static_cast<double>(FInertiaExp)) * FInertiaScale;
    return d < 0.0 ? -magnitude : magnitude;
}

void TCustomGuiDial::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (Enabled())
    {
        // Ctrl with any button, a left double-click, or the right button when it is configured for
        // reset returns the knob to its default.
        const bool reset = (shift & ssCtrl) != 0 ||
                           (button == TMouseButton::mbRight && FRightMouseButton == rmbfReset) ||
                           (button == TMouseButton::mbLeft && (shift & ssDouble) != 0);
        // The gesture opens before the reset so that the resulting OnChange falls inside it. The
        // middle button alone opens none, as it doesn't move the knob.
        if (reset || button != TMouseButton::mbMiddle)
            BeginGesture();
        if (reset)
            ResetToDefault();
    }
    TCustomGuiStitchedControl::MouseDown(button, shift, x, y);
}

void TCustomGuiDial::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    // The base must record the release first; only then does AnyButtonDown tell whether this was
    // the last held button.
    TCustomGuiStitchedControl::MouseUp(button, shift, x, y);
    if (!MouseState().AnyButtonDown())
        EndGesture();
}

void TCustomGuiDial::MouseCaptureLost()
{
    // The buttons count as released here (the base keeps their state): no drag without its gesture.
    TCustomGuiStitchedControl::MouseCaptureLost();
    for (TMouseButton button : {TMouseButton::mbLeft, TMouseButton::mbMiddle, TMouseButton::mbRight})
        MouseState().Button(button).ButtonDown = false;
    EndGesture();
}

// Closes an open gesture while the control is still whole, so a begin event isn't left without its
// end. An exception from the handler has to stop here, as leaving a noexcept function would
// terminate the program.
void TCustomGuiDial::BeforeDestruction() noexcept
{
    try
    {
        EndGesture();
    }
    catch (...)
    {
        FInGesture = false;
    }
    TCustomGuiStitchedControl::BeforeDestruction();
}

void TCustomGuiDial::DragMouseMoveLeft(TShiftState shift, int x, int y)
{
    // Upward movement is positive because y grows downward. With a scroll range of 400, moving up
    // 4 pixels gives 0.01; Shift cuts the resulting step to a tenth.
    double step = InertiaStep((MouseState().LastEventY - y) / static_cast<double>(FScrollRange));
    if ((shift & ssShift) != 0)
        step *= 0.1;
    MoveTravel(step);
    // Called after the move, so an OnDragMouseMove handler already sees the new position.
    TCustomGuiStitchedControl::DragMouseMoveLeft(shift, x, y);
}

void TCustomGuiDial::DragMouseMoveRight(TShiftState shift, int x, int y)
{
    // In circular mode the knob follows the mouse's angle around the centre, independent of the
    // previous mouse position.
    if (FRightMouseButton == rmbfCircular)
        SetPosition(PositionFromPoint(x, y));
    TCustomGuiStitchedControl::DragMouseMoveRight(shift, x, y);
}

bool TCustomGuiDial::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos)
{
    if (!Enabled())
        return false;
    // One standard wheel notch reports 120, so with a wheel step of 1 and a scroll range of 400 it
    // asks for 1/400 of the travel before inertia.
    const double step = InertiaStep(wheelDelta * static_cast<double>(FWheelStep) / (120.0 * FScrollRange));
    // A wheel step during a drag stays within the drag's gesture; otherwise it gets one of its
    // own.
    const bool ownGesture = !FInGesture;
    if (ownGesture)
        BeginGesture();
    try
    {
        MoveTravel(step);
    }
    catch (...)
    {
        // The gesture this call opened is closed even when a change handler throws, and the
        // exception then continues to the caller.
        if (ownGesture)
            EndGesture();
        throw;
    }
    if (ownGesture)
        EndGesture();
    return TCustomGuiStitchedControl::DoMouseWheel(shift, wheelDelta, mousePos);
}

// Draws the circle as a polygon and the pointer as a line, in the given bitmap's own pixels, so
// the same code serves the plain buffer and the enlarged one.
void TCustomGuiDial::RenderGraphics(TBitmap& bitmap)
{
    TCanvas& canvas = bitmap.Canvas();
    const int w = bitmap.Width(), h = bitmap.Height();
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = Color();
    const double radius = std::min(w, h) * 0.45 - FLineWidth / 2;
    if (radius < 1.0)  // arcsin(1 / r) needs r of a pixel or more
        return;
    // The number of corners grows with the radius to keep the edges about two pixels long or less:
    // radius 44 gives 88 steps and 89 points, the last one meeting the first again.
    const int n = RoundToEven(2.0 / std::asin(1.0 / radius)) + 1;
    if (n <= 1)
        return;
    // Subtracting a quarter turn converts from 12 o'clock to the x axis that cos and sin start
    // from. The first corner therefore lies exactly where the pointer ends.
    const double start = GetPointerAngle() - std::numbers::pi / 2;
    const double step = 2.0 * std::numbers::pi / (n - 1);
    const double cosStep = std::cos(step), sinStep = std::sin(step);
    double dx = radius * std::cos(start), dy = radius * std::sin(start);
    std::vector<TPoint> points(static_cast<std::size_t>(n));
    for (TPoint& p : points)
    {
        p = TPoint{RoundToEven(w * 0.5 + dx), RoundToEven(h * 0.5 + dy)};
        // Each corner is the previous one rotated by a fixed step, which saves a sine and cosine
        // per point. The new x waits in rx because the next line still needs the old dx.
        const double rx = dx * cosStep - dy * sinStep;
        dy = dx * sinStep + dy * cosStep;
        dx = rx;
    }
    // The pen is widened by the oversampling factor, so averaging back down restores the set line
    // width.
    canvas.Pen().Width = FOSValue * FLineWidth;
    canvas.Pen().Color = FLineColor;
    canvas.Brush().Color = FCircleColor;
    canvas.Polygon(points);
    canvas.MoveTo(points[0].X, points[0].Y);
    canvas.LineTo(RoundToEven(w * 0.5), RoundToEven(h * 0.5));
}
