// Reuse of nested archives already walked must change nothing but the
// work: over archives full of shared nested archives, failing ones included
// (cut short, cyclic, too deep, too many members), the walk with reuse and
// the walk without it give the same reasons, counts and records to the byte,
// and reuse reads the file less. All are the directory load's walk; the one
// with reuse is also made through the read cache, as the plug-in makes it.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "platform_hook.h"
#include "walk_harness.h"

namespace
{

using libwriter::Bytes;

// How much of the comparison each kind of answer took part in, so that a
// generator that stopped making interesting archives would be noticed.
struct Tally {
    int succeeded = 0;
    int failed = 0;
    int savedWork = 0; // successful walks where reuse read the file fewer times
};

// Loads under two record limits, without reuse and the read cache, with
// reuse alone, and with both: the same reason, and for a load that succeeds
// the same records.
void CompareWalks(const Bytes &file, uint32_t smallLimit, Tally *tally)
{
    harness::ScratchArchive archive(file);
    ASSERT_TRUE(archive.opened);
    for (uint32_t limit : {kMaxRecords, smallLimit}) {
        SCOPED_TRACE("record limit " + std::to_string(limit));
        const WalkOptions plain = {false, limit, false};
        FailPlatformCall(0, Bits(PlatformCall::kRead));
        harness::Walked expected = harness::Load(&archive.file, plain);
        const uint32_t plainReads = PlatformCallsMade();
        uint32_t reusingReads = 0;
        for (bool readCache : {false, true}) {
            SCOPED_TRACE(readCache ? "with reuse and the read cache" : "with reuse");
            const WalkOptions reusing = {true, limit, readCache};
            FailPlatformCall(0, Bits(PlatformCall::kRead));
            harness::Walked actual = harness::Load(&archive.file, reusing);
            if (!readCache) {
                reusingReads = PlatformCallsMade();
            }
            FailPlatformCall(0);
            ASSERT_EQ(actual.failure, expected.failure);
            ASSERT_EQ(actual.found, expected.found);
            ASSERT_EQ(actual.records.size(), expected.records.size());
            for (size_t i = 0; i < expected.records.size(); ++i) {
                ASSERT_EQ(memcmp(&actual.records[i], &expected.records[i], sizeof(fileInfo)), 0)
                    << "record " << i << ": " << harness::NameOf(actual.records[i])
                    << " instead of " << harness::NameOf(expected.records[i]);
            }
        }
        if (expected.failure == Failure::kNone) {
            tally->savedWork += reusingReads < plainReads;
        }
        if (limit == kMaxRecords) {
            ++(expected.failure == Failure::kNone ? tally->succeeded : tally->failed);
        }
    }
}

// From kFirstLongName on, the names are 35 or 36 bytes long.
constexpr uint32_t kFirstLongName = 11;
const char *const kNames[] = {
    "A.LIB",
    "B",
    "DIR\\C.LIB",
    "C:D.X",
    ".LIB",
    "E.F.G",
    "X.BMP",
    "\x95\x5C.LIB",
    "\x83\x5C\x83\x74\x83\x67",
    "AB\x95",
    "\x81.\x81/",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", // fills the field: no NUL
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567.A",
    "\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74"
    "\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74", // 36 bytes of pairs
    "Z\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74"
    "\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95\x74\x95", // odd: a pair across the field's end
};

// Up to ten archives at 0x100 apart whose entries lead anywhere among
// them (mostly deeper down, now and then back to an enclosing one), to eight members at 0x1000, or
// out of reach; now and then a count beyond the entries, or the file cut short.
Bytes RandomGraph(std::mt19937 &random, uint32_t firstName)
{
    auto pick = [&random](uint32_t below) {
        return std::uniform_int_distribution<uint32_t>(0, below - 1)(random);
    };
    Bytes file;
    uint32_t archives = 1 + pick(10);
    for (uint32_t k = 0; k < archives; ++k) {
        uint32_t base = 0x100 * k;
        uint32_t count = pick(5);
        std::vector<libwriter::RawEntry> entries;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t target;
            uint32_t kind = pick(40);
            if (kind < 20 && k + 1 == archives) {
                kind = 30; // nothing deeper: a member
            }
            if (kind < 20) {
                // Deeper down, often the next one, so that chains grow long.
                target = 0x100 * (k + 1 + (pick(2) != 0 ? 0 : pick(archives - k - 1)));
            } else if (kind < 22) {
                target = 0x100 * pick(archives); // maybe an enclosing one
            } else if (kind < 37) {
                target = 0x1000 + 0x10 * pick(8);
            } else if (kind < 39) {
                target = 0x1080 - 4 * pick(4); // near the end or beyond it
            } else {
                target = pick(2) != 0 ? 0x80000000u : 0xFFFFFFFFu;
            }
            uint32_t names = sizeof kNames / sizeof kNames[0];
            entries.push_back(
                {kNames[firstName + pick(names - firstName)], pick(100), target - base});
        }
        libwriter::PutDirectory(file, base, entries);
        if (pick(40) == 0) {
            libwriter::PutU32(file, base + 8, count + 1);
        }
    }
    libwriter::PutBytes(file, 0x1000, libwriter::Text(std::string(0x80, 'm')));
    if (pick(20) == 0) {
        file.resize(pick(static_cast<uint32_t>(file.size())));
    }
    return file;
}

Bytes RandomGraph(std::mt19937 &random)
{
    return RandomGraph(random, 0);
}

// Names of 35 and 36 bytes only, so that most prefixes run past what a
// record holds, some with a double-byte pair across the cut.
Bytes RandomGraphOfLongNames(std::mt19937 &random)
{
    return RandomGraph(random, kFirstLongName);
}

// A ladder of `rungs` archives 0x80 apart, each leading to the next, with
// side entries into one shared archive of a few levels: reached near the top
// first, then deeper down, where it may no longer fit under the nesting
// bound.
Bytes RandomLadder(std::mt19937 &random)
{
    auto pick = [&random](uint32_t below) {
        return std::uniform_int_distribution<uint32_t>(0, below - 1)(random);
    };
    uint32_t rungs = 50 + pick(20);
    uint32_t height = 1 + pick(6);
    uint32_t shared = 0x80 * rungs;
    uint32_t member = shared + 0x80 * height;
    Bytes file;
    for (uint32_t k = 0; k < rungs; ++k) {
        uint32_t base = 0x80 * k;
        std::vector<libwriter::RawEntry> entries;
        if (k < 3 || pick(4) == 0) {
            entries.push_back({"S.LIB", 0, shared - base});
        }
        entries.push_back(
            {k + 1 < rungs ? "R.LIB" : "LAST", 1, (k + 1 < rungs ? base + 0x80 : member) - base});
        if (pick(3) == 0) {
            std::swap(entries.front(), entries.back());
        }
        libwriter::PutDirectory(file, base, entries);
    }
    for (uint32_t level = 0; level < height; ++level) {
        uint32_t base = shared + 0x80 * level;
        std::vector<libwriter::RawEntry> entries = {{"M", 2, member - base}};
        if (level + 1 < height) {
            entries.push_back({"T.LIB", 0, 0x80});
        }
        libwriter::PutDirectory(file, base, entries);
    }
    libwriter::PutBytes(file, member, libwriter::Text("member data....."));
    return file;
}

TEST(WalkReuse, SameAnswersAsThePlainWalk)
{
    const struct {
        const char *name;
        Bytes (*make)(std::mt19937 &);
        int fixtures;
    } families[] = {{"graph", RandomGraph, 1500},
                    {"graph of long names", RandomGraphOfLongNames, 800},
                    {"ladder", RandomLadder, 150}};
    for (const auto &family : families) {
        Tally tally;
        for (int seed = 0; seed < family.fixtures; ++seed) {
            std::mt19937 random(seed);
            Bytes file = family.make(random);
            uint32_t smallLimit = 1 + seed % 40;
            for (bool shiftJis : {false, true}) {
                SCOPED_TRACE(std::string(family.name) + " " + std::to_string(seed) +
                             (shiftJis ? ", code page 932" : ", single-byte"));
                if (shiftJis) {
                    harness::UseCodePage932();
                } else {
                    harness::UseSingleByteCodePage();
                }
                CompareWalks(file, smallLimit, &tally);
                if (HasFatalFailure()) {
                    harness::UseSingleByteCodePage();
                    return;
                }
            }
        }
        SCOPED_TRACE(family.name);
        printf("[ figures  ] %s: %d succeeded, %d failed, %d saved work\n", family.name,
               tally.succeeded, tally.failed, tally.savedWork);
        // The families must keep making archives of every kind.
        EXPECT_GT(tally.succeeded, family.fixtures / 4);
        EXPECT_GT(tally.failed, family.fixtures / 4);
        EXPECT_GT(tally.savedWork, family.fixtures / 8);
    }
    harness::UseSingleByteCodePage();
}

TEST(WalkReuse, TwentyTwoSharedLevelsAreListedWithoutWalkingThemAll)
{
    harness::ScratchArchive archive(libwriter::SharedLevels(22));
    // As the plug-in loads, and with every read made on the file, where the
    // reads are the walk's own.
    for (const WalkOptions *options : {&harness::kReusing, &harness::kReusingUncached}) {
        SCOPED_TRACE(options->readCache ? "through the read cache" : "reading the file itself");
        FailPlatformCall(0, Bits(PlatformCall::kRead));
        harness::Walked walked = harness::Load(&archive.file, *options);
        uint32_t reads = PlatformCallsMade();
        FailPlatformCall(0);
        EXPECT_EQ(walked.failure, Failure::kNone);
        EXPECT_EQ(walked.found, 1u << 22);
        EXPECT_EQ(harness::NameOf(walked.records.back()), std::string(21, 'B') + "Y.BMP");
        // Walked entry by entry the file takes millions of reads; with reuse
        // each level is read once and its second entry answered from memory.
        EXPECT_LT(reads, 22u * 20u);
        printf("[ figures  ] listing 2^22 records from 22 shared levels, %s: %u reads of the "
               "file\n",
               options->readCache ? "through the read cache" : "reading the file itself", reads);
    }
}

TEST(WalkReuse, TwentyFourSharedLevelsAreTooManyAtOnce)
{
    harness::ScratchArchive archive(libwriter::SharedLevels(24));
    for (const WalkOptions *options : {&harness::kReusing, &harness::kReusingUncached}) {
        SCOPED_TRACE(options->readCache ? "through the read cache" : "reading the file itself");
        FailPlatformCall(0, Bits(PlatformCall::kRead));
        harness::Walked walked = harness::Load(&archive.file, *options);
        uint32_t reads = PlatformCallsMade();
        FailPlatformCall(0);
        EXPECT_EQ(walked.failure, Failure::kTooManyMembers);
        EXPECT_LT(reads, 24u * 20u);
    }
}

// Twelve shared levels give 4096 records, few enough for the plain walk to
// list as well: the copies made under new prefixes are the records the
// plain walk writes.
TEST(WalkReuse, SharedLevelsAreListedAsThePlainWalkListsThem)
{
    harness::Walked expected = harness::Load(libwriter::SharedLevels(12), harness::kPlain);
    harness::Walked actual = harness::Load(libwriter::SharedLevels(12), harness::kReusing);
    ASSERT_EQ(expected.failure, Failure::kNone);
    ASSERT_EQ(actual.failure, Failure::kNone);
    ASSERT_EQ(expected.found, 4096u);
    ASSERT_EQ(actual.found, 4096u);
    EXPECT_EQ(harness::NameOf(actual.records.front()), "AAAAAAAAAAAX.BMP");
    EXPECT_EQ(harness::NameOf(actual.records[1]), "AAAAAAAAAAAY.BMP");
    EXPECT_EQ(harness::NameOf(actual.records[2]), "AAAAAAAAAABX.BMP");
    EXPECT_EQ(harness::NameOf(actual.records.back()), "BBBBBBBBBBBY.BMP");
    for (size_t i = 0; i < expected.records.size(); ++i) {
        ASSERT_EQ(memcmp(&actual.records[i], &expected.records[i], sizeof(fileInfo)), 0)
            << "record " << i;
    }
}

} // namespace
