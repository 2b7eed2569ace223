// Steps that several subcommands take.
#include <windows.h>

#include "commands.h"
#include "console_output.h"
#include "result_words.h"

void Complain(const std::string &text)
{
    Err("vondu: " + text + "\n");
}

bool ListOrReport(const Plugin &plugin, const std::string &archive, std::vector<fileInfo> *records)
{
    int result = ListMembers(plugin, archive, records);
    if (result != 0) {
        Complain("cannot list " + archive + ": " + DescribeResult(Request::List, result));
        return false;
    }
    return true;
}

std::string SharedPositionNote(const std::vector<fileInfo> &records, size_t index)
{
    for (size_t i = 0; i < index; ++i) {
        if (records[i].position == records[index].position &&
            records[i].filesize != records[index].filesize) {
            return "; member #" + std::to_string(i) + " '" + RecordName(records[i]) +
                   "' lies at the same position with a size of " +
                   std::to_string(records[i].filesize) +
                   ", and a fetch by position gets the first member there";
        }
    }
    return "";
}

std::string Members(size_t count)
{
    return std::to_string(count) + (count == 1 ? " member" : " members");
}

std::string ArchiveStem(const std::string &archive)
{
    // Scanned character by character: a trail byte 0x5C is not a separator.
    size_t nameStart = 0, lastDot = std::string::npos;
    for (size_t i = 0; i < archive.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(archive[i]);
        if (IsDBCSLeadByte(byte) && i + 1 < archive.size()) {
            ++i;
        } else if (byte == '\\' || byte == '/' || byte == ':') {
            nameStart = i + 1;
            lastDot = std::string::npos;
        } else if (byte == '.') {
            lastDot = i;
        }
    }
    size_t end = lastDot != std::string::npos && lastDot > nameStart ? lastDot : archive.size();
    return archive.substr(nameStart, end - nameStart);
}

bool WriteNewFile(const std::string &path, const void *data, size_t size, bool replace,
                  std::string *error)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                              replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
            *error = "it exists already (use --force to replace it)";
        } else {
            *error = "cannot create it (system error " + std::to_string(code) + ")";
        }
        return false;
    }
    const char *at = static_cast<const char *>(data);
    bool ok = true;
    while (size > 0 && ok) {
        DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size), written = 0;
        ok = WriteFile(file, at, chunk, &written, nullptr) && written == chunk;
        at += chunk;
        size -= chunk;
    }
    if (!ok) {
        *error = "cannot write it (system error " + std::to_string(GetLastError()) + ")";
    }
    CloseHandle(file);
    if (!ok) {
        DeleteFileA(path.c_str());
    }
    return ok;
}
