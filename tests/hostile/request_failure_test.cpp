// The three archive requests, called as a host calls them, with every call
// they make to the system failing in turn: the listing (directory not cached
// and cached), the lookup by name (exact and ignoring case, each not cached
// and cached) and the extraction (not cached and cached), in both families
// and with the archive in memory, over the model's
// archives under code pages 1252 and 932. Each failure answers the code the
// rules give it, hands nothing over, releases the lock, the locks on the
// cache block, the file and every block not handed over, and leaves the
// next request, made from another thread, to answer as the model says.
#include <gtest/gtest.h>

#include "call_failures.h"

namespace
{

using calls::Operation;

const std::vector<calls::Step> kSteps = {
    {"listing, not cached", Operation::kListing, false},
    {"listing, cached", Operation::kListing, true},
    {"lookup, not cached", Operation::kLookUp, false},
    {"lookup, cached", Operation::kLookUp, true},
    {"lookup ignoring case, not cached", Operation::kLookUpIgnoringCase, false},
    {"lookup ignoring case, cached", Operation::kLookUpIgnoringCase, true},
    {"extraction, not cached", Operation::kExtraction, false},
    {"extraction, cached", Operation::kExtraction, true},
    // The wide family, by wide path, and the archive handed over in memory.
    {"wide listing, not cached", Operation::kListing, false, true},
    {"wide listing, cached", Operation::kListing, true, true},
    {"wide lookup, not cached", Operation::kLookUp, false, true},
    {"wide lookup ignoring case, cached", Operation::kLookUpIgnoringCase, true, true},
    {"wide extraction, not cached", Operation::kExtraction, false, true},
    {"wide extraction, cached", Operation::kExtraction, true, true},
    {"listing from memory", Operation::kListing, false, false, true},
    {"listing from memory, the file cached", Operation::kListing, true, false, true},
    {"lookup from memory", Operation::kLookUp, false, false, true},
    {"wide listing from memory", Operation::kListing, false, true, true},
    {"wide lookup from memory ignoring case", Operation::kLookUpIgnoringCase, false, true, true},
};

TEST(RequestFailure, EveryCallFailingInTurn)
{
    CacheAttach();
    for (const calls::CodePageRow &row : calls::CodePages()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(LoadCodePageLeadBytes(row.codePage));
        std::vector<calls::Fixture> fixtures = calls::Fixtures(row.page, {21, 101});
        for (const calls::Fixture &fixture : fixtures) {
            ASSERT_FALSE(fixture.records.empty())
                << fixture.name << ": a cached step needs members";
        }
        calls::Tally tally = calls::FailEveryCallInTurn(fixtures, kSteps);
        calls::RemoveFixtures(fixtures);
        ASSERT_FALSE(HasFatalFailure());
        calls::PrintTally(row.name, tally);
        // Every kind of call has failed somewhere but the tell, which the
        // walk answers from its read cache (the load's own test fails it).
        for (uint32_t kind = 0; kind < 9; ++kind) {
            PlatformCall call = static_cast<PlatformCall>(1u << kind);
            if (call != PlatformCall::kTell) {
                EXPECT_GT(tally.failedAs[kind], 0u) << PlatformCallName(call);
            }
        }
    }
    CacheDetach();
    SetLeadByteRanges(nullptr, 0);
}

// Some loaders lock a movable block of size 0, and their hosts then read a
// record's size from an empty block. An empty member and an archive without
// members are answered with 4 for their size: no block is asked for.
TEST(RequestFailure, NothingOfSizeZeroAsksForABlock)
{
    CacheAttach();
    using libwriter::Bytes;
    Bytes withEmpty = libwriter::Pack({{"A.BMP", libwriter::Text("sixteen bytes or more")},
                                       {"EMPTY.BMP", {}},
                                       {"Z.BMP", libwriter::Text("sixteen bytes or more")}});
    Bytes noMembers;
    libwriter::PutHeader(noMembers, 0, 0);
    std::string emptyPath = calls::ScratchPath("size-zero.lib");
    std::string nonePath = calls::ScratchPath("no-members.lib");
    ASSERT_TRUE(calls::WriteFile(emptyPath, withEmpty));
    ASSERT_TRUE(calls::WriteFile(nonePath, noMembers));

    fileInfo record;
    ASSERT_EQ(GetFileInfo(&emptyPath[0], 0, const_cast<char *>("EMPTY.BMP"), 0, &record), kOk);
    ASSERT_EQ(record.filesize, 0u);
    const uint32_t blocks = Bits(PlatformCall::kBlockAllocate);
    FailPlatformCall(0, blocks);
    HLOCAL handle = calls::Untouched();
    EXPECT_EQ(GetFile(&emptyPath[0], static_cast<long>(record.position),
                      reinterpret_cast<char *>(&handle), kOutputToMemory, nullptr, 0),
              kOutOfMemory);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(PlatformCallsMade(), 0u) << "a block was asked for an empty member";

    FailPlatformCall(0, blocks);
    handle = calls::Untouched();
    EXPECT_EQ(GetArchiveInfo(&nonePath[0], 0, 0, &handle), kOutOfMemory);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(PlatformCallsMade(), 0u) << "a block was asked for an archive without members";
    FailPlatformCall(0);
    CacheDetach();
    remove(emptyPath.c_str());
    remove(nonePath.c_str());
}

} // namespace
