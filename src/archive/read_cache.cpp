#include "read_cache.h"

#include <string.h>

namespace
{

// Where the reads of an item's first bytes keep their blocks, apart from
// the reads of entries.
enum class Stream { kEntries, kProbes };

// The slot where `block` is kept when read by `stream`. Slots are shared
// only when there are kCacheSlots of them, so the division is by a
// constant, which is a multiplication.
uint32_t SlotFor(const ReadCache *cache, uint32_t block, Stream stream)
{
    if (cache->slotPerBlock) {
        return block;
    }
    constexpr uint32_t kEntrySlots = kCacheSlots / 2;
    return stream == Stream::kProbes ? kEntrySlots + block % (kCacheSlots - kEntrySlots)
                                     : block % kEntrySlots;
}

unsigned char *SlotBytes(const ReadCache *cache, uint32_t slot)
{
    return cache->blocks + static_cast<size_t>(slot) * kCacheBlock;
}

// The bytes of `block` if either stream holds it, or null.
const unsigned char *HeldBlock(const ReadCache *cache, uint32_t block)
{
    uint32_t length = 0;
    return HeldBytes(cache, block, &length);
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

constexpr uint32_t kMostLooks = 1u << 16;

uint32_t LookSlot(uint32_t position, uint32_t slots)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(position) * 0x9E3779B97F4A7C15u) >> 32) &
           (slots - 1);
}

// The kept look at `position`, or the empty slot where it belongs.
KeptLook *FindLook(ReadCache *cache, uint32_t position)
{
    uint32_t slot = LookSlot(position, cache->lookSlots);
    while (cache->looks[slot].position != 0 && cache->looks[slot].position != position + 1) {
        slot = (slot + 1) & (cache->lookSlots - 1);
    }
    return &cache->looks[slot];
}

// Room for a look per block of the file (items of a block or more seldom
// start in one block), twice over so that searches stay short, within a
// bound; once it is half full, further looks are not kept.
void TakeLookSlots(ReadCache *cache)
{
    uint32_t blocks = cache->size / kCacheBlock + 1;
    uint32_t slots = 64;
    while (slots < 2 * blocks && slots < kMostLooks) {
        slots *= 2;
    }
    cache->looks = static_cast<KeptLook *>(AllocateStorage(slots * sizeof(KeptLook)));
    if (cache->looks != nullptr) {
        memset(cache->looks, 0, slots * sizeof(KeptLook));
        cache->lookSlots = slots;
    }
}

// Reads `count` bytes at the cursor straight from the file.
Failure ReadAlone(ReadCache *cache, void *buffer, uint32_t count)
{
    if (!SeekArchiveFile(cache->file, cache->cursor)) {
        return Failure::kSeekRefused;
    }
    return FailureOfRead(ReadArchiveFile(cache->file, buffer, count));
}

// The blocks of the cache, kept for the module's life rather than taken as
// storage at every load: pages the system has already given are not
// faulted in afresh, and Wine's heap gives back all but about 64 KiB of a
// freed block, so that storage would be fresh pages every time. Loads are
// serialised by the directory cache's lock; a cache opened while another
// holds them (a test, or a load from memory that never reads through them)
// takes storage of its own.
struct KeptBlocks {
    alignas(64) unsigned char bytes[kCacheSlots * kCacheBlock];
    uint32_t loaded[kCacheSlots];
    bool taken;
};

KeptBlocks kept;

bool TakeKeptBlocks()
{
    return !__atomic_exchange_n(&kept.taken, true, __ATOMIC_ACQUIRE);
}

void GiveBackKeptBlocks()
{
    __atomic_store_n(&kept.taken, false, __ATOMIC_RELEASE);
}

} // namespace

Failure OpenReadCache(ReadCache *cache, ArchiveFile *file, bool enabled)
{
    *cache = {file, nullptr, nullptr, 0, 0, 0, false, nullptr, 0, 0, false};
    uint64_t size = 0;
    if (!ArchiveFileSize(file, &size) || size >= kCacheUnreachable) {
        return Failure::kNone;
    }
    cache->size = static_cast<uint32_t>(size);
    // Bytes in memory are read where they are: blocks of them would be
    // copies.
    if (!enabled || IsArchiveInMemory(file) || size == 0) {
        return Failure::kNone;
    }
    uint32_t blocks = static_cast<uint32_t>((size + kCacheBlock - 1) / kCacheBlock);
    uint32_t slots = blocks < kCacheSlots ? blocks : kCacheSlots;
    if (TakeKeptBlocks()) {
        cache->blocks = kept.bytes;
        cache->loaded = kept.loaded;
    } else {
        size_t bytes = static_cast<size_t>(slots) * (kCacheBlock + sizeof(uint32_t));
        unsigned char *storage = static_cast<unsigned char *>(AllocateStorage(bytes));
        if (storage == nullptr) {
            return Failure::kOutOfStorage;
        }
        cache->blocks = storage;
        cache->loaded =
            reinterpret_cast<uint32_t *>(storage + static_cast<size_t>(slots) * kCacheBlock);
    }
    memset(cache->loaded, 0, slots * sizeof(uint32_t));
    cache->slots = slots;
    cache->slotPerBlock = slots == blocks;
    return Failure::kNone;
}

void CloseReadCache(ReadCache *cache)
{
    if (cache->blocks == kept.bytes) {
        GiveBackKeptBlocks();
    } else {
        FreeStorage(cache->blocks);
    }
    FreeStorage(cache->looks);
    cache->blocks = nullptr;
    cache->loaded = nullptr;
    cache->looks = nullptr;
    cache->lookSlots = 0;
    cache->looksKept = 0;
    cache->looksAsked = false;
}

const unsigned char *HeldBytes(const ReadCache *cache, uint32_t block, uint32_t *length)
{
    if (cache->blocks == nullptr || static_cast<uint64_t>(block) * kCacheBlock >= cache->size) {
        return nullptr;
    }
    uint32_t slot = SlotFor(cache, block, Stream::kEntries);
    if (cache->loaded[slot] != block + 1) {
        slot = SlotFor(cache, block, Stream::kProbes);
    }
    if (cache->loaded[slot] != block + 1) {
        return nullptr;
    }
    uint32_t start = block * kCacheBlock;
    *length = cache->size - start < kCacheBlock ? cache->size - start : kCacheBlock;
    return SlotBytes(cache, slot);
}

Failure ReadCached(ReadCache *cache, void *buffer, uint32_t count)
{
    if (cache->blocks == nullptr) {
        return FailureOfRead(ReadArchiveFile(cache->file, buffer, count));
    }
    return ReadThrough(cache, buffer, count, Stream::kEntries);
}

Failure ProbeCached(ReadCache *cache, void *buffer, uint32_t count, bool itemLarge)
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
    if (!itemLarge || held) {
        return ReadThrough(cache, buffer, count, Stream::kProbes);
    }
    bool keep = count == sizeof(KeptLook::bytes);
    if (keep && !cache->looksAsked) {
        cache->looksAsked = true;
        TakeLookSlots(cache);
    }
    KeptLook *look = keep && cache->looks != nullptr ? FindLook(cache, cache->cursor) : nullptr;
    if (look != nullptr && look->position != 0) {
        memcpy(buffer, look->bytes, count);
        cache->cursor += count;
        return Failure::kNone;
    }
    Failure read = ReadAlone(cache, buffer, count);
    if (read != Failure::kNone) {
        return read;
    }
    if (look != nullptr && (cache->looksKept + 1) * 2 <= cache->lookSlots) {
        look->position = cache->cursor + 1;
        memcpy(look->bytes, buffer, count);
        ++cache->looksKept;
    }
    cache->cursor += count;
    return Failure::kNone;
}
