// vsttool lv2ttl: the Turtle files of an LV2 bundle, written from the built DSP binary itself. The binary
// is loaded as a host loads it; each plug-in it lists is instantiated once and asked, through our
// description interface, for its ports (symbols, names, ranges, defaults, units) and programs, so that a
// parameter fact is kept in the module's description alone.
#include "lv2/KSQ_Lv2Description.h"
#include "outputfile/KSQ_OutputFile.h"
#include "vsttool/KSQ_VstToolCommands.h"

#include <lv2/core/lv2.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <vector>

#include <dlfcn.h>

namespace {
// Any rate the module takes: the facts do not depend on it.
constexpr double kDescriptionRateHz = 48000.0;

int Usage(std::ostream& err)
{
    err << "usage: vsttool lv2ttl LV2BINARY BUNDLEDIR [--ui URI BINARYNAME]\n";
    return 2;
}

/** The shortest text that reads back as the same Single, always with a decimal point (a Turtle
    xsd:decimal: an integer literal would be an xsd:integer). */
std::string Number(float value)
{
    char text[64];
    // to_chars ignores the locale, so the separator is a point everywhere, and the fixed format
    // avoids an exponent, which xsd:decimal does not allow. 0.5 gives "0.5"; 20 gives "20" and
    // gets ".0" below.
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
    std::string s(text, result.ptr);
    if (s.find('.') == std::string::npos)
        s += ".0";
    return s;
}

/** A Turtle string literal; the module's texts are Latin-1 bytes, written as UTF-8. */
std::string Literal(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        const auto u = static_cast<unsigned char>(c);
        // Quote and backslash would end or alter the literal, so each gets a backslash in front.
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (u >= 0x80)
        {
            // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes
            // 0xC3 0xA9. The upper two bits go into the first byte, the lower six into the second.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
        else if (u >= 0x20)
            out += c;
    }
    return out + "\"";
}

/** The LV2 unit of a module's unit text; empty where LV2 has none (a ratio). */
std::string UnitFor(const std::string& unit)
{
    static const std::pair<const char*, const char*> kUnits[] = {
        {"dB", "units:db"}, {"ms", "units:ms"}, {"s", "units:s"}, {"Hz", "units:hz"}, {"%", "units:pc"},
    };
    // The match is exact, case included. A unit missing from the table makes PluginTurtle leave
    // out the unit line.
    for (const auto& [text, lv2Unit] : kUnits)
        if (unit == text)
            return lv2Unit;
    return "";
}

// One plug-in's facts, gathered by Describe and read by the three Turtle writers. Ports,
// PortSymbols, PortNames and PortUnits run in parallel: element i of each belongs to the port with
// LV2 index i. The texts are copies, so they stay valid after the instance is cleaned up and the
// binary is unloaded.
struct TPlugin
{
    std::string Uri, Name, Vendor, Version, FileStem;
    std::vector<TLv2PortFacts> Ports;
    std::vector<std::string> PortSymbols, PortNames, PortUnits;
    std::vector<std::string> ProgramNames;
    std::vector<std::vector<float>> ProgramValues;  // per program, per control input
};

/** Everything the description interface of one instance gives. Throws std::runtime_error. */
TPlugin Describe(const LV2_Descriptor& descriptor, const std::string& bundle)
{
    // The instance serves only to answer questions: no port is connected and nothing is activated
    // or run.
    LV2_Handle instance = descriptor.instantiate(&descriptor, kDescriptionRateHz, bundle.c_str(), nullptr);
    if (instance == nullptr)
        throw std::runtime_error(std::string(descriptor.URI) + ": instantiate returned null");
    // A plug-in without extensions may leave extension_data null, so the pointer is tested before
    // the call. That case and an unknown URI both end in the error below.
    const auto* description =
        descriptor.extension_data != nullptr
            ? static_cast<const TLv2DescriptionInterface*>(descriptor.extension_data(KSQ_LV2_DESCRIPTION_URI))
            : nullptr;
    if (description == nullptr)
    {
        // The instance is released before the throw, since no owner object would do it.
        descriptor.cleanup(instance);
        throw std::runtime_error(std::string(descriptor.URI) + ": no description interface");
    }
    TPlugin plugin;
    plugin.Uri = descriptor.URI;
    plugin.Name = description->EffectName(instance);
    plugin.Vendor = description->VendorName(instance);
    plugin.Version = description->Version(instance);
    const std::uint32_t ports = description->PortCount(instance);
    std::uint32_t channels = 0;
    for (std::uint32_t i = 0; i < ports; ++i)
    {
        TLv2PortFacts facts{};
        description->PortFacts(instance, i, &facts);
        // Symbol, name and unit are copied into strings here; the writers use these copies and
        // take only kind, range, default and scale from the facts.
        plugin.PortSymbols.push_back(facts.Symbol);
        plugin.PortNames.push_back(facts.Name);
        plugin.PortUnits.push_back(facts.Unit);
        // Audio inputs alone decide between mono and stereo; outputs are not counted.
        if (facts.Kind == kLv2AudioInput)
            ++channels;
        plugin.Ports.push_back(facts);
    }
    // One audio input makes it mono, any other count stereo. The stem becomes the name of the
    // plug-in's .ttl file, so the plug-ins of one binary must differ in it.
    plugin.Name += channels == 1 ? " Mono" : " Stereo";
    plugin.FileStem = channels == 1 ? "mono" : "stereo";
    const std::uint32_t programs = description->ProgramCount(instance);
    for (std::uint32_t p = 0; p < programs; ++p)
    {
        plugin.ProgramNames.push_back(description->ProgramName(instance, p));
        std::vector<float> values;
        // Values are kept for control inputs alone, in port order, so their position is not the
        // port index. If ports 0 and 1 are audio and 2 and 3 control inputs, port 3's value is
        // element 1. PresetTurtle counts the same way.
        for (std::uint32_t i = 0; i < ports; ++i)
            if (plugin.Ports[i].Kind == kLv2ControlInput)
                values.push_back(description->ProgramValue(instance, p, i));
        plugin.ProgramValues.push_back(std::move(values));
    }
    descriptor.cleanup(instance);
    return plugin;
}

// Programs count from 0. presets.ttl and manifest.ttl must name a preset by the same URI, so both
// build it here; the process and bench commands find a program by the "/preset/N" ending.
std::string PresetUri(const TPlugin& plugin, std::size_t program)
{
    return plugin.Uri + "/preset/" + std::to_string(program);
}

// Each file of the bundle starts with this block, as prefixes hold only within one Turtle file.
// Declaring one that a file does not use is allowed.
const char* const kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Writes the full description of one plug-in as a single statement: properties are separated by "
// ;", ports by " ,", and the closing " ." comes after the last port. The plug-in class, license
// and comment wording are fixed text here, not asked of the module.
std::string PluginTurtle(const TPlugin& plugin, const std::string& uiUri)
{
    std::ostringstream t;
    t << kPrefixes;
    // The version "major.minor.micro" gives the minor and micro versions (an even minor: a release).
    int major = 0, minor = 0, micro = 0;
    // "1.4.2" gives minor 4 and micro 2; parts that can't be read stay 0. The major number is read
    // only to get past it, as LV2 has no property for it.
    std::sscanf(plugin.Version.c_str(), "%d.%d.%d", &major, &minor, &micro);
    t << "<" << plugin.Uri << ">\n"
      << "    a lv2:Plugin , lv2:CompressorPlugin ;\n"
      << "    doap:name " << Literal(plugin.Name) << " ;\n"
      << "    doap:license <http://opensource.org/licenses/MIT> ;\n"
      << "    rdfs:comment " << Literal("A soft-knee compressor by " + plugin.Vendor) << " ;\n"
      << "    lv2:minorVersion " << minor << " ;\n"
      << "    lv2:microVersion " << micro << " ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
      << "    opts:supportedOption bufsz:nominalBlockLength , bufsz:maxBlockLength ;\n";
    if (!uiUri.empty())
        t << "    ui:ui <" << uiUri << "> ;\n";
    t << "    lv2:port ";
    for (std::size_t i = 0; i < plugin.Ports.size(); ++i)
    {
        const TLv2PortFacts& p = plugin.Ports[i];
        // The ports are blank nodes in one list under a single lv2:port, so each after the first
        // starts with a comma.
        t << (i == 0 ? "[\n" : " , [\n");
        switch (p.Kind)
        {
        case kLv2ControlInput: t << "        a lv2:InputPort , lv2:ControlPort ;\n"; break;
        case kLv2ControlOutput: t << "        a lv2:OutputPort , lv2:ControlPort ;\n"; break;
        case kLv2AudioInput: t << "        a lv2:InputPort , lv2:AudioPort ;\n"; break;
        default: t << "        a lv2:OutputPort , lv2:AudioPort ;\n"; break;
        }
        // The position in the list is the index the facts were asked for in Describe, and so the
        // port number in the binary.
        t << "        lv2:index " << i << " ;\n"
          << "        lv2:symbol " << Literal(plugin.PortSymbols[i]) << " ;\n"
          << "        lv2:name " << Literal(plugin.PortNames[i]);
        // From here each optional property brings its own leading " ;", so whichever comes last
        // leaves no separator hanging before the bracket.
        if (p.Kind == kLv2ControlInput || p.Kind == kLv2ControlOutput)
        {
            if (p.Kind == kLv2ControlInput)
                t << " ;\n        lv2:default " << Number(p.Default);
            t << " ;\n        lv2:minimum " << Number(p.Minimum) << " ;\n        lv2:maximum " << Number(p.Maximum);
            const std::string unit = UnitFor(plugin.PortUnits[i]);
            if (!unit.empty())
                t << " ;\n        units:unit " << unit;
            if (p.Logarithmic != 0)
                t << " ;\n        lv2:portProperty pprops:logarithmic";
        }
        t << "\n    ]";
    }
    t << " .\n";
    return t.str();
}

// Writes the programs of all plug-ins into one file, each as a preset holding a value for every
// control input of its plug-in.
std::string PresetTurtle(const std::vector<TPlugin>& plugins)
{
    std::ostringstream t;
    t << kPrefixes;
    for (const TPlugin& plugin : plugins)
        for (std::size_t p = 0; p < plugin.ProgramNames.size(); ++p)
        {
            t << "<" << PresetUri(plugin, p) << ">\n"
              << "    a pset:Preset ;\n"
              << "    lv2:appliesTo <" << plugin.Uri << "> ;\n"
              << "    rdfs:label " << Literal(plugin.ProgramNames[p]) << " ;\n"
              << "    lv2:port ";
            // k counts control inputs while i counts ports; ProgramValues holds no entries for
            // other ports, so indexing it with i would take the wrong value.
            std::size_t k = 0;
            for (std::size_t i = 0; i < plugin.Ports.size(); ++i)
                if (plugin.Ports[i].Kind == kLv2ControlInput)
                {
                    t << (k == 0 ? "[\n" : " , [\n") << "        lv2:symbol " << Literal(plugin.PortSymbols[i])
                      << " ;\n        pset:value " << Number(plugin.ProgramValues[p][k]) << "\n    ]";
                    ++k;
                }
            t << " .\n\n";
        }
    return t.str();
}

// Writes the manifest, which a host reads first to learn what the bundle holds. Each entry is kept
// short and points by rdfs:seeAlso to the file with the details; the binary is named relative to
// the bundle.
std::string ManifestTurtle(const std::vector<TPlugin>& plugins, const std::string& binary, const std::string& uiUri,
                           const std::string& uiBinary)
{
    std::ostringstream t;
    t << kPrefixes;
    for (const TPlugin& plugin : plugins)
        t << "<" << plugin.Uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n    rdfs:seeAlso <"
          << plugin.FileStem << ".ttl> .\n\n";
    if (!uiUri.empty())
    {
        // The statement stays open after the extension data, so that the loops below can append
        // notifications before the final " .".
        t << "<" << uiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << uiBinary << "> ;\n"
          << "    lv2:requiredFeature ui:idleInterface , ui:parent ;\n"
          << "    lv2:optionalFeature ui:resize , ui:touch ;\n"
          << "    lv2:extensionData ui:idleInterface";
        // The control outputs (the meter) reach the UI through port_event: the host is asked to send them.
        for (const TPlugin& plugin : plugins)
            for (std::size_t i = 0; i < plugin.Ports.size(); ++i)
                if (plugin.Ports[i].Kind == kLv2ControlOutput)
                    t << " ;\n    ui:portNotification [\n        ui:plugin <" << plugin.Uri << "> ;\n"
                      << "        lv2:symbol " << Literal(plugin.PortSymbols[i]) << " ;\n"
                      << "        ui:protocol ui:floatProtocol\n    ]";
        t << " .\n\n";
    }
    // Presets are listed here as well, so that a host finds them and their labels without opening
    // presets.ttl first.
    for (const TPlugin& plugin : plugins)
        for (std::size_t p = 0; p < plugin.ProgramNames.size(); ++p)
            t << "<" << PresetUri(plugin, p) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << plugin.Uri
              << "> ;\n    rdfs:label " << Literal(plugin.ProgramNames[p])
              << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    return t.str();
}

/** One file of the bundle, through the tools' output routine (EOutputFileError "PATH: reason"). */
void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    WriteOutputFile(path.string(), text);
}
}  // namespace

// Goes from binary to bundle in two stages. First the library is loaded and Describe turns each
// descriptor into a TPlugin; only when that has worked for all of them is the folder created and
// written. A plug-in that can't be described thus leaves the bundle untouched. Returns 2 for wrong
// usage and 1 for a failure.
int RunLv2TurtleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 2 && args.size() != 5)
        return Usage(err);
    std::string uiUri, uiBinary;
    if (args.size() == 5)
    {
        if (args[2] != "--ui")
            return Usage(err);
        uiUri = args[3];
        uiBinary = args[4];
    }
    // dlopen looks up a name without a slash in the library search path; an absolute path makes it
    // open this very file.
    const std::filesystem::path binaryPath = std::filesystem::absolute(args[0]);
    const std::filesystem::path bundle = args[1];
    // RTLD_NOW resolves the symbols while loading, so a missing one is reported here and not in
    // the middle of a later call.
    void* library = dlopen(binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        err << "vsttool lv2ttl: " << dlerror() << "\n";
        return 1;
    }
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    std::vector<TPlugin> plugins;
    try
    {
        // Thrown inside the try, so that this case too passes through the handler that closes the
        // library.
        if (entry == nullptr)
            throw std::runtime_error(binaryPath.string() + ": no lv2_descriptor");
        // LV2 expects the bundle path to end with a slash. The folder need not exist yet.
        std::string bundlePath = std::filesystem::absolute(bundle).string() + "/";
        for (std::uint32_t i = 0;; ++i)
        {
            // LV2 binaries list their plug-ins by index and return null past the last one, which
            // ends the loop.
            const LV2_Descriptor* descriptor = entry(i);
            if (descriptor == nullptr)
                break;
            plugins.push_back(Describe(*descriptor, bundlePath));
        }
        std::filesystem::create_directories(bundle);
        for (const TPlugin& plugin : plugins)
            WriteFile(bundle / (plugin.FileStem + ".ttl"), PluginTurtle(plugin, uiUri));
        WriteFile(bundle / "presets.ttl", PresetTurtle(plugins));
        // Written last, so a failure in an earlier file ends the command before the manifest
        // refers to it. Only the binary's file name goes in, and the binary is not copied: it has
        // to lie in the bundle folder for a host to find it.
        WriteFile(bundle / "manifest.ttl", ManifestTurtle(plugins, binaryPath.filename().string(), uiUri, uiBinary));
    }
    catch (const std::exception& e)
    {
        dlclose(library);
        err << "vsttool lv2ttl: " << e.what() << "\n";
        return 1;
    }
    // Nothing from the library is used after this; the count below comes from our own vector.
    dlclose(library);
    out << "wrote " << bundle.string() << " (" << plugins.size() << " plug-ins)\n";
    return 0;
}
