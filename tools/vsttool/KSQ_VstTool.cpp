// vsttool: looks at and drives a VST 2 plug-in file through our host, the way a DAW would.
//   vsttool info PLUGINFILE
//   vsttool help
#include "KSQ_VstToolCommands.h"

#include <exception>
#include <iostream>

namespace
{
int RunHelpCommand(const std::vector<std::string>&, std::ostream& out, std::ostream&)
{
    out << "usage: vsttool COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const TVstToolCommand& c : VstToolCommands())
        out << "  " << c.Name << ' ' << c.Usage << "\n      " << c.Summary << '\n';
    return 0;
}
}  // namespace

const std::vector<TVstToolCommand>& VstToolCommands()
{
    static const std::vector<TVstToolCommand> commands = {
        {"info", "[--host-product TEXT] PLUGINFILE",
         "identity, channels, flags, parameters, programs and canDo answers of a plug-in", &RunInfoCommand},
        {"help", "", "this text", &RunHelpCommand},
    };
    return commands;
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        RunHelpCommand({}, std::cerr, std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const TVstToolCommand& c : VstToolCommands())
    {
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
    std::cerr << "vsttool: unknown command '" << name << "' (try: vsttool help)\n";
    return 2;
}
