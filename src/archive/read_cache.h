// The walker reads a directory 16 and 48 bytes at a time, with a seek before
// and a seek after every item it visits. Made one by one against the system,
// those calls dominate a listing, and a small hostile file whose entries
// describe millions of members (each entry also the header of a nested
// archive, say) would hold the host for minutes before its answer. The read
// cache keeps blocks of the archive in memory and serves those seeks and
// reads from them: the answers are those of the file itself, byte for byte
// and failure for failure, with one system read per block instead of a few
// calls per item.
//
// A directory load walks the file once, but an archive's entries are read
// again after each nested archive's, and an item shared by many entries is
// looked at again: for a file of up to kCacheSlots blocks every block has a
// slot of its own, so that nothing is read twice. Beyond that the slots are
// split between the directory's entries and the looks at items, so that the
// two never push each other out, and a look at an item larger than a
// block, whose block holds nothing else the walk needs, reads its bytes
// alone. Blocks of 64 KiB take a directory in few reads, and the few slots
// stay within the processor's caches: two for entries and two for looks are
// as few as keep a nested archive's directory from being read again and
// again (a flat one needs one of each). The slots are kept for the
// module's life, so that a load finds their pages already there.
#pragma once

#include <stdint.h>
#include <string.h>

#include "failure.h"
#include "platform.h"

// A block is 16 pages of the file; at most kCacheSlots are held (256 KiB).
constexpr uint32_t kCacheBlock = 65536;
constexpr uint32_t kCacheSlots = 4;

// The bytes of one look at a large item, kept by its position.
struct KeptLook {
    uint32_t position; // plus one; 0: the slot is empty
    unsigned char bytes[16];
};

struct ReadCache {
    ArchiveFile *file;
    unsigned char *blocks; // slots × kCacheBlock bytes; null: calls go straight to the file
                           // (the kept blocks, or storage of this cache)
    uint32_t *loaded;      // per slot, the block number held plus one; 0 when empty
    uint32_t slots;
    uint32_t size;      // the file's length, fixed while the walk holds it open; 0: unknown
    uint32_t cursor;    // where the next read starts
    bool slotPerBlock;  // every block has its own slot, never pushed out (else all are shared)
    KeptLook *looks;    // looks at large items, taken when the first is made; null: none kept
    uint32_t lookSlots; // a power of two
    uint32_t looksKept;
    bool looksAsked; // storage for the looks was asked for (and may have been refused)
};

// Puts a cache in front of `file`. With `enabled` false, or for a file of
// 2^31 bytes or more (whose far end the walker's seeks cannot address the
// way the cache would), every call goes straight to the file; so it does
// when the file's length cannot be told. `size` is the file's length
// whenever it is told and below 2^31, and 0 otherwise. The blocks are the
// module's kept ones; while another cache holds those, they are working
// storage of the walk, and without it the open fails with kOutOfStorage.
Failure OpenReadCache(ReadCache *cache, ArchiveFile *file, bool enabled);
void CloseReadCache(ReadCache *cache);

// The same answers as SeekArchiveFile, TellArchiveFile and ReadArchiveFile
// on the file: positions of 2^31 and above cannot be reached, a position
// beyond the end can be, and a read that would run past the end fails with
// kPastTheEnd. A read that fails names the file's failure behind it: a
// refused move to the block (kSeekRefused), a refused read (kReadRefused),
// or a block that ended early (kPastTheEnd).
// (Both are here, in the caller's code, for the two seeks and the tell of
// every item a walk visits.)
constexpr uint32_t kCacheUnreachable = 0x80000000u; // the system's seek is signed 32-bit

inline bool SeekCached(ReadCache *cache, uint32_t position)
{
    if (cache->blocks == nullptr) {
        return SeekArchiveFile(cache->file, position);
    }
    if (position >= kCacheUnreachable) {
        return false;
    }
    cache->cursor = position;
    return true;
}

inline bool TellCached(ReadCache *cache, uint32_t *position)
{
    if (cache->blocks == nullptr) {
        return TellArchiveFile(cache->file, position);
    }
    *position = cache->cursor;
    return true;
}

Failure ReadCached(ReadCache *cache, void *buffer, uint32_t count);

// The bytes of `block` when either kind of read holds it, as a read or a
// look through the cache would find them (the block of a small nested
// archive is loaded by the look at its header, and its entries are read
// from there); null when no slot holds it, or when calls go straight to
// the file, or when the block lies past the end. `*length` receives the
// bytes the block holds: a whole block, or the rest of the file.
const unsigned char *HeldBytes(const ReadCache *cache, uint32_t block, uint32_t *length);

// A read that lies within one block held in a slot, answered here, in the
// caller's code: a walk asks millions of them. False when the read is not
// that simple; the cache is then unchanged.
inline bool ReadHeldBlock(ReadCache *cache, void *buffer, uint32_t count)
{
    uint32_t within = cache->cursor % kCacheBlock;
    if (cache->blocks == nullptr || within + count > kCacheBlock ||
        static_cast<uint64_t>(cache->cursor) + count > cache->size) {
        return false;
    }
    uint32_t length = 0;
    const unsigned char *bytes = HeldBytes(cache, cache->cursor / kCacheBlock, &length);
    if (bytes == nullptr) {
        return false;
    }
    // The walk asks for 16 and 48 bytes, constants here: the copy becomes
    // a few wide moves, which the walk's next reads of the fields take
    // straight from the stores (a copy byte by byte would stall each of
    // those reads until its bytes reached the cache).
    memcpy(buffer, bytes + within, count);
    cache->cursor += count;
    return true;
}

// The same answer as ReadCached, for the first bytes of an item: held in
// the slots kept for such looks. With `itemLarge` (the item is a block or
// longer, so its block holds nothing else the walk needs) a block not held
// already is not loaded: the bytes are read alone, and kept by their
// position while there is room (storage for them is not needed: without it
// they are read again).
Failure ProbeCached(ReadCache *cache, void *buffer, uint32_t count, bool itemLarge);
