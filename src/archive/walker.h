// Turns a LIB archive file, with every archive nested inside it, into one
// flat, ordered list of member records.
#pragma once

#include <stdint.h>

#include "file_info.h"
#include "platform.h"

// Nesting deeper than this fails the walk, so that a hostile chain of
// headers cannot exhaust the host thread's stack. The outermost archive is
// at level 0; an archive at level kMaxNesting may still hold members.
constexpr uint32_t kMaxNesting = 64;

// The largest record count whose listing, with its end record, still has a
// byte size that fits in 32 bits.
constexpr uint32_t kMaxRecords = 0xFFFFFFFFu / sizeof(fileInfo) - 1;

// Walks the archive that starts at byte 0 of `file`. With `records` null it
// only counts; otherwise it writes at most `capacity` records into the
// zero-filled array at `records`. `*found` receives the number of records.
// Returns kOk, kOutOfMemory, kArchiveUnreadable, or kNotSupported when the file
// does not begin with the LIB signature.
int WalkArchive(ArchiveFile *file, fileInfo *records, uint32_t capacity, uint32_t *found);

// How a walk may go about its work. WalkArchive uses reuse of nested
// archives already walked, the limit kMaxRecords and the read cache; tests
// switch reuse and the cache off to compare with the plain walk, and lower
// the limit to reach it.
struct WalkOptions {
    bool reuse;
    uint32_t maxRecords; // the counting walk fails with kOutOfMemory beyond it; the filling
                         // walk is bounded by its capacity instead
    bool readCache;      // seeks and reads served from blocks of the file held in memory
};

int WalkArchiveWith(ArchiveFile *file, fileInfo *records, uint32_t capacity, uint32_t *found,
                    const WalkOptions *options);
