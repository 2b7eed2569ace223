// What a folder holds, walked the same way by every test of either build:
// each entry below it by its path relative to the folder, folders first
// met before what they hold, links named and never followed (natively; a
// program under Wine sees a link as what it leads to).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct FolderEntry {
    enum Kind { kFile, kFolder, kLink, kOther };
    std::string path; // relative to the folder, parts joined by the system's separator
    Kind kind;
    uint64_t size;      // a file's bytes; 0 for the others
    std::string target; // where a link leads, as written in it
};

// Every entry below `folder`, sorted by path; none when it cannot be read.
std::vector<FolderEntry> EntriesBelow(const std::string &folder);

// The paths of the entries below `folder` that are not folders, sorted.
std::vector<std::string> FilesBelow(const std::string &folder);

// The bytes of every file below `folder` together: what a run wrote there.
uint64_t BytesBelow(const std::string &folder);
