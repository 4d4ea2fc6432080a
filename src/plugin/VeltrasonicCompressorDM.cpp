#include "VeltrasonicCompressorDM.h"

#include "KSQ_StoredDescription.h"

namespace
{
// The module's stored description, applied in this order through the module's setters when a module is
// created: settings, then parameter descriptions, categories, program names and event bindings (by
// handler name; the handlers are published in the second list).
const TStoredDescription& VeltrasonicCompressorDescription()
{
    static const TStoredDescription description{
        "TVeltrasonicCompressorDataModule",
        {
            {"OldCreateOrder", true},
            {"Flags", Set({"effFlagsHasEditor", "effFlagsCanReplacing"})},
            {"Version", "1.0.2"},
            {"VersionRelease", 2},
            {"EffectName", "Veltrasonic Compressor"},
            {"ProductName", "KSQ Dynamic Examples"},
            {"VendorName", "Marrow ASIO & VST Project"},
            {"PlugCategory", Ident("vpcEffect")},
            {"SampleRate", 44100.0},
            {"CurrentProgramName", "Default"},
            {"IORatio", 1.0},
            {"UniqueID", "KRPC"},  // the entry point replaces the last character per build
            {"ShellPlugins", Items({})},
        },
        {},
    };
    return description;
}
}  // namespace

KSQ_REGISTER_STORED_DESCRIPTION(VeltrasonicCompressorDescription);

TVeltrasonicCompressorDataModule::TVeltrasonicCompressorDataModule() = default;

TVeltrasonicCompressorDataModule::~TVeltrasonicCompressorDataModule() = default;
