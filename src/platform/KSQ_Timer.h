// The form framework's repeating timer, ticked by the window back-end's pump.
//
// Threads: everything here belongs to the editor's thread (the host's UI thread).
#pragma once

#include "platform/KSQ_Components.h"
#include "platform/KSQ_Event.h"

class TWindowBackend;

/**
 * A repeating timer. It runs while Enabled and Interval > 0; ticks come from the back-end's pump and
 * raise OnTimer (reported, never thrown). A late pump gives one tick, never a burst of missed ones.
 * Destruction stops it.
 */
class TTimer : public TComponent
{
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    /** Milliseconds; 0 stops the timer; negative values are ignored. A change restarts a running timer. */
    int Interval() const noexcept { return FInterval; }
    void SetInterval(int value);
    /** A change starts or stops the timer at once. */
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value);
    bool Running() const noexcept { return FRunning; }

    TObjectNotifyEvent OnTimer;

    /** The back-end's call. */
    void Tick() noexcept;
    void BeforeDestruction() noexcept override;

private:
    void UpdateTimer();

    TWindowBackend* FBackend;
    int FInterval = 1000;
    bool FEnabled = true;
    bool FRunning = false;
};
