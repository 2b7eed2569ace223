// extract: members written as files under an output folder. Member names
// come from the archive, which nobody vouches for, so each one is turned
// into a path below the folder by SafeMemberPath, or skipped with a warning.
#include <set>
#include <unordered_set>

#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "member_path.h"
#include "output_files.h"
#include "result_codes.h"
#include "result_words.h"

namespace
{

struct Tally {
    size_t written = 0, skipped = 0, failed = 0;
};

// Once a folder of the output was seen moved or replaced, whatever did it
// may do it again, to any folder: the rest of the members are not written,
// and the reader is told so once.
bool StopsHere(const OutputFolder *output, size_t rest, Tally *tally)
{
    if (!OutputFolderMoved(output)) {
        return false;
    }
    Complain("stopped: a folder of the output was moved or replaced while members were being "
             "written, so nothing more is written in this run" +
             (rest == 0 ? std::string() : "; " + Members(rest) + " not written"));
    tally->skipped += rest;
    return true;
}

} // namespace

int RunExtract(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0];
    MemberList records;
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
        // A name asked for twice is one member, taken once.
        std::set<std::string> asked;
        for (const std::string &name : wanted) {
            if (!asked.insert(name).second) {
                continue;
            }
            // A name that the code page cannot hold is no member's.
            const fileInfo *match = nullptr;
            std::string stored;
            for (const fileInfo &record : records) {
                if (match == nullptr && StoredName(name, &stored) && RecordName(record) == stored) {
                    match = &record;
                }
            }
            if (match == nullptr) {
                fileInfo record;
                int result = FindMember(plugin, archive, name, false, &record);
                Complain("no member '" + Printable(name) + "' in " + archive + ": " +
                         DescribeResult(Request::Lookup, result == kOk ? kNotSupported : result));
                ++tally.failed;
                ++unknownNames;
            } else {
                chosen.push_back(match);
            }
        }
    }

    std::string folder = invocation.output;
    if (folder.empty() && !DefaultOutput(archive, "", "folder", &folder)) {
        return kExitOutputFailed;
    }
    std::string problem;
    OutputFolder *output = OpenOutputFolder(folder, archive, &problem);
    if (output == nullptr) {
        Complain(problem);
        return kExitOutputFailed;
    }

    // With many members the per-member lines would bury the warnings; a
    // progress bar shows on a console instead.
    const bool quiet = chosen.size() >= kManyMembers;
    ProgressBar progress("extracting", chosen.size(), true);
    // A case-insensitive file system puts "A.BMP" and "a.bmp" in one file
    // (Windows's always, and many a disk that a POSIX system writes to), so
    // the second of two such names is passed over everywhere alike.
    std::unordered_set<std::u32string> written;
    written.reserve(chosen.size());
    bool changed = false;
    for (size_t i = 0; i < chosen.size(); ++i) {
        progress.Show(i);
        if (!ArchiveUnchanged(plugin, invocation)) {
            changed = true;
            break;
        }
        const fileInfo &record = *chosen[i];
        const std::string name = RecordName(record);
        // Printed only when something is said of the member.
        auto shown = [&name] { return PrintedName(name); };
        std::vector<std::string> parts;
        std::string reason;
        if (!SafeMemberPath(name, &parts, &reason)) {
            Complain("warning: skipped '" + shown() + "': " + PrintablePath(reason));
            ++tally.skipped;
            continue;
        }
        // Told before any folder is made for it, so that a member passed
        // over leaves no folder behind.
        std::string key;
        for (const std::string &part : parts) {
            if (!key.empty()) {
                key += '\\';
            }
            key += part;
        }
        const std::u32string folded = FoldedName(key);
        if (written.count(folded) != 0) {
            Complain("warning: skipped '" + shown() +
                     "': a member of the same file name came first");
            ++tally.skipped;
            continue;
        }
        // The reasons below may name parts of the member's path: those are
        // printed as every name is, and the separators kept.
        MemberPlace place;
        PlaceProblem placed = PlaceMember(output, parts, &place, &reason);
        if (placed == PlaceProblem::kSkipped) {
            Complain("warning: skipped '" + shown() + "': " + PrintablePath(reason));
            ++tally.skipped;
            continue;
        }
        if (placed == PlaceProblem::kFailed) {
            Complain("cannot write '" + shown() + "': " + PrintablePath(reason));
            ++tally.skipped;
            if (StopsHere(output, chosen.size() - i - 1, &tally)) {
                break;
            }
            continue;
        }
        written.insert(folded);
        // Written straight from the block the plug-in hands over.
        MemberBytes bytes;
        if (record.filesize != 0) {
            int result = FetchMemberBlock(plugin, archive, record.position, &bytes);
            if (result != kOk) {
                Complain(
                    "cannot read '" + shown() + "': " +
                    DescribeFetch(result, record.position, record.filesize,
                                  invocation.archiveSize) +
                    SharedPositionNote(records, static_cast<size_t>(chosen[i] - records.data())));
                ++tally.failed;
                continue;
            }
        }
        // Bytes of another record at the same position are not this
        // member's: nothing is written under its name.
        const std::string notAsRecorded =
            NotAsRecorded(records, static_cast<size_t>(chosen[i] - records.data()), bytes.size());
        if (!notAsRecorded.empty()) {
            Complain("not written: '" + shown() + "': " + notAsRecorded);
            ++tally.skipped;
            continue;
        }
        std::string error;
        if (!WriteMemberFile(output, place, bytes.data(), bytes.size(), invocation.force, &error)) {
            Complain("not written: " + PrintablePath(place.shown) + ": " + PrintablePath(error));
            ++tally.skipped;
            if (StopsHere(output, chosen.size() - i - 1, &tally)) {
                break;
            }
            continue;
        }
        ++tally.written;
        if (!quiet) {
            Out(PrintablePath(place.relative) + "  (" + std::to_string(bytes.size()) + " bytes)\n");
        }
    }
    progress.Finish();

    std::string summary = std::to_string(tally.written) + " of " +
                          Members(chosen.size() + unknownNames) + " written to " +
                          OutputFolderPath(output);
    CloseOutputFolder(output);
    if (tally.skipped != 0) {
        summary += "; " + std::to_string(tally.skipped) + " skipped";
    }
    if (tally.failed != 0) {
        summary += "; " + std::to_string(tally.failed) + " failed";
    }
    Out(PrintablePath(summary) + "\n");
    if (changed) {
        return kExitOutputFailed;
    }
    if (tally.failed != 0) {
        return kExitPluginFailed;
    }
    return tally.skipped != 0 ? kExitOutputFailed : kExitOk;
}
