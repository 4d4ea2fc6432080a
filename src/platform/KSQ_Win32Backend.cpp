#include "platform/KSQ_Win32Backend.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_Timer.h"
#include "platform/KSQ_ModuleFile.h"
#include "platform/KSQ_WebAddress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

// Last: <windows.h> defines CreateWindow, SendMessage, TextOut and the like as macros; none of our headers
// comes after it.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

/** One window of a form. Hwnd is null once the system destroyed it (WM_NCDESTROY). */
struct TWin32Backend::TWindow
{
    TWin32Backend::TImpl* Owner = nullptr;
    TForm* Form = nullptr;
    HWND Hwnd = nullptr;
    bool Destroyed = false;               // WM_DESTROY seen: the form is inert from here on
    TShiftState Held = 0;                 // buttons pressed in this window and not yet released
    bool TrackingLeave = false;           // TrackMouseEvent asked for the next WM_MOUSELEAVE
    int WheelSum = 0;                     // wheel delta not yet a whole notch, -119..119
    bool InPaint = false;                 // inside WM_PAINT: presents wait for its blit
    const TBitmap* Presenting = nullptr;  // the surface PresentSurface shows (its UpdateWindow)
    std::vector<std::uint32_t> Pixels;    // the DIB of the last paint, kept between paints
};

namespace {
struct TTimerSlot
{
    UINT_PTR Id = 0;
    int IntervalMs = 0;
    TWin32Backend::TWindow* Host = nullptr;  // the window whose SetTimer runs it; null while none can
};

// This binary's window class: one per DLL (each of our DLLs links its own copy of these), made with the
// first window and gone with the last one. Editor thread.
ATOM GClassAtom = 0;
int GLiveWindows = 0;
wchar_t GClassName[64] = L"";

HINSTANCE OwnInstance() noexcept
{
    return static_cast<HINSTANCE>(OwnModuleHandle());
}

const wchar_t* ClassName() noexcept
{
    if (GClassName[0] == 0)
        std::swprintf(GClassName, sizeof(GClassName) / sizeof(GClassName[0]), L"KsqEditorWindow.%p",
                      static_cast<void*>(OwnInstance()));
    return GClassName;
}

LRESULT CALLBACK EditorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

void RegisterEditorClass()
{
    if (GClassAtom != 0)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = 0;  // no CS_DBLCLKS: the form decides double-clicks; no redraw styles: paints are ours
    wc.lpfnWndProc = &EditorWindowProc;
    wc.hInstance = OwnInstance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = ClassName();
    GClassAtom = RegisterClassExW(&wc);
    if (GClassAtom == 0 && GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
    {
        // Left by an earlier load of a binary at this address whose host unloaded it with an editor
        // destroyed by the system but never closed: ours again if its procedure is ours, else replaced.
        WNDCLASSEXW found{};
        found.cbSize = sizeof(found);
        // GetClassInfoExW answers the class's atom.
        const BOOL atom = GetClassInfoExW(OwnInstance(), ClassName(), &found);
        if (atom && found.lpfnWndProc == &EditorWindowProc)
            GClassAtom = static_cast<ATOM>(atom);
        if (GClassAtom == 0 && UnregisterClassW(ClassName(), OwnInstance()))
            GClassAtom = RegisterClassExW(&wc);
    }
    if (GClassAtom == 0)
        throw EWindowError("The editor's window class could not be registered");
}

void ReleaseEditorClassIfUnused() noexcept
{
    if (GClassAtom != 0 && GLiveWindows == 0 && UnregisterClassW(ClassName(), OwnInstance()))
        GClassAtom = 0;
}

TShiftState ModifiersOf(WPARAM keyState) noexcept
{
    TShiftState s = 0;
    if (keyState & MK_SHIFT)
        s |= ssShift;
    if (keyState & MK_CONTROL)
        s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    return s;
}

/** The client point of a mouse message: signed 16-bit coordinates (negative or beyond the client area
    while the capture is ours). */
POINT PointOf(LPARAM lParam) noexcept
{
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

RECT ToRect(const TRect& r) noexcept
{
    return RECT{r.Left, r.Top, r.Right, r.Bottom};
}
}  // namespace

struct TWin32Backend::TImpl
{
    TWin32Backend* Self = nullptr;
    std::map<void*, std::unique_ptr<TWindow>> Windows;
    std::map<TTimer*, TTimerSlot> Timers;
    UINT_PTR NextTimerId = 1;

    TWindow* Find(void* handle) const noexcept
    {
        const auto it = Windows.find(handle);
        return it == Windows.end() ? nullptr : it->second.get();
    }
    static bool Live(const TWindow* w) noexcept { return w && w->Hwnd && !w->Destroyed; }

    /** The window that carries the timers: the first one still alive. */
    TWindow* TimerHost() const noexcept
    {
        for (const auto& entry : Windows)
            if (Live(entry.second.get()))
                return entry.second.get();
        return nullptr;
    }
    void ArmTimers() noexcept
    {
        TWindow* host = TimerHost();
        if (!host)
            return;
        for (auto& entry : Timers)
            if (!entry.second.Host &&
                SetTimer(host->Hwnd, entry.second.Id, static_cast<UINT>(entry.second.IntervalMs), nullptr) != 0)
                entry.second.Host = host;
    }
    /** The timers of a window the system destroys die with it; another live window takes them over. */
    void WindowGoing(TWindow& w) noexcept
    {
        w.Destroyed = true;
        for (auto& entry : Timers)
            if (entry.second.Host == &w)
            {
                KillTimer(w.Hwnd, entry.second.Id);
                entry.second.Host = nullptr;
            }
        ArmTimers();
    }

    void Blit(TWindow& w, HDC dc, const RECT& area, const TBitmap& surface)
    {
        TRect r;
        if (!IntersectRect(TRect{area.left, area.top, area.right, area.bottom}, surface.BoundsRect(), &r))
            return;
        const int width = r.Width(), height = r.Height();
        w.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const int bpp = surface.BytesPerPixel();
        for (int y = 0; y < height; ++y)
        {
            const std::uint8_t* src = surface.ScanLine(r.Top + y) + std::size_t(r.Left) * std::size_t(bpp);
            std::uint32_t* dst = w.Pixels.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x, src += bpp)
            {
                // Surface pixels are B, G, R(, A); 8-bit ones grey. The DIB's are B, G, R, 0.
                const std::uint32_t b = src[0], g = bpp == 1 ? src[0] : src[1], red = bpp == 1 ? src[0] : src[2];
                dst[x] = b | (g << 8) | (red << 16);
            }
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, r.Left, r.Top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), w.Pixels.data(), &info, DIB_RGB_COLORS);
    }

    void Paint(TWindow& w)
    {
        const bool drawable = w.Form->Visible() && !w.Form->Destroying();
        if (drawable && !w.Presenting)
        {
            // What the form has invalidated is painted into its surface first; its present is this blit.
            w.InPaint = true;
            w.Form->PaintInvalidated();
            w.InPaint = false;
        }
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(w.Hwnd, &ps);
        if (dc && drawable && !w.Destroyed)
            Blit(w, dc, ps.rcPaint, w.Presenting ? *w.Presenting : w.Form->Surface());
        EndPaint(w.Hwnd, &ps);
        // What a paint handler invalidated meanwhile was validated by BeginPaint unpainted: asked for again.
        if (drawable && !w.Destroyed && !w.Form->InvalidRect().IsEmpty())
        {
            const RECT again = ToRect(w.Form->InvalidRect());
            InvalidateRect(w.Hwnd, &again, FALSE);
        }
    }

    void ButtonDown(TWindow& w, TMouseButton button, WPARAM keys, LPARAM lParam)
    {
        const POINT p = PointOf(lParam);
        if (w.Held == 0)
            SetCapture(w.Hwnd);
        w.Held |= ShiftOf(button);
        w.Form->DispatchMouseDown(button, ModifiersOf(keys), p.x, p.y);
    }
    void ButtonUp(TWindow& w, TMouseButton button, WPARAM keys, LPARAM lParam)
    {
        // A release without our press (pressed elsewhere, or given up with the capture) is not ours.
        if ((w.Held & ShiftOf(button)) == 0)
            return;
        const POINT p = PointOf(lParam);
        w.Held &= ~ShiftOf(button);
        w.Form->DispatchMouseUp(button, ModifiersOf(keys), p.x, p.y);
        if (w.Held == 0 && Live(&w) && GetCapture() == w.Hwnd)
            ReleaseCapture();
    }
    /** The capture went elsewhere (another window took it, the host's menu): every held button is
        released where the pointer was last seen. */
    void CaptureLost(TWindow& w)
    {
        const TPoint at = w.Form->CursorPos();
        for (const TMouseButton b : {TMouseButton::mbLeft, TMouseButton::mbRight, TMouseButton::mbMiddle})
            if (w.Held & ShiftOf(b))
            {
                w.Held &= ~ShiftOf(b);
                w.Form->DispatchMouseUp(b, ModifiersOf(0), at.X, at.Y);
            }
    }
    void Wheel(TWindow& w, WPARAM wParam, LPARAM lParam)
    {
        POINT p = PointOf(lParam);  // screen coordinates
        ScreenToClient(w.Hwnd, &p);
        const TShiftState shift = ModifiersOf(GET_KEYSTATE_WPARAM(wParam));
        // High-resolution wheels send parts of a notch: summed until they make whole notches of 120.
        w.WheelSum += GET_WHEEL_DELTA_WPARAM(wParam);
        while (Live(&w) && std::abs(w.WheelSum) >= kWheelDelta)
        {
            const int step = w.WheelSum > 0 ? kWheelDelta : -kWheelDelta;
            w.WheelSum -= step;
            w.Form->DispatchMouseWheel(shift, step, p.x, p.y);
        }
    }

    LRESULT Handle(TWindow& w, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Whatever runs from here (a click opening the web address, a handler making a timer) reaches us.
        TWindowBackendScope scope(Self);
        switch (message)
        {
        case WM_ERASEBKGND: return 1;  // the paint covers every pixel
        case WM_PAINT: Paint(w); return 0;
        case WM_TIMER:
        {
            for (auto& [timer, slot] : Timers)
                if (slot.Id == wParam && slot.Host == &w)
                {
                    timer->Tick();
                    break;
                }
            return 0;
        }
        case WM_LBUTTONDOWN: ButtonDown(w, TMouseButton::mbLeft, wParam, lParam); return 0;
        case WM_MBUTTONDOWN: ButtonDown(w, TMouseButton::mbMiddle, wParam, lParam); return 0;
        case WM_RBUTTONDOWN: ButtonDown(w, TMouseButton::mbRight, wParam, lParam); return 0;
        case WM_LBUTTONUP: ButtonUp(w, TMouseButton::mbLeft, wParam, lParam); return 0;
        case WM_MBUTTONUP: ButtonUp(w, TMouseButton::mbMiddle, wParam, lParam); return 0;
        case WM_RBUTTONUP: ButtonUp(w, TMouseButton::mbRight, wParam, lParam); return 0;
        case WM_MOUSEMOVE:
        {
            if (!w.TrackingLeave)
            {
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, w.Hwnd, 0};
                w.TrackingLeave = TrackMouseEvent(&track) != FALSE;
            }
            const POINT p = PointOf(lParam);
            w.Form->DispatchMouseMove(ModifiersOf(wParam), p.x, p.y);
            return 0;
        }
        case WM_MOUSELEAVE:
            w.TrackingLeave = false;
            w.Form->DispatchMouseLeave();
            return 0;
        case WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(lParam) != w.Hwnd)
                CaptureLost(w);
            return 0;
        case WM_MOUSEWHEEL: Wheel(w, wParam, lParam); return 0;
        case WM_DESTROY:
            // The host's window went first (or our own DestroyWindow): no present, no tick from here on.
            WindowGoing(w);
            w.Held = 0;
            return 0;
        default: return DefWindowProcW(w.Hwnd, message, wParam, lParam);
        }
    }
};

namespace {
LRESULT CALLBACK EditorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
    {
        auto* w = static_cast<TWin32Backend::TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
        if (w)
            w->Hwnd = hwnd;
        ++GLiveWindows;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* w = reinterpret_cast<TWin32Backend::TWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCDESTROY)
    {
        // The last message of the window: the record forgets it, later messages find no record.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (w)
        {
            if (!w->Destroyed)
                w->Owner->WindowGoing(*w);
            w->Hwnd = nullptr;
        }
        --GLiveWindows;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Messages after WM_DESTROY (and any before the record is bound) get the default handling only.
    if (!w || w->Destroyed || w->Hwnd != hwnd)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    {
        // The message loop is the host's: the delivery is an editor request of the form's module, so a
        // close the host sends from a callback the message raises waits for it. After the scope the window,
        // its record and this back-end may be gone: nothing of them is touched.
        TFormDispatchScope scope(w->Form ? w->Form->DispatchGuard() : nullptr);
        try
        {
            result = w->Owner->Handle(*w, message, wParam, lParam);
        }
        catch (...)
        {
            // Never into the host's message loop: reported like every other dispatch point's exception.
            TApplication::Instance().HandleException(std::current_exception());
            result = 0;
        }
    }
    return result;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------

TWin32Backend::TWin32Backend() : F(std::make_unique<TImpl>())
{
    F->Self = this;
}

TWin32Backend::~TWin32Backend()
{
    std::vector<void*> handles;
    for (const auto& entry : F->Windows)
        handles.push_back(entry.first);
    for (void* handle : handles)
        DestroyFormWindow(handle);
    F->Timers.clear();
    ReleaseEditorClassIfUnused();
}

void TWin32Backend::ValidateParent(std::uintptr_t parentWindow)
{
    if (parentWindow == 0)
        return;
    const HWND parent = reinterpret_cast<HWND>(parentWindow);
    if (!IsWindow(parent))
        throw EWindowError("Not a window");
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(parent, &process);
    if (process != GetCurrentProcessId())
        throw EWindowError("A window of another process");
    if (thread != GetCurrentThreadId())
        throw EWindowError("A window of another thread");
}

void* TWin32Backend::CreateFormWindow(TForm& form, std::uintptr_t parentWindow)
{
    ValidateParent(parentWindow);
    RegisterEditorClass();
    auto window = std::make_unique<TWindow>();
    window->Owner = F.get();
    window->Form = &form;
    const HWND parent = reinterpret_cast<HWND>(parentWindow);
    const DWORD style = parent ? (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS) : (WS_POPUP | WS_CLIPCHILDREN);
    const HWND hwnd = CreateWindowExW(0, ClassName(), L"", style, 0, 0, std::max(form.Width(), 1),
                                      std::max(form.Height(), 1), parent, nullptr, OwnInstance(), window.get());
    if (!hwnd || !window->Hwnd)
    {
        if (hwnd)
            DestroyWindow(hwnd);
        ReleaseEditorClassIfUnused();
        throw EWindowError("The editor's window could not be made");
    }
    void* handle = window.get();
    F->Windows.emplace(handle, std::move(window));
    F->ArmTimers();
    return handle;
}

void TWin32Backend::DestroyFormWindow(void* handle) noexcept
{
    TWindow* w = F->Find(handle);
    if (!w)
        return;
    // A window the system destroyed (with its parent) has no handle any more; nothing names it.
    if (w->Hwnd)
        DestroyWindow(w->Hwnd);
    // Should the system have kept it (another thread's window cannot be destroyed from here), its record
    // must not be reached by a later message.
    if (w->Hwnd)
        SetWindowLongPtrW(w->Hwnd, GWLP_USERDATA, 0);
    F->Windows.erase(handle);
    ReleaseEditorClassIfUnused();
}

void* TWin32Backend::WindowHandle(void* handle) const noexcept
{
    const TWindow* w = F->Find(handle);
    return TImpl::Live(w) ? static_cast<void*>(w->Hwnd) : nullptr;
}

int TWin32Backend::LiveWindowCount() noexcept
{
    return GLiveWindows;
}

bool TWin32Backend::ClassRegistered() noexcept
{
    return GClassAtom != 0;
}

void TWin32Backend::SetWindowBounds(void* handle, const TRect& bounds)
{
    TWindow* w = F->Find(handle);
    if (!TImpl::Live(w))
        return;
    SetWindowPos(w->Hwnd, nullptr, bounds.Left, bounds.Top, std::max(bounds.Width(), 1), std::max(bounds.Height(), 1),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Backend::SetWindowVisible(void* handle, bool visible)
{
    TWindow* w = F->Find(handle);
    if (!TImpl::Live(w))
        return;
    ShowWindow(w->Hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

void TWin32Backend::InvalidateWindow(void* handle, const TRect& rect)
{
    TWindow* w = F->Find(handle);
    if (!TImpl::Live(w))
        return;
    const RECT r = ToRect(rect);
    InvalidateRect(w->Hwnd, &r, FALSE);
}

void TWin32Backend::PresentSurface(void* handle, const TBitmap& surface, const TRect& rect)
{
    TWindow* w = F->Find(handle);
    // Inside WM_PAINT the paint's own blit shows it.
    if (!TImpl::Live(w) || w->InPaint || w->Presenting)
        return;
    TRect r;
    if (!IntersectRect(rect, surface.BoundsRect(), &r))
        return;
    const RECT area = ToRect(r);
    InvalidateRect(w->Hwnd, &area, FALSE);
    w->Presenting = &surface;
    UpdateWindow(w->Hwnd);
    if (TWindow* still = F->Find(handle))
        still->Presenting = nullptr;
}

void TWin32Backend::SendKeyMessage(void* handle, const TKeyMessage& message)
{
    if (TWindow* w = F->Find(handle); TImpl::Live(w))
        w->Form->DispatchKeyMessage(message);
}

void TWin32Backend::StartTimer(TTimer& timer, int intervalMs)
{
    TTimerSlot& slot = F->Timers[&timer];
    if (slot.Id == 0)
        slot.Id = F->NextTimerId++;
    slot.IntervalMs = std::max(intervalMs, 1);
    // SetTimer of a running id restarts it with the new interval.
    if (slot.Host && !(TImpl::Live(slot.Host) &&
                       SetTimer(slot.Host->Hwnd, slot.Id, static_cast<UINT>(slot.IntervalMs), nullptr) != 0))
        slot.Host = nullptr;
    F->ArmTimers();
}

void TWin32Backend::StopTimer(TTimer& timer) noexcept
{
    const auto it = F->Timers.find(&timer);
    if (it == F->Timers.end())
        return;
    if (TImpl::Live(it->second.Host))
        KillTimer(it->second.Host->Hwnd, it->second.Id);
    F->Timers.erase(it);
}

std::int64_t TWin32Backend::TickCountMs() const noexcept
{
    return static_cast<std::int64_t>(GetTickCount64());
}

void TWin32Backend::OpenWebAddress(const std::string& address)
{
    if (!IsOpenableWebAddress(address))
        return;
    // Printable ASCII only (checked above): each byte is its UTF-16 unit.
    const std::wstring wide(address.begin(), address.end());
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
