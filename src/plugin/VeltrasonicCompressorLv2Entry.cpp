// The LV2 entry of the plug-in's DSP binary: index 0 the mono plug-in, 1 the stereo one, both over the
// module of the VST 2 files.
#include "lv2/KSQ_Lv2Plugin.h"
#include "plugin/VeltrasonicCompressorDM.h"
#include "plugin/VeltrasonicCompressorLv2Uris.h"

namespace {
using TModule = TVeltrasonicCompressorDataModule;

float ReadGainReduction(const TVSTModule& module) noexcept
{
    return static_cast<const TModule&>(module).PublishedGainReduction_dB();
}

void SeedNoise(TVSTModule& module, std::uint32_t seed)
{
    // The test seed request of the VST 2 files, through the module's own handler.
    char key[sizeof(TModule::kNoiseSeedKey)];
    for (std::size_t i = 0; i < sizeof(key); ++i)
        key[i] = TModule::kNoiseSeedKey[i];
    module.HostCallVendorSpecific(TModule::kNoiseSeedRequest, static_cast<VstIntPtr>(seed), key, 0.0f);
}

constexpr TLv2PluginTraits Traits(const char* uri, std::int32_t channels)
{
    return TLv2PluginTraits{uri,
                            channels,
                            &CreateModule<TModule>,
                            "gain_reduction",
                            "Gain Reduction",
                            "dB",
                            kVeltrasonicLv2MeterMinimumDb,
                            0.0f,
                            &ReadGainReduction,
                            &SeedNoise};
}

const TLv2PluginTraits kTraits[] = {
    Traits(KSQ_VELTRASONIC_LV2_MONO_URI, 1),
    Traits(KSQ_VELTRASONIC_LV2_STEREO_URI, 2),
};

const TLv2PluginEntry kEntries[] = {
    MakeLv2PluginEntry(kTraits[0]),
    MakeLv2PluginEntry(kTraits[1]),
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index < std::size(kEntries) ? &kEntries[index].Descriptor : nullptr;
}
