// The parameter and program layer of a module described like the plug-in: where values live and which
// handlers run on each path, what the host receives (texts, properties, automation), text entry, program
// switching and names, and the bad input of every host path.
#include "support/KSQ_ParamsTestSupport.h"

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
using namespace KSQ_ParamsTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::string> Handlers(const std::vector<THandlerCall>& calls)
{
    std::vector<std::string> names;
    for (const THandlerCall& c : calls)
        names.push_back(c.Handler + std::to_string(c.Index));
    return names;
}

// ---- the description -------------------------------------------------------------------------------------

TEST_F(TDescribedModuleTest, DescriptionGivesParametersCategoriesAndPrograms)
{
    TDescribedCompressorModule& m = FModule.Module();
    EXPECT_EQ(m.Created, 1);  // OnCreate ran once, after the description
    EXPECT_EQ(FModule.Effect()->numParams, 6);
    EXPECT_EQ(FModule.Effect()->numPrograms, 11);
    EXPECT_EQ(m.CurrentProgram(), 0);
    for (VstInt32 p = 0; p < 11; ++p)
        EXPECT_EQ(m.Programs()[p].DisplayName(), kProgramNames[p]);
    ASSERT_EQ(m.ParameterCategories().Count(), 3);
    EXPECT_EQ(m.ParameterCategories()[0].ParametersInCategory(), 2);
    EXPECT_EQ(m.ParameterCategories()[1].ParametersInCategory(), 4);
    EXPECT_EQ(m.ParameterCategories()[2].ParametersInCategory(), 0);
    // Curve came before Min/Max, so the stored CurveFactor stands.
    EXPECT_EQ(m.ParameterProperties()[0].CurveFactor(), 100000.0f);
    EXPECT_EQ(m.ParameterProperties()[0].Min(), 0.01f);
    EXPECT_EQ(m.ParameterProperties()[3].CurveFactor(), 10000.0f);
    EXPECT_TRUE(m.Calls.empty());  // creating the programs applies none of them
}

TEST_F(TDescribedModuleTest, ParameterPropertiesAsTheHostReadsThem)
{
    struct TCase
    {
        VstInt32 Index;
        const char* Caption;
        const char* ShortLabel;
        VstInt16 Category;
        VstInt16 InCategory;
        const char* CategoryLabel;
    };
    const TCase cases[] = {
        {0, "Attack", "Attack", 1, 2, "Time Constants"},
        {2, "Threshold", "Thresho", 2, 4, "Characteristic"},
        {5, "Output Gain", "Gain", 2, 4, "Characteristic"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Caption);
        TVstParameterProperties p;
        std::memset(&p, 0x5A, sizeof(p));
        ASSERT_EQ(FModule.Dispatch(effGetParameterProperties, c.Index, 0, &p), 1);
        EXPECT_STREQ(p.Caption, c.Caption);
        EXPECT_STREQ(p.ShortLabel, c.ShortLabel);
        EXPECT_EQ(p.Flags & 0xFF, (1 << 2) | (1 << 4) | (1 << 5));
        EXPECT_EQ(p.StepFloat, 1.0f);
        EXPECT_EQ(p.SmallStepFloat, 0.5f);
        EXPECT_EQ(p.LargeStepFloat, 2.0f);
        EXPECT_EQ(p.DisplayIndex, c.Index);
        EXPECT_EQ(p.Category, c.Category);
        EXPECT_EQ(p.NumParametersInCategory, c.InCategory);
        EXPECT_STREQ(p.CategoryLabel, c.CategoryLabel);
        // Integer settings are not reported without their flags: the host's bytes stay.
        EXPECT_EQ(p.MinInteger, 0x5A5A5A5A);
        EXPECT_EQ(p.StepInteger, 0x5A5A5A5A);
    }
    FModule->ParameterProperties()[1].SetReportVST2Properties(false);
    TVstParameterProperties untouched;
    std::memset(&untouched, 0x5A, sizeof(untouched));
    EXPECT_EQ(FModule.Dispatch(effGetParameterProperties, 1, 0, &untouched), 0);
    EXPECT_EQ(untouched.Caption[0], 0x5A);
    EXPECT_EQ(FModule.Dispatch(effGetParameterProperties, 0, 0, nullptr), 1);  // answered, nothing written
}

// ---- values and their paths ------------------------------------------------------------------------------

TEST_F(TDescribedModuleTest, WritePathStoresRunsHandlersAndReportsAutomation)
{
    TDescribedCompressorModule& m = FModule.Module();
    m.BindModuleHandler();
    m.SetParameterValue(0, 15.0f);
    EXPECT_EQ(m.ParameterValue(0), 15.0f);
    EXPECT_EQ(m.Programs()[0].ParameterValue(0), 15.0f);  // lives in the current program
    EXPECT_EQ(Handlers(m.Calls), (std::vector<std::string>{"Change0", "Module0"}));
    ASSERT_EQ(Host().Automations.size(), 1u);
    EXPECT_EQ(Host().Automations[0].Index, 0);
    EXPECT_NEAR(Host().Automations[0].Value, 0.6954, 5e-5);
    EXPECT_TRUE(m.EditorNeedUpdate());
}

TEST_F(TDescribedModuleTest, HandlerChangesSurviveButAutomationReportsTheGivenValue)
{
    TDescribedCompressorModule& m = FModule.Module();
    auto halve = [](TCustomVSTModule*, VstInt32, float& value) { value *= 0.5f; };
    m.OnParameterChange = TParameterChangeEvent::FromCallable(&halve);
    m.SetParameterValue(2, -10.0f);
    EXPECT_EQ(m.ParameterValue(2), -5.0f);
    ASSERT_EQ(Host().Automations.size(), 1u);
    EXPECT_FLOAT_EQ(Host().Automations[0].Value, 0.6f);  // (-10 + 40) / 50
}

TEST_F(TDescribedModuleTest, ValuesWithoutProgramsLiveInTheModule)
{
    TDescribedCompressorModule& m = FModule.Module();
    m.Programs().Clear();
    EXPECT_EQ(FModule.Effect()->numPrograms, 0);
    EXPECT_EQ(m.CurrentProgram(), -1);
    m.SetParameterValue(4, 3.0f);
    EXPECT_EQ(m.ParameterValue(4), 3.0f);
    EXPECT_EQ(FModule.Text(effGetParamDisplay, 4), "3");
}

TEST_F(TDescribedModuleTest, HostSetParameterClampsAndIgnoresNaN)
{
    struct TCase
    {
        const char* Name;
        float Normalised;
        bool Stored;
        float Real;  // Threshold, -40..10
    };
    const TCase cases[] = {
        {"Middle", 0.5f, true, -15.0f},      {"Below", -0.5f, true, -40.0f},
        {"Above", 1.5f, true, 10.0f},        {"MinusInfinity", -kInf, true, -40.0f},
        {"PlusInfinity", kInf, true, 10.0f}, {"Huge", 3e38f, true, 10.0f},
        {"NaN", kNaN, false, 0.0f},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TDescribedCompressorModule& m = FModule.Module();
        m.Programs()[0].SetParameterValue(2, 1.25f);
        m.Calls.clear();
        FModule.SetParameter(2, c.Normalised);
        EXPECT_EQ(m.ParameterValue(2), c.Stored ? c.Real : 1.25f);
        EXPECT_EQ(m.Calls.size(), c.Stored ? 1u : 0u);
        EXPECT_TRUE(std::isfinite(FModule.GetParameter(2)));
    }
    EXPECT_TRUE(Host().Automations.empty());  // the host's own value is not reported back
}

TEST_F(TDescribedModuleTest, HostGetParameterGivesTheNormalisedValue)
{
    FModule->SetParameterValue(0, 15.0f);
    EXPECT_NEAR(FModule.GetParameter(0), 0.6954, 5e-5);
    FModule->SetParameterValue(5, 6.0f);
    EXPECT_FLOAT_EQ(FModule.GetParameter(5), 0.15f);
}

// ---- texts -------------------------------------------------------------------------------------------------

TEST_F(TDescribedModuleTest, TextsAnsweredUncut)
{
    TDescribedCompressorModule& m = FModule.Module();
    m.SetParameterValue(0, 15.0f);
    m.SetParameterValue(2, -10.0f);
    m.SetParameterValue(5, 0.0125f);
    struct TCase
    {
        VstInt32 Opcode;
        VstInt32 Index;
        const char* Text;
    };
    const TCase cases[] = {
        {effGetParamName, 5, "Output Gain"}, {effGetParamName, 0, "Attack"},
        {effGetParamLabel, 0, "ms!"},                                         // Units through the custom label handler
        {effGetParamLabel, 3, ""},           {effGetParamDisplay, 0, "t15"},  // through the custom display handler
        {effGetParamDisplay, 2, "-10"},      {effGetParamDisplay, 5, "0.0125"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Text);
        char buffer[64];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(FModule.Dispatch(c.Opcode, c.Index, 0, buffer), 0);
        EXPECT_STREQ(buffer, c.Text);
        EXPECT_EQ(buffer[std::strlen(c.Text) + 1], '#');  // nothing written past the NUL
    }
    m.SetTruncateStrings(true);
    EXPECT_EQ(FModule.Text(effGetParamName, 5), "Output G");
}

TEST_F(TDescribedModuleTest, StringToParameterInputs)
{
    struct TCase
    {
        const char* Name;
        VstInt32 Index;
        std::string Text;
        VstIntPtr Answer;
        float Value;  // after the request; each case starts from 5 (Knee and Ratio) or 15 (Attack)
    };
    const TCase cases[] = {
        {"Plain", 4, "3", 1, 3.0f},
        {"UnitsAndBlanks", 2, " -12 dB ", 1, -12.0f},
        {"RatioZeroIsClamped", 3, "0", 1, 0.01f},
        {"KneeHugeIsClamped", 4, "1E30", 1, 10.0f},
        {"KneeBelowRange", 4, "-3", 1, 0.0f},
        {"OverflowLeavesTheValue", 4, "1E999", 1, 5.0f},
        {"ThousandDigitsLeaveTheValue", 4, std::string(1000, '9'), 1, 5.0f},
        {"ThousandLettersLeaveTheValue", 4, std::string(1000, 'a'), 1, 5.0f},
        {"EmptyLeavesTheValue", 4, "", 1, 5.0f},
        {"LettersLeaveTheValue", 4, "abc", 1, 5.0f},
        {"KiloOnGain", 5, "0.03k", 1, 30.0f},
        {"NoParserNoHandler", 0, "30", 0, 15.0f},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TDescribedCompressorModule& m = FModule.Module();
        m.SetParameterValue(0, 15.0f);
        m.SetParameterValue(3, 5.0f);
        m.SetParameterValue(4, 5.0f);
        m.SetParameterValue(5, 5.0f);
        m.SetParameterValue(2, 5.0f);
        Host().Automations.clear();
        std::string text = c.Text;
        EXPECT_EQ(FModule.Dispatch(effString2Parameter, c.Index, 0, text.data()), c.Answer);
        EXPECT_FLOAT_EQ(m.ParameterValue(c.Index), c.Value);
        // The value is written back in every case, and so reported to the host.
        ASSERT_EQ(Host().Automations.size(), 1u);
        EXPECT_EQ(Host().Automations[0].Index, c.Index);
    }
}

TEST_F(TDescribedModuleTest, TextHandlerSeesTheParsedValue)
{
    TDescribedCompressorModule& m = FModule.Module();
    std::vector<float> seen;
    auto record = [&seen](TCustomVSTModule*, VstInt32, const std::string&, float& value) {
        seen.push_back(value);
        value += 1.0f;  // a handler's value is not clamped: it is the author's own
    };
    m.ParameterProperties()[4].OnStringToParameter = TString2ParameterEvent::FromCallable(&record);
    std::string text = "40";
    EXPECT_EQ(FModule.Dispatch(effString2Parameter, 4, 0, text.data()), 1);
    EXPECT_EQ(seen, std::vector<float>{10.0f});
    EXPECT_EQ(m.ParameterValue(4), 11.0f);
}

// ---- automation capability ---------------------------------------------------------------------------------

TEST_F(TDescribedModuleTest, CanBeAutomated)
{
    FModule->ParameterProperties()[1].SetCanBeAutomated(false);
    struct TCase
    {
        VstInt32 Index;
        VstIntPtr Answer;
    };
    for (const TCase& c : {TCase{0, 1}, TCase{1, 0}, TCase{6, 1}, TCase{INT_MAX, 1}, TCase{-1, 0}, TCase{INT_MIN, 0}})
        EXPECT_EQ(FModule.Dispatch(effCanBeAutomated, c.Index), c.Answer) << c.Index;
    FModule->SetParameterValue(1, 100.0f);
    EXPECT_TRUE(Host().Automations.empty());  // not automatable: no report
}

// ---- vendor-specific requests ------------------------------------------------------------------------------

TEST_F(TDescribedModuleTest, CockosQueriesAnswerOnlyWithTheCapability)
{
    char text[64];
    std::memset(text, '#', sizeof(text));
    EXPECT_EQ(FModule.Dispatch(effVendorSpecific, effGetParamDisplay, 2, text, -12.5f), 0);
    EXPECT_EQ(text[0], '#');

    TVstCanDos canDos = FModule->CanDos();
    canDos.Bits |= 1u << vcdCockosExtension;
    FModule->SetCanDos(canDos);
    EXPECT_EQ(FModule.Dispatch(effVendorSpecific, effGetParamDisplay, 2, text, -12.5f), 0xBEEF);
    EXPECT_STREQ(text, "-12.5dB");
    float range[2] = {-1.0f, -1.0f};
    EXPECT_EQ(FModule.Dispatch(effVendorSpecific, static_cast<VstInt32>(0xDEADBEF0u), 0, range), 0xBEEF);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 1.0f);
    EXPECT_EQ(FModule.Dispatch(effVendorSpecific, effGetParamDisplay, 6, text, 1.0f), 0);  // no such parameter
}

// ---- the editor hook ---------------------------------------------------------------------------------------

TEST_F(TDescribedModuleTest, EditorOpenReplaysValuesIntoAnOpenForm)
{
    TDescribedCompressorModule& m = FModule.Module();
    const float values[] = {15.0f, 75.0f, -10.4f, 4.0f, 2.0f, 6.6f};
    m.SetProgramParameters(0, values);
    m.OnParameterChange = TParameterChangeEvent::Bind<&TDescribedCompressorModule::FormParameterChange>(&m);

    char parent[16] = {};
    FModule.Dispatch(effEditOpen, 0, 0, parent);  // no form: nothing replayed
    TFakeForm form;
    m.FakeForm = &form;
    FModule.Dispatch(effEditOpen, 0, 0, parent);
    ASSERT_EQ(form.Shown.size(), 6u);
    for (VstInt32 i = 0; i < 6; ++i)
    {
        EXPECT_EQ(form.Shown[static_cast<std::size_t>(i)].Index, i);
        EXPECT_EQ(form.Shown[static_cast<std::size_t>(i)].Value, values[i]);
    }
    EXPECT_EQ(m.ParameterValue(2), -10.0f);  // the form's answer is kept
    EXPECT_TRUE(m.Calls.empty());            // the descriptions' own handlers are not run

    form.Shown.clear();
    m.SetFlags(TEffFlags{effFlagsCanReplacing});  // no editor flag: no replay
    FModule.Dispatch(effEditOpen, 0, 0, parent);
    EXPECT_TRUE(form.Shown.empty());
}

// ---- programs ----------------------------------------------------------------------------------------------

TEST_F(TDescribedModuleTest, SwitchingRunsEventsThenHandlersInIndexOrder)
{
    TDescribedCompressorModule& m = FModule.Module();
    const float moderate[] = {20.0f, 80.0f, -15.0f, 8.0f, 2.0f, 8.0f};
    m.SetProgramParameters(3, moderate);
    EXPECT_TRUE(m.Calls.empty());  // writing a program runs no handler
    Host().UpdateDisplayRequests = 0;

    EXPECT_EQ(FModule.Dispatch(effSetProgram, 0, 3), 0);
    const std::vector<std::string> expected = {"Before0", "After3",  "Change0", "Change1",
                                               "Change2", "Change3", "Change4", "Change5"};
    EXPECT_EQ(Handlers(m.Calls), expected);
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(m.Calls[static_cast<std::size_t>(i) + 2].Value, moderate[i]);
    EXPECT_EQ(FModule.Dispatch(effGetProgram), 3);
    EXPECT_EQ(Host().UpdateDisplayRequests, 1);
    EXPECT_TRUE(Host().Automations.empty());
    EXPECT_EQ(m.ParameterValue(3), 8.0f);

    m.Calls.clear();
    for (VstIntPtr p : {VstIntPtr{3}, VstIntPtr{11}, VstIntPtr{-1}, VstIntPtr{INT_MAX} + 1})
        FModule.Dispatch(effSetProgram, 0, p);  // current or invalid: nothing happens
    EXPECT_TRUE(m.Calls.empty());
    EXPECT_EQ(FModule.Dispatch(effGetProgram), 3);
}

TEST_F(TDescribedModuleTest, SetProgramParametersRefusesTooManyValues)
{
    const float seven[] = {1, 2, 3, 4, 5, 6, 7};
    try
    {
        FModule->SetProgramParameters(1, seven);
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Parameter mismatch (7)");
    }
    EXPECT_EQ(FModule->Programs()[1].ParameterValue(0), 0.0f);
    EXPECT_THROW(FModule->Programs()[1].SetParameters(seven), std::invalid_argument);
    const float two[] = {9, 8};
    EXPECT_THROW(FModule->SetProgramParameters(11, two), std::out_of_range);
    FModule->Programs()[1].SetParameters(two);
    EXPECT_EQ(FModule->Programs()[1].ParameterValue(1), 8.0f);
    FModule->Programs()[2].CopyParameters(1);
    EXPECT_EQ(FModule->Programs()[2].ParameterValue(0), 9.0f);
}

TEST_F(TDescribedModuleTest, ProgramNamesToTheHostFitTwentyFourBytes)
{
    TDescribedCompressorModule& m = FModule.Module();
    const std::string fifty(50, 'N');
    m.Programs()[4].SetDisplayName(fifty + "cut");
    EXPECT_EQ(m.Programs()[4].DisplayName(), fifty);

    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(FModule.Dispatch(effGetProgramNameIndexed, 4, 0, buffer), 1);
    EXPECT_EQ(std::string(buffer), std::string(23, 'N'));
    EXPECT_EQ(buffer[24], '#');  // 24 bytes, NUL included, and no more

    FModule.Dispatch(effSetProgram, 0, 4);
    std::memset(buffer, '#', sizeof(buffer));
    FModule.Dispatch(effGetProgramName, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer), std::string(23, 'N'));
    EXPECT_EQ(buffer[24], '#');

    for (VstInt32 p = 0; p < 11; ++p)
    {
        if (p == 4)
            continue;
        EXPECT_EQ(FModule.Text(effGetProgramNameIndexed, p), kProgramNames[p]);
    }
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(FModule.Dispatch(effGetProgramNameIndexed, 11, 0, buffer), 0);
    EXPECT_EQ(FModule.Dispatch(effGetProgramNameIndexed, -1, 0, buffer), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(FModule.Dispatch(effGetProgramNameIndexed, 0, 0, nullptr), 0);
    EXPECT_EQ(FModule.Dispatch(effGetProgramName, 0, 0, nullptr), 0);
}

// The module's texts are 8-bit (µ is byte B5); a host reads them in its own encoding: UTF-8 on Linux,
// the ANSI code page's bytes on Windows. A text at its limit with a two-byte character at the end loses
// that character whole.
TEST_F(TDescribedModuleTest, TextsReachTheHostInItsEncodingCutAtACharactersStart)
{
#ifdef _WIN32
    const std::string micro = "\xB5";
#else
    const std::string micro = "\xC2\xB5";
#endif
    TDescribedCompressorModule& m = FModule.Module();
    const std::string n21(21, 'N'), n22(22, 'N'), a253(253, 'a'), a254(254, 'a');
    struct TCase
    {
        const char* Name;
        std::string Set;  // the module's 8-bit text
        VstInt32 Opcode;
        std::string Expected;  // what the host reads
    };
    const TCase cases[] = {
        {"ParameterName", "Knee \xB5", effGetParamName, "Knee " + micro},
        {"OtherLatin1", "G\xE4in", effGetParamName,
#ifdef _WIN32
         "G\xE4in"},
#else
         "G\xC3\xA4in"},
#endif
        {"LabelFitsTheGuard", a253 + "\xB5", effGetParamLabel, a253 + micro},
        {"LabelAtTheGuard", a254 + "\xB5", effGetParamLabel,
#ifdef _WIN32
         a254 + micro},
#else
         a254},
#endif
        {"ProgramNameFits", n21 + "\xB5", effGetProgramNameIndexed, n21 + micro},
        {"ProgramNameAtTheLimit", n22 + "\xB5", effGetProgramNameIndexed,
#ifdef _WIN32
         n22 + micro},
#else
         n22},
#endif
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        if (c.Opcode == effGetParamName)
            m.ParameterProperties()[4].SetDisplayName(c.Set);
        else if (c.Opcode == effGetParamLabel)
            m.ParameterProperties()[3].SetUnits(c.Set);
        else
            m.Programs()[4].SetDisplayName(c.Set);
        char buffer[300];
        std::memset(buffer, '#', sizeof(buffer));
        const VstInt32 index = c.Opcode == effGetParamLabel ? 3 : 4;  // the parameter or program set above
        FModule.Dispatch(c.Opcode, index, 0, buffer);
        EXPECT_EQ(std::string(buffer), c.Expected);
        EXPECT_EQ(buffer[c.Expected.size() + 1], '#');
    }
    // Eight characters with TruncateStrings, then at most eight bytes: "Knee " and one µ of three.
    m.ParameterProperties()[4].SetDisplayName("Knee \xB5\xB5\xB5");
    m.SetTruncateStrings(true);
#ifdef _WIN32
    EXPECT_EQ(FModule.Text(effGetParamName, 4), "Knee \xB5\xB5\xB5");
#else
    EXPECT_EQ(FModule.Text(effGetParamName, 4), "Knee " + micro);
#endif
}

TEST_F(TDescribedModuleTest, SetProgramNameReadsAtMostFiftyBytes)
{
    TDescribedCompressorModule& m = FModule.Module();
    Host().UpdateDisplayRequests = 0;
    // Exactly 50 bytes and no terminator: reading one more would leave the allocation.
    auto unterminated = std::make_unique<char[]>(50);
    std::memset(unterminated.get(), 'x', 50);
    EXPECT_EQ(FModule.Dispatch(effSetProgramName, 0, 0, unterminated.get()), 0);
    EXPECT_EQ(m.CurrentProgramName(), std::string(50, 'x'));
    EXPECT_EQ(Host().UpdateDisplayRequests, 1);

    std::string sixty(60, 'y');
    FModule.Dispatch(effSetProgramName, 0, 0, sixty.data());
    EXPECT_EQ(m.CurrentProgramName(), std::string(50, 'y'));
    EXPECT_EQ(FModule.Dispatch(effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(m.CurrentProgramName(), std::string(50, 'y'));
}

TEST_F(TDescribedModuleTest, LoadBankAndProgramCompareTheIdentifier)
{
    TDescribedCompressorModule& m = FModule.Module();
    std::vector<VstInt32> seen;
    auto record = [&seen](TCustomVSTModule*, const TVstPatchChunkInfo& info) { seen.push_back(info.PluginUniqueID); };
    m.OnBeginLoadBank = TPatchChunkInfoEvent::FromCallable(&record);
    TVstPatchChunkInfo info{};
    info.PluginUniqueID = FModule.Effect()->UniqueID;
    EXPECT_EQ(FModule.Dispatch(effBeginLoadBank, 0, 0, &info), 1);
    EXPECT_EQ(FModule.Dispatch(effBeginLoadProgram, 0, 0, &info), 1);
    info.PluginUniqueID = FourCharCode('K', 'R', 'P', '9');
    EXPECT_EQ(FModule.Dispatch(effBeginLoadBank, 0, 0, &info), -1);
    EXPECT_EQ(FModule.Dispatch(effBeginLoadProgram, 0, 0, &info), -1);
    EXPECT_EQ(FModule.Dispatch(effBeginLoadBank, 0, 0, nullptr), 0);
    EXPECT_EQ(seen.size(), 2u);

    EXPECT_EQ(FModule.Dispatch(effBeginSetProgram), 0);
    int begun = 0;
    auto count = [&begun](TCustomVSTModule*) { ++begun; };
    m.OnBeginSetProgram = TNotifyEvent::FromCallable(&count);
    EXPECT_EQ(FModule.Dispatch(effBeginSetProgram), 1);
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(FModule.Dispatch(effGetNumProgramCategories), 1);
}

// ---- count changes and chunk mode -----------------------------------------------------------------------

class TBareModule : public TVSTModule
{};

class TModuleCountTest : public ::testing::Test
{
protected:
    void SetUp() override { TFakeHost::Reset(); }
    TModuleHandle<TBareModule> FModule;
};

TEST_F(TModuleCountTest, CountChangesReachTheModule)
{
    using TModule = TVSTModuleWithPrograms;
    struct TStep
    {
        const char* Name;
        void (*Do)(TModule&);
        VstInt32 NumParams, NumPrograms, Current;
        std::vector<VstInt32> ProgramSizes;
    };
    const TStep steps[] = {
        {"FirstDescription", [](TModule& m) { m.ParameterProperties().Add(); }, 1, 0, -1, {}},
        {"SecondDescription", [](TModule& m) { m.ParameterProperties().Add(); }, 2, 0, -1, {}},
        {"FirstProgramBecomesCurrent", [](TModule& m) { m.Programs().Add(); }, 2, 1, 0, {2}},
        {"SecondProgram", [](TModule& m) { m.Programs().Add(); }, 2, 2, 0, {2, 2}},
        {"DescriptionGrowsEveryProgram", [](TModule& m) { m.ParameterProperties().Add(); }, 3, 2, 0, {3, 3}},
        {"DescriptionRemovedShrinksEveryProgram",
         [](TModule& m) { m.ParameterProperties().Delete(0); },
         2,
         2,
         0,
         {2, 2}},
        {"InChunkModeTheArraysStay",
         [](TModule& m) {
             m.SetFlags(TEffFlags{effFlagsCanReplacing, effFlagsProgramChunks});
             m.ParameterProperties().Add();
         },
         3,
         2,
         0,
         {2, 2}},
        {"OutOfChunkModeTheyGrowAgain",
         [](TModule& m) {
             m.SetFlags(TEffFlags{effFlagsCanReplacing});
             m.ParameterProperties().Add();
         },
         4,
         2,
         0,
         {4, 4}},
        {"CurrentProgramRemoved",
         [](TModule& m) {
             m.SetCurrentProgram(1);
             m.Programs().Delete(1);
         },
         4,
         1,
         0,
         {4}},
        {"LastProgramRemoved", [](TModule& m) { m.Programs().Delete(0); }, 4, 0, -1, {}},
    };
    for (const TStep& s : steps)
    {
        SCOPED_TRACE(s.Name);
        s.Do(FModule.Module());
        EXPECT_EQ(FModule.Effect()->numParams, s.NumParams);
        EXPECT_EQ(FModule.Effect()->numPrograms, s.NumPrograms);
        EXPECT_EQ(FModule->CurrentProgram(), s.Current);
        std::vector<VstInt32> sizes;
        for (VstInt32 p = 0; p < FModule->Programs().Count(); ++p)
            sizes.push_back(FModule->Programs()[p].ParameterCount());
        EXPECT_EQ(sizes, s.ProgramSizes);
    }
    // Without programs the module's own slots hold every parameter.
    FModule->SetParameterValue(3, 2.5f);
    EXPECT_EQ(FModule->ParameterValue(3), 2.5f);
}

TEST_F(TDescribedModuleTest, ChunkModeSwitchedOnLaterIgnoresProgramWrites)
{
    TDescribedCompressorModule& m = FModule.Module();
    struct TPath
    {
        const char* Name;
        void (*Write)(TDescribedCompressorModule&);  // 7 into slot 2 of program 1
    };
    const TPath paths[] = {
        {"ProgramValue", [](TDescribedCompressorModule& d) { d.Programs()[1].SetParameterValue(2, 7.0f); }},
        {"ProgramParameters",
         [](TDescribedCompressorModule& d) {
             const float values[] = {0.0f, 0.0f, 7.0f};
             d.Programs()[1].SetParameters(values);
         }},
        {"ModuleProgramParameters",
         [](TDescribedCompressorModule& d) {
             const float values[] = {0.0f, 0.0f, 7.0f};
             d.SetProgramParameters(1, values);
         }},
        {"CopyParameters", [](TDescribedCompressorModule& d) { d.Programs()[1].CopyParameters(4); }},
        {"Assign", [](TDescribedCompressorModule& d) { d.Programs()[1].Assign(d.Programs()[4]); }},
    };
    const TEffFlags normal = m.Flags();
    TEffFlags chunks = normal;
    chunks.Bits |= 1 << effFlagsProgramChunks;
    for (const TPath& p : paths)
    {
        SCOPED_TRACE(p.Name);
        m.SetFlags(normal);
        m.Programs()[4].SetParameterValue(2, 7.0f);  // the source of the copying paths
        m.Programs()[1].SetParameterValue(2, 0.0f);
        m.SetFlags(chunks);
        p.Write(m);
        EXPECT_EQ(m.Programs()[1].ParameterValue(2), 0.0f);
        m.SetFlags(normal);
        p.Write(m);
        EXPECT_EQ(m.Programs()[1].ParameterValue(2), 7.0f);
    }
}

// ---- bad input on every parameter path ---------------------------------------------------------------------

TEST_F(TDescribedModuleTest, InvalidParameterIndicesOnEveryPath)
{
    TDescribedCompressorModule& m = FModule.Module();
    int sizeFailures = 0;
    auto count = [&sizeFailures](TCustomVSTModule*) { ++sizeFailures; };
    m.OnParameterSizeFailed = TNotifyEvent::FromCallable(&count);
    for (VstInt32 i = 0; i < 6; ++i)
        m.Programs()[0].SetParameterValue(i, 1.0f);
    m.Calls.clear();
    Host().Automations.clear();

    int expectedFailures = 0;
    for (VstInt32 index : {-1, 6, 7, INT_MAX, INT_MIN})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(FModule.GetParameter(index), 0.0f);
        FModule.SetParameter(index, 0.5f);
        EXPECT_EQ(sizeFailures, ++expectedFailures);
        m.SetParameterValue(index, 3.0f);  // silently nothing
        EXPECT_EQ(m.ParameterValue(index), 0.0f);
        EXPECT_EQ(FModule.Text(effGetParamName, index), "undefined");
        EXPECT_EQ(FModule.Text(effGetParamLabel, index), "undefined");
        EXPECT_EQ(FModule.Text(effGetParamDisplay, index), "undefined");
        TVstParameterProperties p{};
        EXPECT_EQ(FModule.Dispatch(effGetParameterProperties, index, 0, &p), 0);
        std::string text = "5";
        EXPECT_EQ(FModule.Dispatch(effString2Parameter, index, 0, text.data()), 0);
        EXPECT_THROW(m.StringToParameter(index, "5"), std::out_of_range);
        EXPECT_THROW(m.StoreParameterValue(index, 5.0f), std::out_of_range);
    }
    EXPECT_EQ(FModule.Dispatch(effString2Parameter, 2, 0, nullptr), 0);
    for (VstInt32 i = 0; i < 6; ++i)
        EXPECT_EQ(m.ParameterValue(i), 1.0f) << i;
    EXPECT_TRUE(m.Calls.empty());
    EXPECT_TRUE(Host().Automations.empty());
    // Null buffers for texts write nothing and fail nothing.
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
        EXPECT_EQ(FModule.Dispatch(opcode, 0, 0, nullptr), 0);
}

}  // namespace
