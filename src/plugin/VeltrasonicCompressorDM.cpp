#include "plugin/VeltrasonicCompressorDM.h"

#include "dsp/KSQ_Approximations.h"
#include "gui/VeltrasonicCompressorGUI.h"
#include "platform/KSQ_Assertions.h"
#include "platform/KSQ_Application.h"
#include "platform/KSQ_Resources.h"
#include "platform/KSQ_StoredDescription.h"
#include "platform/KSQ_WindowBackend.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace
{
using TModule = TVeltrasonicCompressorDataModule;

// One parameter description as stored. Every parameter shares the flags, steps and automation settings;
// `Curve` comes before `CurveFactor`, `Min` and `Max`, because switching to the logarithmic curve while
// Min is not 0 would replace the curve factor by Max / Min (50000 for Attack, 40000 for Release): with
// this order the factors stay as given and the factory presets map to their intended times.
TStoredItem Parameter(const char* name, const char* shortLabel, const char* units, const char* category,
                      const char* curve, double curveFactor, double min, double max, int minInteger,
                      int maxInteger, int largeStepInteger, bool textParser, const char* onChange,
                      const char* onDisplay, const char* onLabel)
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
        {"Flags", Set({"ppfParameterUsesFloatStep", "ppfParameterSupportsDisplayIndex",
                       "ppfParameterSupportsDisplayCategory"})},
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
    if (onLabel != nullptr)
        item.Properties.push_back({"OnCustomParameterLabel", Handler(onLabel)});
    return item;
}

TStoredItem Named(const char* name)
{
    return TStoredItem{{"DisplayName", name}};
}

// The module's stored description, applied in this order through the module's setters when a module is
// created; the handlers it names are published in the second list.
const TStoredDescription& VeltrasonicCompressorDescription()
{
    static const TStoredDescription description{
        "TVeltrasonicCompressorDataModule",
        {
            {"OldCreateOrder", true},
            {"Flags", Set({"effFlagsHasEditor", "effFlagsCanReplacing"})},
            {"Version", "1.0.2"},
            {"VersionRelease", 2},
            {"EffectName", "Veltrasonic Compressor"},
            {"ProductName", "KSQ Dynamic Examples"},
            {"VendorName", "Marrow ASIO & VST Project"},
            {"PlugCategory", Ident("vpcEffect")},
            {"SampleRate", 44100.0},
            {"CurrentProgramName", "Default"},
            {"IORatio", 1.0},
            {"UniqueID", "KRPC"},  // the entry point replaces the last character per build
            {"ShellPlugins", Items({})},
            {"ParameterProperties",
             Items({
                 Parameter("Attack", "Attack", "ms", "Time Constants", "ctLogarithmic", 100000.0, 0.01, 500.0, 0,
                           500, 10, false, "ParameterAttackChange", "ParameterTimeDisplay", "ParameterTimeLabel"),
                 Parameter("Release", "Release", "ms", "Time Constants", "ctLogarithmic", 100000.0, 0.05, 2000.0,
                           0, 2000, 10, false, "ParameterReleaseChange", "ParameterTimeDisplay",
                           "ParameterTimeLabel"),
                 Parameter("Threshold", "Thresho", "dB", "Characteristic", "ctLinear", 1.0, -40.0, 10.0, -40, 10,
                           10, true, "ParameterThresholdChange", "ParameterThresholdDisplay", nullptr),
                 Parameter("Ratio", "Ratio", "", "Characteristic", "ctLogarithmic", 10000.0, 0.01, 100.0, 1, 100,
                           10, true, "ParameterRatioChange", "ParameterRatioDisplay", nullptr),
                 Parameter("Knee", "Knee", "dB", "Characteristic", "ctLinear", 1.0, 0.0, 10.0, 0, 10, 10, true,
                           "ParameterKneeChange", "ParameterKneeDisplay", nullptr),
                 Parameter("Output Gain", "Gain", "dB", "Characteristic", "ctLinear", 1.0, 0.0, 40.0, 0, 40, 2,
                           true, "ParameterMakeUpGainChange", "ParameterOutputGainDisplay", nullptr),
             })},
            {"ParameterCategories",
             Items({Named("Time Constants"), Named("Characteristic"), Named("Mode")})},
            {"Programs",
             Items({Named("Default"), Named("Soft Compression"), Named("Light Compression"),
                    Named("Moderate Compression"), Named("Independent"), Named("Pumpkin"),
                    Named("More Compression"), Named("Heavy Compression"), Named("Percussive"),
                    Named("Difference"), Named("Potentials")})},
            {"OnCreate", Handler("VSTModuleCreate")},
            {"OnDestroy", Handler("VSTModuleDestroy")},
            {"OnOpen", Handler("VSTModuleOpen")},
            {"OnClose", Handler("VSTModuleClose")},
            // Replaced at open by the handlers of the build's channel count (ChooseProcessHandlers).
            {"OnProcess", Handler("VSTModuleProcess32Accumulating")},
            {"OnProcessReplacing", Handler("VSTModuleProcess32Mono")},
            {"OnProcessDoubleReplacing", Handler("VSTModuleProcess64Stereo")},
            {"OnSampleRateChange", Handler("VSTModuleSampleRateChange")},
        },
        {
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleCreate),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleDestroy),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleOpen),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleClose),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleSampleRateChange),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleProcess32Mono),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleProcess64Mono),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleProcess32Stereo),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleProcess64Stereo),
            KSQ_PUBLISHED_METHOD(TModule, VSTModuleProcess32Accumulating),
            KSQ_PUBLISHED_METHOD(TModule, ParameterAttackChange),
            KSQ_PUBLISHED_METHOD(TModule, ParameterReleaseChange),
            KSQ_PUBLISHED_METHOD(TModule, ParameterThresholdChange),
            KSQ_PUBLISHED_METHOD(TModule, ParameterRatioChange),
            KSQ_PUBLISHED_METHOD(TModule, ParameterKneeChange),
            KSQ_PUBLISHED_METHOD(TModule, ParameterMakeUpGainChange),
            KSQ_PUBLISHED_METHOD(TModule, ParameterTimeDisplay),
            KSQ_PUBLISHED_METHOD(TModule, ParameterThresholdDisplay),
            KSQ_PUBLISHED_METHOD(TModule, ParameterRatioDisplay),
            KSQ_PUBLISHED_METHOD(TModule, ParameterKneeDisplay),
            KSQ_PUBLISHED_METHOD(TModule, ParameterOutputGainDisplay),
            KSQ_PUBLISHED_METHOD(TModule, ParameterTimeLabel),
        },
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
    if (EditorEmbeddingSupported())
        SetEditorFormClass(&TFmVeltrasonicCompressor::FormClass());

    // Through the write path: each value reaches its change handler (and so the compressor) and the host.
    for (VstInt32 i = 0; i < kParameterCount; ++i)
        SetParameterValue(i, kStartupValues[i]);
    // Straight into the programs, no handler runs.
    for (VstInt32 p = 0; p < 10; ++p)
        SetProgramParameters(p + 1, kProgramTable[p]);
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
    default:
        throw std::runtime_error("Unsupported Channel!");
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

void TVeltrasonicCompressorDataModule::VSTModuleProcess32Mono(float** Inputs, float** Outputs, VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process32Mono(Inputs[0], Outputs[0], SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess64Mono(double** Inputs, double** Outputs,
                                                              VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process64Mono(Inputs[0], Outputs[0], SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess32Stereo(float** Inputs, float** Outputs,
                                                                VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process32Stereo(Inputs, Outputs, SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess64Stereo(double** Inputs, double** Outputs,
                                                                VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process64Stereo(Inputs, Outputs, SampleFrames);
}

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
    if (!(v >= 1.0f)) {
        PreDefined.assign(1, '\xB5'); // micro sign in the 8-bit code page, then "s"
        PreDefined.push_back('s');
    } else if (v >= 1000.0f) {
        PreDefined.assign(1, 's');
    }
}

// ---------------------------------------------------------------------------------------------------------
// Editor

namespace
{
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

VstIntPtr TVeltrasonicCompressorDataModule::HostCallEditIdle(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    const VstIntPtr result = TVSTModule::HostCallEditIdle(Index, Value, ptr, opt);
    if (Flags().Contains(effFlagsHasEditor))
        if (auto* editor = dynamic_cast<TFmVeltrasonicCompressor*>(EditorForm()))
            editor->ConsumePendingUpdates();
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

namespace
{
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

VstIntPtr TVeltrasonicCompressorDataModule::HostCallVendorSpecific(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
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
