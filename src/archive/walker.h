// Turns a LIB archive file, with every archive nested inside it, into one
// flat, ordered list of member records.
#pragma once

#include <stdint.h>

#include "failure.h"
#include "file_info.h"
#include "member_table.h"
#include "platform.h"
#include "read_cache.h"

// Nesting deeper than this fails the walk, so that a hostile chain of
// headers cannot exhaust the host thread's stack. The outermost archive is
// at level 0; an archive at level kMaxNesting may still hold members.
constexpr uint32_t kMaxNesting = 64;

// The largest record count whose listing, with its end record, still has a
// byte size that fits in 32 bits.
constexpr uint32_t kMaxRecords = 0xFFFFFFFFu / sizeof(fileInfo) - 1;

// How the walk goes about its work. A directory load reuses what it found
// in nested archives already walked, stops at kMaxRecords and reads
// through the read cache (kLoadWalk); tests switch reuse and the cache off
// to compare with the plain walk, and lower the limit to reach it.
struct WalkOptions {
    bool reuse;
    uint32_t maxRecords; // the walk fails with kTooManyMembers beyond it
    bool readCache;      // seeks and reads served from blocks of the file held in memory
};

constexpr WalkOptions kLoadWalk = {true, kMaxRecords, true};

// Where the walk of a directory load writes the directory in the cache's
// own form: entries and their names, as the members come, so that one walk
// finds the members and records them. They start in a movable block,
// locked, taken at the first member as the outermost archive's header
// says (at its count, or at the file's bound for an archive of few
// entries; walker.cpp): while the members and their names fit, the block
// is the member table as it stands, its names starting after
// `entriesInRoom` entries. What outgrows the block, or
// finds none (a file of unknown length), grows in working storage
// (AllocateStorage). The caller gives back `entries` and `names` where they
// are storage, and `block`, on every way out.
struct MemberRoom {
    MemberEntry *entries;   // null until the first member
    uint32_t capacity;      // the entries held at `entries`
    char *names;            // null until the first name
    uint32_t nameBytes;     // the bytes of names written
    uint32_t nameRoom;      // the bytes held at `names`
    MovableBlock block;     // the block taken at the first member, or null
    bool entriesInBlock;    // `entries` lie at the start of `block`
    bool namesInBlock;      // `names` lie in `block`, right after the room of entries taken with it
    uint32_t entriesInRoom; // the room of entries taken with the block
};

constexpr MemberRoom kEmptyMemberRoom = {nullptr, 0, nullptr, 0, 0, nullptr, false, false, 0};

// The one walk of a directory load: the archive that starts at byte 0 of
// the file behind `reads`, into `room`; `*found` receives the number of
// members recorded. The first failure ends the walk, and its reason is the
// answer: kNotAnArchive when the file does not begin with the LIB
// signature, kTooManyMembers beyond `options->maxRecords` (at the member
// that goes beyond), kOutOfStorage when the entries or the names find no
// room to grow, kRecordBlockNotAllocated or kRecordBlockNotLocked when the
// block taken at the first member is refused, and the reasons of the
// file and the nesting.
Failure WalkArchiveInto(ReadCache *reads, MemberRoom *room, uint32_t *found,
                        const WalkOptions *options);
