// Byte streams with a position: a read-only one over bytes it does not own (a resource, a host's chunk)
// and a growing one that owns its bytes (a program's chunk).
#pragma once

#include <cstddef>
#include <vector>

/** A read-only stream over bytes it does not own; they must outlive it. */
class TReadOnlyMemoryStream
{
public:
    TReadOnlyMemoryStream(const void* data, std::size_t size) noexcept
        : FData(static_cast<const unsigned char*>(data)), FSize(size)
    {}

    std::size_t Size() const noexcept { return FSize; }
    std::size_t Position() const noexcept { return FPosition; }
    /** Positions past the end are taken as the end. */
    void SetPosition(std::size_t position) noexcept { FPosition = position < FSize ? position : FSize; }
    /** Copies up to count bytes; returns how many were read. */
    std::size_t Read(void* buffer, std::size_t count) noexcept;
    /** Reads exactly count bytes or throws std::runtime_error("Stream read error"). */
    void ReadBuffer(void* buffer, std::size_t count);

private:
    const unsigned char* FData;
    std::size_t FSize;
    std::size_t FPosition = 0;
};

/** Owned bytes with a read/write position (a program's chunk). */
class TMemoryStream
{
public:
    std::size_t Size() const noexcept { return FData.size(); }
    std::size_t Position() const noexcept { return FPosition; }
    /** Positions past the end are allowed; a write there zero-fills the gap. */
    void SetPosition(std::size_t position) noexcept { FPosition = position; }
    /** Empties the stream and puts the position at 0. */
    void Clear() noexcept;
    /** Writes at the position, growing the stream; the position moves past the bytes. */
    void Write(const void* data, std::size_t count);
    /** Reads up to count bytes from the position; returns how many were read. */
    std::size_t Read(void* data, std::size_t count) noexcept;
    const char* Memory() const noexcept { return FData.data(); }
    char* Memory() noexcept { return FData.data(); }

private:
    std::vector<char> FData;
    std::size_t FPosition = 0;
};
