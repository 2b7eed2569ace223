// The files the tool writes: extract's members below an output folder, and
// the gallery's page. Member names come from the archive, which nobody
// vouches for: SafeMemberPath has turned each into parts that stay below the
// folder, and these functions make sure that nothing on the disk leads the
// bytes anywhere else: no link is ever followed into or out of the output
// folder, and an existing entry is replaced, never written through.
// Both versions open the output folder once and reach everything below it
// through the handles (descriptors) of the folders above, never by a path
// checked earlier. The archive being read is never written over, whatever
// name stands for it.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

struct OutputFolder;

// Makes `folder` (and the folders above it that are missing) and opens it;
// null with the whole complaint in `problem`. `archive` is the file being
// read, which no member ever replaces.
OutputFolder *OpenOutputFolder(const std::string &folder, const std::string &archive,
                               std::string *problem);
void CloseOutputFolder(OutputFolder *folder);

// The output folder's full path, as text.
std::string OutputFolderPath(const OutputFolder *folder);

// Where a member goes: its parts below the output folder (names, in the
// code page), the path that messages show, and the platform's own way to
// reach it.
struct MemberPlace {
    std::vector<std::string> parts;
    std::string shown;    // full path as text
    std::string relative; // below the output folder, as text
};

// What keeps a member from its place.
enum class PlaceProblem {
    kNone,
    kSkipped, // a warning: the member is passed over (the name is the reason)
    kFailed,  // the folder cannot take it
};

// Finds the member's place below the output folder: makes its folders, or
// finds them there as plain folders, never following a link. The reason,
// in a reader's words, when the member cannot go there.
PlaceProblem PlaceMember(OutputFolder *folder, const std::vector<std::string> &parts,
                         MemberPlace *place, std::string *reason);

// Writes the member's file. Without `replace` an existing entry is left
// alone and reported; with it an existing file or link is replaced as an
// entry: the new file is written beside it and renamed onto its name, so
// that the old one stays whole when writing fails, and what a link points
// at is never opened or changed. A folder, a pipe, a device, and the
// archive being read are never replaced; nor is anything by vondu.exe
// under Wine, which renames by path. False with the reason in `error`.
bool WriteMemberFile(OutputFolder *folder, const MemberPlace &place, const void *data, size_t size,
                     bool replace, std::string *error);

// True once a folder held for members was seen moved or replaced while
// members were written (vondu.exe tells so by the identity of what its
// handle holds and what the folder's path leads to): whatever did it may do
// it again, so nothing more is placed or written in the run. The native
// tool reaches every folder through its descriptor, wherever it is moved,
// and never sees one moved.
bool OutputFolderMoved(const OutputFolder *folder);

// Writes a whole file at `path` (text) by the same rules.
bool WriteNewFile(const std::string &path, const void *data, size_t size, bool replace,
                  const std::string &archive, std::string *error);
