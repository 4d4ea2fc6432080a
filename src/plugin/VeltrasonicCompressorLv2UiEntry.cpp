// The LV2 entry of the plug-in's UI binary: one X11 UI for both plug-ins.
#include "plugin/VeltrasonicCompressorLv2Ui.h"
#include "plugin/VeltrasonicCompressorLv2Uris.h"

namespace {
const TLv2UiEntry kUi = MakeLv2UiEntry(KSQ_VELTRASONIC_LV2_UI_URI, &TVeltrasonicCompressorLv2Ui::Create);
}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index)
{
    return index == 0 ? &kUi.Descriptor : nullptr;
}
