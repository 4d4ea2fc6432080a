// The LV2 UI face of an editor form: one instance per LV2 UI instance, embedding the form through the
// native window back-end in the host's parent window and pumped by the host's idle calls. The form never
// reaches a DSP instance: the plug-in's side derives from TLv2Ui and implements the form's module
// interface over the ports (control values in through PortEvent, gestures out through WriteControl).
#pragma once

#include "platform/KSQ_Form.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <memory>

class TWindowBackend;

/** What the host handed to instantiate, as the UI uses it. */
struct TLv2UiHost
{
    LV2UI_Write_Function Write = nullptr;
    LV2UI_Controller Controller = nullptr;
    const char* PluginUri = "";            // the plug-in the UI is for (valid while the UI lives)
    const LV2UI_Touch* Touch = nullptr;    // null: the host offers no ui:touch
    const LV2UI_Resize* Resize = nullptr;  // null: no ui:resize
    bool HasParent = false;
    std::uintptr_t Parent = 0;  // ui:parent's X window id
    bool HasIdle = false;       // ui:idleInterface offered
};

/**
 * The generic half of an LV2 UI instance; the owner of its form (and so the first owner the form asks
 * for its module). Threads: the host's UI thread for everything (instantiate, port_event, idle,
 * cleanup), as LV2 requires of UIs.
 */
class TLv2Ui : public TComponent
{
public:
    /** Parses the features (a null array included): ui:parent, ui:resize, ui:touch, ui:idleInterface. */
    static TLv2UiHost ReadHost(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                               const LV2_Feature* const* features) noexcept;

    explicit TLv2Ui(const TLv2UiHost& host);
    ~TLv2Ui() override;
    /** cleanup (through TComponent::Free): no write reaches the host from here on; the form and its
        timer go, then the display connection. */
    void BeforeDestruction() noexcept override;

    /**
     * Makes the form of formClass, embedded in the host's parent through a native back-end made for it;
     * tells the host the size through ui:resize. Throws (EWindowError and the like) when there is no
     * parent, the parent is not a window the server knows, or no display; the form is then freed.
     */
    void OpenForm(const TFormClass& formClass);
    TForm* Form() const noexcept { return FForm; }
    /** The X window of the form (LV2UI_Widget); 0 without one. */
    std::uintptr_t WindowId() const noexcept;

    // ---- host requests (UI thread) ------------------------------------------------------------------
    /** port_event of a float port (protocol 0); other formats are ignored by the caller. */
    virtual void PortEvent(std::uint32_t port, float value) = 0;
    /** idle: the back-end's waiting events, due timers and paints, then IdleUpdate; 1 once the window is
        gone (its parent destroyed, the server gone), else 0. */
    int Idle() noexcept;

protected:
    /** After each idle pump: the form takes what changed. */
    virtual void IdleUpdate() {}
    /** The plain value to the host's control port (write_function, float protocol). */
    void WriteControl(std::uint32_t port, float value) noexcept;
    /** ui:touch grab or release of a port, where the host offers it. */
    void TouchControl(std::uint32_t port, bool grabbed) noexcept;
    const TLv2UiHost& Host() const noexcept { return FHost; }

private:
    TLv2UiHost FHost;
    std::unique_ptr<TWindowBackend> FBackend;
    TForm* FForm = nullptr;
    bool FClosed = false;
};

/** A UI instance maker of the plug-in: host features given, the form open; throws on failure. */
using TLv2UiFactory = TLv2Ui* (*)(const TLv2UiHost& host);

/** An LV2 UI descriptor with its factory (the callbacks find it from the descriptor). */
struct TLv2UiEntry
{
    LV2UI_Descriptor Descriptor;
    TLv2UiFactory Factory;
};

/** The descriptor of a UI URI over a factory. instantiate answers null (and makes nothing) without a
    write function, without ui:parent, or when the factory throws. */
TLv2UiEntry MakeLv2UiEntry(const char* uri, TLv2UiFactory factory) noexcept;
