// The LV2 plug-ins through our LV2 host (lilv): the bundle describes what the module has, and the audio
// equals the VST 2 files' bit for bit with the same seed, whatever the programs, layouts and block sizes.
#include "lv2/KSQ_Lv2TestSupport.h"

#include "plugin/VeltrasonicCompressorDM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace {
using namespace KSQ_Lv2Test;
using TDM = TVeltrasonicCompressorDataModule;

// Supplies the suffix of the test's name. GoogleTest wants these to be unique and made of plain
// letters, digits and underscores, so the Name of a build has to follow that rule.
std::string BuildName(const ::testing::TestParamInfo<TLv2Build>& info)
{
    return info.param.Name;
}

/** The module itself, open as the LV2 wrapper opens it, for the facts the bundle must show. */
class TOpenModule
{
public:
    // The channel counts and the rate are set before the open call, so the module opens with its
    // final layout. The object owns the module it creates here.
    explicit TOpenModule(int channels) : FModule(static_cast<TDM*>(CreateModule<TDM>()))
    {
        FModule->SetNumInputs(channels);
        FModule->SetNumOutputs(channels);
        FModule->SetSampleRate(static_cast<float>(kRateHz));
        FModule->HostCallOpen(0, 0, nullptr, 0.0f);
    }
    // Undoes the constructor in order: close first, then BeforeDestruction while the whole object
    // still exists, and delete last.
    ~TOpenModule()
    {
        FModule->HostCallClose(0, 0, nullptr, 0.0f);
        FModule->BeforeDestruction();
        delete FModule;
    }
    TDM& operator*() const { return *FModule; }
    TDM* operator->() const { return FModule; }

private:
    TDM* FModule;
};

// ---- the bundle as lilv reads it -----------------------------------------------------------------------

class Lv2BundleTest : public ::testing::TestWithParam<TLv2Build>
{};

TEST_P(Lv2BundleTest, PortsAreTheModulesParametersInPlainUnitsThenTheMeterAndTheAudio)
{
    const TLv2Build& build = GetParam();
    TOpenModule module(build.Channels);
    TLv2HostPlugin plugin(kBundle, build.Uri, TLv2HostOptions{});
    // Listed by parameter index, which is also the port index. A parameter added to the module
    // needs its symbol at the same position here, since the loop below indexes this array up to
    // kParameterCount.
    static const char* const kSymbols[] = {"attack", "release", "threshold", "ratio", "knee", "output_gain"};
    const auto& ports = plugin.Ports();
    // One port per parameter, one for the meter, and an input and an output per channel: with the
    // six symbols above, stereo gives 6 + 1 + 2 * 2 = 11. It is asserted because the code below
    // indexes ports by these numbers.
    ASSERT_EQ(ports.size(), static_cast<std::size_t>(TDM::kParameterCount + 1 + 2 * build.Channels));
    for (int i = 0; i < TDM::kParameterCount; ++i)
    {
        SCOPED_TRACE(kSymbols[i]);
        const TCustomVstParameterProperty& p = module->ParameterProperties()[i];
        EXPECT_EQ(ports[i].Symbol, kSymbols[i]);
        EXPECT_EQ(ports[i].Name, p.DisplayName());
        EXPECT_TRUE(!ports[i].Audio && ports[i].Input);
        EXPECT_EQ(ports[i].Minimum, p.Min());
        EXPECT_EQ(ports[i].Maximum, p.Max());
        // The default is checked against the module's start-up values, so a freshly loaded plug-in
        // begins with the same sound as the module.
        EXPECT_EQ(ports[i].Default, TDM::kStartupValues[i]);
    }
    const TLv2HostPort& meter = ports[TDM::kParameterCount];
    EXPECT_EQ(meter.Symbol, "gain_reduction");
    EXPECT_TRUE(!meter.Audio && !meter.Input);
    // The meter reports the reduction as a value of at most 0, so its range ends at 0 and extends
    // downwards.
    EXPECT_EQ(meter.Maximum, 0.0f);
    EXPECT_LT(meter.Minimum, 0.0f);
    EXPECT_EQ(plugin.AudioInputs(), build.Channels);
    EXPECT_EQ(plugin.AudioOutputs(), build.Channels);
}

TEST_P(Lv2BundleTest, EveryProgramIsAPresetOfItsNameAndValues)
{
    const TLv2Build& build = GetParam();
    TOpenModule module(build.Channels);
    TLv2HostPlugin plugin(kBundle, build.Uri, TLv2HostOptions{});
    const std::vector<TLv2HostPreset> presets = plugin.Presets();
    ASSERT_EQ(presets.size(), static_cast<std::size_t>(module->numPrograms()));
    // The fixed number backs up the audio test below, which runs programs 0 to 15 without asking
    // the module how many there are.
    ASSERT_EQ(presets.size(), 16u);
    for (int p = 0; p < module->numPrograms(); ++p)
    {
        SCOPED_TRACE("program " + std::to_string(p));
        EXPECT_EQ(presets[p].Uri, PresetUri(build, p));
        EXPECT_EQ(presets[p].Label, module->Programs()[p].DisplayName());
        // The presets are applied one after another to the same instance. One that left out a
        // control would keep the previous preset's value there and fail wherever the two programs
        // differ.
        plugin.ApplyPreset(presets[p].Uri);
        // Compared without tolerance, so the numbers written in the bundle must read back as
        // exactly the same floats that the module holds.
        for (int i = 0; i < TDM::kParameterCount; ++i)
            EXPECT_EQ(plugin.Control(static_cast<std::uint32_t>(i)), module->Programs()[p].ParameterValue(i))
                << plugin.Ports()[i].Symbol;
    }
}

TEST_P(Lv2BundleTest, AMissingBundleOrPluginIsAnErrorThatNamesIt)
{
    const TLv2Build& build = GetParam();
    const std::string missing = std::string(kBundle) + "-missing";
    // Written as try and catch because the text of the error matters, not just its type.
    // ADD_FAILURE is reached only when the constructor did not throw.
    try
    {
        TLv2HostPlugin plugin(missing, build.Uri, TLv2HostOptions{});
        ADD_FAILURE() << "a missing bundle loaded";
    }
    catch (const ELv2HostError& e)
    {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    const std::string uri = std::string(build.Uri) + "-none";
    try
    {
        TLv2HostPlugin plugin(kBundle, uri, TLv2HostOptions{});
        ADD_FAILURE() << "an unknown URI loaded";
    }
    catch (const ELv2HostError& e)
    {
        EXPECT_NE(std::string(e.what()).find(uri), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Lv2BundleTest, ::testing::ValuesIn(kLv2Builds), BuildName);

// ---- audio: the VST 2 file's bits ----------------------------------------------------------------------

constexpr int kSignalFrames = 8820;  // 0.2 s

class Lv2AudioTest : public ::testing::TestWithParam<std::tuple<TLv2Build, int>>
{
protected:
    const TLv2Build& Build() const { return std::get<0>(GetParam()); }
    int Block() const { return std::get<1>(GetParam()); }
};

TEST_P(Lv2AudioTest, EveryProgramGivesTheVstFilesBits)
{
    const TSignal input = TestSignal(Build().Channels, kSignalFrames);
    for (int program = 0; program < 16; ++program)
    {
        SCOPED_TRACE("program " + std::to_string(program));
        const TSignal vst = RunVst(Build(), input, Block(), {program, {}});
        const TSignal lv2 = RunLv2(Build(), input, Block(), {program, {}});
        EXPECT_EQ(FirstDifference(vst, lv2), -1);
        // Two silent signals would also be equal, so the reference must have a real level for the
        // comparison to mean anything.
        EXPECT_GT(Peak(vst), 0.1f);
    }
}

// Of these block sizes only 1 divides the 8820 frames evenly. For example, 1001 fits eight times
// and leaves 812 frames, so uneven lengths are covered along with the usual powers of two.
INSTANTIATE_TEST_SUITE_P(BuildsAndBlocks, Lv2AudioTest,
                         ::testing::Combine(::testing::ValuesIn(kLv2Builds),
                                            ::testing::Values(1, 64, 512, 4096, 37, 1001)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

class Lv2HostTest : public ::testing::TestWithParam<TLv2Build>
{};

TEST_P(Lv2HostTest, InPlaceBuffersAndRunsLongerThanTheNominalBlockGiveTheSameBits)
{
    const TLv2Build& build = GetParam();
    const TSignal input = TestSignal(build.Channels, kSignalFrames);
    const TSignal vst = RunVst(build, input, 512, {7, {}});
    ASSERT_GT(Peak(vst), 0.1f);
    TLv2RunSetup inPlace{7, {}};
    inPlace.InPlace = true;
    EXPECT_EQ(FirstDifference(vst, RunLv2(build, input, 512, inPlace)), -1) << "in place";
    // One run of the whole signal, the host announcing 64 frames: the wrapper processes it in pieces.
    TLv2HostOptions options;
    // The buffers are large enough for the whole signal while the host announces only 64 frames,
    // so the single run is far longer than what the plug-in was told to expect.
    options.BlockFrames = kSignalFrames;
    options.NominalBlockFrames = 64;
    // This host is set up by hand instead of through RunLv2, so the seed has to be given here.
    // With different noise the outputs could not match bit for bit.
    options.NoiseSeed = kSeed;
    TLv2HostPlugin plugin(kBundle, build.Uri, options);
    plugin.ApplyPreset(PresetUri(build, 7));
    plugin.Activate();
    for (int ch = 0; ch < build.Channels; ++ch)
        std::copy(input[ch].begin(), input[ch].end(), plugin.Input(ch));
    // Comes before the real run on purpose: if an empty run advanced any state, the comparison
    // below would fail.
    plugin.Run(0);  // nothing to do, and nothing moves
    plugin.Run(kSignalFrames);
    TSignal whole(input.size());
    for (int ch = 0; ch < build.Channels; ++ch)
        whole[ch].assign(plugin.Output(ch), plugin.Output(ch) + kSignalFrames);
    EXPECT_EQ(FirstDifference(vst, whole), -1) << "one long run";
}

/** Control values through a control port: a value outside its range is clamped as the VST 2 file clamps
    a normalised value outside 0..1 (to the range's end), and a non-finite one keeps the last value. */
struct TControlCase
{
    const char* Name;
    int Parameter;
    float Lv2Value;
    float VstNormalised;  // the same end of the range on the VST 2 file
};

TEST_P(Lv2HostTest, ValuesOutsideTheRangeAreClampedAsOnTheVstFile)
{
    // The two values of a row need not lie equally far outside the range; they only have to pass
    // the same end of it. A threshold of 1000 and a normalised 1.5 both end at the maximum, a
    // ratio of -3 and a normalised -1 both at the minimum.
    static const TControlCase kCases[] = {
        {"threshold above", TDM::kThreshold, 1000.0f, 1.5f},
        {"threshold below", TDM::kThreshold, -1.0e6f, -0.5f},
        {"ratio above", TDM::kRatio, 1.0e9f, 2.0f},
        {"ratio below", TDM::kRatio, -3.0f, -1.0f},
        {"attack below", TDM::kAttack, 0.0f, -0.25f},
        {"release above", TDM::kRelease, 1.0e5f, 7.0f},
        {"output gain above", TDM::kOutputGain, 41.0f, 1.01f},
    };
    const TLv2Build& build = GetParam();
    const TSignal input = TestSignal(build.Channels, kSignalFrames);
    for (const TControlCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        const TSignal vst = RunVst(build, input, 512, {-1, [&c](TVstPluginInstance& fx, int block) {
                                                           // Both sides make the change at the same block
                                                           // number. Equal bits require the new value to take
                                                           // effect at the same frame in both runs.
                                                           if (block == 2)
                                                               fx.SetParameter(c.Parameter, c.VstNormalised);
                                                       }});
        const auto port = static_cast<std::uint32_t>(c.Parameter);
        const TSignal lv2 = RunLv2(build, input, 512, {-1, [&c, port](TLv2HostPlugin& p, int block) {
                                                           if (block == 2)
                                                               p.Control(port) = c.Lv2Value;
                                                       }});
        EXPECT_EQ(FirstDifference(vst, lv2), -1);
    }
}

TEST_P(Lv2HostTest, NonFiniteValuesKeepTheLastValidValue)
{
    const TLv2Build& build = GetParam();
    const TSignal input = TestSignal(build.Channels, kSignalFrames);
    constexpr auto kThreshold = static_cast<std::uint32_t>(TDM::kThreshold);
    // Builds a run that writes the threshold before each block: -30 for blocks 0 to 2 and from3
    // afterwards. A bad value therefore arrives when a valid one is already in use.
    const auto setting = [](float from3) {
        return TLv2RunSetup{
            -1, [from3](TLv2HostPlugin& p, int block) { p.Control(kThreshold) = block < 3 ? -30.0f : from3; }};
    };
    const TSignal kept = RunLv2(build, input, 512, setting(-30.0f));
    // The check sees a change: a valid new value from block 3 on does alter the output.
    ASSERT_NE(FirstDifference(kept, RunLv2(build, input, 512, setting(-20.0f))), -1);
    // Infinity must not be treated like the large finite values of the previous test. Clamping it
    // to an end of the range, or falling back to the default, would move the threshold away from
    // -30 and change the output.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FirstDifference(kept, RunLv2(build, input, 512, setting(bad))), -1);
    }
}

TEST_P(Lv2HostTest, NonFiniteAudioRecoversAsOnTheVstFile)
{
    const TLv2Build& build = GetParam();
    TSignal input = TestSignal(build.Channels, kSignalFrames);
    // The bad samples fall in blocks 3, 11 and 19 of 256 frames, so each hits a processor that has
    // been running for a while. The last is at frame 5000, which leaves 3819 ordinary frames to
    // recover in. In stereo the second one goes to the other channel.
    input[0][1000] = std::numeric_limits<float>::quiet_NaN();
    input[build.Channels - 1][3000] = std::numeric_limits<float>::infinity();
    input[0][5000] = -std::numeric_limits<float>::infinity();
    const TSignal vst = RunVst(build, input, 256, {7, {}});
    const TSignal lv2 = RunLv2(build, input, 256, {7, {}});
    EXPECT_EQ(FirstDifference(vst, lv2), -1);
    // And it did recover: the last block is finite.
    for (const auto& channel : lv2)
        EXPECT_TRUE(std::isfinite(channel.back()));
}

TEST_P(Lv2HostTest, TheMeterOutputShowsTheGainReduction)
{
    const TLv2Build& build = GetParam();
    TLv2HostOptions options;
    options.BlockFrames = 4410;
    TLv2HostPlugin plugin(kBundle, build.Uri, options);
    plugin.ApplyPreset(PresetUri(build, 7));  // Heavy Compression: threshold -24 dB, ratio 20
    const std::uint32_t meter = TDM::kParameterCount;
    // A value the meter can never show. If the run did not write the port, 99 would remain and the
    // check for less than -1 would fail.
    plugin.Control(meter) = 99.0f;
    plugin.Activate();
    const TSignal loud = TestSignal(build.Channels, 4410);
    for (int ch = 0; ch < build.Channels; ++ch)
        std::copy(loud[ch].begin(), loud[ch].end(), plugin.Input(ch));
    // One run covers the whole 0.1 s, so the value read afterwards is what the plug-in reported
    // for this loud signal.
    plugin.Run(4410);
    EXPECT_LT(plugin.Control(meter), -1.0f);
    EXPECT_GE(plugin.Control(meter), -60.0f);
}

INSTANTIATE_TEST_SUITE_P(Builds, Lv2HostTest, ::testing::ValuesIn(kLv2Builds), BuildName);
}  // namespace
