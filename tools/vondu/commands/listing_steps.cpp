// Steps of the commands that list an archive and speak of its members.
#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "member_path.h"
#include "result_codes.h"
#include "result_words.h"

// Prints the complaint itself, so a caller that gets false has only to clean up and return its
// exit code.
bool ListOrReport(const Plugin &plugin, const std::string &archive, MemberList *records)
{
    int result = ListMembers(plugin, archive, records);
    if (result != kOk) {
        Complain("cannot list " + archive + ": " + DescribeResult(Request::List, result));
        return false;
    }
    return true;
}

// Explains a size mismatch by looking only at the members before this one, since a fetch by
// position takes the first non-empty one there. With sizes 0, 100 and 300 at one position and
// index 2, #0 is passed over as empty and the note names #1.
std::string SharedPositionNote(const MemberList &records, size_t index)
{
    for (size_t i = 0; i < index; ++i) {
        if (records[i].position != records[index].position || records[i].filesize == 0) {
            continue;
        }
        // An earlier member of the same size cannot account for a wrong byte count, so there is
        // nothing to tell.
        if (records[i].filesize == records[index].filesize) {
            return "";
        }
        return "; member #" + std::to_string(i) + " '" + PrintedName(RecordName(records[i])) +
               "' lies at the same position with a size of " + std::to_string(records[i].filesize) +
               ", and a fetch by position gets the first member there that is not empty";
    }
    return "";
}

// Compares byte counts only; an empty result means that the count agrees with the record.
std::string NotAsRecorded(const MemberList &records, size_t index, size_t fetched)
{
    if (fetched == records[index].filesize) {
        return "";
    }
    return std::to_string(fetched) + " bytes came out, its record says " +
           std::to_string(records[index].filesize) + SharedPositionNote(records, index);
}

bool ArchiveUnchanged(const Plugin &plugin, const Invocation &invocation)
{
    const ArchiveFileIdentity &taken = invocation.archiveIdentity;
    // Without an identity taken at the start there is nothing to compare, so the command goes on.
    if (!taken.known) {
        return true;
    }
    const std::string &archive = invocation.operands[0];
    ArchiveFileIdentity now;
    std::string how;
    if (!TakeArchiveIdentity(plugin, archive, &now)) {
        // The order of the tests picks the message: a replaced file usually differs in size and
        // time too, so its volume and file number are compared first.
        how = "it is no longer there";
    } else if (now.volume != taken.volume || now.file != taken.file) {
        how = "another file stands at its path";
    } else if (now.size != taken.size || now.modified != taken.modified) {
        how = "it was written to: its size or its time of writing is not what it was";
    } else {
        return true;
    }
    Complain("the archive changed while it was read: " + archive + " is not the file it was " +
             "when the command began (" + how + "); nothing more is read from it, so run the " +
             "command again once the archive stays as it is");
    return false;
}

std::string Members(size_t count)
{
    return std::to_string(count) + (count == 1 ? " member" : " members");
}
