// The process-wide application object: it owns the modules the entry point creates and reports the
// exceptions that a module's creation handler raises (they never reach the host), and GuardedCall, the
// way every dispatch point of the form framework runs a handler.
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

/** Calls handler; whatever it throws is reported through TApplication::HandleException and goes no
    further. The form framework's dispatch points (paint, mouse, wheel, key, timer, resize) run their
    handlers this way, so nothing reaches the window back-end. Any thread. */
template <typename F>
void GuardedCall(F&& handler) noexcept
{
    try
    {
        handler();
    }
    catch (...)
    {
        TApplication::Instance().HandleException(std::current_exception());
    }
}
