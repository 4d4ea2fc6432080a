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
    // one, on which an editor can be made, painted and driven but shows nothing.
    static THeadlessBackend headless;
    return headless;
}

void SetWindowBackend(TWindowBackend* backend) noexcept
{
    GInstalledBackend = backend;
}
