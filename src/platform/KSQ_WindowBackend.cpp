#include "platform/KSQ_WindowBackend.h"

#include "platform/KSQ_HeadlessBackend.h"

// KSQ_WITHOUT_NATIVE_WINDOWS: a binary that never shows a window (the LV2 DSP binary) is built with its
// own copy of this unit, which then makes no native window, and links no window system.
#if defined(KSQ_HAS_X11) && !defined(KSQ_WITHOUT_NATIVE_WINDOWS)
#define KSQ_NATIVE_X11 1
#include "platform/KSQ_X11Backend.h"
#endif
#if defined(KSQ_HAS_WIN32) && !defined(KSQ_WITHOUT_NATIVE_WINDOWS)
#define KSQ_NATIVE_WIN32 1
#include "platform/KSQ_Win32Backend.h"
#endif

namespace {
// Whether this build has a back-end of the system's own windows: the one fact both the plug-in's choice
// of an editor and CreateNativeWindowBackend rest on.
#if defined(KSQ_NATIVE_X11) || defined(KSQ_NATIVE_WIN32)
constexpr bool kNativeBackendBuilt = true;
#else
constexpr bool kNativeBackendBuilt = false;
#endif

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
    return kNativeBackendBuilt || WindowBackendInstalled();
}

bool WindowBackendInstalled() noexcept
{
    return GInstalledBackend != nullptr;
}

std::unique_ptr<TWindowBackend> CreateNativeWindowBackend(std::uintptr_t parentWindow)
{
#if defined(KSQ_NATIVE_X11)
    if (!TX11Backend::IsWindowId(parentWindow))
        throw EWindowError("Not an X window id");
    return std::make_unique<TX11Backend>();
#elif defined(KSQ_NATIVE_WIN32)
    // Nothing is made for a handle that is no window of this thread.
    TWin32Backend::ValidateParent(parentWindow);
    return std::make_unique<TWin32Backend>();
#else
    (void)parentWindow;
    static_assert(!kNativeBackendBuilt);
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
