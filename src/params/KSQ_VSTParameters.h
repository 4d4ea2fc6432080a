// Parameter descriptions and categories: the range and curve that map a host's normalised value 0..1 to
// a real value (milliseconds, decibels, a ratio) and back, the texts and properties reported to hosts,
// the value smoother, and the parameter description export (VSTXML).
#pragma once

#include "platform/KSQ_Event.h"
#include "platform/KSQ_StoredDescription.h"
#include "host/KSQ_VSTEffect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TCustomVSTModule;
class TVstParameterProperty;
class TVstParameterCategory;

static_assert(std::atomic<float>::is_always_lock_free, "parameter values must be lock-free");

/** Mapping curve between normalised and real values (one byte, as stored). */
enum TCurveType : std::uint8_t
{
    ctLinear = 0,
    ctLogarithmic = 1,
    ctExponential = 2,
    ctFrequencyScale = 3,
};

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

std::span<const TStoredName<TCurveType>> StoredNames(TCurveType);
std::span<const TStoredName<TVstParameterPropertiesFlag>> StoredNames(TVstParameterPropertiesFlag);
void FromStored(const TStoredValue& value, TVstParameterPropertiesFlags& out, TDescriptionReader& reader);

// Events of the parameter layer; Sender is always the module.
/** A parameter's value changed; Value is the real value and may be changed in place. */
using TParameterChangeEvent = TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, float& Value)>;
/** Replaces the label (PreDefined holds the Units) or the display text of a parameter. */
using TCustomParameterLabelEvent = TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined)>;
using TCustomParameterDisplayEvent =
    TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined)>;
/** Converts text typed into the host to a real value (Value holds the current one). */
using TString2ParameterEvent =
    TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, const std::string& ParameterString, float& Value)>;
/** The real value of a parameter in chunk mode, where the module stores none. */
using TGetChunkParameterEvent = TMethod<float(TCustomVSTModule* Sender, VstInt32 Index)>;
/** A collection's item count changed (an item was added or removed); Count is the new count. */
using TCountChangeEvent = TMethod<void(VstInt32 Count)>;

/** The error of an index outside a collection or outside the parameters: std::out_of_range with the
    text "Index out of bounds (<index>)". */
std::out_of_range IndexOutOfBounds(VstInt32 index);

/**
 * The owned, ordered items of a collection (parameter descriptions, programs) and the count change it
 * raises after every item added or removed. Changed on the host UI thread only.
 */
template <typename TItem>
class TCountedItems
{
public:
    explicit TCountedItems(TCountChangeEvent onCountChange) noexcept : FOnCountChange(onCountChange) {}
    TCountedItems(const TCountedItems&) = delete;
    TCountedItems& operator=(const TCountedItems&) = delete;

    VstInt32 Count() const noexcept { return static_cast<VstInt32>(FItems.size()); }
    bool Empty() const noexcept { return FItems.empty(); }
    /** The item at index (0..Count-1; checked by the caller). */
    TItem& operator[](VstInt32 index) const { return *FItems[static_cast<std::size_t>(index)]; }
    /** The item at index; "Index out of bounds (%d)" outside 0..Count-1. */
    TItem& At(VstInt32 index) const
    {
        if (index < 0 || index >= Count())
            throw IndexOutOfBounds(index);
        return (*this)[index];
    }
    /** A new item made of args at index, then the count change; "Index out of bounds (%d)" outside
        0..Count. */
    template <typename... TArgs>
    TItem& Insert(VstInt32 index, TArgs&&... args)
    {
        if (index < 0 || index > Count())
            throw IndexOutOfBounds(index);
        auto created = std::make_unique<TItem>(std::forward<TArgs>(args)...);
        TItem& item = *created;
        FItems.insert(FItems.begin() + index, std::move(created));
        CountChanged();
        return item;
    }
    /** Destroys the item at index, then the count change; "Index out of bounds (%d)" outside
        0..Count-1. */
    void Delete(VstInt32 index)
    {
        if (index < 0 || index >= Count())
            throw IndexOutOfBounds(index);
        FItems.erase(FItems.begin() + index);
        CountChanged();
    }
    /** Position of item, -1 when it is none of these. */
    template <typename TBase>
    VstInt32 IndexOf(const TBase& item) const noexcept
    {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (static_cast<const TBase*>(FItems[i].get()) == &item)
                return static_cast<VstInt32>(i);
        return -1;
    }

    auto begin() const noexcept { return FItems.begin(); }
    auto end() const noexcept { return FItems.end(); }

private:
    void CountChanged()
    {
        if (FOnCountChange)
            FOnCountChange(Count());
    }

    TCountChangeEvent FOnCountChange;
    std::vector<std::unique_ptr<TItem>> FItems;
};

/** A fixed-length array of lock-free float slots: written by the host's automation and UI threads,
    read by the audio path and the editor. Resized only during set-up, never while processing. */
class TParameterValues
{
public:
    TParameterValues() = default;
    TParameterValues(const TParameterValues&) = delete;
    TParameterValues& operator=(const TParameterValues&) = delete;

    VstInt32 Size() const noexcept { return FSize; }
    /** Keeps the first values, zeroes new ones (set-up only). */
    void Resize(VstInt32 size);
    /** 0 for an index outside 0..Size-1. */
    float Load(VstInt32 index) const noexcept;
    /** Ignored for an index outside 0..Size-1. */
    void Store(VstInt32 index, float value) noexcept;

private:
    std::unique_ptr<std::atomic<float>[]> FValues;
    VstInt32 FSize = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Formatting and parsing

/**
 * Shortest text of value with at most precision significant digits: trailing zeros dropped, no
 * separator for whole numbers, the C locale's (LC_NUMERIC) decimal separator. Fixed notation while the
 * integer digits fit the precision and |value| >= 1e-5; scientific "1.235E5" / "1E-6" otherwise.
 * NaN and infinities read "NAN", "INF", "-INF".
 */
std::string FloatToStrGeneral(double value, int precision);

/**
 * The built-in text parser of a parameter: trims, removes the first occurrence of units, takes the first
 * number (sign, digits, separators, an "E" exponent without sign) and applies a multiplier letter
 * found at or after its end (k 1000, K 1024, G 1048576, m 0.001, µ (code 181) 1e-6, c 0.01). False, with
 * value untouched, when the text holds no convertible number.
 */
bool ParseParameterText(const std::string& text, const std::string& units, double& value);

// ---------------------------------------------------------------------------------------------------------
// Parameter descriptions

class TCustomVstParameterProperties;
class TCustomVstParameterCategories;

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

// ---------------------------------------------------------------------------------------------------------
// Categories

class TCustomVstParameterCategories;

/** A named group of parameters; its collection counts the descriptions that name it. */
class TCustomVstParameterCategory
{
public:
    explicit TCustomVstParameterCategory(TCustomVstParameterCategories& collection);
    virtual ~TCustomVstParameterCategory() = default;
    TCustomVstParameterCategory(const TCustomVstParameterCategory&) = delete;
    TCustomVstParameterCategory& operator=(const TCustomVstParameterCategory&) = delete;

    const std::string& DisplayName() const noexcept { return FDisplayName; }
    /** Cut to 24 characters. */
    void SetDisplayName(const std::string& value);
    /** The number of descriptions whose Category is this name (as last counted). */
    VstInt32 ParametersInCategory() const noexcept;

private:
    TCustomVstParameterCategories* FCollection;
    std::string FDisplayName;
};

/** A category with its name published for the stored description ("DisplayName"). */
class TVstParameterCategory final : public TCustomVstParameterCategory
{
public:
    using TCustomVstParameterCategory::TCustomVstParameterCategory;
    static std::span<const TPublishedProperty<TVstParameterCategory>> PublishedProperties();
};

/**
 * The module's parameter categories, in the order reported to hosts (1-based there), with the number of
 * descriptions that name each. The descriptions given here (which may be constructed after this
 * collection, and must not be used by it before) keep the counts through CountParameterIn/Out.
 */
class TCustomVstParameterCategories
{
public:
    explicit TCustomVstParameterCategories(TCustomVstParameterProperties& parameters);
    ~TCustomVstParameterCategories();
    TCustomVstParameterCategories(const TCustomVstParameterCategories&) = delete;
    TCustomVstParameterCategories& operator=(const TCustomVstParameterCategories&) = delete;

    VstInt32 Count() const noexcept { return static_cast<VstInt32>(FItems.size()); }
    TVstParameterCategory& operator[](VstInt32 index) const { return *FItems[static_cast<std::size_t>(index)].Category; }
    TVstParameterCategory& Add();
    /** Removes a category and clears Category of every description that names it. */
    void Delete(VstInt32 index);
    /** Removes every category; the descriptions keep their Category names. */
    void Clear();
    /** Exact, case-sensitive comparison. */
    bool CategoryExists(const std::string& name) const noexcept;
    /** 0-based index of the category called name, -1 when absent. */
    VstInt32 CategoryIndex(const std::string& name) const noexcept;
    /** Recounts every category's parameters from scratch. */
    void CheckParametersInUse();
    /** The count of the category at index (0..Count-1; checked by the caller). */
    VstInt32 ParametersInCategory(VstInt32 index) const noexcept;
    /** A description now names the category called name: its count goes up; a name no category has
        gets a new category with a count of 1; an empty name counts nowhere. */
    void CountParameterIn(const std::string& name);
    /** A description no longer names the category called name: its count goes down (an internal
        assertion when it is already 0); an empty or unknown name counts nowhere. */
    void CountParameterOut(const std::string& name);

private:
    struct TEntry
    {
        std::unique_ptr<TVstParameterCategory> Category;
        VstInt32 ParametersInCategory = 0;
    };

    TCustomVstParameterProperties& FParameters;
    std::vector<TEntry> FItems;
};
