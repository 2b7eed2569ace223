// The read cache answers every seek, tell and read exactly as the file
// does: across block boundaries, at and beyond the end, at the positions a
// signed 32-bit seek cannot reach, and when more blocks are read than the
// cache holds.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "platform_hook.h"
#include "read_cache.h"
#include "walk_harness.h"

namespace
{

// What the walk makes of a read straight from the file.
Failure AsWalkFailure(ReadResult read)
{
    return read == ReadResult::kWhole     ? Failure::kNone
           : read == ReadResult::kRefused ? Failure::kReadRefused
                                          : Failure::kPastTheEnd;
}

struct Step {
    const char *name;
    bool seek; // a seek to `position`, else a read of `count` bytes
    uint32_t position;
    uint32_t count;
};

// Runs the same steps on the file directly and through the cache; every
// answer, every byte read and every told position must agree.
void ExpectSameAnswers(const libwriter::Bytes &bytes, const std::vector<Step> &steps)
{
    harness::ScratchArchive direct(bytes);
    harness::ScratchArchive cached(bytes);
    ASSERT_TRUE(direct.opened && cached.opened);
    ReadCache cache;
    ASSERT_EQ(OpenReadCache(&cache, &cached.file, true), Failure::kNone);
    ASSERT_NE(cache.blocks, nullptr) << "the cache is in use";
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.seek) {
            EXPECT_EQ(SeekCached(&cache, step.position),
                      SeekArchiveFile(&direct.file, step.position));
        } else {
            std::vector<unsigned char> fromFile(step.count, 0xEE);
            std::vector<unsigned char> fromCache(step.count, 0xEE);
            Failure fileRead =
                AsWalkFailure(ReadArchiveFile(&direct.file, fromFile.data(), step.count));
            EXPECT_EQ(ReadCached(&cache, fromCache.data(), step.count), fileRead);
            if (fileRead == Failure::kNone) {
                EXPECT_EQ(fromCache, fromFile);
            }
        }
        uint32_t toldFile = 0;
        uint32_t toldCache = 0;
        bool fileTold = TellArchiveFile(&direct.file, &toldFile);
        EXPECT_EQ(TellCached(&cache, &toldCache), fileTold);
        // After a read that ran short the file stands wherever the system
        // left it; the walk fails there and never asks.
        if (fileTold && step.seek) {
            EXPECT_EQ(toldCache, toldFile);
        }
    }
    CloseReadCache(&cache);
}

libwriter::Bytes Pattern(size_t size)
{
    libwriter::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    }
    return bytes;
}

TEST(ReadCache, AnswersAsTheFileAcrossBlocksAndAtTheEnd)
{
    const uint32_t size = 3 * kCacheBlock + 100;
    ExpectSameAnswers(Pattern(size), {
                                         {"start", true, 0, 0},
                                         {"header", false, 0, 16},
                                         {"entry after it", false, 0, 48},
                                         {"to a block's last bytes", true, kCacheBlock - 10, 0},
                                         {"read across the boundary", false, 0, 48},
                                         {"sequential on", false, 0, 48},
                                         {"back to the start", true, 0, 0},
                                         {"read of two blocks", false, 0, 2 * kCacheBlock + 7},
                                         {"to the last 16 bytes", true, size - 16, 0},
                                         {"read ending at the end", false, 0, 16},
                                         {"to 10 bytes before the end", true, size - 10, 0},
                                         {"read past the end", false, 0, 16},
                                         {"beyond the end", true, size + 5000, 0},
                                         {"read beyond the end", false, 0, 16},
                                         {"highest reachable", true, 0x7FFFFFFFu, 0},
                                         {"first unreachable", true, 0x80000000u, 0},
                                         {"last position", true, 0xFFFFFFFFu, 0},
                                     });
}

TEST(ReadCache, AnswersAsTheFileWhenBlocksOutnumberItsSlots)
{
    // More blocks than slots: blocks that share a slot push each other out.
    // One block more than the slots is the first file whose slots are
    // shared; every block of it, the last included, is read in turn.
    for (uint32_t blocks : {kCacheSlots + 1, kCacheSlots + 7}) {
        SCOPED_TRACE(testing::Message() << blocks << " blocks");
        std::vector<Step> steps;
        for (uint32_t round = 0; round < 3; ++round) {
            for (uint32_t i = 0; i < blocks; ++i) {
                uint32_t block = (i * 5 + round) % blocks;
                steps.push_back({"seek", true, block * kCacheBlock + 4000, 0});
                steps.push_back({"read", false, 0, 200});
            }
        }
        ExpectSameAnswers(Pattern(blocks * kCacheBlock), steps);
    }
}

// The system reads that `work` makes.
template <typename Work> uint32_t ReadsOf(Work work)
{
    FailPlatformCall(0, Bits(PlatformCall::kRead));
    work();
    uint32_t reads = PlatformCallsMade();
    FailPlatformCall(0);
    return reads;
}

TEST(ReadCache, AFileOfAtMostItsSlotsIsReadOnceWhateverTheOrder)
{
    // A walk that comes back to blocks it read (the entries of an archive
    // after a nested one's, the looks at items shared by many entries)
    // reads nothing again: here a second pass over every block.
    const uint32_t blocks = kCacheSlots - 1;
    harness::ScratchArchive archive(Pattern(blocks * kCacheBlock));
    ASSERT_TRUE(archive.opened);
    ReadCache cache;
    ASSERT_EQ(OpenReadCache(&cache, &archive.file, true), Failure::kNone);
    unsigned char bytes[48];
    for (uint32_t walk = 0; walk < 2; ++walk) {
        uint32_t reads = ReadsOf([&] {
            for (uint32_t block = 0; block < blocks; ++block) {
                uint32_t at = ((block * 7) % blocks) * kCacheBlock + 100;
                ASSERT_TRUE(SeekCached(&cache, at));
                ASSERT_EQ(block % 2 == 0 ? ReadCached(&cache, bytes, sizeof bytes)
                                         : ProbeCached(&cache, bytes, 16, true),
                          Failure::kNone);
            }
        });
        EXPECT_EQ(reads, walk == 0 ? blocks : 0u) << "walk " << walk;
    }
    CloseReadCache(&cache);
}

// Archives as the benchmark lists them: members of `size` bytes named
// PIC000000.BMP onwards, or 20 archives of 50 archives of 100 members.
libwriter::Bytes Flat(uint32_t count, uint32_t size)
{
    std::vector<libwriter::Member> members(count);
    char name[32];
    for (uint32_t i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "PIC%06u.BMP", i);
        members[i] = {name, libwriter::Bytes(size, static_cast<unsigned char>('a' + i % 26))};
    }
    return libwriter::Pack(members);
}

libwriter::Bytes Nested()
{
    std::vector<libwriter::Member> sets;
    char name[32];
    for (uint32_t set = 0; set < 20; ++set) {
        std::vector<libwriter::Member> rolls;
        for (uint32_t roll = 0; roll < 50; ++roll) {
            std::vector<libwriter::Member> pictures;
            for (uint32_t picture = 0; picture < 100; ++picture) {
                snprintf(name, sizeof name, "PIC%03u.BMP", picture);
                pictures.push_back({name, libwriter::Bytes(32, 'p')});
            }
            snprintf(name, sizeof name, "ROLL%02u.LIB", roll);
            rolls.push_back({name, libwriter::Pack(pictures)});
        }
        snprintf(name, sizeof name, "SET%02u.LIB", set);
        sets.push_back({name, libwriter::Pack(rolls)});
    }
    return libwriter::Pack(sets);
}

// What the cache is for: a cold load reads each block of the directory and
// of the items' first bytes once. Blocks spread over slots where they push
// out the blocks the walk comes back to (the entries after each item's
// look, an archive's entries after a nested one's) would read the same
// blocks again and again, tens of thousands of times at 100,000 members.
TEST(ReadCache, AColdLoadReadsEachBlockOnce)
{
    const struct {
        const char *name;
        libwriter::Bytes file;
        uint32_t members;
        uint32_t reads;
    } rows[] = {
        {"flat, 1,000 members of 32 bytes", Flat(1000, 32), 1000, 2},
        {"flat, 100,000 members of 32 bytes", Flat(100000, 32), 100000, 124},
        {"nested, 100,000 members", Nested(), 100000, 157},
        {"flat, 5,000 members of 4 KiB", Flat(5000, 4096), 5000, 319},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        harness::ScratchArchive archive(row.file);
        ASSERT_TRUE(archive.opened);
        harness::Walked walked;
        uint32_t reads = ReadsOf([&] { walked = harness::Load(&archive.file, harness::kReusing); });
        ASSERT_EQ(walked.failure, Failure::kNone);
        EXPECT_EQ(walked.found, row.members);
        EXPECT_EQ(reads, row.reads)
            << "of a file of " << (row.file.size() + kCacheBlock - 1) / kCacheBlock << " blocks";
    }
}

TEST(ReadCache, LooksAtLargeItemsReadTheirBytesAloneOnceAndKeepTheEntries)
{
    // More blocks than slots. The entries lie in block 0; each item is
    // larger than a block and lies where its block shares a slot with the
    // entries' block, had all slots been one pool.
    const uint32_t size = (2 * kCacheSlots + 2) * kCacheBlock;
    harness::ScratchArchive direct(Pattern(size));
    harness::ScratchArchive cached(Pattern(size));
    ASSERT_TRUE(direct.opened && cached.opened);
    ReadCache cache;
    ASSERT_EQ(OpenReadCache(&cache, &cached.file, true), Failure::kNone);
    ASSERT_FALSE(cache.slotPerBlock);
    const uint32_t items[] = {kCacheSlots * kCacheBlock, 2 * kCacheSlots * kCacheBlock + 9,
                              kCacheSlots / 2 * kCacheBlock + kCacheBlock - 8};
    uint32_t entryReads = 0;
    uint32_t probeReads = 0;
    for (uint32_t round = 0; round < 2; ++round) {
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("item " + std::to_string(i) + ", round " + std::to_string(round));
            unsigned char entry[48], fromFile[48];
            ASSERT_TRUE(SeekCached(&cache, 16 + 48 * i));
            entryReads +=
                ReadsOf([&] { ASSERT_EQ(ReadCached(&cache, entry, 48), Failure::kNone); });
            ASSERT_TRUE(SeekArchiveFile(&direct.file, 16 + 48 * i));
            ASSERT_EQ(ReadArchiveFile(&direct.file, fromFile, 48), ReadResult::kWhole);
            EXPECT_EQ(memcmp(entry, fromFile, 48), 0);

            unsigned char probe[16], probeFromFile[16];
            ASSERT_TRUE(SeekCached(&cache, items[i]));
            probeReads +=
                ReadsOf([&] { ASSERT_EQ(ProbeCached(&cache, probe, 16, true), Failure::kNone); });
            ASSERT_TRUE(SeekArchiveFile(&direct.file, items[i]));
            ASSERT_EQ(ReadArchiveFile(&direct.file, probeFromFile, 16), ReadResult::kWhole);
            EXPECT_EQ(memcmp(probe, probeFromFile, 16), 0);
            uint32_t told = 0;
            ASSERT_TRUE(TellCached(&cache, &told));
            EXPECT_EQ(told, items[i] + 16);
        }
    }
    EXPECT_EQ(entryReads, 1u) << "the entries' block stays: no look at an item pushes it out";
    EXPECT_EQ(probeReads, 3u) << "each look reads its 16 bytes alone, once, and loads no block";
    // Past the end, a look answers as the file does.
    unsigned char probe[16];
    ASSERT_TRUE(SeekCached(&cache, size - 10));
    EXPECT_EQ(ProbeCached(&cache, probe, 16, true), Failure::kPastTheEnd);
    CloseReadCache(&cache);
}

// A file that cannot give its bytes from `from` on: a seek there is
// refused, or a read that reaches them is refused or ends before them, as
// the system's calls answer it in place of the table's own entries.
struct DamagedFrom {
    uint32_t from;
    PlatformCall call;
    ReadFailure how;
};
SystemCalls beneathTheDamage;
DamagedFrom damage;

uint32_t SeekToTheDamage(FileHandle file, int32_t distance, SeekOrigin origin)
{
    if (damage.call == PlatformCall::kSeek && origin == kFromStart &&
        static_cast<uint32_t>(distance) >= damage.from) {
        return kSeekRefused;
    }
    return beneathTheDamage.setFilePointer(file, distance, origin);
}

bool ReadToTheDamage(FileHandle file, void *buffer, uint32_t count, uint32_t *got)
{
    uint32_t at = beneathTheDamage.setFilePointer(file, 0, kFromCurrent);
    if (damage.call != PlatformCall::kRead || at == kSeekRefused || at + count <= damage.from) {
        return beneathTheDamage.readFile(file, buffer, count, got);
    }
    if (damage.how == ReadFailure::kRefused) {
        *got = 0;
        return false;
    }
    uint32_t before = at < damage.from ? damage.from - at : 0;
    return beneathTheDamage.readFile(file, buffer, before, got);
}

TEST(ReadCache, AFailingBlockReadFailsTheReadWithTheFilesReason)
{
    // A read across the first two blocks, over a file that fails from the
    // first block on, or from the second after the first has loaded.
    const struct {
        const char *name;
        PlatformCall call;
        ReadFailure how;
        Failure failure;
    } rows[] = {
        {"seek refused", PlatformCall::kSeek, ReadFailure::kRefused, Failure::kSeekRefused},
        {"read refused", PlatformCall::kRead, ReadFailure::kRefused, Failure::kReadRefused},
        {"read short", PlatformCall::kRead, ReadFailure::kShort, Failure::kPastTheEnd},
    };
    unsigned char run = 0;
    for (uint32_t from : {0u, kCacheBlock}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(row.name) +
                         (from == 0 ? ", from the first block" : ", from the second block"));
            // Bytes of their own for each run, unlike any a block the cache
            // held before may still hold.
            libwriter::Bytes bytes = Pattern(2 * kCacheBlock);
            ++run;
            for (unsigned char &byte : bytes) {
                byte ^= run;
            }
            harness::ScratchArchive archive(bytes);
            ASSERT_TRUE(archive.opened);
            ReadCache cache;
            ASSERT_EQ(OpenReadCache(&cache, &archive.file, true), Failure::kNone);
            unsigned char read[48];
            ASSERT_TRUE(SeekCached(&cache, kCacheBlock - 8));
            beneathTheDamage = systemCalls;
            damage = {from, row.call, row.how};
            systemCalls.setFilePointer = SeekToTheDamage;
            systemCalls.readFile = ReadToTheDamage;
            EXPECT_EQ(ReadCached(&cache, read, sizeof read), row.failure);
            systemCalls = beneathTheDamage;
            // Nothing half-loaded is kept: the same read gives the file's
            // bytes once the file answers.
            ASSERT_TRUE(SeekCached(&cache, kCacheBlock - 8));
            EXPECT_EQ(ReadCached(&cache, read, sizeof read), Failure::kNone);
            EXPECT_EQ(memcmp(read, &bytes[kCacheBlock - 8], sizeof read), 0);
            CloseReadCache(&cache);
        }
    }
}

// The cache's blocks are the module's own, kept between loads; a second
// cache open at the same time takes storage for its blocks, and without it
// fails as the walk's storage does. Either answers as the file.
TEST(ReadCache, NoStorageIsTheWalksOutOfStorage)
{
    harness::ScratchArchive archive(Pattern(3 * kCacheBlock));
    ASSERT_TRUE(archive.opened);
    ReadCache first;
    ReadCache second;
    // Without any storage to be had, the kept blocks serve the first.
    RefusePlatformCalls(Bits(PlatformCall::kAllocate));
    ASSERT_EQ(OpenReadCache(&first, &archive.file, true), Failure::kNone)
        << "the kept blocks need no storage";
    EXPECT_NE(first.blocks, nullptr);
    EXPECT_EQ(OpenReadCache(&second, &archive.file, true), Failure::kOutOfStorage);
    RefusePlatformCalls(0);
    EXPECT_EQ(StorageInUse(), 0);
    ASSERT_EQ(OpenReadCache(&second, &archive.file, true), Failure::kNone);
    EXPECT_NE(second.blocks, first.blocks);
    EXPECT_GT(StorageInUse(), 0);
    unsigned char fromFirst[48];
    unsigned char fromSecond[48];
    for (ReadCache *cache : {&first, &second}) {
        ASSERT_TRUE(SeekCached(cache, 2 * kCacheBlock - 20));
        ASSERT_EQ(ReadCached(cache, cache == &first ? fromFirst : fromSecond, 48), Failure::kNone);
    }
    EXPECT_EQ(memcmp(fromFirst, fromSecond, 48), 0);
    CloseReadCache(&second);
    CloseReadCache(&first);
    EXPECT_EQ(StorageInUse(), 0);
    // Given back, the kept blocks serve the next cache, storage or none.
    RefusePlatformCalls(Bits(PlatformCall::kAllocate));
    ASSERT_EQ(OpenReadCache(&first, &archive.file, true), Failure::kNone);
    RefusePlatformCalls(0);
    EXPECT_EQ(StorageInUse(), 0);
    ASSERT_TRUE(SeekCached(&first, 2 * kCacheBlock - 20));
    ASSERT_EQ(ReadCached(&first, fromFirst, 48), Failure::kNone);
    EXPECT_EQ(memcmp(fromFirst, fromSecond, 48), 0);
    CloseReadCache(&first);
    ReadCache cache;
    // Switched off, or for an empty file, it passes every call to the file.
    for (bool enabled : {false, true}) {
        harness::ScratchArchive empty(libwriter::Bytes{});
        ASSERT_TRUE(empty.opened);
        ASSERT_EQ(OpenReadCache(&cache, enabled ? &empty.file : &archive.file, enabled),
                  Failure::kNone);
        EXPECT_EQ(cache.blocks, nullptr);
        CloseReadCache(&cache);
    }
}

} // namespace
