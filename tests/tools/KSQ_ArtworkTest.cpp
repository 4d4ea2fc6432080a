// The editor's committed pictures (src/gui/pictures, made by tools/artgen), decoded by the plug-in's own
// PNG decoder and looked at: sizes and frame geometry, the knob pointer's angle in every frame, the meter's
// needle against the printed scale through the frame table the editor uses, the buttons' unlit and lit
// frames, and something drawn where the editor's clickable logo and credit line are.
#include "platform/KSQ_PngImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef KSQ_PICTURE_DIR
#error "KSQ_PICTURE_DIR must name the folder of the editor's pictures"
#endif

namespace {
constexpr double kPi = 3.14159265358979323846;

struct TPixel
{
    int R, G, B;
};

class TPicture
{
public:
    explicit TPicture(const std::string& name)
    {
        std::ifstream in(std::string(KSQ_PICTURE_DIR) + "/" + name + ".png", std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FPicture = DecodePng(bytes);
    }
    int Width() const { return FPicture.Width; }
    int Height() const { return FPicture.Height; }
    int Channels() const { return FPicture.Channels; }
    TPixel At(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * FPicture.Width + x) * FPicture.Channels;
        return {FPicture.Pixels[i], FPicture.Pixels[i + 1], FPicture.Pixels[i + 2]};
    }

private:
    TPngPicture FPicture;
};

/** Degrees clockwise from straight up of (dx, dy) in picture coordinates (y down), in [0, 360). */
double AngleFromTop(double dx, double dy)
{
    const double a = std::atan2(dx, -dy) * 180.0 / kPi;
    return a < 0.0 ? a + 360.0 : a;
}

double AngleDifference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0)
        d -= 360.0;
    if (d < -180.0)
        d += 360.0;
    return d;
}

/** The mean direction of the pixels that pass `select` within [r0, r1] of the centre of the frame at
    x0; NaN when there are none. */
template <typename TSelect>
double MeanAngle(const TPicture& p, int x0, int w, double cx, double cy, double r0, double r1, TSelect select)
{
    double sx = 0.0, sy = 0.0;
    int n = 0;
    for (int y = 0; y < p.Height(); ++y)
        for (int x = x0; x < x0 + w; ++x)
        {
            const double dx = x + 0.5 - (x0 + cx), dy = y + 0.5 - cy;
            const double r = std::hypot(dx, dy);
            if (r < r0 || r > r1 || !select(p.At(x, y)))
                continue;
            sx += dx / r;
            sy += dy / r;
            ++n;
        }
    return n == 0 ? std::nan("") : AngleFromTop(sx, sy);
}

TEST(EditorArtwork, SizesAndFrameGeometry)
{
    struct TCase
    {
        const char* Name;
        int Width, Height;
    };
    const TCase cases[] = {{"Background", 860, 186}, {"Knob", 63 * 60, 46}, {"VUMeter", 45 * 177, 177},
                           {"Ratio2to1", 90, 50},    {"Ratio4to1", 90, 50}, {"Ratio8to1", 90, 50},
                           {"Ratio12to1", 90, 50},   {"Ratio20to1", 90, 50}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const TPicture p(c.Name);
        EXPECT_EQ(p.Width(), c.Width);
        EXPECT_EQ(p.Height(), c.Height);
        EXPECT_EQ(p.Channels(), 3);  // 8-bit RGB, no alpha
    }
}

// Frame i has its pointer at 225 + 270 i / 62 degrees clockwise from the top: lower left, top, lower right.
TEST(EditorArtwork, KnobPointerTurnsThroughTheTravel)
{
    const TPicture knob("Knob");
    auto pointer = [](TPixel c) { return c.R > 180 && c.G > 50 && c.G < 130 && c.B < 90; };  // the accent colour
    for (int i = 0; i < 63; ++i)
    {
        const double angle = MeanAngle(knob, i * 60, 60, 30.0, 23.0, 5.0, 15.0, pointer);
        ASSERT_FALSE(std::isnan(angle)) << "no pointer in frame " << i;
        EXPECT_NEAR(AngleDifference(angle, 225.0 + 270.0 * i / 62.0), 0.0, 3.0) << "frame " << i;
    }
}

/** The frame the editor shows for a smoothed gain reduction v (dB), as its table picks it. */
int MeterFrame(double v)
{
    if (std::isnan(v) || v < -20.0)
        return 0;
    if (v < -9.7)
        return static_cast<int>(std::nearbyint(v + 20.0));
    if (v < -6.2)
        return static_cast<int>(std::nearbyint(1.66 * v + 27.66));
    const double limits[] = {-5.9, -5.5, -5.3, -5.1, -4.8, -4.6, -4.2, -3.9, -3.6, -3.2, -2.9, -2.7, -2.5,
                             -2.3, -2.1, -1.9, -1.7, -1.5, -1.3, -1.1, -0.9, -0.7, -0.5, -0.3, -0.1, -0.05};
    for (int k = 0; k < 26; ++k)
        if (v < limits[k])
            return 19 + k;
    return 44;  // 45 in the table: the meter shows its last frame
}

// Every frame's needle stands further right than the one before, from 20 dB of reduction to rest; each
// printed mark of the scale has, in the frame the table picks for that level, the needle on it within half
// the table's interval there.
TEST(EditorArtwork, MeterNeedleFollowsTheFrameTableOverThePrintedScale)
{
    const TPicture meter("VUMeter");
    const double cx = 88.5, cy = 150.0;
    auto needle = [](TPixel c) { return c.R > 150 && c.R - c.G > 80 && c.R - c.B > 80; };
    auto ink = [](TPixel c) { return c.R < 120 && c.G < 120 && c.B < 120; };
    std::vector<double> angles;
    for (int k = 0; k < 45; ++k)
    {
        const double a = MeanAngle(meter, k * 177, 177, cx, cy, 25.0, 70.0, needle);
        ASSERT_FALSE(std::isnan(a)) << "no needle in frame " << k;
        angles.push_back(AngleDifference(a, 0.0));
        if (k > 0)
        {
            EXPECT_GT(angles[k], angles[k - 1]) << "frame " << k;
        }
    }
    // The marks: dark ticks outside the arc, found by walking a ring of frame 15, whose needle stands between
    // two marks.
    std::vector<double> marks;
    bool inMark = false;
    double sum = 0.0;
    int count = 0;
    for (double a = -60.0; a <= 60.0; a += 0.1)
    {
        const double r = 91.0;
        const int x = static_cast<int>(15 * 177 + cx + r * std::sin(a * kPi / 180.0));
        const int y = static_cast<int>(cy - r * std::cos(a * kPi / 180.0));
        const bool dark = ink(meter.At(x, y));
        if (dark)
        {
            sum += a;
            ++count;
        }
        if (inMark && !dark)
        {
            marks.push_back(sum / count);
            sum = 0.0;
            count = 0;
        }
        inMark = dark;
    }
    const double printed[] = {-20, -15, -10, -8, -6, -5, -4, -3, -2, -1, 0};
    ASSERT_EQ(marks.size(), std::size(printed));
    for (std::size_t m = 0; m < marks.size(); ++m)
    {
        SCOPED_TRACE("mark " + std::to_string(printed[m]) + " dB");
        const int k = MeterFrame(printed[m]);
        // Half the interval, in angle: a quarter of the span to the neighbouring frames' needles.
        const double lo = angles[static_cast<std::size_t>(k > 0 ? k - 1 : k)];
        const double hi = angles[static_cast<std::size_t>(k < 44 ? k + 1 : k)];
        const double half = std::max((hi - lo) / 4.0, 0.5);
        EXPECT_NEAR(angles[static_cast<std::size_t>(k)], marks[m], half + 0.7) << "frame " << k;
    }
}

TEST(EditorArtwork, RatioButtonsUnlitThenLit)
{
    for (const char* name : {"Ratio2to1", "Ratio4to1", "Ratio8to1", "Ratio12to1", "Ratio20to1"})
    {
        SCOPED_TRACE(name);
        const TPicture p(name);
        auto glowing = [](TPixel c) { return c.R > 230 && c.G > 60 && c.B < 120; };
        int unlit = 0, lit = 0;
        for (int y = 5; y < 25; ++y)
            for (int x = 10; x < 35; ++x)
            {
                unlit += glowing(p.At(x, y));
                lit += glowing(p.At(45 + x, y));
            }
        EXPECT_EQ(unlit, 0);
        EXPECT_GT(lit, 10);
    }
}

TEST(EditorArtwork, LogoAndCreditLineWhereTheEditorTakesClicks)
{
    const TPicture bg("Background");
    auto darkPixels = [&](int l, int t, int r, int b) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
            {
                const TPixel c = bg.At(x, y);
                n += c.R + c.G + c.B < 3 * 140;
            }
        return n;
    };
    EXPECT_GT(darkPixels(693, 79, 810, 107), 100);  // the logo
    EXPECT_GT(darkPixels(679, 160, 806, 172), 30);  // the credit line
}

// Behind each read-out (the five knobs' at 105, the ratio's right of the buttons) a light value window
// with a darker rim; where the layout label goes, plain panel for its text.
TEST(EditorArtwork, ValueWindowsBehindTheReadOutsAndRoomForTheLayoutLabel)
{
    const TPicture bg("Background");
    struct TCase
    {
        const char* Name;
        int Left, Top;  // the read-out label's 54 x 15 rectangle
    };
    const TCase cases[] = {{"Attack", 87, 105}, {"Release", 167, 105}, {"Threshold", 246, 105},
                           {"Knee", 327, 105},  {"Output", 407, 105},  {"Ratio", 412, 149}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        int darkInside = 0;
        for (int y = c.Top; y < c.Top + 15; ++y)
            for (int x = c.Left; x < c.Left + 54; ++x)
            {
                const TPixel p = bg.At(x, y);
                darkInside += std::min({p.R, p.G, p.B}) < 200;
            }
        EXPECT_EQ(darkInside, 0);
        const TPixel rims[] = {bg.At(c.Left - 2, c.Top + 7), bg.At(c.Left + 55, c.Top + 7),
                               bg.At(c.Left + 27, c.Top - 2)};
        for (TPixel rim : rims)
            EXPECT_LT(rim.R + rim.G + rim.B, 3 * 185);
    }
    int marks = 0;
    for (int y = 124; y < 137; ++y)
        for (int x = 712; x < 792; ++x)
        {
            const TPixel p = bg.At(x, y);
            marks += p.R + p.G + p.B < 3 * 180;
        }
    EXPECT_EQ(marks, 0);
}
}  // namespace
