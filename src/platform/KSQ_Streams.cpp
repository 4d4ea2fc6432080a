/*
 * Copies bytes between a caller's buffer and a stream, moving the position by what was copied.
 */
#include "platform/KSQ_Streams.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------------------
// Read-only memory stream

std::size_t TReadOnlyMemoryStream::Read(void* buffer, std::size_t count) noexcept
{
    // FPosition never exceeds FSize, so the subtraction cannot wrap: size 10, position 8 and count
    // 5 copy 2 bytes.
    const std::size_t n = std::min(count, FSize - FPosition);
    if (n > 0)
        std::memcpy(buffer, FData + FPosition, n);
    FPosition += n;
    return n;
}

void TReadOnlyMemoryStream::ReadBuffer(void* buffer, std::size_t count)
{
    // The bytes that were left are already consumed when this throws.
    if (Read(buffer, count) != count)
        throw std::runtime_error("Stream read error");
}

// ---------------------------------------------------------------------------------------------------------
// Memory stream

void TMemoryStream::Clear() noexcept
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    // Size 4, position 6 and count 3 resize to 9, with bytes 4 and 5 left zero.
    if (FPosition + count > FData.size())
        FData.resize(FPosition + count, 0);
    std::memcpy(FData.data() + FPosition, data, count);
    FPosition += count;
}

std::size_t TMemoryStream::Read(void* data, std::size_t count) noexcept
{
    // The position may lie past the end, where the subtraction below would wrap.
    if (FPosition >= FData.size())
        return 0;
    const std::size_t n = count < FData.size() - FPosition ? count : FData.size() - FPosition;
    if (n > 0)
        std::memcpy(data, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}
