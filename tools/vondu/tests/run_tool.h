// Runs vondu as a person would from a console window or a shell: its own
// process, its standard output captured, its standard error kept apart, its
// exit code returned. run_tool.cpp starts vondu.exe under Windows (Wine);
// run_tool_posix.cpp starts the native vondu, or any program.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1;
    std::string out; // bytes as the tool wrote them
    std::string err;
};

// vondu.exe beside the test program (natively: the native vondu that this
// build made), with `arguments` quoted as the command line needs, started
// in `folder` (or the test's own current folder).
ToolRun RunTool(const std::vector<std::string> &arguments, const std::string &folder = "");

// What the run shows a reader of the failure message: the command, the
// exit code and both streams.
std::string Describe(const std::vector<std::string> &arguments, const ToolRun &run);

// Every file below `folder` (recursively), as paths relative to it.
std::vector<std::string> FilesBelow(const std::string &folder);

std::string AsString(const std::vector<unsigned char> &bytes);

#if !defined(_WIN32)
// Any program, with `environment` (VAR=value) added to the test's own. Its
// output goes through files, not pipes, so that a process it leaves behind
// (a wineserver) cannot keep the run from ending.
ToolRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &folder = "",
                   const std::vector<std::string> &environment = {});

// What host.h gives the Windows tests: a scratch folder of this test
// program (a new one, removed when the program ends; with a trailing '/'),
// files written into it, and files read whole.
std::string ScratchFolder();
std::string WriteScratchFile(const std::string &name, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> ReadWholeFile(const std::string &path);
#endif
