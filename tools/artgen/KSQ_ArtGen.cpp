// ksq_artgen: draws the editor's pictures, every pixel from code, and writes them as 8-bit RGB PNG files.
//
//   ksq_artgen OUT_FOLDER [--fonts FOLDER]
//   ksq_artgen --preview FOLDER        the pictures put together as the editor shows them (Preview.png)
//
// Writes Background.png (860 x 186), Knob.png (63 frames of 60 x 46 side by side), VUMeter.png (45 frames of
// 177 x 177) and Ratio2to1.png ... Ratio20to1.png (2 frames of 45 x 50: unlit, lit). The knob, meter and
// button frames carry the panel beneath them (the controls are opaque), so the panel's shading depends on
// the row alone and every control shows the same panel as the background around it.
//
// The output is committed in src/gui/pictures (the Windows cross build cannot run this program); run it
// after a change with `cmake --build build --target artwork`. Fonts: DejaVu Sans from fonts-dejavu-core.
#include "artgen/KSQ_ArtCanvas.h"
#include "pngwrite/KSQ_PngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {
// ---- geometry shared with the editor's layout -----------------------------------------------------------------
constexpr int kFormWidth = 860, kFormHeight = 186;
constexpr int kKnobWidth = 60, kKnobHeight = 46, kKnobFrames = 63, kKnobTop = 49;
constexpr int kKnobLefts[] = {83, 164, 243, 323, 404};
constexpr const char* kKnobCaptions[] = {"ATTACK", "RELEASE", "THRESHOLD", "KNEE", "OUTPUT"};
constexpr int kReadoutLefts[] = {87, 167, 246, 327, 407};
constexpr int kReadoutTop = 105, kReadoutWidth = 54, kReadoutHeight = 15;
constexpr int kRatioReadoutLeft = 412, kRatioReadoutTop = 149;  // right of the ratio buttons
constexpr int kButtonWidth = 45, kButtonHeight = 50, kButtonTop = 131, kButtonLeft = 161;
constexpr int kRatios[] = {2, 4, 8, 12, 20};
constexpr int kMeterSize = 177, kMeterFrames = 45, kMeterLeft = 503, kMeterTop = 4;
constexpr double kKnobStartDegrees = 225.0, kKnobRangeDegrees = 270.0;

// ---- the meter's frames ---------------------------------------------------------------------------------------
// The editor picks frame k from its smoothed gain reduction v (dB, negative when reducing): k = v + 20 below
// -9.7 dB, k = 1.66 v + 27.66 below -6.2 dB, then one frame per interval between these limits, and the last
// frame at rest. Each frame shows the needle at the level its interval stands for.
constexpr double kIntervalLimits[] = {-6.2, -5.9, -5.5, -5.3, -5.1, -4.8, -4.6, -4.2, -3.9, -3.6, -3.2, -2.9, -2.7,
                                      -2.5, -2.3, -2.1, -1.9, -1.7, -1.5, -1.3, -1.1, -0.9, -0.7, -0.5, -0.3, -0.1};

double FrameLevelDb(int k)
{
    if (k <= 10)
        return -20.0 + k;
    if (k >= 12 && k <= 17)
        return (k - 27.66) / 1.66;
    if (k == 11)
        return (FrameLevelDb(10) + FrameLevelDb(12)) / 2.0;
    if (k == 18)
        return (FrameLevelDb(17) + FrameLevelDb(19)) / 2.0;
    if (k <= 43)
        return (kIntervalLimits[k - 19] + kIntervalLimits[k - 18]) / 2.0;
    return 0.0;  // at rest
}

// The scale: the needle's angle (degrees from straight up, clockwise) follows the amplitude ratio of the
// reduction, as a moving-coil meter's does, from -45 at 20 dB of reduction to +45 at none.
constexpr double kMeterHalfSweep = 45.0;
double MeterAngle(double levelDb)
{
    const double amplitude = std::pow(10.0, levelDb / 20.0);
    return -kMeterHalfSweep + 2.0 * kMeterHalfSweep * (amplitude - 0.1) / 0.9;
}
struct TMark
{
    double Db;
    const char* Label;  // nullptr: a minor mark
};
constexpr TMark kMeterMarks[] = {{-20, "20"}, {-15, nullptr}, {-10, "10"}, {-8, nullptr}, {-6, "6"}, {-5, "5"},
                                 {-4, "4"},   {-3, "3"},      {-2, "2"},   {-1, "1"},     {0, "0"}};
constexpr float kMeterPivotX = kMeterSize / 2.0f, kMeterPivotY = 150.0f;
constexpr float kScaleRadius = 88.0f;

// ---- palette ---------------------------------------------------------------------------------------------------
constexpr TRgb kPanelTop = Rgb(226, 223, 215), kPanelBottom = Rgb(199, 195, 186);
constexpr TRgb kInk = Rgb(46, 46, 48), kInkSoft = Rgb(96, 94, 90);
constexpr TRgb kAccent = Rgb(226, 84, 44);
constexpr TRgb kFrameDark = Rgb(52, 53, 56);

/** The panel at a row: the only shading the controls must repeat, so a function of y alone. */
TRgb Panel(float y)
{
    const float t = std::clamp(y / kFormHeight, 0.0f, 1.0f);
    return Mix(kPanelTop, kPanelBottom, t * t * (3.0f - 2.0f * t));
}

struct TFonts
{
    TArtFont Regular, Bold;
};

// ---- knob -------------------------------------------------------------------------------------------------------
/** One knob frame, its pointer at `degrees` clockwise from the top; the panel rows are those at `top`. */
void PaintKnob(TArtCanvas& c, int x0, int top, double degrees)
{
    c.Paint([](TVec) { return -1.0f; }, [top](TVec p) { return Panel(p.Y + top); }, 1.0f, x0, 0, x0 + kKnobWidth,
            kKnobHeight);
    const TVec centre{x0 + kKnobWidth / 2.0f, kKnobHeight / 2.0f};
    // The scale: eleven ticks over the travel.
    for (int i = 0; i <= 10; ++i)
    {
        const TVec d = Direction(kKnobStartDegrees + kKnobRangeDegrees * i / 10.0);
        const float inner = (i == 0 || i == 5 || i == 10) ? 18.6f : 19.4f;
        c.Paint(
            [&](TVec p) {
                return CapsuleDistance(p, {centre.X + d.X * inner, centre.Y + d.Y * inner},
                                       {centre.X + d.X * 21.6f, centre.Y + d.Y * 21.6f}, 0.55f);
            },
            kInkSoft, 1.0f, x0, 0, x0 + kKnobWidth, kKnobHeight);
    }
    // Shadow, body (dark, lit from the upper left), a ring, then the cap.
    c.Shadow(
        [&](TVec p) {
            return CircleDistance(p, {centre.X + 0.8f, centre.Y + 1.6f}, 15.6f);
        },
        2.2f, 0.45f, x0, 0, x0 + kKnobWidth, kKnobHeight);
    c.Paint([&](TVec p) { return CircleDistance(p, centre, 16.0f); },
            [&](TVec p) {
                const float t = std::clamp(((p.X - centre.X) + (p.Y - centre.Y)) / 45.0f + 0.5f, 0.0f, 1.0f);
                return Mix(Rgb(74, 77, 82), Rgb(28, 29, 32), t);
            },
            1.0f, x0, 0, x0 + kKnobWidth, kKnobHeight);
    c.Paint([&](TVec p) { return std::fabs(CircleDistance(p, centre, 12.4f)) - 0.5f; }, Rgb(20, 20, 22), 0.8f, x0, 0,
            x0 + kKnobWidth, kKnobHeight);
    c.Paint([&](TVec p) { return CircleDistance(p, centre, 11.8f); },
            [&](TVec p) {
                const float t = std::clamp(((p.X - centre.X) + (p.Y - centre.Y)) / 34.0f + 0.5f, 0.0f, 1.0f);
                return Mix(Rgb(178, 181, 186), Rgb(92, 95, 100), t);
            },
            1.0f, x0, 0, x0 + kKnobWidth, kKnobHeight);
    // The pointer, in the accent colour, from near the centre over the cap onto the body.
    const TVec d = Direction(degrees);
    c.Paint(
        [&](TVec p) {
            return CapsuleDistance(p, {centre.X + d.X * 4.5f, centre.Y + d.Y * 4.5f},
                                   {centre.X + d.X * 14.5f, centre.Y + d.Y * 14.5f}, 1.25f);
        },
        kAccent, 1.0f, x0, 0, x0 + kKnobWidth, kKnobHeight);
}

TArtCanvas KnobStrip()
{
    TArtCanvas c(kKnobWidth * kKnobFrames, kKnobHeight);
    for (int i = 0; i < kKnobFrames; ++i)
        PaintKnob(c, i * kKnobWidth, kKnobTop, kKnobStartDegrees + kKnobRangeDegrees * i / (kKnobFrames - 1));
    return c;
}

// ---- meter ------------------------------------------------------------------------------------------------------
void PaintMeterFace(TArtCanvas& c, const TFonts& fonts)
{
    const int n = kMeterSize;
    c.Paint([](TVec) { return -1.0f; }, [](TVec p) { return Panel(p.Y + kMeterTop); }, 1.0f, 0, 0, n, n);
    // Bezel and the window with its warm face.
    c.Shadow([&](TVec p) { return RoundRectDistance(p, 1.5f, 2.5f, n - 0.5f, n - 0.5f, 9.0f); }, 2.0f, 0.35f, 0, 0, n,
             n);
    c.Paint([&](TVec p) { return RoundRectDistance(p, 1.0f, 1.0f, n - 1.0f, n - 1.0f, 9.0f); },
            [](TVec p) { return Mix(Rgb(70, 72, 76), Rgb(34, 35, 38), p.Y / kMeterSize); }, 1.0f, 0, 0, n, n);
    c.Paint([&](TVec p) { return RoundRectDistance(p, 8.0f, 8.0f, n - 8.0f, 158.0f, 5.0f); },
            [](TVec p) {
                const float dx = (p.X - kMeterPivotX) / 120.0f, dy = (p.Y - 60.0f) / 160.0f;
                return Mix(Rgb(246, 236, 208), Rgb(222, 206, 168), std::min(1.0f, dx * dx + dy * dy) * 1.4f);
            },
            1.0f, 0, 0, n, n);
    const TVec pivot{kMeterPivotX, kMeterPivotY};
    // The scale arc, heavier over the last 3 dB where a mix bus lives, and its marks.
    auto arc = [&](double fromDb, double toDb, float halfWidth, TRgb colour) {
        const double a0 = MeterAngle(fromDb), a1 = MeterAngle(toDb);
        c.Paint(
            [&](TVec p) {
                const float ring = std::fabs(CircleDistance(p, pivot, kScaleRadius)) - halfWidth;
                const double angle = std::atan2(p.X - pivot.X, pivot.Y - p.Y) * 180.0 / 3.14159265358979323846;
                const double outside = std::max(a0 - angle, angle - a1) * 3.14159265358979323846 / 180.0 * kScaleRadius;
                return std::max(ring, static_cast<float>(outside));
            },
            colour, 1.0f, 0, 0, n, n);
    };
    arc(-20.0, 0.0, 0.6f, kInk);
    arc(-3.0, 0.0, 1.6f, Rgb(200, 62, 40));
    for (const TMark& m : kMeterMarks)
    {
        const TVec d = Direction(MeterAngle(m.Db));
        const float outer = kScaleRadius + (m.Label != nullptr ? 8.0f : 5.0f);
        c.Paint(
            [&](TVec p) {
                return CapsuleDistance(p, {pivot.X + d.X * kScaleRadius, pivot.Y + d.Y * kScaleRadius},
                                       {pivot.X + d.X * outer, pivot.Y + d.Y * outer},
                                       m.Label != nullptr ? 0.75f : 0.5f);
            },
            kInk, 1.0f, 0, 0, n, n);
        if (m.Label != nullptr)
        {
            const float r = kScaleRadius + 14.0f;
            fonts.Regular.DrawCentred(c, m.Label, pivot.X + d.X * r, pivot.Y + d.Y * r + 3.0f, 9.0f, kInk);
        }
    }
    fonts.Bold.DrawCentred(c, "GAIN REDUCTION", kMeterPivotX, 104.0f, 8.5f, kInkSoft, 0.8f);
    fonts.Regular.DrawCentred(c, "dB", kMeterPivotX, 117.0f, 8.5f, kInkSoft);
}

void PaintNeedle(TArtCanvas& c, double levelDb)
{
    const TVec pivot{kMeterPivotX, kMeterPivotY};
    const TVec d = Direction(MeterAngle(levelDb));
    const int n = kMeterSize;
    c.Paint(
        [&](TVec p) {
            return CapsuleDistance(p, {pivot.X - d.X * 5.0f, pivot.Y - d.Y * 5.0f},
                                   {pivot.X + d.X * (kScaleRadius + 6.0f), pivot.Y + d.Y * (kScaleRadius + 6.0f)},
                                   0.9f);
        },
        Rgb(196, 34, 26), 1.0f, 0, 0, n, n);
    // The pivot's housing covers the needle's foot.
    c.Paint([&](TVec p) { return RoundRectDistance(p, 8.0f, 142.0f, n - 8.0f, 158.0f, 3.0f); },
            [](TVec p) { return Mix(Rgb(60, 62, 66), Rgb(30, 31, 34), (p.Y - 142.0f) / 16.0f); }, 1.0f, 0, 0, n, n);
    c.Paint([&](TVec p) { return CircleDistance(p, pivot, 6.0f); }, Rgb(18, 18, 20), 1.0f, 0, 0, n, n);
}

TArtCanvas MeterStrip(const TFonts& fonts)
{
    TArtCanvas face(kMeterSize, kMeterSize);
    PaintMeterFace(face, fonts);
    TArtCanvas c(kMeterSize * kMeterFrames, kMeterSize);
    for (int k = 0; k < kMeterFrames; ++k)
    {
        TArtCanvas frame = face;
        PaintNeedle(frame, FrameLevelDb(k));
        c.Blit(frame, 0, 0, kMeterSize, kMeterSize, k * kMeterSize, 0);
    }
    return c;
}

// ---- ratio buttons ----------------------------------------------------------------------------------------------
void PaintButton(TArtCanvas& c, int x0, const TFonts& fonts, int ratio, bool lit)
{
    const int w = kButtonWidth, h = kButtonHeight;
    c.Paint([](TVec) { return -1.0f; }, [](TVec p) { return Panel(p.Y + kButtonTop); }, 1.0f, x0, 0, x0 + w, h);
    const float l = x0 + 4.0f, r = x0 + w - 4.0f, t = 5.0f, b = h - 4.0f;
    c.Shadow([&](TVec p) { return RoundRectDistance(p, l + 0.5f, t + 1.5f, r + 0.5f, b + 1.5f, 4.0f); }, 1.8f, 0.4f, x0,
             0, x0 + w, h);
    c.Paint([&](TVec p) { return RoundRectDistance(p, l, t, r, b, 4.0f); }, Rgb(120, 116, 108), 1.0f, x0, 0, x0 + w, h);
    c.Paint([&](TVec p) { return RoundRectDistance(p, l + 1.0f, t + 1.0f, r - 1.0f, b - 1.0f, 3.2f); },
            [&](TVec p) { return Mix(Rgb(246, 244, 238), Rgb(206, 202, 193), (p.Y - t) / (b - t)); }, 1.0f, x0, 0,
            x0 + w, h);
    const TVec led{x0 + w / 2.0f, 14.5f};
    if (lit)
        c.Paint([&](TVec p) { return CircleDistance(p, led, 3.6f) / 3.0f; }, Rgb(255, 120, 70), 0.55f, x0, 0, x0 + w,
                h);
    c.Paint([&](TVec p) { return CircleDistance(p, led, 3.6f); }, Rgb(70, 40, 36), 1.0f, x0, 0, x0 + w, h);
    c.Paint([&](TVec p) { return CircleDistance(p, led, 2.8f); },
            [&](TVec p) {
                const float t2 = std::clamp((p.Y - led.Y) / 5.6f + 0.5f, 0.0f, 1.0f);
                return lit ? Mix(Rgb(255, 190, 140), Rgb(236, 64, 30), t2) : Mix(Rgb(120, 62, 54), Rgb(78, 34, 30), t2);
            },
            1.0f, x0, 0, x0 + w, h);
    const std::string text = std::to_string(ratio) + ":1";
    fonts.Bold.DrawCentred(c, text, x0 + w / 2.0f, 36.0f, 11.0f, lit ? kInk : kInkSoft);
}

TArtCanvas ButtonStrip(const TFonts& fonts, int ratio)
{
    TArtCanvas c(2 * kButtonWidth, kButtonHeight);
    PaintButton(c, 0, fonts, ratio, false);
    PaintButton(c, kButtonWidth, fonts, ratio, true);
    return c;
}

// ---- background -------------------------------------------------------------------------------------------------
void PaintScrew(TArtCanvas& c, TVec at)
{
    c.Paint([&](TVec p) { return CircleDistance(p, at, 3.6f); }, Rgb(120, 117, 110), 1.0f, 0, 0, kFormWidth,
            kFormHeight);
    c.Paint([&](TVec p) { return CircleDistance(p, at, 2.9f); },
            [&](TVec p) { return Mix(Rgb(214, 211, 204), Rgb(150, 147, 140), (p.Y - at.Y) / 5.8f + 0.5f); }, 1.0f, 0, 0,
            kFormWidth, kFormHeight);
    c.Paint(
        [&](TVec p) {
            return CapsuleDistance(p, {at.X - 2.0f, at.Y + 1.2f}, {at.X + 2.0f, at.Y - 1.2f}, 0.45f);
        },
        Rgb(90, 88, 84), 1.0f, 0, 0, kFormWidth, kFormHeight);
}

TArtCanvas Background(const TFonts& fonts)
{
    TArtCanvas c(kFormWidth, kFormHeight);
    c.Fill([](TVec p) { return Panel(p.Y); });
    const int all[4] = {0, 0, kFormWidth, kFormHeight};
    auto everywhere = [&](auto&& distance, auto&& colour, float opacity) {
        c.Paint(distance, colour, opacity, all[0], all[1], all[2], all[3]);
    };
    // Frame: a dark outline with a light inner edge, and an accent line along the top.
    everywhere([](TVec p) { return -RoundRectDistance(p, 1.0f, 1.0f, kFormWidth - 1.0f, kFormHeight - 1.0f, 6.0f); },
               kFrameDark, 1.0f);
    everywhere(
        [](TVec p) {
            return std::fabs(RoundRectDistance(p, 2.5f, 2.5f, kFormWidth - 2.5f, kFormHeight - 2.5f, 5.0f)) - 0.5f;
        },
        Rgb(246, 244, 238), 0.7f);
    everywhere([](TVec p) { return CapsuleDistance(p, {16.0f, 10.5f}, {478.0f, 10.5f}, 0.8f); }, kAccent, 1.0f);
    for (TVec at : {TVec{11.0f, 11.0f}, TVec{849.0f, 11.0f}, TVec{11.0f, 175.0f}, TVec{849.0f, 175.0f}})
        PaintScrew(c, at);

    // Knob captions, centred over each knob, and the value windows behind the read-outs (the five knobs'
    // and the ratio's).
    auto valueWindow = [&](int left, int top) {
        const float l = left - 2.0f, t = top - 2.0f;
        const float r = left + kReadoutWidth + 2.0f, b = top + kReadoutHeight + 2.0f;
        everywhere([&](TVec p) { return RoundRectDistance(p, l - 0.5f, t - 0.5f, r + 0.5f, b + 1.0f, 3.0f); },
                   Rgb(255, 255, 252), 0.8f);  // the lower lip catches the light
        everywhere([&](TVec p) { return RoundRectDistance(p, l - 0.5f, t - 0.5f, r + 0.5f, b + 0.2f, 3.0f); },
                   Rgb(128, 124, 116), 1.0f);
        everywhere([&](TVec p) { return RoundRectDistance(p, l + 0.5f, t + 0.5f, r - 0.5f, b - 0.5f, 2.4f); },
                   [&](TVec p) { return Mix(Rgb(222, 219, 208), Rgb(240, 238, 230), (p.Y - t) / (b - t)); }, 1.0f);
    };
    for (int i = 0; i < 5; ++i)
    {
        fonts.Bold.DrawCentred(c, kKnobCaptions[i], kKnobLefts[i] + kKnobWidth / 2.0f, 38.0f, 8.5f, kInk, 0.9f);
        valueWindow(kReadoutLefts[i], kReadoutTop);
    }
    valueWindow(kRatioReadoutLeft, kRatioReadoutTop);
    // The ratio row: a caption and a groove under the five buttons.
    fonts.Bold.DrawCentred(c, "RATIO", 122.0f, 160.0f, 8.5f, kInk, 0.9f);
    everywhere([](TVec p) { return CapsuleDistance(p, {100.0f, 166.0f}, {144.0f, 166.0f}, 0.5f); }, kInkSoft, 1.0f);
    everywhere(
        [&](TVec p) {
            return RoundRectDistance(p, kButtonLeft - 3.0f, kButtonTop + 2.0f, kButtonLeft + 5 * kButtonWidth + 3.0f,
                                     kButtonTop + kButtonHeight - 1.0f, 5.0f);
        },
        Rgb(150, 146, 137), 0.35f);

    // A divider between the controls and the meter, and the meter's recess.
    everywhere(
        [](TVec p) {
            return CapsuleDistance(p, {489.0f, 20.0f}, {489.0f, 166.0f}, 0.5f);
        },
        Rgb(150, 146, 137), 1.0f);
    everywhere(
        [](TVec p) {
            return CapsuleDistance(p, {490.2f, 20.0f}, {490.2f, 166.0f}, 0.5f);
        },
        Rgb(246, 244, 238), 0.8f);
    c.Shadow(
        [](TVec p) {
            return RoundRectDistance(p, kMeterLeft - 1.0f, kMeterTop + 1.0f, kMeterLeft + kMeterSize + 1.0f,
                                     kMeterTop + kMeterSize + 2.0f, 10.0f);
        },
        2.5f, 0.4f, all[0], all[1], all[2], all[3]);

    // The right-hand panel: the name and its line inside (693, 79)-(810, 107), the address inside
    // (679, 160)-(806, 172): the two places a click opens the maker's page.
    fonts.Bold.DrawCentred(c, "SOFT-KNEE", 751.5f, 58.0f, 8.5f, kInkSoft, 1.6f);
    fonts.Bold.DrawCentred(c, "COMPRESSOR", 751.5f, 70.0f, 8.5f, kInkSoft, 1.6f);
    fonts.Bold.DrawCentred(c, "Veltrasonic", 751.5f, 98.0f, 18.0f, kInk);
    everywhere([](TVec p) { return CapsuleDistance(p, {697.0f, 103.5f}, {806.0f, 103.5f}, 0.9f); }, kAccent, 1.0f);
    fonts.Regular.DrawCentred(c, "veltrasonic.example", 742.5f, 169.0f, 9.0f, kInkSoft);
    return c;
}

/** The pictures put together as the editor shows them, for looking at them side by side (not used by the
    plug-in): knobs at a few positions, one ratio button lit with its read-out, the layout label, the needle
    at 6 dB of reduction. */
TArtCanvas Preview(const TArtCanvas& background, const TArtCanvas& knobs, const TArtCanvas& meter,
                   const std::vector<TArtCanvas>& buttons, const TFonts& fonts)
{
    TArtCanvas c = background;
    const int knobFrames[] = {20, 28, 40, 12, 31};
    const char* readouts[] = {"15 ms", "75 ms", "-10 dB", "2 dB", "6 dB"};
    for (int i = 0; i < 5; ++i)
    {
        c.Blit(knobs, knobFrames[i] * kKnobWidth, 0, kKnobWidth, kKnobHeight, kKnobLefts[i], kKnobTop);
        fonts.Regular.DrawCentred(c, readouts[i], kReadoutLefts[i] + kReadoutWidth / 2.0f, kReadoutTop + 11.0f, 9.0f,
                                  Rgb(31, 31, 31));
    }
    for (int i = 0; i < 5; ++i)
        c.Blit(buttons[static_cast<std::size_t>(i)], i == 1 ? kButtonWidth : 0, 0, kButtonWidth, kButtonHeight,
               kButtonLeft + i * kButtonWidth, kButtonTop);
    fonts.Regular.DrawCentred(c, "4:1", kRatioReadoutLeft + kReadoutWidth / 2.0f, kRatioReadoutTop + 11.0f, 9.0f,
                              Rgb(31, 31, 31));
    fonts.Bold.DrawCentred(c, "STEREO", 752.0f, 134.0f, 9.0f, Rgb(80, 80, 80));
    c.Blit(meter, 19 * kMeterSize, 0, kMeterSize, kMeterSize, kMeterLeft, kMeterTop);
    return c;
}

void Write(const std::string& folder, const char* name, const TArtCanvas& c)
{
    const std::string path = folder + "/" + name + ".png";
    const std::vector<std::uint8_t> rgb = c.Rgb8();
    WritePng(path, c.Width(), c.Height(), 3, rgb);
    std::printf("%s: %d x %d\n", path.c_str(), c.Width(), c.Height());
}
}  // namespace

int main(int argc, char** argv)
{
    std::string out, preview, fonts = "/usr/share/fonts/truetype/dejavu";
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--fonts" && i + 1 < argc)
            fonts = argv[++i];
        else if (a == "--preview" && i + 1 < argc)
            out = preview = argv[++i];
        else if (out.empty() && !a.empty() && a[0] != '-')
            out = a;
        else
        {
            std::fprintf(stderr, "usage: ksq_artgen OUT_FOLDER [--fonts FOLDER]\n");
            return 2;
        }
    }
    if (out.empty())
    {
        std::fprintf(stderr, "usage: ksq_artgen OUT_FOLDER [--fonts FOLDER]\n");
        return 2;
    }
    try
    {
        const TFonts f{TArtFont(fonts + "/DejaVuSans.ttf"), TArtFont(fonts + "/DejaVuSans-Bold.ttf")};
        const TArtCanvas background = Background(f), knobs = KnobStrip(), meter = MeterStrip(f);
        std::vector<TArtCanvas> buttons;
        for (int ratio : kRatios)
            buttons.push_back(ButtonStrip(f, ratio));
        if (!preview.empty())
        {
            Write(preview, "Preview", Preview(background, knobs, meter, buttons, f));
            return 0;
        }
        Write(out, "Background", background);
        Write(out, "Knob", knobs);
        Write(out, "VUMeter", meter);
        for (std::size_t i = 0; i < buttons.size(); ++i)
            Write(out, ("Ratio" + std::to_string(kRatios[i]) + "to1").c_str(), buttons[i]);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "ksq_artgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
