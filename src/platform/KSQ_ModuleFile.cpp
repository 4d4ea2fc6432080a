#include "platform/KSQ_ModuleFile.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
// Any address inside this binary identifies it to the loader.
void* AddressInsideThisBinary() noexcept
{
    return reinterpret_cast<void*>(&OwnModuleHandle);
}
}  // namespace

#if defined(_WIN32)

namespace __gnu_cxx {
// libstdc++'s release of its emergency exception pool (declared in no public header).
void __freeres();
}  // namespace __gnu_cxx

// The plug-in DLL links libstdc++ statically, whose emergency exception pool is allocated when the DLL
// loads and never freed: every load and unload by a host (plug-in scans load each file many times) would
// lose it. Unloading frees it. Only kernel32 work belongs here (the loader lock is held): no user32 call.
// The editor's window class is not unregistered here at all: the Win32 back-end unregisters it after the
// DLL's last editor window is gone, and while a window remains a class cannot be unregistered anyway.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    // reserved is null for FreeLibrary and non-null when the process ends, where nothing needs freeing.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        __gnu_cxx::__freeres();
    return TRUE;
}

// The guards of function-local statics. libstdc++'s own take a recursive mutex and a condition variable
// that winpthread allocates on first use and nothing ever destroys: linked statically into a DLL, that is
// lost on every unload (394 bytes on i686, 827 on x86_64, measured under wine). These three replace them
// (the linker then takes no guard object from libstdc++) over an SRW lock and a condition variable, which
// are statically initialised and need no teardown. Guard layout of the Itanium C++ ABI: byte 0 is set
// once the object is initialised, byte 1 while a thread initialises it.
namespace {
SRWLOCK gStaticGuardLock = SRWLOCK_INIT;
CONDITION_VARIABLE gStaticGuardDone = CONDITION_VARIABLE_INIT;

unsigned char* GuardBytes(void* guard) noexcept
{
    return static_cast<unsigned char*>(guard);
}
}  // namespace

extern "C" int __cxa_guard_acquire(void* guard) noexcept
{
    unsigned char* bytes = GuardBytes(guard);
    if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) != 0)
        return 0;
    AcquireSRWLockExclusive(&gStaticGuardLock);
    for (;;)
    {
        if (__atomic_load_n(&bytes[0], __ATOMIC_RELAXED) != 0)
        {
            ReleaseSRWLockExclusive(&gStaticGuardLock);
            return 0;
        }
        if (bytes[1] == 0)
        {
            bytes[1] = 1;  // this thread initialises the object
            ReleaseSRWLockExclusive(&gStaticGuardLock);
            return 1;
        }
        SleepConditionVariableSRW(&gStaticGuardDone, &gStaticGuardLock, INFINITE, 0);
    }
}

extern "C" void __cxa_guard_release(void* guard) noexcept
{
    unsigned char* bytes = GuardBytes(guard);
    AcquireSRWLockExclusive(&gStaticGuardLock);
    bytes[1] = 0;
    __atomic_store_n(&bytes[0], 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&gStaticGuardLock);
    WakeAllConditionVariable(&gStaticGuardDone);
}

extern "C" void __cxa_guard_abort(void* guard) noexcept
{
    // The initialiser threw: the next thread to arrive tries again.
    AcquireSRWLockExclusive(&gStaticGuardLock);
    GuardBytes(guard)[1] = 0;
    ReleaseSRWLockExclusive(&gStaticGuardLock);
    WakeAllConditionVariable(&gStaticGuardDone);
}

void* OwnModuleHandle() noexcept
{
    HMODULE module = nullptr;
    // The reference count stays as it is: the module is this code's own, it outlives every caller.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(AddressInsideThisBinary()), &module) == 0)
        return nullptr;
    return module;
}

std::string OwnModuleFileName()
{
    HMODULE module = static_cast<HMODULE>(OwnModuleHandle());
    if (module == nullptr)
        return {};
    // Long paths (\\?\ prefixed) reach 32767 characters; grow until the name fits.
    std::wstring name(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return {};
        if (n < name.size())
        {
            name.resize(n);
            break;
        }
        if (name.size() >= 32768)
            return {};
        name.resize(name.size() * 2);
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), text.data(), bytes, nullptr, nullptr);
    return text;
}

#else

void* OwnModuleHandle() noexcept
{
    Dl_info info{};
    if (dladdr(AddressInsideThisBinary(), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

std::string OwnModuleFileName()
{
    Dl_info info{};
    if (dladdr(AddressInsideThisBinary(), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

#endif
