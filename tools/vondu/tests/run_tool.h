// Runs vondu as a person would from a console window or a shell: its own
// process, its standard output captured, its standard error kept apart, its
// exit code returned. run_tool.cpp starts vondu.exe under Windows (Wine);
// run_tool_posix.cpp starts the native vondu, or any program.
#pragma once

#include <stdint.h>

#include <map>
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

// The line of `text` that holds both pieces, or "".
std::string LineWith(const std::string &text, const std::string &one, const std::string &other);

// 128 bytes: a header, one entry BIG.BMP whose member starts at byte 64 and
// claims `size` bytes, and 64 bytes of data.
std::vector<unsigned char> MemberPastTheEnd(uint32_t size);

#if defined(_WIN32)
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
#else
// Any program, with `environment` (VAR=value) added to the test's own. Its
// output goes through files, not pipes, so that a process it leaves behind
// (a wineserver) cannot keep the run from ending.
ToolRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &folder = "",
                   const std::vector<std::string> &environment = {});

// Where a program's standard output goes: a file (read back into `out`), a
// disk that is full (/dev/full), nowhere (the stream closed), or a pipe
// whose reader closed it before the program wrote a byte.
enum class OutputTo { kFile, kFullDisk, kClosed, kGoneReader };

ToolRun RunProgramInto(OutputTo output, const std::string &program,
                       const std::vector<std::string> &arguments, const std::string &folder = "",
                       const std::vector<std::string> &environment = {});

// What host.h gives the Windows tests: a scratch folder of this test
// program (a new one, removed when the program ends; with a trailing '/'),
// files written into it, and files read whole.
std::string ScratchFolder();
std::string WriteScratchFile(const std::string &name, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> ReadWholeFile(const std::string &path);

// Everything below `folder`, folders included (as "name/"), with each
// file's bytes, and each link as "-> " and where it leads: links are
// never followed, so what a test compares is the tree itself.
std::map<std::string, std::string> Contents(const std::string &folder);
#endif
