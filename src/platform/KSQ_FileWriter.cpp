/*
 * Creates or empties a file and writes one block of bytes to it with C stdio, turning the UTF-8
 * name into UTF-16 first on Windows.
 */
#include "platform/KSQ_FileWriter.h"

#include <cstdio>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {
std::FILE* CreateFileForWriting(const std::string& fileName) noexcept
{
#if defined(_WIN32)
    try
    {
        const int size = static_cast<int>(fileName.size());
        const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, fileName.data(), size, nullptr, 0);
        if (wide <= 0 && size > 0)
            return nullptr;
        std::wstring name(static_cast<std::size_t>(wide), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, fileName.data(), size, name.data(), wide);
        return _wfopen(name.c_str(), L"wb");
    }
    catch (...)
    {
        return nullptr;
    }
#else
    return std::fopen(fileName.c_str(), "wb");
#endif
}
}  // namespace

TFileWriteResult WriteWholeFile(const std::string& fileName, std::string_view bytes) noexcept
{
    // A NUL inside the name would end it early at c_str(): "a\0b" would create or empty the file
    // "a".
    if (fileName.find('\0') != std::string::npos)
        return TFileWriteResult::CannotCreate;
    std::FILE* file = CreateFileForWriting(fileName);
    if (!file)
        return TFileWriteResult::CannotCreate;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose flushes what stdio still buffers, so a full disk may show only here; it runs after a
    // short write too, so the handle is released.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? TFileWriteResult::Written : TFileWriteResult::CannotWrite;
}
