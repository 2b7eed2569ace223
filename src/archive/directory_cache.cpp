#include "directory_cache.h"

#include <string.h>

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

// Allocates the block of the member table and locks it; its size must fit
// in 32 bits. A directory without members asks for a block of size 0,
// which exists but cannot be locked.
Failure AllocateTable(uint32_t count, uint32_t nameBytes, MovableBlock *block, void **address)
{
    uint32_t bytes = MemberTableBytes(count, nameBytes);
    if (bytes == 0 && count != 0) {
        return Failure::kTooManyMembers;
    }
    *block = NewBlock(bytes, false);
    if (*block == nullptr) {
        return Failure::kRecordBlockNotAllocated;
    }
    *address = LockBlock(*block);
    if (*address == nullptr) {
        return count == 0 ? Failure::kNoMembers : Failure::kRecordBlockNotLocked;
    }
    return Failure::kNone;
}

// The filling walk writes the entries and names into working storage,
// since the names' length is known only at its end; the table's block is
// then taken at its exact size.
Failure FillTable(ReadCache *reads, uint32_t counted, MovableBlock *block, void **address)
{
    MemberRoom room = {nullptr, counted, nullptr, 0, 0};
    room.entries = static_cast<MemberEntry *>(
        AllocateStorage(static_cast<size_t>(counted) * sizeof(MemberEntry)));
    if (room.entries == nullptr) {
        return Failure::kOutOfStorage;
    }
    uint32_t filled = 0;
    Failure failure = WalkArchiveInto(reads, &room, &filled);
    if (failure == Failure::kNone && filled != counted) {
        failure = Failure::kFileChanged;
    }
    if (failure == Failure::kNone) {
        failure = AllocateTable(counted, room.nameBytes, block, address);
    }
    if (failure == Failure::kNone) {
        unsigned char *table = static_cast<unsigned char *>(*address);
        memcpy(table, room.entries, static_cast<size_t>(counted) * sizeof(MemberEntry));
        memcpy(table + static_cast<size_t>(counted) * sizeof(MemberEntry), room.names,
               room.nameBytes);
    }
    FreeStorage(room.names);
    FreeStorage(room.entries);
    return failure;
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
    *directory = {false, {nullptr, nullptr, 0}, 0, nullptr};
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
    directory->members = MemberTableAt(address, cache.recordCount);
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
    directory->members = {nullptr, nullptr, 0};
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
    void *table = nullptr;
    uint32_t counted = 0;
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
            // A directory without members ends here, at its block that
            // cannot be locked.
            if (failure == Failure::kNone) {
                failure = counted == 0 ? AllocateTable(0, 0, &block, &table)
                                       : FillTable(&reads, counted, &block, &table);
            }
            CloseReadCache(&reads);
        }
        CloseArchiveFile(&file);
    }
    // The index is built while the table is still locked. Without storage
    // for it the directory is still good: lookups then search.
    MemberIndex index = {nullptr, 0};
    if (failure == Failure::kNone) {
        MemberTable members = MemberTableAt(table, counted);
        BuildMemberIndex(&index, &members);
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
