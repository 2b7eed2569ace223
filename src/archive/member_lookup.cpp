#include "member_lookup.h"

#include <string.h>

#include "platform.h"

namespace
{

constexpr uint32_t kRecordBits = 24;
constexpr uint32_t kRecordMask = (1u << kRecordBits) - 1;

// Only ASCII letters fold: a trail byte of a double-byte character that
// happens to be a letter folds too, as the host interface expects.
unsigned char FoldToLower(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool NamesEqual(const char *stored, const char *wanted, bool ignoreCase)
{
    // A stored name always ends within its field, so the scan stays inside
    // the record even when the host's name is longer.
    for (uint32_t i = 0;; ++i) {
        unsigned char a = static_cast<unsigned char>(stored[i]);
        unsigned char b = static_cast<unsigned char>(wanted[i]);
        if (ignoreCase) {
            a = FoldToLower(a);
            b = FoldToLower(b);
        }
        if (a != b) {
            return false;
        }
        if (a == '\0') {
            return true;
        }
    }
}

// The search in directory order: what the index must answer, and the
// answer when there is no index.
const fileInfo *SearchByName(const fileInfo *records, uint32_t count, const char *name,
                             bool ignoreCase)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (NamesEqual(records[i].filename, name, ignoreCase)) {
            return &records[i];
        }
    }
    return nullptr;
}

const fileInfo *SearchByPosition(const fileInfo *records, uint32_t count, uint32_t position)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].position == position) {
            return &records[i];
        }
    }
    return nullptr;
}

// Spreads every input bit over the whole word: names of one archive often
// differ only in a digit, positions only in their low bits.
uint32_t Mix(uint32_t hash)
{
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    hash ^= hash >> 16;
    return hash;
}

constexpr uint32_t kNameSeed = 2166136261u;
constexpr uint32_t kNamePrime = 16777619u;

uint32_t HashName(const char *name, bool fold)
{
    uint32_t hash = kNameSeed;
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(name); *byte != 0;
         ++byte) {
        hash = (hash ^ (fold ? FoldToLower(*byte) : *byte)) * kNamePrime;
    }
    return Mix(hash);
}

// Both hashes of a record's name in one pass over its bytes, as HashName
// gives them: the index is built while a cold listing waits.
void HashNameBothWays(const char *name, uint32_t *exact, uint32_t *folded)
{
    uint32_t asStored = kNameSeed;
    uint32_t asFolded = kNameSeed;
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(name); *byte != 0;
         ++byte) {
        asStored = (asStored ^ *byte) * kNamePrime;
        asFolded = (asFolded ^ FoldToLower(*byte)) * kNamePrime;
    }
    *exact = Mix(asStored);
    *folded = Mix(asFolded);
}

// The home slot comes from the hash's high bits, the tag from its low ones,
// so that two keys that share a home still differ in their tags.
uint32_t HomeSlot(uint32_t hash, uint32_t capacity)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(hash) * capacity) >> 32);
}

uint32_t TagOf(uint32_t hash)
{
    return hash & 0xFFu;
}

enum class KeyKind { kPosition, kName, kFoldedName };

struct Key {
    KeyKind kind;
    uint32_t position;
    const char *name;
    uint32_t hash;
};

bool RecordHasKey(const fileInfo *record, const Key *key)
{
    switch (key->kind) {
    case KeyKind::kPosition:
        return record->position == key->position;
    case KeyKind::kName:
        return NamesEqual(record->filename, key->name, false);
    case KeyKind::kFoldedName:
        return NamesEqual(record->filename, key->name, true);
    }
    return false;
}

// The record a lookup finds is compared by name and then copied whole;
// asking for all of its cache lines at once lets a directory far larger than
// the processor's caches cost one trip to memory per lookup, not several.
void PrefetchRecord(const fileInfo *record)
{
    const char *bytes = reinterpret_cast<const char *>(record);
    for (uint32_t at = 0; at < sizeof(fileInfo); at += 64) {
        __builtin_prefetch(bytes + at);
    }
    __builtin_prefetch(bytes + sizeof(fileInfo) - 1);
}

// The slot that holds `key`, or the empty slot where it belongs. A table
// always has more slots than keys, so an empty slot ends every probe.
uint32_t Probe(const uint32_t *table, uint32_t capacity, const fileInfo *records, const Key *key)
{
    uint32_t slot = HomeSlot(key->hash, capacity);
    uint32_t tag = TagOf(key->hash);
    for (;;) {
        uint32_t held = table[slot];
        if (held == 0) {
            return slot;
        }
        if (held >> kRecordBits == tag) {
            const fileInfo *record = &records[(held & kRecordMask) - 1];
            PrefetchRecord(record);
            if (RecordHasKey(record, key)) {
                return slot;
            }
        }
        if (++slot == capacity) {
            slot = 0;
        }
    }
}

// Records are added in directory order, so a key already present belongs
// to an earlier record, which stays the answer.
void AddRecord(uint32_t *table, uint32_t capacity, const fileInfo *records, const Key *key,
               uint32_t record)
{
    uint32_t slot = Probe(table, capacity, records, key);
    if (table[slot] == 0) {
        table[slot] = TagOf(key->hash) << kRecordBits | (record + 1);
    }
}

const fileInfo *FindByKey(const uint32_t *table, uint32_t capacity, const fileInfo *records,
                          const Key *key)
{
    uint32_t held = table[Probe(table, capacity, records, key)];
    return held == 0 ? nullptr : &records[(held & kRecordMask) - 1];
}

bool HasIndex(const MemberIndex *index)
{
    return index != nullptr && index->capacity != 0;
}

const uint32_t *PositionTable(const MemberIndex *index)
{
    return index->slots;
}

const uint32_t *NameTable(const MemberIndex *index, bool folded)
{
    return index->slots + static_cast<size_t>(folded ? 2u : 1u) * index->capacity;
}

constexpr uint32_t kHashesAhead = 16;

struct RecordHashes {
    uint32_t position;
    uint32_t name;
    uint32_t folded;
};

// A record's three hashes, with its three home slots asked for.
void HashRecord(const fileInfo *record, uint32_t capacity, const uint32_t *slots,
                RecordHashes *hashes)
{
    hashes->position = Mix(record->position);
    HashNameBothWays(record->filename, &hashes->name, &hashes->folded);
    __builtin_prefetch(&slots[HomeSlot(hashes->position, capacity)]);
    __builtin_prefetch(&slots[capacity + HomeSlot(hashes->name, capacity)]);
    __builtin_prefetch(
        &slots[2 * static_cast<size_t>(capacity) + HomeSlot(hashes->folded, capacity)]);
}

} // namespace

bool BuildMemberIndex(MemberIndex *index, const fileInfo *records, uint32_t count)
{
    index->slots = nullptr;
    index->capacity = 0;
    if (count == 0 || count > kMaxIndexedRecords) {
        return false;
    }
    // 1.25 slots per key keeps probes short and the three tables within
    // 15 bytes per record.
    uint32_t capacity = count + (count >> 2) + 1;
    size_t bytes = static_cast<size_t>(capacity) * 3 * sizeof(uint32_t);
    uint32_t *slots = static_cast<uint32_t *>(AllocateStorage(bytes));
    if (slots == nullptr) {
        return false;
    }
    memset(slots, 0, bytes);
    uint32_t *byPosition = slots;
    uint32_t *byName = slots + capacity;
    uint32_t *byFoldedName = slots + 2 * static_cast<size_t>(capacity);
    // The slots a record goes to lie anywhere in tables far larger than the
    // processor's caches: the hashes are taken a batch of records ahead and
    // their home slots asked for then, so that the slots have arrived when
    // the records are added.
    RecordHashes ahead[kHashesAhead];
    for (uint32_t i = 0; i < count && i < kHashesAhead; ++i) {
        HashRecord(&records[i], capacity, slots, &ahead[i]);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const fileInfo *record = &records[i];
        RecordHashes hashes = ahead[i % kHashesAhead];
        if (i + kHashesAhead < count) {
            HashRecord(&records[i + kHashesAhead], capacity, slots, &ahead[i % kHashesAhead]);
        }
        Key position = {KeyKind::kPosition, record->position, nullptr, hashes.position};
        AddRecord(byPosition, capacity, records, &position, i);
        Key name = {KeyKind::kName, 0, record->filename, hashes.name};
        Key folded = {KeyKind::kFoldedName, 0, record->filename, hashes.folded};
        AddRecord(byName, capacity, records, &name, i);
        AddRecord(byFoldedName, capacity, records, &folded, i);
    }
    index->slots = slots;
    index->capacity = capacity;
    return true;
}

void FreeMemberIndex(MemberIndex *index)
{
    FreeStorage(index->slots);
    index->slots = nullptr;
    index->capacity = 0;
}

const fileInfo *FindMemberByName(const fileInfo *records, uint32_t count, const MemberIndex *index,
                                 const char *name, bool ignoreCase)
{
    if (!HasIndex(index)) {
        return SearchByName(records, count, name, ignoreCase);
    }
    Key key = {ignoreCase ? KeyKind::kFoldedName : KeyKind::kName, 0, name,
               HashName(name, ignoreCase)};
    return FindByKey(NameTable(index, ignoreCase), index->capacity, records, &key);
}

const fileInfo *FindMemberByPosition(const fileInfo *records, uint32_t count,
                                     const MemberIndex *index, uint32_t position)
{
    if (!HasIndex(index)) {
        return SearchByPosition(records, count, position);
    }
    Key key = {KeyKind::kPosition, position, nullptr, Mix(position)};
    return FindByKey(PositionTable(index), index->capacity, records, &key);
}
