// Internal consistency checks of the framework: a failed check raises EAssertionFailed naming the
// source file and line, the way the platform's assertions report themselves.
#pragma once

#include <stdexcept>
#include <string>

/** A failed internal check: "Assertion fehlgeschlagen (<file>, line <n>)". */
class EAssertionFailed : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

/** Raises EAssertionFailed for file (its last path component is kept) and line. */
[[noreturn]] inline void KSQ_AssertionFailed(const char* file, int line)
{
    std::string name = file != nullptr ? file : "";
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    throw EAssertionFailed("Assertion fehlgeschlagen (" + name + ", line " + std::to_string(line) + ")");
}

#define KSQ_ASSERT(condition)                          \
    do                                                 \
    {                                                  \
        if (!(condition))                              \
            KSQ_AssertionFailed(__FILE__, __LINE__);   \
    } while (false)
