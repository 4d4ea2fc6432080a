// A plug-in file of the probe editor (two inputs, two outputs, no processing of its own): what vsttool
// screenshot is tested on, its picture compared with the probe's headless rendering.
#include "xserver/KSQ_XProbeEditor.h"

extern "C" __attribute__((visibility("default"))) TVSTEffect* KSQ_VSTCALLBACK
VSTPluginMain(TAudioMasterCallback audioMaster)
{
    TVSTEffect* effect = VstModuleMain(audioMaster, &CreateModule<KSQ_XProbe::TXProbeModule>);
    if (effect)
    {
        effect->numInputs = 2;
        effect->numOutputs = 2;
    }
    return effect;
}
