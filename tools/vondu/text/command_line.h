// The command line as the tool reads it. vondu.exe takes it in wide
// characters and keeps each argument as its text (UTF-8), so that a path
// with characters outside the ANSI code page reaches the system whole; the
// native vondu takes its bytes as they are.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, as the tool's text.
std::vector<std::string> CommandLineArguments(int argc, char **argv);

// A path as the plug-in's ANSI requests take it: the code page's own bytes
// for every character; false when the page lacks one, since a look-alike in
// its place would name no file, or another one. Natively the path's bytes.
bool AnsiPathOf(const std::string &text, std::string *ansi);
