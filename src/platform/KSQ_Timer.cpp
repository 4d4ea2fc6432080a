/*
 * Combines three conditions (enabled, interval above 0, not being destroyed) into one running
 * state: the setters store a changed value, then UpdateTimer starts or stops the back-end's timer
 * to match.
 */
#include "platform/KSQ_Timer.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_WindowBackend.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner), FBackend(&WindowBackend())
{
    UpdateTimer();
}

TTimer::~TTimer()
{
    if (FRunning)
        FBackend->StopTimer(*this);
}

void TTimer::UpdateTimer()
{
    const bool run = FEnabled && FInterval > 0 && !Destroying();
    // Also reached while already running: going from 1000 to 250 calls StartTimer again, so the
    // new interval takes effect.
    if (run)
        FBackend->StartTimer(*this, FInterval);
    else if (FRunning)
        FBackend->StopTimer(*this);
    FRunning = run;
}

void TTimer::SetInterval(int value)
{
    if (value < 0 || value == FInterval)
        return;
    FInterval = value;
    UpdateTimer();
}

void TTimer::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    UpdateTimer();
}

void TTimer::Tick() noexcept
{
    if (!FRunning || Destroying())
        return;
    GuardedCall([&] {
        if (OnTimer)
            OnTimer(this);
    });
}

void TTimer::BeforeDestruction() noexcept
{
    TComponent::BeforeDestruction();
    if (FRunning)
        FBackend->StopTimer(*this);
    // Cleared so that the destructor does not stop the timer a second time.
    FRunning = false;
}
