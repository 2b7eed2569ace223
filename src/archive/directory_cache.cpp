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

// Paths are keys compared unit for unit: two spellings of one file are two
// keys, and two different paths are never taken for one.
template <typename Unit> bool SameText(const Unit *cached, const Unit *wanted)
{
    while (*cached != 0 && *cached == *wanted) {
        ++cached;
        ++wanted;
    }
    return *cached == *wanted;
}

// Copies a host path that fits the cache's key, with its NUL.
template <typename Unit> bool CopyText(const Unit *from, Unit *to)
{
    for (uint32_t i = 0; i < kMaxPath; ++i) {
        to[i] = from[i];
        if (from[i] == 0) {
            return true;
        }
    }
    to[0] = 0;
    return false;
}

// The wide form of an ANSI path, under which the system opens it. False
// when it cannot be had: the path then matches only its own text.
bool WideFormOf(const char *path, WideChar wide[kMaxPath])
{
    uint32_t length = 0;
    while (path[length] != '\0') {
        ++length;
    }
    uint32_t units = WideOfBytes(kPathCodePage, path, length, wide, kMaxPath - 1);
    wide[units] = 0;
    return units != 0 || length == 0;
}

bool HoldsAnsiPath(const char *wanted)
{
    if (!cache.wideKey) {
        return SameText(cache.path, wanted);
    }
    WideChar wide[kMaxPath];
    return WideFormOf(wanted, wide) &&
           SameText(cache.widePath, static_cast<const WideChar *>(wide));
}

bool HoldsWidePath(const WideChar *wanted)
{
    return (cache.wideKey || cache.wideFormKnown) && SameText(cache.widePath, wanted);
}

void DropDirectory()
{
    FreeDirectory(&cache.directory);
    cache.path[0] = '\0';
    cache.widePath[0] = 0;
    cache.wideKey = false;
    cache.wideFormKnown = true;
}

// Allocates the block of the member table and locks it; its size must fit
// in 32 bits. A directory without members never gets here: it is refused
// for its size before any block is asked for.
Failure AllocateTable(uint32_t count, uint32_t nameBytes, MovableBlock *block, void **address)
{
    uint32_t bytes = MemberTableBytes(count, nameBytes);
    if (bytes == 0) {
        return Failure::kTooManyMembers;
    }
    *block = NewBlock(bytes, false);
    if (*block == nullptr) {
        return Failure::kRecordBlockNotAllocated;
    }
    *address = LockBlock(*block);
    if (*address == nullptr) {
        return Failure::kRecordBlockNotLocked;
    }
    return Failure::kNone;
}

// Moves the walk's entries and names into the table's block, taken at its
// exact size now that the walk has found them all.
Failure MoveIntoTable(const MemberRoom *room, uint32_t count, MovableBlock *block)
{
    void *address = nullptr;
    Failure failure = AllocateTable(count, room->nameBytes, block, &address);
    if (failure != Failure::kNone) {
        return failure;
    }
    unsigned char *table = static_cast<unsigned char *>(address);
    memcpy(table, room->entries, static_cast<size_t>(count) * sizeof(MemberEntry));
    memcpy(table + static_cast<size_t>(count) * sizeof(MemberEntry), room->names, room->nameBytes);
    return Failure::kNone;
}

// A room taken at the file's bound for an archive whose members are few
// (its few entries hold large members, not nested archives) would keep
// pages of address space for members that never came: it is left for a
// block of the table's own size when it is more than twice that.
bool MostlyUnused(const MemberRoom *room, uint32_t count)
{
    uint64_t taken =
        static_cast<uint64_t>(room->entriesInRoom) * sizeof(MemberEntry) + room->nameRoom;
    uint64_t needed = static_cast<uint64_t>(count) * sizeof(MemberEntry) + room->nameBytes;
    return taken > 2 * needed;
}

} // namespace

void CacheAttach()
{
    cache.directory = kNoDirectory;
    DropDirectory();
    CreateLock(&cacheLock);
}

void CacheDetach()
{
    DropDirectory();
    DeleteLock(&cacheLock);
}

namespace
{

// Locks the records of `loaded` for a request.
Failure LockDirectory(LoadedDirectory *loaded, CachedDirectory *directory)
{
    // With no block held (the empty path after attach matches the empty
    // key) there is nothing to lock.
    void *address = loaded->block != nullptr ? LockBlock(loaded->block) : nullptr;
    if (address == nullptr) {
        return Failure::kCacheBlockNotLocked;
    }
    directory->members = LoadedTable(loaded, address);
    directory->count = loaded->count;
    directory->index = &loaded->index;
    return Failure::kNone;
}

template <typename Unit>
Failure EnterCache(const Unit *archivePath, CachedDirectory *directory,
                   Failure (*ensure)(const Unit *))
{
    *directory = {false, {nullptr, nullptr, 0}, 0, nullptr, kNoDirectory};
    TakeLock(&cacheLock);
    // Set before anything that may fault on the host's path, so that the
    // cleanup of an unwound request knows to leave.
    *static_cast<volatile bool *>(&directory->entered) = true;

    Failure failure = ensure(archivePath);
    if (failure != Failure::kNone) {
        return failure;
    }
    return LockDirectory(&cache.directory, directory);
}

} // namespace

Failure EnterDirectory(const char *archivePath, CachedDirectory *directory)
{
    return EnterCache(archivePath, directory, EnsureDirectory);
}

Failure EnterDirectoryW(const WideChar *archivePath, CachedDirectory *directory)
{
    return EnterCache(archivePath, directory, EnsureDirectoryW);
}

Failure EnterDirectoryInMemory(const void *bytes, uint32_t size, CachedDirectory *directory)
{
    *directory = {false, {nullptr, nullptr, 0}, 0, nullptr, kNoDirectory};
    ArchiveFile file;
    OpenArchiveBytes(bytes, size, &file);
    Failure failure = ReadDirectory(&file, &directory->own);
    CloseArchiveFile(&file);
    if (failure != Failure::kNone) {
        return failure;
    }
    failure = LockDirectory(&directory->own, directory);
    // One request looks up one name at most: the search serves it without
    // an index.
    directory->index = nullptr;
    return failure;
}

void LeaveDirectory(CachedDirectory *directory)
{
    directory->members = {nullptr, nullptr, 0};
    FreeDirectory(&directory->own);
    if (!directory->entered) {
        return;
    }
    directory->entered = false;
    if (cache.directory.block != nullptr) {
        UnlockFully(cache.directory.block);
    }
    ReleaseLock(&cacheLock);
}

Failure EnsureDirectory(const char *archivePath)
{
    if (HoldsAnsiPath(archivePath)) {
        return Failure::kNone;
    }
    return LoadDirectory(archivePath);
}

Failure EnsureDirectoryW(const WideChar *archivePath)
{
    if (HoldsWidePath(archivePath)) {
        return Failure::kNone;
    }
    return LoadDirectoryW(archivePath);
}

Failure ReadDirectory(ArchiveFile *file, LoadedDirectory *loaded)
{
    return ReadDirectoryWith(file, &kLoadWalk, loaded);
}

Failure ReadDirectoryWith(ArchiveFile *file, const WalkOptions *options, LoadedDirectory *loaded)
{
    *loaded = kNoDirectory;
    MovableBlock block = nullptr;
    uint32_t found = 0;
    // One walk reads every entry once and writes each member into room
    // taken at its first member, in the table's block (walker.h): the
    // count is known at its end. When the members and their
    // names stayed in the block, the block is the table, its names where
    // the walk wrote them; otherwise (or when the room taken is more than
    // twice what the members need) the table's block is taken at its exact
    // size and the room copied into it.
    MemberRoom room = kEmptyMemberRoom;
    ReadCache reads;
    Failure failure = OpenReadCache(&reads, file, options->readCache);
    if (failure == Failure::kNone) {
        failure = WalkArchiveInto(&reads, &room, &found, options);
        CloseReadCache(&reads);
    }
    uint32_t namesAt = 0;
    // A directory without members would need a table of size 0, whose
    // block cannot be locked: it is refused for its size, before such a
    // block is asked for, since some loaders do lock one.
    if (failure == Failure::kNone && found == 0) {
        failure = Failure::kNoMembers;
    } else if (failure == Failure::kNone && room.entriesInBlock && room.namesInBlock &&
               !MostlyUnused(&room, found)) {
        block = room.block;
        room.block = nullptr;
        namesAt = room.entriesInRoom * static_cast<uint32_t>(sizeof(MemberEntry));
    } else if (failure == Failure::kNone) {
        failure = MoveIntoTable(&room, found, &block);
        namesAt = found * static_cast<uint32_t>(sizeof(MemberEntry));
    }
    if (!room.namesInBlock) {
        FreeStorage(room.names);
    }
    if (!room.entriesInBlock) {
        FreeStorage(room.entries);
    }
    if (room.block != nullptr) {
        UnlockFully(room.block);
        FreeBlock(&room.block);
    }
    if (block != nullptr) {
        UnlockFully(block);
    }
    if (failure != Failure::kNone) {
        FreeBlock(&block);
        return failure;
    }
    loaded->block = block;
    loaded->count = found;
    loaded->namesAt = namesAt;
    return Failure::kNone;
}

const MemberIndex *DirectoryIndex(CachedDirectory *directory)
{
    MemberIndex *index = directory->index;
    if (index != nullptr && index->capacity == 0) {
        BuildMemberIndex(index, &directory->members);
    }
    return index;
}

void FreeDirectory(LoadedDirectory *loaded)
{
    FreeBlock(&loaded->block);
    FreeMemberIndex(&loaded->index);
    loaded->count = 0;
}

namespace
{

bool OpenPath(const char *path, ArchiveFile *file)
{
    return OpenArchiveFile(path, file);
}

bool OpenPath(const WideChar *path, ArchiveFile *file)
{
    return OpenArchiveFileW(path, file);
}

// The key of a loaded directory: an ANSI path with its wide form, under
// which a wide request finds it too, or a wide path alone.
void KeepPath(const char *path)
{
    CopyText(path, cache.path);
    cache.wideFormKnown = WideFormOf(path, cache.widePath);
}

void KeepPath(const WideChar *path)
{
    CopyText(path, cache.widePath);
    cache.wideKey = true;
}

template <typename Unit> Failure LoadFromPath(const Unit *archivePath)
{
    DropDirectory();

    // The host's path is read once, here; everything after works on the copy.
    // A path too long for the key could never be found again: it is refused
    // as a file that cannot be opened.
    Unit path[kMaxPath];
    if (!CopyText(archivePath, path)) {
        return Failure::kPathTooLong;
    }
    ArchiveFile file;
    if (!OpenPath(path, &file)) {
        return Failure::kCannotOpen;
    }
    Failure failure = ReadDirectory(&file, &cache.directory);
    CloseArchiveFile(&file);
    if (failure == Failure::kNone) {
        KeepPath(static_cast<const Unit *>(path));
    }
    return failure;
}

} // namespace

Failure LoadDirectory(const char *archivePath)
{
    return LoadFromPath(archivePath);
}

Failure LoadDirectoryW(const WideChar *archivePath)
{
    return LoadFromPath(archivePath);
}

const DirectoryCache *CacheState()
{
    return &cache;
}
