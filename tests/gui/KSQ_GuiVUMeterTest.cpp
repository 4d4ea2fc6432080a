#include "gui/KSQ_GuiVUMeter.h"

#include "support/KSQ_GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
// A strip whose column x has the colour (x & 255, x >> 8, 77) (rows alike for horizontal strips) or whose
// row y has (y & 255, y >> 8, 99) for vertical ones: every pixel tells where it came from.
void MakeCoordinateStrip(TBitmap& strip, int width, int height, TGuiStitchKind kind)
{
    strip.SetSize(width, height);
    for (int y = 0; y < height; ++y)
    {
        std::uint8_t* row = strip.ScanLine(y);
        for (int x = 0; x < width; ++x)
        {
            const int v = kind == skHorizontal ? x : y;
            row[3 * x + 0] = kind == skHorizontal ? 77 : 99;  // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(v & 255);
        }
    }
    strip.Changed();
}

int SourceOf(TColor c)
{
    return RedOf(c) | (GreenOf(c) << 8);
}

class TGuiVUMeterTest : public TGuiFormTest
{
protected:
    // The editor's meter: 45 frames of 177 x 177 side by side.
    TGuiVUMeter& PlaceMeter(TGuiStitchKind kind = skHorizontal)
    {
        TGuiVUMeter& meter = Place<TGuiVUMeter>(5, 5, 10, 10);
        meter.SetStitchKind(kind);
        meter.SetNumGlyphs(45);
        TBitmap strip;
        MakeCoordinateStrip(strip, kind == skHorizontal ? 7965 : 177, kind == skHorizontal ? 177 : 7965, kind);
        meter.SetVUMeterBitmap(strip);
        return meter;
    }
};

TEST_F(TGuiVUMeterTest, IndexIsStoredUpToTheCountAndShownUpToTheLastFrame)
{
    TGuiVUMeter& meter = PlaceMeter();
    EXPECT_EQ(meter.Width(), 177);  // one frame, from setting the strip
    EXPECT_EQ(meter.Height(), 177);
    struct TCase
    {
        const char* Name;
        int Index, Stored, Shown;
    };
    const TCase cases[] = {
        {"First", 0, 0, 0},    {"Third", 3, 3, 3},         {"Last", 44, 44, 44},
        {"Count", 45, 45, 44}, {"FarAbove", 1000, 45, 44}, {"Negative", -3, 0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        meter.SetGlyphIndex(c.Index);
        EXPECT_EQ(meter.GlyphIndex(), c.Stored);
        meter.Repaint();
        EXPECT_EQ(meter.LastGlyph(), c.Shown);
        EXPECT_EQ(SourceOf(meter.Buffer().Pixel(0, 0)), c.Shown * 177);
        EXPECT_EQ(SourceOf(meter.Buffer().Pixel(176, 176)), c.Shown * 177 + 176);
    }
}

TEST_F(TGuiVUMeterTest, FrameThreeComesFromColumns531To707)
{
    for (TGuiStitchKind kind : {skHorizontal, skVertical})
    {
        SCOPED_TRACE(kind == skHorizontal ? "horizontal" : "vertical");
        TGuiVUMeter& meter = PlaceMeter(kind);
        meter.SetGlyphIndex(3);
        meter.Repaint();
        EXPECT_EQ(SourceOf(meter.Buffer().Pixel(0, 0)), 531);
        EXPECT_EQ(SourceOf(meter.Buffer().Pixel(176, 176)), 707);
        EXPECT_EQ(SourceOf(Backend.PresentedPixel(*Form, 5 + 176, 5 + 176)), 707);
        TComponent::Free(&meter);
    }
}

TEST_F(TGuiVUMeterTest, AnUnchangedIndexNeitherRepaintsNorCopiesAFrame)
{
    TGuiVUMeter& meter = PlaceMeter();
    meter.SetGlyphIndex(5);
    Backend.ProcessMessages();
    int paints = 0;
    auto onPaint = [&](TObject*) { ++paints; };
    meter.OnPaint = TObjectNotifyEvent::FromCallable(&onPaint);

    meter.SetGlyphIndex(5);
    EXPECT_TRUE(Form->InvalidRect().IsEmpty());

    // Pixel-row writes without Changed() stay unseen: a repaint of the same frame copies nothing.
    meter.VUMeterBitmap().ScanLine(0)[3 * 5 * 177 + 2] = 0xFF;
    meter.Repaint();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(SourceOf(meter.Buffer().Pixel(0, 0)), 5 * 177);

    // A reported change of the contents forgets the cached frame.
    meter.VUMeterBitmap().Changed();
    EXPECT_EQ(meter.LastGlyph(), -1);
    Backend.ProcessMessages();
    EXPECT_EQ(RedOf(meter.Buffer().Pixel(0, 0)), 0xFF);
    EXPECT_EQ(paints, 2);
}

TEST_F(TGuiVUMeterTest, CountLayoutAndSizeChangesForgetTheCachedFrame)
{
    TGuiVUMeter& meter = PlaceMeter();
    meter.SetGlyphIndex(2);
    meter.Repaint();
    ASSERT_EQ(meter.LastGlyph(), 2);

    meter.SetBounds(meter.Left(), meter.Top(), 120, 90);  // a resized buffer holds no frame any more
    EXPECT_EQ(meter.LastGlyph(), -1);
    Backend.ProcessMessages();
    EXPECT_EQ(SourceOf(meter.Buffer().Pixel(0, 0)), 2 * 177);  // the frame, stretched onto 120 x 90
    EXPECT_EQ(meter.Buffer().Pixel(119, 89) & 0xFF0000, TColor{77} << 16);

    meter.SetNumGlyphs(15);  // frames of 531 x 177; also sizes the control to one
    EXPECT_EQ(meter.LastGlyph(), -1);
    EXPECT_EQ(meter.Width(), 531);
    meter.Repaint();
    EXPECT_EQ(SourceOf(meter.Buffer().Pixel(0, 0)), 2 * 531);

    meter.SetStitchKind(skVertical);
    EXPECT_EQ(meter.LastGlyph(), -1);
    EXPECT_EQ(meter.Width(), 7965);
    EXPECT_EQ(meter.Height(), 11);  // 177 div 15
}

TEST_F(TGuiVUMeterTest, CountsBelowOneAreIgnoredAndAutoSizeWaitsForItsSwitch)
{
    TGuiVUMeter& meter = PlaceMeter();
    for (int bad : {0, -1})
        meter.SetNumGlyphs(bad);
    EXPECT_EQ(meter.NumGlyphs(), 45);
    meter.SetBounds(5, 5, 50, 40);
    meter.VUMeterBitmap().Canvas().Brush().Color = clRed;
    meter.VUMeterBitmap().Canvas().FillRect(TRect{0, 0, 10, 10});  // contents only: no resize
    EXPECT_EQ(meter.Width(), 50);
    meter.SetAutoSize(true);
    EXPECT_EQ(meter.Width(), 177);
    EXPECT_EQ(meter.Height(), 177);
}

TEST_F(TGuiVUMeterTest, AnEmptyStripPaintsWithoutError)
{
    TGuiVUMeter& meter = Place<TGuiVUMeter>(0, 0, 20, 20);
    meter.SetGlyphIndex(1);
    const int before = ReportedErrors();
    meter.Repaint();
    meter.SetBounds(0, 0, 0, 0);
    meter.Repaint();
    EXPECT_EQ(ReportedErrors(), before);
}
}  // namespace
