// Fuzz target: the plug-in's fxProgram loader (the one that reads its embedded presets) on outside bytes.
// Input: one selector byte (bit 0: mono or stereo; the rest: the program index, -2..17, so invalid ones
// come too), then the fxProgram image. The loader either reads the image into the program or raises one
// of its errors ("Stream read error" for a short image, the parameter-count assertion, an invalid program
// index), and then the program keeps its name and values; afterwards the program is selected and every
// parameter must be in range and finite, and blocks through each entry must give finite output. Any other exception or a sanitizer report is a finding.
// Built with -DKSQ_FUZZ=ON under Clang; the normal test build replays saved inputs through FuzzFxpProgram.
#include "KSQ_FuzzPlugin.h"

#include "platform/KSQ_Assertions.h"
#include "platform/KSQ_Resources.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

int FuzzFxpProgram(const std::uint8_t* data, std::size_t size)
{
    using namespace KSQ_Fuzz;
    constexpr const char* kTarget = "FXP";
    if (size < 1)
        return 0;
    const int channels = (data[0] & 1) != 0 ? 2 : 1;
    const VstInt32 program = static_cast<VstInt32>((data[0] >> 1) % 20) - 2;
    // A copy of exactly the image's bytes, so the address sanitizer sees any read past it.
    const std::vector<std::uint8_t> image(data + 1, data + size);

    TPluginInstance fx(channels);
    TDM& m = fx.Module();
    const bool valid = program >= 0 && program < m.numPrograms();
    const std::string nameBefore = valid ? m.Programs()[program].DisplayName() : std::string();
    std::vector<std::uint32_t> valuesBefore;
    for (VstInt32 k = 0; valid && k < TDM::kParameterCount; ++k)
        valuesBefore.push_back(std::bit_cast<std::uint32_t>(m.Programs()[program].ParameterValue(k)));
    bool refused = true;
    try
    {
        TReadOnlyMemoryStream stream(image.data(), image.size());
        m.LoadFxpProgram(stream, program);
        refused = false;
    }
    catch (const EAssertionFailed&)
    {
        // more values than parameters
    }
    catch (const std::out_of_range&)
    {
        if (valid)
            Fail(kTarget, "index error for a valid program");
    }
    catch (const std::runtime_error& e)
    {
        if (std::string(e.what()) != "Stream read error")
            Fail(kTarget, "an unexpected error");
    }
    catch (...)
    {
        Fail(kTarget, "an unexpected exception");
    }
    // A refused image is refused whole: the program keeps its name and every value.
    if (refused && valid)
    {
        if (m.Programs()[program].DisplayName() != nameBefore)
            Fail(kTarget, "a refused image renamed the program");
        for (VstInt32 k = 0; k < TDM::kParameterCount; ++k)
            if (std::bit_cast<std::uint32_t>(m.Programs()[program].ParameterValue(k)) !=
                valuesBefore[static_cast<std::size_t>(k)])
                Fail(kTarget, "a refused image changed a value");
    }

    // The loaded (or partly loaded) program reaches the module and the signal path.
    if (valid)
    {
        fx.Dispatch(effSetProgram, 0, program == 0 ? 1 : 0);
        fx.Dispatch(effSetProgram, 0, program);
        if (m.CurrentProgram() != program)
            Fail(kTarget, "the program was not selected");
        char name[256];
        std::memset(name, '#', sizeof(name));
        fx.Dispatch(effGetProgramName, 0, 0, name);
        if (std::memchr(name, '\0', 24) == nullptr)
            Fail(kTarget, "program name answer longer than 24 bytes");
    }
    fx.CheckParameters(kTarget);
    fx.ProcessBlock(kTarget, TPluginInstance::kReplacing32, 256, 1.0);
    fx.ProcessBlock(kTarget, TPluginInstance::kReplacing64, 256, 1.0);
    fx.ProcessBlock(kTarget, TPluginInstance::kAccumulating32, 64, 1.0);
    return 0;
}

#ifdef KSQ_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzFxpProgram(data, size);
}
#endif
