// A window back-end in memory: windows are records, the presented pixels a bitmap per window, time a
// counter the test advances. Tests create host windows to embed forms in, inject mouse, wheel and key
// input, pump timers and paints by hand, and read what each window shows. It opens no web address; it
// records them.
#pragma once

#include "platform/KSQ_Form.h"
#include "platform/KSQ_WindowBackend.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

/** The in-memory back-end (editor thread only). */
class THeadlessBackend : public TWindowBackend
{
public:
    /** What a window of a form is and shows. */
    struct TWindow
    {
        TForm* Form = nullptr;
        std::uintptr_t Parent = 0;  // 0 = top-level
        TRect Bounds;
        bool Visible = false;
        TRect PendingPaint;  // invalidated, not yet painted
        TBitmap Presented;   // what the window shows (the form's surface as last presented)
        int PresentCount = 0;
    };

    /** A key message as the back-end delivered it: the window and the control that received it. */
    struct TKeyRecord
    {
        void* Window = nullptr;
        TControl* Target = nullptr;
        TKeyMessage Message;
    };

    /** Which parent handles a form may be embedded in: only host windows made here (tests, so that a
        wrong handle is refused), or any non-zero handle (the process-wide default, whose host windows
        belong to a real host). */
    enum class TParents
    {
        KnownOnly,
        AnyParent
    };

    explicit THeadlessBackend(TParents parents = TParents::KnownOnly);
    ~THeadlessBackend() override;
    THeadlessBackend(const THeadlessBackend&) = delete;
    THeadlessBackend& operator=(const THeadlessBackend&) = delete;

    // ---- host windows ---------------------------------------------------------------------------------
    /** A window of a pretend host that forms can be embedded in; its handle is never 0. */
    std::uintptr_t CreateHostWindow(int width, int height);
    void DestroyHostWindow(std::uintptr_t handle) noexcept;

    // ---- TWindowBackend -------------------------------------------------------------------------------
    void* CreateFormWindow(TForm& form, std::uintptr_t parentWindow) override;
    void DestroyFormWindow(void* handle) noexcept override;
    void SetWindowBounds(void* handle, const TRect& bounds) override;
    void SetWindowVisible(void* handle, bool visible) override;
    void InvalidateWindow(void* handle, const TRect& rect) override;
    void PresentSurface(void* handle, const TBitmap& surface, const TRect& rect) override;
    void SendKeyMessage(void* handle, const TKeyMessage& message) override;
    void StartTimer(TTimer& timer, int intervalMs) override;
    void StopTimer(TTimer& timer) noexcept override;
    std::int64_t TickCountMs() const noexcept override { return FNowMs; }
    void OpenWebAddress(const std::string& address) override;
    /** Paints what is pending (time stands still here: timers tick only through AdvanceTime). */
    void ProcessPendingEvents() override { ProcessMessages(); }

    // ---- what a test does -----------------------------------------------------------------------------
    /** Mouse input in the form's client coordinates; each is followed by a paint of what it invalidated,
        both within the form's dispatch guard, as a message loop's delivery would be. */
    void SendMouseDown(TForm& form, TMouseButton button, TShiftState shift, int x, int y);
    void SendMouseMove(TForm& form, TShiftState shift, int x, int y);
    void SendMouseUp(TForm& form, TMouseButton button, TShiftState shift, int x, int y);
    /** Down and up at one point. */
    void SendClick(TForm& form, TMouseButton button, TShiftState shift, int x, int y);
    /** notches > 0: away from the user; one notch is 120. */
    void SendMouseWheel(TForm& form, TShiftState shift, int notches, int x, int y);
    void SendMouseLeave(TForm& form);
    void SendActivate(TForm& form, bool active);

    /** Lets ms pass, then runs the pump once: each timer whose time has come ticks once (timers that fell
        behind do not catch up), then every pending paint is done. */
    void AdvanceTime(int ms);
    /** Paints every window's pending area. */
    void ProcessMessages();

    /** The window of a form, or null. */
    const TWindow* WindowOf(const TForm& form) const noexcept;
    const TWindow* Window(void* handle) const noexcept;
    bool IsWindow(void* handle) const noexcept;
    int WindowCount() const noexcept { return static_cast<int>(FWindows.size()); }
    /** The pixel the form's window shows at a client point (0 outside or without a window). */
    TColor PresentedPixel(const TForm& form, int x, int y) const noexcept;
    int RunningTimers() const noexcept { return static_cast<int>(FTimers.size()); }
    bool TimerRunning(const TTimer& timer) const noexcept;

    std::vector<TKeyRecord> KeyMessages;
    std::vector<std::string> OpenedWebAddresses;

private:
    struct TTimerSlot
    {
        int IntervalMs = 0;
        std::int64_t DueMs = 0;
        std::uint64_t Order = 0;  // start order: timers due at one time tick in it
    };

    TWindow* Find(void* handle) noexcept;

    std::map<void*, std::unique_ptr<TWindow>> FWindows;
    std::set<std::uintptr_t> FHostWindows;
    std::uintptr_t FNextHost = 0x1000;
    TParents FParents;
    std::map<TTimer*, TTimerSlot> FTimers;
    std::uint64_t FTimerOrder = 0;
    std::int64_t FNowMs = 1000000;
};
