// The directory of the most recently loaded archive, kept between requests
// so that a listing followed by fetches of its members walks the archive
// once. One instance per loaded module, guarded by one lock.
#pragma once

#include <stdint.h>

#include "failure.h"
#include "file_info.h"
#include "member_lookup.h"
#include "platform.h"
#include "walker.h"

// The directory of one archive: a member table (member_table.h) in a
// movable block, unlocked, and the index over it. The table holds each
// member's position, size and name, not its 428-byte record, which is
// written from them whenever a request hands it over. A load leaves the
// index empty: a listing needs none, and the first lookup builds it.
struct LoadedDirectory {
    MovableBlock block; // the member table of `count` members; null when nothing is held
    uint32_t count;
    uint32_t namesAt;  // where in the block the names start
    MemberIndex index; // empty until a lookup built it, or when it could not be built
};

constexpr LoadedDirectory kNoDirectory = {nullptr, 0, 0, {nullptr, 0}};

// The member table of `loaded`, its block locked at `address`.
inline MemberTable LoadedTable(const LoadedDirectory *loaded, const void *address)
{
    return MemberTableAt(address, loaded->count, loaded->namesAt);
}

// The key is the path as the host gave it, in the family it came in, and
// its wide form: the one under which the system opens the file (an ANSI
// path converted from the code page of paths, as CreateFileA converts it).
// A request of the same family matches the text exactly; one of the other
// family matches the wide form, so that ANSI and wide requests that name
// one file by the same text share the directory.
struct DirectoryCache {
    char path[kMaxPath];         // the ANSI path as given; empty for a wide one, or nothing held
    WideChar widePath[kMaxPath]; // the wide path as given, or the ANSI path's wide form
    bool wideKey;                // the directory was loaded by a wide path
    bool wideFormKnown;          // an ANSI path's wide form could be had
    LoadedDirectory directory;   // its records and their index; no block when nothing is held
};

// Process attach: the cache starts empty and its lock is created.
void CacheAttach();
// Process detach: the cached block is freed and the lock deleted.
void CacheDetach();

// What one archive request holds of the cache while it uses the records,
// or of a directory of its own, read from an archive in the host's memory.
struct CachedDirectory {
    bool entered;        // the cache lock is held: LeaveDirectory must run
    MemberTable members; // in the locked block, when entering succeeded
    uint32_t count;
    MemberIndex *index;  // the cache's, for DirectoryIndex; null for a directory of its own
    LoadedDirectory own; // the directory of bytes in memory; empty for the cache's
};

// Entering the cache, the first steps of every archive request: takes the
// cache lock, makes sure the cache holds the directory of `archivePath`,
// and locks its block. Succeeds with the members; fails with the load's
// reason, or kCacheBlockNotLocked. Whatever it returns, LeaveDirectory must
// follow.
Failure EnterDirectory(const char *archivePath, CachedDirectory *directory);
Failure EnterDirectoryW(const WideChar *archivePath, CachedDirectory *directory);

// The same for an archive of `size` bytes in the host's memory, as a file
// of those bytes would be read: walked by every rule of a file, positions
// counted from its first byte. The cache is neither used nor changed (there
// is no path, and a host reuses its buffers); the directory is the
// request's own, freed by LeaveDirectory.
Failure EnterDirectoryInMemory(const void *bytes, uint32_t size, CachedDirectory *directory);

// Leaving the cache, on every way out of a request: unlocks the block
// completely and releases the lock, if EnterDirectory took it, or frees the
// request's own directory. Safe to call twice.
void LeaveDirectory(CachedDirectory *directory);

// The index for the lookups of an entered directory: the cache's index,
// built here at the first lookup that needs it, under the cache lock that
// the request holds, and kept with the directory. Without storage for it
// (or for a directory too large to index) the index stays empty, the
// lookup searches with the same answer, and the next lookup tries again.
// Null for a request's directory of its own, which one search serves.
const MemberIndex *DirectoryIndex(CachedDirectory *directory);

// Reads the directory of the archive in `file`, in one walk, into a new
// block of its member table; the index is left empty. On failure nothing
// is held: the reason is the walk's, or kNoMembers, kTooManyMembers,
// kRecordBlockNotAllocated or kRecordBlockNotLocked.
Failure ReadDirectory(ArchiveFile *file, LoadedDirectory *loaded);

// The same load with the walk's reuse, limit of records and read cache as
// `options` say (walker.h): ReadDirectory walks as kLoadWalk says.
Failure ReadDirectoryWith(ArchiveFile *file, const WalkOptions *options, LoadedDirectory *loaded);

// Frees what a directory holds; it is empty afterwards.
void FreeDirectory(LoadedDirectory *loaded);

// Loads the directory of `archivePath` unless the cache already holds that
// exact path. The caller holds the cache.
Failure EnsureDirectory(const char *archivePath);
Failure EnsureDirectoryW(const WideChar *archivePath);

// Drops the current directory and loads the one of `archivePath`. On any
// failure the cache is left empty, and the reason is the walk's, or
// kCannotOpen, kPathTooLong, kNoMembers, kTooManyMembers,
// kRecordBlockNotAllocated or kRecordBlockNotLocked. The caller holds the
// cache.
Failure LoadDirectory(const char *archivePath);
Failure LoadDirectoryW(const WideChar *archivePath);

// The cache as it stands, for tests that look inside the plug-in's
// directory code. Read it only while no request runs.
const DirectoryCache *CacheState();
