// The directory of the most recently loaded archive, kept between requests
// so that a listing followed by fetches of its members walks the archive
// once. One instance per loaded module, guarded by one lock.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "file_info.h"
#include "member_lookup.h"

struct DirectoryCache {
    char path[MAX_PATH]; // the archive path exactly as the host gave it; empty when nothing is held
    HGLOBAL block;       // recordCount records in a zero-filled movable block, or null
    uint32_t recordCount;
    MemberIndex index; // over the records in block; empty when it could not be built
};

// Process attach: the cache starts empty and its lock is created.
void CacheAttach();
// Process detach: the cached block is freed and the lock deleted.
void CacheDetach();

// The steps of every archive request, always in this order:
//   EnterCache, OpenCachedDirectory, (use the records), LeaveCache.
// LeaveCache runs on every way out once EnterCache has returned.
void EnterCache();

// Makes sure the cache holds the directory of `archivePath` and locks its
// block. Returns kOk with the records, or the load's code, or kOutOfMemory
// when the block cannot be locked. The caller holds the cache.
int OpenCachedDirectory(const char *archivePath, const fileInfo **records, uint32_t *count);

// The index over the records that OpenCachedDirectory gave, for the
// lookups; it may be empty, and then they search. The caller holds the cache.
const MemberIndex *CachedMemberIndex();

// Unlocks the cache block completely and releases the lock.
void LeaveCache();

// Loads the directory of `archivePath` unless the cache already holds that
// exact path. The caller holds the cache.
int EnsureDirectory(const char *archivePath);

// Drops the current directory and loads the one of `archivePath`. On any
// failure the cache is left empty. The caller holds the cache.
int LoadDirectory(const char *archivePath);

// The cache as it stands, for tests that look inside the plug-in's
// directory code. Read it only while no request runs.
const DirectoryCache *CacheState();
