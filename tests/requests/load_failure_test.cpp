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

// The load's one walk takes the room of its entries and names in the
// table's block at the first member (at the outermost archive's count of
// entries, or at the file's bound for one of few entries), and grows it in
// storage when the members outgrow it: every call on the way, the block's
// and each growth's, fails in turn, each failure ending the load with its
// reason and giving back all the room taken so far, and a load that nothing
// fails lists the model's records whichever way the room went. Shared
// nested archives have their members written again across a growth: past
// the entries of the outermost count, and with long names past the names'
// guess.
TEST(LoadFailure, TheWalksRoomFailingAsItGrows)
{
    CacheAttach();
    ASSERT_TRUE(LoadCodePageLeadBytes(1252));
    const uint32_t kShared = 400, kMore = 2200; // past the first room, or past the block
    enum class Layout { kNested, kFlatAndShared, kFlat, kFlatLongNames };
    struct Row {
        const char *name;
        Layout layout;
    } rows[] = {
        {"members in nested archives: the room at the file's bound", Layout::kNested},
        {"more members than the outermost count: the room grows out of the block",
         Layout::kFlatAndShared},
        {"as many members as the outermost count: the block is the table", Layout::kFlat},
        {"names longer than the block's guess: they grow out of it", Layout::kFlatLongNames},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // 0: the outermost archive, 1: the shared one, 2: the data, 3: the
        // archive of the kMore members when they are not the outermost's.
        std::vector<calls::Node> nodes = {
            {{}, ""}, {{}, ""}, {{}, "member data of some length"}, {{}, ""}};
        const bool shared = row.layout == Layout::kNested || row.layout == Layout::kFlatAndShared;
        if (shared) {
            nodes[0].entries = {{"SHARED.LIB", 1}, {"AGAIN.LIB", 1}};
            for (uint32_t i = 0; i < kShared; ++i) {
                nodes[1].entries.push_back({"S" + std::to_string(i) + ".BMP", 2});
            }
        }
        const uint32_t holder = row.layout == Layout::kNested ? 3 : 0;
        if (holder == 3) {
            nodes[0].entries.push_back({"MORE.LIB", 3});
        }
        const std::string stem =
            row.layout == Layout::kFlatLongNames || row.layout == Layout::kNested
                ? "A_MEMBER_WITH_A_LONG_NAME_"
                : "M";
        for (uint32_t i = 0; i < kMore; ++i) {
            nodes[holder].entries.push_back({stem + std::to_string(i) + ".BMP", 2});
        }
        if (holder != 3) {
            nodes.pop_back();
        }
        if (!shared) {
            nodes[1].data = "another member";
        }
        calls::Fixture fixture;
        fixture.name = row.name;
        fixture.tree = calls::TreeOf(nodes, 5);
        fixture.records = model::ExpectedRecords(fixture.tree, model::SingleByteCodePage());
        ASSERT_EQ(fixture.records.size(), (shared ? 2 * kShared : 0) + kMore);
        fixture.path = calls::ScratchPath("growing.lib");
        fixture.position = 0;
        fixture.unbuffered = false; // a run entry by entry would make some 20,000 calls
        ASSERT_TRUE(calls::WriteFile(fixture.path, fixture.tree.file));
        const std::vector<calls::Step> steps = {{"directory load", calls::Operation::kLoad, false}};

        calls::Tally tally = calls::FailEveryCallInTurn({fixture}, steps);
        remove(fixture.path.c_str());
        ASSERT_FALSE(HasFatalFailure());
        calls::PrintTally(row.name, tally);
        // The walk's storage and the table's block were among the calls
        // that failed, each with its own answer.
        EXPECT_GT(tally.failedAs[calls::KindIndex(PlatformCall::kAllocate)], 0u);
        EXPECT_GT(tally.failedAs[calls::KindIndex(PlatformCall::kBlockAllocate)], 0u);
        // The memo and the file's length refused without changing the answer.
        EXPECT_GE(tally.harmless, 2u);
    }
    CacheDetach();
    SetLeadByteRanges(nullptr, 0);
}

} // namespace
