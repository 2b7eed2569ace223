// extract: members written as files under an output folder. Member names
// come from the archive, which nobody vouches for, so each one is turned
// into a path below the folder by SafeMemberPath, or skipped with a warning.
#include <windows.h>

#include <set>

#include "commands.h"
#include "console_output.h"
#include "member_path.h"
#include "result_words.h"

namespace
{

std::string FullPath(const std::string &path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length != 0 && length < MAX_PATH ? std::string(full, length) : std::string();
}

bool IsPlainFolder(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes `full` and the folders above it that are missing.
bool MakeFolders(const std::string &full)
{
    for (size_t i = 0; i <= full.size(); ++i) {
        unsigned char byte = i < full.size() ? static_cast<unsigned char>(full[i]) : '\\';
        if (i < full.size() && IsDBCSLeadByte(byte) && i + 1 < full.size()) {
            ++i;
            continue;
        }
        if (byte == '\\' && i > 2) {
            std::string prefix = full.substr(0, i);
            if (!CreateDirectoryA(prefix.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
        }
    }
    return IsPlainFolder(full);
}

// Text upper-cased as the system does it, for names that it compares
// without regard to case.
std::wstring Folded(std::wstring text)
{
    if (!text.empty()) {
        CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    }
    return text;
}

// A case-insensitive file system puts "A.BMP" and "a.bmp" in one file; this
// key, the name decoded from the ANSI code page and upper-cased as the
// system does it, finds such pairs. Decoding first keeps the second byte of
// a double-byte character out of the case mapping.
std::wstring FoldedKey(const std::string &path)
{
    return Folded(AnsiToWide(path));
}

// The name under which the system opens `path`, with every link on the way
// followed; empty when it cannot be opened or named.
std::wstring OpenedName(const std::string &path)
{
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::wstring();
    }
    wchar_t name[1024];
    DWORD length =
        GetFinalPathNameByHandleW(handle, name, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    return length > 0 && length < 1024 ? std::wstring(name, length) : std::wstring();
}

// A name as a reader knows it: without the prefix of the unlimited form.
std::string Shown(std::wstring name)
{
    if (name.compare(0, 4, L"\\\\?\\") == 0 && name.compare(0, 8, L"\\\\?\\UNC\\") != 0) {
        name.erase(0, 4);
    }
    return WideToAnsi(name);
}

// Why `folder`, which is there already, cannot take members; empty when it
// is a plain folder. `expected` is the name the system gives it when no
// link is on the way (empty when that is not known).
std::string FolderProblem(const std::string &folder, const std::wstring &expected)
{
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return folder + " stands there but cannot be opened (system error " +
               std::to_string(GetLastError()) + "); it may be a link that leads nowhere";
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return folder + " is a file (or a link to one), not a folder";
    }
    // Wine marks a Linux link to a folder as a reparse point, as Windows
    // marks its own links and junctions. The name under which the folder
    // opens tells a link however it is marked: it names where the link leads.
    const std::wstring opened = OpenedName(folder);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (!expected.empty() && Folded(opened) != Folded(expected))) {
        return folder + " is a link" + (opened.empty() ? "" : " to " + Shown(opened)) +
               ", and members are written only into plain folders below the output folder";
    }
    return "";
}

// Makes the folders of a member's path below `root`, or finds them there as
// plain folders; the reason when one cannot take the member. `ready` holds
// the folders made or found so far. `rootOpened` is the name under which
// the output folder opens (empty when not known).
std::string MakeFolderParts(const std::string &root, const std::wstring &rootOpened,
                            const std::vector<std::string> &parts, std::set<std::string> *ready)
{
    std::string folder = root, relative;
    for (size_t p = 0; p + 1 < parts.size(); ++p) {
        folder += "\\" + parts[p];
        relative += "\\" + parts[p];
        if (ready->count(folder) != 0) {
            continue;
        }
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILENAME_EXCED_RANGE) {
                return "cannot make the folder " + folder +
                       ": its path is too long for the system; extract into a folder with a "
                       "shorter path (-o DIR)";
            }
            if (code != ERROR_ALREADY_EXISTS) {
                return "cannot make the folder " + folder + " (system error " +
                       std::to_string(code) + ")";
            }
            const std::string problem = FolderProblem(
                folder, rootOpened.empty() ? std::wstring() : rootOpened + AnsiToWide(relative));
            if (!problem.empty()) {
                return problem;
            }
        }
        ready->insert(folder);
    }
    return "";
}

struct Tally {
    size_t written = 0, skipped = 0, failed = 0;
};

} // namespace

int RunExtract(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0];
    std::vector<fileInfo> records;
    if (!ListOrReport(plugin, archive, &records)) {
        return kExitPluginFailed;
    }

    // Members asked for by name: the first record of each name, in directory
    // order, as a lookup by name finds it.
    std::vector<const fileInfo *> chosen;
    Tally tally;
    size_t unknownNames = 0;
    const std::vector<std::string> wanted(invocation.operands.begin() + 1,
                                          invocation.operands.end());
    if (wanted.empty()) {
        for (const fileInfo &record : records) {
            chosen.push_back(&record);
        }
    } else {
        for (const std::string &name : wanted) {
            const fileInfo *match = nullptr;
            for (const fileInfo &record : records) {
                if (match == nullptr && RecordName(record) == name) {
                    match = &record;
                }
            }
            if (match == nullptr) {
                fileInfo record;
                int result = FindMember(plugin, archive, name, false, &record);
                Complain("no member '" + name + "' in " + archive + ": " +
                         DescribeResult(Request::Lookup, result == 0 ? -1 : result));
                ++tally.failed;
                ++unknownNames;
            } else {
                chosen.push_back(match);
            }
        }
    }

    std::string folder = invocation.output;
    if (folder.empty()) {
        std::string stem = ArchiveStem(archive);
        folder = stem.empty() ? std::string("archive_files") : stem;
    }
    const std::string root = FullPath(folder);
    // Measured by the wide call, which takes paths of any length.
    if (root.empty() &&
        GetFullPathNameW(AnsiToWide(folder).c_str(), 0, nullptr, nullptr) > MAX_PATH) {
        Complain("the output folder's path is too long for the system (at most " +
                 std::to_string(kLongestPath) + " characters); name a shorter one with -o DIR");
        return kExitOutputFailed;
    }
    if (root.empty() || !MakeFolders(root)) {
        Complain("cannot make the output folder " + folder + " (system error " +
                 std::to_string(GetLastError()) + "); name another with -o DIR");
        return kExitOutputFailed;
    }
    // A folder part that opens under another name than the output folder's
    // own and the part's has a link on the way.
    const std::wstring rootOpened = OpenedName(root);
    std::set<std::string> readyFolders;

    // With many members the per-member lines would bury the warnings; a
    // progress bar shows on a console instead.
    const bool quiet = chosen.size() >= kManyMembers;
    ProgressBar progress("extracting", chosen.size(), true);
    std::set<std::wstring> written;
    for (size_t i = 0; i < chosen.size(); ++i) {
        progress.Show(i);
        const fileInfo &record = *chosen[i];
        const std::string name = RecordName(record);
        std::vector<std::string> parts;
        std::string reason;
        if (!SafeMemberPath(name, &parts, &reason)) {
            Complain("warning: skipped '" + name + "': " + reason);
            ++tally.skipped;
            continue;
        }
        std::string target = root, relative;
        for (size_t p = 0; p < parts.size(); ++p) {
            target += "\\" + parts[p];
            relative += (p == 0 ? "" : "\\") + parts[p];
        }
        // Told before any folder is made for it: the limit is in characters.
        const size_t length = AnsiToWide(target).size();
        if (length > kLongestPath) {
            Complain("warning: skipped '" + name + "': its path would be " +
                     std::to_string(length) + " characters long, and the system allows " +
                     std::to_string(kLongestPath) +
                     "; extract into a folder with a shorter path (-o DIR)");
            ++tally.skipped;
            continue;
        }
        const std::string problem = MakeFolderParts(root, rootOpened, parts, &readyFolders);
        if (!problem.empty()) {
            Complain("cannot write '" + name + "': " + problem);
            ++tally.skipped;
            continue;
        }
        // The parts were checked one by one; this makes sure that the system
        // reads the joined path as the same place below the folder.
        if (FullPath(target) != target) {
            Complain("warning: skipped '" + name + "': the system reads its path differently");
            ++tally.skipped;
            continue;
        }
        if (!written.insert(FoldedKey(relative)).second) {
            Complain("warning: skipped '" + name + "': a member of the same file name came first");
            ++tally.skipped;
            continue;
        }
        std::vector<unsigned char> bytes;
        if (record.filesize != 0) {
            int result = FetchMember(plugin, archive, record.position, &bytes);
            if (result != 0) {
                Complain(
                    "cannot read '" + name + "': " +
                    DescribeFetch(result, record.position, record.filesize,
                                  invocation.archiveSize) +
                    SharedPositionNote(records, static_cast<size_t>(chosen[i] - records.data())));
                ++tally.failed;
                continue;
            }
        }
        std::string error;
        if (!WriteNewFile(target, bytes.data(), bytes.size(), invocation.force, &error)) {
            Complain("not written: " + target + ": " + error);
            ++tally.skipped;
            continue;
        }
        ++tally.written;
        if (!quiet) {
            Out(relative + "  (" + std::to_string(bytes.size()) + " bytes)\n");
        }
    }
    progress.Finish();

    std::string summary = std::to_string(tally.written) + " of " +
                          Members(chosen.size() + unknownNames) + " written to " + root;
    if (tally.skipped != 0) {
        summary += "; " + std::to_string(tally.skipped) + " skipped";
    }
    if (tally.failed != 0) {
        summary += "; " + std::to_string(tally.failed) + " failed";
    }
    Out(summary + "\n");
    if (tally.failed != 0) {
        return kExitPluginFailed;
    }
    return tally.skipped != 0 ? kExitOutputFailed : kExitOk;
}
