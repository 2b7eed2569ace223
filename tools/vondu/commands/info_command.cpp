// info: one member's record as the plug-in fills it for a lookup by name.
#include <stdio.h>
#include <string.h>

#include "code_page.h"
#include "commands.h"
#include "console_output.h"
#include "result_codes.h"
#include "result_words.h"

int RunInfo(const Plugin &plugin, const Invocation &invocation)
{
    const std::string &archive = invocation.operands[0], &name = invocation.operands[1];
    fileInfo record;
    int result = FindMember(plugin, archive, name, invocation.ignoreCase, &record);
    if (result != kOk) {
        Complain("cannot look up '" + Printable(name) + "' in " + archive + ": " +
                 DescribeResult(Request::Lookup, result));
        return kExitPluginFailed;
    }
    std::string method(
        reinterpret_cast<const char *>(record.method),
        strnlen(reinterpret_cast<const char *>(record.method), sizeof record.method));
    std::string path(record.path, strnlen(record.path, sizeof record.path));
    char crc[16];
    snprintf(crc, sizeof crc, "0x%08lx", static_cast<unsigned long>(record.crc));
    Out("name:      " + PrintedName(RecordName(record)) + "\n" +
        "position:  " + std::to_string(record.position) + "\n" +
        "size:      " + std::to_string(record.filesize) + "\n" +
        "stored:    " + std::to_string(record.compsize) + "\n" + "method:    " + Printable(method) +
        "\n" + "timestamp: " + std::to_string(record.timestamp) + "\n" +
        "path:      " + PrintedName(path) + "\n" + "crc:       " + crc + "\n");
    return kExitOk;
}
