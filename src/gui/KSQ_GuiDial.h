// The filmstrip base and the knob. One bitmap holds all frames of a control side by side or one above the
// other, and the control shows the frame that matches its state (TCustomGuiStitchedControl, the base of
// knob and switch). The knob (TCustomGuiDial) holds a real position in [Min, Max]; a curve maps the
// position's share of the range onto the knob's travel, the left button drags along that travel
// (ScrollRange_Pixel pixels for all of it), the right button points at it, the wheel steps it. The switch
// (gui/KSQ_GuiSwitch.h) steps through its frames on clicks; an image list (gui/KSQ_GuiDialImageList.h)
// lets several controls share one filmstrip; the stored layouts' tables are gui/KSQ_GuiFilmstripProperties.
//
// All of it runs on the editor's user-interface thread and takes no lock but the buffer canvas's.
#pragma once

#include "gui/KSQ_GuiBaseControl.h"
#include "platform/KSQ_ImageList.h"

#include <memory>

class TGuiDialImageList;
class TGuiDialImageCollectionItem;

/** The invalid-operation error: a property value out of range for the control's other settings. */
class EGuiInvalidOperation : public EGuiError
{
public:
    using EGuiError::EGuiError;
};

/** Settings object of a dial whose every accepted change raises OnChange. */
class TGuiDialSettings : public TObject
{
public:
    TObjectNotifyEvent OnChange;

protected:
    void Changed();
};

/** Where the pointer is: Start is the angle in degrees (clockwise from 12 o'clock) of the minimum,
    Range the angle from minimum to maximum. Resolution is kept for stored descriptions only. */
class TGuiDialPointerAngles : public TGuiDialSettings
{
public:
    int Start() const noexcept { return FStart; }
    int Range() const noexcept { return FRange; }
    double Resolution() const noexcept { return FResolution; }

    /** Degrees 0..359, else EGuiError "Start must be 0..359" and the old value stays. */
    void SetStart(int degrees);
    /** Degrees 1..360, else EGuiError "Range must be 1..360". Resolution follows the new range, so
        that it never lies outside 0..Range. */
    void SetRange(int degrees);
    /** 0..Range, else EGuiError "Resolution must be above 0 and less than <Range + 1>". */
    void SetResolution(double value);
    /** Copies the three values and raises OnChange. */
    void Assign(const TGuiDialPointerAngles& source);

private:
    double FResolution = 0.0;
    int FStart = 0;
    int FRange = 360;
};

/** The filmstrip base of knob and switch: its own strip (DialBitmap), a framework image list, or an item
    of a shared TGuiDialImageList, in this order of preference when drawing. Without any frames the
    control draws itself (RenderGraphics), antialiased by AntiAlias. */
class TCustomGuiStitchedControl : public TCustomGuiBaseAntialiasedControl
{
public:
    explicit TCustomGuiStitchedControl(TComponent* owner);
    ~TCustomGuiStitchedControl() override;

    bool AutoSize() const noexcept { return FAutoSize; }
    /** Switching it on sizes the control to one frame (DoAutoSize). */
    void SetAutoSize(bool value);

    /** The control's own strip (24-bit); a change of its contents (after pixel-row writes, its
        Changed()) repaints. SetDialBitmap copies bitmap and also sizes the control. */
    TBitmap& DialBitmap() noexcept { return *FDialBitmap; }
    void SetDialBitmap(const TBitmap& bitmap);
    /** An 8-bit alpha picture; kept, never drawn. */
    TBitmap& DialAlpha() noexcept { return *FDialAlpha; }
    void SetDialAlpha(const TBitmap& bitmap);

    TCustomImageList* ImageList() const noexcept { return FImageList; }
    /** Takes the list's image size and count (nullptr: none). */
    void SetImageList(TCustomImageList* list);

    int GlyphCount() const noexcept { return FGlyphCount; }
    /** Number of frames, 1 or more; values below 1 and any value while an ImageList is set are ignored. */
    void SetGlyphCount(int value);

    TGuiStitchKind StitchKind() const noexcept { return FStitchKind; }
    void SetStitchKind(TGuiStitchKind value);

    TGuiDialImageList* DialImageList() const noexcept { return FDialImageList; }
    /** nullptr also unlinks the item. */
    void SetDialImageList(TGuiDialImageList* list);
    TGuiDialImageCollectionItem* DialImageItem() const noexcept { return FDialImageItem; }
    /** The linked item's index in its collection, −1 without one. */
    int DialImageIndex() const noexcept;
    /** Links the item at index (clamped to Count−1) of DialImageList, unlinking any other item; a
        negative index only unlinks. Nothing without a list. */
    void SetDialImageIndex(int index);

    /** Sizes the control to one frame of its strip (or to the image list's image size). */
    void DoAutoSize();

    TObjectNotifyEvent OnChange;

protected:
    /** The frame to show. */
    virtual int GetGlyphNr() const = 0;
    /** Takes the control's colour as the strip's brush colour and repaints. */
    virtual void SettingsChanged();
    virtual void GlyphCountChanged();
    /** Draws the control into bitmap when there are no frames to show. */
    virtual void RenderGraphics(TBitmap& bitmap) = 0;

    void UpdateBuffer() override;
    /** The framework image list going away is forgotten. */
    void Notification(TComponent* component, TOperation operation) override;

    /** True between the start of destruction and its end: nothing raises events or paints then. */
    bool FDestroying = false;

private:
    friend class TGuiDialImageCollectionItem;
    friend class TGuiDialImageList;
    void BitmapChange(TObject* sender);
    bool HasFrames() const;
    void DrawFrame(TCanvas& canvas);
    /** Called by an item or a list that goes away first. */
    void ForgetDialImageItem(TGuiDialImageCollectionItem* item) noexcept;
    void ForgetDialImageList(TGuiDialImageList* list) noexcept;

    std::unique_ptr<TBitmap> FDialBitmap;
    std::unique_ptr<TBitmap> FDialAlpha;
    TCustomImageList* FImageList = nullptr;
    TGuiDialImageList* FDialImageList = nullptr;
    TGuiDialImageCollectionItem* FDialImageItem = nullptr;
    int FGlyphCount = 1;
    TGuiStitchKind FStitchKind = skHorizontal;
    bool FAutoSize = false;
};

/** What the right button does on a dial: reset to DefaultPosition, or point the knob at the mouse. */
enum TGuiDialRMBFunc : std::uint8_t
{
    rmbfReset,
    rmbfCircular,
};

/** Lets a handler round a position the mouse or the wheel is about to set. */
using TQuantizeValueEvent = TMethod<void(TObject* Sender, double& NewValue)>;

/**
 * The knob. Position, Min, Max and DefaultPosition are 32-bit reals; a NaN keeps the old value and
 * infinities clamp like any value. The travel (the position's share of the range mapped through the
 * curve, 0..1) is held in double precision: drags and the wheel move the travel and the position follows
 * it through the curve, so that small steps add up where the curve is steep (one notch from -40 dB on a
 * threshold knob is 4e-8 dB, which a 32-bit position alone would round away). Setting Position, Min, Max
 * or CurveMapping puts the travel back onto the position. Every effective change of Position or of the
 * travel raises OnChange (from mouse, wheel, reset or code), except while the control is loaded.
 *
 * Gestures: a press that drags, points or resets (any button but a plain middle one) raises
 * OnGestureBegin; the release of the last held button, a lost capture, EndGesture or the knob's
 * destruction raises OnGestureEnd. A wheel message is a gesture of its own (begin, move, end) unless one
 * is already open. Begin and end always alternate, starting with a begin.
 */
class TCustomGuiDial : public TCustomGuiStitchedControl
{
public:
    explicit TCustomGuiDial(TComponent* owner);
    ~TCustomGuiDial() override;

    float Position() const noexcept { return FPosition; }
    /** Clamped to [Min, Max]. */
    void SetPosition(float value);
    float Min() const noexcept { return FMin; }
    float Max() const noexcept { return FMax; }
    /** Outside loading, a maximum below Min (a minimum above Max) raises EGuiInvalidOperation and nothing
        changes; a position or default position outside the new range moves onto it without OnChange. */
    void SetMax(float value);
    void SetMin(float value);
    float DefaultPosition() const noexcept { return FDefaultPosition; }
    /** Clamped to [Min, Max], except while loading. */
    void SetDefaultPosition(float value);

    float CurveMapping() const noexcept { return FCurveMapping; }
    /** The travel is (normalised position)^(2^CurveMapping): negative values spend more travel on the low
        end. Non-finite values are ignored. */
    void SetCurveMapping(float value);
    float Inertia() const noexcept { return FInertia; }
    /** 0 or more (negative values become 0); shapes drag and wheel steps. */
    void SetInertia(float value);
    /** Mouse travel in pixels for the whole curve, 1 or more (other values are ignored). */
    float ScrollRangePixel() const noexcept { return FScrollRange; }
    void SetScrollRangePixel(float pixels);
    float WheelStep() const noexcept { return FWheelStep; }
    void SetWheelStep(float value);
    TGuiDialRMBFunc RightMouseButton() const noexcept { return FRightMouseButton; }
    void SetRightMouseButton(TGuiDialRMBFunc value) { FRightMouseButton = value; }
    TColor CircleColor() const noexcept { return FCircleColor; }
    void SetCircleColor(TColor value);
    bool AutoColor() const noexcept { return FAutoColor; }
    /** Does not store the flag: picks a white circle on a dark control colour and repaints. */
    void SetAutoColor(bool value);

    TGuiDialPointerAngles& PointerAngles() noexcept { return *FPointerAngles; }
    void SetPointerAngles(const TGuiDialPointerAngles& angles);

    /** The travel, 0..1 (see the class comment). */
    double Travel() const noexcept { return FTravel; }
    /** Whether a gesture is open (OnGestureBegin raised, OnGestureEnd not yet). */
    bool InGesture() const noexcept { return FInGesture; }
    /** Ends an open gesture (raises OnGestureEnd); nothing without one. */
    void EndGesture();
    /** Position := DefaultPosition, the travel with it (OnChange when either moves). */
    void ResetToDefault();

    /** (Position − Min) / (Max − Min); Min itself when Max equals Min. */
    float GetNormalizedPosition() const noexcept;
    /** Position := Min + (Max − Min) × x, after OnQuantizeValue. */
    void SetNormalizedPosition(double x);
    double MapCurve(double x) const noexcept;
    double UnmapCurve(double x) const noexcept;
    /** The pointer's angle in radians, clockwise from 12 o'clock, in [0, 2π). */
    double GetPointerAngle() const noexcept;
    /** The position pointed at by (x, y) around the control's centre: the share of the pointer's travel
        turned back through the curve; outside the travel, the current position. */
    float PositionFromPoint(int x, int y) const noexcept;

    TQuantizeValueEvent OnQuantizeValue;
    TObjectNotifyEvent OnGestureBegin, OnGestureEnd;

    /** Ctrl with any button, the right button with rmbfReset and the second press of a left double
        click reset the knob (ResetToDefault); every press but a plain middle one opens a gesture. */
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseCaptureLost() override;
    bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;
    /** Ends an open gesture (a handler's error is swallowed: destruction goes on). */
    void BeforeDestruction() noexcept override;

protected:
    int GetGlyphNr() const override;
    void RenderGraphics(TBitmap& bitmap) override;
    void DragMouseMoveLeft(TShiftState shift, int x, int y) override;
    void DragMouseMoveRight(TShiftState shift, int x, int y) override;

    virtual void CircleColorChanged();
    virtual void CurveMappingChanged();
    virtual void InertiaChanged();
    virtual void PositionChanged();
    virtual void MaxChanged();
    virtual void MinChanged();

private:
    /** A step of the mapped travel shaped by the inertia: sign(d) |d|^InertiaExp × InertiaScale. */
    double InertiaStep(double d) const noexcept;
    /** The travel of the current position: MapCurve(GetNormalizedPosition()). */
    double TravelOfPosition() const noexcept;
    /** Moves the travel by step (clamped to 0..1; NaN does nothing) and the position with it. With
        OnQuantizeValue the quantised value sets the position and the travel follows the position. */
    void MoveTravel(double step);
    void BeginGesture();
    void PointerAnglesChanged(TObject* sender);

    std::unique_ptr<TGuiDialPointerAngles> FPointerAngles;
    TColor FCircleColor = clBlack;
    float FCurveMapping = 0.0f;
    float FCurveMappingExp = 1.0f;
    float FDefaultPosition = 0.0f;
    float FInertia = 0.0f;
    float FInertiaExp = 1.0f;
    float FInertiaScale = 1.0f;
    float FMin = 0.0f;
    float FMax = 100.0f;
    float FPosition = 0.0f;
    float FScrollRange = 400.0f;
    float FWheelStep = 1.0f;
    double FTravel = 0.0;
    TGuiDialRMBFunc FRightMouseButton = rmbfCircular;
    bool FAutoColor = false;
    bool FInGesture = false;
};

/** The knob with its published properties (PointerAngles as PointerAngles.Start, .Range, .Resolution;
    component references by name). */
class TGuiDial : public TCustomGuiDial
{
public:
    using TCustomGuiDial::TCustomGuiDial;
    static std::span<const TPublishedProperty<TGuiDial>> PublishedProperties();
};
