// The commands of vsttool. Each command is one entry of the table in KSQ_VstTool.cpp and one function,
// in a file of its own when it grows (info, and later process, curve, screenshot, bench, vstxml).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

/** One command of the tool: its name, how to call it, and the function that runs it. */
struct TVstToolCommand
{
    const char* Name;
    const char* Usage;    // arguments after the command name
    const char* Summary;  // one line for the help text
    /** Runs the command with the arguments after its name; the process exit code. May throw. */
    int (*Run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

/** All commands, in the order the help text lists them. */
const std::vector<TVstToolCommand>& VstToolCommands();

/** `info [--host-product TEXT] PLUGINFILE`: identity, channels, flags, parameters, programs, canDo. */
int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/** `process IN OUT ...`: an audio file through the plug-in (KSQ_VstToolProcess.cpp). */
int RunProcessCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/** `curve ... [OUT]`: the static level curve measured with sines, as CSV (KSQ_VstToolCurve.cpp). */
int RunCurveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/** `screenshot PLUGINFILE OUT.png ...`: the editor under X after the audio's loudest second, as PNG
    (KSQ_VstToolScreenshot.cpp). */
int RunScreenshotCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/** `bench PLUGINFILE ...`: ns (or, under callgrind, instructions) per frame of the process call. */
int RunBenchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/** `vstxml PLUGINFILE [OUT]`: the parameter description file of a plug-in (KSQ_VstToolVstXml.cpp). */
int RunVstXmlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/** `lv2ttl LV2BINARY BUNDLEDIR [--ui URI BINARYNAME]`: the Turtle files of an LV2 bundle, from the built
    binary's own description (KSQ_VstToolLv2Turtle.cpp). */
int RunLv2TurtleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/** True when a command line names an LV2 plug-in (--uri, or a bundle folder first): the LV2 forms of
    process, info and bench (KSQ_VstToolLv2.cpp) take it. */
bool IsLv2Request(const std::vector<std::string>& args);
int RunLv2ProcessCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunLv2InfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunLv2BenchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
/** `soak PLUGINFILE ...`: a long run under random automation, checked for non-finite, subnormal and
    too loud output (KSQ_VstToolSoak.cpp). */
int RunSoakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
