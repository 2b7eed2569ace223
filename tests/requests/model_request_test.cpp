// Random archives from the model through the requests, as a viewer makes
// them: for every seed the listing, every lookup by name and every
// extraction equal the model's answer byte for byte (the seeds take the
// ways hosts ask in turn: ANSI and wide, by path and from memory), and every
// kind of damage gives the code its rules fix (or one of the allowed ones),
// after which the undamaged archive still lists correctly. Under Wine
// through the loaded module, once under code page 1252 and once under 932
// (the locale Wine is started in decides); natively over the linked
// requests, under 1252.
//
//   model_request_test CODEPAGE [--seed=N | --seeds=A-B] [gtest options]
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "archive_damage.h"
#include "host.h"
#include "model_requests.h"
#include "result_codes.h"
#include "system_calls.h"

namespace
{

model::SeedRange seeds = {1, 1500};
uint32_t expectedCodePage = 0;

class ModelRequests : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
        ASSERT_EQ(kPlatformSystemCalls.getACP(), expectedCodePage)
            << "Wine was started in another locale";
    }
    void TearDown() override { UnloadPlugin(&plugin); }
    Plugin plugin = {};
};

TEST_F(ModelRequests, EveryAnswerIsTheModels)
{
    model::CodePage page = model::SystemCodePage();
    for (uint64_t seed = seeds.first; seed <= seeds.last; ++seed) {
        model::Tree tree = model::DrawTree(seed);
        std::vector<model::Record> records = model::ExpectedRecords(tree, page);
        // Two names in turn, so that each seed's archive is loaded anew
        // instead of being answered from the previous seed's directory.
        std::string path = WriteScratchFile(seed % 2 ? "odd.lib" : "even.lib", tree.file);
        const Way way = AllWays()[(seed / 2) % 4];
        std::string where =
            std::string(page.name) + ", seed " + std::to_string(seed) + ", " + way.name;
        int code = model::ExpectedListingCode(records);
        ASSERT_EQ(model::CheckListing(plugin, path, code, records, way), "") << where;
        ASSERT_EQ(model::CheckLookups(plugin, path, records, way), "") << where;
        ASSERT_EQ(model::CheckExtractions(plugin, path, records, tree.file, way), "") << where;
    }
}

bool Allowed(const std::vector<int> &codes, int code)
{
    for (int each : codes) {
        if (each == code) {
            return true;
        }
    }
    return false;
}

TEST_F(ModelRequests, DamageGivesItsVerdict)
{
    model::CodePage page = model::SystemCodePage();
    uint64_t last = seeds.first + (seeds.last - seeds.first) / 3;
    for (uint64_t seed = seeds.first; seed <= last; ++seed) {
        model::Tree tree = model::DrawTree(seed);
        std::string good = WriteScratchFile("good.lib", tree.file);
        std::vector<model::Record> goodRecords = model::ExpectedRecords(tree, page);
        for (uint32_t kind = 0; kind < model::kDamageKinds; ++kind) {
            model::Damaged damaged =
                model::DamageTree(seed, static_cast<model::Damage>(kind), page);
            const model::Verdict &verdict = damaged.verdict;
            std::string path = WriteScratchFile("damaged.lib", damaged.file);
            std::string where = std::string(page.name) + ", seed " + std::to_string(seed) + ", " +
                                model::DamageName(damaged.damage) + ", " + damaged.what;
            // Damage in memory is judged as damage in a file.
            const Way way = AllWays()[(seed + kind) % 4];
            where += std::string(", ") + way.name;
            if (verdict.exact) {
                ASSERT_EQ(model::CheckListing(plugin, path, verdict.listing, verdict.records, way),
                          "")
                    << where;
                if (verdict.listing == kOk) {
                    ASSERT_EQ(model::CheckLookups(plugin, path, verdict.records, way), "") << where;
                    ASSERT_EQ(
                        model::CheckExtractions(plugin, path, verdict.records, damaged.file, way),
                        "")
                        << where;
                } else {
                    // The cache is empty after the failed load, so a lookup
                    // or an extraction loads again and fails the same way,
                    // without a signature test of its own.
                    Lookup lookup = LookUp(plugin, path, "A", 0, way);
                    ASSERT_EQ(lookup.result, verdict.load) << where << ", lookup";
                    Extraction extraction = Extract(plugin, path, 0, kOutputToMemory, way);
                    ASSERT_EQ(extraction.result, verdict.load) << where << ", extraction";
                    ASSERT_FALSE(extraction.handleStored) << where;
                }
            } else {
                Listing listing = ListArchive(plugin, path);
                ASSERT_TRUE(Allowed(verdict.allowed, listing.result))
                    << where << ": listing answered " << listing.result;
                Lookup lookup =
                    LookUp(plugin, path, goodRecords.empty() ? "" : goodRecords[0].name);
                ASSERT_TRUE(
                    Allowed({kNotSupported, kOk, kOutOfMemory, kArchiveUnreadable}, lookup.result))
                    << where;
                for (const fileInfo &record : listing.records) {
                    // Of records sharing a position, the first one's size is read.
                    uint32_t size = record.filesize;
                    for (const fileInfo &first : listing.records) {
                        if (first.position == record.position) {
                            size = first.filesize;
                            break;
                        }
                    }
                    Extraction extraction = Extract(plugin, path, record.position);
                    ASSERT_TRUE(Allowed({kOk, kOutOfMemory, kArchiveUnreadable}, extraction.result))
                        << where;
                    ASSERT_TRUE(extraction.result != kOk || extraction.bytes.size() == size)
                        << where;
                }
            }
            // Nothing of the damaged archive stays behind.
            ASSERT_EQ(model::CheckListing(plugin, good, model::ExpectedListingCode(goodRecords),
                                          goodRecords),
                      "")
                << where << ", then the good archive";
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s CODEPAGE [--seed=N | --seeds=A-B]\n", argv[0]);
        return 2;
    }
    expectedCodePage = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
    seeds = model::SeedsFromArguments(argc, argv, seeds);
    printf("seeds %llu to %llu\n", static_cast<unsigned long long>(seeds.first),
           static_cast<unsigned long long>(seeds.last));
    return RUN_ALL_TESTS();
}
