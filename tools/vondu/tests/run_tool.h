// Runs vondu as a person would from a console window or a shell: its own
// process, its standard output captured, its standard error kept apart, its
// exit code returned. run_tool.cpp starts vondu.exe under Windows (Wine);
// run_tool_posix.cpp starts the native vondu, or any program.
//
// A run that goes wrong must fail its test, never hang it or fill the disk:
// each run is stopped when it passes its time or writes more than a test
// ever needs, and the test fails with the reason.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "folder_files.h"
#include "scratch_files.h"

struct ToolRun {
    int exitCode = -1;
    std::string out; // bytes as the tool wrote them
    std::string err;
    std::string stopped; // why the run was stopped before it ended; "" when it ended
};

// How far one run may go. The largest file a test makes the tool write is a
// gallery page of about 45 MiB; the slowest run takes a few seconds on two
// busy cores. A run through the Wine launcher, which starts Wine first, may
// take three times the seconds.
struct RunLimits {
    unsigned seconds = 20;
    uint64_t fileBytes = 64u << 20;    // each file, standard output included
    uint64_t folderBytes = 256u << 20; // all the run writes below its output folder
};

// The limits of every run of this test program.
RunLimits &Limits();

// vondu.exe beside the test program (natively: the native vondu that this
// build made), with `arguments` quoted as the command line needs, started
// in `folder` (or the test's own current folder).
ToolRun RunTool(const std::vector<std::string> &arguments, const std::string &folder = "");
#if defined(_WIN32)
// The same with a command line in wide characters, for paths that the ANSI
// code page cannot hold.
ToolRun RunToolWide(const std::vector<std::wstring> &arguments, const std::string &folder = "");

// The same with the tool's program at `program` (a copy under another name).
ToolRun RunToolFile(const std::string &program, const std::vector<std::wstring> &arguments,
                    const std::string &folder = "");

// The ANSI code page's text as wide text.
std::wstring Wide(const std::string &text);

// vondu.exe with its standard output a pipe whose reader closed it before
// the tool wrote a byte.
ToolRun RunToolIntoGoneReader(const std::vector<std::string> &arguments);
#endif

// Whether vondu.exe runs under Wine, where it replaces no file (Wine
// renames by path): asked of ntdll as the tool asks it. Natively false.
bool UnderWine();

// What the run shows a reader of the failure message: the command, the
// exit code (or why the run was stopped) and both streams.
std::string Describe(const std::vector<std::string> &arguments, const ToolRun &run);

// For the runners: the folder a run writes into, as its command line names
// it (the value of -o; a page of gallery is then watched as a file), or
// else the folder it starts in, where the default output goes; and, while
// the run goes on, "" as long as it keeps within the limits, otherwise why
// it is stopped. `watched` is looked at when not "".
std::string WatchedFolder(const std::vector<std::string> &arguments, const std::string &folder);
std::string LimitPassed(double seconds, unsigned mostSeconds, uint64_t streamBytes,
                        const std::string &watched);

// Whether another run may start: after two runs were stopped, the tool is
// broken past what more runs would tell, and the rest of the program's runs
// are not started (each answers at once, stopped, saying so).
bool MayStartAnotherRun(ToolRun *run);

// Records a run that passed a limit: the test fails, naming the command.
void ReportStopped(const std::string &program, const std::vector<std::string> &arguments,
                   const ToolRun &run);

std::string AsString(const std::vector<unsigned char> &bytes);

// The line of `text` that holds both pieces, or "".
std::string LineWith(const std::string &text, const std::string &one, const std::string &other);

// The built-in sample archive, written once into the scratch folder.
std::string SamplePath();

// 128 bytes: a header, one entry BIG.BMP whose member starts at byte 64 and
// claims `size` bytes, and 64 bytes of data.
std::vector<unsigned char> MemberPastTheEnd(uint32_t size);

// Records of pictures that overlap as a hostile archive has them, each
// whole: the data is a run of lines of `step` bytes, each the start of a
// BMP (its mark and the size of its info header), and record i, named
// "Pi.BMP", starts at the start of its line and takes its size.
struct PictureRecord {
    uint32_t line, size;
};
std::vector<unsigned char> PicturesOnLines(const std::vector<PictureRecord> &records,
                                           uint32_t step);

// Everything below `folder`, folders included (as "name/", or "name\"
// under Windows), with each file's bytes, and each link as "-> " and where
// it leads: links are never followed, so what a test compares is the tree
// itself.
std::map<std::string, std::string> Contents(const std::string &folder);

// What the system joins the parts of a path with.
#if defined(_WIN32)
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif

// Words that the native vondu and vondu.exe put differently (bytes and
// characters of a path, the reason a folder part is refused), side by side
// in a row of a table: the one for the tool this test runs.
inline std::string Worded(const std::string &native, const std::string &windows)
{
#if defined(_WIN32)
    (void)native;
    return windows;
#else
    (void)windows;
    return native;
#endif
}

// A row of a table of runs: the command line, where it starts, and what it
// must answer: the exit code, pieces each stream must hold, pieces that
// would mislead a reader and must not appear.
struct Expected {
    std::string row;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> inErr = {}, notInErr = {};
    std::vector<std::string> inOut = {};
    std::string folder = ""; // where the tool starts; "": the test's own
    bool errIsAll = false;   // inErr[0] is the whole of standard error
};

// Runs the row and checks every answer, each failure naming the row; the
// run is returned for the checks that are the row's own.
ToolRun ExpectRun(const Expected &row);
void ExpectRuns(const std::vector<Expected> &rows);

// What only Linux can make (symbolic links, hard links, a FIFO) is made by
// the Linux shell: under Wine beneath the program, natively directly. The
// tests that need these say why when the shell is not there.

// The Linux path of a path under Wine; natively the path itself.
std::string LinuxPath(const std::string &path);

// `text` as one word of the Linux shell.
std::string ShellWord(const std::string &text);

// Runs `script` with /bin/sh and waits for it to end (20 seconds at most);
// true when it exited 0, otherwise false with the reason in `problem`.
bool RunLinuxShell(const std::string &script, std::string *problem);

// A folder of this test program for what the Linux shell makes (with a
// trailing separator). Under Wine it is outside the scratch folder, whose
// emptying opens what it deletes, and is emptied and made anew on the first
// call by the shell, which never follows a link when it removes one.
std::string LinuxMadeFolder(std::string *problem);

// Writes a file whose path may be longer than the ANSI calls of Windows take.
bool WriteAnyLength(const std::string &path, const std::vector<unsigned char> &bytes);

#if !defined(_WIN32)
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

// A program held at its first write to standard output: the output is a
// pipe that is full before the program starts, so that the write waits
// until `whileHeld` has run and the test reads what filled it. The steps
// of the program before that write are done, those after it not begun:
// what `whileHeld` does falls between them, the same at every run.
ToolRun RunProgramHeldAtFirstWrite(const std::string &program,
                                   const std::vector<std::string> &arguments,
                                   const std::function<void()> &whileHeld,
                                   const std::string &folder = "",
                                   const std::vector<std::string> &environment = {});

#endif
