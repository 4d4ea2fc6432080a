#include "VeltrasonicCompressorDM.h"

TVeltrasonicCompressorDataModule::TVeltrasonicCompressorDataModule()
{
    SetFlags(TEffFlags{effFlagsHasEditor, effFlagsCanReplacing});
    SetVersion("1.0.2");
    SetVersionRelease(2);
    SetEffectName("Veltrasonic Compressor");
    SetProductName("KSQ Dynamic Examples");
    SetVendorName("Marrow ASIO & VST Project");
    SetPlugCategory(vpcEffect);
    SetSampleRate(44100.0f);
    SetIORatio(1.0f);
    SetUniqueID("KRPC");
}

TVeltrasonicCompressorDataModule::~TVeltrasonicCompressorDataModule() = default;
