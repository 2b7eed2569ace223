#include "read_cache.h"

#include <string.h>

namespace
{

constexpr uint32_t kUnreachable = 0x80000000u;

// Where the reads of an item's first bytes keep their blocks, apart from
// the reads of entries.
enum class Stream { kEntries, kProbes };

// The slot where `block` is kept when read by `stream`.
uint32_t SlotFor(const ReadCache *cache, uint32_t block, Stream stream)
{
    if (cache->slotPerBlock) {
        return block;
    }
    uint32_t half = cache->slots / 2;
    return stream == Stream::kEntries ? block % half : half + block % (cache->slots - half);
}

unsigned char *SlotBytes(const ReadCache *cache, uint32_t slot)
{
    return cache->blocks + static_cast<size_t>(slot) * kCacheBlock;
}

// The bytes of `block` if either stream holds it, or null.
const unsigned char *HeldBlock(const ReadCache *cache, uint32_t block)
{
    uint32_t entries = SlotFor(cache, block, Stream::kEntries);
    if (cache->loaded[entries] == block + 1) {
        return SlotBytes(cache, entries);
    }
    uint32_t probes = SlotFor(cache, block, Stream::kProbes);
    if (cache->loaded[probes] == block + 1) {
        return SlotBytes(cache, probes);
    }
    return nullptr;
}

// Loads the block that holds file position `position` into its slot, unless
// it is held already, and points `*bytes` at its bytes.
Failure Block(ReadCache *cache, uint32_t position, Stream stream, const unsigned char **bytes)
{
    uint32_t block = position / kCacheBlock;
    *bytes = HeldBlock(cache, block);
    if (*bytes != nullptr) {
        return Failure::kNone;
    }
    uint32_t slot = SlotFor(cache, block, stream);
    unsigned char *held = SlotBytes(cache, slot);
    *bytes = held;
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

Failure ReadThrough(ReadCache *cache, void *buffer, uint32_t count, Stream stream)
{
    if (static_cast<uint64_t>(cache->cursor) + count > cache->size) {
        return Failure::kPastTheEnd;
    }
    unsigned char *into = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        const unsigned char *block = nullptr;
        Failure read = Block(cache, cache->cursor, stream, &block);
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

} // namespace

Failure OpenReadCache(ReadCache *cache, ArchiveFile *file, bool enabled)
{
    *cache = {file, nullptr, nullptr, 0, 0, 0, false};
    uint64_t size = 0;
    if (!enabled || !ArchiveFileSize(file, &size) || size >= kUnreachable || size == 0) {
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
    cache->slotPerBlock = slots == blocks;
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
    return ReadThrough(cache, buffer, count, Stream::kEntries);
}

Failure ProbeCached(ReadCache *cache, void *buffer, uint32_t count, bool itemLarger)
{
    if (cache->blocks == nullptr) {
        return FailureOfRead(ReadArchiveFile(cache->file, buffer, count));
    }
    if (static_cast<uint64_t>(cache->cursor) + count > cache->size) {
        return Failure::kPastTheEnd;
    }
    if (count == 0) {
        return Failure::kNone;
    }
    uint32_t first = cache->cursor / kCacheBlock;
    uint32_t last = (cache->cursor + count - 1) / kCacheBlock;
    bool held = HeldBlock(cache, first) != nullptr && HeldBlock(cache, last) != nullptr;
    if (itemLarger && !cache->slotPerBlock && !held) {
        if (!SeekArchiveFile(cache->file, cache->cursor)) {
            return Failure::kSeekRefused;
        }
        Failure read = FailureOfRead(ReadArchiveFile(cache->file, buffer, count));
        if (read == Failure::kNone) {
            cache->cursor += count;
        }
        return read;
    }
    return ReadThrough(cache, buffer, count, Stream::kProbes);
}
