/*
 * Holds named, typed property values for classes, finds a class's description, and turns the
 * values into C++ types. Builder functions make tagged values. Sources register in one
 * process-wide list guarded by a mutex, and a lookup by class name walks that list from the newest
 * entry back. The FromStored overloads check a value's kind before they copy it out and raise
 * EReadError on a mismatch, and the reader's failure helpers put class and property in front of
 * such a message. The tables at the end pair enumerators with their spelling.
 */
#include "params/KSQ_StoredDescription.h"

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
    return "a value";
}

TStoredValue Ident(const char* name)
{
    // Built like a text and then retagged. The kind is what separates the two: the std::string
    // conversion demands String and so refuses an identifier.
    TStoredValue v(name);
    v.Kind = TStoredValue::TKind::Identifier;
    return v;
}

TStoredValue Set(std::initializer_list<const char*> names)
{
    TStoredValue v("");
    v.Kind = TStoredValue::TKind::Set;
    // A null entry becomes an empty name instead of being dropped, so Names has as many entries as
    // were given.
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
    // The items are copied because the array behind an initializer_list does not outlive the call
    // that wrote it.
    v.Items.assign(items.begin(), items.end());
    return v;
}

// ---------------------------------------------------------------------------------------------------------
// Registry

namespace
{
// Lock guards Sources. The order of Sources is the order of registration, and the lookup depends
// on it.
struct TRegistry
{
    std::mutex Lock;
    std::vector<TStoredDescriptionSource> Sources;
};

TRegistry& Registry()
{
    // Built on the first call, so a registration made while another source file's static objects
    // are being initialized finds a finished registry, whatever the order of those files.
    static TRegistry registry;
    return registry;
}
}  // namespace

bool RegisterStoredDescription(TStoredDescriptionSource source)
{
    // A null source is refused here, because the lookup calls each entry without testing it. The
    // same source or class name may be registered again; the later entry then hides the earlier
    // one.
    if (source == nullptr)
        return false;
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Sources.push_back(source);
    return true;
}

// The result points at the object the source hands out, so it is valid as long as the source keeps
// that object. An unknown name gives null, not an exception.
const TStoredDescription* FindStoredDescription(const std::string& className)
{
    TRegistry& r = Registry();
    std::vector<TStoredDescriptionSource> sources;
    {
        // The mutex is not recursive: with only a copy taken under it, a source may itself
        // register or look up a description without deadlock. A source added during the search is
        // not seen by it.
        std::lock_guard<std::mutex> lock(r.Lock);
        sources = r.Sources;
    }
    // The newest registration of a name wins; sources build their table on first use, outside the lock.
    for (auto it = sources.rbegin(); it != sources.rend(); ++it)
    {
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
    // The message names the kind that was found, not the one expected, for example "Invalid
    // property value (a text)".
    if (value.Kind != kind)
        throw EReadError(std::string("Invalid property value (") + value.KindName() + ")");
}

const TPublishedMethod& TDescriptionReader::FindMethod(const std::string& name) const
{
    // Names are compared exactly, including case, and the first match wins. The reference points
    // into FMethods and shares its lifetime.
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
    // 14 is the length of "Error reading ". The inner prefix is cut off and the outer path put
    // before the rest: "Error reading A.B: bad" met while reading P.Items becomes "Error reading
    // P.Items.A.B: bad", so the path grows by one step per level.
    if (text.rfind("Error reading ", 0) == 0)
        throw EReadError("Error reading " + className + "." + property + "." + text.substr(14));
    Fail(className, property, reason);
}

// ---------------------------------------------------------------------------------------------------------
// Conversions

void FromStored(const TStoredValue& value, bool& out, TDescriptionReader&)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Boolean);
    out = value.Bool;
}

void FromStored(const TStoredValue& value, VstInt32& out, TDescriptionReader&)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Integer);
    // Tested before the cast, which would otherwise change the number silently: 2147483648 is
    // refused instead of turning into -2147483648.
    if (value.Integer < std::numeric_limits<VstInt32>::min() || value.Integer > std::numeric_limits<VstInt32>::max())
        throw EReadError("Invalid property value (integer out of range)");
    out = static_cast<VstInt32>(value.Integer);
}

void FromStored(const TStoredValue& value, double& out, TDescriptionReader&)
{
    // A whole number is accepted for a floating property, so 3 reads as 3.0. The reverse does not
    // hold: the integer conversion refuses a Float.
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
    // Going through the double overload gives float properties the same rule for integers and the
    // same error text.
    FromStored(value, d, reader);
    out = static_cast<float>(d);
}

void FromStored(const TStoredValue& value, std::string& out, TDescriptionReader&)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::String);
    out = value.Text;
}

void FromStored(const TStoredValue& value, TEffFlags& out, TDescriptionReader&)
{
    // Collected in a local first: if a name in the set cannot be converted and an exception leaves
    // the loop, out keeps its former flags.
    TEffFlags flags;
    for (TEffFlag f : EnumSetFromStored<TEffFlag>(value))
        flags.Include(f);
    out = flags;
}

void FromStored(const TStoredValue& value, TVstCanDos& out, TDescriptionReader&)
{
    TVstCanDos canDos;
    // An enumerator's ordinal is its bit position, so ordinal 3 adds 8. The shift needs ordinals
    // below 32.
    for (TVstCanDo c : EnumSetFromStored<TVstCanDo>(value))
        canDos.Bits |= 1u << c;
    out = canDos;
}

// ---------------------------------------------------------------------------------------------------------
// Names of the interface's enumerations

namespace
{
// Each entry carries its enumerator explicitly, so the value does not follow from the position in
// the table. The spelling is the text used in descriptions; changing it changes what they must
// contain.
constexpr TStoredName<TVstPluginCategory> kPluginCategoryNames[] = {
    {"vpcUnknown", vpcUnknown},       {"vpcEffect", vpcEffect},
    {"vpcSynth", vpcSynth},           {"vpcAnalysis", vpcAnalysis},
    {"vpcMastering", vpcMastering},   {"vpcSpacializer", vpcSpacializer},
    {"vpcRoomFx", vpcRoomFx},         {"vpcSurroundFx", vpcSurroundFx},
    {"vpcRestoration", vpcRestoration}, {"vpcOfflineProcess", vpcOfflineProcess},
    {"vpcShell", vpcShell},           {"vpcGenerator", vpcGenerator},
};

constexpr TStoredName<TEffFlag> kEffFlagNames[] = {
    {"effFlagsHasEditor", effFlagsHasEditor},
    {"effFlagsHasClip", effFlagsHasClip},
    {"effFlagsHasVu", effFlagsHasVu},
    {"effFlagsCanMono", effFlagsCanMono},
    {"effFlagsCanReplacing", effFlagsCanReplacing},
    {"effFlagsProgramChunks", effFlagsProgramChunks},
    {"effFlagsUnused1", effFlagsUnused1},
    {"effFlagsUnused2", effFlagsUnused2},
    {"effFlagsIsSynth", effFlagsIsSynth},
    {"effFlagsNoSoundInStop", effFlagsNoSoundInStop},
    {"effFlagsExtIsAsync", effFlagsExtIsAsync},
    {"effFlagsExtHasBuffer", effFlagsExtHasBuffer},
    {"effFlagsCanDoubleReplacing", effFlagsCanDoubleReplacing},
};

constexpr TStoredName<TVstCanDo> kCanDoNames[] = {
    {"vcdSendVstEvents", vcdSendVstEvents},
    {"vcdSendVstMidiEvent", vcdSendVstMidiEvent},
    {"vcdSendVstTimeInfo", vcdSendVstTimeInfo},
    {"vcdReceiveVstEvents", vcdReceiveVstEvents},
    {"vcdReceiveVstMidiEvent", vcdReceiveVstMidiEvent},
    {"vcdReceiveVstTimeInfo", vcdReceiveVstTimeInfo},
    {"vcdOffline", vcdOffline},
    {"vcdPlugAsChannelInsert", vcdPlugAsChannelInsert},
    {"vcdPlugAsSend", vcdPlugAsSend},
    {"vcdMixDryWet", vcdMixDryWet},
    {"vcdNoRealTime", vcdNoRealTime},
    {"vcdMultipass", vcdMultipass},
    {"vcdMetapass", vcdMetapass},
    {"vcd1in1out", vcd1in1out},
    {"vcd1in2out", vcd1in2out},
    {"vcd2in1out", vcd2in1out},
    {"vcd2in2out", vcd2in2out},
    {"vcd2in4out", vcd2in4out},
    {"vcd4in2out", vcd4in2out},
    {"vcd4in4out", vcd4in4out},
    {"vcd4in8out", vcd4in8out},
    {"vcd8in4out", vcd8in4out},
    {"vcd8in8out", vcd8in8out},
    {"vcdMidiProgramNames", vcdMidiProgramNames},
    {"vcdLiveWithoutToolbar", vcdLiveWithoutToolbar},
    {"vcdConformsToWindowRules", vcdConformsToWindowRules},
    {"vcdBypass", vcdBypass},
    {"vcdCockosExtension", vcdCockosExtension},
};

constexpr TStoredName<TProcessPrecision> kPrecisionNames[] = {{"pp32", pp32}, {"pp64", pp64}};
}  // namespace

std::span<const TStoredName<TVstPluginCategory>> StoredNames(TVstPluginCategory)
{
    // The unnamed argument only selects the overload by its type; its value is ignored. The span
    // refers to a constant array that lives as long as the program.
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
