#include "platform/KSQ_ThreadIdentity.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

std::uintptr_t CurrentThreadIdentity() noexcept
{
#if defined(_WIN32)
    return static_cast<std::uintptr_t>(GetCurrentThreadId());
#else
    // glibc's pthread_t is the address of the thread's descriptor.
    return static_cast<std::uintptr_t>(pthread_self());
#endif
}
