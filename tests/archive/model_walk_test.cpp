// The walker against the archive model, natively: for a fixed list of
// seeds, under a single-byte code page and under Shift-JIS, the directory
// load's walk (with and without reuse of nested archives and the read
// cache) lists exactly the records the model derives, and every damaged
// archive answers the code its damage must give.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive_damage.h"
#include "directory_cache.h"
#include "member_tables.h"
#include "result_code.h"
#include "walk_harness.h"

namespace
{

constexpr uint64_t kSeeds = 2000;
constexpr uint64_t kDamagedSeeds = 700;

struct CodePageRow {
    const char *name;
    model::CodePage page;
    void (*use)();
};

const std::vector<CodePageRow> &CodePages()
{
    static const std::vector<CodePageRow> rows = {
        {"code page 1252", model::SingleByteCodePage(), harness::UseSingleByteCodePage},
        {"code page 932", model::ShiftJisCodePage(), harness::UseCodePage932},
    };
    return rows;
}

// The first difference between the walked records and the model's, or "".
std::string Difference(const std::vector<fileInfo> &walked, const std::vector<model::Record> &want)
{
    if (walked.size() != want.size()) {
        return "count " + std::to_string(walked.size()) + " for " + std::to_string(want.size());
    }
    for (size_t i = 0; i < want.size(); ++i) {
        fileInfo expected = model::ExpectedRecord(want[i]);
        if (memcmp(&expected, &walked[i], sizeof expected) != 0) {
            return "record " + std::to_string(i) + " '" + walked[i].filename + "' at " +
                   std::to_string(walked[i].position) + " for '" + want[i].name + "' at " +
                   std::to_string(want[i].position);
        }
    }
    return "";
}

TEST(ModelWalk, ListsWhatTheModelDerives)
{
    for (const CodePageRow &row : CodePages()) {
        row.use();
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            model::Tree tree = model::DrawTree(seed);
            std::vector<model::Record> want = model::ExpectedRecords(tree, row.page);
            for (const WalkOptions *options : {&harness::kPlain, &harness::kReusing}) {
                harness::Walked walked = harness::Load(tree.file, *options);
                std::string where = std::string(row.name) + ", seed " + std::to_string(seed) +
                                    (options->reuse ? ", with reuse" : ", without reuse");
                // A directory of no records is refused for the zero-size
                // block its table would need.
                ASSERT_EQ(walked.failure, want.empty() ? Failure::kNoMembers : Failure::kNone)
                    << where;
                ASSERT_EQ(Difference(walked.records, want), "") << where;
                // The archive in memory walks as the file does.
                ASSERT_EQ(
                    harness::WalkDifference(harness::LoadInMemory(tree.file, *options), walked), "")
                    << where << ", in memory";
            }
        }
    }
    harness::UseSingleByteCodePage();
}

// The directory load keeps each member's position, size and name in a
// member table, filled by a walk of its own: the records written from it
// are the model's, nested, shared and cut names included.
TEST(ModelWalk, TheLoadsMemberTableGivesTheModelsRecords)
{
    CacheAttach();
    for (const CodePageRow &row : CodePages()) {
        row.use();
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            model::Tree tree = model::DrawTree(seed);
            std::vector<model::Record> want = model::ExpectedRecords(tree, row.page);
            std::string where = std::string(row.name) + ", seed " + std::to_string(seed);
            harness::ScratchArchive archive(tree.file);
            ASSERT_TRUE(archive.opened) << where;
            Failure loaded = LoadDirectory(archive.path.c_str());
            if (want.empty()) {
                ASSERT_EQ(loaded, Failure::kNoMembers) << where;
                continue;
            }
            ASSERT_EQ(loaded, Failure::kNone) << where;
            const DirectoryCache *cache = CacheState();
            const void *held = LockBlock(cache->directory.block);
            ASSERT_NE(held, nullptr) << where;
            MemberTable members = LoadedTable(&cache->directory, held);
            std::string difference = Difference(tables::RecordsOf(&members), want);
            UnlockFully(cache->directory.block);
            ASSERT_EQ(difference, "") << where;
        }
    }
    CacheDetach();
    harness::UseSingleByteCodePage();
}

TEST(ModelWalk, DamageGivesItsVerdict)
{
    for (const CodePageRow &row : CodePages()) {
        row.use();
        for (uint64_t seed = 1; seed <= kDamagedSeeds; ++seed) {
            for (uint32_t kind = 0; kind < model::kDamageKinds; ++kind) {
                model::Damaged damaged =
                    model::DamageTree(seed, static_cast<model::Damage>(kind), row.page);
                harness::Walked walked = harness::Load(damaged.file, harness::kReusing);
                std::string where = std::string(row.name) + ", seed " + std::to_string(seed) +
                                    ", " + model::DamageName(damaged.damage) + ", " + damaged.what;
                // Damage in memory is damage in a file, to the reason.
                ASSERT_EQ(harness::WalkDifference(harness::LoadInMemory(damaged.file), walked), "")
                    << where << ", in memory";
                // The load cannot see the signature test; the verdict is the
                // code a host sees.
                int code = ResultCodeOf(walked.failure);
                const model::Verdict &verdict = damaged.verdict;
                if (verdict.exact) {
                    ASSERT_EQ(code, verdict.load) << where;
                    if (verdict.recordsKnown) {
                        ASSERT_EQ(Difference(walked.records, verdict.records), "") << where;
                    }
                } else {
                    bool allowed = false;
                    for (int each : verdict.allowed) {
                        allowed = allowed || each == code;
                    }
                    ASSERT_TRUE(allowed) << where << ": code " << code;
                }
            }
        }
    }
    harness::UseSingleByteCodePage();
}

} // namespace
