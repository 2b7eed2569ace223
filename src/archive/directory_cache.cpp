#include "directory_cache.h"

#include "platform.h"
#include "result_codes.h"
#include "walker.h"

namespace
{

DirectoryCache cache;

// Serialises every use of `cache`: loads, searches and copies never overlap,
// and lock counts of the block mean something only while it is held.
SystemLock cacheLock;

// Paths are keys compared byte for byte: two spellings of one file are two
// keys, and two different paths are never taken for one.
bool SamePath(const char *cached, const char *wanted)
{
    while (*cached != '\0' && *cached == *wanted) {
        ++cached;
        ++wanted;
    }
    return *cached == *wanted;
}

// Copies a host path that fits the cache's key, with its NUL.
bool CopyPath(const char *from, char *to)
{
    for (uint32_t i = 0; i < kMaxPath; ++i) {
        to[i] = from[i];
        if (from[i] == '\0') {
            return true;
        }
    }
    to[0] = '\0';
    return false;
}

void DropDirectory()
{
    FreeBlock(&cache.block);
    FreeMemberIndex(&cache.index);
    cache.path[0] = '\0';
    cache.recordCount = 0;
}

// Allocates the zero-filled record block and locks it; the size must fit in
// 32 bits and a directory without records cannot be locked.
int AllocateRecords(uint32_t count, MovableBlock *block, fileInfo **records)
{
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(fileInfo);
    if (bytes > 0xFFFFFFFFu) {
        return kOutOfMemory;
    }
    *block = NewBlock(static_cast<uint32_t>(bytes), true);
    if (*block == nullptr) {
        return kOutOfMemory;
    }
    *records = static_cast<fileInfo *>(LockBlock(*block));
    return *records != nullptr ? kOk : kOutOfMemory;
}

} // namespace

void CacheAttach()
{
    cache.path[0] = '\0';
    cache.block = nullptr;
    cache.recordCount = 0;
    cache.index = {nullptr, 0};
    CreateLock(&cacheLock);
}

void CacheDetach()
{
    DropDirectory();
    DeleteLock(&cacheLock);
}

int EnterDirectory(const char *archivePath, CachedDirectory *directory)
{
    *directory = {false, nullptr, 0, nullptr};
    TakeLock(&cacheLock);
    // Set before anything that may fault on the host's path, so that the
    // cleanup of an unwound request knows to leave.
    *static_cast<volatile bool *>(&directory->entered) = true;

    int result = EnsureDirectory(archivePath);
    if (result != kOk) {
        return result;
    }
    // With no block held (the empty path after attach matches the empty
    // key) there is nothing to lock.
    void *address = cache.block != nullptr ? LockBlock(cache.block) : nullptr;
    if (address == nullptr) {
        return kOutOfMemory;
    }
    directory->records = static_cast<const fileInfo *>(address);
    directory->count = cache.recordCount;
    directory->index = &cache.index;
    return kOk;
}

void LeaveDirectory(CachedDirectory *directory)
{
    if (!directory->entered) {
        return;
    }
    directory->entered = false;
    directory->records = nullptr;
    if (cache.block != nullptr) {
        UnlockFully(cache.block);
    }
    ReleaseLock(&cacheLock);
}

int EnsureDirectory(const char *archivePath)
{
    if (SamePath(cache.path, archivePath)) {
        return kOk;
    }
    return LoadDirectory(archivePath);
}

int LoadDirectory(const char *archivePath)
{
    DropDirectory();

    // The host's path is read once, here; everything after works on the copy.
    // A path too long for the key could never be found again: it is refused
    // as a file that cannot be opened.
    char path[kMaxPath];
    if (!CopyPath(archivePath, path)) {
        return kArchiveUnreadable;
    }

    ArchiveFile file;
    MovableBlock block = nullptr;
    fileInfo *records = nullptr;
    uint32_t counted = 0;
    uint32_t filled = 0;
    int result = kArchiveUnreadable;

    if (OpenArchiveFile(path, &file)) {
        // The file stays open, shared for reading only, across both walks, so
        // no writer can change it in between; the filling walk is still held to
        // the counted capacity.
        result = WalkArchive(&file, nullptr, 0, &counted);
        if (result == kOk) {
            result = AllocateRecords(counted, &block, &records);
        }
        if (result == kOk) {
            result = WalkArchive(&file, records, counted, &filled);
        }
        if (result == kOk && filled != counted) {
            result = kArchiveUnreadable;
        }
        CloseArchiveFile(&file);
    }
    // The index is built while the records are still locked. Without
    // storage for it the directory is still good: lookups then search.
    MemberIndex index = {nullptr, 0};
    if (result == kOk) {
        BuildMemberIndex(&index, records, counted);
    }

    if (block != nullptr) {
        UnlockFully(block);
    }
    if (result == kOk) {
        CopyPath(path, cache.path);
        cache.block = block;
        cache.recordCount = counted;
        cache.index = index;
    } else {
        FreeBlock(&block);
    }
    return result;
}

const DirectoryCache *CacheState()
{
    return &cache;
}
