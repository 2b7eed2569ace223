// The directory cache on its own, linked into the test program: what it
// holds between requests, when it reloads, and what a failed load leaves.
// Free of any platform, it is tested natively, over the POSIX table.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "directory_cache.h"
#include "failure_print.h"
#include "host.h"
#include "lead_bytes.h"
#include "lib_writer.h"
#include "member_tables.h"
#include "platform.h"
#include "platform_hook.h"
#include "requests.h"

namespace
{

using libwriter::Pack;
using libwriter::Text;

libwriter::Bytes TwoMembers(const char *first, const char *second)
{
    return Pack({{first, Text("first member")}, {second, Text("second member")}});
}

// One request's use of the cache: enter, open, copy the names, leave.
struct Opened {
    Failure failure;
    std::vector<std::string> names;
};

Opened Open(const std::string &path)
{
    Opened opened{};
    CachedDirectory directory;
    opened.failure = EnterDirectory(path.c_str(), &directory);
    for (uint32_t i = 0; opened.failure == Failure::kNone && i < directory.count; ++i) {
        opened.names.push_back(MemberName(&directory.members, i));
    }
    LeaveDirectory(&directory);
    return opened;
}

class DirectoryCacheTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetLeadByteRanges(nullptr, 0);
        CacheAttach();
    }
    void TearDown() override { CacheDetach(); }
};

TEST_F(DirectoryCacheTest, StartsEmptyAndTheEmptyPathFindsNoBlock)
{
    EXPECT_EQ(CacheState()->path[0], '\0');
    EXPECT_EQ(CacheState()->directory.block, nullptr);
    // The empty path equals the empty key, so nothing is loaded and there is
    // no block to lock.
    EXPECT_EQ(Open("").failure, Failure::kCacheBlockNotLocked);
}

TEST_F(DirectoryCacheTest, HoldsOneArchiveUntilAnotherPathIsAsked)
{
    std::string a = WriteScratchFile("a.lib", TwoMembers("A1.BMP", "A2.BMP"));
    std::string b = WriteScratchFile("b.lib", TwoMembers("B1.BMP", "B2.BMP"));

    Opened first = Open(a);
    ASSERT_EQ(first.failure, Failure::kNone);
    EXPECT_EQ(first.names, (std::vector<std::string>{"A1.BMP", "A2.BMP"}));
    EXPECT_STREQ(CacheState()->path, a.c_str());
    EXPECT_EQ(BlockLockCount(CacheState()->directory.block), 0u) << "unlocked between requests";
    EXPECT_TRUE(NobodyHoldsOpen(a)) << "the archive is closed after the load";

    // Replaced on disk under the same path, the archive is not read again.
    WriteScratchFile("a.lib", TwoMembers("NEW1.BMP", "NEW2.BMP"));
    EXPECT_EQ(Open(a).names, first.names);

    // Another path drops it; coming back loads the file as it is now.
    EXPECT_EQ(Open(b).names, (std::vector<std::string>{"B1.BMP", "B2.BMP"}));
    EXPECT_EQ(Open(a).names, (std::vector<std::string>{"NEW1.BMP", "NEW2.BMP"}));
    EXPECT_EQ(BlockLockCount(CacheState()->directory.block), 0u);
}

TEST_F(DirectoryCacheTest, KeepsTheRecordsWhenTheFileIsDeleted)
{
    std::string a = WriteScratchFile("deleted.lib", TwoMembers("A1.BMP", "A2.BMP"));
    ASSERT_EQ(Open(a).failure, Failure::kNone);
    ASSERT_TRUE(RemoveFile(a));
    EXPECT_EQ(Open(a).names, (std::vector<std::string>{"A1.BMP", "A2.BMP"}));
}

TEST_F(DirectoryCacheTest, PathsAreComparedByteForByte)
{
    std::string a = WriteScratchFile("case.lib", TwoMembers("A1.BMP", "A2.BMP"));
    ASSERT_EQ(Open(a).failure, Failure::kNone);
    // Another spelling of the path is another key, loaded anew: where the
    // system folds the case of names it reaches the same file, now holding
    // other members; where it does not, a file of its own with them.
    std::string upper = WriteScratchFile("CASE.LIB", TwoMembers("C1.BMP", "C2.BMP"));
    EXPECT_EQ(Open(upper).names, (std::vector<std::string>{"C1.BMP", "C2.BMP"}));
    EXPECT_STREQ(CacheState()->path, upper.c_str());
}

TEST_F(DirectoryCacheTest, AFailedLoadLeavesTheCacheEmpty)
{
    std::string good = WriteScratchFile("good.lib", TwoMembers("G1.BMP", "G2.BMP"));
    libwriter::Bytes truncated = TwoMembers("T1.BMP", "T2.BMP");
    truncated.resize(40);
    libwriter::Bytes empty;
    libwriter::PutHeader(empty, 0, 0);
    libwriter::Bytes onlyEmptyNested = Pack({{"E.LIB", Pack({}, 0)}});
    libwriter::Bytes bitmap(64, 'B');
    std::string longPath(300, 'x');

    const struct {
        const char *name;
        std::string path;
        Failure failure;
    } cases[] = {
        {"missing file", ScratchFolder() + "missing.lib", Failure::kCannotOpen},
        {"a folder", ScratchFolder(), Failure::kCannotOpen},
        {"directory cut short", WriteScratchFile("truncated.lib", truncated), Failure::kPastTheEnd},
        {"shorter than a header", WriteScratchFile("short.lib", {'L', 'I', 'B', 0, 1}),
         Failure::kPastTheEnd},
        {"not an archive", WriteScratchFile("bitmap.lib", bitmap), Failure::kNotAnArchive},
        {"no members", WriteScratchFile("empty.lib", empty), Failure::kNoMembers},
        {"only an empty nested archive", WriteScratchFile("nested-empty.lib", onlyEmptyNested),
         Failure::kNoMembers},
        {"path too long for the key", longPath, Failure::kPathTooLong},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Open(good).failure, Failure::kNone);
        EXPECT_EQ(Open(row.path).failure, row.failure);
        EXPECT_EQ(CacheState()->path[0], '\0');
        EXPECT_EQ(CacheState()->directory.block, nullptr);
        // The next good load recovers.
        EXPECT_EQ(Open(good).names, (std::vector<std::string>{"G1.BMP", "G2.BMP"}));
    }
}

TEST_F(DirectoryCacheTest, RecordsAreWrittenToTheByte)
{
    libwriter::Bytes nested = Pack({{"A01.BMP", Text("0123456789abcdef")}});
    libwriter::Bytes file = Pack({{"BG.LIB", nested}, {"TITLE.BMP", Text("title bytes")}});
    std::string path = WriteScratchFile("records.lib", file);
    CachedDirectory directory;
    ASSERT_EQ(EnterDirectory(path.c_str(), &directory), Failure::kNone);
    ASSERT_EQ(directory.count, 2u);
    fileInfo expected[2];
    memset(expected, 0, sizeof expected);
    memcpy(expected[0].method, "Vondu", 5);
    expected[0].position = 16 + 2 * 48 + 16 + 48; // nested header, one entry, then its data
    expected[0].compsize = expected[0].filesize = 16;
    strcpy(expected[0].filename, "BGA01.BMP");
    memcpy(expected[1].method, "Vondu", 5);
    expected[1].position = 16 + 2 * 48 + static_cast<uint32_t>(nested.size());
    expected[1].compsize = expected[1].filesize = 11;
    strcpy(expected[1].filename, "TITLE.BMP");
    // The cache keeps each member's position, size and name; the records
    // written from them are the host's, to the byte.
    std::vector<fileInfo> written = tables::RecordsOf(&directory.members);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(memcmp(written.data(), expected, sizeof expected), 0);
    LeaveDirectory(&directory);
}

} // namespace
