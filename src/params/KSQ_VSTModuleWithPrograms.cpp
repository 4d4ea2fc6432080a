/*
 * Connects a host's calls to the parameter values, programs and saved state of a plug-in module. A
 * host value arrives as 0..1, is converted by its parameter description and goes to
 * StoreParameterValue, which puts it in the current program or, without one, in the module's own
 * slots, and runs the change handlers. In chunk mode the handlers hold the values instead, and
 * reads follow the same three-way choice. Count changes in the two collections update the FEffect
 * counts that the range checks rely on. Switching programs sends the new program's values through
 * StoreParameterValue again, and chunk requests move whole programs or a bank of length-prefixed
 * blocks.
 */
#include "params/KSQ_VSTModuleWithPrograms.h"

#include "platform/KSQ_Assertions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {
constexpr std::size_t kProgramNameBytes = kVstMaxProgNameLen;  // 24, NUL included

std::string Cut(const std::string& text, std::size_t length)
{
    return text.size() > length ? text.substr(0, length) : text;
}

// The lowest byte goes first whatever the machine's own byte order: 0x00000102 is appended as 02
// 01 00 00. ReadLittleEndian32 is the exact reverse.
void AppendLittleEndian32(std::vector<char>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// Needs four readable bytes at p, with no alignment. The bytes must be unsigned: a signed 0x80
// would widen to a negative number and set all the higher bits.
std::uint32_t ReadLittleEndian32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction

TVSTModuleWithPrograms::TVSTModuleWithPrograms()
    : FVstPrograms(TCountChangeEvent::Bind<&TVSTModuleWithPrograms::ProgramCountChanged>(this)),
      FParameterCategories(FParameterProperties),
      FParameterProperties(FParameterCategories,
                           TCountChangeEvent::Bind<&TVSTModuleWithPrograms::ParameterCountChanged>(this))
{
    // No count change has been raised yet, so the programs are told the starting layout directly.
    FVstPrograms.SetParameterLayout(numParams(), ChunkMode());
}

void TVSTModuleWithPrograms::Loaded()
{
    // The category check comes first, so an OnInitialize handler runs only after it has returned.
    FParameterCategories.CheckParametersInUse();
    if (OnInitialize)
        OnInitialize(this);
}

void TVSTModuleWithPrograms::InitializePrograms()
{
    // The count is read again on each pass, so a handler that removes programs cannot push the
    // index past the end.
    for (VstInt32 i = 0; i < FVstPrograms.Count(); ++i)
    {
        TCustomVstProgram& program = FVstPrograms[i];
        if (program.OnInitialize)
            program.OnInitialize(&program);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Count changes

void TVSTModuleWithPrograms::ParameterCountChanged(VstInt32 count)
{
    // Compared before the old count is overwritten; afterwards growth could no longer be told from
    // removal.
    const bool grew = count > FEffect.numParams;
    FEffect.numParams = count;
    // The module's own slots are kept at least as long while programs exist, so that dropping the
    // programs later never leaves a parameter without a slot.
    if (grew && !ChunkMode() && (FVstPrograms.Count() == 0 || FParameter.Size() < count))
        FParameter.Resize(count);
    // A removal reaches the programs too, while the resize above is for growth only: going from 10
    // to 9 parameters leaves the module's own slots as they are.
    FVstPrograms.SetParameterLayout(count, ChunkMode());
}

void TVSTModuleWithPrograms::ProgramCountChanged(VstInt32 count)
{
    // The collection has already changed when this runs. The first program added finds the current
    // index at -1 and SetCurrentProgram(0) passes its range check. On removal the index is pulled
    // back to the last program: with 2 current and two programs left it becomes 1, and with none
    // left it becomes -1.
    const bool grew = count > FEffect.numPrograms;
    FEffect.numPrograms = count;
    if (grew && CurrentProgram() < 0)
        SetCurrentProgram(0);
    else if (!grew && CurrentProgram() >= count)
        FCurProgram.store(count - 1, std::memory_order_relaxed);
}

void TVSTModuleWithPrograms::FlagsChanged()
{
    TVSTModuleWithMidi::FlagsChanged();
    // Passed on again once the base class has handled the flags, so the programs follow a switch
    // into or out of chunk mode.
    FVstPrograms.SetParameterLayout(numParams(), ChunkMode());
}

// The argument is ignored: the count always follows the descriptions, so a caller cannot make the
// two disagree through this setter.
void TVSTModuleWithPrograms::SetNumParams(VstInt32)
{
    FEffect.numParams = FParameterProperties.Count();
}

void TVSTModuleWithPrograms::SetNumPrograms(VstInt32)
{
    FEffect.numPrograms = FVstPrograms.Count();
}

// Resizes the module's own slots only; the descriptions and FEffect.numParams keep their counts.
void TVSTModuleWithPrograms::SetParameterCount(VstInt32 value)
{
    FParameter.Resize(value);
}

TCustomVstProgram* TVSTModuleWithPrograms::CurrentProgramObject() const noexcept
{
    return ProgramObject(CurrentProgram());
}

// Null also for the -1 of an empty collection, which the value methods take as the sign to use the
// module's own slots. The collection owns the program, so the pointer must not be kept past its
// removal.
TCustomVstProgram* TVSTModuleWithPrograms::ProgramObject(VstInt32 index) const noexcept
{
    if (index < 0 || index >= FVstPrograms.Count())
        return nullptr;
    return &FVstPrograms[index];
}

// ---------------------------------------------------------------------------------------------------------
// Values

float TVSTModuleWithPrograms::ParameterValue(VstInt32 index) const
{
    // A read outside the range answers 0, where StoreParameterValue throws.
    if (index < 0 || index >= numParams())
        return 0.0f;
    // Chunk mode is tested first because StoreParameterValue writes no slot there, so a program's
    // or the module's slot would give a stale number. The handler is the only source, and without
    // one the assertion throws.
    if (ChunkMode())
    {
        KSQ_ASSERT(OnGetChunkParameter.Assigned());
        return OnGetChunkParameter(const_cast<TVSTModuleWithPrograms*>(this), index);
    }
    if (const TCustomVstProgram* program = CurrentProgramObject())
        return program->ParameterValue(index);
    return FParameter.Load(index);
}

// Takes the value in the parameter's own units, not 0..1. The description's handler runs before
// the module-wide one, and an exception from either goes to the caller. The host is not notified
// here, which lets host writes and program switches share this method; SetParameterValue adds the
// notification.
void TVSTModuleWithPrograms::StoreParameterValue(VstInt32 index, float value)
{
    if (index < 0 || index >= FParameterProperties.Count())
        throw IndexOutOfBounds(index);
    TCustomVstParameterProperty& description = FParameterProperties[index];
    // Nothing is stored in this branch: the handlers are the only receivers, and the second one
    // gets whatever the first left in value.
    if (ChunkMode())
    {
        if (description.OnParameterChange)
            description.OnParameterChange(this, index, value);
        if (OnParameterChange)
            OnParameterChange(this, index, value);
    }
    else if (TCustomVstProgram* program = CurrentProgramObject())
    {
        program->SetParameterValue(index, value);
        // Read back so that the handlers get what the program now holds, not what was passed in.
        value = program->ParameterValue(index);
        // Kept to detect a handler's change. If 0.5 was stored and a handler leaves 0.7, one write
        // follows after both have run; if 0.5 is left, none does. NaN equals nothing, so it counts
        // as a change.
        const float stored = value;
        if (description.OnParameterChange)
            description.OnParameterChange(this, index, value);
        if (OnParameterChange)
            OnParameterChange(this, index, value);
        // A handler's change survives. Only a change is written back: writing the value again would undo
        // a change another host thread made to the slot while the handlers ran.
        if (!(value == stored))
            program->SetParameterValue(index, value);
    }
    else
    {
        // The slot is handed to each handler in turn and keeps what it leaves there.
        FParameter.Store(index, value);
        float slot = FParameter.Load(index);
        if (description.OnParameterChange)
        {
            const float before = slot;
            description.OnParameterChange(this, index, slot);
            if (!(slot == before))
                FParameter.Store(index, slot);
        }
        // The first handler's result is already in FParameter here, so a module-wide handler that
        // calls ParameterValue sees it. The program branch differs: it writes back once, after
        // both handlers.
        if (OnParameterChange)
        {
            const float before = slot;
            OnParameterChange(this, index, slot);
            if (!(slot == before))
                FParameter.Store(index, slot);
        }
    }
    // Reached from all three branches, but not when a handler throws.
    SetEditorNeedUpdate(true);
}

// The way in for changes made on the plug-in's side. The value is stored and the handlers have run
// before the host is told, so a host that reads the parameter back at once finds the new state. A
// bad index is ignored instead of reaching the throw in StoreParameterValue.
void TVSTModuleWithPrograms::SetParameterValue(VstInt32 index, float value)
{
    if (index < 0 || index >= numParams() || index >= FParameterProperties.Count())
        return;
    StoreParameterValue(index, value);
    const TCustomVstParameterProperty& description = FParameterProperties[index];
    if (description.CanBeAutomated())
        HostAutomate(index, description.Parameter2VSTParameter(value));  // the value given, not a handler's
}

// Converts the number given without looking at the stored value, so callers can use it for values
// that are not set.
float TVSTModuleWithPrograms::ParameterToNormalized(VstInt32 index, float value) const
{
    if (index < 0 || index >= FParameterProperties.Count())
        return 0.0f;
    return FParameterProperties[index].Parameter2VSTParameter(value);
}

float TVSTModuleWithPrograms::NormalizedToParameter(VstInt32 index, float value)
{
    if (index < 0 || index >= FParameterProperties.Count())
        return 0.0f;
    return FParameterProperties[index].VSTParameter2Parameter(value);
}

// The result tells whether some text conversion is available, not whether the text was understood:
// "abc" with the default conversion returns true and leaves the value alone. A bad index throws,
// so host entries must check it first.
bool TVSTModuleWithPrograms::StringToParameter(VstInt32 index, const std::string& text)
{
    if (index < 0 || index >= numParams() || index >= FParameterProperties.Count())
        throw IndexOutOfBounds(index);
    const TCustomVstParameterProperty& description = FParameterProperties[index];
    const bool result = description.OnStringToParameter.Assigned() || description.UseDefaultString2ParameterHandler();
    // The current value is the fallback for text that does not parse. It is still set again below,
    // so the change handlers run in that case too.
    float value = ParameterValue(index);
    if (description.UseDefaultString2ParameterHandler())
    {
        // A typed value reaches the DSP only within the parameter's range: "0" for a ratio or "1E30" for
        // a knee would otherwise divide by zero or overflow. No finite number: as if nothing was typed.
        double parsed = 0.0;
        if (ParseParameterText(text, description.Units(), parsed) && std::isfinite(parsed))
        {
            // A range may run downwards: Min 10 and Max -10 give lo -10 and hi 10, so a typed 12
            // becomes 10.
            const double lo = description.Min() < description.Max() ? description.Min() : description.Max();
            const double hi = description.Min() < description.Max() ? description.Max() : description.Min();
            if (parsed < lo)
                parsed = lo;
            if (parsed > hi)
                parsed = hi;
            value = static_cast<float>(parsed);
        }
    }
    // Runs after the default conversion and starts from its clamped result, or from the current
    // value. What it leaves in value is not clamped again here.
    if (description.OnStringToParameter)
        description.OnStringToParameter(this, index, text, value);
    SetParameterValue(index, value);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Texts

std::string TVSTModuleWithPrograms::ParameterName(VstInt32 index) const
{
    // An unknown index gets a text rather than an error, which lets the host text entries pass
    // their index on unchecked. ParameterLabel and ParameterDisplay do the same.
    if (index < 0 || index >= FParameterProperties.Count())
        return "undefined";
    return FParameterProperties[index].DisplayName();
}

std::string TVSTModuleWithPrograms::ParameterLabel(VstInt32 index) const
{
    if (index < 0 || index >= FParameterProperties.Count())
        return "undefined";
    const TCustomVstParameterProperty& description = FParameterProperties[index];
    std::string text = description.Units();
    // The handler starts from the description's unit, so one that leaves text alone keeps that
    // unit.
    if (description.OnCustomParameterLabel)
        description.OnCustomParameterLabel(const_cast<TVSTModuleWithPrograms*>(this), index, text);
    return text;
}

std::string TVSTModuleWithPrograms::ParameterDisplay(VstInt32 index) const
{
    if (index < 0 || index >= FParameterProperties.Count())
        return "undefined";
    const TCustomVstParameterProperty& description = FParameterProperties[index];
    auto* self = const_cast<TVSTModuleWithPrograms*>(this);
    std::string text;
    if (ChunkMode())
    {
        // Without a handler there is no value to show in chunk mode, and the assertion throws
        // before any text is made.
        KSQ_ASSERT(OnGetChunkParameter.Assigned());
        text = FloatToStrGeneral(OnGetChunkParameter(self, index), 15);
    }
    else
        text = FloatToStrGeneral(ParameterValue(index), 4);
    // Runs last, on top of the numeric text, so a handler that leaves text alone still shows the
    // number.
    if (description.OnCustomParameterDisplay)
        description.OnCustomParameterDisplay(self, index, text);
    return text;
}

// The size 9 leaves room for eight bytes of text and the closing NUL. The label, display and name
// entries hand the 0 on to the host, while HostCallVendorSpecific drops it and gives its own
// answer.
VstIntPtr TVSTModuleWithPrograms::AnswerParameterText(void* ptr, const std::string& text) const
{
    // Eight characters with TruncateStrings (at most eight bytes in the host's encoding), else the whole
    // text up to the guard; a cut never splits a character.
    if (TruncateStrings())
        CopyHostDisplayText(ptr, Cut(text, 8), 9);
    else
        CopyHostDisplayText(ptr, text, kMaxHostTextBytes);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Programs

void TVSTModuleWithPrograms::SetPrograms(const TCustomVstPrograms& programs)
{
    FVstPrograms.Assign(programs);
}

void TVSTModuleWithPrograms::SetCurrentProgram(VstInt32 p)
{
    // Choosing the program already current stops here like a bad index, so the two handlers run
    // only for a real switch.
    const VstInt32 count = FVstPrograms.Count();
    if (count <= 0 || p < 0 || p >= count || p == CurrentProgram())
        return;
    // The old program is still current during this call, so a handler can save state into it.
    if (OnBeforeProgramChange)
        OnBeforeProgramChange(this);
    // Must be read before the store. When the first program is added, the index goes from -1 to 0:
    // both handlers run, but the new program's values are not applied to the parameters.
    const bool hadProgram = CurrentProgram() >= 0;
    // Relaxed order publishes the index alone. A thread that sees the new number must not conclude
    // that the program's values have been applied.
    FCurProgram.store(p, std::memory_order_relaxed);
    // This handler sees the new index before the program's values have gone through the parameter
    // handlers.
    if (OnAfterProgramChange)
        OnAfterProgramChange(this);
    if (hadProgram)
        ApplyCurrentProgram();
}

// Limits given in either order work, as the smaller one is taken as lo. For 0..1, -3 and NaN give
// 0 and 7 gives 1. An index without a description has no range, so its value passes unchanged.
float TVSTModuleWithPrograms::ClampToParameterRange(VstInt32 index, float value) const noexcept
{
    if (index < 0 || index >= FParameterProperties.Count())
        return value;
    const TCustomVstParameterProperty& p = FParameterProperties[index];
    const float lo = std::min(p.Min(), p.Max());
    const float hi = std::max(p.Min(), p.Max());
    if (!(value >= lo))  // below, or NaN
        return lo;
    return value > hi ? hi : value;
}

void TVSTModuleWithPrograms::ApplyCurrentProgram()
{
    if (TCustomVstProgram* program = CurrentProgramObject())
    {
        // A throwing handler ends the loop, so later parameters are not applied, yet the editor
        // flag and the host display are still updated below. Each clamped value is also stored in
        // the program itself, replacing what it held.
        try
        {
            // A program may hold values no parameter takes (never written, or written by a file or a
            // host): the module gets them clamped to the parameter's range, NaN as the minimum.
            for (VstInt32 k = 0; k < program->ParameterCount(); ++k)
                StoreParameterValue(k, ClampToParameterRange(k, program->ParameterValue(k)));
        }
        catch (...)
        {
            // The values applied so far stay applied.
        }
    }
    SetEditorNeedUpdate(true);
    UpdateDisplay();
}

std::string TVSTModuleWithPrograms::CurrentProgramName() const
{
    const TCustomVstProgram* program = CurrentProgramObject();
    return program != nullptr ? program->DisplayName() : std::string();
}

// The editor flag is set only when a program took the name; the host display is refreshed either
// way.
void TVSTModuleWithPrograms::SetCurrentProgramName(const std::string& value)
{
    if (TCustomVstProgram* program = CurrentProgramObject())
    {
        program->SetDisplayName(value);
        SetEditorNeedUpdate(true);
    }
    UpdateDisplay();
}

// Both checks come before the first write, so a rejected call changes nothing. Fewer values than
// parameters are accepted: three values set parameters 0 to 2 and leave the rest. The values
// bypass StoreParameterValue, so this method neither clamps them nor calls the module's change
// handlers, even for the current program.
void TVSTModuleWithPrograms::SetProgramParameters(VstInt32 programIndex, std::span<const float> values)
{
    if (values.size() > static_cast<std::size_t>(numParams()))
        throw std::invalid_argument("Parameter mismatch (" + std::to_string(values.size()) + ")");
    if (programIndex < 0 || programIndex >= FVstPrograms.Count())
        throw IndexOutOfBounds(programIndex);
    TCustomVstProgram& program = FVstPrograms[programIndex];
    for (std::size_t k = 0; k < values.size(); ++k)
        program.SetParameterValue(static_cast<VstInt32>(k), values[k]);
}

// ---------------------------------------------------------------------------------------------------------
// Parameter entries

float TVSTModuleWithPrograms::HostCallGetParameter(VstInt32 index)
{
    if (index < 0 || index >= numParams())
        return 0.0f;
    // Values are held in the parameter's own units, so the host's 0..1 form is worked out on each
    // read.
    return ParameterToNormalized(index, ParameterValue(index));
}

void TVSTModuleWithPrograms::HostCallSetParameter(VstInt32 index, float value)
{
    if (index < 0 || index >= numParams() || index >= FParameterProperties.Count())
    {
        // The handler learns only that an index did not fit; the value itself is dropped.
        if (OnParameterSizeFailed)
            OnParameterSizeFailed(this);
        return;
    }
    // One NaN would stay in the envelope for good and a huge value would give an infinite gain: a host's
    // value is only ever taken within 0..1.
    if (std::isnan(value))
        return;
    if (value < 0.0f)
        value = 0.0f;
    else if (value > 1.0f)
        value = 1.0f;
    // A host's 1.2 arrives here as 1 and its -0.5 as 0. StoreParameterValue is called directly
    // because SetParameterValue would report the change back to the host it came from.
    StoreParameterValue(index, NormalizedToParameter(index, value));
}

// ---------------------------------------------------------------------------------------------------------
// Dispatcher handlers

VstIntPtr TVSTModuleWithPrograms::HostCallSetProgram(VstInt32, VstIntPtr Value, void*, float)
{
    // Tested before narrowing: where VstIntPtr has 64 bits, 4294967296 would be cut to 0 and
    // select the first program.
    if (Value >= 0 && Value <= std::numeric_limits<VstInt32>::max())
        SetCurrentProgram(static_cast<VstInt32>(Value));
    return 0;
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetProgram(VstInt32, VstIntPtr, void*, float)
{
    // The host gets -1 once the last program has been removed.
    return CurrentProgram();
}

VstIntPtr TVSTModuleWithPrograms::HostCallSetProgramName(VstInt32, VstIntPtr, void* ptr, float)
{
    if (ptr == nullptr || FVstPrograms.Count() == 0)
        return 0;
    // A host's text is read no further than the stored name's length.
    const char* text = static_cast<const char*>(ptr);
    std::size_t length = 0;
    while (length < TCustomVstProgram::kMaxNameLength && text[length] != '\0')
        ++length;
    SetCurrentProgramName(std::string(text, length));
    return 0;
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetProgramName(VstInt32, VstIntPtr, void* ptr, float)
{
    if (ptr == nullptr)
        return 0;
    CopyHostDisplayText(ptr, CurrentProgramName(), kProgramNameBytes);
    return 0;
}

// Answers 1 when a name was written and 0 otherwise, unlike HostCallGetProgramName, which answers
// 0 in both cases.
VstIntPtr TVSTModuleWithPrograms::HostCallGetProgramNameIndexed(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    if (ptr == nullptr || Index < 0 || Index >= FVstPrograms.Count())
        return 0;
    CopyHostDisplayText(ptr, FVstPrograms[Index].DisplayName(), kProgramNameBytes);
    return 1;
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetNumProgramCategories(VstInt32, VstIntPtr, void*, float)
{
    return numCategories();
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetParamLabel(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    return AnswerParameterText(ptr, ParameterLabel(Index));
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetParamDisplay(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    return AnswerParameterText(ptr, ParameterDisplay(Index));
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetParamName(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    return AnswerParameterText(ptr, ParameterName(Index));
}

// An index past the last description counts as automatable, a negative one does not.
VstIntPtr TVSTModuleWithPrograms::HostCallCanBeAutomated(VstInt32 Index, VstIntPtr, void*, float)
{
    if (Index < 0)
        return 0;
    if (Index >= FParameterProperties.Count())
        return 1;
    return FParameterProperties[Index].CanBeAutomated() ? 1 : 0;
}

VstIntPtr TVSTModuleWithPrograms::HostCallString2Parameter(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    // The same limits as in StringToParameter, tested first so that its index error is not thrown
    // into the host.
    if (ptr == nullptr || Index < 0 || Index >= numParams() || Index >= FParameterProperties.Count())
        return 0;
    return StringToParameter(Index, std::string(static_cast<const char*>(ptr))) ? 1 : 0;
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetParameterProperties(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    if (Index < 0 || Index >= FParameterProperties.Count())
        return 0;
    const TCustomVstParameterProperty& d = FParameterProperties[Index];
    // A null ptr still gets the yes or no answer, but nothing is written. A parameter that does
    // not report properties leaves the host's structure untouched.
    if (!d.ReportVST2Properties() || ptr == nullptr)
        return d.ReportVST2Properties() ? 1 : 0;
    auto& p = *static_cast<TVstParameterProperties*>(ptr);
    // Each text field is zeroed before copying, so no old bytes of the host remain behind a
    // shorter text.
    std::memset(p.Caption, 0, sizeof(p.Caption));
    CopyHostText(p.Caption, d.DisplayName(), sizeof(p.Caption));
    std::memset(p.ShortLabel, 0, sizeof(p.ShortLabel));
    CopyHostText(p.ShortLabel, d.ShortLabel(), sizeof(p.ShortLabel));
    // Only the low eight bits are replaced: host flags 0x1234 with Bits 0x05 become 0x1205.
    p.Flags = (p.Flags & ~0xFF) | d.Flags().Bits;
    std::memset(p.Future, 0, sizeof(p.Future));
    // From here on a group of fields is written only when its flag is set, so the host must read
    // the flags before it uses the numbers.
    if (d.Flags().Contains(ppfParameterUsesIntegerMinMax))
    {
        p.MinInteger = d.MinInteger();
        p.MaxInteger = d.MaxInteger();
    }
    if (d.Flags().Contains(ppfParameterUsesIntStep))
    {
        p.StepInteger = d.StepInteger();
        p.LargeStepInteger = d.LargeStepInteger();
    }
    if (d.Flags().Contains(ppfParameterUsesFloatStep))
    {
        p.StepFloat = d.StepFloat();
        p.SmallStepFloat = d.SmallStepFloat();
        p.LargeStepFloat = d.LargeStepFloat();
    }
    if (d.Flags().Contains(ppfParameterSupportsDisplayIndex))
        p.DisplayIndex = static_cast<VstInt16>(Index);
    if (d.Flags().Contains(ppfParameterSupportsDisplayCategory))
    {
        std::memset(p.CategoryLabel, 0, sizeof(p.CategoryLabel));
        CopyHostText(p.CategoryLabel, d.Category(), sizeof(p.CategoryLabel));
        // Category numbers start at 1 while ParametersInCategory counts from 0, so category 3 asks
        // for entry 2. A number outside 1..Count reports no parameters.
        const VstInt32 category = d.CategoryIndex();
        p.Category = static_cast<VstInt16>(category);
        p.NumParametersInCategory = category >= 1 && category <= FParameterCategories.Count()
                                        ? static_cast<VstInt16>(FParameterCategories.ParametersInCategory(category - 1))
                                        : VstInt16{0};
    }
    return 1;
}

VstIntPtr TVSTModuleWithPrograms::HostCallVendorSpecific(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    // The base class is always asked first, and its answer stands for every request not recognised
    // below.
    const VstIntPtr result = TVSTModuleWithMidi::HostCallVendorSpecific(Index, Value, ptr, opt);
    // Value carries the parameter index here, while Index names the request.
    if (!CanDos().Contains(vcdCockosExtension) || ptr == nullptr || Value < 0 ||
        Value >= FParameterProperties.Count() || Value >= numParams())
        return result;
    const auto index = static_cast<VstInt32>(Value);
    const TCustomVstParameterProperty& d = FParameterProperties[index];
    if (Index == effGetParamDisplay)
    {
        // opt is the value to be shown, not one to be set: the host can ask for the text of any
        // value and the parameter stays as it is.
        std::string text = FloatToStrGeneral(opt, 5);
        if (d.OnCustomParameterDisplay)
            d.OnCustomParameterDisplay(this, index, text);
        std::string label = d.Units();
        if (d.OnCustomParameterLabel)
            d.OnCustomParameterLabel(this, index, label);
        // Joined without a space: "3.5" and "dB" give "3.5dB".
        AnswerParameterText(ptr, text + label);
        return kCockosVendorAnswer;
    }
    if (static_cast<std::uint32_t>(Index) == kCockosRangeQuery)
    {
        // ptr must have room for two floats, the minimum and then the maximum. They are 0 and 1
        // for every parameter, as the host sees only normalized values.
        auto* range = static_cast<float*>(ptr);
        range[0] = 0.0f;
        range[1] = 1.0f;
        return kCockosVendorAnswer;
    }
    return result;
}

VstIntPtr TVSTModuleWithPrograms::HostCallEditOpen(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    // Has to come first, since the EditorFormExists test below depends on what this call opened.
    const VstIntPtr result = TVSTModuleWithMidi::HostCallEditOpen(Index, Value, ptr, opt);
    // A freshly opened editor learns every value through the module-wide handler.
    if (!Flags().Contains(effFlagsHasEditor) || !EditorFormExists() || !OnParameterChange || ChunkMode())
        return result;
    const VstInt32 count = FParameterProperties.Count() < numParams() ? FParameterProperties.Count() : numParams();
    for (VstInt32 i = 0; i < count; ++i)
    {
        // Looked up on every pass, so if a handler switches programs, the remaining values come
        // from the new one. What the handler leaves in value is stored.
        if (TCustomVstProgram* program = CurrentProgramObject())
        {
            float value = program->ParameterValue(i);
            OnParameterChange(this, i, value);
            program->SetParameterValue(i, value);
        }
        else
        {
            float value = FParameter.Load(i);
            OnParameterChange(this, i, value);
            FParameter.Store(i, value);
        }
    }
    return result;
}

VstIntPtr TVSTModuleWithPrograms::HostCallBeginSetProgram(VstInt32, VstIntPtr, void*, float)
{
    return RaiseForHost(OnBeginSetProgram, this);
}

VstIntPtr TVSTModuleWithPrograms::HostCallEndSetProgram(VstInt32, VstIntPtr, void*, float)
{
    return RaiseForHost(OnEndSetProgram, this);
}

VstIntPtr TVSTModuleWithPrograms::HostCallBeginLoadBank(VstInt32, VstIntPtr, void* ptr, float)
{
    return AnswerBeginLoad(OnBeginLoadBank, ptr);
}

VstIntPtr TVSTModuleWithPrograms::HostCallBeginLoadProgram(VstInt32, VstIntPtr, void* ptr, float)
{
    return AnswerBeginLoad(OnBeginLoadProgram, ptr);
}

// ptr must point to a TVstPatchChunkInfo. The event is raised even when the data belongs to
// another plug-in; the answer is then -1, and 1 when the unique ID matches.
VstIntPtr TVSTModuleWithPrograms::AnswerBeginLoad(const TPatchChunkInfoEvent& event, void* ptr)
{
    if (ptr == nullptr)
        return 0;
    const auto& info = *static_cast<const TVstPatchChunkInfo*>(ptr);
    if (event)
        event(this, info);
    return info.PluginUniqueID == FEffect.UniqueID ? 1 : -1;
}

VstIntPtr TVSTModuleWithPrograms::HostCallGetChunk(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    // A program's chunk exists only in chunk mode; outside it the host stores parameter values.
    if (!ChunkMode() || ptr == nullptr || FVstPrograms.Count() == 0)
        return 0;
    void** address = static_cast<void**>(ptr);
    // A nonzero Index asks for the current program alone, 0 for the bank of all programs.
    if (Index != 0)
    {
        // The current program is read once: another thread may switch programs meanwhile, and the
        // handler must get the number of the program it fills.
        const VstInt32 current = CurrentProgram();
        TCustomVstProgram* program = ProgramObject(current);
        if (program == nullptr || program->Chunk() == nullptr)
            return 0;
        program->Chunk()->SetPosition(0);
        if (program->OnStoreChunk)
            program->OnStoreChunk(program, current, true);
        *address = program->Chunk()->Memory();
        // The host is given the stream's own memory, not a copy, so the address holds only until
        // that chunk is changed or its program removed.
        return static_cast<VstIntPtr>(program->Chunk()->Size());
    }

    // Checked for all programs before the first OnStoreChunk, so a program without a chunk stops
    // the request before any handler has run.
    for (VstInt32 k = 0; k < FVstPrograms.Count(); ++k)
        if (FVstPrograms[k].Chunk() == nullptr)
            return 0;
    // Built in a local buffer, so a request that fails halfway leaves FBankChunk alone and an
    // address handed out earlier still holds.
    std::vector<char> bank;
    for (VstInt32 k = 0; k < FVstPrograms.Count(); ++k)
    {
        TCustomVstProgram& program = FVstPrograms[k];
        program.Chunk()->SetPosition(0);
        if (program.OnStoreChunk)
            program.OnStoreChunk(&program, k, false);
        const std::size_t size = program.Chunk()->Size();
        // The size field has 32 bits; a longer chunk would be recorded with a wrong length, so the
        // whole bank is refused.
        if (size > std::numeric_limits<std::uint32_t>::max())
            return 0;
        // Each block is its size followed by its bytes, in program order and with no header:
        // chunks of 3 and 5 bytes give 4 + 3 + 4 + 5 = 16 bytes.
        AppendLittleEndian32(bank, static_cast<std::uint32_t>(size));
        bank.insert(bank.end(), program.Chunk()->Memory(), program.Chunk()->Memory() + size);
    }
    // The host reads the buffer after we return: it lives until the next bank request or our end.
    FBankChunk.swap(bank);
    *address = FBankChunk.data();
    return static_cast<VstIntPtr>(FBankChunk.size());
}

VstIntPtr TVSTModuleWithPrograms::HostCallSetChunk(VstInt32 Index, VstIntPtr Value, void* ptr, float)
{
    if (!ChunkMode() || ptr == nullptr || Value < 0 || FVstPrograms.Count() == 0)
        return 0;
    const auto* data = static_cast<const unsigned char*>(ptr);
    const auto total = static_cast<std::uint64_t>(Value);
    if (Index != 0)
    {
        const VstInt32 current = CurrentProgram();  // once, as in HostCallGetChunk
        TCustomVstProgram* program = ProgramObject(current);
        if (program == nullptr || program->Chunk() == nullptr)
            return 0;
        // The old content goes first, so a shorter chunk leaves no tail behind, and the rewind
        // after writing lets the handler read from the first byte.
        program->Chunk()->Clear();
        program->Chunk()->Write(data, static_cast<std::size_t>(total));
        program->Chunk()->SetPosition(0);
        if (program->OnLoadChunk)
            program->OnLoadChunk(program, current, true);
        SetEditorNeedUpdate(true);
        return Value;
    }

    // Every size field and every program's bytes must lie within the bytes given before anything changes.
    struct TSpan
    {
        // Counted from the start of the host's data and pointing behind the size field, at the
        // program's own bytes.
        std::uint64_t Offset;
        std::uint32_t Size;
    };
    std::vector<TSpan> spans;
    spans.reserve(static_cast<std::size_t>(FVstPrograms.Count()));
    // Kept in 64 bits so that adding a size of up to 0xFFFFFFFF cannot wrap past the comparison
    // with total.
    std::uint64_t position = 0;
    for (VstInt32 k = 0; k < FVstPrograms.Count(); ++k)
    {
        if (FVstPrograms[k].Chunk() == nullptr || position + 4 > total)
            return 0;
        const std::uint32_t size = ReadLittleEndian32(data + position);
        // With total 16 and sizes 3 and 5 the spans are {4, 3} and {11, 5}, and position ends at
        // 16. With total 15 the second program fails, as 11 + 5 exceeds it, and no chunk has been
        // touched. Bytes after the last program are ignored.
        if (position + 4 + size > total)
            return 0;
        spans.push_back({position + 4, size});
        position += 4 + static_cast<std::uint64_t>(size);
    }
    for (VstInt32 k = 0; k < FVstPrograms.Count(); ++k)
    {
        TCustomVstProgram& program = FVstPrograms[k];
        // Spans were pushed in program order, so entry k belongs to program k. The host's data
        // must stay valid through this loop, since the spans hold offsets and not copies.
        const TSpan& span = spans[static_cast<std::size_t>(k)];
        program.Chunk()->Clear();
        program.Chunk()->Write(data + span.Offset, span.Size);
        program.Chunk()->SetPosition(0);
        if (program.OnLoadChunk)
            program.OnLoadChunk(&program, k, false);
    }
    const VstInt32 current = CurrentProgram();
    if (TCustomVstProgram* program = ProgramObject(current))
        if (program->OnLoadChunk)
            program->OnLoadChunk(program, current, false);
    SetEditorNeedUpdate(true);
    // Returning the byte count tells the host that the bank was taken; the refusals above return
    // 0.
    return Value;
}
