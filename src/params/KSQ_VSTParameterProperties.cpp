/*
 * Holds the parameter descriptions and converts between the host's normalised values and real
 * ones. Towards real values the path is the mapping's curve and then a smoother with its own
 * state; the way back uses the curve alone. Setters do more than store: they keep the inverse
 * curve factor, the short label and the category counts in step, and a stored description is
 * applied through the same setters. The collection creates and removes descriptions through its
 * item list and clears a description's category before removing it, so the categories must outlive
 * the collection.
 */
#include "params/KSQ_VSTParameterProperties.h"

#include "params/KSQ_VSTParameterCategories.h"
#include "params/KSQ_VSTXml.h"
#include "platform/KSQ_ModuleFile.h"

#include <stdexcept>
#include <vector>

namespace {
constexpr TStoredName<TVstParameterPropertiesFlag> kParameterFlagNames[] = {
    {"ppfParameterIsSwitch", ppfParameterIsSwitch},
    {"ppfParameterUsesIntegerMinMax", ppfParameterUsesIntegerMinMax},
    {"ppfParameterUsesFloatStep", ppfParameterUsesFloatStep},
    {"ppfParameterUsesIntStep", ppfParameterUsesIntStep},
    {"ppfParameterSupportsDisplayIndex", ppfParameterSupportsDisplayIndex},
    {"ppfParameterSupportsDisplayCategory", ppfParameterSupportsDisplayCategory},
    {"ppfParameterCanRamp", ppfParameterCanRamp},
};
}  // namespace

std::span<const TStoredName<TVstParameterPropertiesFlag>> StoredNames(TVstParameterPropertiesFlag)
{
    return kParameterFlagNames;
}

void FromStored(const TStoredValue& value, TVstParameterPropertiesFlags& out, TDescriptionReader&)
{
    // Each enumerator is a bit number, so one with the value 3 adds 8. The set is built aside, so
    // out stays as it was if reading the stored value throws.
    TVstParameterPropertiesFlags flags;
    for (TVstParameterPropertiesFlag f : EnumSetFromStored<TVstParameterPropertiesFlag>(value))
        flags.Bits = static_cast<std::uint8_t>(flags.Bits | (1u << f));
    out = flags;
}

// ---------------------------------------------------------------------------------------------------------
// One description

TCustomVstParameterProperty::TCustomVstParameterProperty(TCustomVstParameterProperties& collection)
    : FCollection(&collection),
      // Named after the count it is about to make; the short label follows until either is set.
      FDisplayName("Parameter " + std::to_string(collection.Count() + 1)), FShortLabel(FDisplayName)
{}

TCustomVstParameterProperty::~TCustomVstParameterProperty() = default;

VstInt32 TCustomVstParameterProperty::Index() const noexcept
{
    // Searched on each call rather than stored, so it stays right when items before this one are
    // inserted or deleted.
    return FCollection->IndexOf(*this);
}

float TCustomVstParameterProperty::Parameter2VSTParameter(float value) const
{
    return Mapping().NormalisedValue(value);
}

float TCustomVstParameterProperty::VSTParameter2Parameter(float value)
{
    // Smoothing comes after the curve and so works in real units. With a smoothing factor other
    // than 0 each call moves the state on, so repeating a call with the same value can give a
    // different result.
    return Smooth(Mapping().RealValue(value));
}

float TCustomVstParameterProperty::Smooth(float value)
{
    if (FSmoothingFactor == 0.0f)
    {
        // Passes unchanged, even when the state holds an infinity that 0 would turn into NaN.
        FSmoothState.store(value, std::memory_order_relaxed);
        return value;
    }
    const float state = FSmoothState.load(std::memory_order_relaxed);
    // The factor is the share of the old distance that remains. With state 0, value 10 and factor
    // 0.75 the result is 10 + (0 - 10) * 0.75 = 2.5, and the next call with 10 gives 4.375.
    const float result = static_cast<float>(value + (static_cast<double>(state) - value) * FSmoothingFactor);
    FSmoothState.store(result, std::memory_order_relaxed);
    return result;
}

void TCustomVstParameterProperty::SetMin(float value)
{
    if (value != FMin)
    {
        FMin = value;
        MinChanged();
    }
}

void TCustomVstParameterProperty::SetMax(float value)
{
    if (value != FMax)
    {
        FMax = value;
        MaxChanged();
    }
}

void TCustomVstParameterProperty::SetCurve(TCurveType value)
{
    if (value == FCurve)
        return;
    FCurve = value;
    // Choosing the logarithmic curve replaces the curve factor with Max / Min of the range at this
    // moment: 20 to 20000 gives 1000. Set the range before the curve, and a factor of your own
    // after it. A Min of 0 leaves the factor alone, and so does setting the curve it already has.
    if (value == ctLogarithmic && FMin != 0.0f)
        SetCurveFactor(FMax / FMin);
}

void TCustomVstParameterProperty::SetCurveFactor(float value)
{
    if (value != FCurveFactor)
    {
        FCurveFactor = value;
        CurveFactorChanged();
    }
}

void TCustomVstParameterProperty::CurveFactorChanged()
{
    // The logarithmic direction to real values multiplies by this inverse, so it has to change
    // with the factor: 4 gives 0.25.
    FInvCurveFactor = static_cast<float>(1.0 / FCurveFactor);
}

void TCustomVstParameterProperty::SetSmoothingFactor(float value)
{
    // Written as a negated test so that NaN also switches smoothing off. A factor of 1 is excluded
    // because the result would then stay at the old state whatever the input.
    if (!(value >= 0.0f && value < 1.0f))
        FSmoothingFactor = 0.0f;
    else if (value != FSmoothingFactor)
        FSmoothingFactor = value;
}

void TCustomVstParameterProperty::SetDisplayName(const std::string& value)
{
    const std::string name = value.substr(0, 64);
    if (name == FDisplayName)
        return;
    const std::string old = FDisplayName;
    FDisplayName = name;
    // The short label follows the name only while it is empty or equal to the old name. Renaming
    // to "Cutoff frequency" cuts the label to "Cutoff ", which no longer equals the name, so a
    // later rename leaves it; a name of up to 7 characters keeps the two together.
    if (FShortLabel.empty() || FShortLabel == old)
        SetShortLabel(name);
}

void TCustomVstParameterProperty::SetUnits(const std::string& value)
{
    if (value != FUnits)
    {
        FUnits = value;
        UnitsChanged();
    }
}

void TCustomVstParameterProperty::SetShortLabel(const std::string& value)
{
    if (value != FShortLabel)
    {
        FShortLabel = value;
        ShortLabelChanged();
    }
}

void TCustomVstParameterProperty::ShortLabelChanged()
{
    if (FShortLabel.size() > 7)
        FShortLabel.resize(7);
}

void TCustomVstParameterProperty::CategoryChanged()
{
    if (FCategoryString.size() > 23)
        FCategoryString.resize(23);
}

void TCustomVstParameterProperty::SetCategory(const std::string& value)
{
    // Cut before the comparison, so setting the same overlong name again is seen as no change and
    // is not counted twice.
    const std::string name = value.substr(0, 23);
    if (name == FCategoryString)
        return;
    TCustomVstParameterCategories& categories = FCollection->Categories();
    // The old name is counted out before it is overwritten, and the new one counted in only after
    // CategoryChanged, in the form that is kept. Counting in may add a category to the collection.
    categories.CountParameterOut(FCategoryString);
    FCategoryString = name;
    CategoryChanged();
    categories.CountParameterIn(FCategoryString);
}

VstInt32 TCustomVstParameterProperty::CategoryIndex() const
{
    if (FCategoryString.empty())
        return 0;
    // The result is 1-based, with 0 for no category; a name that no category has also gives 0,
    // from -1 + 1.
    return FCollection->Categories().CategoryIndex(FCategoryString) + 1;
}

void TCustomVstParameterProperty::SetCategoryIndex(VstInt32 value)
{
    const TCustomVstParameterCategories& categories = FCollection->Categories();
    // The index is resolved against the categories present now, so they must exist before it is
    // applied; with two categories, 3 clears the category just as 0 does.
    if (value >= 1 && value <= categories.Count())
        SetCategory(categories[value - 1].DisplayName());
    else
        SetCategory("");
}

// Copies the settings and the smoother's state, but not the category, so no category count
// changes, nor the event handlers or the switch for the built-in text parser.
void TCustomVstParameterProperty::Assign(const TCustomVstParameterProperty& source)
{
    if (&source == this)
        return;
    SetCanBeAutomated(source.CanBeAutomated());
    SetCC(source.CC());
    // The curve goes before its factor, because SetCurve may replace the factor with one taken
    // from this object's own range.
    SetCurve(source.Curve());
    SetCurveFactor(source.CurveFactor());
    SetFlags(source.Flags());
    SetSmoothState(source.SmoothState());
    SetLargeStepFloat(source.LargeStepFloat());
    SetLargeStepInteger(source.LargeStepInteger());
    SetMax(source.Max());
    SetMaxInteger(source.MaxInteger());
    SetMin(source.Min());
    SetMinInteger(source.MinInteger());
    SetReportVST2Properties(source.ReportVST2Properties());
    SetShortLabel(source.ShortLabel());
    SetSmallStepFloat(source.SmallStepFloat());
    SetSmoothingFactor(source.SmoothingFactor());
    SetStepFloat(source.StepFloat());
    SetStepInteger(source.StepInteger());
    SetUnits(source.Units());
    SetDisplayName(source.DisplayName());
}

std::span<const TPublishedProperty<TVstParameterProperty>> TVstParameterProperty::PublishedProperties()
{
    using T = TVstParameterProperty;
    using C = TCustomVstParameterProperty;
    // The entries point to setters, so loaded values get the same cuts and side effects as values
    // set in code. The order in which properties are applied matters for Curve and CurveFactor.
    static const TPublishedProperty<T> kProperties[] = {
        Publish<T, &C::SetMin>("Min"),
        Publish<T, &C::SetMax>("Max"),
        Publish<T, &C::SetCurve>("Curve"),
        Publish<T, &C::SetCurveFactor>("CurveFactor"),
        Publish<T, &C::SetDisplayName>("DisplayName"),
        Publish<T, &C::SetUnits>("Units"),
        Publish<T, &C::SetSmoothingFactor>("SmoothingFactor"),
        Publish<T, &C::SetCanBeAutomated>("CanBeAutomated"),
        Publish<T, &C::SetReportVST2Properties>("ReportVST2Properties"),
        Publish<T, &C::SetStepFloat>("StepFloat"),
        Publish<T, &C::SetSmallStepFloat>("SmallStepFloat"),
        Publish<T, &C::SetLargeStepFloat>("LargeStepFloat"),
        Publish<T, &C::SetFlags>("Flags"),
        Publish<T, &C::SetMinInteger>("MinInteger"),
        Publish<T, &C::SetMaxInteger>("MaxInteger"),
        Publish<T, &C::SetStepInteger>("StepInteger"),
        Publish<T, &C::SetLargeStepInteger>("LargeStepInteger"),
        Publish<T, &C::SetCC>("CC"),
        Publish<T, &C::SetShortLabel>("ShortLabel"),
        Publish<T, &C::SetCategory>("Category"),
        Publish<T, &C::SetCategoryIndex>("CategoryIndex"),
        Publish<T, &C::SetUseDefaultString2ParameterHandler>("UseDefaultString2ParameterHandler"),
        Publish<T, &C::OnParameterChange>("OnParameterChange"),
        Publish<T, &C::OnCustomParameterLabel>("OnCustomParameterLabel"),
        Publish<T, &C::OnCustomParameterDisplay>("OnCustomParameterDisplay"),
        Publish<T, &C::OnStringToParameter>("OnStringToParameter"),
    };
    return kProperties;
}

// ---------------------------------------------------------------------------------------------------------
// The collection of descriptions

TCustomVstParameterProperties::TCustomVstParameterProperties(TCustomVstParameterCategories& categories,
                                                             TCountChangeEvent onCountChange)
    : FCategories(categories), FItems(onCountChange)
{}

TCustomVstParameterProperties::~TCustomVstParameterProperties()
{
    // One by one, so that the categories' counts and the owner's count stay exact to the end.
    try
    {
        // Removing items can throw, and an exception leaving a destructor would end the process.
        Clear();
    }
    catch (...)
    {}
}

TVstParameterProperty& TCustomVstParameterProperties::Add()
{
    return Insert(Count());
}

TVstParameterProperty& TCustomVstParameterProperties::Insert(VstInt32 index)
{
    // The default name follows the count, not the position: inserting at 0 before three items
    // gives "Parameter 4".
    return FItems.Insert(index, *this);
}

void TCustomVstParameterProperties::Delete(VstInt32 index)
{
    FItems.At(index).SetCategory("");  // keeps the category counts exact
    FItems.Delete(index);
}

void TCustomVstParameterProperties::Clear()
{
    // Removes from the end, so no remaining item changes its index, and the count goes down one at
    // a time.
    while (!FItems.Empty())
        Delete(Count() - 1);
}

VstInt32 TCustomVstParameterProperties::IndexOf(const TCustomVstParameterProperty& item) const noexcept
{
    return FItems.IndexOf(item);
}

void TCustomVstParameterProperties::WriteVSTXML(const std::string& fileName) const
{
    std::vector<TVstXmlParameter> parameters;
    parameters.reserve(static_cast<std::size_t>(FItems.Count()));
    for (const auto& p : FItems)
        parameters.push_back({p->DisplayName(), p->ShortLabel()});
    WriteVstXmlFile(fileName, parameters, CurrentShortDate());
}

void TCustomVstParameterProperties::WriteVSTXML() const
{
    const std::string plugin = OwnModuleFileName();
    // Stops before any file is written, as the XML file's name is derived from the plug-in's own.
    if (plugin.empty())
        throw std::runtime_error("Cannot determine the plug-in's file name");
    WriteVSTXML(VstXmlFileNameFor(plugin));
}
