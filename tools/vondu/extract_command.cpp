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

// A case-insensitive file system puts "A.BMP" and "a.bmp" in one file; this
// key, the name decoded from the ANSI code page and upper-cased as the
// system does it, finds such pairs. Decoding first keeps the second byte of
// a double-byte character out of the case mapping.
std::wstring FoldedKey(const std::string &path)
{
    std::wstring key = AnsiToWide(path);
    if (!key.empty()) {
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    }
    return key;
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
    if (root.empty() || !MakeFolders(root)) {
        Complain("cannot make the output folder " + folder + " (system error " +
                 std::to_string(GetLastError()) + "); name another with -o DIR");
        return kExitOutputFailed;
    }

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
        bool foldersOk = true;
        for (size_t p = 0; p < parts.size(); ++p) {
            target += "\\" + parts[p];
            relative += (p == 0 ? "" : "\\") + parts[p];
            if (p + 1 < parts.size() && !CreateDirectoryA(target.c_str(), nullptr) &&
                !IsPlainFolder(target)) {
                foldersOk = false;
                break;
            }
        }
        // The parts were checked one by one; this makes sure that the system
        // reads the joined path as the same place below the folder.
        if (foldersOk && FullPath(target) != target) {
            Complain("warning: skipped '" + name + "': the system reads its path differently");
            ++tally.skipped;
            continue;
        }
        if (!foldersOk) {
            Complain("cannot write '" + name + "': cannot make the folder " + target);
            ++tally.skipped;
            continue;
        }
        if (!written.insert(FoldedKey(relative)).second) {
            Complain("warning: skipped '" + name + "': a member of the same file name came first");
            ++tally.skipped;
            continue;
        }
        // A link that is already there could lead a replaced file anywhere.
        DWORD existing = GetFileAttributesA(target.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT)) {
            Complain("warning: skipped '" + name + "': " + target + " is a link");
            ++tally.skipped;
            continue;
        }
        std::vector<unsigned char> bytes;
        if (record.filesize != 0) {
            int result = FetchMember(plugin, archive, record.position, &bytes);
            if (result != 0) {
                Complain(
                    "cannot read '" + name + "': " + DescribeResult(Request::Fetch, result) +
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
