// The probe editor of the X server tests: an 860 x 186 form with a gradient background, one control that
// records its mouse calls, a 20 ms timer and a "logo" whose click opens the project's web address; and a
// module that names it. The tests host it in-process; KSQ_EditorProbePlugin.cpp makes a plug-in file of it
// for vsttool screenshot.
#pragma once

#include "host/KSQ_VSTModuleWithMidi.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_Timer.h"
#include "platform/KSQ_WebAddress.h"

#include <string>
#include <vector>

namespace KSQ_XProbe {
/** What the probe control heard, in order. */
struct TInput
{
    std::string Kind;
    TShiftState Shift = 0;
    int X = 0, Y = 0, Delta = 0;
};
inline std::vector<TInput> gInput;
inline int gTicks = 0;
inline int gLiveForms = 0;

constexpr TRect kControl{83, 49, 143, 95};
constexpr TRect kLogo{693, 79, 810, 107};
constexpr TShiftState kModifiers = ssShift | ssCtrl | ssAlt;

/** A windowless control that records its mouse calls and paints a pattern of its own. */
class TRecordingControl : public TGraphicControl
{
public:
    using TGraphicControl::TGraphicControl;
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override
    {
        gInput.push_back({b == TMouseButton::mbLeft    ? "down L"
                          : b == TMouseButton::mbRight ? "down R"
                                                       : "down M",
                          s, x, y});
        TGraphicControl::MouseDown(b, s, x, y);
    }
    void MouseMove(TShiftState s, int x, int y) override { gInput.push_back({"move", s, x, y}); }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override
    {
        gInput.push_back({b == TMouseButton::mbLeft ? "up L" : b == TMouseButton::mbRight ? "up R" : "up M", s, x, y});
    }
    bool DoMouseWheel(TShiftState s, int delta, TPoint p) override
    {
        gInput.push_back({"wheel", s, p.X, p.Y, delta});
        return true;
    }
    void Click() override { gInput.push_back({"click"}); }
    void MouseEnter() override { gInput.push_back({"enter"}); }
    void MouseLeave() override { gInput.push_back({"leave"}); }

protected:
    void Paint() override
    {
        TCanvas& c = Canvas();
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                c.Pixel(x, y, RGBColor(static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5), 200));
        c.Pen().Color = clRed;
        c.MoveTo(0, 0);
        c.LineTo(Width(), Height());
    }
};

/** The probe editor: 860 x 186, a gradient background, one recording control, a 20 ms timer, and a
    "logo" whose click opens the project's web address. */
class TXProbeForm : public TForm
{
public:
    explicit TXProbeForm(TComponent* owner) : TForm(owner)
    {
        ++gLiveForms;
        SetClientSize(860, 186);
        SetColor(RGBColor(30, 60, 90));
        Control = new TRecordingControl(this);
        Control->SetBounds(kControl.Left, kControl.Top, kControl.Width(), kControl.Height());
        Control->SetParent(this);
        Timer = new TTimer(this);
        Timer->SetInterval(20);
        Timer->OnTimer = TObjectNotifyEvent::Bind<&TXProbeForm::TimerTick>(this);
        OnPaint = TObjectNotifyEvent::Bind<&TXProbeForm::FormPaint>(this);
        OnClick = TObjectNotifyEvent::Bind<&TXProbeForm::FormClick>(this);
    }
    ~TXProbeForm() override { --gLiveForms; }
    void TimerTick(TObject*) { ++gTicks; }
    void FormPaint(TObject*)
    {
        TCanvas& c = Canvas();
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); x += 1)
                c.Pixel(x, y,
                        RGBColor(static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y),
                                 static_cast<std::uint8_t>((x ^ y) & 0xFF)));
        c.Brush().Color = clWhite;
        c.FillRect(kLogo);
        c.Font().SetColor(clBlack);
        c.TextOut(kLogo.Left + 4, kLogo.Top + 6, "probe \xB5s");
    }
    void FormClick(TObject*)
    {
        if (kLogo.Contains(CursorPos()))
            OpenProjectWebAddress();
    }

    TRecordingControl* Control;
    TTimer* Timer;
};

constexpr TFormClass kXProbeClass{"TXProbeForm", &CreateForm<TXProbeForm>, 860, 186};

class TXProbeModule : public TVSTModuleWithMidi
{
public:
    TXProbeModule()
    {
        SetFlags(TEffFlags{effFlagsHasEditor, effFlagsCanReplacing});
        OnOpen = TNotifyEvent::Bind<&TXProbeModule::Opened>(this);
    }
    void Opened(TCustomVSTModule*) { SetEditorFormClass(&kXProbeClass); }
};

}  // namespace KSQ_XProbe
