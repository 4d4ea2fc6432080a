// The editor hosting of TCustomVSTModule: the editor owner, the editor lock, the effEdit* requests
// (rectangle, open, close, idle, keys, top, sleep, knob mode), the form made from the named class or by
// OnEditOpen on a native back-end of the editor's own, and DestroyEditor.
//
// The editor lock. Hosts call the editor from more than one thread (effEditIdle from a timer thread while
// the UI thread sends effEditClose), and from inside the callbacks the editor raises (a knob's drag reports
// amAutomate, and the host closes or reopens the editor right there, under the knob's mouse handler). So
// every editor request (IsEditorRequest) runs under FEditorLock, and at most one runs at a time, "the
// running request". Another that arrives meanwhile never reaches the form, which the running one may be in
// the middle of: an open or a close is deferred and carried out, as a request of its own, when the running
// one returns (the last of them wins); effEditGetRect is answered (the form sits still meanwhile); the rest
// are answered as unused, since the running request is doing the editor's work already. A deferred open
// thus makes the form on the running request's thread (for X11 all one: each editor has a connection of
// its own, used under the lock). effClose and the module's end take the lock too and wait until another
// thread's running request has returned (a host must not end a module while it calls into it). Input a
// back-end delivers from outside the requests (Win32: the host's message loop calls the window procedure)
// goes through the form's dispatch guard (TEditorDispatchGuard), which makes the delivery a running
// request of its own, or lets it join the running request of its thread.
//
// The lock is not held while the editor calls the host: CallAudioMaster lets it go for the call and takes
// it again after. Held across amAutomate it would deadlock a host that serialises its own calls with a
// lock of its own: its UI thread, holding that lock, sends effEditClose and waits for ours, while our idle
// request, on the host's timer thread, waits inside amAutomate for the host's lock. Let go, the other
// thread's request takes the lock, finds the running request and returns at once (deferred or answered),
// so neither waits for the other. The audio thread never takes the lock: its requests to the host only
// compare the lock's owner with their own thread (one atomic load).
#include "host/KSQ_VSTCustomModule.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_ThreadIdentity.h"
#include "platform/KSQ_WebAddress.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

/** Marks the calling thread as the holder of the editor lock (taken already) for one scope. */
class TCustomVSTModule::TEditorLockOwnership
{
public:
    explicit TEditorLockOwnership(TCustomVSTModule& module) noexcept : FModule(module)
    {
        FModule.FEditorLockOwner.store(CurrentThreadIdentity(), std::memory_order_relaxed);
    }
    ~TEditorLockOwnership() { FModule.FEditorLockOwner.store(0, std::memory_order_relaxed); }
    TEditorLockOwnership(const TEditorLockOwnership&) = delete;
    TEditorLockOwnership& operator=(const TEditorLockOwnership&) = delete;

private:
    TCustomVSTModule& FModule;
};

/** Lets the editor lock go for one scope (a request to the host) and takes it back at its end. */
class TCustomVSTModule::TEditorLockRelease
{
public:
    explicit TEditorLockRelease(TCustomVSTModule& module) noexcept : FModule(module)
    {
        FModule.FEditorLockOwner.store(0, std::memory_order_relaxed);
        FModule.FEditorLock.unlock();
    }
    ~TEditorLockRelease()
    {
        FModule.FEditorLock.lock();
        FModule.FEditorLockOwner.store(CurrentThreadIdentity(), std::memory_order_relaxed);
    }
    TEditorLockRelease(const TEditorLockRelease&) = delete;
    TEditorLockRelease& operator=(const TEditorLockRelease&) = delete;

private:
    TCustomVSTModule& FModule;
};

TCustomVSTModule* TVSTModuleOwner::ModuleOf(const TComponent* component) noexcept
{
    for (const TComponent* c = component; c; c = c->Owner())
        if (const auto* owner = dynamic_cast<const TVSTModuleOwner*>(c))
            return &owner->Module();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// The editor lock

bool TCustomVSTModule::IsEditorRequest(VstInt32 opcode) noexcept
{
    switch (opcode)
    {
    case effEditGetRect:
    case effEditOpen:
    case effEditClose:
    case effEditDraw:
    case effEditMouse:
    case effEditKey:
    case effEditIdle:
    case effEditTop:
    case effEditSleep:
    case effEditKeyDown:
    case effEditKeyUp: return true;
    default: return false;
    }
}

VstIntPtr TCustomVSTModule::CallAudioMaster(TAudioMasterOpcode opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                            float opt)
{
    if (FEditorLockOwner.load(std::memory_order_relaxed) != CurrentThreadIdentity())
        return TBasicVSTModule::CallAudioMaster(opcode, index, value, ptr, opt);
    TEditorLockRelease release(*this);
    return TBasicVSTModule::CallAudioMaster(opcode, index, value, ptr, opt);
}

VstIntPtr TCustomVSTModule::DispatchEditorRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                                  float opt)
{
    std::unique_lock<std::mutex> lock(FEditorLock);
    TEditorLockOwnership ownership(*this);
    if (FEditorRequestRunning)
        return AnswerDuringEditorRequest(opcode, index, value, ptr, opt);
    FEditorRequestRunning = true;
    FEditorRequestThread = CurrentThreadIdentity();
    VstIntPtr result = 0;
    try
    {
        result = DispatchAndNotify(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        FinishEditorRequest();
        throw;
    }
    FinishEditorRequest();
    return result;
}

VstIntPtr TCustomVSTModule::AnswerDuringEditorRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                                      float opt)
{
    switch (opcode)
    {
    case effEditOpen:
        if (!Flags().Contains(effFlagsHasEditor) || ptr == nullptr || !FOpened || FEditorEnding)
            return 0;
        // The editor opens in that window as soon as the running request returns.
        FDeferredEditorRequest = TDeferredEditorRequest::Open;
        FDeferredEditorParent = ptr;
        return 1;
    case effEditClose:
        if (Flags().Contains(effFlagsHasEditor))
        {
            FDeferredEditorRequest = TDeferredEditorRequest::Close;
            FDeferredEditorParent = nullptr;
        }
        return 0;
    case effEditGetRect: return HostCallEditGetRect(index, value, ptr, opt);
    case effEditKeyDown:
    case effEditKeyUp: return -1;  // not used: the host handles the key itself
    default: return 0;
    }
}

void TCustomVSTModule::FinishEditorRequest() noexcept
{
    // Each deferred request runs as the running one: what it raises in turn is deferred again.
    while (FDeferredEditorRequest != TDeferredEditorRequest::None)
    {
        const TDeferredEditorRequest request = FDeferredEditorRequest;
        void* const parent = FDeferredEditorParent;
        FDeferredEditorRequest = TDeferredEditorRequest::None;
        FDeferredEditorParent = nullptr;
        try
        {
            if (request == TDeferredEditorRequest::Open)
                DispatchAndNotify(effEditOpen, 0, 0, parent, 0.0f);
            else
                DispatchAndNotify(effEditClose, 0, 0, nullptr, 0.0f);
        }
        catch (...)
        {
            TApplication::Instance().HandleException(std::current_exception());
        }
    }
    FEditorRequestRunning = false;
    FEditorRequestThread = 0;
    FEditorRequestEnded.notify_all();
}

void TCustomVSTModule::DestroyEditorForModuleEnd() noexcept
{
    try
    {
        std::unique_lock<std::mutex> lock(FEditorLock);
        if (FEditorRequestRunning && FEditorRequestThread == CurrentThreadIdentity())
        {
            // effClose from inside the host's callback of this thread's own running editor request (a
            // host breaking the interface's rules: the module ends when effClose returns, with that
            // request still further up this stack). Waiting would never end; the form is left to the
            // module's destructor.
            return;
        }
        // Another thread's running request may be out in the host's callback, in the middle of the form.
        FEditorRequestEnded.wait(lock, [this] { return !FEditorRequestRunning; });
        TEditorLockOwnership ownership(*this);
        // The teardown is the running request: one another thread sends while a control going away calls
        // the host is answered without reaching the form (an open with 0), and nothing is deferred.
        FEditorRequestRunning = true;
        FEditorRequestThread = CurrentThreadIdentity();
        FEditorEnding = true;
        DestroyEditor();
        FDeferredEditorRequest = TDeferredEditorRequest::None;
        FDeferredEditorParent = nullptr;
        FEditorEnding = false;
        FEditorRequestRunning = false;
        FEditorRequestThread = 0;
        FEditorRequestEnded.notify_all();
    }
    catch (...)
    {
        DestroyEditor();  // the lock itself failed: the module ends all the same
    }
}

namespace {
// How EnterDispatch found the lock, for LeaveDispatch.
enum TDispatchEntry : int
{
    kDispatchFailed,      // the lock could not be taken: nothing to undo
    kDispatchHeld,        // inside a request of this thread that holds the lock: nothing taken
    kDispatchRetaken,     // inside this thread's running request, out in a host callback: lock taken
    kDispatchOwnRequest,  // no request ran: the delivery is the running request
};
}  // namespace

int TCustomVSTModule::TEditorDispatchGuard::EnterDispatch() noexcept
{
    TCustomVSTModule& m = FModule;
    const std::uintptr_t self = CurrentThreadIdentity();
    if (m.FEditorLockOwner.load(std::memory_order_relaxed) == self)
        return kDispatchHeld;
    try
    {
        std::unique_lock<std::mutex> lock(m.FEditorLock);
        if (!(m.FEditorRequestRunning && m.FEditorRequestThread == self))
        {
            // Another thread's request runs (a host breaking the one-thread rule of its windows): its end.
            m.FEditorRequestEnded.wait(lock, [&m] { return !m.FEditorRequestRunning; });
            m.FEditorRequestRunning = true;
            m.FEditorRequestThread = self;
            m.FEditorLockOwner.store(self, std::memory_order_relaxed);
            lock.release();
            return kDispatchOwnRequest;
        }
        m.FEditorLockOwner.store(self, std::memory_order_relaxed);
        lock.release();
        return kDispatchRetaken;
    }
    catch (...)
    {
        return kDispatchFailed;
    }
}

void TCustomVSTModule::TEditorDispatchGuard::LeaveDispatch(int token) noexcept
{
    TCustomVSTModule& m = FModule;
    if (token != kDispatchRetaken && token != kDispatchOwnRequest)
        return;
    if (token == kDispatchOwnRequest)
        m.FinishEditorRequest();  // what the host sent meanwhile: the form and its window may go here
    m.FEditorLockOwner.store(0, std::memory_order_relaxed);
    m.FEditorLock.unlock();
}

// ---------------------------------------------------------------------------------------------------------
// Requests

void TCustomVSTModule::DestroyEditor() noexcept
{
    if (!FEditorForm)
    {
        FEditorOwner.DestroyComponents();
        FEditorBackend.reset();
        return;
    }
    TForm* form = FEditorForm;
    FEditorForm = nullptr;
    TComponent::Free(form);
    // A form an OnEditOpen handler replaced is still owned here: it goes too.
    FEditorOwner.DestroyComponents();
    // Its native back-end (the display connection) goes after the windows it served.
    FEditorBackend.reset();
}

VstIntPtr TCustomVSTModule::HostCallEditGetRect(VstInt32, VstIntPtr, void* ptr, float)
{
    if (ptr == nullptr)
        return 0;
    *static_cast<ERect**>(ptr) = &FEditorRect;
    FEditorRect.Top = 0;
    FEditorRect.Left = 0;
    const auto clampSide = [](int v) { return static_cast<VstInt16>(std::clamp(v, 0, 32767)); };
    if (FEditorForm)
    {
        FEditorRect.Bottom = clampSide(FEditorForm->ClientHeight());
        FEditorRect.Right = clampSide(FEditorForm->ClientWidth());
        return 1;
    }
    // Hosts size their window before they open the editor: once the class is named (the module is
    // open), its size is the answer.
    if (FOpened && FEditorFormClass)
    {
        FEditorRect.Bottom = clampSide(FEditorFormClass->ClientHeight);
        FEditorRect.Right = clampSide(FEditorFormClass->ClientWidth);
        return 1;
    }
    return 0;
}

VstIntPtr TCustomVSTModule::HostCallEditOpen(VstInt32, VstIntPtr, void* ptr, float)
{
    if (!Flags().Contains(effFlagsHasEditor) || ptr == nullptr)
        return 0;
    // A second open without a close: the first form and its timer go, as a close would take them.
    DestroyEditor();
    if (!FOpened)
        return 0;
    const auto parent = reinterpret_cast<std::uintptr_t>(ptr);
    if (!(FEditorFormClass && FEditorFormClass->Create) && !OnEditOpen)
        return 0;
    try
    {
        // The system's own windows, unless a back-end was installed (tests): a connection of the
        // editor's own, made now and never before (host scanners run without a display). No display
        // throws here: the answer is 0 and the audio goes on.
        if (!WindowBackendInstalled())
            FEditorBackend = CreateNativeWindowBackend(parent);
        // The form and its timers take the back-end they are made under.
        TWindowBackendScope scope(FEditorBackend.get());
        if (FEditorFormClass && FEditorFormClass->Create)
            FEditorForm = FEditorFormClass->Create(&FEditorOwner);
        if (OnEditOpen)
            OnEditOpen(this, FEditorForm, parent);
        if (!FEditorForm)
        {
            DestroyEditor();  // a form the class made and the handler dropped goes too
            return 0;
        }
        TForm& form = *FEditorForm;
        form.SetDispatchGuard(&FEditorDispatchGuard);
        form.ParentTo(parent);
        form.SetBorderStyle(TFormBorderStyle::bsNone);
        form.SetBounds(0, 0, form.Width(), form.Height());
        form.Show();
        form.Invalidate();
        return 1;
    }
    catch (...)
    {
        TApplication::Instance().HandleException(std::current_exception());
        DestroyEditor();
        return 0;
    }
}

VstIntPtr TCustomVSTModule::HostCallEditClose(VstInt32, VstIntPtr, void*, float)
{
    if (!Flags().Contains(effFlagsHasEditor))
        return 0;
    bool destroy = true;
    if (OnEditClose)
        OnEditClose(this, destroy);
    if (destroy)
        DestroyEditor();
    return 0;
}

VstIntPtr TCustomVSTModule::HostCallEditIdle(VstInt32, VstIntPtr, void*, float)
{
    if (!Flags().Contains(effFlagsHasEditor) || !FEditorForm)
        return 0;
    // The back-end's waiting events, and browsers the editor started (reaped without waiting for them).
    TForm* form = FEditorForm;
    form->Backend().ProcessPendingEvents();
    ReapWebBrowserLaunchers();
    if (!FEditorForm)
        return 0;
    if (!EditorNeedUpdate())
        return 0;
    if (OnEditIdle)
        OnEditIdle(this);
    SetEditorNeedUpdate(false);
    return 0;
}

VstIntPtr TCustomVSTModule::HostCallEditKeyDown(VstInt32 Index, VstIntPtr Value, void*, float opt)
{
    return ForwardEditorKey(true, Index, Value, opt);
}

VstIntPtr TCustomVSTModule::HostCallEditKeyUp(VstInt32 Index, VstIntPtr Value, void*, float opt)
{
    return ForwardEditorKey(false, Index, Value, opt);
}

VstIntPtr TCustomVSTModule::ForwardEditorKey(bool down, VstInt32 index, VstIntPtr value, float opt)
{
    if (!FKeysRequired)
        return -1;
    try
    {
        // opt carries the modifier bits as a float: a value no integer holds is no key.
        const double rounded = std::nearbyint(static_cast<double>(opt));
        if (!(rounded >= static_cast<double>(INT32_MIN) && rounded <= static_cast<double>(INT32_MAX)))
            return -1;
        TVstKeyCode key{index, static_cast<std::uint8_t>(value & 0xFF),
                        static_cast<std::uint8_t>(static_cast<std::int32_t>(rounded) & 0xFF)};
        if (!FEditorForm)
            return 0;
        const VstInt32 translated = VirtualKeyFromVstKey(key);
        // With Alt the system key messages (Alt flagged in the second parameter), else the plain ones,
        // whose second parameter tells whether the key came as a virtual key.
        const bool system = (key.Modifier & mkAlternate) != 0;
        const std::intptr_t lparam = system ? 0x2000 : (key.Virt != 0 ? 256 : 0);
        const auto wparam = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(translated));
        if (down)
        {
            FEditorForm->SendKeyMessage(
                {system ? TKeyMessageKind::SysKeyDown : TKeyMessageKind::KeyDown, wparam, lparam});
            if (FEditorForm)
                FEditorForm->SendKeyMessage({TKeyMessageKind::Char, wparam, lparam});
            if (OnEditorKeyDown)
                OnEditorKeyDown(this, key);
        }
        else
        {
            FEditorForm->SendKeyMessage({system ? TKeyMessageKind::SysKeyUp : TKeyMessageKind::KeyUp, wparam, lparam});
            if (OnEditorKeyUp)
                OnEditorKeyUp(this, key);
        }
        if (!OnCheckKey)
            return -1;
        return OnCheckKey(this, static_cast<char>(translated)) ? 1 : -1;
    }
    catch (...)
    {
        return -1;
    }
}

VstIntPtr TCustomVSTModule::HostCallEditTop(VstInt32, VstIntPtr, void*, float)
{
    if (OnEditTop)
        OnEditTop(this);
    return 0;
}

VstIntPtr TCustomVSTModule::HostCallEditSleep(VstInt32, VstIntPtr, void*, float)
{
    if (OnEditSleep)
        OnEditSleep(this);
    return 0;
}

VstIntPtr TCustomVSTModule::HostCallSetEditKnobMode(VstInt32, VstIntPtr Value, void*, float)
{
    return RaiseForHost(OnEditorKnobMode, this, Value);
}
