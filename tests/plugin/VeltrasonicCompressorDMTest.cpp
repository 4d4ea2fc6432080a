// The plug-in module as a unit, built from the static libraries without a host: the handler choice per
// channel count ("Unsupported Channel!"), what reaches the compressor, sample-rate changes, the values the
// editor will read (pending bits, published make-up gain and gain reduction), and reading fxProgram files.
#include "plugin/VeltrasonicCompressorDM.h"

#include "gui/VeltrasonicCompressorGUI.h"
#include "platform/KSQ_Assertions.h"
#include "platform/KSQ_Resources.h"
#include "platform/KSQ_WindowBackend.h"
#include "plugin/KSQ_Version.h"
#include "support/KSQ_SourceLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TDM = TVeltrasonicCompressorDataModule;

/** A module as the entry point creates it (stored description read, creation handler run), freed as
    effClose frees it. */
class TModule
{
public:
    TModule() : FModule(static_cast<TDM*>(CreateModule<TDM>())) {}
    ~TModule()
    {
        if (FOpen)
            FModule->HostCallDispatch(effClose, 0, 0, nullptr, 0.0f);
        FModule->BeforeDestruction();
        delete FModule;
    }
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    TDM* operator->() const noexcept { return FModule; }
    TDM& operator*() const noexcept { return *FModule; }

    /** effOpen with channels inputs and outputs. */
    void Open(VstInt32 channels)
    {
        FModule->SetNumInputs(channels);
        FModule->SetNumOutputs(channels);
        FOpen = true;
        FModule->HostCallDispatch(effOpen, 0, 0, nullptr, 0.0f);
    }

private:
    TDM* FModule;
    bool FOpen = false;
};

// ---- handlers per channel count --------------------------------------------------------------------------

TEST(PluginModule, HandlersFollowTheChannelCount)
{
    struct TCase
    {
        VstInt32 Channels;
        TProcessAudioEvent Replacing;
        TProcessDoubleEvent Double;
    };
    for (VstInt32 channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        TModule m;
        m.Open(channels);
        const TCase expected{
            channels,
            channels == 1 ? TProcessAudioEvent::Bind<&TDM::VSTModuleProcess32Mono>(&*m)
                          : TProcessAudioEvent::Bind<&TDM::VSTModuleProcess32Stereo>(&*m),
            channels == 1 ? TProcessDoubleEvent::Bind<&TDM::VSTModuleProcess64Mono>(&*m)
                          : TProcessDoubleEvent::Bind<&TDM::VSTModuleProcess64Stereo>(&*m),
        };
        EXPECT_TRUE(m->OnProcessReplacing().SameCode(expected.Replacing));
        EXPECT_TRUE(m->OnProcessDoubleReplacing().SameCode(expected.Double));
        EXPECT_TRUE(m->OnProcessEx().SameCode(TProcessAudioEvent::Bind<&TDM::VSTModuleProcess32Accumulating>(&*m)));
        EXPECT_EQ(m->SignalPath().Channels(), channels);
        // The editor is named where a back-end can embed it (not yet on Windows).
        EXPECT_EQ(m->EditorFormClass(), EditorEmbeddingSupported() ? &TFmVeltrasonicCompressor::FormClass() : nullptr);
    }
}

TEST(PluginModule, MoreThanTwoChannelsAreUnsupported)
{
    for (VstInt32 channels : {3, 8})
    {
        SCOPED_TRACE(channels);
        TModule m;
        m->SetNumInputs(channels);
        m->SetNumOutputs(channels);
        const TProcessAudioEvent before = m->OnProcessReplacing();
        try
        {
            m->ChooseProcessHandlers();
            FAIL() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Unsupported Channel!");
        }
        EXPECT_TRUE(m->OnProcessReplacing().SameCode(before));  // nothing chosen
        // Open stops there with the same error.
        EXPECT_THROW(m.Open(channels), std::runtime_error);
    }
}

TEST(PluginModule, ChannelCountsThatDifferOrAreZeroFailAnAssertion)
{
    struct TCase
    {
        VstInt32 Inputs, Outputs;
        const char* Check;  // the check that fails
    };
    const char* kEqual = "KSQ_ASSERT(numInputs() == numOutputs());";
    const char* kAtLeastOne = "KSQ_ASSERT(numInputs() >= 1);";
    for (const TCase c : {TCase{1, 2, kEqual}, TCase{2, 1, kEqual}, TCase{0, 0, kAtLeastOne}})
    {
        SCOPED_TRACE(std::to_string(c.Inputs) + " in " + std::to_string(c.Outputs) + " out");
        TModule m;
        m->SetNumInputs(c.Inputs);
        m->SetNumOutputs(c.Outputs);
        try
        {
            m->HostCallDispatch(effOpen, 0, 0, nullptr, 0.0f);
            ADD_FAILURE() << "no assertion";
        }
        catch (const EAssertionFailed& e)
        {
            const int line = KSQ_Test::SourceLineOf("plugin/VeltrasonicCompressorDM.cpp", c.Check);
            EXPECT_EQ(std::string(e.what()),
                      "Assertion fehlgeschlagen (VeltrasonicCompressorDM, line " + std::to_string(line) + ")");
        }
        EXPECT_FALSE(m->SignalPath().IsOpen());
    }
}

// ---- what reaches the compressor -------------------------------------------------------------------------

struct TCompressorSettings
{
    double Attack, Release, Threshold, Ratio, Knee, MakeUp;
};

TCompressorSettings Settings(const TDM& m)
{
    const TLightweightSoftKneeCompressor& c = *m.SignalPath().Compressor();
    return {c.Attack(), c.Release(), c.Threshold_dB(), c.Ratio(), c.Knee_dB(), c.MakeUpGain_dB()};
}

void ExpectSettings(const TDM& m, const TCompressorSettings& want)
{
    const TCompressorSettings got = Settings(m);
    EXPECT_DOUBLE_EQ(got.Attack, want.Attack);
    EXPECT_DOUBLE_EQ(got.Release, want.Release);
    EXPECT_DOUBLE_EQ(got.Threshold, want.Threshold);
    EXPECT_DOUBLE_EQ(got.Ratio, want.Ratio);
    EXPECT_DOUBLE_EQ(got.Knee, want.Knee);
    EXPECT_DOUBLE_EQ(got.MakeUp, want.MakeUp);
}

TEST(PluginModule, StartupValuesAndProgramsReachTheCompressor)
{
    TModule m;
    // Before open a change touches no DSP object and does not fail.
    m->SetParameterValue(TDM::kRatio, 50.0f);
    EXPECT_EQ(m->SignalPath().Compressor(), nullptr);

    m.Open(2);
    ExpectSettings(*m, {15, 75, -10, 4, 2, 6});
    m->SetCurrentProgram(7);
    ExpectSettings(*m, {16, 78, -24, 20, static_cast<double>(1.8f), 19});
    // Values a host sends outside the ranges reach the compressor as they are (its own limits apply).
    m->StoreParameterValue(TDM::kKnee, -3.0f);
    EXPECT_DOUBLE_EQ(Settings(*m).Knee, 0.0);  // the compressor takes a negative knee as 0
    m->StoreParameterValue(TDM::kThreshold, 25.0f);
    EXPECT_DOUBLE_EQ(Settings(*m).Threshold, 25.0);
    EXPECT_EQ(m->ParameterValue(TDM::kThreshold), 25.0f);  // the handler keeps the value
}

// Values taken from a program into the module are clamped to each parameter's range, whatever the program
// holds (written by a host's bank, a file, or never written at all).
TEST(PluginModule, ProgramValuesReachTheCompressorClampedToTheRanges)
{
    TModule m;
    m.Open(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float wild[] = {-5.0f, 1e9f, nan, 0.0f, 99.0f, -std::numeric_limits<float>::infinity()};
    m->SetProgramParameters(9, wild);
    m->SetCurrentProgram(9);
    // Minimum, maximum, the minimum for NaN, the minimum for a ratio of 0, the maximum, the minimum.
    ExpectSettings(*m, {static_cast<double>(0.01f), 2000, -40, static_cast<double>(0.01f), 10, 0});
    // A program selected before open holds the start-up values, and so does program 0 afterwards.
    TModule early;
    early->SetCurrentProgram(5);
    early.Open(2);
    early->SetCurrentProgram(0);
    ExpectSettings(*early, {15, 75, -10, 4, 2, 6});
}

TEST(PluginModule, SampleRateChange)
{
    TModule m;
    m->HostCallDispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);  // before open: nothing to move
    m.Open(2);
    EXPECT_DOUBLE_EQ(m->SignalPath().Resampler(0)->SampleRate(), 96000.0);  // open reads the current rate
    m->HostCallDispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    EXPECT_DOUBLE_EQ(m->SignalPath().Compressor()->SampleRate(), 88200.0);
    m->HostCallDispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_DOUBLE_EQ(m->SignalPath().Resampler(0)->SampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(m->SignalPath().Resampler(1)->SampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(m->SignalPath().Compressor()->SampleRate(), 96000.0);
    EXPECT_DOUBLE_EQ(m->SignalPath().Highpass()->SampleRate(), 96000.0);
    // The handler itself ignores a rate of 0 (the module never passes one on).
    m->VSTModuleSampleRateChange(&*m, 0.0f);
    EXPECT_DOUBLE_EQ(m->SignalPath().Compressor()->SampleRate(), 96000.0);
}

// ---- what the editor will read ---------------------------------------------------------------------------

TEST(PluginModule, PendingEditorUpdatesAndPublishedValues)
{
    TModule m;
    EXPECT_EQ(m->TakePendingEditorUpdates(), 0u);
    m->SetParameterValue(TDM::kAttack, 20.0f);  // before open the handler only marks the parameter
    EXPECT_EQ(m->TakePendingEditorUpdates(), 1u << TDM::kAttack);
    EXPECT_EQ(m->PublishedMakeUpGain_dB(), 0.0f);

    m.Open(1);
    EXPECT_EQ(m->TakePendingEditorUpdates(), 0x3Fu);  // all six start-up values
    EXPECT_EQ(m->TakePendingEditorUpdates(), 0u);
    EXPECT_EQ(m->PublishedMakeUpGain_dB(), 6.0f);
    m->SetParameterValue(TDM::kKnee, 3.0f);
    m->SetParameterValue(TDM::kOutputGain, 12.5f);
    EXPECT_EQ(m->TakePendingEditorUpdates(), (1u << TDM::kKnee) | (1u << TDM::kOutputGain));
    EXPECT_EQ(m->PublishedMakeUpGain_dB(), 12.5f);

    // The gain reduction is published by the audio path, once per block.
    EXPECT_EQ(m->PublishedGainReduction_dB(), 0.0f);
    std::vector<float> loud(4096), out(4096);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = static_cast<float>(0.9 * std::sin(0.06 * static_cast<double>(i)));
    float* in[1] = {loud.data()};
    float* outs[1] = {out.data()};
    m->HostCallProcess32Replacing(in, outs, 4096);
    EXPECT_LT(m->PublishedGainReduction_dB(), -3.0f);
    EXPECT_FLOAT_EQ(m->PublishedGainReduction_dB(),
                    static_cast<float>(m->SignalPath().Compressor()->GainReductiondB()));
}

// ---- fxProgram files -------------------------------------------------------------------------------------

/** An fxProgram image: magic, byte size, "FxCk" (or another fx magic), version 1, id, version 1002,
    count, 28 name bytes, values (the number given, which may differ from count). */
std::vector<unsigned char> FxpImage(const char* fxMagic, std::int32_t count, const std::string& name,
                                    const std::vector<float>& values)
{
    std::vector<unsigned char> b;
    auto put32 = [&b](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<unsigned char>(v >> shift));
    };
    auto putText = [&b](const char* t, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            b.push_back(static_cast<unsigned char>(i < std::strlen(t) ? t[i] : 0));
    };
    putText("CcnK", 4);
    put32(0);
    putText(fxMagic, 4);
    put32(1);
    putText("KRPC", 4);
    put32(1002);
    put32(static_cast<std::uint32_t>(count));
    putText(name.c_str(), 28);
    for (float v : values)
        put32(std::bit_cast<std::uint32_t>(v));
    return b;
}

TEST(PluginModule, LoadFxpProgram)
{
    TModule m;
    m.Open(2);
    const std::string kName28 = "Twenty-eight characters, yes";
    ASSERT_EQ(kName28.size(), 28u);
    constexpr float kOld = 0.125f;  // what every slot holds before the load

    struct TCase
    {
        const char* Name;
        std::vector<unsigned char> Image;
        const char* ProgramName;  // afterwards
        float Ratio, Knee;        // real values of slots 3 and 4 afterwards
    };
    const TCase kCases[] = {
        {"FullName", FxpImage("FxCk", 6, kName28, {0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f}), kName28.c_str(), 100.0f, 5.0f},
        {"FewerValues", FxpImage("FxCk", 4, "Four", {0.0f, 0.0f, 0.0f, 0.0f}), "Four", 0.01f, kOld},
        {"ChunkFileIgnored", FxpImage("FPCh", 6, "Chunk", {0, 0, 0, 0, 0, 0}), "Init", kOld, kOld},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        TCustomVstProgram& p = m->Programs()[12];
        p.SetDisplayName("Init");
        for (VstInt32 i = 0; i < TDM::kParameterCount; ++i)
            p.SetParameterValue(i, kOld);
        TReadOnlyMemoryStream stream(c.Image.data(), c.Image.size());
        stream.SetPosition(40);  // the stream may be positioned anywhere
        m->LoadFxpProgram(stream, 12);
        EXPECT_EQ(p.DisplayName(), c.ProgramName);
        EXPECT_NEAR(p.ParameterValue(TDM::kRatio), c.Ratio, 1e-5f);
        EXPECT_NEAR(p.ParameterValue(TDM::kKnee), c.Knee, 1e-5f);
    }
    // The current program is not changed and no handler runs.
    EXPECT_EQ(m->CurrentProgram(), 0);
    EXPECT_DOUBLE_EQ(m->SignalPath().Compressor()->Ratio(), 4.0);
}

TEST(PluginModule, LoadFxpProgramErrors)
{
    TModule m;
    m.Open(1);
    const auto tooMany =
        FxpImage("FxCk", TDM::kParameterCount + 1, "TooMany", std::vector<float>(TDM::kParameterCount + 1, 0.0f));
    TReadOnlyMemoryStream a(tooMany.data(), tooMany.size());
    try
    {
        m->LoadFxpProgram(a, 12);
        ADD_FAILURE() << "no assertion";
    }
    catch (const EAssertionFailed& e)
    {
        const int line =
            KSQ_Test::SourceLineOf("plugin/VeltrasonicCompressorDM.cpp", "KSQ_ASSERT(count <= numParams());");
        EXPECT_EQ(std::string(e.what()),
                  "Assertion fehlgeschlagen (VeltrasonicCompressorDM, line " + std::to_string(line) + ")");
    }

    // Cut short: refused whole, the program keeps its name and values.
    auto truncated = FxpImage("FxCk", 6, "Short", {0.5f, 0.5f});
    TReadOnlyMemoryStream b(truncated.data(), truncated.size());
    const std::string nameBefore = m->Programs()[12].DisplayName();
    const float ratioBefore = m->Programs()[12].ParameterValue(3);
    try
    {
        m->LoadFxpProgram(b, 12);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_EQ(m->Programs()[12].DisplayName(), nameBefore);
    EXPECT_EQ(m->Programs()[12].ParameterValue(3), ratioBefore);
}

// The five resources are gathered in ascending order and the list grows to 16 programs.
// The make-up gain factor comes from the dB value in extended precision, rounded once: program 13's
// 6.671... dB gives ...fc6 (the product in double gave ...fc5).
TEST(PluginModule, MakeUpGainFactorInExtendedPrecision)
{
    TModule m;
    m.Open(2);
    m->SetCurrentProgram(13);
    EXPECT_EQ(m->SignalPath().Compressor()->MakeUpGain(), 0x1.13e9e89881fc6p+1)
        << std::hexfloat << m->SignalPath().Compressor()->MakeUpGain();
    m->SetCurrentProgram(7);  // 19 dB
    EXPECT_EQ(m->SignalPath().Compressor()->MakeUpGain(), 0x1.1d3346dfc466fp+3);
}

TEST(PluginModule, PresetResources)
{
    TModule m;
    EXPECT_EQ(m->AddPrograms(), (std::vector<int>{11, 12, 13, 14, 15}));
    EXPECT_EQ(m->numPrograms(), 16);
    for (int id = 11; id <= 15; ++id)
    {
        const std::optional<TResourceEntry> r = LookupResource("FXP", id);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->Size, 80u);
    }
}

// The build's version (the generated header) is what the module reports, packed as the host reads it, and
// what the embedded presets carry (they are generated files: a version change needs them made again).
TEST(PluginModule, VersionOfTheBuild)
{
    TModule m;
    EXPECT_EQ(m->Version(), KSQ_VERSION_STRING);
    EXPECT_EQ(m->VersionMajor(), KSQ_VERSION_MAJOR);
    EXPECT_EQ(m->VersionMinor(), KSQ_VERSION_MINOR);
    EXPECT_EQ(m->VersionRelease(), KSQ_VERSION_PATCH);
    EXPECT_EQ(m->Effect()->Version, KSQ_VERSION_VST);
    for (int id = 11; id <= 15; ++id)
    {
        const std::optional<TResourceEntry> r = LookupResource("FXP", id);
        ASSERT_TRUE(r.has_value() && r->Size >= 24u);
        const unsigned char* v = r->Data + 20;  // big-endian plug-in version
        EXPECT_EQ((std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) | (std::uint32_t{v[2]} << 8) | v[3],
                  static_cast<std::uint32_t>(KSQ_VERSION_VST))
            << "preset " << id;
    }
}

}  // namespace
