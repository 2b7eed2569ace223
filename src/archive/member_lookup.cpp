#include "member_lookup.h"

#include <string.h>

#include "platform.h"
#include "wide_record.h"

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
    // A stored name always ends with its NUL, so the scan stays inside the
    // table even when the host's name is longer.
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
uint32_t SearchByName(const MemberTable *table, const char *name, bool ignoreCase)
{
    for (uint32_t i = 0; i < table->count; ++i) {
        if (NamesEqual(MemberName(table, i), name, ignoreCase)) {
            return i;
        }
    }
    return kNoMember;
}

uint32_t SearchByPosition(const MemberTable *table, uint32_t position)
{
    uint32_t firstEmpty = kNoMember;
    for (uint32_t i = 0; i < table->count; ++i) {
        if (table->entries[i].position == position) {
            if (table->entries[i].size != 0) {
                return i;
            }
            if (firstEmpty == kNoMember) {
                firstEmpty = i;
            }
        }
    }
    return firstEmpty;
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

bool MemberHasKey(const MemberTable *members, uint32_t member, const Key *key)
{
    switch (key->kind) {
    case KeyKind::kPosition:
        return members->entries[member].position == key->position;
    case KeyKind::kName:
        return NamesEqual(MemberName(members, member), key->name, false);
    case KeyKind::kFoldedName:
        return NamesEqual(MemberName(members, member), key->name, true);
    }
    return false;
}

// The slot that holds `key`, or the empty slot where it belongs. A table
// always has more slots than keys, so an empty slot ends every probe.
uint32_t Probe(const uint32_t *table, uint32_t capacity, const MemberTable *members, const Key *key)
{
    uint32_t slot = HomeSlot(key->hash, capacity);
    uint32_t tag = TagOf(key->hash);
    for (;;) {
        uint32_t held = table[slot];
        if (held == 0) {
            return slot;
        }
        if (held >> kRecordBits == tag && MemberHasKey(members, (held & kRecordMask) - 1, key)) {
            return slot;
        }
        if (++slot == capacity) {
            slot = 0;
        }
    }
}

// Records are added in directory order, so a key already present belongs
// to an earlier record, which stays the answer.
void AddRecord(uint32_t *table, uint32_t capacity, const MemberTable *members, const Key *key,
               uint32_t record)
{
    uint32_t slot = Probe(table, capacity, members, key);
    if (table[slot] == 0) {
        table[slot] = TagOf(key->hash) << kRecordBits | (record + 1);
    }
}

// By position an empty record gives way to the first later one there that
// holds bytes, as the search in directory order answers.
void AddRecordByPosition(uint32_t *table, uint32_t capacity, const MemberTable *members,
                         const Key *key, uint32_t record)
{
    uint32_t slot = Probe(table, capacity, members, key);
    uint32_t held = table[slot];
    if (held == 0 || (members->entries[(held & kRecordMask) - 1].size == 0 &&
                      members->entries[record].size != 0)) {
        table[slot] = TagOf(key->hash) << kRecordBits | (record + 1);
    }
}

uint32_t FindByKey(const uint32_t *table, uint32_t capacity, const MemberTable *members,
                   const Key *key)
{
    uint32_t held = table[Probe(table, capacity, members, key)];
    return held == 0 ? kNoMember : (held & kRecordMask) - 1;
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

// A member's three hashes, with its three home slots asked for.
void HashRecord(const MemberTable *members, uint32_t member, uint32_t capacity,
                const uint32_t *slots, RecordHashes *hashes)
{
    hashes->position = Mix(members->entries[member].position);
    HashNameBothWays(MemberName(members, member), &hashes->name, &hashes->folded);
    __builtin_prefetch(&slots[HomeSlot(hashes->position, capacity)]);
    __builtin_prefetch(&slots[capacity + HomeSlot(hashes->name, capacity)]);
    __builtin_prefetch(
        &slots[2 * static_cast<size_t>(capacity) + HomeSlot(hashes->folded, capacity)]);
}

} // namespace

bool BuildMemberIndex(MemberIndex *index, const MemberTable *members)
{
    uint32_t count = members->count;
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
        HashRecord(members, i, capacity, slots, &ahead[i]);
    }
    for (uint32_t i = 0; i < count; ++i) {
        RecordHashes hashes = ahead[i % kHashesAhead];
        if (i + kHashesAhead < count) {
            HashRecord(members, i + kHashesAhead, capacity, slots, &ahead[i % kHashesAhead]);
        }
        const char *memberName = MemberName(members, i);
        Key position = {KeyKind::kPosition, members->entries[i].position, nullptr, hashes.position};
        AddRecordByPosition(byPosition, capacity, members, &position, i);
        Key name = {KeyKind::kName, 0, memberName, hashes.name};
        Key folded = {KeyKind::kFoldedName, 0, memberName, hashes.folded};
        AddRecord(byName, capacity, members, &name, i);
        AddRecord(byFoldedName, capacity, members, &folded, i);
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

uint32_t FindMemberByName(const MemberTable *table, const MemberIndex *index, const char *name,
                          bool ignoreCase)
{
    if (!HasIndex(index)) {
        return SearchByName(table, name, ignoreCase);
    }
    Key key = {ignoreCase ? KeyKind::kFoldedName : KeyKind::kName, 0, name,
               HashName(name, ignoreCase)};
    return FindByKey(NameTable(index, ignoreCase), index->capacity, table, &key);
}

uint32_t FindMemberByPosition(const MemberTable *table, const MemberIndex *index, uint32_t position)
{
    if (!HasIndex(index)) {
        return SearchByPosition(table, position);
    }
    Key key = {KeyKind::kPosition, position, nullptr, Mix(position)};
    return FindByKey(PositionTable(index), index->capacity, table, &key);
}

namespace
{

WideChar FoldWideToLower(WideChar unit)
{
    return unit >= 'A' && unit <= 'Z' ? static_cast<WideChar>(unit - 'A' + 'a') : unit;
}

bool WideNamesEqual(const WideChar *stored, const WideChar *wanted, bool ignoreCase)
{
    for (uint32_t i = 0;; ++i) {
        WideChar a = stored[i];
        WideChar b = wanted[i];
        if (ignoreCase) {
            a = FoldWideToLower(a);
            b = FoldWideToLower(b);
        }
        if (a != b) {
            return false;
        }
        if (a == 0) {
            return true;
        }
    }
}

} // namespace

uint32_t FindMemberByWideName(const MemberTable *table, const MemberIndex *index,
                              const WideChar *name, bool ignoreCase)
{
    // A name of ASCII characters shows only for a member stored with
    // exactly those bytes: no byte of 0x80 or above, alone or in a pair,
    // converts to an ASCII character in any ANSI code page, except that a
    // sequence some pages leave undefined may show as '?'. Such a name is
    // found through the index, as an ANSI lookup finds it.
    char ascii[kWideNameUnits];
    uint32_t length = 0;
    while (length < kWideNameUnits - 1 && name[length] != 0 && name[length] < 0x80 &&
           name[length] != '?') {
        ascii[length] = static_cast<char>(name[length]);
        ++length;
    }
    if (length != 0 && name[length] == 0) {
        ascii[length] = '\0';
        return FindMemberByName(table, index, ascii, ignoreCase);
    }
    // Each name is compared as the wide listing shows it, so that a host
    // finds by name exactly what it was shown.
    // A byte below 0x80 is the same character in every ANSI code page and
    // never a lead byte, so a name that starts with one shows as that unit:
    // most members are told apart by their first byte, without converting
    // their names, as the first bytes are compared before whole names.
    const WideChar wantedFirst = ignoreCase ? FoldWideToLower(name[0]) : name[0];
    WideChar shown[kWideNameUnits];
    for (uint32_t i = 0; i < table->count; ++i) {
        const char *stored = MemberName(table, i);
        const unsigned char first = static_cast<unsigned char>(stored[0]);
        if (first < 0x80) {
            const WideChar unit = ignoreCase ? FoldWideToLower(first) : first;
            if (unit != wantedFirst) {
                continue;
            }
        }
        WideNameOf(stored, shown);
        if (WideNamesEqual(shown, name, ignoreCase)) {
            return i;
        }
    }
    return kNoMember;
}
