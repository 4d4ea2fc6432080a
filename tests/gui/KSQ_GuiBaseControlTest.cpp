/*
 * Drives the buffered base control, its bitmap resampling and the shadow settings, mostly through
 * a test form and backend. A probe control counts its buffer updates and logs its drags; the tests
 * send mouse events, pump messages or advance the time, then read presented pixels and the probe's
 * records. Events sent through the backend use form coordinates, while the control sees its own,
 * and a control placed later lies above earlier ones. The resampling tests compare bitmaps byte by
 * byte, and the shadow test counts change notifications.
 */
#include "gui/KSQ_GuiBaseControl.h"

#include "support/KSQ_GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {
// A mouse-aware control that fills its buffer with one colour, or copies what lies beneath it, and
// records its drags.
class TProbeControl : public TCustomGuiBaseAntialiasedControl
{
public:
    using TCustomGuiBaseAntialiasedControl::TCustomGuiBaseAntialiasedControl;

    // Used only while CopyParent is false. Assigning it requests no repaint; the colour shows
    // after the next update.
    TColor Fill = clRed;
    bool CopyParent = false;
    // Runs inside UpdateBuffer before anything is drawn, so a test can look at the state during a
    // paint or throw from within it.
    std::function<void(TProbeControl&)> DuringUpdate;
    int Updates = 0;
    int CopyUpdates = 0;  // paints into another control's copy of what lies beneath it
    // One text per drag, such as "left from 7,7 to 20,20", in the control's own coordinates.
    std::vector<std::string> Drags;

    // Sets the protected flag that marks a redraw as pending for the timer.
    void SetMustRedraw() { FTimerMustRedraw = true; }

protected:
    void UpdateBuffer() override
    {
        // Both counters rise before the hook runs, so the hook sees its own update counted and an
        // update that throws counts too.
        ++Updates;
        if (PaintingCopy)
            ++CopyUpdates;
        if (DuringUpdate)
            DuringUpdate(*this);
        TCanvas& canvas = FBuffer->Canvas();
        if (CopyParent)
            CopyParentImage(canvas);
        else
        {
            canvas.Brush().Color = Fill;
            canvas.FillRect(TRect{0, 0, FBuffer->Width(), FBuffer->Height()});
        }
    }
    void DragMouseMoveLeft(TShiftState shift, int x, int y) override
    {
        // Logged before the base method runs, so the entry holds the previous position as it was
        // when the drag arrived.
        Record("left", x, y);
        TCustomGuiBaseAntialiasedControl::DragMouseMoveLeft(shift, x, y);
    }
    void DragMouseMoveMiddle(TShiftState shift, int x, int y) override
    {
        Record("middle", x, y);
        TCustomGuiBaseAntialiasedControl::DragMouseMoveMiddle(shift, x, y);
    }
    void DragMouseMoveRight(TShiftState shift, int x, int y) override
    {
        Record("right", x, y);
        TCustomGuiBaseAntialiasedControl::DragMouseMoveRight(shift, x, y);
    }

private:
    void Record(const char* button, int x, int y)
    {
        // MouseState still holds the position of the event before this one; x and y are the new
        // position.
        Drags.push_back(std::string(button) + " from " + std::to_string(MouseState().LastEventX) + "," +
                        std::to_string(MouseState().LastEventY) + " to " + std::to_string(x) + "," + std::to_string(y));
    }
};

using TGuiBaseControlTest = TGuiFormTest;

TEST_F(TGuiBaseControlTest, EveryPaintRedrawsTheBufferCopiesItAndThenRaisesOnPaint)
{
    TProbeControl& probe = Place<TProbeControl>(10, 20, 30, 40);
    int paints = 0;
    // -1 can't be an update count, so it shows whether OnPaint ran at all; 1 shows that it ran
    // after the buffer update.
    int updatesSeenByOnPaint = -1;
    auto onPaint = [&](TObject* sender) {
        EXPECT_EQ(sender, &probe);
        ++paints;
        updatesSeenByOnPaint = probe.Updates;
    };
    // The callable is handed over by address, so it is a named local that lives through every
    // paint of the test.
    probe.OnPaint = TObjectNotifyEvent::FromCallable(&onPaint);

    PaintAll();
    EXPECT_EQ(probe.Updates, 1);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(updatesSeenByOnPaint, 1);
    // The control covers columns 10..39 and rows 20..59. Its first and last pixels are red, and
    // one step further right or down shows the white form.
    EXPECT_EQ(Backend.PresentedPixel(*Form, 10, 20), clRed);
    EXPECT_EQ(Backend.PresentedPixel(*Form, 39, 59), clRed);
    EXPECT_EQ(Backend.PresentedPixel(*Form, 40, 59), clWhite);
    EXPECT_EQ(Backend.PresentedPixel(*Form, 39, 60), clWhite);

    probe.Fill = clBlue;
    PaintAll();
    EXPECT_EQ(probe.Updates, 2);
    EXPECT_EQ(Backend.PresentedPixel(*Form, 25, 40), clBlue);
}

TEST_F(TGuiBaseControlTest, BufferFollowsPositiveSizesOnly)
{
    TProbeControl& probe = Place<TProbeControl>(0, 0, 30, 40);
    EXPECT_EQ(probe.Buffer().Width(), 30);
    EXPECT_EQ(probe.Buffer().Height(), 40);
    // A size that isn't positive leaves the old 30 by 40 buffer in place.
    probe.SetBounds(0, 0, 0, 40);
    EXPECT_EQ(probe.Buffer().Width(), 30);
    // The width of 50 is valid by itself, but with a negative height neither dimension is taken
    // over.
    probe.SetBounds(0, 0, 50, -3);
    EXPECT_EQ(probe.Buffer().Width(), 30);
    EXPECT_EQ(probe.Buffer().Height(), 40);
    // Handles the paints still pending from the earlier size changes, so that the count below
    // rises only through the new size.
    Backend.ProcessMessages();
    const int before = probe.Updates;
    probe.SetBounds(0, 0, 50, 60);
    EXPECT_EQ(probe.Buffer().Width(), 50);
    EXPECT_EQ(probe.Buffer().Height(), 60);
    Backend.ProcessMessages();
    EXPECT_GT(probe.Updates, before);
    EXPECT_EQ(Backend.PresentedPixel(*Form, 49, 59), clRed);
}

TEST_F(TGuiBaseControlTest, CopyParentImageShowsBackgroundAndOverlappingSiblingsBelow)
{
    // The form paints a blue band over its white background in rows 0..9.
    auto formPaint = [this](TObject*) {
        Form->Canvas().Brush().Color = clBlue;
        Form->Canvas().FillRect(TRect{0, 0, kFormWidth, 10});
    };
    Form->OnPaint = TObjectNotifyEvent::FromCallable(&formPaint);

    TProbeControl& below = Place<TProbeControl>(30, 0, 20, 40);  // overlaps the copier's right half
    below.Fill = clLime;
    TProbeControl& apart = Place<TProbeControl>(150, 0, 20, 20);  // overlaps nothing
    // The copier covers form columns 10..49 and rows 5..34, so the sibling from column 30 on fills
    // columns 20..39 of the copy.
    TProbeControl& copier = Place<TProbeControl>(10, 5, 40, 30);
    copier.CopyParent = true;
    TProbeControl& above = Place<TProbeControl>(10, 5, 10, 10);  // above the copier: not in its copy
    above.Fill = clBlack;

    bool parentMarked = false, belowMarked = false;
    below.DuringUpdate = [&](TProbeControl&) {
        // The copier counts its update before it starts copying, so this already holds during its
        // first copy. In the sibling's ordinary paint PaintingCopy is false and nothing is
        // recorded.
        if (copier.Updates > 0 && below.PaintingCopy)
        {
            belowMarked = true;
            parentMarked = Form->PaintingCopy;
        }
    };
    PaintAll();
    // Makes a second copy at once. Together with the one in PaintAll this gives the sibling two
    // copy updates; its ordinary paint is not among them.
    copier.Repaint();

    EXPECT_TRUE(belowMarked);
    EXPECT_TRUE(parentMarked);
    // The marks must be gone after the copy, or later ordinary paints would pass for copies.
    EXPECT_FALSE(Form->PaintingCopy);
    EXPECT_FALSE(below.PaintingCopy);
    EXPECT_EQ(below.CopyUpdates, 2);
    EXPECT_EQ(apart.CopyUpdates, 0);
    EXPECT_EQ(above.CopyUpdates, 0);

    // Pixel (x, y) of the copy is form pixel (x + 10, y + 5). So (5, 3) is form pixel (15, 8),
    // which the black control covers on the form, yet the copy shows the band.
    const TBitmap& copy = copier.Buffer();
    EXPECT_EQ(copy.Pixel(0, 0), clBlue);     // form row 5: the band
    EXPECT_EQ(copy.Pixel(0, 4), clBlue);     // form row 9
    EXPECT_EQ(copy.Pixel(0, 5), clWhite);    // form row 10: the background
    EXPECT_EQ(copy.Pixel(19, 20), clWhite);  // form column 29
    EXPECT_EQ(copy.Pixel(20, 0), clLime);    // form column 30: the sibling below covers the band
    EXPECT_EQ(copy.Pixel(39, 29), clLime);
    EXPECT_EQ(copy.Pixel(5, 3), clBlue);  // the control above is not part of the copy
}

TEST_F(TGuiBaseControlTest, CopyParentImageClearsTheMarksWhenASiblingThrows)
{
    TProbeControl& below = Place<TProbeControl>(0, 0, 20, 20);
    TProbeControl& copier = Place<TProbeControl>(0, 0, 20, 20);
    below.DuringUpdate = [&](TProbeControl& self) {
        // Throws only while painting into a copy, so an ordinary paint of this control would go
        // through.
        if (self.PaintingCopy)
            throw EGuiError("probe");
    };
    TBitmap target(20, 20);
    // Called directly and not from a paint, so the exception reaches the test instead of being
    // reported to the application.
    EXPECT_THROW(copier.CopyParentImage(target.Canvas()), EGuiError);
    EXPECT_FALSE(Form->PaintingCopy);
    EXPECT_FALSE(below.PaintingCopy);
    // The saved state and the origin must be unwound on the way out as well, or whatever is drawn
    // next on this canvas would be shifted.
    EXPECT_EQ(target.Canvas().SavedStates(), 0);
    EXPECT_EQ(target.Canvas().Origin(), (TPoint{0, 0}));
}

TEST_F(TGuiBaseControlTest, CopyParentImageWithoutParentDoesNothing)
{
    TProbeControl orphan(nullptr);
    TBitmap target(4, 4);
    // A marker that would be lost if the call cleared or filled the canvas before finding that
    // there is no parent.
    target.SetPixel(1, 1, clRed);
    orphan.CopyParentImage(target.Canvas());
    EXPECT_EQ(target.Pixel(1, 1), clRed);
}

TEST_F(TGuiBaseControlTest, ExceptionsFromPaintAndDragsAreReportedNotThrown)
{
    TProbeControl& probe = Place<TProbeControl>(0, 0, 20, 20);
    // Resampling an 8-bit bitmap is an easy way to raise a real EGuiError inside a paint.
    probe.DuringUpdate = [](TProbeControl&) {
        TBitmap grey(4, 4, TPixelFormat::pf8bit);
        TBufferedGraphicControl::Downsample2xBitmap(grey);
    };
    // Compared relative to this count, so errors reported earlier don't matter.
    const int before = ReportedErrors();
    PaintAll();
    EXPECT_EQ(ReportedErrors(), before + 1);
    EXPECT_EQ(TApplication::Instance().LastExceptionMessage(), "not supported");

    // Without this, a repaint during the drag below could report the first error again and spoil
    // the count.
    probe.DuringUpdate = nullptr;
    auto throwingDrag = [](TObject*, TMouseButton, TShiftState, int, int) { throw EGuiError("drag probe"); };
    probe.OnDragMouseMove = TGuiOnDragMouseMove::FromCallable(&throwingDrag);
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 5, 5);
    // One move with one button held makes one drag and so one more report. The release after it
    // must add none.
    Backend.SendMouseMove(*Form, ssLeft, 6, 6);
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 6, 6);
    EXPECT_EQ(ReportedErrors(), before + 2);
    EXPECT_EQ(TApplication::Instance().LastExceptionMessage(), "drag probe");
}

TEST_F(TGuiBaseControlTest, DragsRunLeftMiddleRightWithTheSamePreviousPosition)
{
    TProbeControl& probe = Place<TProbeControl>(10, 20, 60, 60);
    int events = 0;
    auto onDrag = [&](TObject* sender, TMouseButton, TShiftState, int, int) {
        EXPECT_EQ(sender, &probe);
        ++events;
    };
    probe.OnDragMouseMove = TGuiOnDragMouseMove::FromCallable(&onDrag);

    // The control starts at 10,20, so the three presses land on 5,5, 6,6 and 7,7. Each button
    // keeps its own press position, while the last event position follows the newest press.
    Backend.SendMouseDown(*Form, TMouseButton::mbRight, ssRight, 15, 25);
    Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft | ssRight, 16, 26);
    Backend.SendMouseDown(*Form, TMouseButton::mbMiddle, ssLeft | ssRight | ssMiddle, 17, 27);
    EXPECT_TRUE(probe.MouseState().LeftBtn.ButtonDown);
    EXPECT_EQ(probe.MouseState().LeftBtn.EventX, 6);
    EXPECT_EQ(probe.MouseState().RightBtn.EventY, 5);
    Backend.SendMouseMove(*Form, ssLeft | ssRight | ssMiddle, 30, 40);
    // All three drags start at 7,7, so the last position may move on only after the right button's
    // drag. Updated after the left one, it would make the middle drag start at 20,20.
    EXPECT_EQ(probe.Drags, (std::vector<std::string>{"left from 7,7 to 20,20", "middle from 7,7 to 20,20",
                                                     "right from 7,7 to 20,20"}));
    EXPECT_EQ(events, 3);
    EXPECT_EQ(probe.MouseState().LastEventX, 20);

    // Released buttons no longer drag; the capture holds while any button is down.
    Backend.SendMouseUp(*Form, TMouseButton::mbLeft, ssRight | ssMiddle, 30, 40);
    Backend.SendMouseUp(*Form, TMouseButton::mbMiddle, ssRight, 30, 40);
    EXPECT_TRUE(probe.MouseCapture());
    probe.Drags.clear();
    Backend.SendMouseMove(*Form, ssRight, 150, 300);  // far outside: still the captured control's
    EXPECT_EQ(probe.Drags, (std::vector<std::string>{"right from 20,20 to 140,280"}));
    Backend.SendMouseUp(*Form, TMouseButton::mbRight, 0, 150, 300);
    EXPECT_FALSE(probe.MouseCapture());
    EXPECT_FALSE(probe.MouseState().AnyButtonDown());
}

TEST_F(TGuiBaseControlTest, ADisabledControlIgnoresPressMoveAndRelease)
{
    TProbeControl& probe = Place<TProbeControl>(0, 0, 50, 50);
    probe.SetEnabled(false);
    // Calls the control directly, past the form's routing, so it is the control's own check of
    // Enabled that is tested. The coordinates are the control's here.
    probe.MouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
    EXPECT_FALSE(probe.MouseState().LeftBtn.ButtonDown);
    EXPECT_FALSE(probe.MouseCapture());

    probe.SetEnabled(true);
    probe.MouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
    // Disabled in the middle of a press: the release is ignored like the move, so the button stays
    // recorded as down and the last position stays at 5,5.
    probe.SetEnabled(false);
    probe.MouseMove(ssLeft, 9, 9);
    probe.MouseUp(TMouseButton::mbLeft, 0, 9, 9);
    EXPECT_TRUE(probe.Drags.empty());
    EXPECT_TRUE(probe.MouseState().LeftBtn.ButtonDown);
    EXPECT_EQ(probe.MouseState().LastEventX, 5);
}

TEST_F(TGuiBaseControlTest, LeavingReleasesHeldButtonsWhereTheyWerePressedWhenAsked)
{
    for (bool release : {false, true})
    {
        SCOPED_TRACE(release ? "ReleaseMouseBtnOnLeave" : "default");
        TProbeControl& probe = Place<TProbeControl>(10, 10, 40, 40);
        probe.ReleaseMouseBtnOnLeave = release;
        std::vector<std::string> log;
        auto onUp = [&](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
            log.push_back("up " + std::to_string(int(button)) + " at " + std::to_string(x) + "," + std::to_string(y) +
                          " shift " + std::to_string(shift));
        };
        auto onLeave = [&](TObject*) { log.push_back("leave"); };
        probe.OnMouseUp = TMouseEvent::FromCallable(&onUp);
        probe.OnMouseLeave = TObjectNotifyEvent::FromCallable(&onLeave);

        Backend.SendMouseMove(*Form, 0, 20, 20);
        // Form point 15,18 is 5,8 in the control, the position that the release on leaving has to
        // carry.
        Backend.SendMouseDown(*Form, TMouseButton::mbLeft, ssLeft, 15, 18);
        Backend.SendMouseLeave(*Form);
        if (release)
        {
            // The release raised on leaving comes after the leave event and still has ssLeft in
            // its shift, unlike one sent by the backend, where the released button is already
            // missing.
            const std::string leftUp =
                "up " + std::to_string(int(TMouseButton::mbLeft)) + " at 5,8 shift " + std::to_string(ssLeft);
            EXPECT_EQ(log, (std::vector<std::string>{"leave", leftUp}));
            EXPECT_FALSE(probe.MouseState().LeftBtn.ButtonDown);
        }
        else
        {
            EXPECT_EQ(log, (std::vector<std::string>{"leave"}));
            EXPECT_TRUE(probe.MouseState().LeftBtn.ButtonDown);
        }
        // Without ReleaseMouseBtnOnLeave the button is still down here; this ends the press before
        // the control goes.
        Backend.SendMouseUp(*Form, TMouseButton::mbLeft, 0, 15, 18);
        // Freed within the loop, so no handler is left pointing at this round's locals and the
        // next round's control has the place to itself.
        TComponent::Free(&probe);
    }
}

TEST_F(TGuiBaseControlTest, RedrawTimerRepaintsOnlyWhenARedrawIsPending)
{
    TProbeControl& probe = Place<TProbeControl>(0, 0, 10, 10);
    EXPECT_EQ(probe.RedrawInterval(), 0);
    // Gets the first paint out of the way, so that the counts below change through the timer
    // alone.
    Backend.ProcessMessages();
    probe.SetRedrawInterval(20);
    const int before = probe.Updates;
    Backend.AdvanceTime(20);
    EXPECT_EQ(probe.Updates, before);
    // The first full interval passed without a repaint because nothing was pending. This flag
    // gives exactly one at the next tick, which also clears it, so the tick after that adds none.
    probe.SetMustRedraw();
    Backend.AdvanceTime(20);
    EXPECT_EQ(probe.Updates, before + 1);
    Backend.AdvanceTime(20);
    EXPECT_EQ(probe.Updates, before + 1);
}

TEST_F(TGuiBaseControlTest, LineWidthAccepts1To199Only)
{
    TProbeControl& probe = Place<TProbeControl>(0, 0, 10, 10);
    EXPECT_EQ(probe.LineWidth(), 1);
    EXPECT_EQ(probe.LineColor(), clBlack);
    EXPECT_FALSE(probe.Transparent());
    // The rows run in order on one control, so each expected value depends on the row before. A
    // value out of range is ignored, not clamped: -5 leaves 199 standing, where clamping would
    // give 1.
    const std::pair<int, int> cases[] = {{0, 1}, {199, 199}, {200, 199}, {-5, 199}, {1, 1}};
    for (const auto& [value, expected] : cases)
    {
        probe.SetLineWidth(value);
        EXPECT_EQ(probe.LineWidth(), expected) << value;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Resampling whole bitmaps

TBitmap& Fill(TBitmap& bitmap, unsigned seed)
{
    // Fills every byte, alpha included, from a linear congruential generator that wraps modulo
    // 2^32. Equal seed, size and format give equal bitmaps. Bits 16..23 are used because the
    // lowest bits of such a generator repeat after a few steps.
    for (int y = 0; y < bitmap.Height(); ++y)
    {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int i = 0; i < bitmap.Width() * bitmap.BytesPerPixel(); ++i)
        {
            seed = seed * 1103515245u + 12345u;
            row[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
    return bitmap;
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    // Size and format are compared first, so the loops below never read past a row of the other
    // bitmap. Only pixel bytes are compared, not padding at the end of a row.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < a.Width() * a.BytesPerPixel(); ++i)
            if (a.ScanLine(y)[i] != b.ScanLine(y)[i])
                return false;
    return true;
}

TEST(TGuiBitmapResampleTest, EightBitBitmapsAreNotSupported)
{
    using TResample = void (*)(TBitmap&);
    const TResample all[] = {TBufferedGraphicControl::Downsample2xBitmap, TBufferedGraphicControl::Downsample3xBitmap,
                             TBufferedGraphicControl::Downsample4xBitmap, TBufferedGraphicControl::Upsample2xBitmap,
                             TBufferedGraphicControl::Upsample3xBitmap,   TBufferedGraphicControl::Upsample4xBitmap};
    for (TResample resample : all)
    {
        // 12 is divisible by 2, 3 and 4, so only the pixel format can be the reason for refusing.
        TBitmap bitmap(12, 12, TPixelFormat::pf8bit);
        Fill(bitmap, 7);
        TBitmap original;
        original.Assign(bitmap);
        try
        {
            resample(bitmap);
            ADD_FAILURE() << "8-bit bitmap accepted";
        }
        catch (const EGuiError& e)
        {
            EXPECT_STREQ(e.what(), "not supported");
        }
        // The format must be refused before the first write: a failed call leaves every pixel as
        // it was.
        EXPECT_TRUE(SamePixels(bitmap, original));
    }
}

TEST(TGuiBitmapResampleTest, ModesResampleByTheirFactorInSteps)
{
    using TResample = void (*)(TBitmap&);
    struct TCase
    {
        const char* Name;
        TGuiAntiAlias Mode;
        int Factor;
        // The single steps in the order in which they are applied.
        std::vector<TResample> Up, Down;
    };
    using B = TBufferedGraphicControl;
    // Factors above four are made of two steps: 8x is 4x and then 2x in both directions, and 16x
    // is 4x twice.
    const TCase cases[] = {
        {"2x", gaaLinear2x, 2, {B::Upsample2xBitmap}, {B::Downsample2xBitmap}},
        {"3x", gaaLinear3x, 3, {B::Upsample3xBitmap}, {B::Downsample3xBitmap}},
        {"4x", gaaLinear4x, 4, {B::Upsample4xBitmap}, {B::Downsample4xBitmap}},
        {"8x",
         gaaLinear8x,
         8,
         {B::Upsample4xBitmap, B::Upsample2xBitmap},
         {B::Downsample4xBitmap, B::Downsample2xBitmap}},
        {"16x",
         gaaLinear16x,
         16,
         {B::Upsample4xBitmap, B::Upsample4xBitmap},
         {B::Downsample4xBitmap, B::Downsample4xBitmap}},
    };
    for (const TCase& c : cases)
        for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit})
        {
            SCOPED_TRACE(std::string(c.Name) + (format == TPixelFormat::pf24bit ? " 24-bit" : " 32-bit"));
            TProbeControl probe(nullptr);
            probe.SetAntiAlias(c.Mode);
            EXPECT_EQ(probe.OversamplingFactor(), c.Factor);
            for (bool up : {true, false})
            {
                // Neither 35 nor 37 is divisible by 2, 3 or 4, so incomplete blocks at the right
                // and bottom edges are compared too. The same seed gives both bitmaps the same
                // start.
                TBitmap byMode(35, 37, format), bySteps(35, 37, format);
                Fill(byMode, 3);
                Fill(bySteps, 3);
                if (up)
                    probe.UpsampleBitmap(byMode);
                else
                    probe.DownsampleBitmap(byMode);
                for (TResample step : up ? c.Up : c.Down)
                    step(bySteps);
                EXPECT_TRUE(SamePixels(byMode, bySteps)) << (up ? "up" : "down");
            }
        }
    // A new control has no antialiasing mode and so no factor. It refuses even a 32-bit bitmap,
    // with a different text from the one for 8-bit bitmaps.
    TProbeControl plain(nullptr);
    TBitmap bitmap(8, 8, TPixelFormat::pf32bit);
    for (bool up : {true, false})
    {
        try
        {
            up ? plain.UpsampleBitmap(bitmap) : plain.DownsampleBitmap(bitmap);
            ADD_FAILURE() << "gaaNone resampled";
        }
        catch (const EGuiError& e)
        {
            EXPECT_STREQ(e.what(), "not yet supported");
        }
    }
}

TEST(TGuiBitmapResampleTest, RedTopLeftPixelFillsItsBlockAndUpDownRoundTrips)
{
    TBitmap bitmap(8, 8, TPixelFormat::pf24bit);
    Fill(bitmap, 11);
    // Set after the random fill, so a block that took its colour from the wrong source pixel would
    // show.
    bitmap.SetPixel(0, 0, clRed);
    TBitmap original;
    original.Assign(bitmap);
    TBufferedGraphicControl::Upsample2xBitmap(bitmap);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(bitmap.Pixel(x, y), clRed);

    TBitmap big(16, 12, TPixelFormat::pf32bit);
    Fill(big, 5);
    TBitmap before;
    before.Assign(big);
    TBufferedGraphicControl::Upsample4xBitmap(big);
    TBufferedGraphicControl::Downsample4xBitmap(big);
    // 16 / 4 = 4 columns and 12 / 4 = 3 rows are compared: the part that a fourfold enlargement
    // spreads over 16 by 12 pixels.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(big.Pixel(x, y), before.Pixel(x, y)) << x << "," << y;
            EXPECT_EQ(big.Alpha(x, y), before.Alpha(x, y)) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------------------------------------
// Shadow

TEST(TGuiShadowTest, ChangedValuesRaiseOnChangeOnceUnchangedNone)
{
    TGUIShadow shadow;
    // The "Same" rows of the table below set exactly these defaults again, so they hold only for a
    // new shadow.
    EXPECT_EQ(shadow.Blur(), 4);
    EXPECT_EQ(shadow.Offset(), (TPoint{1, 1}));
    EXPECT_EQ(shadow.Transparency(), 255);
    EXPECT_FALSE(shadow.Visible());
    EXPECT_EQ(shadow.Color(), clBlack);
    int changes = 0;
    auto onChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &shadow);
        ++changes;
    };
    shadow.OnChange = TObjectNotifyEvent::FromCallable(&onChange);

    struct TCase
    {
        const char* Name;
        std::function<void()> Set;
        int Changes;
    };
    // The rows share one shadow and build on each other. SameOffsetY expects no change because the
    // OffsetX row before it altered X alone and Y is still 1.
    const TCase cases[] = {
        {"SameBlur", [&] { shadow.SetBlur(4); }, 0},
        {"Blur", [&] { shadow.SetBlur(2); }, 1},
        {"SameOffset",
         [&] {
             shadow.SetOffset({1, 1});
         },
         0},
        {"OffsetX", [&] { shadow.SetOffsetX(3); }, 1},
        {"SameOffsetY", [&] { shadow.SetOffsetY(1); }, 0},
        {"SameTransparency", [&] { shadow.SetTransparency(255); }, 0},
        {"Transparency", [&] { shadow.SetTransparency(10); }, 1},
        {"SameVisible", [&] { shadow.SetVisible(false); }, 0},
        {"Visible", [&] { shadow.SetVisible(true); }, 1},
        {"SameColor", [&] { shadow.SetColor(clBlack); }, 0},
        {"Color", [&] { shadow.SetColor(clRed); }, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        changes = 0;
        c.Set();
        EXPECT_EQ(changes, c.Changes);
    }

    TGUIShadow other;
    changes = 0;
    // By now blur, offset, transparency, visibility and colour all differ from the defaults, yet
    // the assignment raises a single notification. Repeating it changes nothing and raises none.
    shadow.Assign(other);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shadow.OffsetX(), 1);
    EXPECT_FALSE(shadow.Visible());
    shadow.Assign(other);
    EXPECT_EQ(changes, 1);
}
}  // namespace
