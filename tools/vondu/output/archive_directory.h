// The directory of a LIB archive that create writes, made from the members'
// stored names and sizes alone: where each member's data goes, the header
// and entries that say so, and how long the file is. Nothing here reads or
// writes a file, so every size up to the format's limit can be laid out
// and looked at without the bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct NewMember {
    std::string name; // stored bytes, in the code page
    uint64_t size;
    // Which of the paths named on the command line it came from: members
    // keep the order of those, and within one the byte order of the names,
    // so that the same input always gives the same archive.
    size_t given = 0;
};

// The order the members go into the archive: indexes into `members`.
std::vector<size_t> ArchiveOrder(const std::vector<NewMember> &members);

struct ArchiveLayout {
    std::vector<unsigned char> directory; // the header and the entries, as stored
    std::vector<uint32_t> offsets;        // each member's data, from the header
    uint64_t dataEnd = 0;                 // where the last member's data ends
    uint64_t fileSize = 0;                // the padding after it included
};

// What stands between and after the members' data: no byte of the LIB
// signature, so that the bytes a reader looks at after a member of fewer
// than four bytes never make it a nested archive.
constexpr unsigned char kFillByte = 0xFF;

// Lays the members out in the order given: the header, one entry each, then
// their data back to back, with one fill byte after each member of fewer
// than four bytes. A reader takes a member for a nested archive when the
// four bytes at its position are the signature, and "LIB" followed by a
// NUL from the next member would be one. An empty member points past the
// data, at fill bytes shared by no other member, since a host fetches by
// position; and the file ends at least 16 bytes after every member's
// position, since the reader reads that many there for a nested archive's
// header. False, with the reason, when the file would reach past what the
// entries' 32-bit offsets can say.
bool LayOutArchive(const std::vector<NewMember> &members, ArchiveLayout *layout,
                   std::string *reason);
