// The one lock of a module's signal path: a critical section entered for a whole block by the audio
// thread and briefly by the parameter handlers.
#pragma once

#include <mutex>

/** Non-recursive critical section with Enter/Leave and a scoped guard. */
class TCriticalSection
{
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() noexcept { FMutex.lock(); }
    void Leave() noexcept { FMutex.unlock(); }
    bool TryEnter() noexcept { return FMutex.try_lock(); }

private:
    std::mutex FMutex;
};

/** Holds a critical section for the lifetime of the guard. */
class TCriticalSectionGuard
{
public:
    explicit TCriticalSectionGuard(TCriticalSection& cs) noexcept : FSection(cs) { FSection.Enter(); }
    ~TCriticalSectionGuard() { FSection.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TCriticalSection& FSection;
};
