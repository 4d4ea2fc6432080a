/*
 * Checks an address, starts a browser launcher as a child process and later collects children that
 * have ended. Each successful launch adds its process id to a list guarded by one mutex; the next
 * launch or a ReapWebBrowserLaunchers call drops the ended ones without waiting. Without POSIX
 * spawn, launching returns false and reaping returns 0.
 */
#include "platform/KSQ_WebAddress.h"

#include "platform/KSQ_WindowBackend.h"

#include <algorithm>
#include <mutex>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
extern char** environ;
#define KSQ_HAS_POSIX_SPAWN 1
#endif

namespace {
#ifdef KSQ_HAS_POSIX_SPAWN
std::mutex GChildLock;
std::vector<pid_t> GChildren;  // launched, not yet reaped

// The caller must hold GChildLock. With three children listed and one of them ended, that one is
// dropped and 2 is returned.
int ReapLocked() noexcept
{
    GChildren.erase(std::remove_if(GChildren.begin(), GChildren.end(),
                                   [](pid_t pid) {
                                       int status = 0;
                                       const pid_t r = waitpid(pid, &status, WNOHANG);
                                       // Ended (r == pid) or not ours any more (r < 0): forget it.
                                       return r != 0;
                                   }),
                    GChildren.end());
    return static_cast<int>(GChildren.size());
}
#endif
}  // namespace

void OpenProjectWebAddress()
{
    WindowBackend().OpenWebAddress(kProjectWebAddress);
}

bool IsOpenableWebAddress(std::string_view address) noexcept
{
    const bool scheme = address.starts_with("https://") || address.starts_with("http://");
    if (!scheme || address.size() > 2048)
        return false;
    // Bytes from 0x80 up fail whether char is signed or not: negative values are below the blank,
    // unsigned ones above 0x7E.
    return std::all_of(address.begin(), address.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool LaunchWebBrowser(const std::string& address, const char* program)
{
    if (!IsOpenableWebAddress(address) || !program || !*program)
        return false;
#ifdef KSQ_HAS_POSIX_SPAWN
    std::lock_guard<std::mutex> lock(GChildLock);
    ReapLocked();
    // argv needs pointers to writable characters, so both strings are copied; the copies must
    // outlive the spawn call.
    std::string programCopy(program);
    std::string addressCopy(address);
    char* argv[] = {programCopy.data(), addressCopy.data(), nullptr};
    // The browser gets standard input, output and error only: the host's other descriptors (sockets,
    // files, the audio device) opened without close-on-exec would otherwise stay open in it for as long
    // as the browser runs.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ok = true;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#else
#error "the browser launch needs posix_spawn_file_actions_addclosefrom_np (glibc 2.34 or later)"
#endif
    pid_t pid = 0;
    // Skipped when the close action could not be added, so no child starts holding the host's
    // other descriptors.
    ok = ok && posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok)
        return false;
    GChildren.push_back(pid);
    return true;
#else
    return false;
#endif
}

int ReapWebBrowserLaunchers() noexcept
{
#ifdef KSQ_HAS_POSIX_SPAWN
    std::lock_guard<std::mutex> lock(GChildLock);
    return ReapLocked();
#else
    return 0;
#endif
}
