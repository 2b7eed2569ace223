#include "directory_cache.h"

#include "platform.h"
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
// 32 bits. A directory without records asks for a block of size 0, which
// exists but cannot be locked.
Failure AllocateRecords(uint32_t count, MovableBlock *block, fileInfo **records)
{
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(fileInfo);
    if (bytes > 0xFFFFFFFFu) {
        return Failure::kTooManyMembers;
    }
    *block = NewBlock(static_cast<uint32_t>(bytes), true);
    if (*block == nullptr) {
        return Failure::kRecordBlockNotAllocated;
    }
    *records = static_cast<fileInfo *>(LockBlock(*block));
    if (*records == nullptr) {
        return count == 0 ? Failure::kNoMembers : Failure::kRecordBlockNotLocked;
    }
    return Failure::kNone;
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

Failure EnterDirectory(const char *archivePath, CachedDirectory *directory)
{
    *directory = {false, nullptr, 0, nullptr};
    TakeLock(&cacheLock);
    // Set before anything that may fault on the host's path, so that the
    // cleanup of an unwound request knows to leave.
    *static_cast<volatile bool *>(&directory->entered) = true;

    Failure failure = EnsureDirectory(archivePath);
    if (failure != Failure::kNone) {
        return failure;
    }
    // With no block held (the empty path after attach matches the empty
    // key) there is nothing to lock.
    void *address = cache.block != nullptr ? LockBlock(cache.block) : nullptr;
    if (address == nullptr) {
        return Failure::kCacheBlockNotLocked;
    }
    directory->records = static_cast<const fileInfo *>(address);
    directory->count = cache.recordCount;
    directory->index = &cache.index;
    return Failure::kNone;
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

Failure EnsureDirectory(const char *archivePath)
{
    if (SamePath(cache.path, archivePath)) {
        return Failure::kNone;
    }
    return LoadDirectory(archivePath);
}

Failure LoadDirectory(const char *archivePath)
{
    DropDirectory();

    // The host's path is read once, here; everything after works on the copy.
    // A path too long for the key could never be found again: it is refused
    // as a file that cannot be opened.
    char path[kMaxPath];
    if (!CopyPath(archivePath, path)) {
        return Failure::kPathTooLong;
    }

    ArchiveFile file;
    MovableBlock block = nullptr;
    fileInfo *records = nullptr;
    uint32_t counted = 0;
    uint32_t filled = 0;
    Failure failure = Failure::kCannotOpen;

    if (OpenArchiveFile(path, &file)) {
        // The file stays open, shared for reading only, across both walks, so
        // no writer can change it in between; the filling walk is still held to
        // the counted capacity. Both walks read through one cache, so the
        // filling walk finds in memory what the counting walk read.
        ReadCache reads;
        failure = OpenReadCache(&reads, &file, true);
        if (failure == Failure::kNone) {
            failure = WalkArchiveThrough(&reads, WalkMode::kCount, kNoRoom, &counted);
            if (failure == Failure::kNone) {
                failure = AllocateRecords(counted, &block, &records);
            }
            if (failure == Failure::kNone) {
                failure = WalkArchiveThrough(&reads, WalkMode::kFill, {records, counted}, &filled);
            }
            if (failure == Failure::kNone && filled != counted) {
                failure = Failure::kFileChanged;
            }
            CloseReadCache(&reads);
        }
        CloseArchiveFile(&file);
    }
    // The index is built while the records are still locked. Without
    // storage for it the directory is still good: lookups then search.
    MemberIndex index = {nullptr, 0};
    if (failure == Failure::kNone) {
        BuildMemberIndex(&index, records, counted);
    }

    if (block != nullptr) {
        UnlockFully(block);
    }
    if (failure == Failure::kNone) {
        CopyPath(path, cache.path);
        cache.block = block;
        cache.recordCount = counted;
        cache.index = index;
    } else {
        FreeBlock(&block);
    }
    return failure;
}

const DirectoryCache *CacheState()
{
    return &cache;
}
