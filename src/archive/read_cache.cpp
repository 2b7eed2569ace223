#include "read_cache.h"

#include <string.h>

namespace
{

constexpr uint32_t kUnreachable = 0x80000000u;

// Loads the block that holds file position `position` into its slot, unless
// it is there already, and points `*bytes` at the slot's bytes.
Failure Block(ReadCache *cache, uint32_t position, const unsigned char **bytes)
{
    uint32_t block = position / kCacheBlock;
    uint32_t slot = block % cache->slots;
    unsigned char *held = cache->blocks + static_cast<size_t>(slot) * kCacheBlock;
    *bytes = held;
    if (cache->loaded[slot] == block + 1) {
        return Failure::kNone;
    }
    uint32_t start = block * kCacheBlock;
    uint32_t length = cache->size - start < kCacheBlock ? cache->size - start : kCacheBlock;
    cache->loaded[slot] = 0;
    if (!SeekArchiveFile(cache->file, start)) {
        return Failure::kSeekRefused;
    }
    Failure read = FailureOfRead(ReadArchiveFile(cache->file, held, length));
    if (read == Failure::kNone) {
        cache->loaded[slot] = block + 1;
    }
    return read;
}

} // namespace

Failure OpenReadCache(ReadCache *cache, ArchiveFile *file, bool enabled)
{
    *cache = {file, nullptr, nullptr, 0, 0, 0};
    uint64_t size = 0;
    // Bytes in memory are read where they are: blocks of them would be
    // copies.
    if (!enabled || IsArchiveInMemory(file) || !ArchiveFileSize(file, &size) ||
        size >= kUnreachable || size == 0) {
        return Failure::kNone;
    }
    uint32_t blocks = static_cast<uint32_t>((size + kCacheBlock - 1) / kCacheBlock);
    uint32_t slots = blocks < kCacheSlots ? blocks : kCacheSlots;
    size_t bytes = static_cast<size_t>(slots) * (kCacheBlock + sizeof(uint32_t));
    unsigned char *storage = static_cast<unsigned char *>(AllocateStorage(bytes));
    if (storage == nullptr) {
        return Failure::kOutOfStorage;
    }
    cache->blocks = storage;
    cache->loaded =
        reinterpret_cast<uint32_t *>(storage + static_cast<size_t>(slots) * kCacheBlock);
    memset(cache->loaded, 0, slots * sizeof(uint32_t));
    cache->slots = slots;
    cache->size = static_cast<uint32_t>(size);
    return Failure::kNone;
}

void CloseReadCache(ReadCache *cache)
{
    FreeStorage(cache->blocks);
    cache->blocks = nullptr;
    cache->loaded = nullptr;
}

bool SeekCached(ReadCache *cache, uint32_t position)
{
    if (cache->blocks == nullptr) {
        return SeekArchiveFile(cache->file, position);
    }
    // The system's seek takes a signed 32-bit distance from the start.
    if (position >= kUnreachable) {
        return false;
    }
    cache->cursor = position;
    return true;
}

bool TellCached(ReadCache *cache, uint32_t *position)
{
    if (cache->blocks == nullptr) {
        return TellArchiveFile(cache->file, position);
    }
    *position = cache->cursor;
    return true;
}

Failure ReadCached(ReadCache *cache, void *buffer, uint32_t count)
{
    if (cache->blocks == nullptr) {
        return FailureOfRead(ReadArchiveFile(cache->file, buffer, count));
    }
    if (static_cast<uint64_t>(cache->cursor) + count > cache->size) {
        return Failure::kPastTheEnd;
    }
    unsigned char *into = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        const unsigned char *block = nullptr;
        Failure read = Block(cache, cache->cursor, &block);
        if (read != Failure::kNone) {
            return read;
        }
        uint32_t within = cache->cursor % kCacheBlock;
        uint32_t part = kCacheBlock - within < count ? kCacheBlock - within : count;
        memcpy(into, block + within, part);
        into += part;
        count -= part;
        cache->cursor += part;
    }
    return Failure::kNone;
}
