/*
 * Turns escaped exceptions into text, keeps the latest message and a running count under one lock,
 * and prints each message to stderr.
 */
#include "platform/KSQ_Application.h"

#include <cstdio>
#include <stdexcept>

TApplication& TApplication::Instance() noexcept
{
    static TApplication app;
    return app;
}

void TApplication::HandleException(const std::exception_ptr& error) noexcept
{
    std::string message = "unknown exception";
    try
    {
        // Rethrowing is how the stored exception's type is reached; a null pointer keeps the
        // default text.
        if (error)
            std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        message = e.what();
    }
    catch (...)
    {}
    // Copying the string may throw, which would terminate the process in a noexcept function.
    try
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLastMessage = message;
        ++FExceptionCount;
    }
    catch (...)
    {}
    // A plug-in has no console of its own; stderr reaches the host's log where it keeps one.
    std::fprintf(stderr, "VeltrasonicCompressor: %s\n", message.c_str());
}

std::string TApplication::LastExceptionMessage() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLastMessage;
}

int TApplication::ExceptionCount() const noexcept
{
    std::lock_guard<std::mutex> lock(FLock);
    return FExceptionCount;
}
