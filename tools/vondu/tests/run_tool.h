// Runs vondu.exe as a person would from a console window: its own process,
// its standard output captured, its standard error kept apart, its exit
// code returned.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1;
    std::string out; // bytes as the tool wrote them
    std::string err;
};

// vondu.exe beside the test program, with `arguments` quoted as the
// command line needs, started in `folder` (or the test's own current folder).
ToolRun RunTool(const std::vector<std::string> &arguments, const std::string &folder = "");

// What the run shows a reader of the failure message: the command, the
// exit code and both streams.
std::string Describe(const std::vector<std::string> &arguments, const ToolRun &run);

// Every file below `folder` (recursively), as paths relative to it.
std::vector<std::string> FilesBelow(const std::string &folder);

std::string AsString(const std::vector<unsigned char> &bytes);
