// Writing a whole file under a UTF-8 name, through the C library alone (the C++ file streams would bring
// the library's locale machinery into every plug-in file, about half a megabyte of a Windows DLL).
#pragma once

#include <string>
#include <string_view>

/** What WriteWholeFile managed. */
enum class TFileWriteResult
{
    Written,
    CannotCreate,  // the file could not be created or truncated (or the name is no valid UTF-8)
    CannotWrite    // it was opened, but not every byte reached it
};

/** Creates the file fileName (UTF-8 on every system; Windows opens it through its wide interface), or
    truncates it, and writes bytes into it. Any thread; throws nothing. */
TFileWriteResult WriteWholeFile(const std::string& fileName, std::string_view bytes) noexcept;
