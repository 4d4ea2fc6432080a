/*
 * Implements the parameter descriptions with their collection and categories, the value slots and
 * the text conversions. Stored settings arrive through the published tables and run through the
 * setters, which cut texts, refresh derived factors and keep category counts. A normalised value
 * passes the curve, the range and the smoother to become a real one; the way back skips the
 * smoother and clamps. Descriptions and categories work on each other: setting a category name
 * moves a count and may create the category, and deleting a category clears that name in its
 * parameters.
 */
#include "params/KSQ_VSTParameters.h"

#include "params/KSQ_VSTXml.h"
#include "platform/KSQ_Assertions.h"
#include "platform/KSQ_ModuleFile.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace
{
char DecimalSeparator()
{
    // Asked anew on each call, so a later change of LC_NUMERIC takes effect; an empty separator
    // falls back to a point.
    const std::lconv* conv = std::localeconv();
    return conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0'
               ? conv->decimal_point[0]
               : '.';
}

// Max/Min of the frequency scale; Max alone when Min is 0 (the scale then starts at 0 Hz).
double FrequencyRatio(float minValue, float maxValue)
{
    return minValue != 0.0f ? static_cast<double>(maxValue) / minValue : static_cast<double>(maxValue);
}

constexpr TStoredName<TCurveType> kCurveNames[] = {
    {"ctLinear", ctLinear},
    {"ctLogarithmic", ctLogarithmic},
    {"ctExponential", ctExponential},
    {"ctFrequencyScale", ctFrequencyScale},
};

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

// The argument is only a tag: its type picks the overload and its value is not read.
std::span<const TStoredName<TCurveType>> StoredNames(TCurveType)
{
    return kCurveNames;
}

std::span<const TStoredName<TVstParameterPropertiesFlag>> StoredNames(TVstParameterPropertiesFlag)
{
    return kParameterFlagNames;
}

std::out_of_range IndexOutOfBounds(VstInt32 index)
{
    return std::out_of_range(IndexOutOfBoundsText(index));
}

void FromStored(const TStoredValue& value, TVstParameterPropertiesFlags& out, TDescriptionReader&)
{
    // The set is built apart and replaces the old one as a whole, so an exception during the
    // conversion leaves out as it was. Member n adds 1 << n, so ppfParameterCanRamp adds 64.
    TVstParameterPropertiesFlags flags;
    for (TVstParameterPropertiesFlag f : EnumSetFromStored<TVstParameterPropertiesFlag>(value))
        flags.Bits = static_cast<std::uint8_t>(flags.Bits | (1u << f));
    out = flags;
}

// ---------------------------------------------------------------------------------------------------------
// Value slots

void TParameterValues::Resize(VstInt32 size)
{
    if (size < 0)
        size = 0;
    if (size == FSize)
        return;
    // The new array is complete before the old one goes, so a failed allocation changes nothing.
    // Growing from 2 to 4 copies slots 0 and 1 and zeroes 2 and 3; shrinking drops the tail.
    auto values = size > 0 ? std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(size)) : nullptr;
    for (VstInt32 i = 0; i < size; ++i)
        values[static_cast<std::size_t>(i)].store(i < FSize ? Load(i) : 0.0f, std::memory_order_relaxed);
    // Pointer and size are plain members written one after the other, so no other thread may use
    // the slots during a resize.
    FValues = std::move(values);
    FSize = size;
}

float TParameterValues::Load(VstInt32 index) const noexcept
{
    if (index < 0 || index >= FSize)
        return 0.0f;
    return FValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void TParameterValues::Store(VstInt32 index, float value) noexcept
{
    if (index < 0 || index >= FSize)
        return;
    // Relaxed order keeps each float whole but orders nothing between slots: a reader may see a
    // new value in one slot and still an old one in another.
    FValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------------------
// Formatting and parsing

std::string FloatToStrGeneral(double value, int precision)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (precision < 1)
        precision = 1;
    // 17 significant digits are enough to tell any two doubles apart; the cap also keeps the
    // printed text well inside the buffer below.
    if (precision > 17)
        precision = 17;
    // Negative zero compares equal too, so it reads "0" without a sign.
    if (value == 0.0)
        return "0";

    // Rounded digits and exponent from the C library; the separator it prints is skipped, ours is added.
    char text[64];
    std::snprintf(text, sizeof(text), "%.*e", precision - 1, value);
    bool negative = false;
    std::string digits;
    int exponent = 0;
    const char* p = text;
    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    if (*p == 'e' || *p == 'E')
        exponent = std::atoi(p + 1);
    // At least one digit stays, since both layouts below need a first digit.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char separator = DecimalSeparator();
    std::string out = negative ? "-" : "";
    // At precision 4, 1234 stays fixed while 12346 becomes "1.235E4"; on the small side 0.00001
    // stays fixed and 0.000001 becomes "1E-6".
    if (exponent + 1 <= precision && exponent >= -5)
    {
        if (exponent >= 0)
        {
            const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intDigits)
                out += digits + std::string(intDigits - digits.size(), '0');
            else
            {
                // Digits "12345" with exponent 1 have two integer digits and give "12.345" under a
                // point locale.
                out.append(digits, 0, intDigits);
                out += separator;
                out.append(digits, intDigits, std::string::npos);
            }
        }
        else
        {
            out += '0';
            out += separator;
            // The separator is followed by one zero fewer than the size of the exponent: 0.05 has
            // exponent -2, so one zero and then "5".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    }
    else
    {
        out += digits[0];
        if (digits.size() > 1)
        {
            out += separator;
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

bool ParseParameterText(const std::string& text, const std::string& units, double& value)
{
    // Blanks and control characters around the text go.
    std::size_t first = 0;
    std::size_t last = text.size();
    // The cast keeps bytes above 127 positive; as signed chars they would compare below 32 and be
    // trimmed, the micro sign (181) among them.
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    std::string s = text.substr(first, last - first);

    if (!units.empty())
    {
        // The match is case-sensitive, and units that do not occur in the text are no error.
        const std::size_t u = s.find(units);
        if (u != std::string::npos)
            s.erase(u, units.size());
    }

    // The number starts at the first sign, separator or digit, even one standing alone: "- 5"
    // yields just "-", which the conversion below refuses.
    const std::size_t a = s.find_first_of("+,-.0123456789");
    if (a == std::string::npos)
        return false;
    std::size_t b = a + 1;
    while (b < s.size() && std::string_view(",.0123456789E").find(s[b]) != std::string_view::npos)
        ++b;

    struct TMultiplier
    {
        char Letter;
        double Factor;
    };
    static constexpr TMultiplier kMultipliers[] = {
        {'k', 1000.0}, {'K', 1024.0}, {'G', 1048576.0}, {'m', 0.001}, {'\xB5', 1e-6}, {'c', 0.01},
    };
    double multiplier = 1.0;
    // The table's order decides, not the order in the text: "2 mc" takes 'm' and gives 0.002.
    for (const TMultiplier& m : kMultipliers)
    {
        // Only the letter's first occurrence is looked at, and it must not lie before the end of
        // the number.
        const std::size_t at = s.find(m.Letter);
        if (at != std::string::npos && at >= b)
        {
            multiplier = m.Factor;
            break;
        }
    }

    // The number as the C locale (LC_NUMERIC) reads it; anything left unread makes it no number.
    const std::string number = s.substr(a, b - a);
    char* end = nullptr;
    const double converted = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || end != number.c_str() + number.size())
        return false;
    // Written only on success, so a caller can preload value and keep it when the text is refused.
    // "2.5k" gives 2500 under a point locale.
    value = converted * multiplier;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Parameter descriptions

TCustomVstParameterProperty::TCustomVstParameterProperty(TCustomVstParameterProperties& collection)
    : FCollection(&collection),
      // Named after the count it is about to make; the short label follows until either is set.
      FDisplayName("Parameter " + std::to_string(collection.Count() + 1)),
      FShortLabel(FDisplayName)
{
}

TCustomVstParameterProperty::~TCustomVstParameterProperty() = default;

VstInt32 TCustomVstParameterProperty::Index() const noexcept
{
    // Looked up on demand instead of stored, so it stays right when descriptions before this one
    // are inserted or removed.
    return FCollection->IndexOf(*this);
}

// Undoes the range first and then the curve, leaving the smoother alone, so it may be called at
// will. Linear with Min 20 and Max 120, 70 becomes 0.5. If Max equals Min on a linear curve, Min
// itself gives NaN and so 0, and anything above gives 1.
float TCustomVstParameterProperty::Parameter2VSTParameter(float value) const
{
    // The position within the range is held as a Single before the curve bends it.
    float x = static_cast<float>((static_cast<double>(value) - FMin) / (static_cast<double>(FMax) - FMin));
    const double factor = FCurveFactor;
    switch (FCurve)
    {
    case ctLinear:
        break;
    case ctLogarithmic:
        // With CurveFactor 3 a third of the range becomes log2(2) / log2(4) = 0.5.
        x = static_cast<float>(std::log2(x * factor + 1.0) / std::log2(factor + 1.0));
        break;
    case ctExponential:
        // The exact inverse of the normalised-to-real direction below.
        x = static_cast<float>((std::pow(factor + 1.0, static_cast<double>(x)) - 1.0) / factor);
        break;
    case ctFrequencyScale:
    {
        const double ratio = FrequencyRatio(FMin, FMax);
        x = static_cast<float>(std::log2(x * ratio + 1.0) / std::log2(ratio + 1.0));
        break;
    }
    }
    // Written as a negation because each comparison with NaN is false; "x < 0" would let NaN
    // through.
    if (!(x >= 0.0f))
        return 0.0f;  // also NaN
    if (x > 1.0f)
        return 1.0f;
    return x;
}

// Not a pure conversion: with a smoothing factor set, each call moves the shared state one step
// towards the target, so repeating the same value can give a different result.
float TCustomVstParameterProperty::VSTParameter2Parameter(float value)
{
    const double n = value;
    const double factor = FCurveFactor;
    float u = value;
    switch (FCurve)
    {
    case ctLinear:
        break;
    // Equal steps of value multiply the distance travelled, so most of the travel covers the low
    // end: CurveFactor 3 at 0.5 gives (2 - 1) / 3, a third of the range.
    case ctLogarithmic:
        // ((CurveFactor + 1)^n - 1) / CurveFactor with the stored Single inverse of the factor.
        u = static_cast<float>((std::exp(std::log(factor + 1.0) * n) - 1.0) * static_cast<double>(FInvCurveFactor));
        break;
    case ctExponential:
        u = static_cast<float>(std::log2(factor * n + 1.0) / std::log2(factor + 1.0));
        break;
    case ctFrequencyScale:
    {
        // Min 20 and Max 20000 give ratio 1000; at 0.5 the position is (sqrt(1001) - 1) / 1000,
        // about 0.0306, which the range turns into roughly 632.
        const double ratio = FrequencyRatio(FMin, FMax);
        u = static_cast<float>((std::pow(ratio + 1.0, n) - 1.0) / ratio);
        break;
    }
    }
    // On a linear curve a Max below Min is allowed and simply runs the range downwards.
    return Smooth(static_cast<float>(FMin + (static_cast<double>(FMax) - FMin) * u));
}

float TCustomVstParameterProperty::Smooth(float value)
{
    // The state is stored here as well, so that smoothing switched on later starts from the latest
    // value and not from an old one.
    if (FSmoothingFactor == 0.0f)
    {
        // Passes unchanged, even when the state holds an infinity that 0 would turn into NaN.
        FSmoothState.store(value, std::memory_order_relaxed);
        return value;
    }
    const float state = FSmoothState.load(std::memory_order_relaxed);
    // The factor is the share of the old distance that remains: from state 0 towards 1 with 0.9
    // the results are 0.1, then 0.19.
    const float result = static_cast<float>(value + (static_cast<double>(state) - value) * FSmoothingFactor);
    FSmoothState.store(result, std::memory_order_relaxed);
    return result;
}

void TCustomVstParameterProperty::SetMin(float value)
{
    // The hook runs after the field is set and only on a change, so an override can read the new
    // value through Min().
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
    // The factor comes from the range as it is now: Min 20 and Max 2000 give 100. Later range
    // changes do not renew it, a CurveFactor set earlier is overwritten, and one set afterwards
    // stands.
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
    // The logarithmic curve multiplies by this inverse, so it must follow the factor at each
    // change (4 gives 0.25); an override has to call this method too.
    FInvCurveFactor = static_cast<float>(1.0 / FCurveFactor);
}

void TCustomVstParameterProperty::SetSmoothingFactor(float value)
{
    // The negation also catches NaN. A factor of 1 is excluded because the smoother would then
    // return its old state forever.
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
    // Needed after the assignment to tell a label that merely followed the name from one set on
    // its own. A label cut to 7 characters differs from its longer name and so stays at the next
    // rename.
    const std::string old = FDisplayName;
    FDisplayName = name;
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
        // Stored at full length first; the cut is made by ShortLabelChanged, so an override must
        // call the base or cut the text itself.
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
    // Cut before the comparison and the counting, so that the name looked up among the categories
    // is exactly the one stored.
    const std::string name = value.substr(0, 23);
    if (name == FCategoryString)
        return;
    TCustomVstParameterCategories& categories = FCollection->Categories();
    // The order matters: the old name must be counted out before it is overwritten, and the new
    // one counted in after CategoryChanged has had its chance to alter it. Moving from "A" to "B"
    // lowers A by one and raises B by one; empty names are not counted.
    categories.CountParameterOut(FCategoryString);
    FCategoryString = name;
    CategoryChanged();
    categories.CountParameterIn(FCategoryString);
}

VstInt32 TCustomVstParameterProperty::CategoryIndex() const
{
    if (FCategoryString.empty())
        return 0;
    // An unknown name gives -1 from the lookup, which becomes the documented 0.
    return FCollection->Categories().CategoryIndex(FCategoryString) + 1;
}

void TCustomVstParameterProperty::SetCategoryIndex(VstInt32 value)
{
    const TCustomVstParameterCategories& categories = FCollection->Categories();
    // The index is 1-based here and 0-based in the collection, so 2 selects categories[1].
    if (value >= 1 && value <= categories.Count())
        SetCategory(categories[value - 1].DisplayName());
    else
        SetCategory("");
}

void TCustomVstParameterProperty::Assign(const TCustomVstParameterProperty& source)
{
    if (&source == this)
        return;
    SetCanBeAutomated(source.CanBeAutomated());
    SetCC(source.CC());
    // Curve goes before CurveFactor: switching to logarithmic derives a factor from this object's
    // own range, and the next line replaces it with the source's.
    SetCurve(source.Curve());
    SetCurveFactor(source.CurveFactor());
    SetFlags(source.Flags());
    // The running state is copied too, so the copy's smoother continues from the source's last
    // value.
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
    // Settings are bound to setters, so a stored value gets the same cuts, counts and derived
    // factors as one set in code; the four events are bound to the members themselves. Static
    // storage keeps the returned span valid after the call.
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
{
}

TCustomVstParameterProperties::~TCustomVstParameterProperties()
{
    // One by one, so that the categories' counts and the owner's count stay exact to the end.
    try
    {
        // An exception leaving a destructor would end the program, so whatever Clear throws is
        // dropped here.
        Clear();
    }
    catch (...)
    {
    }
}

TVstParameterProperty& TCustomVstParameterProperties::Add()
{
    return Insert(Count());
}

// The default name follows the count, not the position: inserting at 0 before three others gives
// "Parameter 4".
TVstParameterProperty& TCustomVstParameterProperties::Insert(VstInt32 index)
{
    return FItems.Insert(index, *this);
}

void TCustomVstParameterProperties::Delete(VstInt32 index)
{
    FItems.At(index).SetCategory("");  // keeps the category counts exact
    FItems.Delete(index);
}

void TCustomVstParameterProperties::Clear()
{
    // Goes through Delete for each item, from the end, so each one gives up its category before it
    // is removed.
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
    // The entries carry no index of their own, so they must stay in collection order.
    for (const auto& p : FItems)
        parameters.push_back({p->DisplayName(), p->ShortLabel()});
    WriteVstXmlFile(fileName, parameters, CurrentShortDate());
}

void TCustomVstParameterProperties::WriteVSTXML() const
{
    const std::string plugin = OwnModuleFileName();
    // Stops before a document name could be derived from an empty path.
    if (plugin.empty())
        throw std::runtime_error("Cannot determine the plug-in's file name");
    WriteVSTXML(VstXmlFileNameFor(plugin));
}

// ---------------------------------------------------------------------------------------------------------
// Categories

TCustomVstParameterCategory::TCustomVstParameterCategory(TCustomVstParameterCategories& collection)
    : FCollection(&collection)
{
}

void TCustomVstParameterCategory::SetDisplayName(const std::string& value)
{
    FDisplayName = value.substr(0, 24);
}

VstInt32 TCustomVstParameterCategory::ParametersInCategory() const noexcept
{
    // Finds itself by address, not by name, so two categories with the same name still report
    // their own counts.
    for (VstInt32 i = 0; i < FCollection->Count(); ++i)
        if (&(*FCollection)[i] == this)
            return FCollection->ParametersInCategory(i);
    return 0;
}

std::span<const TPublishedProperty<TVstParameterCategory>> TVstParameterCategory::PublishedProperties()
{
    static const TPublishedProperty<TVstParameterCategory> kProperties[] = {
        Publish<TVstParameterCategory, &TCustomVstParameterCategory::SetDisplayName>("DisplayName"),
    };
    return kProperties;
}

TCustomVstParameterCategories::TCustomVstParameterCategories(TCustomVstParameterProperties& parameters)
    : FParameters(parameters)
{
}

TCustomVstParameterCategories::~TCustomVstParameterCategories() = default;

TVstParameterCategory& TCustomVstParameterCategories::Add()
{
    // Each category sits behind its own pointer, so the returned reference survives later growth
    // of the vector. The item is already counted when it is named, which makes the first one
    // "Category 1".
    FItems.push_back({std::make_unique<TVstParameterCategory>(*this)});
    TVstParameterCategory& item = *FItems.back().Category;
    item.SetDisplayName("Category " + std::to_string(Count()));
    return item;
}

void TCustomVstParameterCategories::Delete(VstInt32 index)
{
    if (index < 0 || index >= Count())
        throw IndexOutOfBounds(index);
    const std::string name = FItems[static_cast<std::size_t>(index)].Category->DisplayName();
    // Done while the entry still exists: SetCategory counts each parameter out and looks the
    // category up by name for that. An invalid index has thrown before anything is changed.
    for (VstInt32 i = 0; i < FParameters.Count(); ++i)
        if (FParameters[i].Category() == name)
            FParameters[i].SetCategory("");
    FItems.erase(FItems.begin() + index);
}

void TCustomVstParameterCategories::Clear()
{
    FItems.clear();
}

bool TCustomVstParameterCategories::CategoryExists(const std::string& name) const noexcept
{
    return CategoryIndex(name) >= 0;
}

VstInt32 TCustomVstParameterCategories::CategoryIndex(const std::string& name) const noexcept
{
    // Exact, case-sensitive comparison; among equal names the first wins.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Category->DisplayName() == name)
            return static_cast<VstInt32>(i);
    return -1;
}

// Recounts from the descriptions themselves, whereas the two counting methods below only adjust by
// one. Parameters with an empty or unknown category count nowhere, and no category is created
// here.
void TCustomVstParameterCategories::CheckParametersInUse()
{
    for (TEntry& e : FItems)
        e.ParametersInCategory = 0;
    for (VstInt32 i = 0; i < FParameters.Count(); ++i)
    {
        const VstInt32 index = CategoryIndex(FParameters[i].Category());
        if (!FParameters[i].Category().empty() && index >= 0)
            ++FItems[static_cast<std::size_t>(index)].ParametersInCategory;
    }
}

// Does no range check, so index must be within 0..Count() - 1.
VstInt32 TCustomVstParameterCategories::ParametersInCategory(VstInt32 index) const noexcept
{
    return FItems[static_cast<std::size_t>(index)].ParametersInCategory;
}

void TCustomVstParameterCategories::CountParameterIn(const std::string& name)
{
    if (name.empty())
        return;
    VstInt32 index = CategoryIndex(name);
    if (index < 0)
    {
        // An unknown name creates its category at the end: Add gives a default name that is
        // replaced at once, and the new entry is the last one.
        Add().SetDisplayName(name);
        index = Count() - 1;
    }
    ++FItems[static_cast<std::size_t>(index)].ParametersInCategory;
}

void TCustomVstParameterCategories::CountParameterOut(const std::string& name)
{
    if (name.empty())
        return;
    const VstInt32 index = CategoryIndex(name);
    // A name no category bears has no count to lower.
    if (index < 0)
        return;
    VstInt32& count = FItems[static_cast<std::size_t>(index)].ParametersInCategory;
    // Each count out must pair with an earlier count in for the same name.
    KSQ_ASSERT(count > 0);
    --count;
}
