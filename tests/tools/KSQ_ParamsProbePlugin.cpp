// A plug-in file made from a test module, for the vsttool vstxml test: three parameters whose names an
// XML document has to escape, one of them without parameter properties.
#include "module/KSQ_VSTModule.h"

namespace {
class TVstXmlProbeModule : public TVSTModule
{};

const TStoredDescription& ProbeDescription()
{
    static const TStoredDescription description{
        "TVstXmlProbeModule",
        {
            {"EffectName", "VSTXML Probe"},
            {"UniqueID", "Prob"},
            {"ParameterProperties",
             Items({
                 {{"DisplayName", "Gain & Level"}, {"ShortLabel", "G&L"}, {"ReportVST2Properties", true}},
                 {{"DisplayName", "<Ratio> \"x\""}, {"ShortLabel", "R'"}, {"ReportVST2Properties", true}},
                 {{"DisplayName", "Knee \xB5"}},
             })},
        },
        {}};
    return description;
}
KSQ_REGISTER_STORED_DESCRIPTION(ProbeDescription);
}  // namespace

extern "C" __attribute__((visibility("default"))) TVSTEffect* KSQ_VSTCALLBACK VSTPluginMain(TAudioMasterCallback host)
{
    return VstModuleMain(host, &CreateModule<TVstXmlProbeModule>);
}
