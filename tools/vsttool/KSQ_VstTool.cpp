// vsttool: looks at and drives a VST 2 plug-in file through our host, the way a DAW would.
//   vsttool info PLUGINFILE
//   vsttool help (or --help)
#include "vsttool/KSQ_VstToolCommands.h"

#include <exception>
#include <iostream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace {
/** The arguments after the program's name. On Windows they are taken from the wide command line and
    passed on as UTF-8, which the host library and the audio files turn back into wide paths: the narrow
    argv would hold them in the ANSI code page, where most names outside it cannot be written. */
std::vector<std::string> Arguments(int argc, char** argv)
{
#if defined(_WIN32)
    int count = 0;
    // Windows parses the process's own wide command line here, so argc and argv go unused on this
    // path. The count includes the program's name at index 0, which is why the loop below starts
    // at 1. If the call returns null, control falls through to the narrow argv at the end.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr)
    {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i)
        {
            // A first call with no buffer only asks for the size. The length -1 means the source
            // ends at its NUL, and the returned count includes that NUL: "é" gives 3, two UTF-8
            // bytes and the terminator.
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            // A failed size query (0) still gets one character, so the resize below cannot go
            // under zero. The argument then becomes an empty string and the ones after it keep
            // their positions.
            std::string text(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
            if (bytes > 0)
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
            text.resize(text.size() - 1);  // the terminating NUL
            args.push_back(text);
        }
        // The pointer array and its strings are one allocation, so a single LocalFree releases
        // them all. It has to come after the last wide[i] has been converted.
        LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Listed in the table like any other command, and also called directly by main when no command is
// given. It reads the very table that holds its address; this works because building the table
// only stores the pointer and does not call it.
int RunHelpCommand(const std::vector<std::string>&, std::ostream& out, std::ostream&)
{
    out << "usage: vsttool COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const TVstToolCommand& c : VstToolCommands())
        out << "  " << c.Name << ' ' << c.Usage << "\n      " << c.Summary << '\n';
    return 0;
}
}  // namespace

// Both the help text and main's lookup read this table, so a new entry is listed and callable at
// once. The lookup takes the first match, so names have to stay distinct. An entry left out by the
// preprocessor is an unknown command in that build.
const std::vector<TVstToolCommand>& VstToolCommands()
{
    // Built on the first call and kept until the program exits, so callers may hold the returned
    // reference.
    static const std::vector<TVstToolCommand> commands = {
        {"info", "[--host-product TEXT] PLUGINFILE",
         "identity, channels, flags, parameters, programs and canDo answers of a plug-in", &RunInfoCommand},
        {"process",
         "IN OUT [--program N | --preset NAME] [--param Name=value ...] [--noise-seed N] [--block B] [--double] "
         "[--plugin FILE] [--levels CSV]",
#if defined(_WIN32)
         "a WAV file through the plug-in (WAV only in this build; mono file: mono build, stereo: stereo build), "
         "written as WAV to the file OUT (or NUL; no standard output); prints"
#else
         "a WAV/FLAC/AIFF file through the plug-in (mono file: mono build, stereo: stereo build), written in the "
         "format of OUT's extension (none: the input's; - is standard output); prints"
#endif
         " peak in and out and the largest gain reduction, measured over 10 ms windows against the plug-in's gain on a "
         "quiet sine (the plug-in reports no meter of its own); a --param value is in the parameter's unit (typed "
         "entry) or Name=norm:0..1",
         &RunProcessCommand},
        {"curve",
         "[--plugin FILE] [--program N | --preset NAME] [--param Name=value ...] [--rate R] [--seconds S] [--double] "
         "[OUT]",
         "static input -> output level curve with 1 kHz sines from -60 to +10 dBFS, CSV input_dbfs,output_dbfs,gain_db "
         "on standard output or into OUT (default: the stereo build)",
         &RunCurveCommand},
        {"screenshot", "PLUGINFILE OUT.png [--program N | --preset NAME] [--param Name=value ...] [--audio FILE]",
         "the editor in a window of its own (under X: $DISPLAY; on Windows: a Win32 window) after the audio (default: "
         "the demo's drum loop) has played up to the end of its loudest second and the editor's timer has ticked 30 "
         "times, written as PNG",
         &RunScreenshotCommand},
        {"bench",
         "PLUGINFILE [--frames-per-block B] [--double] [--seconds S] [--runs K] [--program N | --preset NAME] [--param "
         "Name=value ...] [--sidechain] [--instances N] [--callgrind-iterations N]",
         "ns per frame of the process call (noise at -12 dBFS peak, 44.1 kHz, median of K runs); under callgrind "
         "--toggle-collect=KSQ_BenchMeasuredBlocks, N blocks for instructions per frame; --instances N: N instances on "
         "one set of buffers processed in turn (per frame of one instance) and the resident memory per instance",
         &RunBenchCommand},
        {"vstxml", "PLUGINFILE [OUT]",
         "the parameter description file (names, short labels, indices); default OUT: PLUGINFILE with its extension "
         "replaced by .VSTXML",
         &RunVstXmlCommand},
#ifdef KSQ_VSTTOOL_HAS_LV2
        {"lv2ttl", "LV2BINARY BUNDLEDIR [--ui URI BINARYNAME]",
         "the Turtle files of an LV2 bundle (manifest, one description per plug-in, the presets), written from the "
         "built binary's own description of its ports and programs",
         &RunLv2TurtleCommand},
#endif
        {"soak", "PLUGINFILE [--seconds S] [--rate R] [--seed N] [--double] [--margin M]",
         "random automation of every parameter (and program changes) on every block of a changing signal; fails on "
         "non-finite or subnormal output and on a 100 ms window louder than its input peak x the make-up gain in force "
         "x M (default 1.5)",
         &RunSoakCommand},
        {"help", "", "this text", &RunHelpCommand},
    };
    return commands;
}

// Splits off the command name and hands the rest to the matching entry: "vsttool bench P --runs 3"
// calls RunBenchCommand with {P, --runs, 3}. The exit code is the command's own, 1 if it threw a
// standard exception, or 2 if the command is missing or unknown.
int main(int argc, char** argv)
{
    std::vector<std::string> args = Arguments(argc, argv);
    if (args.empty())
    {
        // Standard error is passed as the output stream too, so a call without a command leaves
        // standard output empty.
        RunHelpCommand({}, std::cerr, std::cerr);
        return 2;
    }
    // A copy, because the erase below shifts the remaining arguments into the first place.
    std::string name = args.front();
    args.erase(args.begin());
    if (name == "--help" || name == "-h")
        name = "help";
    for (const TVstToolCommand& c : VstToolCommands())
    {
        // name is a std::string, so this compares the text and not the pointers.
        if (name != c.Name)
            continue;
        try
        {
            return c.Run(args, std::cout, std::cerr);
        }
        catch (const std::exception& e)
        {
            std::cerr << "vsttool " << name << ": " << e.what() << '\n';
            return 1;
        }
    }
    // Reached only when no entry matched, since a matching one returns from either the try or the
    // catch.
    std::cerr << "vsttool: unknown command '" << name << "' (try: vsttool help)\n";
    return 2;
}
