#include "host/KSQ_VSTStoredNames.h"

namespace
{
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
    TEffFlags flags;
    for (TEffFlag f : EnumSetFromStored<TEffFlag>(value))
        flags.Include(f);
    out = flags;
}

void FromStored(const TStoredValue& value, TVstCanDos& out, TDescriptionReader&)
{
    TVstCanDos canDos;
    for (TVstCanDo c : EnumSetFromStored<TVstCanDo>(value))
        canDos.Include(c);
    out = canDos;
}
