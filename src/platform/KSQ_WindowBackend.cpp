#include "platform/KSQ_WindowBackend.h"

#include "platform/KSQ_HeadlessBackend.h"

namespace
{
TWindowBackend* GInstalledBackend = nullptr;
}  // namespace

TWindowBackend& WindowBackend()
{
    if (GInstalledBackend)
        return *GInstalledBackend;
    // The native back-ends are chosen here once they exist; until then every system gets the headless
    // one, on which an editor can be made, painted and driven but shows nothing. A host's window is
    // nothing it could know, so it takes any parent handle (and never reads through it).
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
