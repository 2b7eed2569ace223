// The directory of the most recently loaded archive, kept between requests
// so that a listing followed by fetches of its members walks the archive
// once. One instance per loaded module, guarded by one lock.
#pragma once

#include <stdint.h>

#include "failure.h"
#include "file_info.h"
#include "member_lookup.h"
#include "platform.h"

// The block holds the directory as a member table (member_table.h): for
// each member its position, size and name, not its 428-byte record, which
// is written from them whenever a request hands it over.
struct DirectoryCache {
    char path[kMaxPath]; // the archive path exactly as the host gave it; empty when nothing is held
    MovableBlock block;  // the member table of recordCount members in a movable block, or null
    uint32_t recordCount;
    MemberIndex index; // over the members in block; empty when it could not be built
};

// Process attach: the cache starts empty and its lock is created.
void CacheAttach();
// Process detach: the cached block is freed and the lock deleted.
void CacheDetach();

// What one archive request holds of the cache while it uses the records.
struct CachedDirectory {
    bool entered;        // the cache lock is held: LeaveDirectory must run
    MemberTable members; // in the locked block, when entering succeeded
    uint32_t count;
    const MemberIndex *index; // may be empty: the lookups then search
};

// Entering the cache, the first steps of every archive request: takes the
// cache lock, makes sure the cache holds the directory of `archivePath`,
// and locks its block. Succeeds with the members; fails with the load's
// reason, or kCacheBlockNotLocked. Whatever it returns, LeaveDirectory must
// follow.
Failure EnterDirectory(const char *archivePath, CachedDirectory *directory);

// Leaving the cache, on every way out of a request: unlocks the block
// completely and releases the lock, if EnterDirectory took it. Safe to call
// twice.
void LeaveDirectory(CachedDirectory *directory);

// Loads the directory of `archivePath` unless the cache already holds that
// exact path. The caller holds the cache.
Failure EnsureDirectory(const char *archivePath);

// Drops the current directory and loads the one of `archivePath`. On any
// failure the cache is left empty, and the reason is the walk's, or
// kCannotOpen, kPathTooLong, kNoMembers, kTooManyMembers,
// kRecordBlockNotAllocated, kRecordBlockNotLocked, or kFileChanged when the
// filling walk found fewer members than were counted. The caller holds the
// cache.
Failure LoadDirectory(const char *archivePath);

// The cache as it stands, for tests that look inside the plug-in's
// directory code. Read it only while no request runs.
const DirectoryCache *CacheState();
