// Internal consistency checks: a failed check raises EAssertionFailed naming the unit (the source file's
// name without folder and extension) and the line of the check, the way the platform's assertions report
// themselves: "Assertion fehlgeschlagen (KSQ_VSTModuleWithPrograms, line 158)".
//
// Every layer but dsp uses these; the DSP library keeps an assertion error of its own so that it depends
// on nothing (dsp/KSQ_Common.h), with the same report behind the check's text.
//
// Beside them the one text of an index outside its collection, "Index out of bounds (<index>)", which the
// collections of every layer but dsp throw in the error type of their layer.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

/** A failed internal check of unit Unit() at line Line(); what() is the report above. */
class EAssertionFailed : public std::logic_error
{
public:
    EAssertionFailed(std::string unit, int line)
        : std::logic_error("Assertion fehlgeschlagen (" + unit + ", line " + std::to_string(line) + ")"),
          FUnit(std::move(unit)), FLine(line)
    {}
    const std::string& Unit() const noexcept { return FUnit; }
    int Line() const noexcept { return FLine; }

private:
    std::string FUnit;
    int FLine;
};

/** The unit a source path names: its last component without the extension ("a/b/KSQ_X.cpp" -> "KSQ_X"). */
inline std::string KSQ_UnitName(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    const std::size_t dot = path.find('.');
    if (dot != std::string_view::npos)
        path = path.substr(0, dot);
    return std::string(path);
}

/** Raises EAssertionFailed for the unit of file and for line. */
[[noreturn]] inline void KSQ_AssertionFailed(const char* file, int line)
{
    throw EAssertionFailed(KSQ_UnitName(file != nullptr ? file : ""), line);
}

/** Checks an invariant of the calling code; a failure raises EAssertionFailed with this line. */
#define KSQ_ASSERT(condition)                        \
    do                                               \
    {                                                \
        if (!(condition))                            \
            KSQ_AssertionFailed(__FILE__, __LINE__); \
    } while (false)

/** The text of a misused index: "Index out of bounds (<index>)", the index in decimal ("-3" for -3). */
inline std::string IndexOutOfBoundsText(long long index)
{
    return "Index out of bounds (" + std::to_string(index) + ")";
}
