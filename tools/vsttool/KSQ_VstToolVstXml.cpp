// vsttool vstxml: the parameter description file (VSTXML) of a plug-in, written from the names and short
// labels the loaded plug-in reports, through the same document builder the parameter layer uses.
#include "outputfile/KSQ_OutputFile.h"
#include "params/KSQ_VSTXml.h"
#include "vsthost/KSQ_VstHost.h"
#include "vsttool/KSQ_VstToolCommands.h"

#include <clocale>
#include <cstring>
#include <ostream>

namespace {
constexpr float kScanSampleRateHz = 44100.0f;
constexpr VstInt32 kScanBlockFrames = 1024;
constexpr std::size_t kShortNameLength = 7;  // a short label's characters, as the properties record holds them

int Usage(std::ostream& err)
{
    err << "usage: vsttool vstxml PLUGINFILE [OUT]\n";
    return 2;
}
}  // namespace

int RunVstXmlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty() || args.size() > 2 || args[0].empty() || args[0][0] == '-')
        return Usage(err);
    const std::string& path = args[0];
    const std::string fileName = args.size() == 2 ? args[1] : VstXmlFileNameFor(path);

    auto file = TVstPluginFile::Load(path);
    auto fx = file->CreateInstance();
    if (!fx->IsCreated())
    {
        err << "vsttool vstxml: the entry point of " << path << " returned no effect record\n";
        return 1;
    }
    // As a host asks once it has opened the plug-in.
    fx->SetSampleRate(kScanSampleRateHz);
    fx->SetBlockSize(kScanBlockFrames);
    fx->Open();
    std::vector<TVstXmlParameter> parameters;
    for (VstInt32 i = 0; i < fx->NumParams(); ++i)
    {
        TVstXmlParameter p;
        p.Name = fx->ParameterName(i);
        TVstParameterProperties properties{};
        if (fx->ParameterProperties(i, properties) == 1)
            p.ShortName.assign(properties.ShortLabel, strnlen(properties.ShortLabel, sizeof(properties.ShortLabel)));
        else
            p.ShortName = p.Name.substr(0, kShortNameLength);  // no properties: the name stands in
        parameters.push_back(std::move(p));
    }
    fx->Close();

    std::setlocale(LC_TIME, "");  // the date in the user's short date format
    WriteOutputFile(fileName, BuildVstXmlDocument(parameters, CurrentShortDate()));
    (IsStandardOutputName(fileName) ? err : out)
        << "wrote " << fileName << " (" << parameters.size() << " parameters)\n";
    return 0;
}
