// The native vondu's command line: bytes, as Linux paths are.
#include "command_line.h"

std::vector<std::string> CommandLineArguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool CodePageHolds(const std::string &)
{
    return true;
}
