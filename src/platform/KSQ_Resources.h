// Resources embedded in a plug-in file (presets of type "FXP", pictures of type "PNG", the font of type
// "FONT"): found by type and numeric identifier or by type and name, enumerated in ascending identifier
// order, read through a read-only stream. The binary's own table comes first, the platform's second.
#pragma once

#include "platform/KSQ_Streams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/** One embedded resource: its type, numeric identifier (or name) and bytes. */
struct TResourceEntry
{
    const char* Type;
    int Id;              // numeric identifier; 0 for a named resource
    const char* Name;    // resource name; empty for a numbered one
    const unsigned char* Data;
    std::size_t Size;
};

/** The table every binary that carries resources links in (generated at build time). */
struct TResourceTable
{
    const TResourceEntry* Entries;
    std::size_t Count;
};

/** The resources of the binary this code is linked into. */
const TResourceTable& EmbeddedResources() noexcept;
/** The resources the platform library itself carries (the font "FONT"/"DejaVuSans"); searched after
    the binary's own. */
const TResourceTable& PlatformResources() noexcept;

/** The entry of that type and name in one table, or null. Inline, so that a binary that only reads the
    platform's own table (the font) needs no table of its own. */
inline const TResourceEntry* FindResourceIn(const TResourceTable& table, std::string_view type,
                                            std::string_view name) noexcept
{
    for (std::size_t i = 0; i < table.Count; ++i)
        if (type == table.Entries[i].Type && !name.empty() && name == table.Entries[i].Name)
            return &table.Entries[i];
    return nullptr;
}

/** Numeric identifiers of the resources of a type, ascending (any thread). */
std::vector<int> EnumerateResourceIds(const std::string& type);
/** The resource of that type and identifier, or null. */
const TResourceEntry* FindResource(const std::string& type, int id) noexcept;
/** The resource of that type and name, or null. */
const TResourceEntry* FindResource(const std::string& type, const std::string& name) noexcept;

/** A read-only stream over a resource's bytes (they live as long as the binary). */
inline TReadOnlyMemoryStream ResourceStream(const TResourceEntry& resource) noexcept
{
    return TReadOnlyMemoryStream(resource.Data, resource.Size);
}
