/*
 * Drives a 20 ms timer by advancing the back-end's clock by hand and counts its ticks through a
 * late pump, disabling, a zero interval and destruction.
 */
#include "platform/KSQ_Timer.h"

#include "support/KSQ_FormTestSupport.h"

#include <gtest/gtest.h>

TEST_F(FormsTest, TimerTicksFromThePumpWithoutCatchingUp)
{
    TOwned<TTimer> timer(new TTimer(nullptr));
    int ticks = 0;
    auto onTick = [&](TObject*) { ++ticks; };
    timer->OnTimer = TObjectNotifyEvent::FromCallable(&onTick);
    timer->SetInterval(20);
    Backend.AdvanceTime(19);
    EXPECT_EQ(ticks, 0);
    Backend.AdvanceTime(1);
    EXPECT_EQ(ticks, 1);
    Backend.AdvanceTime(200);  // ten intervals late: one tick
    EXPECT_EQ(ticks, 2);
    // Counted from SetInterval(20), the late tick came at 220 ms and the next is due at 240, so 19
    // ms more gives nothing.
    Backend.AdvanceTime(19);
    EXPECT_EQ(ticks, 2);
    Backend.AdvanceTime(1);
    EXPECT_EQ(ticks, 3);
    timer->SetEnabled(false);
    Backend.AdvanceTime(100);
    EXPECT_EQ(ticks, 3);
    timer->SetEnabled(true);
    timer->SetInterval(0);  // 0 = idle
    Backend.AdvanceTime(100);
    EXPECT_EQ(ticks, 3);
    timer->SetInterval(10);
    EXPECT_TRUE(Backend.TimerRunning(*timer));
    TTimer* raw = timer.get();
    timer.reset();
    EXPECT_FALSE(Backend.TimerRunning(*raw));
    EXPECT_EQ(Backend.RunningTimers(), 0);
}
