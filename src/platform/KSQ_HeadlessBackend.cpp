/*
 * Keeps form windows, host handles and timers in maps and stands in for a desktop's message loop.
 * Invalidations only add to a window's pending area; ProcessMessages later hands control to the
 * form to paint, and PresentSurface copies the painted pixels into the record that PresentedPixel
 * reads. Time is a counter moved by AdvanceTime, which ticks due timers before painting. The
 * injected mouse calls dispatch to the form first and paint afterwards, so their effects can be
 * read as soon as they return.
 */
#include "platform/KSQ_HeadlessBackend.h"

#include "platform/KSQ_Timer.h"

#include <algorithm>

THeadlessBackend::THeadlessBackend(TParents parents) : FParents(parents)
{}

THeadlessBackend::~THeadlessBackend() = default;

std::uintptr_t THeadlessBackend::CreateHostWindow(int, int)
{
    // Handles count up from 0x1000 in steps of 0x10 (0x1000, 0x1010, ...) and are not reused after
    // destruction. They are bare numbers with no TWindow behind them.
    const std::uintptr_t handle = FNextHost;
    FNextHost += 0x10;
    FHostWindows.insert(handle);
    return handle;
}

void THeadlessBackend::DestroyHostWindow(std::uintptr_t handle) noexcept
{
    FHostWindows.erase(handle);
}

THeadlessBackend::TWindow* THeadlessBackend::Find(void* handle) noexcept
{
    const auto it = FWindows.find(handle);
    return it == FWindows.end() ? nullptr : it->second.get();
}

const THeadlessBackend::TWindow* THeadlessBackend::Window(void* handle) const noexcept
{
    const auto it = FWindows.find(handle);
    return it == FWindows.end() ? nullptr : it->second.get();
}

bool THeadlessBackend::IsWindow(void* handle) const noexcept
{
    return Window(handle) != nullptr;
}

const THeadlessBackend::TWindow* THeadlessBackend::WindowOf(const TForm& form) const noexcept
{
    return form.Handle() ? Window(form.Handle()) : nullptr;
}

void* THeadlessBackend::CreateFormWindow(TForm& form, std::uintptr_t parentWindow)
{
    // Zero means top-level and passes. Under KnownOnly another form's window is accepted as a
    // parent as well as a host window.
    if (parentWindow != 0 && FParents == TParents::KnownOnly && !FHostWindows.count(parentWindow) &&
        !FWindows.count(reinterpret_cast<void*>(parentWindow)))
        throw EWindowError("Invalid parent window");
    auto window = std::make_unique<TWindow>();
    window->Form = &form;
    window->Parent = parentWindow;
    // The handle is the record's own address, read before the move empties the pointer. The map
    // owns the record on the heap, so the address holds until DestroyFormWindow.
    void* handle = window.get();
    FWindows.emplace(handle, std::move(window));
    return handle;
}

void THeadlessBackend::DestroyFormWindow(void* handle) noexcept
{
    // A later window may be allocated at the same address, so records left here would seem to
    // belong to it.
    KeyMessages.erase(std::remove_if(KeyMessages.begin(), KeyMessages.end(),
                                     [handle](const TKeyRecord& r) { return r.Window == handle; }),
                      KeyMessages.end());
    FWindows.erase(handle);
}

void THeadlessBackend::SetWindowBounds(void* handle, const TRect& bounds)
{
    if (TWindow* w = Find(handle))
        w->Bounds = bounds;
}

void THeadlessBackend::SetWindowVisible(void* handle, bool visible)
{
    if (TWindow* w = Find(handle))
        w->Visible = visible;
}

void THeadlessBackend::InvalidateWindow(void* handle, const TRect& rect)
{
    if (TWindow* w = Find(handle))
        w->PendingPaint = UnionRect(w->PendingPaint, rect);
}

void THeadlessBackend::PresentSurface(void* handle, const TBitmap& surface, const TRect& rect)
{
    TWindow* w = Find(handle);
    if (!w)
        return;
    if (w->Presented.Width() != surface.Width() || w->Presented.Height() != surface.Height())
        w->Presented.SetSize(surface.Width(), surface.Height());
    // The same rectangle serves as source and destination, so pixels outside it keep what was
    // presented earlier.
    w->Presented.Canvas().CopyRect(rect, surface.Canvas(), rect);
    ++w->PresentCount;
}

void THeadlessBackend::SendKeyMessage(void* handle, const TKeyMessage& message)
{
    TWindow* w = Find(handle);
    if (!w)
        return;
    TControl* target = w->Form->ActiveControl();
    // Recorded before dispatch, because handling the key may move the focus. Without an active
    // control the form itself is the target.
    KeyMessages.push_back({handle, target ? target : w->Form, message});
    w->Form->DispatchKeyMessage(message);
}

void THeadlessBackend::StartTimer(TTimer& timer, int intervalMs)
{
    // Starting a running timer replaces its slot: the interval begins again from now, and the new
    // order number tells AdvanceTime that it was restarted.
    FTimers[&timer] = {intervalMs, FNowMs + intervalMs, FTimerOrder++};
}

void THeadlessBackend::StopTimer(TTimer& timer) noexcept
{
    FTimers.erase(&timer);
}

bool THeadlessBackend::TimerRunning(const TTimer& timer) const noexcept
{
    return FTimers.count(const_cast<TTimer*>(&timer)) != 0;
}

void THeadlessBackend::OpenWebAddress(const std::string& address)
{
    OpenedWebAddresses.push_back(address);
}

void THeadlessBackend::AdvanceTime(int ms)
{
    FNowMs += std::max(ms, 0);
    // Due timers in order of their due time (then of starting); a handler may start or stop timers,
    // so each is looked up again before it ticks.
    std::vector<std::pair<std::pair<std::int64_t, std::uint64_t>, TTimer*>> due;
    for (const auto& [timer, slot] : FTimers)
        if (slot.DueMs <= FNowMs)
            due.push_back({{slot.DueMs, slot.Order}, timer});
    std::sort(due.begin(), due.end());
    for (const auto& [key, timer] : due)
    {
        const auto it = FTimers.find(timer);
        // Skips a timer that an earlier handler stopped, restarted (its order differs) or already
        // ticked through a nested AdvanceTime (its due time has moved on).
        if (it == FTimers.end() || it->second.Order != key.second || it->second.DueMs > FNowMs)
            continue;
        // Counted from now, not from the missed due time: with interval 100 started at 1000000,
        // advancing 350 ticks once and sets 1000450. Set before Tick, since the handler may erase
        // this slot.
        it->second.DueMs = FNowMs + it->second.IntervalMs;
        timer->Tick();
    }
    ProcessMessages();
}

void THeadlessBackend::ProcessMessages()
{
    // Handles are gathered first because painting may create or destroy windows, which would upset
    // a walk over the map.
    std::vector<void*> handles;
    for (const auto& [handle, window] : FWindows)
        if (!window->PendingPaint.IsEmpty())
            handles.push_back(handle);
    for (void* handle : handles)
        if (TWindow* w = Find(handle))
        {
            // Cleared before painting, so an area invalidated during the paint stays pending for
            // the next call.
            w->PendingPaint = {};
            w->Form->PaintInvalidated();
        }
}

void THeadlessBackend::SendMouseDown(TForm& form, TMouseButton button, TShiftState shift, int x, int y)
{
    TFormDispatchScope scope(form.DispatchGuard());
    form.DispatchMouseDown(button, shift, x, y);
    ProcessMessages();
}

void THeadlessBackend::SendMouseMove(TForm& form, TShiftState shift, int x, int y)
{
    TFormDispatchScope scope(form.DispatchGuard());
    form.DispatchMouseMove(shift, x, y);
    ProcessMessages();
}

void THeadlessBackend::SendMouseUp(TForm& form, TMouseButton button, TShiftState shift, int x, int y)
{
    TFormDispatchScope scope(form.DispatchGuard());
    form.DispatchMouseUp(button, shift, x, y);
    ProcessMessages();
}

void THeadlessBackend::SendClick(TForm& form, TMouseButton button, TShiftState shift, int x, int y)
{
    TFormDispatchScope scope(form.DispatchGuard());
    // Both halves run under one guard with a single paint after them, so the pressed state is not
    // painted in between by this call.
    form.DispatchMouseDown(button, shift, x, y);
    form.DispatchMouseUp(button, shift, x, y);
    ProcessMessages();
}

void THeadlessBackend::SendMouseWheel(TForm& form, TShiftState shift, int notches, int x, int y)
{
    TFormDispatchScope scope(form.DispatchGuard());
    form.DispatchMouseWheel(shift, notches * kWheelDelta, x, y);
    ProcessMessages();
}

void THeadlessBackend::SendMouseLeave(TForm& form)
{
    TFormDispatchScope scope(form.DispatchGuard());
    form.DispatchMouseLeave();
    ProcessMessages();
}

void THeadlessBackend::SendActivate(TForm& form, bool active)
{
    form.DispatchActivate(active);
    ProcessMessages();
}

TColor THeadlessBackend::PresentedPixel(const TForm& form, int x, int y) const noexcept
{
    const TWindow* w = WindowOf(form);
    return w ? w->Presented.Pixel(x, y) : 0;
}
