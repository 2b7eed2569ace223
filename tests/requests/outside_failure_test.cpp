// Failures provoked from outside the module between requests: the archive
// deleted, truncated, replaced or turned into a folder after its directory
// was loaded, and members whose declared size no block can hold. Each row
// says what the requests must answer then. Natively over the linked
// requests, under Wine over the module.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "host.h"
#include "lib_writer.h"
#include "requests.h"
#include "result_codes.h"

namespace
{

using libwriter::Bytes;
using libwriter::Pack;
using libwriter::Text;

// A.BMP (20 bytes), LATE.BMP inside N.LIB, and ZERO.BMP (empty), whose
// position is the tail after N.LIB's data (were it placed before N.LIB, it
// would share N.LIB's position and be walked as that archive).
Bytes Archive()
{
    return Pack({{"A.BMP", Text("first member, twenty")},
                 {"N.LIB", Pack({{"LATE.BMP", Text("the last member of the file")}})},
                 {"ZERO.BMP", {}}});
}

uint32_t PositionOf(const Listing &listing, const std::string &name)
{
    for (const fileInfo &record : listing.records) {
        if (name == record.filename) {
            return record.position;
        }
    }
    return 0xFFFFFFFFu;
}

enum class Change { kDelete, kTruncateBeforeLate, kReplaceWithDamage, kMakeFolder };

struct Row {
    const char *name;
    Change change;
    int lookupA;   // GetFileInfo of A.BMP after the change: answered from the cache
    int fetchA;    // GetFile of A.BMP
    int fetchZero; // GetFile of ZERO.BMP: the block is allocated before the file is opened
    int fetchLate; // GetFile of N.LIBLATE.BMP's data
    int listing;   // GetArchiveInfo after the change: signature test, then the cache
};

const Row kRows[] = {
    {"deleted", Change::kDelete, kOk, kArchiveUnreadable, kOutOfMemory, kArchiveUnreadable,
     kNotSupported},
    {"truncated before the last member", Change::kTruncateBeforeLate, kOk, kOk, kOutOfMemory,
     kArchiveUnreadable, kOk},
    {"replaced by 16 bytes of damage", Change::kReplaceWithDamage, kOk, kArchiveUnreadable,
     kOutOfMemory, kArchiveUnreadable, kOk},
    {"replaced by a folder", Change::kMakeFolder, kOk, kArchiveUnreadable, kOutOfMemory,
     kArchiveUnreadable, kNotSupported},
};

TEST(OutsideFailure, ArchiveChangedBetweenRequests)
{
    Plugin plugin = {};
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    for (const Row &row : kRows) {
        std::string path = WriteScratchFile(std::string("changed-") + row.name + ".lib", Archive());
        Listing before = ListArchive(plugin, path);
        ASSERT_EQ(before.result, kOk) << row.name;
        uint32_t late = PositionOf(before, "NLATE.BMP");
        ASSERT_NE(late, 0xFFFFFFFFu) << row.name;
        switch (row.change) {
        case Change::kDelete:
            ASSERT_TRUE(RemoveFile(path)) << row.name;
            break;
        case Change::kTruncateBeforeLate: {
            Bytes cut = Archive();
            cut.resize(late + 4);
            WriteScratchFile(std::string("changed-") + row.name + ".lib", cut);
            break;
        }
        case Change::kReplaceWithDamage: {
            Bytes damage(16, 0xEE);
            damage[0] = 'L';
            damage[1] = 'I';
            damage[2] = 'B';
            damage[3] = 0;
            WriteScratchFile(std::string("changed-") + row.name + ".lib", damage);
            break;
        }
        case Change::kMakeFolder:
            ASSERT_TRUE(RemoveFile(path)) << row.name;
            ASSERT_TRUE(MakeFolder(path)) << row.name;
            break;
        }
        EXPECT_EQ(LookUp(plugin, path, "A.BMP").result, row.lookupA) << row.name;
        Extraction a = Extract(plugin, path, PositionOf(before, "A.BMP"));
        EXPECT_EQ(a.result, row.fetchA) << row.name;
        EXPECT_EQ(a.handleStored, row.fetchA == kOk) << row.name;
        EXPECT_EQ(Extract(plugin, path, PositionOf(before, "ZERO.BMP")).result, row.fetchZero)
            << row.name;
        Extraction lateFetch = Extract(plugin, path, late);
        EXPECT_EQ(lateFetch.result, row.fetchLate) << row.name;
        EXPECT_FALSE(lateFetch.handleStored) << row.name;
        // The cache still holds the old records, so a listing that passes
        // the signature test gives them.
        Listing after = ListArchive(plugin, path);
        EXPECT_EQ(after.result, row.listing) << row.name;
        if (row.listing == kOk) {
            EXPECT_EQ(after.records.size(), before.records.size()) << row.name;
        }
        if (row.change == Change::kMakeFolder) {
            RemoveFolder(path);
        }
    }
    UnloadPlugin(&plugin);
}

// Members whose declared size asks for a block the process may or may not
// get: where the block cannot be had the answer is 4, where it can, the
// read comes up short and the answer is 6. Nothing is handed over either way.
TEST(OutsideFailure, MemberBlocksTooLargeToAllocate)
{
    // A 32-bit process has no 4 GiB to give; a 64-bit one may.
#if defined(_WIN64)
    const std::vector<int> kNearly4GiB = {kOutOfMemory, kArchiveUnreadable};
#else
    const std::vector<int> kNearly4GiB = {kOutOfMemory};
#endif
    const struct {
        const char *name;
        uint32_t size;
        std::vector<int> allowed;
    } rows[] = {
        {"0xFFFFFFFF bytes", 0xFFFFFFFFu, kNearly4GiB},
        {"0xFFFFFFF0 bytes", 0xFFFFFFF0u, kNearly4GiB},
        {"0x7FFFFFF0 bytes", 0x7FFFFFF0u, {kOutOfMemory, kArchiveUnreadable}},
        {"0x40000000 bytes", 0x40000000u, {kOutOfMemory, kArchiveUnreadable}},
        {"64 MiB", 64u << 20, {kArchiveUnreadable}},
    };
    Plugin plugin = {};
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    for (const auto &row : rows) {
        Bytes file;
        libwriter::PutDirectory(file, 0, {{"HUGE.BMP", row.size, 64}});
        libwriter::PutBytes(file, 64, Text("only a few bytes of the huge member"));
        std::string path = WriteScratchFile("huge.lib", file);
        Listing listing = ListArchive(plugin, path);
        ASSERT_EQ(listing.result, kOk) << row.name;
        ASSERT_EQ(listing.records.size(), 1u) << row.name;
        EXPECT_EQ(listing.records[0].filesize, row.size) << row.name;
        Extraction extraction = Extract(plugin, path, 64);
        bool allowed = false;
        for (int code : row.allowed) {
            allowed = allowed || code == extraction.result;
        }
        EXPECT_TRUE(allowed) << row.name << ": answered " << extraction.result;
        printf("member of %s: %d\n", row.name, extraction.result);
        EXPECT_FALSE(extraction.handleStored) << row.name;
        // A different path next, so that the next row loads its own file.
        WriteScratchFile("other.lib", Pack({{"X.BMP", Text("x")}}));
        EXPECT_EQ(ListArchive(plugin, ScratchFolder() + "other.lib").result, kOk) << row.name;
    }
    UnloadPlugin(&plugin);
}

} // namespace
