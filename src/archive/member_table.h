// The directory as the cache holds it: for each member its position, its
// size and its name, a few tens of bytes where a host's record takes 428.
// The records a host receives are written from it when they are asked for:
// all of them into a listing's block, one into a lookup's answer. Every
// other field of a record is fixed ("Vondu", an empty path, zeros), so
// nothing is lost.
#pragma once

#include <stdint.h>

#include "file_info.h"

struct MemberEntry {
    uint32_t position; // absolute position of the member's first data byte
    uint32_t size;     // its size, as its directory entry gives it
    uint32_t name;     // where its NUL-terminated name starts among the names
};

// `count` entries in directory order, and their names in the same order,
// each right after the one before.
struct MemberTable {
    const MemberEntry *entries;
    const char *names;
    uint32_t count;
};

// What a lookup answers when no member matches.
constexpr uint32_t kNoMember = 0xFFFFFFFFu;

// The table laid out at `address`: `count` entries, and the names from
// `namesAt` bytes on (where a table laid out in one piece has them:
// right after the entries, or after room for entries the walk did not
// take).
MemberTable MemberTableAt(const void *address, uint32_t count, uint32_t namesAt);

// The bytes that a table of `count` entries and `nameBytes` bytes of names
// takes, or 0 when that does not fit in 32 bits.
uint32_t MemberTableBytes(uint32_t count, uint32_t nameBytes);

inline const char *MemberName(const MemberTable *table, uint32_t index)
{
    return table->names + table->entries[index].name;
}

// Writes member `index`'s record into `record`, whose 428 bytes are zero.
void WriteMemberRecord(const MemberTable *table, uint32_t index, fileInfo *record);

// The same for `count` members from `first` on, into as many records in a
// row: a listing writes them all in one call.
void WriteMemberRecords(const MemberTable *table, uint32_t first, uint32_t count,
                        fileInfo *records);
