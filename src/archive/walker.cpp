// The archive walker: every item is visited once per entry that leads to
// it, depth first in directory order, with one seek before each visit and
// one after, so that the members of a nested archive take the place of its
// entry. A walk may reuse what it found in a nested archive that it has
// already walked completely, and then answers exactly as if it had walked
// it again. A run of members whose entries and first bytes lie in blocks
// the read cache holds is recorded in one loop (RecordHeldMembers), which
// answers as those visits would, seeks included.
#include "walker.h"

#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base_name.h"
#include "lib_format.h"
#include "read_cache.h"
#include "record_name.h"
#include "walk_memo.h"

namespace
{

constexpr uint32_t kNameBytes = kMaxRecordName + 1;
constexpr uint32_t kEntryNameBytes = sizeof(LibEntry::name) + 1;

struct ArchiveLevel;

// What an item inherits from the archive that holds it: the prefix of its
// members' names if it turns out to be an archive, the name to record if it
// turns out to be a member. Both are already cut to what a record holds.
// Most items are members, so the prefix, which needs the entry's base name,
// is made only when the item turns out to be an archive.
struct ItemNames {
    const char *prefix;
    uint32_t prefixLength;
    bool prefixCut; // the uncut prefix is longer than a record holds
    const char *fullName;
    uint32_t fullNameLength;
    bool fullNameCut;
    ArchiveLevel *unnamed;      // not null: the prefix is yet to be made from this level's entry
    const ItemNames *enclosing; // ... under the names of the archive that holds it
};

// What a visit hands back to the archive that holds the item.
struct Visited {
    LibHeader probe; // the first 16 bytes at the item
    uint32_t height; // levels of archives in the item, itself included: 0 for a member
};

// Working storage of one visited archive, taken in one piece: the entry
// being visited, the names handed to it, and what its visit found. Kept
// here rather than in locals, the recursion leaves only small frames on the
// host's stack.
struct ArchiveLevel {
    LibEntry entry;
    ItemNames childNames;
    Visited child;
    uint32_t after;                  // the position just after the entry, to seek back to
    uint32_t tallest;                // the greatest height among the entries visited
    uint32_t entryLength;            // of the entry's name, up to the field's size
    char entryName[kEntryNameBytes]; // the name field, with a NUL even when it has none
    char baseName[kEntryNameBytes];
    char prefix[kNameBytes];
    char fullName[kNameBytes];
};

struct Walk {
    ReadCache *file;
    MemberRoom *members; // where the members are recorded, in the cache's own form
    uint32_t maxRecords;
    uint32_t found;
    uint32_t cutNames; // recorded names cut short so far
    bool reuse;
    WalkMemo memo;
    uint32_t outermostCount;         // the entries of the outermost archive, as its header says
    uint32_t chain[kMaxNesting + 1]; // header positions of the enclosing archives
    Visited root;
    char copiedName[kNameBytes]; // a name written again under another prefix
};

Failure VisitItem(Walk *walk, uint32_t base, const LibEntry *entry, ItemNames *names,
                  uint32_t depth, Visited *visited);

// The entry's name as a string, made only where it is needed: for a cut
// name, and for the prefix of an archive.
void CopyEntryName(ArchiveLevel *level)
{
    memcpy(level->entryName, level->entry.name, sizeof level->entry.name);
    level->entryName[level->entryLength] = 0;
}

// The length of an entry's name, up to the field's size when it has no
// NUL; `name` starts a whole entry. A walk measures every member's name:
// where the processor compares 16 bytes at once, the field is three such
// looks (the last one's bytes past the field, the entry's integers, are
// masked off). Otherwise four bytes are looked at a time: the first byte
// of zero among them is the lowest whose top bit the expression leaves set.
inline uint32_t EntryNameLength(const char *name)
{
#if defined(__SSE2__)
    static_assert(sizeof(LibEntry::name) > 32 && sizeof(LibEntry) >= 48,
                  "three looks, in the entry");
    const __m128i zero = _mm_setzero_si128();
    uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(name)), zero)));
    if (low != 0) {
        return static_cast<uint32_t>(__builtin_ctz(low));
    }
    uint64_t high = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(name + 16)), zero)));
    high |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(name + 32)), zero)))
            << 16;
    high &= (uint64_t(1) << (sizeof(LibEntry::name) - 16)) - 1;
    return high != 0 ? 16 + static_cast<uint32_t>(__builtin_ctzll(high))
                     : static_cast<uint32_t>(sizeof(LibEntry::name));
#else
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
    static_assert(sizeof(LibEntry::name) % 4 == 0, "the field is whole words");
    for (uint32_t at = 0; at < sizeof(LibEntry::name); at += 4) {
        uint32_t word;
        memcpy(&word, name + at, sizeof word);
        uint32_t zeros = (word - 0x01010101u) & ~word & 0x80808080u;
        if (zeros != 0) {
            return at + static_cast<uint32_t>(__builtin_ctz(zeros)) / 8;
        }
    }
    return sizeof(LibEntry::name);
#endif
}

// The names handed to the entry in `level`.
void NameEntry(const ItemNames *names, ArchiveLevel *level, ItemNames *child)
{
    if (names->prefixCut) {
        // Every name below a cut prefix is longer still, so each is cut to
        // the same bytes: the cut prefix itself.
        *child = {names->prefix,
                  names->prefixLength,
                  true,
                  names->prefix,
                  names->prefixLength,
                  true,
                  nullptr,
                  nullptr};
        return;
    }
    // The name's length is taken from the entry itself: a scan of a copy
    // just written would stall on the stores still under way, for every
    // member.
    uint32_t length = EntryNameLength(level->entry.name);
    level->entryLength = length;

    // The prefix stands in front of every entry's name of this level: it
    // was put there once, when the level was entered (VisitArchive).
    if (names->prefixLength + sizeof level->entry <= kNameBytes) {
        // The whole field fits after the prefix, so no cut can fall in it:
        // the whole entry is copied in one move of its fixed size, which
        // brings the NUL of a name shorter than the field along. The name
        // is read back in moves of the same size and place soon after
        // (AddMember): a byte written apart would stall them.
        static_assert(offsetof(LibEntry, name) == 0, "the entry starts with its name");
        memcpy(level->fullName + names->prefixLength, &level->entry, sizeof level->entry);
        if (length == sizeof level->entry.name) {
            level->fullName[names->prefixLength + length] = 0;
        }
        child->fullNameLength = names->prefixLength + length;
        child->fullNameCut = false;
    } else {
        CopyEntryName(level);
        child->fullNameLength = AppendNameOfLength(level->fullName, names->prefixLength,
                                                   level->entryName, length, &child->fullNameCut);
    }
    child->fullName = level->fullName;
    child->unnamed = level;
    child->enclosing = names;
}

// Makes the prefix of an item that turned out to be an archive: the
// enclosing prefix and the base name of the entry that leads to it.
void NamePrefix(ItemNames *names)
{
    ArchiveLevel *level = names->unnamed;
    const ItemNames *enclosing = names->enclosing;
    names->unnamed = nullptr;
    CopyEntryName(level);
    BaseName(level->entryName, level->baseName, sizeof level->baseName);
    memcpy(level->prefix, enclosing->prefix, enclosing->prefixLength);
    names->prefixLength =
        AppendName(level->prefix, enclosing->prefixLength, level->baseName, &names->prefixCut);
    names->prefix = level->prefix;
}

// The first room for entries: a listing of a few hundred members takes one
// piece of storage; a larger one doubles it as it goes.
constexpr uint32_t kFirstEntries = 1024;

// An archive of few entries that nests others may still hold many members:
// at most one for every entry the file has room for, as long as no nested
// archive is shared. Its room is taken at the file's size, up to this many
// entries (12 bytes each, and 16 of names), beyond which it grows.
constexpr uint32_t kMostFirstEntries = 262144;

// Bytes of a typical name, with its NUL.
constexpr uint32_t kNameGuess = 16;

// The first room for names, when there is no block.
constexpr uint32_t kFirstNames = 4096;

// Names of up to this many bytes, with the NUL, are copied in one fixed move.
constexpr uint32_t kShortName = 48;

// Makes room for entry `index`, doubling the entries when they are full.
Failure RoomForEntry(MemberRoom *room, uint32_t index)
{
    if (index < room->capacity) {
        return Failure::kNone;
    }
    uint64_t grown =
        room->capacity < kFirstEntries ? kFirstEntries : static_cast<uint64_t>(room->capacity) * 2;
    if (grown * sizeof(MemberEntry) > 0xFFFFFFFFu) {
        return Failure::kOutOfStorage;
    }
    MemberEntry *entries = static_cast<MemberEntry *>(
        AllocateStorage(static_cast<size_t>(grown) * sizeof(MemberEntry)));
    if (entries == nullptr) {
        return Failure::kOutOfStorage;
    }
    if (index != 0) {
        memcpy(entries, room->entries, static_cast<size_t>(index) * sizeof(MemberEntry));
    }
    if (!room->entriesInBlock) {
        FreeStorage(room->entries);
    }
    room->entriesInBlock = false;
    room->entries = entries;
    room->capacity = static_cast<uint32_t>(grown);
    return Failure::kNone;
}

// An outermost archive of this many entries or fewer is as likely to nest
// others as to be flat; a larger one is most likely flat, and is taken at
// its word.
constexpr uint32_t kFewestCounted = 64;

// The table's block is taken at the first member, from what the outermost
// archive's header said, so that the walk writes the members where the
// table keeps them and nothing is moved after; an archive without members
// takes none. A flat archive of many entries has as many members: the
// block holds that many entries. One of few entries may nest others that
// hold any number: its block holds as many entries as the file has room
// for, up to kMostFirstEntries (every member takes an entry of 48 bytes
// after the header, unless nested archives are shared), where pages that
// no member reaches are never touched and cost no memory. Either way the
// names get a guess of room after the entries, and start right after
// them: the entries or the names that outgrow their room move to storage,
// and into a block of their exact size at the end. Nothing is taken when
// the file's length is unknown (`fileSize` 0). Fails with the block's
// failures: the table needs the block whatever the walk finds.
Failure ReserveRoom(MemberRoom *room, uint32_t count, uint32_t fileSize)
{
    if (fileSize < sizeof(LibHeader) || room->capacity != 0 || count == 0) {
        return Failure::kNone;
    }
    uint32_t entriesInFile = (fileSize - sizeof(LibHeader)) / sizeof(LibEntry);
    uint32_t entries = count;
    if (count <= kFewestCounted || count > entriesInFile) {
        entries = entriesInFile < kMostFirstEntries ? entriesInFile : kMostFirstEntries;
    }
    if (entries == 0) {
        return Failure::kNone;
    }
    uint32_t entryBytes = entries * static_cast<uint32_t>(sizeof(MemberEntry));
    room->block = NewBlock(entryBytes + entries * kNameGuess, false);
    if (room->block == nullptr) {
        return Failure::kRecordBlockNotAllocated;
    }
    unsigned char *address = static_cast<unsigned char *>(LockBlock(room->block));
    if (address == nullptr) {
        return Failure::kRecordBlockNotLocked;
    }
    room->entries = reinterpret_cast<MemberEntry *>(address);
    room->capacity = entries;
    room->entriesInRoom = entries;
    room->entriesInBlock = true;
    room->names = reinterpret_cast<char *>(address + entryBytes);
    room->nameRoom = entries * kNameGuess;
    room->namesInBlock = true;
    return Failure::kNone;
}

// Appends a member to the room, growing its entries and names when they
// are full.
Failure AddMember(MemberRoom *room, uint32_t index, uint32_t position, uint32_t size,
                  const char *name, uint32_t nameLength)
{
    Failure failure = RoomForEntry(room, index);
    if (failure != Failure::kNone) {
        return failure;
    }
    uint32_t length = nameLength + 1;
    if (room->nameRoom - room->nameBytes < length) {
        uint64_t grown =
            room->nameRoom < kFirstNames ? kFirstNames : static_cast<uint64_t>(room->nameRoom) * 2;
        if (grown > 0xFFFFFFFFu) {
            return Failure::kOutOfStorage;
        }
        char *names = static_cast<char *>(AllocateStorage(static_cast<size_t>(grown)));
        if (names == nullptr) {
            return Failure::kOutOfStorage;
        }
        if (room->nameBytes != 0) {
            memcpy(names, room->names, room->nameBytes);
        }
        if (!room->namesInBlock) {
            FreeStorage(room->names);
        }
        room->namesInBlock = false;
        room->names = names;
        room->nameRoom = static_cast<uint32_t>(grown);
    }
    // Most names are short: where the room allows, a fixed 48 bytes are
    // copied (a few wide moves rather than a copy of varying length, for
    // every member); the bytes past the name are room the next name
    // takes. Every name handed here lies in a buffer of kNameBytes.
    static_assert(kShortName <= kNameBytes, "a short copy stays within the name's buffer");
    if (length <= kShortName && room->nameRoom - room->nameBytes >= kShortName) {
        memcpy(room->names + room->nameBytes, name, kShortName);
    } else {
        memcpy(room->names + room->nameBytes, name, length);
    }
    room->entries[index] = {position, size, room->nameBytes};
    room->nameBytes += length;
    return Failure::kNone;
}

Failure RecordMember(Walk *walk, uint32_t position, uint32_t size, const ItemNames *names)
{
    if (walk->found >= walk->maxRecords) {
        return Failure::kTooManyMembers;
    }
    if (walk->found == 0) {
        Failure reserved = ReserveRoom(walk->members, walk->outermostCount, walk->file->size);
        if (reserved != Failure::kNone) {
            return reserved;
        }
    }
    Failure failure = AddMember(walk->members, walk->found, position, size, names->fullName,
                                names->fullNameLength);
    if (failure != Failure::kNone) {
        return failure;
    }
    walk->cutNames += names->fullNameCut ? 1 : 0;
    ++walk->found;
    return Failure::kNone;
}

// Writes again the records that an earlier visit of the same archive wrote,
// under this visit's prefix: the part of each name after the earlier prefix
// is the same, and the whole is cut by the same rule.
Failure CopyRecords(Walk *walk, const WalkedArchive *walked, const ItemNames *names)
{
    for (uint32_t i = 0; i < walked->records; ++i) {
        bool cut = names->prefixCut;
        // The earlier name is copied out first: adding this one may move
        // the names.
        MemberRoom *room = walk->members;
        const MemberEntry *from = &room->entries[walked->firstRecord + i];
        memcpy(walk->copiedName, names->prefix, names->prefixLength);
        uint32_t length = names->prefixLength;
        if (cut) {
            walk->copiedName[names->prefixLength] = 0;
        } else {
            length = AppendName(walk->copiedName, names->prefixLength,
                                room->names + from->name + walked->prefixLength, &cut);
        }
        Failure failure =
            AddMember(room, walk->found, from->position, from->size, walk->copiedName, length);
        if (failure != Failure::kNone) {
            return failure;
        }
        if (cut) {
            ++walk->cutNames;
        }
        ++walk->found;
    }
    return Failure::kNone;
}

// Answers the visit of an archive from an earlier, complete visit of the
// same header, when that gives exactly what walking it again would. The
// earlier visit succeeded, so walking again reads the same bytes and
// succeeds again under any enclosing chain: a cycle through an archive that
// encloses this visit but not the earlier one would have led from this
// header back to itself, and failed the earlier visit. Only the depth and
// the running count can make the second walk fail. True when the visit is
// answered, with its outcome in `*outcome`; false when the archive is to be
// walked for real.
bool ReuseArchive(Walk *walk, uint32_t position, const ItemNames *names, uint32_t depth,
                  Visited *visited, Failure *outcome)
{
    const WalkedArchive *walked = FindWalkedArchive(&walk->memo, position);
    if (walked == nullptr) {
        return false;
    }
    // Deeper here than before, its deepest archive may now lie beyond the
    // limit: walk it for real, so that the walk fails where the plain walk
    // fails (which may also be a count beyond the limit, found first).
    if (depth + walked->height > kMaxNesting + 1) {
        return false;
    }
    // Names cut short in the earlier visit have lost the bytes that this
    // visit's names may need; under a cut prefix no earlier bytes are needed.
    if (walked->records != 0 && !walked->namesWhole && !names->prefixCut) {
        return false;
    }
    visited->height = walked->height;
    // The plain walk would record the same members one by one and stop at
    // the limit somewhere among them.
    if (walked->records > walk->maxRecords - walk->found) {
        *outcome = Failure::kTooManyMembers;
        return true;
    }
    *outcome = CopyRecords(walk, walked, names);
    return true;
}

// Kept out of VisitArchive so that its record takes no room in the frames
// of the recursion.
__attribute__((noinline)) void RememberArchive(Walk *walk, uint32_t position, uint32_t height,
                                               uint32_t firstRecord, uint32_t cutNames,
                                               const ItemNames *names)
{
    WalkedArchive walked;
    walked.position = position;
    walked.records = walk->found - firstRecord;
    walked.height = height;
    walked.firstRecord = firstRecord;
    walked.prefixLength = names->prefixLength;
    walked.namesWhole = !names->prefixCut && walk->cutNames == cutNames;
    walked.used = true;
    RememberWalkedArchive(&walk->memo, &walked);
}

// Most entries of a directory lead to members whose first bytes lie in
// blocks the read cache already holds. For a run of them the walk of a
// directory load is done here, in one loop over the held bytes: each entry
// and each item's first 16 bytes are looked at where they lie, and each
// member goes straight into the room, with none of the seeks, tells and
// copies that a visit makes. The run ends, with the entry that ends it left
// to a visit of its own, at the first entry that such a visit could answer
// in any other way: an item that is an archive, bytes not held, a name that
// could be cut, a room that would have to grow, the limit of records. So
// the walk finds, records and fails exactly as visit by visit, and asks the
// system for nothing more or less. Returns the entries recorded, at most
// `remaining`; the cursor stands after the last.
__attribute__((noinline)) uint32_t RecordHeldMembers(Walk *walk, uint32_t base, uint32_t remaining,
                                                     const ItemNames *names,
                                                     const ArchiveLevel *level)
{
    MemberRoom *room = walk->members;
    ReadCache *file = walk->file;
    // Under a prefix that leaves room for the whole name field no name can
    // be cut (NameEntry), nor copied past its buffer.
    if (names->prefixCut || names->prefixLength + sizeof(LibEntry) > kNameBytes) {
        return 0;
    }
    uint32_t entryLength = 0;
    const unsigned char *entryBlock = HeldBytes(file, file->cursor / kCacheBlock, &entryLength);
    uint32_t within = file->cursor % kCacheBlock;
    if (entryBlock == nullptr || within > entryLength) {
        return 0;
    }
    // Bounded by the entries left in the block, in the archive, in the
    // room and below the limit of records: none of them fails or grows.
    uint32_t run = (entryLength - within) / sizeof(LibEntry);
    run = run < remaining ? run : remaining;
    uint32_t entriesLeft = room->capacity > walk->found ? room->capacity - walk->found : 0;
    run = run < entriesLeft ? run : entriesLeft;
    uint32_t recordsLeft = walk->maxRecords > walk->found ? walk->maxRecords - walk->found : 0;
    run = run < recordsLeft ? run : recordsLeft;

    // The block of the items' first bytes, as the last look found it: an
    // item's first 16 bytes lie in it when the item starts at most
    // `probeLast` bytes into it.
    const unsigned char *probeBlock = nullptr;
    uint32_t probeStart = 0;
    uint32_t probeLast = 0;
    // The room is kept in locals while the names are written: a store of
    // name bytes could otherwise be any of its fields, to be read again.
    const uint32_t prefixLength = names->prefixLength;
    char *const roomNames = room->names;
    uint32_t nameBytes = room->nameBytes;
    // The last place a name can start with its moves' bytes in the room.
    const uint32_t nameMoves = prefixLength + static_cast<uint32_t>(sizeof(LibEntry));
    if (room->nameRoom < nameMoves) {
        return 0;
    }
    const uint32_t nameLast = room->nameRoom - nameMoves;
    const uint32_t first = walk->found;
    MemberEntry *into = room->entries + first;
    uint32_t done = 0;
    for (; done < run; ++done) {
        const unsigned char *entry = entryBlock + within + done * sizeof(LibEntry);
        uint32_t offset;
        memcpy(&offset, entry + offsetof(LibEntry, offset), sizeof offset);
        uint32_t position = base + offset;
        // A held block lies below the seek's limit, so a position within
        // it is one that the seek takes.
        if (probeBlock == nullptr || position - probeStart > probeLast) {
            uint32_t block = position / kCacheBlock;
            uint32_t probeLength = 0;
            probeBlock = HeldBytes(file, block, &probeLength);
            probeStart = block * kCacheBlock;
            if (probeBlock == nullptr || probeLength < sizeof(LibHeader)) {
                break;
            }
            probeLast = probeLength - sizeof(LibHeader);
            if (position - probeStart > probeLast) {
                break;
            }
        }
        if (IsLibSignature(probeBlock + (position - probeStart))) {
            break;
        }
        // Two moves of a fixed size, as AddMember makes them, where the
        // room has the bytes; the bytes past the name are room the next
        // name takes. The prefix stands at the front of the level's
        // buffer of names (VisitArchive).
        if (nameBytes > nameLast) {
            break;
        }
        uint32_t nameLength = EntryNameLength(reinterpret_cast<const char *>(entry));
        char *name = roomNames + nameBytes;
        if (prefixLength > kShortName) {
            memcpy(name, level->fullName, prefixLength);
        } else if (prefixLength != 0) {
            memcpy(name, level->fullName, kShortName);
        }
        memcpy(name + prefixLength, entry, sizeof(LibEntry));
        name[prefixLength + nameLength] = 0;
        uint32_t size;
        memcpy(&size, entry + offsetof(LibEntry, size), sizeof size);
        *into++ = {position, size, nameBytes};
        nameBytes += prefixLength + nameLength + 1;
    }
    room->nameBytes = nameBytes;
    walk->found = first + done;
    file->cursor += done * sizeof(LibEntry);
    return done;
}

// Visits each entry of `level` in turn. The level's storage is released by
// the caller on every way out.
Failure VisitEntries(Walk *walk, uint32_t position, uint32_t count, ItemNames *names,
                     uint32_t depth, ArchiveLevel *level)
{
    for (uint32_t i = 0; i < count; ++i) {
        i += RecordHeldMembers(walk, position, count - i, names, level);
        if (i == count) {
            break;
        }
        // Each entry is read from where the file stands: right after the
        // header, or right after the previous entry once its visit has
        // sought back. A count larger than the entries present reads on
        // into whatever follows, up to the end of the file.
        Failure failure = Failure::kNone;
        if (!ReadHeldBlock(walk->file, &level->entry, sizeof level->entry)) {
            failure = ReadCached(walk->file, &level->entry, sizeof level->entry);
        }
        if (failure != Failure::kNone) {
            return failure;
        }
        NameEntry(names, level, &level->childNames);
        if (!TellCached(walk->file, &level->after)) {
            return Failure::kSeekRefused;
        }
        failure =
            VisitItem(walk, position, &level->entry, &level->childNames, depth + 1, &level->child);
        if (failure != Failure::kNone) {
            return failure;
        }
        if (level->child.height > level->tallest) {
            level->tallest = level->child.height;
        }
        if (!SeekCached(walk->file, level->after)) {
            return Failure::kSeekRefused;
        }
    }
    return Failure::kNone;
}

Failure VisitArchive(Walk *walk, uint32_t position, ItemNames *names, uint32_t depth,
                     Visited *visited)
{
    if (names->unnamed != nullptr) {
        NamePrefix(names);
    }
    // Bounded nesting keeps a hostile chain of headers from exhausting the
    // stack of the host's thread.
    if (depth > kMaxNesting) {
        return Failure::kTooDeep;
    }
    // A header that encloses itself would nest without end. Only the
    // enclosing chain counts: two entries may share one nested archive.
    for (uint32_t i = 0; i < depth; ++i) {
        if (walk->chain[i] == position) {
            return Failure::kCycle;
        }
    }
    Failure reused = Failure::kNone;
    if (walk->reuse && ReuseArchive(walk, position, names, depth, visited, &reused)) {
        return reused;
    }
    uint32_t count = visited->probe.count;
    uint32_t firstRecord = walk->found;
    uint32_t cutNames = walk->cutNames;
    walk->chain[depth] = position;
    visited->height = 1;
    if (depth == 0) {
        walk->outermostCount = count;
    }
    if (count != 0) {
        ArchiveLevel *level = static_cast<ArchiveLevel *>(AllocateStorage(sizeof(ArchiveLevel)));
        if (level == nullptr) {
            return Failure::kOutOfStorage;
        }
        level->tallest = 0;
        if (!names->prefixCut) {
            memcpy(level->fullName, names->prefix, names->prefixLength);
        }
        Failure failure = VisitEntries(walk, position, count, names, depth, level);
        visited->height = level->tallest + 1;
        FreeStorage(level);
        if (failure != Failure::kNone) {
            return failure;
        }
    }
    if (walk->reuse) {
        RememberArchive(walk, position, visited->height, firstRecord, cutNames, names);
    }
    return Failure::kNone;
}

Failure VisitItem(Walk *walk, uint32_t base, const LibEntry *entry, ItemNames *names,
                  uint32_t depth, Visited *visited)
{
    // Positions are 32-bit sums that wrap, like those in the records; the
    // seek refuses 2^31 and beyond.
    uint32_t position = base + entry->offset;
    if (!SeekCached(walk->file, position)) {
        return Failure::kSeekRefused;
    }
    // The probe reads a whole header even for a member of 3 bytes, because
    // a nested header needs all 16: a member that starts fewer than 16 bytes
    // before the end of the file fails the walk, whatever its size.
    Failure failure = Failure::kNone;
    if (!ReadHeldBlock(walk->file, &visited->probe, sizeof visited->probe)) {
        failure = ProbeCached(walk->file, &visited->probe, sizeof visited->probe,
                              depth > 0 && entry->size >= kCacheBlock);
    }
    if (failure != Failure::kNone) {
        return failure;
    }
    if (IsLibSignature(visited->probe.signature)) {
        return VisitArchive(walk, position, names, depth, visited);
    }
    // A file that does not begin with the signature is no archive at all.
    if (depth == 0) {
        return Failure::kNotAnArchive;
    }
    visited->height = 0;
    return RecordMember(walk, position, entry->size, names);
}

} // namespace

Failure WalkArchiveInto(ReadCache *reads, MemberRoom *room, uint32_t *found,
                        const WalkOptions *options)
{
    Walk walk;
    walk.file = reads;
    walk.members = room;
    walk.maxRecords = options->maxRecords;
    walk.found = 0;
    walk.outermostCount = 0;
    walk.cutNames = 0;
    walk.reuse = options->reuse;
    walk.memo = {nullptr, 0, 0, false};

    // The outermost archive is the item of a root entry at offset 0 from
    // byte 0 of the file, and its members' names start empty.
    LibEntry root;
    memset(&root, 0, sizeof root);
    ItemNames names = {"", 0, false, "", 0, false, nullptr, nullptr};
    Failure failure = VisitItem(&walk, 0, &root, &names, 0, &walk.root);
    ForgetWalkedArchives(&walk.memo);
    *found = walk.found;
    return failure;
}
