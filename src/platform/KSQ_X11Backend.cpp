#include "platform/KSQ_X11Backend.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_Timer.h"
#include "platform/KSQ_WebAddress.h"
#include "platform/KSQ_X11ConnectionProbe.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <poll.h>
#include <unistd.h>

// Last: Xlib defines None, Bool, Status and the like as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
/** One window of a form. Id 0 once the server destroyed it (its parent went first). */
struct TXWindow
{
    TForm* Form = nullptr;
    Window Id = 0;
    Colormap Cmap = 0;
    GC Gc = nullptr;
    Visual* Vis = nullptr;
    int Depth = 0;
    bool PaintPending = false;
    TRect Exposed;                     // exposed since the last pump, form client coordinates
    std::vector<std::uint8_t> Pixels;  // XPutImage's buffer, kept between presents
};

struct TTimerSlot
{
    int IntervalMs = 0;
    std::int64_t DueMs = 0;
    std::uint64_t Order = 0;
};

std::int64_t SteadyMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

struct TX11Backend::TImpl
{
    Display* Dpy = nullptr;
    std::atomic<bool> Alive{false};
    std::atomic<int> Errors{0};
    std::map<void*, std::unique_ptr<TXWindow>> Windows;
    std::map<TTimer*, TTimerSlot> Timers;
    std::uint64_t TimerOrder = 0;
    std::int64_t Ticks = 0;

    /** Whether the server is still there, seen on the socket without a word to Xlib: a server that went
        away (closed its end) is found here, before any Xlib call. Xlib finding it itself runs its I/O
        error path, which in libX11 1.8 releases the display's lock once too often when the exit handler
        returns; this check keeps that path for a server that dies in the middle of one of our sequences. */
    bool Live() noexcept
    {
        if (!Alive.load())
            return false;
        pollfd p{ConnectionNumber(Dpy), POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)))
            Alive.store(false);
        return Alive.load();
    }

    TXWindow* Find(void* handle) noexcept
    {
        const auto it = Windows.find(handle);
        return it == Windows.end() ? nullptr : it->second.get();
    }
    std::pair<void*, TXWindow*> FindById(Window id) noexcept
    {
        for (auto& [handle, w] : Windows)
            if (w->Id != 0 && w->Id == id)
                return {handle, w.get()};
        return {nullptr, nullptr};
    }
};

// ---------------------------------------------------------------------------------------------------------
// Error handling. Xlib keeps one error handler and one I/O error handler for the whole process, shared
// with the host and every other plug-in. Ours is installed only while one of our brackets is open (any
// thread), and what was there before is put back when the last bracket ends.

namespace {
std::mutex GHandlerLock;                        // guards the rest of this block
std::vector<TX11Backend::TImpl*> GOurDisplays;  // the connections of live back-ends
int GBracketDepth = 0;
XErrorHandler GPreviousError = nullptr;
XIOErrorHandler GPreviousIOError = nullptr;

TX11Backend::TImpl* OursLocked(Display* dpy) noexcept
{
    for (TX11Backend::TImpl* impl : GOurDisplays)
        if (impl->Dpy == dpy)
            return impl;
    return nullptr;
}

int OnXError(Display* dpy, XErrorEvent* event)
{
    XErrorHandler forward = nullptr;
    {
        std::lock_guard<std::mutex> lock(GHandlerLock);
        if (TX11Backend::TImpl* impl = OursLocked(dpy))
        {
            // One of our requests failed (a window that went with its parent, a bad parent id): counted,
            // and the caller decides; the host never hears of it.
            impl->Errors.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        forward = GPreviousError;
    }
    return forward && forward != &OnXError ? forward(dpy, event) : 0;
}

int OnXIOError(Display* dpy)
{
    XIOErrorHandler forward = nullptr;
    {
        std::lock_guard<std::mutex> lock(GHandlerLock);
        if (TX11Backend::TImpl* impl = OursLocked(dpy))
        {
            // Our server went away: the editor turns inert. Xlib then calls the display's exit handler
            // (ours returns instead of ending the process).
            impl->Alive.store(false);
            return 0;
        }
        forward = GPreviousIOError;
    }
    return forward && forward != &OnXIOError ? forward(dpy) : 0;
}

void OnXIOErrorExit(Display*, void* user)
{
    static_cast<TX11Backend::TImpl*>(user)->Alive.store(false);
}

/** Our handlers for the span of one of our Xlib sequences; ends with XSync on a live connection so that
    the errors of the sequence arrive inside it. Brackets nest. */
class TXBracket
{
public:
    explicit TXBracket(TX11Backend::TImpl& impl, bool syncAtEnd = true) noexcept : FImpl(impl), FSync(syncAtEnd)
    {
        std::lock_guard<std::mutex> lock(GHandlerLock);
        if (GBracketDepth++ == 0)
        {
            GPreviousError = XSetErrorHandler(&OnXError);
            GPreviousIOError = XSetIOErrorHandler(&OnXIOError);
        }
    }
    ~TXBracket()
    {
        if (FSync && FImpl.Dpy && FImpl.Alive.load())
            XSync(FImpl.Dpy, False);
        std::lock_guard<std::mutex> lock(GHandlerLock);
        if (--GBracketDepth == 0)
        {
            // The saved handlers stay known: another thread's error that Xlib handed to ours just before
            // this restore still reaches the handler it belongs to.
            XSetErrorHandler(GPreviousError);
            XSetIOErrorHandler(GPreviousIOError);
        }
    }
    TXBracket(const TXBracket&) = delete;
    TXBracket& operator=(const TXBracket&) = delete;

private:
    TX11Backend::TImpl& FImpl;
    bool FSync;
};

/** Connections whose server went away, with the GCs made on them: never closed, since XCloseDisplay
    talks to the server first and would run Xlib's I/O error path (see Live()). Their memory stays
    reachable from here (a few KB per dead server); their sockets are closed. */
struct TDeadConnections
{
    std::vector<Display*> Displays;
    std::vector<GC> Gcs;
};
TDeadConnections& DeadConnections()
{
    static auto* dead = new TDeadConnections;  // never destroyed: reachable to the end
    return *dead;
}

void BuryGc(GC gc)
{
    std::lock_guard<std::mutex> lock(GHandlerLock);
    DeadConnections().Gcs.push_back(gc);
}

void BuryDeadConnection(TX11Backend::TImpl& impl)
{
    std::lock_guard<std::mutex> lock(GHandlerLock);
    for (auto& entry : impl.Windows)
        if (entry.second->Gc)
            DeadConnections().Gcs.push_back(entry.second->Gc);
    DeadConnections().Displays.push_back(impl.Dpy);
    ::close(ConnectionNumber(impl.Dpy));
}

/** A colormap for the editor's window on `visual`. Pixels are written as true colours (PlaceChannel):
    on a DirectColor visual each channel's entries are looked up in the colormap, which is therefore
    filled with a linear ramp per channel (an unfilled one shows every pixel black). */
Colormap CreateTrueColormap(Display* dpy, Window parent, Visual* visual)
{
    if (visual->c_class != DirectColor)
        return XCreateColormap(dpy, parent, visual, AllocNone);
    const Colormap cmap = XCreateColormap(dpy, parent, visual, AllocAll);
    const struct
    {
        unsigned long Mask;
        char Flag;
    } channels[] = {{visual->red_mask, DoRed}, {visual->green_mask, DoGreen}, {visual->blue_mask, DoBlue}};
    std::vector<XColor> ramp;
    for (const auto& channel : channels)
    {
        if (channel.Mask == 0)
            continue;
        const int shift = std::countr_zero(channel.Mask);
        const unsigned long entries = std::min<unsigned long>(channel.Mask >> shift, 0xFFFF) + 1;
        for (unsigned long i = 0; i < entries && i < static_cast<unsigned long>(visual->map_entries); ++i)
        {
            XColor c{};
            c.pixel = i << shift;
            const auto level = static_cast<unsigned short>(entries > 1 ? i * 65535 / (entries - 1) : 65535);
            c.red = c.green = c.blue = level;
            c.flags = channel.Flag;
            ramp.push_back(c);
        }
    }
    XStoreColors(dpy, cmap, ramp.data(), static_cast<int>(ramp.size()));
    return cmap;
}

/** A channel of 8 bits placed in a visual's mask (any width and position). */
unsigned long PlaceChannel(std::uint8_t value, unsigned long mask) noexcept
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long v =
        bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : static_cast<unsigned long>(value) >> (8 - bits);
    return (v << shift) & mask;
}

TShiftState ShiftFromXState(unsigned state) noexcept
{
    TShiftState s = 0;
    if (state & ShiftMask)
        s |= ssShift;
    if (state & ControlMask)
        s |= ssCtrl;
    if (state & Mod1Mask)
        s |= ssAlt;
    if (state & Button1Mask)
        s |= ssLeft;
    if (state & Button2Mask)
        s |= ssMiddle;
    if (state & Button3Mask)
        s |= ssRight;
    return s;
}

bool MouseButtonOf(unsigned button, TMouseButton& out) noexcept
{
    switch (button)
    {
    case Button1: out = TMouseButton::mbLeft; return true;
    case Button2: out = TMouseButton::mbMiddle; return true;
    case Button3: out = TMouseButton::mbRight; return true;
    default: return false;
    }
}

constexpr int kConnectTimeoutMs = 2000;  // how long a server may take to answer a new connection

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | StructureNotifyMask;
}  // namespace

// ---------------------------------------------------------------------------------------------------------

TX11Backend::TX11Backend(const char* displayName) : F(std::make_unique<TImpl>())
{
    // XOpenDisplay would wait for ever on a server that accepts and never answers (and the host's
    // effEditOpen with it): such a server is found first, within a bound.
    if (ProbeXServer(displayName, kConnectTimeoutMs) == TXServerAnswer::NoAnswerInTime)
        throw EWindowError("The X server does not answer");
    {
        TXBracket bracket(*F, false);
        F->Dpy = XOpenDisplay(displayName);
        if (F->Dpy)
        {
            XSetIOErrorExitHandler(F->Dpy, &OnXIOErrorExit, F.get());
            F->Alive.store(true);
            std::lock_guard<std::mutex> lock(GHandlerLock);
            GOurDisplays.push_back(F.get());
        }
    }
    if (!F->Dpy)
        throw EWindowError("No X display to connect to");
}

TX11Backend::~TX11Backend()
{
    if (!F->Dpy)
        return;
    {
        TXBracket bracket(*F, false);
        if (F->Alive.load())
        {
            for (auto& [handle, w] : F->Windows)
            {
                if (w->Id != 0)
                    XDestroyWindow(F->Dpy, w->Id);
                if (w->Gc)
                    XFreeGC(F->Dpy, w->Gc);
                if (w->Cmap)
                    XFreeColormap(F->Dpy, w->Cmap);
            }
        }
        if (F->Alive.load())
            XCloseDisplay(F->Dpy);
        else
            BuryDeadConnection(*F);
        F->Windows.clear();
        {
            std::lock_guard<std::mutex> lock(GHandlerLock);
            GOurDisplays.erase(std::remove(GOurDisplays.begin(), GOurDisplays.end(), F.get()), GOurDisplays.end());
        }
        F->Dpy = nullptr;
        F->Alive.store(false);
    }
}

bool TX11Backend::Connected() const noexcept
{
    return F->Alive.load();
}

std::uintptr_t TX11Backend::WindowId(void* handle) const noexcept
{
    const TXWindow* w = F->Find(handle);
    return w ? static_cast<std::uintptr_t>(w->Id) : 0;
}

int TX11Backend::ErrorCount() const noexcept
{
    return F->Errors.load(std::memory_order_relaxed);
}

std::int64_t TX11Backend::TimerTicks() const noexcept
{
    return F->Ticks;
}

void* TX11Backend::CreateFormWindow(TForm& form, std::uintptr_t parentWindow)
{
    if (!F->Live())
        throw EWindowError("The X server is gone");
    if (!IsWindowId(parentWindow))
        throw EWindowError("Not an X window id");
    Display* dpy = F->Dpy;
    auto window = std::make_unique<TXWindow>();
    window->Form = &form;
    bool failed = false;
    const char* reason = "Invalid parent window";
    {
        TXBracket bracket(*F);
        const int errorsBefore = F->Errors.load();
        const Window parent = parentWindow != 0 ? static_cast<Window>(parentWindow) : DefaultRootWindow(dpy);
        XWindowAttributes attributes{};
        const Status known = XGetWindowAttributes(dpy, parent, &attributes);
        if (!known || F->Errors.load() != errorsBefore || !F->Alive.load() || !attributes.visual)
            failed = true;
        else if (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)
        {
            failed = true;
            reason = "The parent window's visual has no true colours";
        }
        else
        {
            window->Vis = attributes.visual;
            window->Depth = attributes.depth;
            window->Cmap = CreateTrueColormap(dpy, parent, attributes.visual);
            XSetWindowAttributes set{};
            set.colormap = window->Cmap;
            set.border_pixel = 0;
            set.background_pixmap = None;
            set.bit_gravity = NorthWestGravity;
            set.event_mask = kEventMask;
            window->Id = XCreateWindow(dpy, parent, 0, 0, static_cast<unsigned>(std::max(form.Width(), 1)),
                                       static_cast<unsigned>(std::max(form.Height(), 1)), 0, attributes.depth,
                                       InputOutput, attributes.visual,
                                       CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask, &set);
            window->Gc = XCreateGC(dpy, window->Id, 0, nullptr);
            XSync(dpy, False);
            if (F->Errors.load() != errorsBefore || !F->Alive.load())
            {
                // The parent went between the two requests, or the server refused the window.
                failed = true;
                if (F->Alive.load())
                {
                    if (window->Id)
                        XDestroyWindow(dpy, window->Id);
                    if (window->Gc)
                        XFreeGC(dpy, window->Gc);
                    XFreeColormap(dpy, window->Cmap);
                }
            }
        }
    }
    if (failed)
        throw EWindowError(reason);
    void* handle = window.get();
    F->Windows.emplace(handle, std::move(window));
    return handle;
}

void TX11Backend::DestroyFormWindow(void* handle) noexcept
{
    TXWindow* w = F->Find(handle);
    if (!w)
        return;
    if (F->Live())
    {
        TXBracket bracket(*F);
        // A window that went with its parent gives BadWindow here, inside our bracket: counted, not seen
        // by the host.
        if (w->Id != 0)
            XDestroyWindow(F->Dpy, w->Id);
        if (w->Gc)
            XFreeGC(F->Dpy, w->Gc);
        if (w->Cmap)
            XFreeColormap(F->Dpy, w->Cmap);
    }
    else if (w->Gc)
    {
        // The server is gone: no Xlib call any more; the GC's record goes with the dead connection.
        BuryGc(w->Gc);
    }
    F->Windows.erase(handle);
}

void TX11Backend::SetWindowBounds(void* handle, const TRect& bounds)
{
    TXWindow* w = F->Find(handle);
    if (!w || w->Id == 0 || !F->Live())
        return;
    TXBracket bracket(*F);
    XMoveResizeWindow(F->Dpy, w->Id, bounds.Left, bounds.Top, static_cast<unsigned>(std::max(bounds.Width(), 1)),
                      static_cast<unsigned>(std::max(bounds.Height(), 1)));
}

void TX11Backend::SetWindowVisible(void* handle, bool visible)
{
    TXWindow* w = F->Find(handle);
    if (!w || w->Id == 0 || !F->Live())
        return;
    TXBracket bracket(*F);
    if (visible)
        XMapWindow(F->Dpy, w->Id);
    else
        XUnmapWindow(F->Dpy, w->Id);
}

void TX11Backend::InvalidateWindow(void* handle, const TRect&)
{
    // The form keeps the area itself; the pump asks it to paint.
    if (TXWindow* w = F->Find(handle))
        w->PaintPending = true;
}

void TX11Backend::PresentSurface(void* handle, const TBitmap& surface, const TRect& rect)
{
    TXWindow* w = F->Find(handle);
    if (!w || w->Id == 0 || !F->Live())
        return;
    TRect r;
    if (!IntersectRect(rect, surface.BoundsRect(), &r))
        return;
    TXBracket bracket(*F);
    XImage* image = XCreateImage(F->Dpy, w->Vis, static_cast<unsigned>(w->Depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()), 32, 0);
    if (!image)
        return;
    w->Pixels.assign(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(r.Height()), 0);
    image->data = reinterpret_cast<char*>(w->Pixels.data());
    const unsigned long rm = w->Vis->red_mask, gm = w->Vis->green_mask, bm = w->Vis->blue_mask;
    // A 32-bit visual carries alpha in the bits the colours leave: opaque.
    const unsigned long alpha = w->Depth == 32 ? (~(rm | gm | bm) & 0xFFFFFFFFul) : 0;
    const bool direct32 = image->bits_per_pixel == 32 &&
                          image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    const int bpp = surface.BytesPerPixel();
    for (int y = 0; y < r.Height(); ++y)
    {
        const std::uint8_t* src = surface.ScanLine(r.Top + y) + std::size_t(r.Left) * bpp;
        auto* dst = reinterpret_cast<std::uint8_t*>(image->data) + std::size_t(y) * image->bytes_per_line;
        for (int x = 0; x < r.Width(); ++x, src += bpp)
        {
            // Surface pixels are B, G, R(, A); 8-bit ones grey.
            const std::uint8_t b = src[0], g = bpp == 1 ? src[0] : src[1], red = bpp == 1 ? src[0] : src[2];
            const unsigned long pixel = PlaceChannel(red, rm) | PlaceChannel(g, gm) | PlaceChannel(b, bm) | alpha;
            if (direct32)
            {
                const auto p32 = static_cast<std::uint32_t>(pixel);
                std::memcpy(dst + std::size_t(x) * 4, &p32, 4);
            }
            else
                XPutPixel(image, x, y, pixel);
        }
    }
    XPutImage(F->Dpy, w->Id, w->Gc, image, 0, 0, r.Left, r.Top, static_cast<unsigned>(r.Width()),
              static_cast<unsigned>(r.Height()));
    image->data = nullptr;  // the buffer is ours
    XDestroyImage(image);
}

void TX11Backend::SendKeyMessage(void* handle, const TKeyMessage& message)
{
    if (TXWindow* w = F->Find(handle))
        w->Form->DispatchKeyMessage(message);
}

void TX11Backend::StartTimer(TTimer& timer, int intervalMs)
{
    F->Timers[&timer] = {intervalMs, SteadyMs() + intervalMs, F->TimerOrder++};
}

void TX11Backend::StopTimer(TTimer& timer) noexcept
{
    F->Timers.erase(&timer);
}

std::int64_t TX11Backend::TickCountMs() const noexcept
{
    return SteadyMs();
}

void TX11Backend::OpenWebAddress(const std::string& address)
{
    LaunchWebBrowser(address, "xdg-open");
}

void TX11Backend::ProcessPendingEvents()
{
    if (!F->Live())
        return;
    // Whatever runs from here (a click opening the web address, a handler making a timer) reaches us.
    TWindowBackendScope scope(this);
    DispatchEvents();
    if (!F->Alive.load())
        return;
    RunDueTimers();
    PaintPending();
}

void TX11Backend::DispatchEvents()
{
    // The events are read inside a bracket and handed to the forms after it, so the host's code that a
    // handler reaches (automation callbacks) runs under the host's own error handlers.
    std::vector<XEvent> events;
    {
        TXBracket bracket(*F, false);
        // The round trip first: every event the server made before now (another client's input, say) is
        // then in our queue.
        XSync(F->Dpy, False);
        while (F->Alive.load() && XPending(F->Dpy) > 0)
        {
            XEvent event;
            XNextEvent(F->Dpy, &event);
            events.push_back(event);
        }
    }
    for (const XEvent& event : events)
    {
        if (!F->Alive.load())
            return;
        auto [handle, w] = F->FindById(event.xany.window);
        if (!w)
            continue;
        TForm& form = *w->Form;
        switch (event.type)
        {
        case ButtonPress:
        {
            const XButtonEvent& e = event.xbutton;
            const TShiftState shift = ShiftFromXState(e.state);
            TMouseButton button;
            if (e.button == Button4 || e.button == Button5)
                form.DispatchMouseWheel(shift, e.button == Button4 ? kWheelDelta : -kWheelDelta, e.x, e.y);
            else if (MouseButtonOf(e.button, button))
                form.DispatchMouseDown(button, shift, e.x, e.y);
            break;
        }
        case ButtonRelease:
        {
            const XButtonEvent& e = event.xbutton;
            TMouseButton button;
            if (MouseButtonOf(e.button, button))
                form.DispatchMouseUp(button, ShiftFromXState(e.state), e.x, e.y);
            break;
        }
        case MotionNotify:
            form.DispatchMouseMove(ShiftFromXState(event.xmotion.state), event.xmotion.x, event.xmotion.y);
            break;
        case EnterNotify:
            if (event.xcrossing.mode != NotifyGrab)
                form.DispatchMouseMove(ShiftFromXState(event.xcrossing.state), event.xcrossing.x, event.xcrossing.y);
            break;
        case LeaveNotify:
            // A leave caused by a grab (the host's menu, say) is not the pointer leaving.
            if (event.xcrossing.mode == NotifyNormal)
                form.DispatchMouseLeave();
            break;
        case Expose:
        {
            const XExposeEvent& e = event.xexpose;
            w->Exposed = UnionRect(w->Exposed, Bounds(e.x, e.y, e.width, e.height));
            break;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == w->Id)
                w->Id = 0;  // gone with its parent: no request names it any more
            break;
        default: break;
        }
    }
}

void TX11Backend::RunDueTimers()
{
    const std::int64_t now = SteadyMs();
    std::vector<std::pair<std::pair<std::int64_t, std::uint64_t>, TTimer*>> due;
    for (const auto& [timer, slot] : F->Timers)
        if (slot.DueMs <= now)
            due.push_back({{slot.DueMs, slot.Order}, timer});
    std::sort(due.begin(), due.end());
    for (const auto& [key, timer] : due)
    {
        // A handler may stop or restart timers: each is looked up again.
        const auto it = F->Timers.find(timer);
        if (it == F->Timers.end() || it->second.Order != key.second || it->second.DueMs > now)
            continue;
        // Coalesced: one tick however late, the next one interval from now.
        it->second.DueMs = now + it->second.IntervalMs;
        ++F->Ticks;
        timer->Tick();
        if (!F->Alive.load())
            return;
    }
}

void TX11Backend::PaintPending()
{
    std::vector<void*> handles;
    for (const auto& [handle, w] : F->Windows)
        handles.push_back(handle);
    for (void* handle : handles)
    {
        TXWindow* w = F->Find(handle);
        if (!w || !F->Alive.load())
            continue;
        if (w->PaintPending)
        {
            w->PaintPending = false;
            w->Form->PaintInvalidated();
        }
        w = F->Find(handle);
        if (!w || w->Exposed.IsEmpty())
            continue;
        const TRect exposed = w->Exposed;
        w->Exposed = {};
        if (w->Form->Visible() && !w->Form->Destroying())
            PresentSurface(handle, w->Form->Surface(), exposed);
    }
}
