// Writes the five factory presets of the compressor as fxProgram files (big-endian, 56 bytes of header
// and 4 per parameter: 80 bytes with the six parameters):
//   KSQ_PresetGen OUTDIR   ->  OUTDIR/11.fxp ... OUTDIR/15.fxp
// The values are normalised parameter values in the plug-in's parameter order (the rows of
// plugin/VeltrasonicCompressorParameters.h: Attack, Release, Threshold, Ratio, Knee, Output Gain).
#include "plugin/VeltrasonicCompressorParameters.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/KSQ_Version.h"

namespace {
constexpr int kParameterCount = VeltrasonicCompressorParameters::kParameterCount;
constexpr std::size_t kHeaderBytes = 56;
constexpr std::size_t kImageBytes = kHeaderBytes + 4 * kParameterCount;

struct TPreset
{
    /** A value for every parameter, or the row does not compile (a value left out would be written as 0). */
    template <typename... TValues>
    constexpr TPreset(int resourceId, const char* name, const char* pluginId, std::int32_t byteSize, TValues... values)
        : ResourceId(resourceId), Name(name), PluginId(pluginId), ByteSize(byteSize), Values{values...}
    {
        static_assert(sizeof...(TValues) == kParameterCount, "a preset gives every parameter a value");
    }

    int ResourceId;
    const char* Name;
    const char* PluginId;
    std::int32_t ByteSize;  // as the original files state it
    float Values[kParameterCount];
};

constexpr TPreset kPresets[] = {
    {11, "Acoustic Guitar Picking", "KRP2", 72, 0.443278491f, 0.285652936f, 0.810192049f, 0.465206236f, 0.0172944851f,
     0.00117216271f},
    {12, "Bass Compressor", "KRPC", 0, 0.827916384f, 0.566148877f, 0.509600997f, 0.72577548f, 0.172944859f,
     0.0468865074f},
    {13, "Drum Room Smasher", "KRPC", 0, 0.607807159f, 0.526193798f, 0.031804122f, 0.825259387f, 0.0f, 0.166781649f},
    {14, "Drum Group Compression", "KRP2", 0, 0.716527522f, 0.588707387f, 0.259148777f, 0.650518775f, 0.0492922142f,
     0.0614561886f},
    {15, "Pop Bass Drum", "KRP1", 0, 0.793069899f, 0.739872038f, 0.0885890946f, 0.72577548f, 0.102316752f,
     0.0797350034f},
};

// Shifts make the result independent of the host's byte order: 1002 is 0x3EA and is stored as 00
// 00 03 EA.
void PutBigEndian(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Copies four characters without a terminator, so code must have at least four.
void PutCode(unsigned char* p, const char* code)
{
    std::memcpy(p, code, 4);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    for (const TPreset& preset : kPresets)
    {
        unsigned char image[kImageBytes] = {};
        PutCode(image + 0, "CcnK");
        PutBigEndian(image + 4, static_cast<std::uint32_t>(preset.ByteSize));
        PutCode(image + 8, "FxCk");
        PutBigEndian(image + 12, 1);  // format version
        PutCode(image + 16, preset.PluginId);
        PutBigEndian(image + 20, KSQ_VERSION_VST);  // plug-in version
        PutBigEndian(image + 24, kParameterCount);
        std::strncpy(reinterpret_cast<char*>(image + 28), preset.Name, 28);
        for (int k = 0; k < kParameterCount; ++k)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &preset.Values[k], 4);
            PutBigEndian(image + kHeaderBytes + 4 * k, bits);
        }
        const std::string path = std::string(argv[1]) + "/" + std::to_string(preset.ResourceId) + ".fxp";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(image, 1, sizeof(image), f) != sizeof(image) || std::fclose(f) != 0)
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
