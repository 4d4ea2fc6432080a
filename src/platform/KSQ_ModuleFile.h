// The binary this code is linked into (the plug-in file, or the executable of a test): its file name and
// the operating system's handle of it, which the Win32 resource functions need.
#pragma once

#include <string>

/** The handle of the binary this code is linked into: its HMODULE on Windows, its load address on
    Linux; null when the system cannot say. Any thread. */
void* OwnModuleHandle() noexcept;

/** The file of the binary this code is linked into, UTF-8 on Windows; empty when unknown. Any thread. */
std::string OwnModuleFileName();
