// The subcommands of the vondu tool and what they share: the parsed command
// line and the exit codes.
#pragma once

#include <string>
#include <vector>

#include "plugin_host.h"

// Exit codes, documented in the usage text and the README.
enum ExitCode : int {
    kExitOk = 0,
    // The archive is missing, the plug-in answered a request with a failure
    // code, or check found members that did not come out whole.
    kExitPluginFailed = 1,
    kExitUsage = 2,
    // The plug-in file cannot be loaded or lacks an export the command needs.
    kExitNoPlugin = 3,
    // Output was refused or failed: a file exists (no --force), a folder or
    // file cannot be written, or a member name would leave the output folder.
    kExitOutputFailed = 4,
};

constexpr unsigned long long kUnknownSize = ~0ull;

// The longest archive path, in bytes, that the plug-in takes: it holds the
// path in a buffer of MAX_PATH bytes, its closing NUL included, and refuses
// a longer one. On Windows it is also the longest path that the system's
// ANSI calls take.
constexpr size_t kLongestPath = 259;

// What tells the archive's file from another that takes its place, or from
// itself written to, while a command reads it: its identity on the disk
// (device and inode natively, volume serial and file index on Windows),
// its size and the time it was last written.
struct ArchiveFileIdentity {
    bool known = false;
    unsigned long long volume = 0, file = 0, size = 0, modified = 0;
};

struct Invocation {
    std::string command;
    std::vector<std::string> operands;
    std::string pluginPath;
    std::string output;  // -o
    std::string folder;  // -C: where create finds the paths it is given
    bool follow = false; // --follow: create takes what links lead to
    bool json = false;
    bool ignoreCase = false;
    bool force = false;
    bool help = false;       // --help: the usage, and nothing else
    bool ansi = false;       // --ansi: the ANSI requests, even when the module has the wide ones
    bool fromMemory = false; // --from-memory: the archive handed over in memory
    uint32_t codePage = 0;   // --code-page; 0: the default
    bool foreground = false; // -f: mount serves in the foreground
    // The archive file's size as CheckArchiveFile found it, before the
    // first request; kUnknownSize when no archive was looked at.
    unsigned long long archiveSize = kUnknownSize;
    // Its identity as CheckArchiveFile took it; every member read is
    // checked against it (ArchiveUnchanged).
    ArchiveFileIdentity archiveIdentity;
};

int RunList(const Plugin &plugin, const Invocation &invocation);
int RunInfo(const Plugin &plugin, const Invocation &invocation);
int RunCat(const Plugin &plugin, const Invocation &invocation);
int RunExtract(const Plugin &plugin, const Invocation &invocation);
int RunCheck(const Plugin &plugin, const Invocation &invocation);
int RunGallery(const Plugin &plugin, const Invocation &invocation);
int RunAbout(const Plugin &plugin, const Invocation &invocation);
int RunCreate(const Plugin &plugin, const Invocation &invocation);
// The archive as a read-only folder, and the end of that mount: the native
// vondu's (mount_command.cpp); vondu.exe says where to mount
// (mount_command_win32.cpp).
int RunMount(const Plugin &plugin, const Invocation &invocation);
int RunUnmount(const Plugin &plugin, const Invocation &invocation);

// Looks at the archive file before the plug-in is asked, and says plainly
// what keeps it from being read: missing, a folder, not a regular file, a
// path too long for the plug-in, or empty. The plug-in's codes for these
// would point at damage that is not there. True with the file's size and
// identity; natively the file stays open, held by `plugin` for the fetches
// (HoldArchive). (archive_file_win32.cpp, archive_file_posix.cpp)
bool CheckArchiveFile(const std::string &archive, Plugin *plugin, unsigned long long *size,
                      ArchiveFileIdentity *identity);

// The identity of the file at `archive` now; false when there is none to
// be had (no file there any more).
bool TakeArchiveIdentity(const Plugin &plugin, const std::string &archive,
                         ArchiveFileIdentity *identity);

// Before each member a command reads: whether the archive is still the
// file it took at the start. A listing and the fetches that follow it
// must read one file, or members would be written with another archive's
// bytes under this one's names. When it changed, this says so, and the
// command stops with kExitOutputFailed.
bool ArchiveUnchanged(const Plugin &plugin, const Invocation &invocation);

// What the platform can tell of the plug-in's module, for about: lines of
// text, each ending in a newline.
std::string DescribeModule(const Plugin &plugin);

// Lists the archive, reporting a failure; false when the listing failed.
bool ListOrReport(const Plugin &plugin, const std::string &archive, MemberList *records);

// A viewer fetches a member by its position, and the first record at that
// position whose size is not 0 decides how many bytes come out. When that
// record is an earlier one of another size than record `index`, this says
// so (with a leading "; "); otherwise it is empty.
std::string SharedPositionNote(const MemberList &records, size_t index);

// A fetch whose bytes are not as many as the member's record says did not
// give that member (a fetch is by position, and an earlier record there
// decides): the words for it, both counts and what lies at the position,
// or "" when the count is the record's.
std::string NotAsRecorded(const MemberList &records, size_t index, size_t fetched);

// "1 member", "2 members".
std::string Members(size_t count);

// The name of the archive's file without its folder and last extension.
std::string ArchiveStem(const std::string &archive);

// The output named after the archive when no -o is given: its stem and
// `suffix`, in the current folder. It must be a plain new name there, one
// that every system takes as it is; otherwise false, with the complaint
// made, which asks for -o. `what` is "folder" or "page".
bool DefaultOutput(const std::string &archive, const std::string &suffix, const char *what,
                   std::string *output);
