// Shared pieces of the parameter-layer tests: the fake host (support/KSQ_FakeHost.h), a handle that
// creates a module the way the entry point does and closes it as a host does, and a test
// module whose stored description is built like the plug-in's (six parameters, three categories,
// eleven programs, handlers bound by name) with handlers that log their calls.
#pragma once

#include "module/KSQ_VSTModule.h"
#include "support/KSQ_FakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KSQ_ParamsTest {

using KSQ_Test::FakeHostCallback;
using KSQ_Test::TAutomation;
using KSQ_Test::TFakeHost;

/** A module created through VstModuleMain (as the entry point does) and closed with effClose. */
template <class T>
class TModuleHandle
{
public:
    TModuleHandle() : FEffect(VstModuleMain(&FakeHostCallback, &CreateModule<T>)) {}
    ~TModuleHandle()
    {
        if (FEffect != nullptr)
            FEffect->Dispatcher(FEffect, effClose, 0, 0, nullptr, 0.0f);
    }
    TModuleHandle(const TModuleHandle&) = delete;
    TModuleHandle& operator=(const TModuleHandle&) = delete;

    TVSTEffect* Effect() const noexcept { return FEffect; }
    T& Module() const { return *static_cast<T*>(static_cast<TBasicVSTModule*>(FEffect->User)); }
    T* operator->() const { return &Module(); }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const
    {
        return FEffect->Dispatcher(FEffect, opcode, index, value, ptr, opt);
    }
    float GetParameter(VstInt32 index) const { return FEffect->GetParameter(FEffect, index); }
    void SetParameter(VstInt32 index, float value) const { FEffect->SetParameter(FEffect, index, value); }
    /** A text request into a 256-byte buffer preset with '#', so writes past the text show. */
    std::string Text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, float opt = 0.0f) const
    {
        char buffer[256];
        std::memset(buffer, '#', sizeof(buffer));
        Dispatch(opcode, index, value, buffer, opt);
        return std::string(buffer, strnlen(buffer, sizeof(buffer)));
    }

private:
    TVSTEffect* FEffect;
};

// ---- a module described like the plug-in -------------------------------------------------------------

/** One handler call as the test module logs it. */
struct THandlerCall
{
    std::string Handler;
    VstInt32 Index;
    float Value;
};

/** Stands in for an editor form: it shows what the module replays into it and rounds each value to
    what its controls can show, which the module keeps. */
struct TFakeForm
{
    std::vector<THandlerCall> Shown;
    void Show(VstInt32 index, float& value)
    {
        Shown.push_back({"Form", index, value});
        value = std::round(value);
    }
};

/** Six parameters, three categories and eleven programs as the plug-in describes them; handlers log. */
class TDescribedCompressorModule : public TVSTModule
{
public:
    std::vector<THandlerCall> Calls;
    int Created = 0;
    TFakeForm* FakeForm = nullptr;

    bool EditorFormExists() const noexcept override { return FakeForm != nullptr; }
    /** The module-wide handler an editor would bind: it forwards to the open form. */
    void FormParameterChange(TCustomVSTModule*, VstInt32 index, float& value)
    {
        if (FakeForm != nullptr)
            FakeForm->Show(index, value);
    }

    void VSTModuleCreate(TCustomVSTModule*) { ++Created; }
    void ParameterChange(TCustomVSTModule*, VstInt32 index, float& value) { Calls.push_back({"Change", index, value}); }
    void ModuleParameterChange(TCustomVSTModule*, VstInt32 index, float& value)
    {
        Calls.push_back({"Module", index, value});
    }
    void BeforeProgramChange(TCustomVSTModule*) { Calls.push_back({"Before", CurrentProgram(), 0.0f}); }
    void AfterProgramChange(TCustomVSTModule*) { Calls.push_back({"After", CurrentProgram(), 0.0f}); }
    void TimeDisplay(TCustomVSTModule*, VstInt32, std::string& text) { text = "t" + text; }
    void TimeLabel(TCustomVSTModule*, VstInt32, std::string& text) { text += "!"; }
    void Process(float**, float**, VstInt32) {}

    /** Module-wide change handler is bound only when a test asks for it. */
    void BindModuleHandler()
    {
        OnParameterChange = TParameterChangeEvent::Bind<&TDescribedCompressorModule::ModuleParameterChange>(this);
    }
};

/** The plug-in's six parameter rows, as the description of TDescribedCompressorModule holds them. */
struct TParameterRow
{
    const char* Name;
    const char* ShortLabel;
    const char* Units;
    const char* Category;
    bool Logarithmic;
    double CurveFactor, Min, Max;
    bool Parser;
};

inline constexpr TParameterRow kParameterRows[] = {
    {"Attack", "Attack", "ms", "Time Constants", true, 100000, 0.01, 500, false},
    {"Release", "Release", "ms", "Time Constants", true, 100000, 0.05, 2000, false},
    {"Threshold", "Thresho", "dB", "Characteristic", false, 1, -40, 10, true},
    {"Ratio", "Ratio", "", "Characteristic", true, 10000, 0.01, 100, true},
    {"Knee", "Knee", "dB", "Characteristic", false, 1, 0, 10, true},
    {"Output Gain", "Gain", "dB", "Characteristic", false, 1, 0, 40, true},
};

inline constexpr const char* kProgramNames[] = {
    "Default",          "Soft Compression",  "Light Compression", "Moderate Compression", "Independent", "Pumpkin",
    "More Compression", "Heavy Compression", "Percussive",        "Difference",           "Potentials",
};

/** The description of one parameter row, in the plug-in's property order (Curve before Min/Max). */
inline TStoredItem ParameterItem(const TParameterRow& r, bool timeHandlers)
{
    TStoredItem item{
        {"Curve", Ident(r.Logarithmic ? "ctLogarithmic" : "ctLinear")},
        {"CurveFactor", r.CurveFactor},
        {"Category", r.Category},
        {"DisplayName", r.Name},
        {"Flags",
         Set({"ppfParameterUsesFloatStep", "ppfParameterSupportsDisplayIndex", "ppfParameterSupportsDisplayCategory"})},
        {"Min", r.Min},
        {"Max", r.Max},
        {"ReportVST2Properties", true},
        {"ShortLabel", r.ShortLabel},
        {"Units", r.Units},
        {"UseDefaultString2ParameterHandler", r.Parser},
        {"OnParameterChange", Handler("ParameterChange")},
    };
    if (timeHandlers)
    {
        item.Properties.push_back({"OnCustomParameterDisplay", Handler("TimeDisplay")});
        item.Properties.push_back({"OnCustomParameterLabel", Handler("TimeLabel")});
    }
    return item;
}

inline const TStoredDescription& DescribedCompressorDescription()
{
    static const TStoredDescription description = [] {
        TStoredValue parameters = Items({});
        for (std::size_t i = 0; i < std::size(kParameterRows); ++i)
            parameters.Items.push_back(ParameterItem(kParameterRows[i], i < 2));
        TStoredValue programs = Items({});
        for (const char* name : kProgramNames)
            programs.Items.push_back(TStoredItem{{"DisplayName", name}});
        using T = TDescribedCompressorModule;
        return TStoredDescription{"TDescribedCompressorModule",
                                  {
                                      {"OldCreateOrder", true},
                                      {"Flags", Set({"effFlagsHasEditor", "effFlagsCanReplacing"})},
                                      {"EffectName", "Described Compressor"},
                                      {"PlugCategory", Ident("vpcEffect")},
                                      {"UniqueID", "KRPT"},
                                      {"ParameterProperties", parameters},
                                      {"ParameterCategories", Items({{{"DisplayName", "Time Constants"}},
                                                                     {{"DisplayName", "Characteristic"}},
                                                                     {{"DisplayName", "Mode"}}})},
                                      {"Programs", programs},
                                      {"CurrentProgramName", "Default"},
                                      {"OnCreate", Handler("VSTModuleCreate")},
                                      {"OnBeforeProgramChange", Handler("BeforeProgramChange")},
                                      {"OnAfterProgramChange", Handler("AfterProgramChange")},
                                      {"OnProcess", Handler("Process")},
                                  },
                                  {
                                      KSQ_PUBLISHED_METHOD(T, VSTModuleCreate),
                                      KSQ_PUBLISHED_METHOD(T, ParameterChange),
                                      KSQ_PUBLISHED_METHOD(T, BeforeProgramChange),
                                      KSQ_PUBLISHED_METHOD(T, AfterProgramChange),
                                      KSQ_PUBLISHED_METHOD(T, TimeDisplay),
                                      KSQ_PUBLISHED_METHOD(T, TimeLabel),
                                      KSQ_PUBLISHED_METHOD(T, Process),
                                  }};
    }();
    return description;
}

/** Fixture: a fresh fake host and one described module. */
class TDescribedModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { TFakeHost::Reset(); }
    TFakeHost& Host() { return TFakeHost::Instance(); }
    TModuleHandle<TDescribedCompressorModule> FModule;
};

}  // namespace KSQ_ParamsTest
