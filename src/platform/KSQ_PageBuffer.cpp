/*
 * Maps whole pages from the system and unmaps them again, with one owner at a time. The
 * constructor rounds the request up and stores address and size; moves hand both over and leave
 * the source empty. Destruction and move assignment free through Release, which treats a null
 * address as nothing to free.
 */
#include "platform/KSQ_PageBuffer.h"

#include <new>
#include <utility>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
void* MapPages(std::size_t bytes) noexcept
{
#if defined(_WIN32)
    // Committed pages are demand-zero: they join the working set when first touched.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

void UnmapPages(void* data, std::size_t bytes) noexcept
{
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(data, 0, MEM_RELEASE);
#else
    // Unlike VirtualFree above, this needs the mapped length, so FSize holds the rounded size.
    munmap(data, bytes);
#endif
}
}  // namespace

std::size_t TPageBuffer::PageBytes() noexcept
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    const long bytes = sysconf(_SC_PAGESIZE);
    return bytes > 0 ? static_cast<std::size_t>(bytes) : 4096;
#endif
}

TPageBuffer::TPageBuffer(std::size_t bytes)
{
    if (bytes == 0)
        return;
    const std::size_t page = PageBytes();
    // Keeps the sum below from wrapping to a small size.
    if (bytes > static_cast<std::size_t>(-1) - page)
        throw std::bad_alloc();
    // With 4096-byte pages, 5000 gives 9095 / 4096 = 2 pages, 8192 bytes; 4096 stays one page.
    const std::size_t rounded = (bytes + page - 1) / page * page;
    FData = MapPages(rounded);
    if (FData == nullptr)
        throw std::bad_alloc();
    FSize = rounded;
}

TPageBuffer::~TPageBuffer()
{
    Release();
}

TPageBuffer::TPageBuffer(TPageBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)), FSize(std::exchange(other.FSize, 0))
{}

TPageBuffer& TPageBuffer::operator=(TPageBuffer&& other) noexcept
{
    // Without this test a self-move would unmap its own pages.
    if (this != &other)
    {
        Release();
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0);
    }
    return *this;
}

void TPageBuffer::Release() noexcept
{
    if (FData != nullptr)
        UnmapPages(FData, FSize);
    FData = nullptr;
    FSize = 0;
}
