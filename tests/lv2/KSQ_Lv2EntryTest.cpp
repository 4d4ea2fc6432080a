// The DSP binary's LV2 entry driven directly, as a careless host would: bad rates, no features, ports
// left unconnected or past the last, run before activate. Each gets a clear answer; the sanitizer builds
// check that nothing is read or written out of bounds.
#include "lv2/KSQ_Lv2Description.h"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <dlfcn.h>

#ifndef KSQ_LV2_BUNDLE_DIR
#error "KSQ_LV2_BUNDLE_DIR must name the built LV2 bundle"
#endif

namespace {
constexpr std::uint32_t kParameters = 6;
constexpr std::uint32_t kMeterPort = kParameters;
constexpr std::uint32_t kFrames = 256;

class TDspBinary
{
public:
    TDspBinary()
    {
        const std::string path = std::string(KSQ_LV2_BUNDLE_DIR) + "/VeltrasonicCompressor.so";
        FLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (FLibrary != nullptr)
            FEntry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(FLibrary, "lv2_descriptor"));
    }
    ~TDspBinary()
    {
        if (FLibrary != nullptr)
            dlclose(FLibrary);
    }
    const LV2_Descriptor* Descriptor(std::uint32_t index) const { return FEntry != nullptr ? FEntry(index) : nullptr; }

private:
    void* FLibrary = nullptr;
    LV2_Descriptor_Function FEntry = nullptr;
};

const TDspBinary& Binary()
{
    static const TDspBinary binary;
    return binary;
}

/** One instance with host buffers: controls at the start-up values, a quiet sine in, a sentinel out. */
class TInstance
{
public:
    static constexpr float kSentinel = -7.77e-20f;

    TInstance(std::uint32_t index, double rateHz, const LV2_Feature* const* features = nullptr)
        : FDescriptor(Binary().Descriptor(index)), FChannels(index + 1)
    {
        if (FDescriptor != nullptr)
            FHandle = FDescriptor->instantiate(FDescriptor, rateHz, KSQ_LV2_BUNDLE_DIR "/", features);
        FControls = {15.0f, 75.0f, -10.0f, 4.0f, 2.0f, 6.0f, 99.0f};
        FIn.assign(FChannels, std::vector<float>(kFrames));
        FOut.assign(FChannels, std::vector<float>(kFrames, kSentinel));
        for (std::uint32_t ch = 0; ch < FChannels; ++ch)
            for (std::uint32_t i = 0; i < kFrames; ++i)
                FIn[ch][i] = 0.5f * std::sin(0.05f * static_cast<float>(i + 3 * ch));
    }
    ~TInstance()
    {
        if (FHandle != nullptr)
            FDescriptor->cleanup(FHandle);
    }
    LV2_Handle Handle() const { return FHandle; }
    const LV2_Descriptor& Descriptor() const { return *FDescriptor; }
    std::uint32_t FirstInput() const { return kMeterPort + 1; }
    std::uint32_t FirstOutput() const { return kMeterPort + 1 + FChannels; }
    std::uint32_t PortCount() const { return kMeterPort + 1 + 2 * FChannels; }

    void ConnectAll()
    {
        for (std::uint32_t i = 0; i <= kMeterPort; ++i)
            FDescriptor->connect_port(FHandle, i, &FControls[i]);
        for (std::uint32_t ch = 0; ch < FChannels; ++ch)
        {
            FDescriptor->connect_port(FHandle, FirstInput() + ch, FIn[ch].data());
            FDescriptor->connect_port(FHandle, FirstOutput() + ch, FOut[ch].data());
        }
    }
    void Run(std::uint32_t frames = kFrames) { FDescriptor->run(FHandle, frames); }
    void ResetOutputs()
    {
        for (auto& out : FOut)
            std::fill(out.begin(), out.end(), kSentinel);
    }
    /** Every sample of every output equals value. */
    bool OutputsAre(float value) const
    {
        for (const auto& out : FOut)
            for (float s : out)
                if (!(s == value))
                    return false;
        return true;
    }
    /** Every sample is finite and written (not the sentinel), and some are not 0. */
    bool OutputsProcessed() const
    {
        bool sound = false;
        for (const auto& out : FOut)
            for (float s : out)
            {
                if (!std::isfinite(s) || s == kSentinel)
                    return false;
                sound = sound || s != 0.0f;
            }
        return sound;
    }

    std::vector<float> FControls;
    std::vector<std::vector<float>> FIn, FOut;

private:
    const LV2_Descriptor* FDescriptor;
    std::uint32_t FChannels;
    LV2_Handle FHandle = nullptr;
};

TEST(Lv2EntryTest, IndexZeroIsMonoOneIsStereoAndThereIsNoThird)
{
    ASSERT_NE(Binary().Descriptor(0), nullptr) << dlerror();
    ASSERT_NE(Binary().Descriptor(1), nullptr);
    EXPECT_STREQ(Binary().Descriptor(0)->URI, "https://ksq.invalid/lv2/veltrasonic-compressor/mono");
    EXPECT_STREQ(Binary().Descriptor(1)->URI, "https://ksq.invalid/lv2/veltrasonic-compressor/stereo");
    for (const std::uint32_t index : {2u, 3u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(Binary().Descriptor(index), nullptr) << index;
    EXPECT_NE(Binary().Descriptor(0)->extension_data(KSQ_LV2_DESCRIPTION_URI), nullptr);
    EXPECT_EQ(Binary().Descriptor(0)->extension_data("http://lv2plug.in/ns/ext/worker#interface"), nullptr);
    EXPECT_EQ(Binary().Descriptor(0)->extension_data(nullptr), nullptr);
}

// Rates the VST 2 files keep out (they keep their previous rate there) are refused with null: an LV2
// instance's rate never changes, so keeping another one would process at a wrong rate for good. Rates
// the VST 2 files take are taken, 10 MHz included.
TEST(Lv2EntryTest, RatesTheModuleKeepsOutAreRefusedWithNullAndTheOthersProcess)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const double rate : {0.0, -44100.0, 10.0, 5.0, std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, 1e300})
        for (std::uint32_t index : {0u, 1u})
        {
            TInstance fx(index, rate);
            EXPECT_EQ(fx.Handle(), nullptr) << rate << " Hz, plug-in " << index;
        }
    for (const double rate : {11.0, 22050.0, 192000.0, 10.0e6})
        for (std::uint32_t index : {0u, 1u})
        {
            SCOPED_TRACE(std::to_string(rate) + " Hz, plug-in " + std::to_string(index));
            TInstance fx(index, rate);
            ASSERT_NE(fx.Handle(), nullptr);
            fx.ConnectAll();
            fx.Descriptor().activate(fx.Handle());
            fx.Run();
            EXPECT_TRUE(fx.OutputsProcessed());
            fx.Descriptor().deactivate(fx.Handle());
        }
}

// No feature array at all, an empty one, and one with a feature of no URI and options without a map
// (which cannot be read without it): each instantiates and processes.
TEST(Lv2EntryTest, NullEmptyOrOddFeatureArraysAreTaken)
{
    const LV2_Feature* const empty[] = {nullptr};
    const LV2_Feature noUri{nullptr, nullptr};
    LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, 1, 4, 2, nullptr},
                                    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature nullMap{LV2_URID__map, nullptr};
    const LV2_Feature* const odd[] = {&noUri, &optionsFeature, &nullMap, nullptr};
    for (const LV2_Feature* const* features : {static_cast<const LV2_Feature* const*>(nullptr), empty, odd})
        for (std::uint32_t index : {0u, 1u})
        {
            TInstance fx(index, 48000.0, features);
            ASSERT_NE(fx.Handle(), nullptr);
            fx.ConnectAll();
            fx.Descriptor().activate(fx.Handle());
            fx.Run();
            EXPECT_TRUE(fx.OutputsProcessed());
        }
}

TEST(Lv2EntryTest, RunBeforeActivateWritesSilenceAndAfterItProcesses)
{
    for (std::uint32_t index : {0u, 1u})
    {
        TInstance fx(index, 44100.0);
        ASSERT_NE(fx.Handle(), nullptr);
        fx.ConnectAll();
        fx.Run();
        EXPECT_TRUE(fx.OutputsAre(0.0f));
        fx.Descriptor().activate(fx.Handle());
        fx.ResetOutputs();
        fx.Run(0);
        EXPECT_TRUE(fx.OutputsAre(TInstance::kSentinel)) << "run(0) wrote";
        fx.Run();
        EXPECT_TRUE(fx.OutputsProcessed());
        EXPECT_TRUE(std::isfinite(fx.FControls[kMeterPort]) && fx.FControls[kMeterPort] <= 0.0f);
        fx.Descriptor().deactivate(fx.Handle());
        fx.ResetOutputs();
        fx.Run();
        EXPECT_TRUE(fx.OutputsAre(0.0f)) << "after deactivate";
    }
}

// A host that connects nothing, or leaves one audio port out: no audio is processed, the outputs it did
// connect get silence. Unconnected control ports keep their values; indices past the last are ignored.
TEST(Lv2EntryTest, UnconnectedPortsAndIndicesPastTheLastAreHandled)
{
    for (std::uint32_t index : {0u, 1u})
    {
        SCOPED_TRACE(index);
        TInstance fx(index, 44100.0);
        ASSERT_NE(fx.Handle(), nullptr);
        fx.Descriptor().activate(fx.Handle());
        fx.Run();  // nothing connected at all
        float stray = 1.0f;
        for (const std::uint32_t port : {fx.PortCount(), fx.PortCount() + 1, 1000u, 0xFFFFFFFFu})
            fx.Descriptor().connect_port(fx.Handle(), port, &stray);
        fx.ConnectAll();
        fx.Descriptor().connect_port(fx.Handle(), fx.FirstInput(), nullptr);
        fx.Run();
        EXPECT_TRUE(fx.OutputsAre(0.0f));
        EXPECT_EQ(stray, 1.0f);
        fx.ConnectAll();
        for (std::uint32_t i = 0; i <= kMeterPort; ++i)
            fx.Descriptor().connect_port(fx.Handle(), i, nullptr);
        fx.ResetOutputs();
        fx.Run();
        EXPECT_TRUE(fx.OutputsProcessed());
    }
}
}  // namespace
