// What both units of the host library share: its error, and two helpers for the files and texts it
// reads (UTF-8 paths, texts bounded by their buffer).
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

/** Errors of the host side (a file that does not load, no entry point, a file that cannot be read);
    never thrown into a plug-in. */
class EVstHostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace KSQ_VstHostDetail {
/** Paths are UTF-8 throughout the host; on Windows they reach the system through the wide interface. */
inline std::filesystem::path PathOfUtf8(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

/** Length of text up to its first NUL, at most limit (a text its writer may have left unterminated). */
inline std::size_t BoundedLength(const char* text, std::size_t limit) noexcept
{
    std::size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}
}  // namespace KSQ_VstHostDetail
