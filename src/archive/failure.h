// Why a walk, a directory load or an archive request did not succeed. The
// reason travels inside the module, so that a test can tell a cycle from a
// short read and a record block that was not allocated from one that was
// not locked; the host sees only the result code that the export makes of
// it, in one place (ResultCodeOf).
#pragma once

#include <stdint.h>

#include "platform.h"

enum class Failure : uint8_t {
    kNone = 0,

    // The archive file and its directory.
    kNotAnArchive, // 16 bytes or more that do not begin with the LIB signature
    kCannotOpen,   // missing, a folder, or refused by the system
    kPathTooLong,  // a path that cannot be the cache's key
    kSeekRefused,  // a position cannot be reached or told: refused, landed elsewhere, 2^31 and up
    kReadRefused,  // the system refused a read
    kPastTheEnd,   // a read delivered fewer bytes than asked: the file ends first
    kCycle,        // an archive leads back to the header of one that encloses it
    kTooDeep,      // nesting beyond kMaxNesting

    // Memory.
    kOutOfStorage,            // working storage of the walk
    kTooManyMembers,          // more records than a listing of 32-bit size can hold
    kNoMembers,               // no records: their block would have size 0, never lockable
    kRecordBlockNotAllocated, // the directory's movable block
    kRecordBlockNotLocked,

    // The requests' own.
    kNotOffered,          // an archive in memory, or output to a file
    kCacheBlockNotLocked, // also when no block is held: the empty path after attach
    kAnswerBlockNotAllocated,
    kAnswerBlockNotLocked,
    kNoSuchMember, // no record has the name or the position asked for
    kMemberBlockNotAllocated,
    kMemberBlockNotLocked,
    kEmptyMember, // a member of size 0: its block would have size 0, never lockable
};

// A short name for a reason, for failure messages in tests and tools.
const char *FailureName(Failure failure);

// Why a read of the archive file failed: refused by the system, or short
// because the file ends first. kNone for a whole read.
Failure FailureOfRead(ReadResult read);
