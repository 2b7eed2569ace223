// Steps that several subcommands take.
#include <windows.h>

#include <stdio.h>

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

namespace
{

std::string SystemError(DWORD code)
{
    return "system error " + std::to_string(code);
}

// The path in the form that the wide calls take at any length: the full
// path behind the prefix that lifts the MAX_PATH limit.
std::wstring UnlimitedPath(const std::string &path)
{
    const std::wstring wide = AnsiToWide(path);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return wide;
    }
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), length, &full[0], nullptr));
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        return full;
    }
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

} // namespace

bool CheckArchiveFile(const std::string &archive, unsigned long long *size)
{
    *size = kUnknownSize;
    // A path too long for the plug-in is still looked at, by its unlimited
    // form, so that the message can say whether the file is there at all.
    const bool tooLong = archive.size() > kLongestPath;
    const std::wstring unlimited = tooLong ? UnlimitedPath(archive) : std::wstring();
    DWORD attributes =
        tooLong ? GetFileAttributesW(unlimited.c_str()) : GetFileAttributesA(archive.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Complain(archive + " is a folder, not a LIB archive");
        return false;
    }
    // Opened without read access: nothing waits on a pipe, nothing is read
    // from a device. (Wine answers a pipe's attributes with an error.)
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = tooLong
                      ? CreateFileW(unlimited.c_str(), 0, share, nullptr, OPEN_EXISTING, 0, nullptr)
                      : CreateFileA(archive.c_str(), 0, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            Complain("there is no file " + archive + " (" + SystemError(code) + ")");
        } else {
            Complain("cannot open " + archive + " (" + SystemError(code) + ")");
        }
        return false;
    }
    const DWORD type = GetFileType(file);
    LARGE_INTEGER bytes;
    const bool sized = GetFileSizeEx(file, &bytes) != 0;
    CloseHandle(file);
    if (type != FILE_TYPE_DISK) {
        Complain(archive + " exists but is not a regular file (it is a pipe, a socket or a "
                           "device); a LIB archive is read from a file");
        return false;
    }
    if (tooLong) {
        Complain(
            "the archive's path is too long for the plug-in: " + std::to_string(archive.size()) +
            " characters, and it takes at most " + std::to_string(kLongestPath) +
            " (a double-byte character counts twice); the file is there, so name it by a "
            "shorter path, for example one relative to the current folder");
        return false;
    }
    if (sized && bytes.QuadPart == 0) {
        Complain(archive + " is empty (0 bytes), so it is not a LIB archive");
        return false;
    }
    *size = sized ? static_cast<unsigned long long>(bytes.QuadPart) : kUnknownSize;
    return true;
}

namespace
{

// Writes all the bytes and closes the file; a file that could not be
// filled is removed again (it is the one just created, never an older one).
bool FillAndClose(HANDLE file, const std::string &path, const void *data, size_t size,
                  std::string *error)
{
    const char *at = static_cast<const char *>(data);
    bool ok = true;
    while (size > 0 && ok) {
        DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size), written = 0;
        ok = WriteFile(file, at, chunk, &written, nullptr) && written == chunk;
        at += chunk;
        size -= chunk;
    }
    if (!ok) {
        *error = "cannot write it (" + SystemError(GetLastError()) + ")";
    }
    CloseHandle(file);
    if (!ok) {
        DeleteFileA(path.c_str());
    }
    return ok;
}

// A new file that nothing held before (create-new: a name taken by
// anything, a link included, is passed over, never opened).
HANDLE CreateNewFile(const std::string &path)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool TakenName(DWORD code)
{
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

std::string CannotCreate(DWORD code)
{
    if (code == ERROR_FILENAME_EXCED_RANGE) {
        return "cannot create it: its path is too long for the system";
    }
    return "cannot create it (" + SystemError(code) + ")";
}

// The folder part of `path`, with its last separator; scanned character by
// character, since the trail byte of a double-byte character may be 0x5C.
std::string FolderOf(const std::string &path)
{
    size_t end = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(path[i]);
        if (IsDBCSLeadByte(byte) && i + 1 < path.size()) {
            ++i;
        } else if (byte == '\\' || byte == '/' || byte == ':') {
            end = i + 1;
        }
    }
    return path.substr(0, end);
}

// A new file in the folder of `path`, under a name of its own, to receive
// the bytes that then take over the name `path`.
HANDLE CreateFileBeside(const std::string &path, std::string *beside, DWORD *code)
{
    const std::string folder = FolderOf(path);
    const DWORD seed = GetCurrentProcessId() * 40503u + GetTickCount();
    for (DWORD attempt = 0; attempt < 64; ++attempt) {
        char name[16];
        snprintf(name, sizeof name, "~vd%04lx.tmp",
                 static_cast<unsigned long>((seed + attempt) & 0xFFFF));
        *beside = folder + name;
        HANDLE file = CreateNewFile(*beside);
        *code = GetLastError();
        if (file != INVALID_HANDLE_VALUE || !TakenName(*code)) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

bool WriteNewFile(const std::string &path, const void *data, size_t size, bool replace,
                  std::string *error)
{
    HANDLE file = CreateNewFile(path);
    if (file != INVALID_HANDLE_VALUE) {
        return FillAndClose(file, path, data, size, error);
    }
    DWORD code = GetLastError();
    if (!TakenName(code)) {
        *error = CannotCreate(code);
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = attributes & FILE_ATTRIBUTE_REPARSE_POINT
                     ? "a link to a folder stands there; remove it, or write elsewhere"
                     : "a folder stands there; remove it, or write elsewhere";
        return false;
    }
    if (!replace) {
        *error = "it exists already (use --force to replace it)";
        return false;
    }
    // The entry is replaced, not written into: the bytes go into a new file
    // beside it, which is then renamed onto the name. A rename replaces a
    // link itself, where opening the name, or deleting it, would reach the
    // file the link points at (under Wine, a link to a file looks like the
    // file, and deleting it deletes the file it points at).
    std::string beside;
    file = CreateFileBeside(path, &beside, &code);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot create a new file beside it to replace it (" + SystemError(code) + ")";
        return false;
    }
    if (!FillAndClose(file, beside, data, size, error)) {
        return false;
    }
    if (!MoveFileExA(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        code = GetLastError();
        DeleteFileA(beside.c_str());
        *error = "cannot replace it (" + SystemError(code) + ")";
        return false;
    }
    return true;
}
