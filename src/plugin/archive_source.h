// Where a request's archive is: a file named by an ANSI or a wide path, or
// bytes the host holds in memory (flag bit 0, `buf` the bytes and `len`
// their count). Every archive request enters its directory through here,
// so a listing or a lookup treats the three alike.
#pragma once

#include <stdint.h>

#include "directory_cache.h"
#include "platform.h"

struct ArchiveSource {
    const char *path;         // an ANSI path, or null
    const WideChar *widePath; // a wide path, or null
    const void *bytes;        // the archive in memory, or null
    uint32_t size;            // of the bytes
};

// The source a request names: `buf` is a path, or with kArchiveInMemory in
// `flag` the archive's bytes, `len` of them (none when `len` is negative).
ArchiveSource AnsiSource(const char *buf, long len, unsigned flag);
ArchiveSource WideSource(const WideChar *buf, long len, unsigned flag);

bool InMemory(const ArchiveSource *source);

// The signature test of a listing: the file's first four bytes, or the
// first four of the bytes in memory. 1 or 0.
int SourceHasLibSignature(const ArchiveSource *source);

// Enters the cache for a path, or reads the directory of the bytes in
// memory without touching the cache. LeaveDirectory follows in any case.
Failure EnterSource(const ArchiveSource *source, CachedDirectory *directory);

// Opens the file again, for a fetch. False when it cannot be opened.
bool OpenSourceFile(const ArchiveSource *source, ArchiveFile *file);
