// The files vondu.exe writes, by path as KERNEL32 takes them. A folder
// part of a member's path is made, or found there as a plain folder (the
// name it opens under shows a link however the system marks it); a file is
// created new, and an entry that stands in its place is replaced by a new
// file renamed onto its name, never opened.
#include <windows.h>

#include <stdio.h>

#include <set>

#include "ansi_text_win32.h"
#include "code_page.h"
#include "commands.h"
#include "output_files.h"

struct OutputFolder {
    std::string root;                   // full path
    std::wstring rootOpened;            // the name it opens under; empty when not known
    std::set<std::string> readyFolders; // folders made or found so far
};

namespace
{

std::string SystemError(DWORD code)
{
    return "system error " + std::to_string(code);
}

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
        if (i < full.size() && IsTextLeadByte(byte) && i + 1 < full.size()) {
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
        if (IsTextLeadByte(byte) && i + 1 < path.size()) {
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

OutputFolder *OpenOutputFolder(const std::string &folder, std::string *problem)
{
    const std::string root = FullPath(folder);
    // Measured by the wide call, which takes paths of any length.
    if (root.empty() &&
        GetFullPathNameW(AnsiToWide(folder).c_str(), 0, nullptr, nullptr) > MAX_PATH) {
        *problem = "the output folder's path is too long for the system (at most " +
                   std::to_string(kLongestPath) + " characters); name a shorter one with -o DIR";
        return nullptr;
    }
    if (root.empty() || !MakeFolders(root)) {
        *problem = "cannot make the output folder " + folder + " (system error " +
                   std::to_string(GetLastError()) + "); name another with -o DIR";
        return nullptr;
    }
    // A folder part that opens under another name than the output folder's
    // own and the part's has a link on the way.
    return new OutputFolder{root, OpenedName(root), {}};
}

void CloseOutputFolder(OutputFolder *folder)
{
    delete folder;
}

std::string OutputFolderPath(const OutputFolder *folder)
{
    return folder->root;
}

PlaceProblem PlaceMember(OutputFolder *folder, const std::vector<std::string> &parts,
                         MemberPlace *place, std::string *reason)
{
    place->parts = parts;
    place->shown = folder->root;
    place->relative.clear();
    std::string target = folder->root;
    for (size_t p = 0; p < parts.size(); ++p) {
        target += "\\" + parts[p];
        place->shown += "\\" + ShownName(parts[p]);
        place->relative += (p == 0 ? "" : "\\") + ShownName(parts[p]);
    }
    // Told before any folder is made for it: the limit is in characters.
    const size_t length = AnsiToWide(target).size();
    if (length > kLongestPath) {
        *reason = "its path would be " + std::to_string(length) +
                  " characters long, and the system allows " + std::to_string(kLongestPath) +
                  "; extract into a folder with a shorter path (-o DIR)";
        return PlaceProblem::kSkipped;
    }
    // The parts were checked one by one; this makes sure that the system
    // reads the joined path as the same place below the folder, before any
    // folder is made for it.
    if (FullPath(target) != target) {
        *reason = "the system reads its path differently";
        return PlaceProblem::kSkipped;
    }
    *reason = MakeFolderParts(folder->root, folder->rootOpened, parts, &folder->readyFolders);
    return reason->empty() ? PlaceProblem::kNone : PlaceProblem::kFailed;
}

bool WriteMemberFile(OutputFolder *folder, const MemberPlace &place, const void *data, size_t size,
                     bool replace, std::string *error)
{
    std::string target = folder->root;
    for (const std::string &part : place.parts) {
        target += "\\" + part;
    }
    return WriteNewFile(target, data, size, replace, error);
}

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
