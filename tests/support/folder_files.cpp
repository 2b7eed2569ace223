/*
 * Walks a folder's tree by recursion and derives the entries, the non-folder paths and the byte
 * total from that one list. The build picks one of two Walk functions, over FindFirstFileA or over
 * readdir; both append to a vector shared by the whole recursion, in the order the system gives.
 * EntriesBelow sorts it afterwards, and the other two functions call EntriesBelow, so each call
 * reads the disk anew.
 */
#include "folder_files.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

#if defined(_WIN32)
const char kSeparator = '\\';

// `folder` is where to search, `prefix` what the recorded paths begin with: on the way to a\b\c
// the prefixes are "", "a\" and "a\b\".
void Walk(const std::string &folder, const std::string &prefix, std::vector<FolderEntry> *entries)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = found.cFileName;
        // Following "." or ".." would send the recursion back into this folder or its parent.
        if (name == "." || name == "..") {
            continue;
        }
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Widened before the shift, or the high half would be lost: halves 1 and 5 give
        // 4294967301.
        const uint64_t size =
            isFolder ? 0 : (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entries->push_back(
            {prefix + name, isFolder ? FolderEntry::kFolder : FolderEntry::kFile, size, ""});
        if (isFolder) {
            Walk(folder + "\\" + name, prefix + name + kSeparator, entries);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
#else
const char kSeparator = '/';

void Walk(const std::string &folder, const std::string &prefix, std::vector<FolderEntry> *entries)
{
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    while (const struct dirent *found = readdir(directory)) {
        const std::string name = found->d_name, path = folder + "/" + name;
        struct stat status;
        // lstat describes a link itself, so a link to a folder is not taken for a folder below and
        // cannot lead the recursion in circles. An entry that cannot be examined is left out.
        if (name == "." || name == ".." || lstat(path.c_str(), &status) != 0) {
            continue;
        }
        FolderEntry entry = {prefix + name, FolderEntry::kOther, 0, ""};
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(path.c_str(), target, sizeof target);
            entry.kind = FolderEntry::kLink;
            // readlink writes no terminating NUL, so its result sets the length; a failure leaves
            // the target empty.
            entry.target.assign(target, length > 0 ? static_cast<size_t>(length) : 0);
        } else if (S_ISDIR(status.st_mode)) {
            entry.kind = FolderEntry::kFolder;
        } else if (S_ISREG(status.st_mode)) {
            entry.kind = FolderEntry::kFile;
            entry.size = static_cast<uint64_t>(status.st_size);
        }
        entries->push_back(entry);
        if (entry.kind == FolderEntry::kFolder) {
            Walk(path, prefix + name + kSeparator, entries);
        }
    }
    closedir(directory);
}
#endif

} // namespace

std::vector<FolderEntry> EntriesBelow(const std::string &folder)
{
    std::vector<FolderEntry> entries;
    std::string top = folder;
    // "logs//" becomes "logs", while a lone "/" stays, as an empty path would not name the root.
    while (top.size() > 1 && (top.back() == '/' || top.back() == kSeparator)) {
        top.pop_back();
    }
    Walk(top, "", &entries);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &one, const FolderEntry &other) {
        return one.path < other.path;
    });
    return entries;
}

std::vector<std::string> FilesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    for (const FolderEntry &entry : EntriesBelow(folder)) {
        if (entry.kind != FolderEntry::kFolder) {
            files.push_back(entry.path);
        }
    }
    return files;
}

uint64_t BytesBelow(const std::string &folder)
{
    uint64_t bytes = 0;
    for (const FolderEntry &entry : EntriesBelow(folder)) {
        bytes += entry.size;
    }
    return bytes;
}
