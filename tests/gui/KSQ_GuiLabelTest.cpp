/*
 * Checks a label control by its pixels: the contents of its buffer are compared with the same
 * caption drawn directly on a bitmap, with the striped form behind it, or against simple colour
 * counts. The fixture places a small white label and supplies the reference drawing and the text
 * measuring. A test then sets properties, calls Repaint and reads Buffer(), in that order. Two
 * further tests look at when drawing happens: which setters invalidate the form, and what the
 * buffer keeps while the label is loading.
 */
#include "gui/KSQ_GuiLabel.h"

#include "support/KSQ_GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {
constexpr TColor kReadoutGrey = RGBColor(31, 31, 31);

// Light vertical stripes, three pixels wide, as the form's background.
TColor StripeAt(int x)
{
    // Integer division groups the columns in threes: x 0 to 2 give the first colour, 3 to 5 the
    // second, 6 to 8 the first again.
    return (x / 3) % 2 == 0 ? RGBColor(250, 240, 200) : RGBColor(200, 230, 250);
}

// The weights add up to 256, so the shift by 8 keeps the result within 0 to 255: white gives 255
// and the read-out grey 31.
int Luminance(TColor c)
{
    return (RedOf(c) * 77 + GreenOf(c) * 150 + BlueOf(c) * 29) >> 8;
}

class TGuiLabelTest : public TGuiFormTest
{
protected:
    void SetUp() override
    {
        TGuiFormTest::SetUp();
        Form->OnPaint = TObjectNotifyEvent::FromCallable(&PaintStripes);
    }

    // A read-out like the editor's: 7 pt dark grey text.
    TGuiLabel& PlaceLabel(int left, int top, int width, int height, const std::string& caption)
    {
        TGuiLabel& label = Place<TGuiLabel>(left, top, width, height);
        // Tests find glyph pixels by comparing with clWhite, so the text colour must differ from
        // it.
        label.SetColor(clWhite);
        label.Font().SetSize(7);
        label.Font().SetColor(kReadoutGrey);
        label.SetCaption(caption);
        return label;
    }

    // The caption drawn the plain way at an anchor into a bitmap of the label's colour.
    static void RenderReference(TBitmap& out, const TGuiLabel& label, int width, int height, int x, int factor = 1,
                                TPixelFormat format = TPixelFormat::pf24bit)
    {
        out.SetPixelFormat(format);
        out.SetSize(width, height);
        TCanvas& canvas = out.Canvas();
        canvas.Brush().Color = label.Color();
        canvas.FillRect(out.BoundsRect());
        canvas.Font().Assign(label.Font());
        // Assign comes first because it would overwrite the size. The factor enlarges the font,
        // not the pixels: 7 pt at factor 3 is drawn at 21 pt.
        canvas.Font().SetSize(label.Font().Size() * factor);
        // The background is already filled, so a clear brush lets TextOut add just the glyphs.
        canvas.Brush().Style = TBrushStyle::bsClear;
        canvas.TextOut(x, 0, label.Caption());
    }

    // Measures at the enlarged font size, since the width at factor 3 need not be exactly three
    // times the width at factor 1. A 1x1 bitmap is enough because nothing is drawn.
    static int TextWidthAt(const TGuiLabel& label, int factor)
    {
        TBitmap scratch(1, 1);
        scratch.Canvas().Font().Assign(label.Font());
        scratch.Canvas().Font().SetSize(label.Font().Size() * factor);
        return scratch.Canvas().TextWidth(label.Caption());
    }

    // SetUp hands the form the address of this member, so it must stay alive for as long as the
    // form can paint.
    std::function<void(TObject*)> PaintStripes = [this](TObject*) {
        for (int x = 0; x < kFormWidth; ++x)
        {
            Form->Canvas().Brush().Color = StripeAt(x);
            Form->Canvas().FillRect(TRect{x, 0, x + 1, kFormHeight});
        }
    };
};

TEST_F(TGuiLabelTest, TransparentAntialiasedTextDarkensOnlyItsGlyphs)
{
    TGuiLabel& label = PlaceLabel(17, 105, 54, 15, "-10 dB");
    label.SetAlignment(taCenter);
    label.SetAntiAlias(gaaLinear3x);
    label.SetTransparent(true);
    label.Repaint();

    // Where the glyphs are: the bounding box of a plain 3x render, brought back to label pixels.
    TBitmap reference;
    // Centres in the 162 pixel wide render; a caption 100 pixels wide would start at (162 - 100) /
    // 2 = 31.
    const int anchor3 = (3 * 54 - TextWidthAt(label, 3)) / 2;
    RenderReference(reference, label, 3 * 54, 3 * 15, anchor3, 3);
    // The starting values are inverted, so a render without glyph pixels leaves right below left
    // and stops at the assertion after the loop.
    int left = 3 * 54, right = -1, bottom = -1;
    for (int y = 0; y < reference.Height(); ++y)
        for (int x = 0; x < reference.Width(); ++x)
            if (reference.Pixel(x, y) != clWhite)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    // Dividing by 3 rounds outwards on both sides: columns 61 to 100 become 20 up to, but not
    // including, 34. The top stays at 0, so rows above the glyphs are not held to the background
    // colour.
    const TRect glyphs{left / 3, 0, right / 3 + 1, bottom / 3 + 1};

    const TBitmap& b = label.Buffer();
    int darkest = 255, away = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
        {
            const TColor beneath = StripeAt(label.Left() + x);
            if (glyphs.Contains({x, y}))
                darkest = std::min(darkest, Luminance(b.Pixel(x, y)));
            else
            {
                ++away;
                ASSERT_EQ(b.Pixel(x, y), beneath) << "x " << x << " y " << y;
            }
        }
    // Guards against a box that covers the whole label, which would leave the background
    // comparison with nothing to check.
    EXPECT_GT(away, 0);
    // The stripes have luminance 238 and 223, so some glyph pixel must fall below 111 to pass both
    // limits.
    EXPECT_LT(darkest, Luminance(StripeAt(0)) / 2);
    EXPECT_LT(darkest, Luminance(StripeAt(3)) / 2);
    // The label's last pixel, at 53,14, is also read from what the backend presents, not just from
    // the buffer.
    EXPECT_EQ(Backend.PresentedPixel(*Form, label.Left() + 53, label.Top() + 14), StripeAt(label.Left() + 53));
}

TEST_F(TGuiLabelTest, ThreeTimesRenderIsAveragedDown)
{
    TGuiLabel& label = PlaceLabel(0, 0, 54, 15, "15 ms");
    label.SetAntiAlias(gaaLinear3x);
    label.Repaint();
    TBitmap reference;
    RenderReference(reference, label, 3 * 54, 3 * 15, 0, 3, TPixelFormat::pf32bit);
    TBufferedGraphicControl::Downsample3xBitmap(reference);
    bool blended = false;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 54; ++x)
        {
            const TColor c = label.Buffer().Pixel(x, y);
            ASSERT_EQ(c, reference.Pixel(x, y)) << "x " << x << " y " << y;
            // Two blank images would match as well; a colour that is neither background nor text
            // shows that glyph edges were mixed.
            blended = blended || (c != clWhite && c != kReadoutGrey);
        }
    EXPECT_TRUE(blended);
}

TEST_F(TGuiLabelTest, AlignmentPlacesTheCaptionAndWideCaptionsAreCutOnBothSides)
{
    struct TCase
    {
        const char* Name;
        TGuiTextAlignment Alignment;
        int Width;
        const char* Caption;
    };
    const TCase cases[] = {
        {"Left", taLeftJustify, 54, "1.5 s"},
        {"Right", taRightJustify, 54, "1.5 s"},
        {"Centre", taCenter, 54, "1.5 s"},
        {"CentredWiderThanLabel", taCenter, 30, "Wide caption MWMW"},
        {"RightWiderThanLabel", taRightJustify, 30, "Wide caption MWMW"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiLabel& label = PlaceLabel(10, 200, c.Width, 15, c.Caption);
        label.SetAlignment(c.Alignment);
        label.Repaint();
        // With a 90 pixel caption in a 30 pixel label, centring gives anchor -30 and cuts 30
        // pixels on each side, while right alignment gives -60 and cuts on the left alone.
        const int textWidth = TextWidthAt(label, 1);
        const int anchor = c.Alignment == taLeftJustify    ? 0
                           : c.Alignment == taRightJustify ? c.Width - textWidth
                                                           : (c.Width - textWidth) / 2;
        if (textWidth > c.Width && c.Alignment == taCenter)
        {
            EXPECT_LT(anchor, 0);                    // cut on the left
            EXPECT_GT(anchor + textWidth, c.Width);  // and on the right
        }
        // The whole caption drawn on a wide bitmap; the label shows the window of it at its anchor.
        const int pad = 100;
        TBitmap reference;
        // Label column x is reference column pad + x - anchor: with anchor -30, column 0 reads
        // 130, which is 30 pixels into the caption. The padding exceeds the widest label, so a
        // positive anchor still reads inside the bitmap.
        RenderReference(reference, label, textWidth + 2 * pad, 15, pad);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < c.Width; ++x)
                ASSERT_EQ(label.Buffer().Pixel(x, y), reference.Pixel(pad + x - anchor, y)) << "x " << x << " y " << y;
        TComponent::Free(&label);
    }
}

TEST_F(TGuiLabelTest, ShadowIsDrawnAtItsOffsetUnderTheText)
{
    TGuiLabel& label = PlaceLabel(0, 0, 54, 15, "6.5 dB");
    label.Font().SetColor(RGBColor(180, 180, 180));
    // Repaints before counting, so each call sees the current shadow settings. Just exact black
    // counts, which the light grey text cannot supply.
    auto countBlack = [&] {
        label.Repaint();
        int black = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 54; ++x)
                black += label.Buffer().Pixel(x, y) == clBlack;
        return black;
    };
    EXPECT_EQ(countBlack(), 0);
    TGUIShadow shadow;
    shadow.SetVisible(true);
    shadow.SetOffset({2, 1});
    label.SetShadow(shadow);
    EXPECT_TRUE(label.Shadow().Visible());
    EXPECT_GT(countBlack(), 0);

    // Every shadow pixel not covered by the text sits where the text would be, moved by the offset.
    TBitmap text;
    RenderReference(text, label, 54, 15, 0);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 54; ++x)
        {
            // With offset 2,1 a black pixel at 10,6 needs text at 8,5. The check runs one way: it
            // does not demand a shadow for every text pixel.
            if (label.Buffer().Pixel(x, y) == clBlack)
            {
                EXPECT_NE(text.Pixel(x - 2, y - 1), clWhite) << "x " << x << " y " << y;
            }
        }
}

TEST_F(TGuiLabelTest, OnlyChangedPropertiesRepaint)
{
    TGuiLabel& label = PlaceLabel(0, 0, 54, 15, "-10 dB");
    // Works off the repaint left by placing the label, so that InvalidRect starts empty. The
    // setters that follow repeat values already in force.
    Backend.ProcessMessages();
    label.SetCaption("-10 dB");
    label.SetAlignment(taLeftJustify);
    label.SetAntiAlias(gaaNone);
    label.SetTransparent(false);
    label.Shadow().SetColor(clBlack);
    EXPECT_TRUE(Form->InvalidRect().IsEmpty());
    label.SetCaption("-11 dB");
    EXPECT_FALSE(Form->InvalidRect().IsEmpty());
    // Cleared again, otherwise the area left by the caption change would hide whether the shadow
    // colour invalidates by itself.
    Backend.ProcessMessages();
    label.Shadow().SetColor(clRed);
    EXPECT_FALSE(Form->InvalidRect().IsEmpty());
}

TEST_F(TGuiLabelTest, NothingIsRenderedWhileLoading)
{
    TGuiLabel& label = PlaceLabel(0, 0, 54, 15, "");
    // Fills the buffer with plain white, the state that must survive the Repaint made during
    // loading.
    label.Repaint();
    label.BeginLoading();
    label.SetCaption("-10 dB");
    label.Repaint();
    for (int x = 0; x < 54; ++x)
        ASSERT_EQ(label.Buffer().Pixel(x, 5), clWhite);
    label.EndLoading();
    label.Repaint();
    bool dark = false;
    // An exact match with the font colour works here because antialiasing has not been switched
    // on.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 54; ++x)
            dark = dark || label.Buffer().Pixel(x, y) == kReadoutGrey;
    EXPECT_TRUE(dark);
}

TEST_F(TGuiLabelTest, EveryModeRendersWithoutError)
{
    const int before = ReportedErrors();
    for (TGuiAntiAlias mode : {gaaNone, gaaLinear2x, gaaLinear3x, gaaLinear4x, gaaLinear8x, gaaLinear16x})
        for (bool transparent : {false, true})
        {
            SCOPED_TRACE(int(mode));
            // The hex escape stops at the s because that is no hex digit; a following letter from
            // a to f would be read as part of it.
            TGuiLabel& label = PlaceLabel(3, 3, 54, 15, "10 \xB5s");
            label.SetAntiAlias(mode);
            label.SetTransparent(transparent);
            label.Repaint();
            EXPECT_EQ(ReportedErrors(), before);
            int dark = 0;
            // White and both stripes have a luminance above 180, so the count rises just for
            // pixels darkened by text.
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 54; ++x)
                    dark += Luminance(label.Buffer().Pixel(x, y)) < 180;
            EXPECT_GT(dark, 0);
            TComponent::Free(&label);
        }
}
}  // namespace
