// Resources of the binary this code is linked into (presets of type "FXP", pictures of type "PNG", the font
// of type "FONT"): found by type and numeric identifier or by type and name, enumerated in ascending
// identifier order, read through a read-only stream. The binary's own resources come first, the platform
// library's (the font) second.
//
// Linux: the binary's own resources are a table that cmake/EmbedResources.cmake generates at build time.
// Windows: they are the module's Win32 resources, compiled by windres from a .rc that the same resource
// list generates, reached through the module's own handle (KSQ_ModuleFile); windres upper-cases names, so
// a lookup by name ignores case on both systems. The platform library's own table is compiled in on both.
#pragma once

#include "platform/KSQ_Streams.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** One resource as a lookup returns it: type, numeric identifier (or name) and bytes, which live as long
    as the binary. */
struct TResourceEntry
{
    std::string Type;
    int Id = 0;        // numeric identifier; 0 for a named resource
    std::string Name;  // the name as asked for; empty for a numbered one
    const unsigned char* Data = nullptr;
    std::size_t Size = 0;
};

/** One row of a generated table. */
struct TEmbeddedResource
{
    const char* Type;
    int Id;            // numeric identifier; 0 for a named resource
    const char* Name;  // resource name; empty for a numbered one
    const unsigned char* Data;
    std::size_t Size;
};

/** A table generated at build time. */
struct TEmbeddedResourceTable
{
    const TEmbeddedResource* Entries;
    std::size_t Count;
};

/** The table of a Linux binary that carries resources (on Windows the module's Win32 resources serve). */
const TEmbeddedResourceTable& EmbeddedResources() noexcept;
/** The resources the platform library itself carries (the font "FONT"/"DejaVuSans"); searched after
    the binary's own. */
const TEmbeddedResourceTable& PlatformResources() noexcept;

/** The row of that type and name in one table, or null. Inline, so that a binary that only reads the
    platform's own table (the font) needs no table of its own. */
inline const TEmbeddedResource* FindResourceIn(const TEmbeddedResourceTable& table, std::string_view type,
                                               std::string_view name) noexcept
{
    for (std::size_t i = 0; i < table.Count; ++i)
        if (type == table.Entries[i].Type && !name.empty() && name == table.Entries[i].Name)
            return &table.Entries[i];
    return nullptr;
}

/** Numeric identifiers of the resources of a type, ascending, each once. Any thread. */
std::vector<int> EnumerateResourceIds(const std::string& type);
/** The resource of that type and identifier, or nothing. Any thread. */
std::optional<TResourceEntry> LookupResource(const std::string& type, int id);
/** The resource of that type and name (case ignored), or nothing. Any thread. */
std::optional<TResourceEntry> LookupResource(const std::string& type, const std::string& name);

/** A read-only stream over a resource's bytes (they live as long as the binary). */
inline TReadOnlyMemoryStream ResourceStream(const TResourceEntry& resource) noexcept
{
    return TReadOnlyMemoryStream(resource.Data, resource.Size);
}
inline TReadOnlyMemoryStream ResourceStream(const TEmbeddedResource& resource) noexcept
{
    return TReadOnlyMemoryStream(resource.Data, resource.Size);
}
