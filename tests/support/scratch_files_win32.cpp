/*
 * Gives Windows tests a private folder for fixture files, plus plain helpers to write, read and
 * remove files and folders. The folder lies beside the running program; the first call to
 * ScratchFolder in a process creates and empties it, and later calls return the remembered path.
 * WriteScratchFile goes through that call, so a test needs no set-up of its own.
 */
#include "scratch_files.h"

#include <windows.h>

#include <stdio.h>

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // Keeps the separator: C:\t\a.exe gives C:\t\. Without one, npos + 1 wraps to 0 and the result
    // is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

namespace
{

void EmptyFolder(const std::string &folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::string name = found.cFileName;
        // Following ".." would empty the parent folder as well.
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = folder + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // RemoveDirectoryA takes only empty folders, so the contents go first.
            EmptyFolder(path + "\\");
            RemoveDirectoryA(path.c_str());
        } else {
            // DeleteFileA refuses read-only files, so that attribute is cleared first.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

} // namespace

std::string ScratchFolder()
{
    static std::string folder;
    if (folder.empty()) {
        char program[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
        std::string name(program, length);
        name = name.substr(name.find_last_of("\\/") + 1);
        // Runs of one program side by side (one per code page, say) name
        // their own folders through VONDU_SCRATCH.
        std::string tag = name.substr(0, name.find('.'));
        char run[64];
        if (GetEnvironmentVariableA("VONDU_SCRATCH", run, sizeof run) > 0) {
            tag += std::string("-") + run;
        }
        // For walk.exe with VONDU_SCRATCH set to 932, the folder is scratch-walk-932.
        folder = ProgramFolder() + "scratch-" + tag + "\\";
        // Fails harmlessly when an earlier run left the folder; EmptyFolder then clears its files.
        CreateDirectoryA(folder.c_str(), nullptr);
        EmptyFolder(folder);
    }
    return folder;
}

std::string WriteScratchFile(const std::string &name, const std::vector<unsigned char> &bytes)
{
    std::string path = ScratchFolder() + name;
    // CREATE_ALWAYS truncates, so writing a name again replaces that fixture.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot write %s (error %lu)\n", path.c_str(), GetLastError());
        return path;
    }
    DWORD written = 0;
    if (!bytes.empty()) {
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    CloseHandle(file);
    return path;
}

std::vector<unsigned char> ReadWholeFile(const std::string &path)
{
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    // A file that cannot be opened reads the same as an empty one.
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD got = 0;
    if (size != 0 && !ReadFile(file, bytes.data(), size, &got, nullptr)) {
        got = 0;
    }
    bytes.resize(got);
    CloseHandle(file);
    return bytes;
}

bool RemoveFile(const std::string &path)
{
    return DeleteFileA(path.c_str()) != 0;
}

bool MakeFolder(const std::string &path)
{
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool RemoveFolder(const std::string &path)
{
    return RemoveDirectoryA(path.c_str()) != 0;
}
