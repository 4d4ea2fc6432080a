// The window back-end of Win32, for an editor embedded in a host's window on Windows.
//
// One back-end serves one editor (made at effEditOpen, freed after the form at effEditClose or effClose).
// The form's window is a WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS child of the host's window, of a window
// class this binary registers under a name that holds its module handle (two of our DLLs in one host
// never share a class or a window procedure). The class is registered when the first window of the binary
// is made and unregistered when the last one is gone (the back-end's DestroyFormWindow and destructor).
// DllMain never unregisters it: it may make no user32 call, and a class that still has windows cannot be
// unregistered anyway; a host that frees the DLL with its editor closed leaves no class behind.
//
// Paints come from the host's message loop (WM_PAINT shows the form's surface with SetDIBitsToDevice from a
// top-down 32-bit DIB of the invalid rectangle); input from the window's mouse messages (no CS_DBLCLKS:
// the form decides double-clicks itself); the form's timers are SetTimer timers of the editor's window, so
// they tick however rarely the host sends effEditIdle. The editor never takes the keyboard focus; keys
// reach it from the host through effEditKeyDown/Up.
//
// Threads: every call, every message and every tick on the thread that calls effEditOpen, effEditIdle,
// effEditClose and effClose (the host's UI thread, which must own the parent window); the audio thread
// never touches a window. The window destroyed by the system first (its parent went) leaves the form
// inert: nothing is presented, no timer ticks, later calls through the handle do nothing.
//
// DPI: nothing is declared for the process; the editor is 860 x 186 physical pixels, and a scaled desktop
// shows it at that size (or the host's own scaling stretches it).
#pragma once

#include "platform/KSQ_WindowBackend.h"

#include <cstdint>
#include <memory>
#include <string>

class TWin32Backend : public TWindowBackend
{
public:
    TWin32Backend();
    /** Destroys what windows are left; the class goes with the binary's last window. */
    ~TWin32Backend() override;
    TWin32Backend(const TWin32Backend&) = delete;
    TWin32Backend& operator=(const TWin32Backend&) = delete;

    /** A child of the window parentWindow (0: a top-level pop-up window). Throws EWindowError for a parent
        that ValidateParent refuses, or a window the system refused to make. */
    void* CreateFormWindow(TForm& form, std::uintptr_t parentWindow) override;
    void DestroyFormWindow(void* handle) noexcept override;
    void SetWindowBounds(void* handle, const TRect& bounds) override;
    void SetWindowVisible(void* handle, bool visible) override;
    /** InvalidateRect without erasing: the host's message loop sends the paint. */
    void InvalidateWindow(void* handle, const TRect& rect) override;
    /** Invalidates that rectangle and updates the window at once (only that rectangle is drawn). */
    void PresentSurface(void* handle, const TBitmap& surface, const TRect& rect) override;
    /** Delivered to the form at once (keys come from the host, never from the window). */
    void SendKeyMessage(void* handle, const TKeyMessage& message) override;
    void StartTimer(TTimer& timer, int intervalMs) override;
    void StopTimer(TTimer& timer) noexcept override;
    std::int64_t TickCountMs() const noexcept override;
    /** ShellExecuteW "open" of an address IsOpenableWebAddress accepts (shell32, a system DLL). */
    void OpenWebAddress(const std::string& address) override;
    /** Nothing: the host's message loop delivers the window's messages on Windows. */
    void ProcessPendingEvents() override {}

    /** Throws EWindowError unless parentWindow is a window of this thread (0, a top-level window, is
        accepted): a null or destroyed handle, a value that is no window, a window of another process or of
        another thread (our child's messages would then be pumped by a loop that is not the host's UI
        thread). */
    static void ValidateParent(std::uintptr_t parentWindow);

    /** The window of a form (an HWND); null for an unknown handle or a window the system destroyed. */
    void* WindowHandle(void* handle) const noexcept;
    /** Windows of this binary's class that exist now (all back-ends of the binary). */
    static int LiveWindowCount() noexcept;
    /** Whether this binary's window class is registered now. */
    static bool ClassRegistered() noexcept;

    struct TImpl;
    struct TWindow;

private:
    std::unique_ptr<TImpl> F;
};
