// The seam between the forms and a windowing system. A form never talks to X11 or Win32 itself: it asks
// the back-end for a window, tells it which part of its surface to show, and receives mouse, key, paint
// and timer calls from it. The headless back-end (KSQ_HeadlessBackend) implements it in memory for the
// tests; native back-ends implement the same interface in their own files.
#pragma once

#include "platform/KSQ_Graphics.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class TForm;
class TTimer;

/** A window the back-end could not make (an invalid parent handle, a refused request). */
class EWindowError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** A key message as a window receives it; the form hands it to its active control. */
enum class TKeyMessageKind
{
    KeyDown,
    KeyUp,
    SysKeyDown,
    SysKeyUp,
    Char
};

struct TKeyMessage
{
    TKeyMessageKind Kind = TKeyMessageKind::KeyDown;
    std::uintptr_t WParam = 0;  // virtual-key code, or the character for Char
    std::intptr_t LParam = 0;   // repeat count and flags; bit 13 (0x2000) = Alt held
};

/**
 * What the forms need of a windowing system. All calls come from the editor's thread (the host's UI
 * thread); none may be made from the audio thread.
 */
class TWindowBackend
{
public:
    virtual ~TWindowBackend() = default;

    /** Makes the window of a form: a child of parentWindow, or a top-level window for 0. Throws
        EWindowError for a parent the back-end does not know. Returns an opaque handle. */
    virtual void* CreateFormWindow(TForm& form, std::uintptr_t parentWindow) = 0;
    /** Destroys the window; the form sends nothing through the handle afterwards. */
    virtual void DestroyFormWindow(void* handle) noexcept = 0;
    virtual void SetWindowBounds(void* handle, const TRect& bounds) = 0;
    virtual void SetWindowVisible(void* handle, bool visible) = 0;
    /** Asks for a paint of that part of the window's client area (the form calls PaintInvalidated from
        the back-end's pump). */
    virtual void InvalidateWindow(void* handle, const TRect& rect) = 0;
    /** Shows that part of the form's finished surface in the window. */
    virtual void PresentSurface(void* handle, const TBitmap& surface, const TRect& rect) = 0;
    /** Delivers a key message to a form's window (the module forwards the host's keys this way). */
    virtual void SendKeyMessage(void* handle, const TKeyMessage& message) = 0;

    /** Starts (or restarts) a repeating timer; the back-end calls timer.Tick() from its pump. */
    virtual void StartTimer(TTimer& timer, int intervalMs) = 0;
    virtual void StopTimer(TTimer& timer) noexcept = 0;

    /** Milliseconds of a steady clock (double-click timing). */
    virtual std::int64_t TickCountMs() const noexcept = 0;
    /** Largest distance in pixels and time in ms between two presses of one double-click. */
    virtual int DoubleClickDistance() const noexcept { return 4; }
    virtual int DoubleClickTimeMs() const noexcept { return 500; }

    /** Handles what is waiting (input, paints, timers due) without blocking: the editor's idle call
        (effEditIdle) runs it, for back-ends whose events have no other way in. */
    virtual void ProcessPendingEvents() {}

    /** Opens a web address with the desktop's browser (the headless back-end records it instead). */
    virtual void OpenWebAddress(const std::string& address) = 0;
};

/** The back-end new forms and timers use: the one scoped on this thread, else the one set by
    SetWindowBackend, else a process-wide headless back-end (native ones are made per editor by
    CreateNativeWindowBackend and scoped around what they serve). Editor thread. */
TWindowBackend& WindowBackend();
/** Installs a back-end for the forms and timers created from now on (null: the default again). The
    back-end must outlive them. */
void SetWindowBackend(TWindowBackend* backend) noexcept;
/** Whether this build can place an editor in a host's window, so that a plug-in may name its editor
    form and announce it: yes where a native back-end is built (X11 on Linux, Win32 on Windows) or a
    back-end is installed. Any thread. */
bool EditorEmbeddingSupported() noexcept;
/** Whether SetWindowBackend installed one (tests do; an editor then takes it instead of a native one). */
bool WindowBackendInstalled() noexcept;

/**
 * A back-end of the system's own windows, with a connection of its own to the window system, for one
 * editor embedded in the host's window parentWindow. Null when no native back-end is built for this
 * system (the editor then uses WindowBackend()). Throws EWindowError when the handle cannot be a window
 * of that system (on Linux: wider than an X id; nothing is connected then; on Windows: no window of this
 * thread) or the window system cannot be reached (no X display). Editor thread; nothing is connected before this call.
 */
std::unique_ptr<TWindowBackend> CreateNativeWindowBackend(std::uintptr_t parentWindow);

/**
 * While it lives, WindowBackend() on this thread answers the given back-end (null: no change), so forms
 * and timers made meanwhile take it, and code run from its pump (a click opening the web address) reaches
 * it. Scopes nest; each restores what was there before.
 */
class TWindowBackendScope
{
public:
    explicit TWindowBackendScope(TWindowBackend* backend) noexcept;
    ~TWindowBackendScope();
    TWindowBackendScope(const TWindowBackendScope&) = delete;
    TWindowBackendScope& operator=(const TWindowBackendScope&) = delete;

private:
    TWindowBackend* FPrevious;
    bool FActive;
};
