// The window back-end of X11 (plain Xlib), for an editor embedded in a host's window on Linux.
//
// One back-end serves one editor: it opens a display connection of its own when it is made (effEditOpen)
// and closes it when it goes (effEditClose, effClose). The form's window is a direct child of the host's
// window, with the parent's depth and visual and a colormap of its own for that visual; the form's surface
// is shown with XPutImage. The window asks for exposure, button, pointer-motion and enter/leave events,
// and for none of the keys, which stay with the host.
//
// Threads: every call, the pump and the timers run on the thread that calls effEditOpen, effEditIdle,
// effEditClose and effClose (the host's UI thread); no Xlib call is made from anywhere else.
//
// Error handlers are process-wide in Xlib. Ours are installed only around our own calls; each such bracket
// ends with XSync (so the errors of our requests arrive inside it), then the handlers found at its start
// are put back. Errors on other displays are forwarded to the handler that was there before. An X server
// that goes away leaves the back-end inert (no Xlib call any more, timers stopped); the host is not ended.
#pragma once

#include "platform/KSQ_WindowBackend.h"

#include <cstdint>
#include <memory>
#include <string>

class TX11Backend : public TWindowBackend
{
public:
    /** Opens a connection to displayName (null: the one $DISPLAY names). Throws EWindowError when there
        is no X server to connect to, or when the server does not answer a new connection within about
        2 s (it accepted and stays mute). */
    explicit TX11Backend(const char* displayName = nullptr);
    /** Destroys what windows are left and closes the connection. */
    ~TX11Backend() override;
    TX11Backend(const TX11Backend&) = delete;
    TX11Backend& operator=(const TX11Backend&) = delete;

    /** A child of the X window parentWindow (0: the root window, a top-level window). Throws EWindowError
        for an id the server does not know, a visual that is not TrueColor or DirectColor, or a server gone. */
    void* CreateFormWindow(TForm& form, std::uintptr_t parentWindow) override;
    void DestroyFormWindow(void* handle) noexcept override;
    void SetWindowBounds(void* handle, const TRect& bounds) override;
    void SetWindowVisible(void* handle, bool visible) override;
    /** The area is painted at the next pump. */
    void InvalidateWindow(void* handle, const TRect& rect) override;
    /** XPutImage of that part of the surface, converted to the window's visual (alpha 0xFF on 32 bits). */
    void PresentSurface(void* handle, const TBitmap& surface, const TRect& rect) override;
    /** Delivered to the form at once (X has no key messages of this kind; the host forwards keys). */
    void SendKeyMessage(void* handle, const TKeyMessage& message) override;
    void StartTimer(TTimer& timer, int intervalMs) override;
    void StopTimer(TTimer& timer) noexcept override;
    std::int64_t TickCountMs() const noexcept override;
    /** xdg-open, found in PATH, started without a shell (LaunchWebBrowser). */
    void OpenWebAddress(const std::string& address) override;
    /** The events the server sent up to now (an XSync first), then due timers once each, then paints. */
    void ProcessPendingEvents() override;

    /** Whether a handle can be an X window id: X resource ids have their top three bits clear, and
        anything wider (a pointer taken for an id) would be cut to 32 bits on the wire and could name
        another client's window. */
    static constexpr bool IsWindowId(std::uintptr_t handle) noexcept { return handle <= 0x1FFFFFFFu; }

    /** False once the X server went away (or the connection broke): nothing is sent any more. */
    bool Connected() const noexcept;
    /** The X id of a form's window; 0 for an unknown handle or a window the server destroyed (its parent
        went first). */
    std::uintptr_t WindowId(void* handle) const noexcept;
    /** Errors the server reported for our own requests (a window already destroyed, say). */
    int ErrorCount() const noexcept;
    /** Timer ticks given so far (diagnostics). */
    std::int64_t TimerTicks() const noexcept;

    struct TImpl;

private:
    void DispatchEvents();
    void RunDueTimers();
    void PaintPending();

    std::unique_ptr<TImpl> F;
};
