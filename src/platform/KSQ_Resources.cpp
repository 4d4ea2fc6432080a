#include "platform/KSQ_Resources.h"

#include <algorithm>

namespace
{
/** Calls f(entry) for each entry of the binary's table, then of the platform's; stops when f is true. */
template <typename F>
const TResourceEntry* FirstEntry(F&& f) noexcept
{
    for (const TResourceTable* table : {&EmbeddedResources(), &PlatformResources()})
        for (std::size_t i = 0; i < table->Count; ++i)
            if (f(table->Entries[i]))
                return &table->Entries[i];
    return nullptr;
}
}  // namespace

std::vector<int> EnumerateResourceIds(const std::string& type)
{
    std::vector<int> ids;
    FirstEntry([&](const TResourceEntry& e) {
        if (type == e.Type && e.Name[0] == '\0')
            ids.push_back(e.Id);
        return false;
    });
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

const TResourceEntry* FindResource(const std::string& type, int id) noexcept
{
    return FirstEntry([&](const TResourceEntry& e) { return type == e.Type && e.Name[0] == '\0' && e.Id == id; });
}

const TResourceEntry* FindResource(const std::string& type, const std::string& name) noexcept
{
    return FirstEntry([&](const TResourceEntry& e) { return type == e.Type && !name.empty() && name == e.Name; });
}
