// The directory load itself, LoadDirectory as the requests call it, with
// every call it makes to the system failing in turn, over the model's
// archives under code pages 1252 and 932: each failure ends the load with
// its own reason and an empty cache, and gives back everything it took.
// Natively LeakSanitizer checks at exit that nothing was lost on the way;
// under Wine the same runs go through KERNEL32.
#include <gtest/gtest.h>

#include "call_failures.h"

namespace
{

TEST(LoadFailure, EveryCallFailingInTurn)
{
    CacheAttach();
    const std::vector<calls::Step> steps = {{"directory load", calls::Operation::kLoad, false}};
    calls::Tally tally;
    for (const calls::CodePageRow &row : calls::CodePages()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(LoadCodePageLeadBytes(row.codePage));
        // Seeds whose trees nest and share archives, beside the hand-made ones.
        std::vector<calls::Fixture> fixtures =
            calls::Fixtures(row.page, {3, 7, 21, 38, 52, 77, 101, 133});
        calls::Tally each = calls::FailEveryCallInTurn(fixtures, steps, true);
        calls::RemoveFixtures(fixtures);
        ASSERT_FALSE(HasFatalFailure());
        calls::PrintTally(row.name, each);
        // Every kind of call the load makes has failed somewhere, and the
        // conveniences (the memory of walked archives, the file's length)
        // have failed without changing an answer.
        for (uint32_t kind = 0; kind < 8; ++kind) {
            EXPECT_GT(each.failedAs[kind], 0u)
                << PlatformCallName(static_cast<PlatformCall>(1u << kind));
        }
        EXPECT_GT(each.harmless, 2 * fixtures.size());
        tally.runs += each.runs;
    }
    EXPECT_GT(tally.runs, 1000u);
    CacheDetach();
    SetLeadByteRanges(nullptr, 0);
}

// The load's one walk grows the room of its entries and names as the
// members come, or takes it at once at the outermost archive's count of
// entries: with more members than the first room holds, every growth and
// every such room fails in turn too. A growth refused ends the load with
// kOutOfStorage and gives back the room grown so far; the room taken at
// once, refused, is grown instead. Two nested archives are shared, so that
// a reused archive's members are written again across a growth.
TEST(LoadFailure, TheWalksRoomFailingAsItGrows)
{
    CacheAttach();
    ASSERT_TRUE(LoadCodePageLeadBytes(1252));
    const uint32_t kShared = 400, kMore = 2200; // the entries grow twice, the names more often
    struct Row {
        const char *name;
        bool flat;             // the kMore members are entries of the outermost archive
        uint32_t storageCalls; // at least, in a load that succeeds
    } rows[] = {{"members in a nested archive: the room grows", false, 10},
                {"members of the outermost archive: the room is taken at their count", true, 4}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // 0: the outermost archive, 1: the shared one, 2: the data, 3: the
        // archive of the kMore members when they are not the outermost's.
        std::vector<calls::Node> nodes = {{{{"SHARED.LIB", 1}, {"AGAIN.LIB", 1}}, ""},
                                          {{}, ""},
                                          {{}, "member data of some length"},
                                          {{}, ""}};
        if (!row.flat) {
            nodes[0].entries.push_back({"MORE.LIB", 3});
        }
        for (uint32_t i = 0; i < kShared + kMore; ++i) {
            uint32_t holder = i < kShared ? 1 : row.flat ? 0 : 3;
            nodes[holder].entries.push_back({"M" + std::to_string(i) + ".BMP", 2});
        }
        if (row.flat) {
            nodes.pop_back();
        }
        calls::Fixture fixture;
        fixture.name = row.name;
        fixture.tree = calls::TreeOf(nodes, 5);
        fixture.records = model::ExpectedRecords(fixture.tree, model::SingleByteCodePage());
        ASSERT_EQ(fixture.records.size(), 2 * kShared + kMore);
        fixture.path = calls::ScratchPath("growing.lib");
        fixture.position = 0;
        fixture.unbuffered = false; // a run entry by entry would make some 20,000 calls
        ASSERT_TRUE(calls::WriteFile(fixture.path, fixture.tree.file));
        const std::vector<calls::Step> steps = {{"directory load", calls::Operation::kLoad, false}};

        // The storage calls of a load that succeeds: the read cache, the
        // memo, each archive's level and the room of the entries and names.
        FailPlatformCall(0, Bits(PlatformCall::kAllocate));
        ASSERT_EQ(LoadDirectory(fixture.path.c_str()), Failure::kNone);
        const uint32_t storageCalls = PlatformCallsMade();
        FailPlatformCall(0);
        EXPECT_GE(storageCalls, row.storageCalls);

        calls::Tally tally = calls::FailEveryCallInTurn({fixture}, steps);
        remove(fixture.path.c_str());
        ASSERT_FALSE(HasFatalFailure());
        calls::PrintTally(row.name, tally);
        EXPECT_GE(tally.failedAs[calls::KindIndex(PlatformCall::kAllocate)], storageCalls);
        // The memo, and for the flat archive both pieces of room taken at
        // once, refused without changing the answer.
        EXPECT_GE(tally.harmless, row.flat ? 4u : 2u);
    }
    CacheDetach();
    SetLeadByteRanges(nullptr, 0);
}

} // namespace
