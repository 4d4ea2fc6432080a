#include "plugin/VeltrasonicCompressorDM.h"

#include "dsp/KSQ_Approximations.h"
#include "plugin/KSQ_Version.h"
#include "platform/KSQ_Assertions.h"
#include "platform/KSQ_Application.h"
#include "platform/KSQ_Resources.h"
#include "platform/KSQ_StoredDescription.h"
#include "platform/KSQ_WindowBackend.h"
#include "plugin/VeltrasonicCompressorEditorBinding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>

namespace {
using TModule = TVeltrasonicCompressorDataModule;

// One parameter description as stored, made from its row of the parameter table (onLabel empty: the
// unit text is fixed, no label handler). Every parameter shares the flags, steps and automation settings;
// `Curve` comes before `CurveFactor`, `Min` and `Max`, because switching to the logarithmic curve while
// Min is not 0 would replace the curve factor by Max / Min (50000 for Attack, 40000 for Release): with
// this order the factors stay as given and the factory presets map to their intended times.
TStoredItem Parameter(const char* name, const char* shortLabel, const char* units, const char* category,
                      const char* curve, double curveFactor, double min, double max, int minInteger, int maxInteger,
                      int largeStepInteger, bool textParser, const char* onChange, const char* onDisplay,
                      const char* onLabel)
{
    TStoredItem item{
        {"DisplayName", name},
        {"ShortLabel", shortLabel},
        {"Units", units},
        {"Category", category},
        {"Curve", Ident(curve)},
        {"CurveFactor", curveFactor},
        {"Min", min},
        {"Max", max},
        {"Flags",
         Set({"ppfParameterUsesFloatStep", "ppfParameterSupportsDisplayIndex", "ppfParameterSupportsDisplayCategory"})},
        {"ReportVST2Properties", true},
        {"StepFloat", 1.0},
        {"SmallStepFloat", 0.5},
        {"LargeStepFloat", 2.0},
        {"CanBeAutomated", true},
        {"MinInteger", minInteger},
        {"MaxInteger", maxInteger},
        {"StepInteger", 1},
        {"LargeStepInteger", largeStepInteger},
        {"SmoothingFactor", 0.0},
        {"UseDefaultString2ParameterHandler", textParser},
        {"OnParameterChange", Handler(onChange)},
        {"OnCustomParameterDisplay", Handler(onDisplay)},
    };
    if (onLabel[0] != '\0')
        item.Properties.push_back({"OnCustomParameterLabel", Handler(onLabel)});
    return item;
}

#define KSQ_COMPRESSOR_PARAMETER_ROW(Member, StartupValue, Name, ShortLabel, Units, Category, Curve, CurveFactor, Min, \
                                     Max, MinInteger, MaxInteger, LargeStepInteger, TextEntry, OnChange, OnDisplay,    \
                                     ...)                                                                              \
    Parameter(Name, ShortLabel, Units, Category, #Curve, CurveFactor, Min, Max, MinInteger, MaxInteger,                \
              LargeStepInteger, TextEntry, #OnChange, #OnDisplay, #__VA_ARGS__),

TStoredItem Named(const char* name)
{
    return TStoredItem{{"DisplayName", name}};
}

/** "Default" (program 0), then the factory programs' names. */
TStoredValue ProgramNames()
{
    TStoredValue programs = Items({Named("Default")});
    for (const VeltrasonicCompressorParameters::TFactoryProgram& program : TModule::kProgramTable)
        programs.Items.push_back(Named(program.Name));
    return programs;
}

// The module's own handlers, each named once: the published table is made from this list and from the
// parameter rows' handlers, and the description names one of these through On(), which takes only a
// member of the list.
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_COMPRESSOR_MODULE_HANDLERS(X)                                                                       \
    X(VSTModuleCreate) X(VSTModuleDestroy) X(VSTModuleOpen) X(VSTModuleClose) X(VSTModuleSampleRateChange)    \
    X(VSTModuleProcess32Mono) X(VSTModuleProcess64Mono) X(VSTModuleProcess32Stereo) X(VSTModuleProcess64Stereo) \
    X(VSTModuleProcess32Accumulating)
// clang-format on

#define KSQ_COMPRESSOR_HANDLER_MEMBER(Method) Method,
enum class TModuleHandler
{
    KSQ_COMPRESSOR_MODULE_HANDLERS(KSQ_COMPRESSOR_HANDLER_MEMBER)
};
#undef KSQ_COMPRESSOR_HANDLER_MEMBER

#define KSQ_COMPRESSOR_HANDLER_NAME(Method) #Method,
constexpr const char* kModuleHandlerNames[] = {KSQ_COMPRESSOR_MODULE_HANDLERS(KSQ_COMPRESSOR_HANDLER_NAME)};
#undef KSQ_COMPRESSOR_HANDLER_NAME

TStoredValue On(TModuleHandler handler)
{
    return Handler(kModuleHandlerNames[static_cast<int>(handler)]);
}

#define KSQ_COMPRESSOR_PUBLISH_MODULE_HANDLER(Method) KSQ_PUBLISHED_METHOD(TModule, Method),
#define KSQ_COMPRESSOR_PUBLISH_PARAMETER_HANDLERS(Member, StartupValue, Name, ShortLabel, Units, Category, Curve,  \
                                                  CurveFactor, Min, Max, MinInteger, MaxInteger, LargeStepInteger, \
                                                  TextEntry, OnChange, OnDisplay, ...)                             \
    KSQ_PUBLISHED_METHOD(TModule, OnChange), KSQ_PUBLISHED_METHOD(TModule, OnDisplay),                             \
        __VA_OPT__(KSQ_PUBLISHED_METHOD(TModule, __VA_ARGS__), )

/** The module's handlers and every handler a parameter row names, each name once (rows may share one,
    as Attack and Release share the time texts). */
std::vector<TPublishedMethod> PublishedMethods()
{
    const TPublishedMethod all[] = {KSQ_COMPRESSOR_MODULE_HANDLERS(KSQ_COMPRESSOR_PUBLISH_MODULE_HANDLER)
                                        KSQ_COMPRESSOR_PARAMETERS(KSQ_COMPRESSOR_PUBLISH_PARAMETER_HANDLERS)};
    std::vector<TPublishedMethod> methods;
    for (const TPublishedMethod& method : all)
        if (std::none_of(methods.begin(), methods.end(),
                         [&method](const TPublishedMethod& m) { return m.Name == method.Name; }))
            methods.push_back(method);
    return methods;
}

// The module's stored description, applied in this order through the module's setters when a module is
// created; the handlers it names are the published ones.
const TStoredDescription& VeltrasonicCompressorDescription()
{
    static const TStoredDescription description{
        "TVeltrasonicCompressorDataModule",
        {
            {"OldCreateOrder", true},
            {"Flags", Set({"effFlagsHasEditor", "effFlagsCanReplacing"})},
            {"Version", KSQ_VERSION_STRING},
            {"VersionMajor", KSQ_VERSION_MAJOR},
            {"VersionMinor", KSQ_VERSION_MINOR},
            {"VersionRelease", KSQ_VERSION_PATCH},
            {"EffectName", "Veltrasonic Compressor"},
            {"ProductName", "KSQ Dynamic Examples"},
            {"VendorName", "Marrow ASIO & VST Project"},
            {"PlugCategory", Ident("vpcEffect")},
            {"SampleRate", 44100.0},
            {"CurrentProgramName", "Default"},
            {"IORatio", 1.0},
            {"UniqueID", "KRPC"},  // the entry point replaces the last character per build
            {"ShellPlugins", Items({})},
            {"ParameterProperties", Items({KSQ_COMPRESSOR_PARAMETERS(KSQ_COMPRESSOR_PARAMETER_ROW)})},
            {"ParameterCategories", Items({Named("Time Constants"), Named("Characteristic"), Named("Mode")})},
            {"Programs", ProgramNames()},
            {"OnCreate", On(TModuleHandler::VSTModuleCreate)},
            {"OnDestroy", On(TModuleHandler::VSTModuleDestroy)},
            {"OnOpen", On(TModuleHandler::VSTModuleOpen)},
            {"OnClose", On(TModuleHandler::VSTModuleClose)},
            // Replaced at open by the handlers of the build's channel count (ChooseProcessHandlers).
            {"OnProcess", On(TModuleHandler::VSTModuleProcess32Accumulating)},
            {"OnProcessReplacing", On(TModuleHandler::VSTModuleProcess32Mono)},
            {"OnProcessDoubleReplacing", On(TModuleHandler::VSTModuleProcess64Stereo)},
            {"OnSampleRateChange", On(TModuleHandler::VSTModuleSampleRateChange)},
        },
        PublishedMethods(),
    };
    return description;
}

/** x rounded to two decimals, halves away from zero (NaN and infinities pass). */
double RoundToTwoDecimals(double x)
{
    return std::round(x * 100.0) / 100.0;
}

std::uint32_t ReadBigEndian32(const unsigned char* p) noexcept
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// fxProgram layout (big-endian): chunk magic, byte size, fx magic ("FxCk"), version, plug-in id, plug-in
// version, parameter count, 28 bytes of name, then one Single per parameter.
constexpr std::size_t kFxpHeaderBytes = 56;
constexpr std::size_t kFxpMagicTestOffset = 9;  // the "x" of "FxCk"; a chunk file ("FPCh") has "P" there
constexpr std::size_t kFxpCountOffset = 24;
constexpr std::size_t kFxpNameOffset = 28;
constexpr std::size_t kFxpNameBytes = 28;
}  // namespace

KSQ_REGISTER_STORED_DESCRIPTION(VeltrasonicCompressorDescription);

// ---------------------------------------------------------------------------------------------------------
// Construction

TVeltrasonicCompressorDataModule::TVeltrasonicCompressorDataModule() = default;

TVeltrasonicCompressorDataModule::~TVeltrasonicCompressorDataModule() = default;

void TVeltrasonicCompressorDataModule::VSTModuleCreate(TCustomVSTModule*)
{
    // The flag and the editor agree: a build that cannot embed one announces none, since a host that sees
    // the flag sizes a window by effEditGetRect, which would answer 0.
    if (!EditorEmbeddingSupported())
        SetFlags(Flags().Exclude(effFlagsHasEditor));
    FAddPrograms = EnumerateResourceIds("FXP");
    // Every preset gets the program of its own number; the description's programs stay in front.
    VstInt32 last = numPrograms() - 1;
    for (int id : FAddPrograms)
        if (id > last)
            last = id;
    while (numPrograms() <= last)
        Programs().Add();
    // Programs the open sequence does not fill (the description's "Default", and any a host selects
    // before effOpen) start from the start-up values instead of zeros (a ratio of 0 silences the output).
    for (VstInt32 p = 0; p < numPrograms(); ++p)
        SetProgramParameters(p, kStartupValues);
}

void TVeltrasonicCompressorDataModule::VSTModuleDestroy(TCustomVSTModule*)
{
    FAddPrograms.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Open and close

void TVeltrasonicCompressorDataModule::VSTModuleOpen(TCustomVSTModule*)
{
    KSQ_ASSERT(numInputs() == numOutputs());
    KSQ_ASSERT(numInputs() >= 1);
    // Compressor, high-pass, resamplers at the host rate, waveshaper coefficients; high-pass and
    // compressor at twice the host rate.
    FSignalPath.Open(numInputs(), SampleRate());
    ChooseProcessHandlers();
    // Only where a window back-end can embed the editor in a host's window (elsewhere the flag is cleared
    // at creation and hosts show their own parameter view).
    BindVeltrasonicCompressorEditor(*this);

    // Each value reaches its change handler (and so the compressor); the host hears nothing, since no
    // user changed anything (hosts would record automation, or mark the project as changed).
    for (VstInt32 i = 0; i < kParameterCount; ++i)
        StoreParameterValue(i, kStartupValues[i]);
    // Straight into the programs, no handler runs.
    for (std::size_t p = 0; p < std::size(kProgramTable); ++p)
        SetProgramParameters(static_cast<VstInt32>(p) + 1, kProgramTable[p].Values);
    for (int id : FAddPrograms)
        if (const std::optional<TResourceEntry> resource = LookupResource("FXP", id))
        {
            TReadOnlyMemoryStream stream = ResourceStream(*resource);
            try
            {
                LoadFxpProgram(stream, id);
            }
            catch (const std::runtime_error& e)
            {
                // A damaged preset is reported and refused; the other presets still load. (A preset with
                // more parameters than the plug-in fails its assertion, a logic error, and stops the open.)
                TApplication::Instance().HandleException(std::make_exception_ptr(
                    std::runtime_error("Preset resource " + std::to_string(id) + ": " + e.what())));
            }
        }
}

void TVeltrasonicCompressorDataModule::VSTModuleClose(TCustomVSTModule*)
{
    FSignalPath.Close();
}

void TVeltrasonicCompressorDataModule::ChooseProcessHandlers()
{
    using TSelf = TVeltrasonicCompressorDataModule;
    switch (numInputs())
    {
    case 1:
        SetOnProcessReplacing(TProcessAudioEvent::Bind<&TSelf::VSTModuleProcess32Mono>(this));
        SetOnProcessDoubleReplacing(TProcessDoubleEvent::Bind<&TSelf::VSTModuleProcess64Mono>(this));
        break;
    case 2:
        SetOnProcessReplacing(TProcessAudioEvent::Bind<&TSelf::VSTModuleProcess32Stereo>(this));
        SetOnProcessDoubleReplacing(TProcessDoubleEvent::Bind<&TSelf::VSTModuleProcess64Stereo>(this));
        break;
    default: throw std::runtime_error("Unsupported Channel!");
    }
    // The accumulating entry adds the replacing handler's result into the host's outputs.
    SetOnProcess(TProcessAudioEvent::Bind<&TSelf::VSTModuleProcess32Accumulating>(this));
}

void TVeltrasonicCompressorDataModule::VSTModuleSampleRateChange(TCustomVSTModule*, float SampleRate)
{
    if (std::fabs(SampleRate) == 0.0f)
        return;
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.SetSampleRate(SampleRate);
}

// ---------------------------------------------------------------------------------------------------------
// Processing

// The four block handlers, the only ones that run the signal path's block routines, are the unit's
// VeltrasonicCompressorDMProcessing.cpp: a binary whose module never processes (the LV2 UI's text module)
// links VeltrasonicCompressorDMSilent.cpp in its place and so carries none of those routines.

void TVeltrasonicCompressorDataModule::VSTModuleProcess32Accumulating(float** Inputs, float** Outputs,
                                                                      VstInt32 SampleFrames)
{
    // The replacing handler takes the lock once per scratch chunk.
    AccumulateThroughScratch(OnProcessReplacing(), Inputs, Outputs, SampleFrames);
}

// ---------------------------------------------------------------------------------------------------------
// Parameter changes

template <typename TSetter>
bool TVeltrasonicCompressorDataModule::SetCompressor(VstInt32 index, TSetter setter)
{
    TLightweightSoftKneeCompressor* compressor = FSignalPath.Compressor();
    if (compressor == nullptr)
        return false;  // not open: the open sequence applies the start-up values
    TCriticalSectionGuard guard(FCriticalSection);
    setter(*compressor, static_cast<double>(ParameterValue(index)));
    return true;
}

void TVeltrasonicCompressorDataModule::MarkEditorPending(VstInt32 index) noexcept
{
    if (index >= 0 && index < 32)
        FEditorPending.fetch_or(std::uint32_t{1} << index, std::memory_order_release);
}

void TVeltrasonicCompressorDataModule::ParameterAttackChange(TCustomVSTModule*, VstInt32 Index, float&)
{
    SetCompressor(Index, [](TLightweightSoftKneeCompressor& c, double v) { c.SetAttack(v); });
    MarkEditorPending(Index);
}

void TVeltrasonicCompressorDataModule::ParameterReleaseChange(TCustomVSTModule*, VstInt32 Index, float&)
{
    SetCompressor(Index, [](TLightweightSoftKneeCompressor& c, double v) { c.SetRelease(v); });
    MarkEditorPending(Index);
}

void TVeltrasonicCompressorDataModule::ParameterThresholdChange(TCustomVSTModule*, VstInt32 Index, float&)
{
    SetCompressor(Index, [](TLightweightSoftKneeCompressor& c, double v) { c.SetThreshold_dB(v); });
    MarkEditorPending(Index);
}

void TVeltrasonicCompressorDataModule::ParameterRatioChange(TCustomVSTModule*, VstInt32 Index, float&)
{
    SetCompressor(Index, [](TLightweightSoftKneeCompressor& c, double v) { c.SetRatio(v); });
    MarkEditorPending(Index);
}

void TVeltrasonicCompressorDataModule::ParameterKneeChange(TCustomVSTModule*, VstInt32 Index, float&)
{
    SetCompressor(Index, [](TLightweightSoftKneeCompressor& c, double v) { c.SetKnee_dB(v); });
    MarkEditorPending(Index);
}

void TVeltrasonicCompressorDataModule::ParameterMakeUpGainChange(TCustomVSTModule*, VstInt32 Index, float&)
{
    double published = 0.0;
    if (SetCompressor(Index, [&published](TLightweightSoftKneeCompressor& c, double v) {
            c.SetMakeUpGain_dB(v);
            published = c.MakeUpGain_dB();
        }))
        FMakeUpGain_dB.store(static_cast<float>(published), std::memory_order_relaxed);
    MarkEditorPending(Index);
}

// ---------------------------------------------------------------------------------------------------------
// Texts

void TVeltrasonicCompressorDataModule::ValueDisplay(VstInt32 index, std::string& text) const
{
    text = FloatToStrGeneral(RoundToTwoDecimals(ParameterValue(index)), 3);
}

void TVeltrasonicCompressorDataModule::ParameterTimeDisplay(TCustomVSTModule*, VstInt32 Index, std::string& PreDefined)
{
    const float v = ParameterValue(Index);
    double shown = v;
    if (!(v >= 1.0f))  // also NaN
        shown = static_cast<double>(v) * 1000.0;
    else if (v >= 1000.0f)
        shown = static_cast<double>(v) * 0.001;
    PreDefined = FloatToStrGeneral(RoundToTwoDecimals(shown), 3);
}

void TVeltrasonicCompressorDataModule::ParameterThresholdDisplay(TCustomVSTModule*, VstInt32 Index,
                                                                 std::string& PreDefined)
{
    ValueDisplay(Index, PreDefined);
}

void TVeltrasonicCompressorDataModule::ParameterRatioDisplay(TCustomVSTModule*, VstInt32 Index, std::string& PreDefined)
{
    ValueDisplay(Index, PreDefined);
}

void TVeltrasonicCompressorDataModule::ParameterKneeDisplay(TCustomVSTModule*, VstInt32 Index, std::string& PreDefined)
{
    ValueDisplay(Index, PreDefined);
}

void TVeltrasonicCompressorDataModule::ParameterOutputGainDisplay(TCustomVSTModule*, VstInt32 Index,
                                                                  std::string& PreDefined)
{
    ValueDisplay(Index, PreDefined);
}

void TVeltrasonicCompressorDataModule::ParameterTimeLabel(TCustomVSTModule*, VstInt32 Index, std::string& PreDefined)
{
    const float v = ParameterValue(Index);
    // (built character by character: GCC 12 warns falsely about an overlap when a short literal replaces
    // the text of a string reference)
    if (!(v >= 1.0f))
    {
        PreDefined.assign(1, '\xB5');  // micro sign in the 8-bit code page, then "s"
        PreDefined.push_back('s');
    }
    else if (v >= 1000.0f)
    {
        PreDefined.assign(1, 's');
    }
}

// ---------------------------------------------------------------------------------------------------------
// Editor

namespace {
/** The text cut as the host receives it: to 8 characters with TruncateStrings. */
std::string AsForTheHost(const TVeltrasonicCompressorDataModule& module, std::string text)
{
    if (module.TruncateStrings() && text.size() > 8)
        text.resize(8);
    return text;
}
}  // namespace

std::string TVeltrasonicCompressorDataModule::EditorParameterDisplay(int index) const
{
    return AsForTheHost(*this, ParameterDisplay(index));
}

std::string TVeltrasonicCompressorDataModule::EditorParameterLabel(int index) const
{
    return AsForTheHost(*this, ParameterLabel(index));
}

float TVeltrasonicCompressorDataModule::EditorStartupValue(int index) const
{
    return index >= 0 && index < kParameterCount ? kStartupValues[index] : 0.0f;
}

void TVeltrasonicCompressorDataModule::EditorBeginEdit(int index)
{
    if (index < 0 || index >= kParameterCount)
        return;
    const std::uint32_t bit = std::uint32_t{1} << index;
    if (FEditorGestures & bit)
        return;
    FEditorGestures |= bit;
    BeginEdit(index);
}

void TVeltrasonicCompressorDataModule::EditorEndEdit(int index)
{
    if (index < 0 || index >= kParameterCount)
        return;
    const std::uint32_t bit = std::uint32_t{1} << index;
    if (!(FEditorGestures & bit))
        return;
    FEditorGestures &= ~bit;
    EndEdit(index);
}

VstIntPtr TVeltrasonicCompressorDataModule::HostCallEditIdle(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    const VstIntPtr result = TVSTModule::HostCallEditIdle(Index, Value, ptr, opt);
    ConsumeVeltrasonicCompressorEditorUpdates(*this);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Presets

void TVeltrasonicCompressorDataModule::LoadFxpProgram(TReadOnlyMemoryStream& stream, VstInt32 programIndex)
{
    unsigned char magic = 0;
    stream.SetPosition(kFxpMagicTestOffset);
    const std::size_t got = stream.Read(&magic, 1);
    stream.SetPosition(0);
    if (got != 1 || magic != 'x')
        return;  // not a program of parameter values

    unsigned char header[kFxpHeaderBytes];
    stream.ReadBuffer(header, sizeof(header));
    const auto count = static_cast<std::int32_t>(ReadBigEndian32(header + kFxpCountOffset));
    KSQ_ASSERT(count <= numParams());
    if (programIndex < 0 || programIndex >= numPrograms())
        throw IndexOutOfBounds(programIndex);
    // A file cut short (a damaged resource) is refused whole: the program keeps its name and values.
    if (count > 0 && stream.Size() - stream.Position() < 4 * static_cast<std::size_t>(count))
        throw std::runtime_error("Stream read error");

    TVstProgram& program = Programs()[programIndex];
    const char* name = reinterpret_cast<const char*>(header + kFxpNameOffset);
    program.SetDisplayName(std::string(name, strnlen(name, kFxpNameBytes)));
    for (VstInt32 k = 0; k < count; ++k)
    {
        unsigned char bytes[4];
        stream.ReadBuffer(bytes, sizeof(bytes));
        const float normalised = std::bit_cast<float>(ReadBigEndian32(bytes));
        program.SetParameterValue(k, NormalizedToParameter(k, normalised));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Test seed

namespace {
/** True when the bytes at `p` begin with the key. The host's buffer has no known size: the bytes are read
    one at a time and the first difference ends the reading, so a shorter buffer (a NUL-terminated text of
    a few bytes, say) is never read past its own end by us. */
bool StartsWithNoiseSeedKey(const char* p) noexcept
{
    for (std::size_t i = 0; i < TVeltrasonicCompressorDataModule::kNoiseSeedKeyBytes; ++i)
        if (p[i] != TVeltrasonicCompressorDataModule::kNoiseSeedKey[i])
            return false;
    return true;
}
}  // namespace

VstIntPtr TVeltrasonicCompressorDataModule::HostCallVendorSpecific(VstInt32 Index, VstIntPtr Value, void* ptr,
                                                                   float opt)
{
    if (Index == kNoiseSeedRequest && ptr != nullptr && StartsWithNoiseSeedKey(static_cast<const char*>(ptr)))
    {
        const auto seed = static_cast<std::uint32_t>(Value);
        TCriticalSectionGuard guard(FCriticalSection);  // between two blocks
        SetFastRandomState(seed);
        TFirstOrderLowcutFilter::SetNoiseState(seed * 0x9E3779B9u + 0x7F4A7C15u);
        return kNoiseSeedAnswer;
    }
    return TVSTModule::HostCallVendorSpecific(Index, Value, ptr, opt);
}
