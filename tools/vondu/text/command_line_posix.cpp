// The native vondu's command line: bytes, as Linux paths are.
#include "command_line.h"

std::vector<std::string> CommandLineArguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool AnsiPathOf(const std::string &text, std::string *ansi)
{
    *ansi = text;
    return true;
}
