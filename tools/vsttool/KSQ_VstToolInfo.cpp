// vsttool info: what a DAW learns about a plug-in when it scans it, read through our host.
#include "vsthost/KSQ_BinaryFileInfo.h"
#include "vsthost/KSQ_VstHost.h"
#include "vsttool/KSQ_VstToolCommands.h"

#include <cstdio>
#include <ostream>

namespace {
// Prints one plug-in's properties as labelled lines. RunInfoCommand parses the arguments, loads
// the file, creates one instance and reads it in two phases. The effect record and the identity
// strings come first; then the sample rate and block size are set, the plug-in is opened, and its
// parameters, programs and canDo answers are listed. Field and Hex32 only shape the text. Errors
// thrown while loading or creating are not caught here, so they reach the caller.
constexpr float kScanSampleRateHz = 44100.0f;
constexpr VstInt32 kScanBlockFrames = 1024;

// The cast to unsigned makes a negative value print as its bit pattern: -1 gives 0xFFFFFFFF. Ten
// characters and the terminator fit the buffer.
std::string Hex32(VstInt32 value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
    return text;
}

void Field(std::ostream& out, const char* name, const std::string& value)
{
    char label[24];
    std::snprintf(label, sizeof(label), "%-16s", name);
    out << label << value << '\n';
}

int Usage(std::ostream& err)
{
    err << "usage: vsttool info [--host-product TEXT] PLUGINFILE\n";
    return 2;
}
}  // namespace

int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
#ifdef KSQ_VSTTOOL_HAS_LV2
    // This has to come before the parsing below, which knows no --uri and would answer it with the
    // usage text.
    if (IsLv2Request(args))
        return RunLv2InfoCommand(args, out, err);
#endif
    TVstHostConfig config;
    std::string path;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // When --host-product is the last argument it has no value; the test fails, and the next
        // branch refuses it as an unknown option.
        if (args[i] == "--host-product" && i + 1 < args.size())
            config.ProductString = args[++i];
        else if (!args[i].empty() && args[i][0] == '-')
            return Usage(err);
        else if (path.empty())
            path = args[i];
        else
            return Usage(err);
    }
    if (path.empty())
        return Usage(err);

    auto file = TVstPluginFile::Load(path);
    auto fx = file->CreateInstance(config);
    // An instance can exist without an effect record, so this check must stay ahead of the
    // dereference below.
    if (!fx->IsCreated())
    {
        err << "vsttool info: the entry point of " << path << " returned no effect record\n";
        return 1;
    }
    TVSTEffect& e = *fx->Effect();

    Field(out, "file", path);
    std::string exports;
    for (const std::string& name : ExportedSymbols(path))
        exports += (exports.empty() ? "" : " ") + name;
    Field(out, "entry", file->EntryName());
    Field(out, "exports", exports);
    // A wrong magic is reported but does not stop the scan.
    Field(out, "magic", FourCharText(e.Magic) + (e.Magic == kEffectMagic ? "" : " (not an effect record)"));
    Field(out, "effect name", fx->EffectName());
    Field(out, "vendor", fx->VendorString());
    Field(out, "product", fx->ProductString());
    Field(out, "vendor version", std::to_string(fx->VendorVersion()));
    Field(out, "unique ID", FourCharText(e.UniqueID) + " (" + Hex32(e.UniqueID) + ")");
    Field(out, "record version", std::to_string(e.Version));
    Field(out, "VST version", std::to_string(fx->VstVersion()));
    const VstIntPtr category = fx->PlugCategory();
    Field(out, "category", std::to_string(category) + " (" + PlugCategoryName(category) + ")");
    Field(out, "inputs", std::to_string(e.numInputs));
    Field(out, "outputs", std::to_string(e.numOutputs));
    std::string flags = Hex32(e.EffectFlags);
    for (int bit = 0; bit < 32; ++bit)
    {
        // The unsigned shift tests bit 31 like the others. Flags of 0x00000011 add two entries,
        // for bits 0 and 4; a bit without a name is printed as its number, such as bit13.
        if ((static_cast<std::uint32_t>(e.EffectFlags) >> bit) & 1u)
        {
            const char* name = EffectFlagName(bit);
            flags += std::string(" ") + (name != nullptr ? name : ("bit" + std::to_string(bit)).c_str());
        }
    }
    Field(out, "flags", flags);
    Field(out, "initial delay", std::to_string(e.InitialDelay));
    Field(out, "tail size", std::to_string(fx->TailSize()));
    // AudioEffectPtr is reported only when it is set and User is null; with both set, or neither,
    // the line says User.
    Field(out, "binding", e.AudioEffectPtr != nullptr && e.User == nullptr ? "AudioEffectPtr" : "User");

    // Parameters and programs as the host sees them once the plug-in is opened and running.
    fx->SetSampleRate(kScanSampleRateHz);
    fx->SetBlockSize(kScanBlockFrames);
    fx->Open();

    Field(out, "parameters", std::to_string(fx->NumParams()));
    for (VstInt32 i = 0; i < fx->NumParams(); ++i)
    {
        char line[512];
        // The strings behind the c_str() calls are temporaries that live until snprintf returns,
        // so the text must be formatted within this one statement.
        std::snprintf(line, sizeof(line), "  %3d  %-16s %12s %-6s %s\n", i, fx->ParameterName(i).c_str(),
                      fx->ParameterDisplay(i).c_str(), fx->ParameterLabel(i).c_str(),
                      fx->CanBeAutomated(i) ? "automatable" : "not automatable");
        out << line;
    }
    Field(out, "programs", std::to_string(fx->NumPrograms()));
    for (VstInt32 i = 0; i < fx->NumPrograms(); ++i)
    {
        char line[320];
        std::snprintf(line, sizeof(line), "  %3d  %s\n", i, fx->ProgramNameIndexed(i).c_str());
        out << line;
    }
    out << "canDo\n";
    for (std::size_t i = 0; i < kVstPluginCanDoTextCount; ++i)
    {
        char line[128];
        std::snprintf(line, sizeof(line), "  %-24s %lld\n", kVstPluginCanDoTexts[i],
                      static_cast<long long>(fx->CanDo(kVstPluginCanDoTexts[i])));
        out << line;
    }
    fx->Close();
    return 0;
}
