// Fuzz target: effString2Parameter texts, the values a host's user types in. Input: one selector byte
// (bit 0: mono or stereo; the rest: the parameter index, -1..7, so invalid ones come too), then the text
// (the host's NUL-terminated string: every byte up to the first NUL, at most 255). After the request every
// parameter is in its range and finite, the compressor holds the value the module reports, the display
// text of the parameter fits the 256-byte buffer, and blocks give finite output.
// Built with -DKSQ_FUZZ=ON under Clang; the normal test build replays saved inputs through
// FuzzString2Parameter.
#include "KSQ_FuzzPlugin.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
/** The compressor property behind each parameter, as the change handlers set it. */
double CompressorSetting(const KSQ_Fuzz::TDM& m, int index)
{
    const TLightweightSoftKneeCompressor& c = *m.SignalPath().Compressor();
    switch (index)
    {
    case 0: return c.Attack();
    case 1: return c.Release();
    case 2: return c.Threshold_dB();
    case 3: return c.Ratio();
    case 4: return c.Knee_dB();
    default: return c.MakeUpGain_dB();
    }
}
}  // namespace

int FuzzString2Parameter(const std::uint8_t* data, std::size_t size)
{
    using namespace KSQ_Fuzz;
    constexpr const char* kTarget = "String2Parameter";
    if (size < 1)
        return 0;
    const int channels = (data[0] & 1) != 0 ? 2 : 1;
    const VstInt32 index = static_cast<VstInt32>((data[0] >> 1) % 9) - 1;
    std::size_t length = size - 1 < 255 ? size - 1 : 255;
    if (const void* nul = std::memchr(data + 1, '\0', length))
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data + 1));
    // Exactly the text and its NUL, so the address sanitizer sees a read past the terminator.
    std::vector<char> text(data + 1, data + 1 + length);
    text.push_back('\0');

    TPluginInstance fx(channels);
    TDM& m = fx.Module();
    const VstIntPtr answer = fx.Dispatch(effString2Parameter, index, 0, text.data());
    const bool valid = index >= 0 && index < TDM::kParameterCount;
    if (!valid && answer != 0)
        Fail(kTarget, "an invalid index took a text");
    fx.CheckParameters(kTarget);
    for (int k = 0; k < TDM::kParameterCount; ++k)
    {
        const double value = m.ParameterValue(k);
        if (std::fabs(CompressorSetting(m, k) - value) > 1e-6 * (1.0 + std::fabs(value)))
            Fail(kTarget, "the compressor does not hold the module's value");
    }
    if (valid)
    {
        char display[256];
        std::memset(display, '#', sizeof(display));
        fx.Dispatch(effGetParamDisplay, index, 0, display);
        if (std::memchr(display, '\0', sizeof(display)) == nullptr)
            Fail(kTarget, "display text without its NUL in 256 bytes");
    }
    fx.ProcessBlock(kTarget, TPluginInstance::kReplacing32, 256, 1.0);
    fx.ProcessBlock(kTarget, TPluginInstance::kReplacing64, 256, 1.0);
    return 0;
}

#ifdef KSQ_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzString2Parameter(data, size);
}
#endif
