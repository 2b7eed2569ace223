// The archive file create writes. It is written beside its final name, in
// a new file of its own, and renamed onto that name only when every byte is
// there, so that a failure leaves no half-written archive and an old file
// of that name whole. An existing entry of the name is replaced only with
// --force, and never when it is a folder, a pipe or a device: the entry is
// replaced, never written through (a link is replaced, not what it leads
// to). (new_archive_posix.cpp, new_archive_win32.cpp)
#pragma once

#include <stddef.h>

#include <string>

struct NewArchive;

// What stands at the archive's name before anything is written.
enum class ArchivePlace {
    kFree,     // nothing
    kReplaced, // a file or a link, which --force replaces
    kRefused,  // without --force, or something that is never replaced
};

// Looks at the archive's name; the whole complaint in `problem` unless it
// is free or replaced.
ArchivePlace LookAtArchivePlace(const std::string &path, bool force, std::string *problem);

// What each system's look at the name found there.
enum class EntryAtName {
    kNothing,
    kFolderNamed, // the path ends in a folder's name: "", "." or ".."
    kFolder,
    kLinkToFolder,
    kFileOrLink,
    kOther, // a pipe or a device
};

// The judgement on what stands at the name, and its words, the same for
// every system. (archive_place.cpp)
ArchivePlace JudgeArchivePlace(const std::string &path, EntryAtName found, bool force,
                               std::string *problem);

// Makes the new file beside `path`; null with the complaint in `problem`.
NewArchive *BeginArchive(const std::string &path, std::string *problem);
// Appends bytes; false with the reason in `error` (a full disk, ...).
bool WriteArchive(NewArchive *archive, const void *data, size_t size, std::string *error);
// Puts the new file in place of the name; false with the reason, and then
// the new file is gone. Without `replace` nothing that appeared at the name
// meanwhile is replaced. Either way the archive is closed.
bool FinishArchive(NewArchive *archive, bool replace, std::string *error);
// Closes and removes the new file.
void AbandonArchive(NewArchive *archive);
