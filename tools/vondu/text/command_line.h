// The command line as the tool reads it. vondu.exe takes it in wide
// characters, so that a path with characters outside the ANSI code page
// reaches the system whole; the native vondu takes its bytes as they are.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, as the tool's text.
std::vector<std::string> CommandLineArguments(int argc, char **argv);

// Whether the code page holds every character of `text` as it was typed:
// only then can the ANSI requests name it. Natively always true.
bool CodePageHolds(const std::string &text);
