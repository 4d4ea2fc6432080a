// The stored description of TVSTModule: found under the class name, applied through the setters in
// stored order, the missing description, the creation and destruction handlers with the application's
// exception handler, and descriptions that do not fit their class.
#include "platform/KSQ_Application.h"
#include "support/KSQ_ParamsTestSupport.h"

#include <stdexcept>
#include <string>

namespace {
using namespace KSQ_ParamsTest;

// Has no registered description, so a new instance keeps the class defaults until a test applies a
// description through ReadError.
class TBareModule : public TVSTModule
{};

// ---- a module whose creation handler throws, and one whose description is broken --------------------------

int gDestroyCalls = 0;

// Both handlers count before they throw, so a test can tell a handler that ran and failed from one
// that was not called. The creation count sits in the module, which outlives the failure; the
// destruction count is global because it is read after the module is gone.
class TThrowingCreateModule : public TVSTModule
{
public:
    int Created = 0;
    void VSTModuleCreate(TCustomVSTModule*)
    {
        ++Created;
        throw std::runtime_error("create failed");
    }
    void VSTModuleDestroy(TCustomVSTModule*)
    {
        ++gDestroyCalls;
        throw std::runtime_error("destroy failed");
    }
};

const TStoredDescription& ThrowingCreateDescription()
{
    using T = TThrowingCreateModule;
    // OldCreateOrder is set here, and the creation handler runs on account of it;
    // NewCreateOrderDescription leaves it out for the opposite case. The last list maps the
    // handler names used above it to the methods of the class.
    static const TStoredDescription d{
        "TThrowingCreateModule",
        {{"OldCreateOrder", true},
         {"OnCreate", Handler("VSTModuleCreate")},
         {"OnDestroy", Handler("VSTModuleDestroy")}},
        {KSQ_PUBLISHED_METHOD(T, VSTModuleCreate), KSQ_PUBLISHED_METHOD(T, VSTModuleDestroy)}};
    return d;
}
KSQ_REGISTER_STORED_DESCRIPTION(ThrowingCreateDescription);

// Inherits the throwing handlers but has a class name of its own, and so takes its own stored
// description.
class TNewCreateOrderModule : public TThrowingCreateModule
{};

const TStoredDescription& NewCreateOrderDescription()
{
    using T = TThrowingCreateModule;
    // Names OnCreate but not OldCreateOrder, so the handler has a name and a method and still must
    // not run. The method is published from the base class, where it is defined.
    static const TStoredDescription d{"TNewCreateOrderModule",
                                      {{"OnCreate", Handler("VSTModuleCreate")}},
                                      {KSQ_PUBLISHED_METHOD(T, VSTModuleCreate)}};
    return d;
}
KSQ_REGISTER_STORED_DESCRIPTION(NewCreateOrderDescription);

class TBrokenModule : public TVSTModule
{};

const TStoredDescription& BrokenDescription()
{
    // The first property is valid and the second names none that exists, so the error has to come
    // up although the description starts well.
    static const TStoredDescription d{"TBrokenModule", {{"EffectName", "fine"}, {"EfectName", "typo"}}, {}};
    return d;
}
KSQ_REGISTER_STORED_DESCRIPTION(BrokenDescription);

class TStoredDescriptionTest : public ::testing::Test
{
protected:
    void SetUp() override { TFakeHost::Reset(); }

    /** Applies a description built here to a bare module; returns the error text, empty without one. */
    static std::string ReadError(TVSTModule& module, std::vector<TStoredProperty> properties,
                                 std::vector<TPublishedMethod> methods = {})
    {
        // Only EReadError is turned into text; any other exception leaves the function and fails
        // the test. An empty result therefore means that the reading went through without an
        // error.
        try
        {
            module.ReadStoredDescription(TStoredDescription{"TBareModule", std::move(properties), std::move(methods)});
        }
        catch (const EReadError& e)
        {
            return e.what();
        }
        return {};
    }
};

// ---- finding and applying --------------------------------------------------------------------------------

TEST_F(TStoredDescriptionTest, MissingDescriptionKeepsTheDefaults)
{
    EXPECT_EQ(FindStoredDescription("TBareModule"), nullptr);
    TModuleHandle<TBareModule> module;
    ASSERT_NE(module.Effect(), nullptr);
    EXPECT_EQ(module->ClassName(), "TBareModule");  // namespaces are not part of the name
    EXPECT_EQ(module->EffectName(), "");
    EXPECT_EQ(module.Effect()->UniqueID, kEffectUnknownId);
    EXPECT_EQ(module.Effect()->numParams, 0);
}

TEST_F(TStoredDescriptionTest, PropertiesApplyInStoredOrder)
{
    // Curve before Min/Max keeps the factor written after it; Min/Max before Curve lets the curve set
    // Max/Min first, and a later CurveFactor still overrides.
    struct TCase
    {
        const char* Name;
        std::vector<TStoredProperty> Item;
        float CurveFactor;
    };
    // Order decides the result: with the range first, the curve sets 500 / 0.01 = 50000, and a
    // CurveFactor stored after it replaces that with 100000.
    const TCase cases[] = {
        {"CurveFirst", {{"Curve", Ident("ctLogarithmic")}, {"Min", 0.01}, {"Max", 500.0}}, 1.0f},
        {"RangeFirst", {{"Min", 0.01}, {"Max", 500.0}, {"Curve", Ident("ctLogarithmic")}}, 500.0f / 0.01f},
        {"FactorLast",
         {{"Min", 0.01}, {"Max", 500.0}, {"Curve", Ident("ctLogarithmic")}, {"CurveFactor", 100000}},
         100000.0f},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TModuleHandle<TBareModule> module;
        TStoredValue items = Items({});
        items.Items.push_back(TStoredItem{});
        items.Items[0].Properties = c.Item;
        EXPECT_EQ(ReadError(module.Module(), {{"ParameterProperties", items}}), "");
        EXPECT_FLOAT_EQ(module->ParameterProperties()[0].CurveFactor(), c.CurveFactor);
    }
}

TEST_F(TStoredDescriptionTest, SetterRulesApplyWhileReading)
{
    TModuleHandle<TBareModule> module;
    const std::string error =
        ReadError(module.Module(), {
                                       {"SampleRate", 5.0},  // refused by its setter
                                       {"VersionRelease", 2},
                                       {"UniqueID", "AB"},
                                       {"numParams", 99},  // always the description count
                                       {"ParameterProperties", Items({{{"DisplayName", std::string(80, 'd')}}})},
                                       {"Flags", Set({})},
                                       {"CanDos", Set({"vcdBypass"})},
                                       {"ProcessingMode", Ident("pmMute")},
                                   });
    EXPECT_EQ(error, "");
    // The refused 5.0 leaves the default in place, and the reading goes on with the next property.
    EXPECT_EQ(module->SampleRate(), 44100.0f);
    // VersionRelease 2 yields 1002; the remaining 1000 comes from version parts that this
    // description does not set.
    EXPECT_EQ(module.Effect()->Version, 1002);
    // The missing characters of a short identifier are filled with zeros.
    EXPECT_EQ(module.Effect()->UniqueID, FourCharCode('A', 'B', 0, 0));
    EXPECT_EQ(module.Effect()->numParams, 1);
    // The 80 characters are cut to 64 without a read error.
    EXPECT_EQ(module->ParameterProperties()[0].DisplayName().size(), 64u);
    EXPECT_EQ(module.Effect()->EffectFlags, 0);
    // The stored set replaces the old one rather than adding to it, so vcd2in2out must be absent.
    EXPECT_TRUE(module->CanDos().Contains(vcdBypass));
    EXPECT_FALSE(module->CanDos().Contains(vcd2in2out));
    EXPECT_EQ(module->ProcessingMode(), pmMute);
}

TEST_F(TStoredDescriptionTest, ReadingCategoriesReplacesThoseTheParametersCreated)
{
    TModuleHandle<TBareModule> module;
    // The parameters name B, A and B, which creates categories before the stored list arrives.
    // That list then sets the order A, B, C, and the parameters have to be counted under it.
    EXPECT_EQ(
        ReadError(module.Module(),
                  {
                      {"ParameterProperties", Items({{{"Category", "B"}}, {{"Category", "A"}}, {{"Category", "B"}}})},
                      {"ParameterCategories",
                       Items({{{"DisplayName", "A"}}, {{"DisplayName", "B"}}, {{"DisplayName", "C"}}})},
                  }),
        "");
    const TCustomVstParameterCategories& categories = module->ParameterCategories();
    ASSERT_EQ(categories.Count(), 3);
    EXPECT_EQ(categories[0].ParametersInCategory(), 1);
    EXPECT_EQ(categories[1].ParametersInCategory(), 2);
    EXPECT_EQ(categories[2].ParametersInCategory(), 0);
    // CategoryIndex counts from one: B stands at position 1 of the collection and gives 2.
    EXPECT_EQ(module->ParameterProperties()[0].CategoryIndex(), 2);
}

TEST_F(TStoredDescriptionTest, DescriptionsThatDoNotFitTheirClass)
{
    // This method serves two rows. Its signature does not fit OnOpen; it does fit
    // OnCustomParameterDisplay, where the reading fails for another reason: the method belongs to
    // TDescribedCompressorModule and the module is a TBareModule.
    auto otherSignature = [] { return PublishMethod<&TDescribedCompressorModule::TimeDisplay>("TimeDisplay"); };
    struct TCase
    {
        const char* Name;
        std::vector<TStoredProperty> Properties;
        std::vector<TPublishedMethod> Methods;
        const char* Error;
    };
    // Each expected text carries the path to the property, which for a nested item also names the
    // item's class. 1LL << 40 is 1099511627776, well beyond the 32-bit maximum of 2147483647.
    const TCase cases[] = {
        {"UnknownProperty", {{"EfectName", "x"}}, {}, "Error reading TBareModule.EfectName: Property does not exist"},
        {"WrongKind",
         {{"EffectName", 5}},
         {},
         "Error reading TBareModule.EffectName: Invalid property value (an integer)"},
        {"UnknownIdentifier",
         {{"PlugCategory", Ident("vpcToaster")}},
         {},
         "Error reading TBareModule.PlugCategory: unknown identifier vpcToaster"},
        {"UnknownSetMember",
         {{"Flags", Set({"effFlagsHasEditor", "effFlagsFast"})}},
         {},
         "Error reading TBareModule.Flags: unknown identifier effFlagsFast"},
        {"UnknownHandler",
         {{"OnOpen", Handler("VSTModuleOpen")}},
         {},
         "Error reading TBareModule.OnOpen: method VSTModuleOpen not found"},
        {"HandlerOfAnotherEvent",
         {{"OnOpen", Handler("TimeDisplay")}},
         {otherSignature()},
         "Error reading TBareModule.OnOpen: method TimeDisplay does not fit the event"},
        {"HandlerOfAnotherClass",
         {{"ParameterProperties", Items({{{"OnCustomParameterDisplay", Handler("TimeDisplay")}}})}},
         {otherSignature()},
         "Error reading TBareModule.ParameterProperties.TVstParameterProperty.OnCustomParameterDisplay: handler bound "
         "to a module of another class"},
        {"IntegerOutOfRange",
         {{"VersionMajor", 1LL << 40}},
         {},
         "Error reading TBareModule.VersionMajor: Invalid property value (integer out of range)"},
        {"ShellPlugins",
         {{"ShellPlugins", Items({{{"DisplayName", "x"}}})}},
         {},
         "Error reading TBareModule.ShellPlugins: shell plug-ins are not supported"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A fresh module per row keeps whatever one row set from reaching the next.
        TModuleHandle<TBareModule> module;
        EXPECT_EQ(ReadError(module.Module(), c.Properties, c.Methods), c.Error);
    }
}

TEST_F(TStoredDescriptionTest, BrokenRegisteredDescriptionFailsTheCreation)
{
    // The module entry reports the failure as a null effect, while CreateModule called directly
    // lets the EReadError through.
    EXPECT_EQ(VstModuleMain(&FakeHostCallback, &CreateModule<TBrokenModule>), nullptr);
    EXPECT_THROW(CreateModule<TBrokenModule>(), EReadError);
}

// ---- creation and destruction handlers -------------------------------------------------------------------

TEST_F(TStoredDescriptionTest, CreationHandlerErrorsGoToTheApplication)
{
    // The count belongs to the one application object that the tests share, so the test compares
    // growth and not absolute numbers.
    const int before = TApplication::Instance().ExceptionCount();
    gDestroyCalls = 0;
    {
        // The inner scope ends the module's life, which is what runs the destruction handler
        // before the checks that follow.
        TModuleHandle<TThrowingCreateModule> module;
        ASSERT_NE(module.Effect(), nullptr);  // the module is still returned
        EXPECT_EQ(module->Created, 1);
        EXPECT_EQ(TApplication::Instance().ExceptionCount(), before + 1);
        EXPECT_EQ(TApplication::Instance().LastExceptionMessage(), "create failed");
    }
    // effClose ran the destruction handler, whose error went the same way.
    EXPECT_EQ(gDestroyCalls, 1);
    EXPECT_EQ(TApplication::Instance().ExceptionCount(), before + 2);
    EXPECT_EQ(TApplication::Instance().LastExceptionMessage(), "destroy failed");
}

TEST_F(TStoredDescriptionTest, CreationHandlerRunsOnlyWithOldCreateOrder)
{
    TModuleHandle<TNewCreateOrderModule> module;
    ASSERT_NE(module.Effect(), nullptr);
    EXPECT_FALSE(module->OldCreateOrder());
    EXPECT_EQ(module->Created, 0);
}

TEST_F(TStoredDescriptionTest, ProgramsThatExistBeforeReadingAreInitialised)
{
    TModuleHandle<TBareModule> module;
    int initialised = 0;
    auto count = [&initialised](TCustomVstProgram*) { ++initialised; };
    // FromCallable gets the address of count, so the lambda needs a name and must live through the
    // reading.
    module->Programs().Add().OnInitialize = TProgramNotifyEvent::FromCallable(&count);
    EXPECT_EQ(ReadError(module.Module(), {{"EffectName", "later"}}), "");
    // The description mentions no programs; reading it still initialises the one added before,
    // exactly once.
    EXPECT_EQ(initialised, 1);
}

TEST_F(TDescribedModuleTest, ProcessingHandlerBoundByName)
{
    // Compares the handler found through its stored name with one bound directly in code, without
    // calling either.
    EXPECT_TRUE(FModule->OnProcess().SameCode(
        TProcessAudioEvent::Bind<&TDescribedCompressorModule::Process>(&FModule.Module())));
    EXPECT_TRUE(FModule->OnProcessEx().SameCode(FModule->OnProcess()));  // pmNormal passes it through
}

}  // namespace
