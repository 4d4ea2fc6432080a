// Parameter descriptions on their own: the mapping per curve (end points, middle, the worked examples
// and the factory presets' values), round trips, the general number format, the built-in text parser,
// the setter rules of names, curve and smoothing, and category bookkeeping.
#include "support/KSQ_ParamsTestSupport.h"

#include <cmath>
#include <limits>
#include <string>

namespace {
using namespace KSQ_ParamsTest;

// Adds nothing to TVSTModule, so a new module starts with no parameter descriptions. The tests
// depend on that: the first Add() must yield "Parameter 1", and Delete(0) must fail before any
// Add().
class TBareModule : public TVSTModule
{};

// GoogleTest builds a new fixture for each test, so descriptions and categories do not carry over
// between tests. Within one test they accumulate in the same module, and the references returned
// by Add() belong to it.
class TParameterTest : public ::testing::Test
{
protected:
    // FModule is a member and is therefore constructed before this runs, so the reset happens with
    // the module already in existence.
    void SetUp() override { TFakeHost::Reset(); }

    // The order of the setters matters. Selecting ctLogarithmic with a non-zero Min replaces the
    // factor by Max / Min, so the range comes first and the wanted factor last. For 0.01 to 500
    // the curve setter alone would leave 50000, not the 100000 that the attack cases need.
    TVstParameterProperty& Add(TCurveType curve, double curveFactor, double minValue, double maxValue)
    {
        TVstParameterProperty& p = FModule->ParameterProperties().Add();
        p.SetMin(static_cast<float>(minValue));
        p.SetMax(static_cast<float>(maxValue));
        p.SetCurve(curve);
        p.SetCurveFactor(static_cast<float>(curveFactor));
        return p;
    }

    TModuleHandle<TBareModule> FModule;
};

// ---- mapping ---------------------------------------------------------------------------------------------

struct TMappingCase
{
    const char* Name;
    TCurveType Curve;
    double CurveFactor, Min, Max;
    double Normalised;
    double Real;  // expected real value, computed here in double from the curve's formula
};

double LogReal(double factor, double lo, double hi, double n)
{
    return static_cast<double>(static_cast<float>(lo)) +
           (static_cast<float>(hi) - static_cast<double>(static_cast<float>(lo))) * (std::pow(factor + 1.0, n) - 1.0) /
               factor;
}

// The frequency rows follow the logarithmic formula with Max / Min in place of the factor: 20000 /
// 20 = 1000, hence sqrt(1001) and about 632.2 at the middle. Their CurveFactor of 1 does not enter
// the expected value. The exponential curve is the inverse shape, log2(1 + 10 * 0.5) / log2(11),
// about 0.747.
const TMappingCase kMappingCases[] = {
    {"LinearZero", ctLinear, 1, -40, 10, 0.0, -40.0},
    {"LinearHalf", ctLinear, 1, -40, 10, 0.5, -15.0},
    {"LinearOne", ctLinear, 1, -40, 10, 1.0, 10.0},
    {"AttackZero", ctLogarithmic, 100000, 0.01, 500, 0.0, 0.01f},
    {"AttackHalf", ctLogarithmic, 100000, 0.01, 500, 0.5, 1.5861},  // 0.01 + 499.99 (100001^0.5 - 1) / 1e5
    {"AttackOne", ctLogarithmic, 100000, 0.01, 500, 1.0, 500.0},
    {"Attack15", ctLogarithmic, 100000, 0.01, 500, 0.6954, 15.0},
    {"AttackPreset11", ctLogarithmic, 100000, 0.01, 500, 0.443278491, 0.8279},
    {"AttackPreset12", ctLogarithmic, 100000, 0.01, 500, 0.827916384, 68.96},
    {"ReleasePreset11", ctLogarithmic, 100000, 0.05, 2000, 0.285652936, 0.5661},
    {"ReleasePreset15", ctLogarithmic, 100000, 0.05, 2000, 0.739872038, 100.1},
    {"RatioHalf", ctLogarithmic, 10000, 0.01, 100, 0.5, LogReal(10000, 0.01, 100, 0.5)},
    {"RatioPreset12", ctLogarithmic, 10000, 0.01, 100, 0.72577548, 8.0},
    {"RatioPreset13", ctLogarithmic, 10000, 0.01, 100, 0.825259387, 20.0},
    {"ThresholdPreset13", ctLinear, 1, -40, 10, 0.031804122, -38.41},
    {"ExponentialHalf", ctExponential, 10, 0, 1, 0.5, std::log2(6.0) / std::log2(11.0)},
    {"ExponentialOne", ctExponential, 10, 0, 1, 1.0, 1.0},
    {"FrequencyZero", ctFrequencyScale, 1, 20, 20000, 0.0, 20.0},
    {"FrequencyHalf", ctFrequencyScale, 1, 20, 20000, 0.5, 20 + 19980 * (std::sqrt(1001.0) - 1) / 1000},
    {"FrequencyOne", ctFrequencyScale, 1, 20, 20000, 1.0, 20000.0},
};

TEST_F(TParameterTest, MappingPointsPerCurve)
{
    for (const TMappingCase& c : kMappingCases)
    {
        SCOPED_TRACE(c.Name);
        TVstParameterProperty& p = Add(c.Curve, c.CurveFactor, c.Min, c.Max);
        // Four significant digits for the values the presets' tables round, Single precision elsewhere.
        const double tolerance = std::max(std::fabs(c.Real) * 2e-4, 1e-6);
        // The tolerance is relative, so a real value of 15 may be off by 0.003. The floor of 1e-6
        // takes over only for magnitudes below 0.005.
        EXPECT_NEAR(p.VSTParameter2Parameter(static_cast<float>(c.Normalised)), c.Real, tolerance);
        // The inverse starts from the table's rounded real value, not from the result above, so an
        // error in one direction cannot cancel out in the other. This tolerance is absolute
        // because the result lies between 0 and 1.
        EXPECT_NEAR(p.Parameter2VSTParameter(static_cast<float>(c.Real)), c.Normalised, 2e-4);
    }
}

TEST_F(TParameterTest, AttackWorkedExample)
{
    TVstParameterProperty& p = Add(ctLogarithmic, 100000, 0.01, 500);
    EXPECT_FLOAT_EQ(p.VSTParameter2Parameter(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(p.VSTParameter2Parameter(1.0f), 500.0f);
    // Inverse by hand: (15 - 0.01) / 499.99 * 100000 + 1 is about 2999.1, and ln(2999.1) /
    // ln(100001) is about 0.6954.
    EXPECT_NEAR(p.Parameter2VSTParameter(15.0f), 0.6954, 5e-5);
    EXPECT_FLOAT_EQ(p.VSTParameter2Parameter(p.Parameter2VSTParameter(15.0f)), 15.0f);
}

TEST_F(TParameterTest, RoundTripNormalisedRealNormalised)
{
    struct TCurveCase
    {
        const char* Name;
        TCurveType Curve;
        double CurveFactor, Min, Max;
    };
    // FrequencyFromZero covers Min = 0, where Max / Min cannot be formed; the two directions must
    // still undo each other there.
    const TCurveCase curves[] = {
        {"Linear", ctLinear, 1, -40, 10},
        {"Attack", ctLogarithmic, 100000, 0.01, 500},
        {"Ratio", ctLogarithmic, 10000, 0.01, 100},
        {"Exponential", ctExponential, 10, 0, 1},
        {"Frequency", ctFrequencyScale, 1, 20, 20000},
        {"FrequencyFromZero", ctFrequencyScale, 1, 0, 1000},
    };
    for (const TCurveCase& c : curves)
    {
        TVstParameterProperty& p = Add(c.Curve, c.CurveFactor, c.Min, c.Max);
        for (float n : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f})
        {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(n));
            EXPECT_NEAR(p.Parameter2VSTParameter(p.VSTParameter2Parameter(n)), n, 1e-5);
        }
    }
}

TEST_F(TParameterTest, NormalisedIsClampedRealIsNot)
{
    TVstParameterProperty& p = Add(ctLinear, 1, -40, 10);
    // Unclamped, these two would give (-100 + 40) / 50 = -1.2 and (100 + 40) / 50 = 2.8.
    EXPECT_EQ(p.Parameter2VSTParameter(-100.0f), 0.0f);
    EXPECT_EQ(p.Parameter2VSTParameter(100.0f), 1.0f);
    // NaN fails every ordered comparison, so a clamp made only of "below 0" and "above 1" tests
    // could let it through. The required answer is 0.
    EXPECT_EQ(p.Parameter2VSTParameter(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // The normalised-to-real direction does not clamp: the host entry does that before it.
    EXPECT_FLOAT_EQ(p.VSTParameter2Parameter(2.0f), 60.0f);
}

TEST_F(TParameterTest, SmoothingStepAndFactorRange)
{
    TVstParameterProperty& p = Add(ctLinear, 1, 0, 1);
    p.SetSmoothingFactor(0.5f);
    // Smooth() keeps its last output, which starts at 0, and each call moves from there towards
    // the input. The two calls therefore depend on their order, and the same input gives different
    // results.
    EXPECT_FLOAT_EQ(p.Smooth(1.0f), 0.5f);   // 1 + (0 - 1) * 0.5
    EXPECT_FLOAT_EQ(p.Smooth(1.0f), 0.75f);  // 1 + (0.5 - 1) * 0.5
    for (float bad : {-0.1f, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        // Restoring 0.5 before each bad value shows that the setter falls back to 0 and does not
        // merely keep the previous factor. The accepted range is 0 up to but excluding 1; at
        // exactly 1 the formula would return the old output forever.
        p.SetSmoothingFactor(0.5f);
        p.SetSmoothingFactor(bad);
        EXPECT_EQ(p.SmoothingFactor(), 0.0f) << bad;
    }
    // With factor 0 a value passes unchanged, even after an infinity went through.
    EXPECT_EQ(p.Smooth(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    // Evaluated literally, 3 + (infinity - 3) * 0 is NaN, so factor 0 has to bypass the arithmetic
    // with the remembered output.
    EXPECT_EQ(p.Smooth(3.0f), 3.0f);
}

// ---- setter rules ----------------------------------------------------------------------------------------

TEST_F(TParameterTest, LogarithmicCurveTakesMaxOverMinOnlyWhenMinIsSet)
{
    TVstParameterProperty& before = Add(ctLinear, 1, 0.01, 500);
    // Add() has already stored factor 1, and this call replaces it with 500 / 0.01 = 50000. The
    // inverse factor must be updated with it, to 0.00002.
    before.SetCurve(ctLogarithmic);
    EXPECT_FLOAT_EQ(before.CurveFactor(), 500.0f / 0.01f);
    EXPECT_FLOAT_EQ(before.InvCurveFactor(), 1.0f / (500.0f / 0.01f));

    // With Min = 0 the quotient would divide by zero, so the factor of 1 set by Add() has to
    // survive the change of curve.
    TVstParameterProperty& fromZero = Add(ctLinear, 1, 0, 500);
    fromZero.SetCurve(ctLogarithmic);
    EXPECT_EQ(fromZero.CurveFactor(), 1.0f);
}

TEST_F(TParameterTest, ShortLabelFollowsTheNameUntilSetOnItsOwn)
{
    TVstParameterProperty& p = FModule->ParameterProperties().Add();
    EXPECT_EQ(p.DisplayName(), "Parameter 1");
    p.SetDisplayName("Threshold");
    EXPECT_EQ(p.ShortLabel(), "Thresho");  // followed, cut to 7
    p.SetDisplayName("Limit");
    // The cut itself ends the following: the label "Thresho" is compared with the full old name
    // "Threshold" and differs, so it counts as set on its own.
    EXPECT_EQ(p.ShortLabel(), "Thresho");  // no longer equal to the old name
    p.SetShortLabel("");
    p.SetDisplayName("Output Gain");
    EXPECT_EQ(p.ShortLabel(), "Output ");  // an empty label follows again
    // Overlong names and categories are shortened, not rejected: 80 characters become 64, and 30
    // become 23.
    p.SetDisplayName(std::string(80, 'n'));
    EXPECT_EQ(p.DisplayName().size(), 64u);
    p.SetCategory(std::string(30, 'c'));
    EXPECT_EQ(p.Category().size(), 23u);
}

// ---- general number format -------------------------------------------------------------------------------

TEST(TFloatToStrGeneral, Table)
{
    struct TCase
    {
        double Value;
        int Precision;
        const char* Text;
    };
    // Precision counts significant digits, and the choice of notation comes after rounding: 9999.5
    // becomes 10000, whose five integer digits exceed 4, so it prints as 1E4. The exponent has no
    // plus sign or padding. The two float constants show the effect of precision: 4 digits hide
    // the single precision error, 15 digits expose it.
    const TCase cases[] = {
        {15, 4, "15"},
        {0.0125, 4, "0.0125"},
        {0.01f, 4, "0.01"},
        {-10, 4, "-10"},
        {123.456, 4, "123.5"},
        {1500, 4, "1500"},
        {12346, 4, "1.235E4"},  // more integer digits than the precision
        {9999.5, 4, "1E4"},     // rounding adds a digit
        {0.00001234, 4, "0.00001234"},
        {0.000001234, 4, "1.234E-6"},  // below 1e-5
        {0, 4, "0"},
        {2.5, 3, "2.5"},
        {1e20, 15, "1E20"},
        {0.1f, 15, "0.100000001490116"},
        {std::numeric_limits<double>::quiet_NaN(), 4, "NAN"},
        {std::numeric_limits<double>::infinity(), 4, "INF"},
        {-std::numeric_limits<double>::infinity(), 4, "-INF"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FloatToStrGeneral(c.Value, c.Precision), c.Text) << c.Value << " with " << c.Precision;
}

// ---- built-in text parser --------------------------------------------------------------------------------

TEST(TParseParameterText, Inputs)
{
    struct TCase
    {
        const char* Name;
        std::string Text;
        const char* Units;
        bool Converted;
        double Value;
    };
    // Units are removed before a scale letter is looked for; otherwise "12 ms" would be read as 12
    // milli, or 0.012. A scale letter counts only after the number, so "m3" is 3. In "1E-3" the
    // minus ends the number, which leaves "1E" and fails. Overflow still counts as converted and
    // yields infinity.
    const TCase cases[] = {
        {"Plain", "1.5", "", true, 1.5},
        {"Kilo", "2k", "", true, 2000},
        {"BinaryKilo", "2K", "", true, 2048},
        {"Giga", "1G", "", true, 1048576},
        {"Milli", "3m", "", true, 0.003},
        {"Micro", "5\xB5", "", true, 5e-6},
        {"Centi", "7c", "", true, 0.07},
        {"LetterBeforeTheNumber", "m3", "", true, 3},
        {"UnitsRemovedWithBlanks", "  -12 dB  ", "dB", true, -12},
        {"UnitsThatLookLikeMilli", "12 ms", "ms", true, 12},
        {"Sign", "+3", "", true, 3},
        {"Exponent", "1E3", "", true, 1000},
        {"SignAfterExponentEndsIt", "1E-3", "", false, 0},
        {"NumberInsideText", "x5y", "", true, 5},
        {"ControlCharacters", "\t 42 \n", "", true, 42},
        {"Letters", "abc", "", false, 0},
        {"Empty", "", "", false, 0},
        {"OnlySign", "-", "", false, 0},
        {"CommaIsNotTheSeparatorHere", "1,5", "", false, 0},
        {"TwoSeparators", "1.2.3", "", false, 0},
        {"Overflow", "1E999", "", true, std::numeric_limits<double>::infinity()},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A value that no case produces, so a failed conversion can be seen to leave the output
        // argument untouched.
        double value = -777.0;
        EXPECT_EQ(ParseParameterText(c.Text, c.Units, value), c.Converted);
        if (c.Converted)
            EXPECT_DOUBLE_EQ(value, c.Value);
        else
            EXPECT_EQ(value, -777.0);
    }
}

// ---- categories ------------------------------------------------------------------------------------------

TEST_F(TParameterTest, CategoryCountsFollowTheDescriptions)
{
    TCustomVstParameterCategories& categories = FModule->ParameterCategories();
    TVstParameterProperty& a = FModule->ParameterProperties().Add();
    TVstParameterProperty& b = FModule->ParameterProperties().Add();
    a.SetCategory("Time");
    b.SetCategory("Time");
    ASSERT_EQ(categories.Count(), 1);  // created by the first description naming it
    EXPECT_EQ(categories[0].ParametersInCategory(), 2);
    b.SetCategory("Level");
    EXPECT_EQ(categories[0].ParametersInCategory(), 1);
    EXPECT_EQ(categories[1].ParametersInCategory(), 1);
    // A description's index is one-based, with 0 meaning no category: 2 here is categories[1], and
    // the 1 set next is categories[0]. An index past the end, such as 9, clears the category.
    EXPECT_EQ(b.CategoryIndex(), 2);
    b.SetCategoryIndex(1);
    EXPECT_EQ(b.Category(), "Time");
    b.SetCategoryIndex(9);
    EXPECT_EQ(b.Category(), "");
    EXPECT_EQ(b.CategoryIndex(), 0);

    categories.Delete(0);  // clears the Category of every description naming it
    EXPECT_EQ(a.Category(), "");
    // Unlike the index on a description, the collection's lookup reports a missing name as -1.
    EXPECT_EQ(categories.CategoryIndex("Time"), -1);
    EXPECT_FALSE(categories.CategoryExists("time"));  // exact comparison
    // Removes the description that a refers to, so a must not be used after this. The module's
    // parameter count drops with the collection, from 2 to 1.
    FModule->ParameterProperties().Delete(0);
    EXPECT_EQ(FModule->numParams(), 1);
}

TEST_F(TParameterTest, AssignCopiesSettingsButNotCategoryOrHandlers)
{
    // The factor deliberately differs from Max / Min, which is 100. Finding 1000 in the target
    // proves that Assign() copies the stored factor and does not leave one derived from the range.
    TVstParameterProperty& source = Add(ctLogarithmic, 1000, 0.5, 50);
    source.SetDisplayName("Source");
    source.SetUnits("ms");
    source.SetCategory("Time");
    // Set to true so that the false expected in the target shows that the flag was left out of the
    // copy.
    source.SetUseDefaultString2ParameterHandler(true);
    source.SetFlags({ppfParameterUsesFloatStep});
    TVstParameterProperty& target = FModule->ParameterProperties().Add();
    target.Assign(source);
    EXPECT_EQ(target.DisplayName(), "Source");
    EXPECT_EQ(target.Units(), "ms");
    EXPECT_EQ(target.Curve(), ctLogarithmic);
    EXPECT_EQ(target.CurveFactor(), 1000.0f);
    EXPECT_EQ(target.Min(), 0.5f);
    EXPECT_EQ(target.Max(), 50.0f);
    EXPECT_EQ(target.Flags(), source.Flags());
    EXPECT_EQ(target.Category(), "");
    EXPECT_FALSE(target.UseDefaultString2ParameterHandler());
}

TEST_F(TParameterTest, CollectionIndexErrors)
{
    // The collection is empty here, so even index 0 is out of range for Delete(), and 1 lies past
    // the end for Insert().
    EXPECT_THROW(FModule->ParameterProperties().Delete(0), std::out_of_range);
    EXPECT_THROW(FModule->ParameterProperties().Insert(1), std::out_of_range);
    try
    {
        FModule->ParameterProperties().Delete(-3);
        // Reached only if Delete() does not throw. EXPECT_THROW checks only the type, so the
        // explicit catch is needed to compare the message, which must contain the rejected index.
        FAIL();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "Index out of bounds (-3)");
    }
}

}  // namespace
