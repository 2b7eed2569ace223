// check: every member fetched as a viewer would fetch it, each failure
// reported by name and code. A member is whole when the plug-in hands over
// exactly as many bytes as its record says.
#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "result_codes.h"
#include "result_words.h"

int RunCheck(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0];
    MemberList records;
    if (!ListOrReport(plugin, archive, &records)) {
        return kExitPluginFailed;
    }
    size_t failed = 0, empty = 0, emptyBesideBytes = 0;
    ProgressBar progress("checking", records.size(), true);
    for (size_t i = 0; i < records.size(); ++i) {
        progress.Show(i);
        if (!ArchiveUnchanged(plugin, invocation)) {
            return kExitOutputFailed;
        }
        const fileInfo &record = records[i];
        const std::string name = PrintedName(RecordName(record));
        const std::string label = "#" + std::to_string(i) + " '" + name + "'";
        if (record.compsize != record.filesize) {
            Complain("FAILED " + label + ": its record gives a stored size of " +
                     std::to_string(record.compsize) + " but a size of " +
                     std::to_string(record.filesize));
            ++failed;
            continue;
        }
        if (record.filesize == 0) {
            // Nothing to fetch, and nothing that can be damaged. A viewer
            // gets code 4 for it, or, where a member with bytes lies at the
            // same position, that member's bytes: a fetch is by position.
            ++empty;
            for (const fileInfo &other : records) {
                if (other.position == record.position && other.filesize != 0) {
                    ++emptyBesideBytes;
                    break;
                }
            }
            continue;
        }
        std::vector<unsigned char> bytes;
        int result = FetchMember(plugin, archive, record.position, &bytes);
        if (result != kOk) {
            Complain(
                "FAILED " + label + " at position " + std::to_string(record.position) + ", " +
                std::to_string(record.filesize) + " bytes: " +
                DescribeFetch(result, record.position, record.filesize, invocation.archiveSize) +
                SharedPositionNote(records, i));
            ++failed;
        } else if (bytes.size() != record.filesize) {
            Complain("FAILED " + label + ": " + NotAsRecorded(records, i, bytes.size()));
            ++failed;
        }
    }
    progress.Finish();
    std::string summary = archive + ": " + Members(records.size()) + ", " +
                          std::to_string(records.size() - failed - empty) + " whole, " +
                          std::to_string(failed) + " failed";
    if (empty != 0) {
        summary += ", " + std::to_string(empty) + " empty (a viewer cannot open an empty member";
        if (emptyBesideBytes != 0) {
            summary += "; for " + std::to_string(emptyBesideBytes) +
                       " of them it gets the bytes of a member at the same position";
        }
        summary += ")";
    }
    Out(PrintablePath(summary) + "\n");
    if (failed != 0) {
        Complain("a viewer cannot get every member of this archive; see README, 'Reporting a "
                 "damaged archive'");
        return kExitPluginFailed;
    }
    return kExitOk;
}
