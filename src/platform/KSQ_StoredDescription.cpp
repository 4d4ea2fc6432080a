/*
 * Builds stored values, keeps the registry of class descriptions, and converts stored values into
 * setter arguments. Static initialisers register source functions; FindStoredDescription later
 * calls them to find a class by name. TDescriptionReader then applies the properties, using the
 * FromStored overloads here for the basic types. A mismatch raises EReadError, and each nesting
 * level adds its class and property to the message on the way out.
 */
#include "platform/KSQ_StoredDescription.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

// ---------------------------------------------------------------------------------------------------------
// Values

const char* TStoredValue::KindName() const noexcept
{
    switch (Kind)
    {
    case TKind::Boolean: return "a Boolean";
    case TKind::Integer: return "an integer";
    case TKind::Float: return "a number";
    case TKind::String: return "a text";
    case TKind::Identifier: return "an identifier";
    case TKind::Set: return "a set";
    case TKind::Handler: return "a handler";
    case TKind::Items: return "a collection";
    }
    // Reached only if Kind holds none of the listed values; the switch has no default.
    return "a value";
}

// Starts as a text value, so a null name becomes empty, and then changes the kind. The kind alone
// separates an identifier from a text with the same characters.
TStoredValue Ident(const char* name)
{
    TStoredValue v(name);
    v.Kind = TStoredValue::TKind::Identifier;
    return v;
}

TStoredValue Set(std::initializer_list<const char*> names)
{
    // TStoredValue has no default constructor, so an empty text serves as the starting point
    // before the kind is changed.
    TStoredValue v("");
    v.Kind = TStoredValue::TKind::Set;
    for (const char* n : names)
        v.Names.emplace_back(n != nullptr ? n : "");
    return v;
}

TStoredValue Handler(const char* methodName)
{
    TStoredValue v(methodName);
    v.Kind = TStoredValue::TKind::Handler;
    return v;
}

TStoredValue Items(std::initializer_list<TStoredItem> items)
{
    TStoredValue v("");
    v.Kind = TStoredValue::TKind::Items;
    v.Items.assign(items.begin(), items.end());
    return v;
}

// ---------------------------------------------------------------------------------------------------------
// Registry

namespace {
struct TRegistry
{
    std::mutex Lock;
    std::vector<TStoredDescriptionSource> Sources;
};

TRegistry& Registry()
{
    // Built on the first call, so registration works from the static initialisers of any unit,
    // whatever order they run in.
    static TRegistry registry;
    return registry;
}
}  // namespace

// Stores only the function pointer and does not call it, so no description is built here. The
// result gives the registration macro a value to initialise its constant with; a null source is
// refused with false.
bool RegisterStoredDescription(TStoredDescriptionSource source)
{
    if (source == nullptr)
        return false;
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Sources.push_back(source);
    return true;
}

const TStoredDescription* FindStoredDescription(const std::string& className)
{
    TRegistry& r = Registry();
    // Working on a copy lets a source run without the mutex held. A source that itself registers a
    // description would otherwise lock the same non-recursive mutex twice.
    std::vector<TStoredDescriptionSource> sources;
    {
        std::lock_guard<std::mutex> lock(r.Lock);
        sources = r.Sources;
    }
    // The newest registration of a name wins; sources build their table on first use, outside the lock.
    for (auto it = sources.rbegin(); it != sources.rend(); ++it)
    {
        // The class name is known only from the built description, so a search calls sources until
        // one matches, and a miss calls all of them. The returned pointer refers to the source's
        // own object.
        const TStoredDescription& d = (*it)();
        if (d.ClassName == className)
            return &d;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Reader

void TDescriptionReader::RequireKind(const TStoredValue& value, TStoredValue::TKind kind)
{
    if (value.Kind != kind)
        throw EReadError(std::string("Invalid property value (") + value.KindName() + ")");
}

// The match is exact, including case, and the first entry wins. The reference points into the
// method list given to the reader, which must outlive its use.
const TPublishedMethod& TDescriptionReader::FindMethod(const std::string& name) const
{
    for (const TPublishedMethod& m : FMethods)
        if (m.Name == name)
            return m;
    throw EReadError("method " + name + " not found");
}

void TDescriptionReader::Fail(const std::string& className, const std::string& property, const char* reason)
{
    throw EReadError("Error reading " + className + "." + property + ": " + reason);
}

void TDescriptionReader::Rethrow(const std::string& className, const std::string& property, const char* reason)
{
    // Messages of nested items already carry their own "Error reading" path.
    const std::string text = reason;
    // The prefix is 14 characters long. An inner "Error reading TItem.Min: bad" under TMod.Params
    // becomes "Error reading TMod.Params.TItem.Min: bad", one path from the outside in.
    if (text.rfind("Error reading ", 0) == 0)
        throw EReadError("Error reading " + className + "." + property + "." + text.substr(14));
    Fail(className, property, reason);
}

// ---------------------------------------------------------------------------------------------------------
// Conversions

void FromStored(const TStoredValue& value, bool& out, TDescriptionReader&)
{
    // No conversion from numbers: a stored 1 is refused, and out keeps its old value because the
    // check throws first.
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Boolean);
    out = value.Bool;
}

void FromStored(const TStoredValue& value, std::int32_t& out, TDescriptionReader&)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Integer);
    // The range is checked in the wide type before narrowing: 2147483647 passes, 3000000000 throws
    // instead of wrapping.
    if (value.Integer < std::numeric_limits<std::int32_t>::min() ||
        value.Integer > std::numeric_limits<std::int32_t>::max())
        throw EReadError("Invalid property value (integer out of range)");
    out = static_cast<std::int32_t>(value.Integer);
}

void FromStored(const TStoredValue& value, double& out, TDescriptionReader&)
{
    // A whole number may be written without a decimal point, so 40 reads as 40.0. The reverse does
    // not hold: the integer overload refuses 40.0.
    if (value.Kind == TStoredValue::TKind::Integer)
        out = static_cast<double>(value.Integer);
    else
    {
        TDescriptionReader::RequireKind(value, TStoredValue::TKind::Float);
        out = value.Float;
    }
}

void FromStored(const TStoredValue& value, float& out, TDescriptionReader& reader)
{
    double d = 0.0;
    // Going through the double overload accepts integers as well and leaves the kind check in one
    // place.
    FromStored(value, d, reader);
    out = static_cast<float>(d);
}

void FromStored(const TStoredValue& value, std::string& out, TDescriptionReader&)
{
    // Identifiers and handler names also live in Text, but their kind differs, so they are refused
    // here.
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::String);
    out = value.Text;
}
