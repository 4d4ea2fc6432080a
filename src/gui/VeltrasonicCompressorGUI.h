// The compressor's editor: one borderless 860 x 186 form with five knobs and their read-outs, five ratio
// buttons with a read-out of the ratio, a needle meter of the gain reduction and the file's channel layout
// ("MONO", "STEREO"), laid out by the form's stored description and drawn from the PNG pictures the
// plug-in file carries. Knob gestures and ratio clicks reach the host as begin, automation, end. It reads and writes its module's parameters through
// TVeltrasonicCompressorEditorModule and learns of changes made elsewhere (host automation, programs,
// text entry) from the module's pending bits, which it takes on its own thread at every timer tick and
// every effEditIdle.
//
// Threads: the form, its controls, its timer and every method here belong to the editor's thread (the
// thread that calls effEditOpen, effEditIdle and effEditClose). No lock is taken here.
#pragma once

#include "gui/KSQ_GuiDial.h"
#include "gui/KSQ_GuiDialImageList.h"
#include "gui/KSQ_GuiLabel.h"
#include "gui/KSQ_GuiSwitch.h"
#include "gui/KSQ_GuiVUMeter.h"
#include "gui/VeltrasonicCompressorEditorModule.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_StoredDescription.h"
#include "platform/KSQ_Timer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/**
 * The editor form. Its controls are made by its stored description (registered under the class name) and
 * found by name afterwards; FormCreate then loads the pictures and links the knobs to the knob strip.
 * The module is the first owner that implements TVeltrasonicCompressorEditorModule, or the VST module
 * whose editor owner holds the form; without one the form shows the description's state and writes
 * nothing.
 */
class TFmVeltrasonicCompressor : public TForm, public TStoredRoot
{
public:
    static constexpr int kClientWidth = 860;
    static constexpr int kClientHeight = 186;
    /** The timer's interval in ms, as the description gives it. */
    static constexpr int kTimerIntervalMs = 20;
    /** The rectangles of the logo and the credit line (right and bottom edges excluded) that open the
        project's web address. */
    static constexpr TRect kLogoRect{693, 79, 810, 107};
    static constexpr TRect kCreditRect{679, 160, 806, 172};
    /** The ratio read-out (in its value window right of the buttons) and the layout label ("MONO",
        "STEREO", under the name in the right-hand panel). */
    static constexpr TRect kRatioReadOutRect{412, 149, 466, 164};
    static constexpr TRect kLayoutLabelRect{712, 124, 792, 137};

    explicit TFmVeltrasonicCompressor(TComponent* owner);
    ~TFmVeltrasonicCompressor() override;

    /** The class effEditOpen makes the editor of: this form, 860 x 186. */
    static const TFormClass& FormClass() noexcept;

    /** Reads the stored description (its controls, settings and handlers), then raises OnCreate
        (FormCreate). Throws what reading or FormCreate throws (a missing or damaged picture). */
    void AfterConstruction() override;

    // ---- the controls (owned by the form; set once the description is read) ---------------------------
    TGuiDial* DialAttack = nullptr;
    TGuiDial* DialKnee = nullptr;
    TGuiDial* DialMakeUpGain = nullptr;
    TGuiDial* DialRelease = nullptr;
    TGuiDial* DialThreshold = nullptr;
    TGuiDialImageList* GuiDialImageList = nullptr;
    TGuiVUMeter* GuiVUMeter = nullptr;
    TGuiSwitch* SwRatioA = nullptr;
    TGuiSwitch* SwRatioB = nullptr;
    TGuiSwitch* SwRatioC = nullptr;
    TGuiSwitch* SwRatioD = nullptr;
    TGuiSwitch* SwRatioE = nullptr;
    TGuiLabel* LbAttackValue = nullptr;
    TGuiLabel* LbReleaseValue = nullptr;
    TGuiLabel* LbThresholdValue = nullptr;
    TGuiLabel* LbKneeValue = nullptr;
    TGuiLabel* LbMakeUpGainValue = nullptr;
    TGuiLabel* LbRatioValue = nullptr;
    TGuiLabel* LbLayout = nullptr;
    TTimer* Timer = nullptr;

    // ---- handlers bound by the description -----------------------------------------------------------
    /** Background, knob strip and links, meter strip, the five button strips, in this order; then, with
        a module, each knob's reset value (its parameter's start-up value) and the layout label. */
    void FormCreate(TObject* Sender);
    /** Drops the pending bits and runs every Update* (the form shows the module's state as it is). */
    void FormShow(TObject* Sender);
    /** Draws the background; the transparent read-outs copy it from here. */
    void FormPaint(TObject* Sender);
    /** A left press and release on the form's own surface: the release's position inside the logo or
        the credit line opens the project's web address through the window back-end. */
    void FormClick(TObject* Sender);
    /** Start and stop the timer. An embedded editor gets neither from the back-ends, so the timer runs
        from creation to destruction there. */
    void FormActivate(TObject* Sender);
    void FormDeactivate(TObject* Sender);
    /** Ends a knob gesture still open (the host hears its end), frees the background. */
    void FormDestroy(TObject* Sender);
    /** A knob's gesture begins or ends: the module tells the host (amBeginEdit, amEndEdit). */
    void DialGestureBegin(TObject* Sender);
    void DialGestureEnd(TObject* Sender);
    /** A user's gesture on a knob: writes its position to its parameter and refreshes the read-out. */
    void DialAttackChange(TObject* Sender);
    void DialReleaseChange(TObject* Sender);
    void DialThresholdChange(TObject* Sender);
    void DialKneeChange(TObject* Sender);
    void DialMakeUpGainChange(TObject* Sender);
    /** A click on a ratio button: its ratio when it is now lit, else 1.0, as one gesture (begin, write,
        end); the others go unlit. */
    void SwRatioAChange(TObject* Sender);
    void SwRatioBChange(TObject* Sender);
    void SwRatioCChange(TObject* Sender);
    void SwRatioDChange(TObject* Sender);
    void SwRatioEChange(TObject* Sender);
    /** Every 20 ms: the pending updates, then the meter. */
    void TimerTimer(TObject* Sender);

    // ---- module to controls --------------------------------------------------------------------------
    // Each sets its knob with the knob's change handler detached, so that showing a value never writes
    // it back (a value outside the knob's range is shown clamped and stays as it is in the module), and
    // sets the read-out to "<display text> <label>".
    void UpdateAttack();
    void UpdateRelease();
    void UpdateThreshold();
    /** The ratio rounded to the nearest integer (ties to even) lights the button of that ratio, if any;
        no button raises its change event. The read-out shows the ratio within the parameter's range. */
    void UpdateRatio();
    /** The ratio read-out's text: "4:1", "6.3:1", "0.73:1" (two significant digits below 10, whole
        numbers from 10 on); a NaN reads "0:1". */
    static std::string RatioText(float ratio);
    void UpdateKnee();
    /** The knob shows the compressor's make-up gain; the read-out the Output Gain parameter's text. */
    void UpdateMakeUp();
    /** Takes the module's pending bits and runs the update of every parameter marked. Editor thread:
        the timer and the module's effEditIdle call it. */
    void ConsumePendingUpdates();

    // ---- meter ---------------------------------------------------------------------------------------
    /** The smoothed gain reduction the meter shows (dB, 0 at creation). */
    float GainReduction() const noexcept { return FGainReduction; }
    /** The meter frame of a smoothed gain reduction v in dB: 0 for v < -20 or NaN, 1 dB per frame down
        to -9.7, 1.66 frames per dB down to -6.2, then a table of steps up to 45 (no reduction; the
        meter shows its last frame, 44). Frames 11 and 18 are never chosen. */
    static int GainReductionFrame(float v) noexcept;

    // ---- rendering -----------------------------------------------------------------------------------
    /** Paints the whole form now and copies what it shows into bitmap (860 x 186, 24 bits): the same
        pixels a window of any back-end is given. The form must be shown (a hidden form paints nothing,
        and the surface keeps its last picture). */
    void PaintEditorTo(TBitmap& bitmap);

    /** The module the form reads and writes, or null. */
    TVeltrasonicCompressorEditorModule* EditorModule() const noexcept { return FModule; }

    /** The form's published settings and its child objects (for its stored description). */
    static std::span<const TPublishedProperty<TFmVeltrasonicCompressor>> PublishedProperties();
    /** The handlers a description of this form may name. */
    static std::span<const TPublishedMethod> PublishedMethods();

private:
    struct TKnobOfParameter
    {
        TGuiDial* Dial;
        int Index;
    };
    /** The five knobs with their parameters' indices (null before the description is read). */
    std::array<TKnobOfParameter, 5> Knobs() const noexcept;
    void DialGesture(TObject* sender, bool begins);
    void UpdateRatioReadOut();
    void BindControls();
    void UpdateKnob(int index, TGuiDial* dial, TGuiLabel* label, float value);
    void WriteKnob(int index, const TGuiDial* dial);
    void RatioButtonChange(TGuiSwitch* button, int ratio);
    void UpdateGainReduction();

    std::vector<std::shared_ptr<const TBitmap>> FPictures;  // the shared pictures this editor shows
    const TBitmap* FBackground = nullptr;                   // one of FPictures
    float FGainReduction = 0.0f;
    TVeltrasonicCompressorEditorModule* FModule = nullptr;
};
