// The filmstrip controls' tests share these: strips whose frames name themselves, and a fixture with a
// knob like the editor's on a shown form. Not in an unnamed namespace: the fixture serves the knob's, the
// switch's and the image list's test files under one suite name.
#pragma once

#include "gui/KSQ_GuiDial.h"
#include "platform/KSQ_Graphics.h"

#include "support/KSQ_GuiTestSupport.h"

#include <cstdint>
#include <functional>
#include <limits>

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A filmstrip whose frame g is filled with the colour (g, 200, 100): the red byte names the frame.
inline void MakeStrip(TBitmap& strip, int frames, int frameWidth, int frameHeight, TGuiStitchKind kind)
{
    if (kind == skHorizontal)
        strip.SetSize(frames * frameWidth, frameHeight);
    else
        strip.SetSize(frameWidth, frames * frameHeight);
    for (int g = 0; g < frames; ++g)
    {
        strip.Canvas().Brush().Color = RGBColor(static_cast<std::uint8_t>(g), 200, 100);
        strip.Canvas().FillRect(kind == skHorizontal ? Bounds(g * frameWidth, 0, frameWidth, frameHeight)
                                                     : Bounds(0, g * frameHeight, frameWidth, frameHeight));
    }
}

class TGuiDialTest : public TGuiFormTest
{
protected:
    // A 60 x 46 knob like the editor's: pointer travel from 225 degrees over 270.
    TGuiDial& PlaceDial(int left = 20, int top = 300)
    {
        TGuiDial& dial = Place<TGuiDial>(left, top, 60, 46);
        dial.PointerAngles().SetStart(225);
        dial.PointerAngles().SetRange(270);
        dial.OnChange = TObjectNotifyEvent::FromCallable(&CountChange);
        return dial;
    }

    // Gives the dial its own strip of frames of its size.
    void GiveFrames(TGuiDial& dial, int frames, TGuiStitchKind kind = skHorizontal)
    {
        TBitmap strip;
        MakeStrip(strip, frames, dial.Width(), dial.Height(), kind);
        dial.SetStitchKind(kind);
        dial.SetGlyphCount(frames);
        dial.SetDialBitmap(strip);
    }

    // The frame the dial shows after a paint.
    static int ShownFrame(TCustomGuiStitchedControl& control)
    {
        control.Repaint();
        return RedOf(control.Buffer().Pixel(0, 0));
    }

    int Changes = 0;
    std::function<void(TObject*)> CountChange = [this](TObject*) { ++Changes; };
};
