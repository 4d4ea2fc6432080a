// Parameter descriptions: one parameter's range, curve, smoother, texts, host properties and handlers, the
// published form a stored description sets, and the module's collection of them (numParams items), which
// also writes the parameter description document (VSTXML).
#pragma once

#include "platform/KSQ_Event.h"
#include "platform/KSQ_StoredDescription.h"
#include "host/KSQ_VSTEffect.h"
#include "params/KSQ_VSTCountedItems.h"
#include "params/KSQ_VSTParameterMapping.h"
#include "params/KSQ_VSTParameterTexts.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

class TCustomVSTModule;
class TCustomVstParameterProperties;
class TCustomVstParameterCategories;

/** Flags of the host's parameter-properties record; member n is bit n. */
enum TVstParameterPropertiesFlag : std::uint8_t
{
    ppfParameterIsSwitch = 0,
    ppfParameterUsesIntegerMinMax = 1,
    ppfParameterUsesFloatStep = 2,
    ppfParameterUsesIntStep = 3,
    ppfParameterSupportsDisplayIndex = 4,
    ppfParameterSupportsDisplayCategory = 5,
    ppfParameterCanRamp = 6,
};

/** A one-byte set of TVstParameterPropertiesFlag. */
struct TVstParameterPropertiesFlags
{
    std::uint8_t Bits = 0;

    constexpr TVstParameterPropertiesFlags() noexcept = default;
    constexpr TVstParameterPropertiesFlags(std::initializer_list<TVstParameterPropertiesFlag> flags) noexcept
    {
        for (TVstParameterPropertiesFlag f : flags)
            Bits = static_cast<std::uint8_t>(Bits | (1u << f));
    }
    constexpr bool Contains(TVstParameterPropertiesFlag f) const noexcept { return (Bits >> f) & 1u; }
    constexpr bool operator==(const TVstParameterPropertiesFlags&) const noexcept = default;
};

std::span<const TStoredName<TVstParameterPropertiesFlag>> StoredNames(TVstParameterPropertiesFlag);
void FromStored(const TStoredValue& value, TVstParameterPropertiesFlags& out, TDescriptionReader& reader);

// Events of a parameter description (the text hooks are in KSQ_VSTParameterTexts.h); Sender is always
// the module.
/** A parameter's value changed; Value is the real value and may be changed in place. */
using TParameterChangeEvent = TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, float& Value)>;
/** The real value of a parameter in chunk mode, where the module stores none. */
using TGetChunkParameterEvent = TMethod<float(TCustomVSTModule* Sender, VstInt32 Index)>;

/**
 * One parameter's description: range, curve, texts, host properties and handlers.
 *
 * Threads: the settings are written while the module is created (from its stored description) and
 * only read afterwards, from any thread. The smoother's state is a relaxed atomic, shared by every
 * conversion of this description.
 */
class TCustomVstParameterProperty
{
public:
    explicit TCustomVstParameterProperty(TCustomVstParameterProperties& collection);
    virtual ~TCustomVstParameterProperty();
    TCustomVstParameterProperty(const TCustomVstParameterProperty&) = delete;
    TCustomVstParameterProperty& operator=(const TCustomVstParameterProperty&) = delete;

    // ---- mapping (any thread) -----------------------------------------------------------------------
    /** Normalised to real: Min + (Max - Min) * curve(value), then one smoothing step. No clamping. */
    float VSTParameter2Parameter(float value);
    /** Real to normalised through the curve, clamped to 0..1 (NaN gives 0). */
    float Parameter2VSTParameter(float value) const;
    /** The range and curve as one mapping (KSQ_VSTParameterMapping.h). */
    TVstParameterMapping Mapping() const noexcept { return {FCurve, FMin, FMax, FCurveFactor, FInvCurveFactor}; }
    /** One step of the smoother: v + (state - v) * SmoothingFactor; the result becomes the state. */
    float Smooth(float value);

    // ---- range and curve ----------------------------------------------------------------------------
    float Min() const noexcept { return FMin; }
    /** Real value at normalised 0. */
    void SetMin(float value);
    float Max() const noexcept { return FMax; }
    /** Real value at normalised 1. */
    void SetMax(float value);
    TCurveType Curve() const noexcept { return FCurve; }
    /** Switching to ctLogarithmic while Min is not 0 also sets CurveFactor to Max / Min. */
    void SetCurve(TCurveType value);
    float CurveFactor() const noexcept { return FCurveFactor; }
    /** Curve steepness; the inverse is kept as a Single beside it. */
    void SetCurveFactor(float value);
    float InvCurveFactor() const noexcept { return FInvCurveFactor; }
    float SmoothingFactor() const noexcept { return FSmoothingFactor; }
    /** 0 (no smoothing) up to below 1; any other value sets 0. */
    void SetSmoothingFactor(float value);
    float SmoothState() const noexcept { return FSmoothState.load(std::memory_order_relaxed); }
    void SetSmoothState(float value) noexcept { FSmoothState.store(value, std::memory_order_relaxed); }

    // ---- texts ----------------------------------------------------------------------------------------
    const std::string& DisplayName() const noexcept { return FDisplayName; }
    /** Cut to 64 characters; ShortLabel follows when it was empty or equal to the old name. */
    void SetDisplayName(const std::string& value);
    const std::string& Units() const noexcept { return FUnits; }
    void SetUnits(const std::string& value);
    const std::string& ShortLabel() const noexcept { return FShortLabel; }
    /** Cut to 7 characters. */
    void SetShortLabel(const std::string& value);
    const std::string& Category() const noexcept { return FCategoryString; }
    /** Cut to 23 characters; keeps the category counts (creating a category of a new name). */
    void SetCategory(const std::string& value);
    /** 1-based position of Category among the categories; 0 when it names none. */
    VstInt32 CategoryIndex() const;
    /** 1..category count selects that category's name; any other value clears Category. */
    void SetCategoryIndex(VstInt32 value);

    // ---- host properties ------------------------------------------------------------------------------
    bool CanBeAutomated() const noexcept { return FCanBeAutomated; }
    void SetCanBeAutomated(bool value) noexcept { FCanBeAutomated = value; }
    bool ReportVST2Properties() const noexcept { return FV2Properties; }
    void SetReportVST2Properties(bool value) noexcept { FV2Properties = value; }
    float StepFloat() const noexcept { return FStepFloat; }
    void SetStepFloat(float value) noexcept { FStepFloat = value; }
    float SmallStepFloat() const noexcept { return FSmallStepFloat; }
    void SetSmallStepFloat(float value) noexcept { FSmallStepFloat = value; }
    float LargeStepFloat() const noexcept { return FLargeStepFloat; }
    void SetLargeStepFloat(float value) noexcept { FLargeStepFloat = value; }
    TVstParameterPropertiesFlags Flags() const noexcept { return FFlags; }
    void SetFlags(TVstParameterPropertiesFlags value) noexcept { FFlags = value; }
    VstInt32 MinInteger() const noexcept { return FMinInteger; }
    void SetMinInteger(VstInt32 value) noexcept { FMinInteger = value; }
    VstInt32 MaxInteger() const noexcept { return FMaxInteger; }
    void SetMaxInteger(VstInt32 value) noexcept { FMaxInteger = value; }
    VstInt32 StepInteger() const noexcept { return FStepInteger; }
    void SetStepInteger(VstInt32 value) noexcept { FStepInteger = value; }
    VstInt32 LargeStepInteger() const noexcept { return FLargeStepInteger; }
    void SetLargeStepInteger(VstInt32 value) noexcept { FLargeStepInteger = value; }
    VstInt32 CC() const noexcept { return FCC; }
    void SetCC(VstInt32 value) noexcept { FCC = value; }
    bool UseDefaultString2ParameterHandler() const noexcept { return FUseDefaultStr2Param; }
    void SetUseDefaultString2ParameterHandler(bool value) noexcept { FUseDefaultStr2Param = value; }

    /** Copies the settings (not Category, the parser switch or the events) through the setters. */
    void Assign(const TCustomVstParameterProperty& source);

    /** Position in the collection. */
    VstInt32 Index() const noexcept;

    // ---- events (bound while the module is created) -------------------------------------------------
    TParameterChangeEvent OnParameterChange;
    TCustomParameterLabelEvent OnCustomParameterLabel;
    TCustomParameterDisplayEvent OnCustomParameterDisplay;
    TString2ParameterEvent OnStringToParameter;

protected:
    virtual void CurveFactorChanged();
    virtual void MaxChanged() {}
    virtual void MinChanged() {}
    virtual void ShortLabelChanged();
    virtual void CategoryChanged();
    virtual void UnitsChanged() {}

private:
    TCustomVstParameterProperties* FCollection;
    std::atomic<float> FSmoothState{0.0f};
    float FMin = 0.0f;
    float FMax = 1.0f;
    TCurveType FCurve = ctLinear;
    float FCurveFactor = 1.0f;
    float FInvCurveFactor = 1.0f;
    std::string FDisplayName;
    std::string FUnits;
    float FSmoothingFactor = 0.0f;
    bool FCanBeAutomated = true;
    bool FV2Properties = false;
    float FStepFloat = 1.0f;
    float FSmallStepFloat = 0.5f;
    float FLargeStepFloat = 2.0f;
    TVstParameterPropertiesFlags FFlags;
    VstInt32 FMinInteger = 0;
    VstInt32 FMaxInteger = 100;
    VstInt32 FStepInteger = 1;
    VstInt32 FLargeStepInteger = 10;
    VstInt32 FCC = -1;
    std::string FShortLabel;
    std::string FCategoryString;
    bool FUseDefaultStr2Param = false;
};

/** A parameter description with its settings published for the stored description. */
class TVstParameterProperty final : public TCustomVstParameterProperty
{
public:
    using TCustomVstParameterProperty::TCustomVstParameterProperty;
    /** Names usable in a description item: Min, Max, Curve, CurveFactor, DisplayName, Units, ShortLabel,
        Category, CategoryIndex, SmoothingFactor, CanBeAutomated, ReportVST2Properties, StepFloat,
        SmallStepFloat, LargeStepFloat, Flags, MinInteger, MaxInteger, StepInteger, LargeStepInteger, CC,
        UseDefaultString2ParameterHandler, OnParameterChange, OnCustomParameterLabel,
        OnCustomParameterDisplay, OnStringToParameter. */
    static std::span<const TPublishedProperty<TVstParameterProperty>> PublishedProperties();
};

/**
 * The module's parameter descriptions; the item count is the plug-in's parameter count (numParams).
 * Changed only while the module is created (host UI thread, before any processing).
 *
 * The descriptions keep the counts of categories (the collection given here, which must outlive this
 * one) and raise onCountChange after every description added or removed, also while the collection
 * goes (the owner keeps what it binds alive until then).
 */
class TCustomVstParameterProperties
{
public:
    explicit TCustomVstParameterProperties(TCustomVstParameterCategories& categories,
                                           TCountChangeEvent onCountChange = nullptr);
    ~TCustomVstParameterProperties();
    TCustomVstParameterProperties(const TCustomVstParameterProperties&) = delete;
    TCustomVstParameterProperties& operator=(const TCustomVstParameterProperties&) = delete;

    VstInt32 Count() const noexcept { return FItems.Count(); }
    /** The description at index (0..Count-1; checked by the caller). */
    TVstParameterProperty& operator[](VstInt32 index) const { return FItems[index]; }
    /** A new description at the end ("Parameter " + count); the count change is raised. */
    TVstParameterProperty& Add();
    /** A new description at index; "Index out of bounds (%d)" outside 0..Count. */
    TVstParameterProperty& Insert(VstInt32 index);
    /** Removes a description; "Index out of bounds (%d)" outside 0..Count-1. */
    void Delete(VstInt32 index);
    void Clear();
    VstInt32 IndexOf(const TCustomVstParameterProperty& item) const noexcept;

    /** The categories whose counts these descriptions keep. */
    TCustomVstParameterCategories& Categories() const noexcept { return FCategories; }

    /** Writes the parameter description document (names, short labels, indices) to fileName. */
    void WriteVSTXML(const std::string& fileName) const;
    /** The same beside the plug-in file: its own file name with the extension replaced by ".VSTXML". */
    void WriteVSTXML() const;

private:
    TCustomVstParameterCategories& FCategories;
    TCountedItems<TVstParameterProperty> FItems;
};
