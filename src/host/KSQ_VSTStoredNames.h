// The interface's enumerations and sets as a stored description writes them: the published name of each
// member ("effFlagsHasEditor", "vcdPlugAsSend", "vpcEffect", "pp64"), made from the tables of
// KSQ_VSTEffect.h, and the conversions of stored sets to TEffFlags and TVstCanDos. A unit that publishes
// a property of one of these types includes this header, so that the reader finds them.
#pragma once

#include "host/KSQ_VSTEffect.h"
#include "platform/KSQ_StoredDescription.h"

#include <span>

std::span<const TStoredName<TVstPluginCategory>> StoredNames(TVstPluginCategory);
std::span<const TStoredName<TEffFlag>> StoredNames(TEffFlag);
std::span<const TStoredName<TVstCanDo>> StoredNames(TVstCanDo);
std::span<const TStoredName<TProcessPrecision>> StoredNames(TProcessPrecision);

/** A set of effect flags: Set({"effFlagsHasEditor", ...}). */
void FromStored(const TStoredValue& value, TEffFlags& out, TDescriptionReader& reader);
/** A set of capabilities: Set({"vcdPlugAsSend", ...}). */
void FromStored(const TStoredValue& value, TVstCanDos& out, TDescriptionReader& reader);
