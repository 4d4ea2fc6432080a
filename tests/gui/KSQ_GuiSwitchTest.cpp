/*
 * Checks a switch control on a test form: how clicks step its state, how the state stays within
 * the count, and what it draws without a strip. The click cases give the control a strip, a count
 * and a start state, then attach the change handler and send the click. State, change count and
 * shown frame are compared together, so a state that moves without a notice or a redraw fails.
 */
#include "gui/KSQ_GuiSwitch.h"

#include "support/KSQ_GuiDialTestSupport.h"

#include <gtest/gtest.h>

namespace {
TEST_F(TGuiDialTest, SwitchStepsThroughItsStates)
{
    struct TCase
    {
        const char* Name;
        int Count, Start;
        TMouseButton Button;
        bool ReadOnly;
        int Expected;
    };
    // Left steps up and right steps down, both wrapping: of three states, left takes 2 to 0 and
    // right takes 0 to 2.
    const TCase cases[] = {
        {"LeftOn", 2, 0, TMouseButton::mbLeft, false, 1},     {"LeftOff", 2, 1, TMouseButton::mbLeft, false, 0},
        {"RightOn", 2, 0, TMouseButton::mbRight, false, 1},   {"RightOff", 2, 1, TMouseButton::mbRight, false, 0},
        {"LeftWraps", 3, 2, TMouseButton::mbLeft, false, 0},  {"RightWraps", 3, 0, TMouseButton::mbRight, false, 2},
        {"RightBack", 3, 2, TMouseButton::mbRight, false, 1}, {"Middle", 3, 1, TMouseButton::mbMiddle, false, 1},
        {"ReadOnly", 2, 0, TMouseButton::mbLeft, true, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiSwitch& sw = Place<TGuiSwitch>(100, 20, 45, 50);
        TBitmap strip;
        MakeStrip(strip, c.Count, 45, 50, skHorizontal);
        sw.SetGlyphCount(c.Count);
        sw.SetDialBitmap(strip);
        sw.SetGlyphNr(c.Start);
        sw.ReadOnly = c.ReadOnly;
        // The counter outlives a case. The start state is set before the handler is attached, so
        // it adds nothing.
        Changes = 0;
        sw.OnChange = TObjectNotifyEvent::FromCallable(&CountChange);
        Backend.SendClick(*Form, c.Button, ShiftOf(c.Button), 120, 40);
        EXPECT_EQ(sw.GlyphNr(), c.Expected);
        EXPECT_EQ(Changes, c.Expected != c.Start ? 1 : 0);
        EXPECT_EQ(ShownFrame(sw), c.Expected);
        TComponent::Free(&sw);
    }
}

TEST_F(TGuiDialTest, SwitchClampsStatesToItsCount)
{
    TGuiSwitch& sw = Place<TGuiSwitch>(100, 20, 45, 50);
    sw.OnChange = TObjectNotifyEvent::FromCallable(&CountChange);
    sw.SetGlyphNr(3);
    EXPECT_EQ(sw.GlyphNr(), 0);  // one state only
    sw.SetStringList({"off", "low", "high"});
    EXPECT_EQ(sw.GlyphCount(), 3);
    sw.SetGlyphNr(7);
    sw.SetDefaultGlyphNr(9);
    EXPECT_EQ(sw.GlyphNr(), 2);
    EXPECT_EQ(sw.DefaultGlyphNr(), 2);
    // The one change is 0 to 2: setting 3 earlier left the state at 0, and moving the default is
    // not counted.
    EXPECT_EQ(Changes, 1);
    sw.SetGlyphCount(2);
    EXPECT_EQ(sw.GlyphNr(), 1);
    EXPECT_EQ(sw.DefaultGlyphNr(), 1);
    sw.SetStringList({});
    EXPECT_EQ(sw.GlyphCount(), 1);

    Changes = 0;
    // Between the loading calls a new state is kept but not announced.
    sw.BeginLoading();
    sw.SetStringList({"a", "b"});
    sw.SetGlyphNr(1);
    sw.EndLoading();
    EXPECT_EQ(sw.GlyphNr(), 1);
    EXPECT_EQ(Changes, 0);
}

TEST_F(TGuiDialTest, SwitchFallbackDrawsItsText)
{
    TGuiSwitch& sw = Place<TGuiSwitch>(100, 20, 45, 20);
    sw.SetColor(clWhite);
    sw.Font().SetColor(clBlack);
    sw.Repaint();
    bool dark = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 45; ++x)
            dark = dark || sw.Buffer().Pixel(x, y) == clBlack;
    EXPECT_TRUE(dark);  // the state number "0"
}
}  // namespace
