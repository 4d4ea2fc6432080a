// The process-wide application object: it owns the modules the entry point creates and reports the
// exceptions that a module's creation handler raises (they never reach the host).
#pragma once

#include <exception>
#include <mutex>
#include <string>

/** Process-wide owner of modules and reporter of creation-handler exceptions. */
class TApplication
{
public:
    static TApplication& Instance() noexcept;

    /** Reports an exception that a creation handler let escape; any thread; takes the application's lock. */
    void HandleException(const std::exception_ptr& error) noexcept;

    /** The last message reported, for diagnostics and tests. */
    std::string LastExceptionMessage() const;
    int ExceptionCount() const noexcept;

private:
    TApplication() = default;
    mutable std::mutex FLock;
    std::string FLastMessage;
    int FExceptionCount = 0;
};
