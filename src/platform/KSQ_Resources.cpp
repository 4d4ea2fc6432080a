/*
 * Finds read-only resource bytes by type plus number or name, and lists the numbers in use. The
 * public functions at the end combine two sources: compiled-in tables walked through FirstRow, and
 * on Windows also the module's Win32 resources. A lookup tries the module first and turns to the
 * tables only when that gives nothing; enumeration merges both. Entries copy the type and name but
 * only point at the bytes, so no lookup copies resource data.
 */
#include "platform/KSQ_Resources.h"

#include <algorithm>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/KSQ_ModuleFile.h"
#endif

namespace {
// Folds only ASCII a to z, independent of locale: "DejaVuSans" equals "DEJAVUSANS", while bytes
// above 127 must match exactly.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The name comes from the caller, not from the row, so a named entry keeps the spelling that was
// asked for.
TResourceEntry EntryOf(const TEmbeddedResource& row, const std::string& name)
{
    return TResourceEntry{row.Type, row.Id, name, row.Data, row.Size};
}

/** The tables searched, in order: on Linux the binary's own and the platform's; on Windows the
    platform's only (the binary's own are its Win32 resources). */
template <typename F>
const TEmbeddedResource* FirstRow(F&& f) noexcept
{
#if defined(_WIN32)
    const TEmbeddedResourceTable* const tables[] = {&PlatformResources()};
#else
    const TEmbeddedResourceTable* const tables[] = {&EmbeddedResources(), &PlatformResources()};
#endif
    // The first accepted row ends the walk, so with duplicates the earlier table wins, and within
    // a table the earlier row.
    for (const TEmbeddedResourceTable* table : tables)
        for (std::size_t i = 0; i < table->Count; ++i)
            if (f(table->Entries[i]))
                return &table->Entries[i];
    return nullptr;
}

std::vector<int> TableIds(const std::string& type)
{
    std::vector<int> ids;
    // FirstRow serves as a plain loop here: the predicate always returns false, so each row is
    // visited and the null result is ignored. Identifiers come out in table order, possibly
    // repeated; EnumerateResourceIds sorts them.
    FirstRow([&](const TEmbeddedResource& e) {
        if (type == e.Type && e.Name[0] == '\0')
            ids.push_back(e.Id);
        return false;
    });
    return ids;
}

std::optional<TResourceEntry> TableLookup(const std::string& type, int id)
{
    // The empty-name test keeps named rows out. They carry identifier 0, so a search for 0 would
    // otherwise hit one of them.
    if (const TEmbeddedResource* row =
            FirstRow([&](const TEmbeddedResource& e) { return type == e.Type && e.Name[0] == '\0' && e.Id == id; }))
        return EntryOf(*row, {});
    return std::nullopt;
}

std::optional<TResourceEntry> TableLookup(const std::string& type, const std::string& name)
{
    if (const TEmbeddedResource* row = FirstRow([&](const TEmbeddedResource& e) {
            return type == e.Type && !name.empty() && e.Name[0] != '\0' && SameNameIgnoringCase(name, e.Name);
        }))
        return EntryOf(*row, name);
    return std::nullopt;
}

#if defined(_WIN32)
/** Resource types and names are ASCII in our lists; anything else is widened byte by byte. */
std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

BOOL CALLBACK CollectNumericId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    // A numbered resource passes its number in the pointer value itself; a named one passes a real
    // string and is skipped, having no number to report.
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<int>*>(list)->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    // TRUE continues the enumeration; FALSE would end it after the first resource.
    return TRUE;
}

// Turns a FindResourceW result into an entry. Both ModuleLookup overloads pass that result
// unchecked, so a null handle here is the ordinary "not found" case and gives nothing.
std::optional<TResourceEntry> Load(HMODULE module, HRSRC found, const std::string& type, int id,
                                   const std::string& name)
{
    if (found == nullptr)
        return std::nullopt;
    // A module's resources stay mapped while it is loaded: the pointer needs no release.
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return std::nullopt;
    return TResourceEntry{type, id, name, static_cast<const unsigned char*>(data), SizeofResource(module, found)};
}

std::vector<int> ModuleIds(const std::string& type)
{
    std::vector<int> ids;
    HMODULE module = static_cast<HMODULE>(OwnModuleHandle());
    if (module == nullptr)
        return ids;
    const std::wstring wideType = Widen(type);
    // Fails with ERROR_RESOURCE_TYPE_NOT_FOUND when the module has none of that type: no identifiers.
    EnumResourceNamesW(module, wideType.c_str(), &CollectNumericId, reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

std::optional<TResourceEntry> ModuleLookup(const std::string& type, int id)
{
    HMODULE module = static_cast<HMODULE>(OwnModuleHandle());
    // MAKEINTRESOURCEW keeps only 16 bits, so 65537 would silently become 1 and find the wrong
    // resource. Identifiers outside 1 to 65535 are refused before that.
    if (module == nullptr || id <= 0 || id > 0xFFFF)
        return std::nullopt;
    const std::wstring wideType = Widen(type);
    return Load(module, FindResourceW(module, MAKEINTRESOURCEW(id), wideType.c_str()), type, id, {});
}

std::optional<TResourceEntry> ModuleLookup(const std::string& type, const std::string& name)
{
    HMODULE module = static_cast<HMODULE>(OwnModuleHandle());
    if (module == nullptr || name.empty())
        return std::nullopt;
    const std::wstring wideType = Widen(type), wideName = Widen(name);
    // Identifier 0 marks the entry as named, as in the tables.
    return Load(module, FindResourceW(module, wideName.c_str(), wideType.c_str()), type, 0, name);
}
#endif
}  // namespace

std::vector<int> EnumerateResourceIds(const std::string& type)
{
    std::vector<int> ids = TableIds(type);
#if defined(_WIN32)
    const std::vector<int> own = ModuleIds(type);
    ids.insert(ids.end(), own.begin(), own.end());
#endif
    // Sorting must come first, because std::unique drops only adjacent repeats. Table identifiers
    // 3, 1 and module identifiers 2, 3 become 1, 2, 3, 3 and then 1, 2, 3.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::optional<TResourceEntry> LookupResource(const std::string& type, int id)
{
#if defined(_WIN32)
    // A module resource hides a table row with the same type and number; the table is asked only
    // when the module yields nothing.
    if (std::optional<TResourceEntry> own = ModuleLookup(type, id))
        return own;
#endif
    return TableLookup(type, id);
}

std::optional<TResourceEntry> LookupResource(const std::string& type, const std::string& name)
{
#if defined(_WIN32)
    // Same order as for numbers. An empty name matches in neither source, so the result is then
    // empty.
    if (std::optional<TResourceEntry> own = ModuleLookup(type, name))
        return own;
#endif
    return TableLookup(type, name);
}
