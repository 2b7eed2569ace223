// cat: a member's stored bytes on standard output, found as a host finds
// them: the record by name, then the bytes by the record's position.
#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "result_codes.h"
#include "result_words.h"

int RunCat(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0], &name = invocation.operands[1];
    fileInfo record;
    int result = FindMember(plugin, archive, name, false, &record);
    if (result != kOk) {
        Complain("cannot look up '" + Printable(name) + "' in " + archive + ": " +
                 DescribeResult(Request::Lookup, result));
        return kExitPluginFailed;
    }
    // The plug-in cannot hand out a block of 0 bytes; an empty member is
    // simply nothing to write.
    if (record.filesize == 0) {
        return kExitOk;
    }
    if (!ArchiveUnchanged(plugin, invocation)) {
        return kExitOutputFailed;
    }
    MemberBytes bytes;
    result = FetchMemberBlock(plugin, archive, record.position, &bytes);
    if (result != kOk) {
        Complain("cannot read '" + Printable(name) + "' from " + archive + ": " +
                 DescribeFetch(result, record.position, record.filesize, invocation.archiveSize));
        return kExitPluginFailed;
    }
    // Another record at the same position decided what came out: those are
    // not this member's bytes, and nothing is written.
    if (bytes.size() != record.filesize) {
        Complain("cannot read '" + PrintedName(name) + "' from " + archive + ": " +
                 std::to_string(bytes.size()) + " bytes came out, its record says " +
                 std::to_string(record.filesize) +
                 "; a fetch by position gets the first member at "
                 "position " +
                 std::to_string(record.position) + ", and that one is of another size");
        return kExitOutputFailed;
    }
    // A failed write is reported by main, as for every command.
    if (!OutBytes(bytes.data(), bytes.size())) {
        return kExitOutputFailed;
    }
    return kExitOk;
}
