// The module's block handlers for a binary whose module never processes (part of the module's unit,
// VeltrasonicCompressorDM.h): the LV2 UI keeps a module of its own for the parameters' texts and ranges,
// never opened, never given audio. These handlers take the place of VeltrasonicCompressorDMProcessing.cpp
// on that binary's link line, so that none of the signal path's block routines (nor the DSP library's
// kernels under them) is reached there, and the linker drops them. Were one called anyway, it would
// write silence: the neutral output.
#include "plugin/VeltrasonicCompressorDM.h"

#include <algorithm>

namespace {
template <typename T>
void WriteSilence(T** outputs, std::int32_t channels, VstInt32 frames) noexcept
{
    if (outputs == nullptr || frames <= 0)
        return;
    for (std::int32_t ch = 0; ch < channels; ++ch)
        if (outputs[ch] != nullptr)
            std::fill(outputs[ch], outputs[ch] + frames, T{0});
}
}  // namespace

// Audio thread; no lock (nothing of the module is read).

void TVeltrasonicCompressorDataModule::VSTModuleProcess32Mono(float**, float** Outputs, VstInt32 SampleFrames)
{
    WriteSilence(Outputs, 1, SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess64Mono(double**, double** Outputs, VstInt32 SampleFrames)
{
    WriteSilence(Outputs, 1, SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess32Stereo(float**, float** Outputs, VstInt32 SampleFrames)
{
    WriteSilence(Outputs, 2, SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess64Stereo(double**, double** Outputs, VstInt32 SampleFrames)
{
    WriteSilence(Outputs, 2, SampleFrames);
}
