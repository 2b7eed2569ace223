// Finding one member's record in a loaded directory. Where several records
// share a name, the first in directory order is the answer; where several
// share a position, the first that holds bytes (see FindMemberByPosition).
//
// A host that shows every member of an archive asks for each of them in
// turn; searching the records from the start every time would make that
// quadratic in the number of members. The index built once per loaded
// directory answers the same questions from hash tables, and a lookup
// without an index falls back to the search in directory order, with the
// same answers.
#pragma once

#include <stdint.h>

#include "member_table.h"
#include "platform.h"

// Three open-addressing tables over the records of one directory: by
// position, by name, and by name with the ASCII letters folded. A slot holds
// the record's index plus one in its low 24 bits and 8 bits of the key's
// hash above them; 0 is an empty slot. Each key appears once, for the record
// that the lookup by that key answers.
struct MemberIndex {
    uint32_t *slots;   // the three tables back to back, `capacity` slots each
    uint32_t capacity; // slots per table; 0 when no index is held
};

// More records than 24 bits can number are never indexed; a directory that
// fits in 32-bit memory has fewer than half as many.
constexpr uint32_t kMaxIndexedRecords = (1u << 24) - 2;

// Builds the index of the table's members. False, with an empty index, when
// storage cannot be had or the directory is too large: lookups then search.
bool BuildMemberIndex(MemberIndex *index, const MemberTable *table);

// Frees the tables; the index is empty afterwards. Safe on an empty index.
void FreeMemberIndex(MemberIndex *index);

// The first member whose name equals `name`: byte for byte, or, with
// `ignoreCase`, after mapping the ASCII letters A-Z to a-z and no other
// byte; kNoMember when none matches. `index` is null, empty, or the index
// built over exactly this table.
uint32_t FindMemberByName(const MemberTable *table, const MemberIndex *index, const char *name,
                          bool ignoreCase);

// The first member whose wide name (WideNameOf) equals `name`: unit for
// unit, or, with `ignoreCase`, after mapping A-Z to a-z and no other unit;
// kNoMember when none matches. A name that the code page cannot hold
// matches nothing. A name of ASCII characters is looked up by its bytes,
// through `index` (null, empty, or the index built over exactly this table);
// any other is searched for in directory order.
uint32_t FindMemberByWideName(const MemberTable *table, const MemberIndex *index,
                              const WideChar *name, bool ignoreCase);

// The first member whose position equals `position` and whose size is not
// 0; the first at that position when every one there is empty; kNoMember
// when none is there. A writer that stores an empty file leaves it at the
// position of the member after it: were the first record the answer, a
// fetch by position could never reach that member's bytes.
uint32_t FindMemberByPosition(const MemberTable *table, const MemberIndex *index,
                              uint32_t position);
