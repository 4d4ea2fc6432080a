// The editor hosting of TCustomVSTModule: the editor owner, the effEdit* requests (rectangle, open, close,
// idle, keys, top, sleep, knob mode), the form made from the named class or by OnEditOpen on a native
// back-end of the editor's own, and DestroyEditor. Host UI thread, no lock (the form belongs to that thread).
#include "host/KSQ_VSTCustomModule.h"

#include "platform/KSQ_Application.h"
#include "platform/KSQ_WebAddress.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

TCustomVSTModule* TVSTModuleOwner::ModuleOf(const TComponent* component) noexcept
{
    for (const TComponent* c = component; c; c = c->Owner())
        if (const auto* owner = dynamic_cast<const TVSTModuleOwner*>(c))
            return &owner->Module();
    return nullptr;
}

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
            FEditorForm->SendKeyMessage({system ? TKeyMessageKind::SysKeyDown : TKeyMessageKind::KeyDown, wparam, lparam});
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
