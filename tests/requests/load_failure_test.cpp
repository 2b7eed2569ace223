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
        // conveniences (the index, the memory of walked archives, the file's
        // length) have failed without changing an answer.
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

} // namespace
