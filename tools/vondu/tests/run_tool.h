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

// What only Linux can make beneath Wine (symbolic links, hard links, a
// FIFO) is made by the Linux shell. These answer "" or false when the test
// does not run under Wine.

// The Linux path of a path under Wine.
std::string LinuxPath(const std::string &path);

// `text` as one word of the Linux shell.
std::string ShellWord(const std::string &text);

// Runs `script` with /bin/sh and waits for it to end (20 seconds at most);
// true when it exited 0, otherwise false with the reason in `problem`.
bool RunLinuxShell(const std::string &script, std::string *problem);

// A folder of this test program for what the Linux shell makes, emptied
// and made anew on the first call by the shell (which never follows a link when it removes
// one), outside the scratch folder, whose emptying opens what it deletes.
std::string LinuxMadeFolder(std::string *problem);
