/*
 * Lets an LV2 host run an editor form in its own window by joining the C callbacks of a UI
 * descriptor to TLv2Ui objects. Instantiate reads the host's features, has the entry's factory
 * build the object and records its address in a process-wide set, where later callbacks look a
 * handle up before using it. Port values come in through PortEvent, while WriteControl and
 * TouchControl carry values and gestures back. Idle pumps the form's back-end, and Cleanup
 * unregisters the object before freeing it. Exceptions from the factory, port events and the idle
 * pump are reported here and do not reach the host.
 */
#include "lv2/KSQ_Lv2Ui.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_WindowBackend.h"
#ifdef KSQ_HAS_X11
#include "platform/KSQ_X11Backend.h"
#endif

#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {
// The UI instances alive in the process: a handle a host hands back after cleanup (or never had) is
// answered as if nothing were there, instead of being read.
std::mutex gLiveLock;
// Callers hold gLiveLock for as long as they use the returned set.
std::set<const void*>& LiveInstances()
{
    static std::set<const void*> live;
    return live;
}

bool IsLive(const void* handle)
{
    std::lock_guard<std::mutex> lock(gLiveLock);
    return handle != nullptr && LiveInstances().count(handle) != 0;
}

// The cast is valid because Instantiate hands out the TLv2Ui pointer itself as the handle; the
// address is looked up before anything is read through it.
TLv2Ui* Self(LV2UI_Handle handle)
{
    return IsLive(handle) ? static_cast<TLv2Ui*>(handle) : nullptr;
}

// Works because Descriptor is the first member of TLv2UiEntry, so both share one address. The
// descriptor must therefore sit inside an entry; a bare copy of it would have no Factory behind
// it.
const TLv2UiEntry& EntryOf(const LV2UI_Descriptor* descriptor)
{
    return *reinterpret_cast<const TLv2UiEntry*>(descriptor);
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    if (descriptor == nullptr || write == nullptr)
        return nullptr;
    const TLv2UiHost host = TLv2Ui::ReadHost(pluginUri, write, controller, features);
    if (!host.HasParent)
        return nullptr;  // an X11 UI is embedded or not shown at all
    try
    {
        TLv2Ui* ui = EntryOf(descriptor).Factory(host);
        if (ui == nullptr)
            return nullptr;
        {
            std::lock_guard<std::mutex> lock(gLiveLock);
            LiveInstances().insert(ui);
        }
        // The X window id travels as the pointer value itself; it does not point to anything.
        if (widget != nullptr)
            *widget = reinterpret_cast<LV2UI_Widget>(ui->WindowId());
        return ui;
    }
    catch (...)
    {
        TApplication::Instance().HandleException(std::current_exception());
        return nullptr;
    }
}

void Cleanup(LV2UI_Handle handle)
{
    TLv2Ui* ui = Self(handle);
    if (ui == nullptr)
        return;
    {
        // The handle leaves the set before the object is freed, so a callback arriving during
        // teardown finds nothing. The lock ends with this block because such a callback takes the
        // same non-recursive mutex in IsLive.
        std::lock_guard<std::mutex> lock(gLiveLock);
        LiveInstances().erase(ui);
    }
    TComponent::Free(ui);
}

void PortEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    TLv2Ui* ui = Self(handle);
    // Format 0 is LV2's plain float protocol, so the buffer must hold exactly one float; memcpy
    // then reads it without assuming alignment.
    if (ui == nullptr || format != 0 || size != sizeof(float) || buffer == nullptr)
        return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof(value));
    try
    {
        ui->PortEvent(port, value);
    }
    catch (...)
    {
        TApplication::Instance().HandleException(std::current_exception());
    }
}

int Idle(LV2UI_Handle handle)
{
    TLv2Ui* ui = Self(handle);
    // A nonzero answer tells the host that the UI is closed, which is also the reply for an
    // unknown handle.
    return ui == nullptr ? 1 : ui->Idle();
}

const LV2UI_Idle_Interface kIdleInterface{&Idle};

const void* ExtensionData(const char* uri)
{
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &kIdleInterface;
    return nullptr;
}
}  // namespace

TLv2UiEntry MakeLv2UiEntry(const char* uri, TLv2UiFactory factory) noexcept
{
    TLv2UiEntry entry{};
    entry.Descriptor.URI = uri;
    entry.Descriptor.instantiate = &Instantiate;
    entry.Descriptor.cleanup = &Cleanup;
    entry.Descriptor.port_event = &PortEvent;
    entry.Descriptor.extension_data = &ExtensionData;
    entry.Factory = factory;
    return entry;
}

// ---------------------------------------------------------------------------------------------------------
// Construction

TLv2UiHost TLv2Ui::ReadHost(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                            const LV2_Feature* const* features) noexcept
{
    TLv2UiHost host;
    host.PluginUri = pluginUri != nullptr ? pluginUri : "";
    host.Write = write;
    host.Controller = controller;
    if (features == nullptr)
        return host;
    // The feature array ends at a null pointer. Resize and touch are kept only with data, so later
    // code tests one pointer to learn whether the host offers them.
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
    {
        const char* uri = (*f)->URI;
        if (uri == nullptr)
            continue;
        if (std::strcmp(uri, LV2_UI__parent) == 0)
        {
            host.HasParent = true;
            host.Parent = reinterpret_cast<std::uintptr_t>((*f)->data);
        }
        else if (std::strcmp(uri, LV2_UI__resize) == 0 && (*f)->data != nullptr)
            host.Resize = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (std::strcmp(uri, LV2_UI__touch) == 0 && (*f)->data != nullptr)
            host.Touch = static_cast<const LV2UI_Touch*>((*f)->data);
        else if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
            host.HasIdle = true;
    }
    return host;
}

TLv2Ui::TLv2Ui(const TLv2UiHost& host) : TComponent(nullptr), FHost(host)
{}

TLv2Ui::~TLv2Ui()
{
    FBackend.reset();
}

void TLv2Ui::BeforeDestruction() noexcept
{
    // Set first, so that whatever the form does while closing can no longer write or touch through
    // the host.
    FClosed = true;
    // The form (and its timer) goes before the display connection it draws on.
    if (FForm != nullptr)
    {
        TWindowBackendScope scope(FBackend.get());
        TForm* form = FForm;
        FForm = nullptr;
        TComponent::Free(form);
    }
    TComponent::BeforeDestruction();
}

void TLv2Ui::OpenForm(const TFormClass& formClass)
{
    if (formClass.Create == nullptr)
        throw std::runtime_error("No editor form");
    FBackend = CreateNativeWindowBackend(FHost.Parent);
    TWindowBackendScope scope(FBackend.get());
    // This object becomes the form's owner. If a later step throws, the form is freed before the
    // back-end it was made with, and the exception goes on to the caller.
    FForm = formClass.Create(this);
    try
    {
        TForm& form = *FForm;
        form.ParentTo(FHost.Parent);
        form.SetBorderStyle(TFormBorderStyle::bsNone);
        form.SetBounds(0, 0, form.Width(), form.Height());
        form.Show();
        form.Invalidate();
    }
    catch (...)
    {
        TForm* form = FForm;
        FForm = nullptr;
        TComponent::Free(form);
        FBackend.reset();
        throw;
    }
    // Asked last, once the form is shown, so a failed opening never resizes the host's window.
    if (FHost.Resize != nullptr && FHost.Resize->ui_resize != nullptr)
        FHost.Resize->ui_resize(FHost.Resize->handle, formClass.ClientWidth, formClass.ClientHeight);
}

std::uintptr_t TLv2Ui::WindowId() const noexcept
{
#ifdef KSQ_HAS_X11
    if (auto* x11 = dynamic_cast<TX11Backend*>(FBackend.get()); x11 != nullptr && FForm != nullptr)
        return x11->WindowId(FForm->Handle());
#endif
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Host requests

int TLv2Ui::Idle() noexcept
{
    if (FForm == nullptr || FBackend == nullptr)
        return 1;
    try
    {
        TWindowBackendScope scope(FBackend.get());
        FBackend->ProcessPendingEvents();
        // FForm is tested again after the events, so IdleUpdate runs only if there is still a
        // form.
        if (FForm != nullptr)
            IdleUpdate();
    }
    catch (...)
    {
        TApplication::Instance().HandleException(std::current_exception());
    }
#ifdef KSQ_HAS_X11
    // Decided after the pump, even when it threw: an exception alone does not close the UI, but a
    // lost connection or a window id of 0 does.
    if (auto* x11 = dynamic_cast<TX11Backend*>(FBackend.get()))
        if (!x11->Connected() || FForm == nullptr || x11->WindowId(FForm->Handle()) == 0)
            return 1;
#endif
    return 0;
}

void TLv2Ui::WriteControl(std::uint32_t port, float value) noexcept
{
    // Size and protocol mirror what the incoming PortEvent callback accepts: one float, format 0.
    if (!FClosed && FHost.Write != nullptr)
        FHost.Write(FHost.Controller, port, sizeof(float), 0, &value);
}

void TLv2Ui::TouchControl(std::uint32_t port, bool grabbed) noexcept
{
    if (!FClosed && FHost.Touch != nullptr && FHost.Touch->touch != nullptr)
        FHost.Touch->touch(FHost.Touch->handle, port, grabbed);
}
