/*
 * Supplies the name tables with which a stored description's enumeration texts are matched, and
 * turns stored sets into the module's own set types. The tables for categories, flags and
 * capabilities expand from shared list macros, so a member added to such a list gets its stored
 * name here too.
 */
#include "host/KSQ_VSTStoredNames.h"

namespace {
// The members of a stored Set value gathered into a set type that has Include.
template <typename TEnum, typename TSet>
TSet SetFromStored(const TStoredValue& value)
{
    TSet set;
    for (TEnum e : EnumSetFromStored<TEnum>(value))
        set.Include(e);
    return set;
}

// The macro makes text and enumerator from one word: Effect gives {"vpcEffect", vpcEffect}.
constexpr TStoredName<TVstPluginCategory> kPluginCategoryNames[] = {
#define KSQ_STORED_NAME(Name) {"vpc" #Name, vpc##Name},
    KSQ_PLUGIN_CATEGORIES(KSQ_STORED_NAME)
#undef KSQ_STORED_NAME
};

constexpr TStoredName<TEffFlag> kEffFlagNames[] = {
#define KSQ_STORED_NAME(Name) {"effFlags" #Name, effFlags##Name},
    KSQ_EFFECT_FLAGS(KSQ_STORED_NAME)
#undef KSQ_STORED_NAME
};

constexpr TStoredName<TVstCanDo> kCanDoNames[] = {
#define KSQ_STORED_NAME(Name, Bit, Text) {"vcd" #Name, vcd##Name},
    KSQ_PLUGIN_CAN_DOS(KSQ_STORED_NAME)
#undef KSQ_STORED_NAME
};

constexpr TStoredName<TProcessPrecision> kPrecisionNames[] = {{"pp32", pp32}, {"pp64", pp64}};
}  // namespace

// The argument's value is unused; its type alone picks the overload. The span views a constant
// table, so it stays valid.
std::span<const TStoredName<TVstPluginCategory>> StoredNames(TVstPluginCategory)
{
    return kPluginCategoryNames;
}

std::span<const TStoredName<TEffFlag>> StoredNames(TEffFlag)
{
    return kEffFlagNames;
}

std::span<const TStoredName<TVstCanDo>> StoredNames(TVstCanDo)
{
    return kCanDoNames;
}

std::span<const TStoredName<TProcessPrecision>> StoredNames(TProcessPrecision)
{
    return kPrecisionNames;
}

void FromStored(const TStoredValue& value, TEffFlags& out, TDescriptionReader&)
{
    // Replaces the whole set; flags held before are not kept.
    out = SetFromStored<TEffFlag, TEffFlags>(value);
}

void FromStored(const TStoredValue& value, TVstCanDos& out, TDescriptionReader&)
{
    out = SetFromStored<TVstCanDo, TVstCanDos>(value);
}
