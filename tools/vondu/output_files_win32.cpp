// The files vondu.exe writes, by path as KERNEL32 takes them.
#include <windows.h>

#include "code_page.h"
#include "output_files.h"

struct OutputFolder {
    std::string root; // full path
};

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

} // namespace

OutputFolder *OpenOutputFolder(const std::string &folder, std::string *problem)
{
    const std::string root = FullPath(folder);
    if (root.empty() || !MakeFolders(root)) {
        *problem = "cannot make the output folder " + folder + " (system error " +
                   std::to_string(GetLastError()) + "); name another with -o DIR";
        return nullptr;
    }
    return new OutputFolder{root};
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
    // The parts were checked one by one; this makes sure that the system
    // reads the joined path as the same place below the folder, before any
    // folder is made for it.
    if (FullPath(target) != target) {
        *reason = "the system reads its path differently";
        return PlaceProblem::kSkipped;
    }
    std::string folderPath = folder->root, shownFolder = folder->root;
    for (size_t p = 0; p + 1 < parts.size(); ++p) {
        folderPath += "\\" + parts[p];
        shownFolder += "\\" + ShownName(parts[p]);
        if (!CreateDirectoryA(folderPath.c_str(), nullptr) && !IsPlainFolder(folderPath)) {
            *reason = "cannot make the folder " + shownFolder;
            return PlaceProblem::kFailed;
        }
    }
    // A link that is already there could lead a replaced file anywhere.
    DWORD existing = GetFileAttributesA(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *reason = place->shown + " is a link";
        return PlaceProblem::kSkipped;
    }
    return PlaceProblem::kNone;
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
