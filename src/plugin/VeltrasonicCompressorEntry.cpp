// The entry point of both plug-in files. KSQ_PLUGIN_CHANNELS (1 or 2) selects the build: the mono file
// reports one input, one output and "KRP1", the stereo file two, two and "KRP2".
#include "host/KSQ_VSTRealignedEntry.h"
#include "plugin/VeltrasonicCompressorDM.h"

#ifndef KSQ_PLUGIN_CHANNELS
#error "KSQ_PLUGIN_CHANNELS must be 1 or 2"
#endif
static_assert(KSQ_PLUGIN_CHANNELS == 1 || KSQ_PLUGIN_CHANNELS == 2);

// Windows: exports.def names the exports (this one and `main`). Elsewhere the symbol is made visible and
// the linker exports it a second time as `main`, the name older hosts look for.
#if defined(_WIN32)
#define KSQ_EXPORT
#else
#define KSQ_EXPORT __attribute__((visibility("default")))
#endif

#if KSQ_REALIGNED_ENTRIES
// The exported entry realigns the stack (host/KSQ_VSTRealignedEntry.h) before the module is made.
#define KSQ_PLUGIN_MAIN KSQ_VSTPluginMainAligned
extern "C" TVSTEffect* KSQ_PLUGIN_MAIN(TAudioMasterCallback audioMaster) __attribute__((used));
extern "C" TVSTEffect* VSTPluginMain(TAudioMasterCallback audioMaster);
KSQ_REALIGNED_ENTRY_STUB(VSTPluginMain, KSQ_VSTPluginMainAligned);
#else
#define KSQ_PLUGIN_MAIN VSTPluginMain
#endif

extern "C" KSQ_EXPORT TVSTEffect* KSQ_VSTCALLBACK KSQ_PLUGIN_MAIN(TAudioMasterCallback audioMaster)
{
    TVSTEffect* effect = VstModuleMain(audioMaster, &CreateModule<TVeltrasonicCompressorDataModule>);
    if (effect == nullptr)
        return nullptr;
    // Written past the setters: no notification and no host request follows.
    effect->numInputs = KSQ_PLUGIN_CHANNELS;
    effect->numOutputs = KSQ_PLUGIN_CHANNELS;
    effect->UniqueID = (effect->UniqueID & ~0xFF) | ('0' + KSQ_PLUGIN_CHANNELS);
    return effect;
}
