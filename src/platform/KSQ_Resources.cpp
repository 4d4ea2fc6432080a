#include "platform/KSQ_Resources.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

std::vector<int> EnumerateResourceIds(const std::string& type)
{
    std::vector<int> ids;
    const TResourceTable& table = EmbeddedResources();
    for (std::size_t i = 0; i < table.Count; ++i)
        if (type == table.Entries[i].Type && table.Entries[i].Name[0] == '\0')
            ids.push_back(table.Entries[i].Id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

const TResourceEntry* FindResource(const std::string& type, int id) noexcept
{
    const TResourceTable& table = EmbeddedResources();
    for (std::size_t i = 0; i < table.Count; ++i)
        if (type == table.Entries[i].Type && table.Entries[i].Name[0] == '\0' && table.Entries[i].Id == id)
            return &table.Entries[i];
    return nullptr;
}

const TResourceEntry* FindResource(const std::string& type, const std::string& name) noexcept
{
    const TResourceTable& table = EmbeddedResources();
    for (std::size_t i = 0; i < table.Count; ++i)
        if (type == table.Entries[i].Type && name == table.Entries[i].Name)
            return &table.Entries[i];
    return nullptr;
}

std::size_t TReadOnlyMemoryStream::Read(void* buffer, std::size_t count) noexcept
{
    const std::size_t n = std::min(count, FSize - FPosition);
    if (n > 0)
        std::memcpy(buffer, FData + FPosition, n);
    FPosition += n;
    return n;
}

void TReadOnlyMemoryStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (Read(buffer, count) != count)
        throw std::runtime_error("Stream read error");
}
