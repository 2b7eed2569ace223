// What one walk remembers of the nested archives it has walked completely,
// so that an archive shared by many entries is not walked again and again.
// Keyed by the absolute position of the archive's header: the items of an
// archive, and so everything below it, depend on that position alone.
#pragma once

#include <stdint.h>

struct WalkedArchive {
    uint32_t position;     // absolute position of the header
    uint32_t records;      // members found in it, nested ones included
    uint32_t height;       // levels of archives in it, itself included
    uint32_t firstRecord;  // index of its first record
    uint32_t prefixLength; // length of the prefix its names began with
    bool namesWhole;       // no recorded name in it was cut short
    bool used;             // this slot holds an archive
};

// A hash table in working storage. Empty (no slots) until the first archive
// is remembered; when storage runs out it stops growing and the walk goes on
// without reuse for what it could not keep.
struct WalkMemo {
    WalkedArchive *slots;
    uint32_t capacity; // a power of two, or 0
    uint32_t used;
    bool full; // storage ran out: nothing more is remembered
};

// The archive remembered at `position`, or null.
const WalkedArchive *FindWalkedArchive(const WalkMemo *memo, uint32_t position);

// Remembers a completely walked archive. A later walk of the same archive
// replaces an earlier one only if its names are whole and the earlier
// one's were not.
void RememberWalkedArchive(WalkMemo *memo, const WalkedArchive *archive);

// Gives back the memo's storage; the memo is empty after.
void ForgetWalkedArchives(WalkMemo *memo);
