#include "platform/KSQ_WindowBackend.h"

#include "platform/KSQ_HeadlessBackend.h"

#if defined(KSQ_HAS_X11) && !defined(KSQ_WITHOUT_NATIVE_WINDOWS)
#include "platform/KSQ_X11Backend.h"
#endif

namespace
{
TWindowBackend* GInstalledBackend = nullptr;
thread_local TWindowBackend* GScopedBackend = nullptr;
}  // namespace

TWindowBackend& WindowBackend()
{
    if (GScopedBackend)
        return *GScopedBackend;
    if (GInstalledBackend)
        return *GInstalledBackend;
    // Without an installed or scoped one, forms get a process-wide headless back-end, on which an editor
    // can be made, painted and driven but shows nothing; a host's window is nothing it could know, so it
    // takes any parent handle (and never reads through it). Native back-ends come per editor
    // (CreateNativeWindowBackend) and are scoped around what they serve.
    static THeadlessBackend headless(THeadlessBackend::TParents::AnyParent);
    return headless;
}

void SetWindowBackend(TWindowBackend* backend) noexcept
{
    GInstalledBackend = backend;
}

bool EditorEmbeddingSupported() noexcept
{
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

bool WindowBackendInstalled() noexcept
{
    return GInstalledBackend != nullptr;
}

std::unique_ptr<TWindowBackend> CreateNativeWindowBackend(std::uintptr_t parentWindow)
{
    // KSQ_WITHOUT_NATIVE_WINDOWS: a binary that never shows a window (the LV2 DSP binary) is built with
    // its own copy of this unit and links no window system.
#if defined(KSQ_HAS_X11) && !defined(KSQ_WITHOUT_NATIVE_WINDOWS)
    if (!TX11Backend::IsWindowId(parentWindow))
        throw EWindowError("Not an X window id");
    return std::make_unique<TX11Backend>();
#else
    (void)parentWindow;
    // A system without a native back-end yet (the Win32 one joins in a file of its own).
    return nullptr;
#endif
}

TWindowBackendScope::TWindowBackendScope(TWindowBackend* backend) noexcept
    : FPrevious(GScopedBackend), FActive(backend != nullptr)
{
    if (FActive)
        GScopedBackend = backend;
}

TWindowBackendScope::~TWindowBackendScope()
{
    if (FActive)
        GScopedBackend = FPrevious;
}
