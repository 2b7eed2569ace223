/*
 * Keeps results of finished archive walks in an open-addressed hash table, looked up by header
 * position. Finding and remembering share one probe, which yields the matching slot or the free
 * one where that position belongs. Entries are never removed singly, so probe chains stay unbroken
 * until the whole table is freed.
 */
#include "walk_memo.h"

#include "platform.h"

namespace
{

constexpr uint32_t kFirstCapacity = 64;

uint32_t SlotOf(uint32_t position, uint32_t capacity)
{
    // Header positions are often multiples of 16 apart; a multiplicative
    // hash spreads them over the table.
    uint64_t spread = static_cast<uint64_t>(position) * 0x9E3779B97F4A7C15u;
    return static_cast<uint32_t>(spread >> 32) & (capacity - 1);
}

// Ends only because a free slot exists; `capacity` must be a nonzero power of two for the mask to
// wrap.
WalkedArchive *Probe(WalkedArchive *slots, uint32_t capacity, uint32_t position)
{
    uint32_t slot = SlotOf(position, capacity);
    while (slots[slot].used && slots[slot].position != position) {
        slot = (slot + 1) & (capacity - 1);
    }
    return &slots[slot];
}

// Doubles the table (or makes the first one). False when no storage can be had.
bool Grow(WalkMemo *memo)
{
    uint32_t capacity = memo->capacity == 0 ? kFirstCapacity : memo->capacity * 2;
    if (capacity == 0 || capacity > 0xFFFFFFFFu / sizeof(WalkedArchive)) {
        return false;
    }
    WalkedArchive *slots =
        static_cast<WalkedArchive *>(AllocateStorage(capacity * sizeof(WalkedArchive)));
    if (slots == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < capacity; ++i) {
        slots[i].used = false;
    }
    // A slot depends on the capacity, so each entry is placed afresh.
    for (uint32_t i = 0; i < memo->capacity; ++i) {
        if (memo->slots[i].used) {
            *Probe(slots, capacity, memo->slots[i].position) = memo->slots[i];
        }
    }
    FreeStorage(memo->slots);
    memo->slots = slots;
    memo->capacity = capacity;
    return true;
}

} // namespace

// The pointer is valid only until the next remember or forget, which may free the table.
const WalkedArchive *FindWalkedArchive(const WalkMemo *memo, uint32_t position)
{
    if (memo->capacity == 0) {
        return nullptr;
    }
    const WalkedArchive *slot = Probe(memo->slots, memo->capacity, position);
    return slot->used ? slot : nullptr;
}

void RememberWalkedArchive(WalkMemo *memo, const WalkedArchive *archive)
{
    if (memo->capacity != 0) {
        WalkedArchive *slot = Probe(memo->slots, memo->capacity, archive->position);
        if (slot->used) {
            if (archive->namesWhole && !slot->namesWhole) {
                *slot = *archive;
                slot->used = true;
            }
            return;
        }
    }
    // Keep at least half of the slots free so that probes stay short.
    if (memo->full || ((memo->used + 1) * 2 > memo->capacity && !Grow(memo))) {
        // With 64 slots, the 33rd archive asks for growth (66 > 64). A refusal is final, but
        // archives already held can still be found.
        memo->full = true;
        return;
    }
    // Probed anew, since growing may have replaced the table.
    WalkedArchive *slot = Probe(memo->slots, memo->capacity, archive->position);
    *slot = *archive;
    slot->used = true;
    ++memo->used;
}

void ForgetWalkedArchives(WalkMemo *memo)
{
    FreeStorage(memo->slots);
    memo->slots = nullptr;
    memo->capacity = 0;
    memo->used = 0;
    memo->full = false;
}
