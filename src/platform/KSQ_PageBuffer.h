// Memory in whole pages taken straight from the system, for the large buffers an instance owns but may
// never use (the MIDI output queue, the accumulating entry's scratch). From the C heap such a buffer costs
// little while untouched, but it sits between the instance's small objects: the pages its ends share
// with them become resident half empty, and the small objects of one instance spread over more pages.
// Pages from the system come zero-filled on first touch and share none with anything else, so an
// untouched buffer costs address space only (on Windows at least 64 KiB of it, the granularity of
// VirtualAlloc's reservations); each buffer is one system call to make and one to free.
#pragma once

#include <cstddef>

/** Owned, page-aligned memory of whole pages (mmap on Linux, VirtualAlloc on Windows); moves, never copies. */
class TPageBuffer
{
public:
    TPageBuffer() noexcept = default;
    /** At least `bytes` bytes, rounded up to whole pages, zero-filled; 0 gives an empty buffer. Throws
        std::bad_alloc when the system refuses. Any thread but the audio thread (a system call). */
    explicit TPageBuffer(std::size_t bytes);
    ~TPageBuffer();
    TPageBuffer(TPageBuffer&& other) noexcept;
    TPageBuffer& operator=(TPageBuffer&& other) noexcept;
    TPageBuffer(const TPageBuffer&) = delete;
    TPageBuffer& operator=(const TPageBuffer&) = delete;

    /** The first byte, page-aligned; null when empty. Any thread. */
    void* Data() const noexcept { return FData; }
    /** Bytes owned: the size asked for, rounded up to whole pages. Any thread. */
    std::size_t Size() const noexcept { return FSize; }

    /** Bytes of one page of this system (4096 on the x86 systems we build for). Any thread. */
    static std::size_t PageBytes() noexcept;

private:
    void Release() noexcept;

    void* FData = nullptr;
    std::size_t FSize = 0;
};
