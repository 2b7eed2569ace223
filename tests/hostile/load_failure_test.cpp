// Every call to the platform layer failing in turn, over model archives
// with nested and shared archives: a directory load (open, count, allocate,
// fill, close) is run with its k-th call failing for k = 1, 2, ... until a
// run makes no call fail. Each failing run answers the code of the call that
// failed (6 for an open, seek, tell or short read, 4 for storage), keeps no
// storage and no open file, and the run that succeeds lists the model's
// records. LeakSanitizer checks at exit that nothing was lost on the way.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_model.h"
#include "platform_hook.h"
#include "result_codes.h"
#include "walk_harness.h"

namespace
{

int OpenDescriptors()
{
    int count = 0;
    DIR *folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return -1;
    }
    while (readdir(folder) != nullptr) {
        ++count;
    }
    closedir(folder);
    return count;
}

struct Loaded {
    int code;
    std::vector<fileInfo> records;
};

// The directory load's steps over the platform layer, with its cleanup on
// every way out.
Loaded LoadDirectoryOf(const std::string &path, const WalkOptions &options)
{
    Loaded loaded = {kOk, {}};
    ArchiveFile file = {-1};
    if (!OpenArchiveFile(path.c_str(), &file)) {
        loaded.code = kArchiveUnreadable;
        return loaded;
    }
    uint32_t counted = 0;
    loaded.code = WalkArchiveWith(&file, nullptr, 0, &counted, &options);
    if (loaded.code == kOk && counted == 0) {
        loaded.code = kOutOfMemory;
    }
    if (loaded.code == kOk) {
        loaded.records.assign(counted, fileInfo{});
        uint32_t filled = 0;
        loaded.code = WalkArchiveWith(&file, loaded.records.data(), counted, &filled, &options);
    }
    CloseArchiveFile(&file);
    if (loaded.code != kOk) {
        loaded.records.clear();
    }
    return loaded;
}

int CodeFor(PlatformCall call)
{
    return call == PlatformCall::kAllocate ? kOutOfMemory : kArchiveUnreadable;
}

TEST(LoadFailure, EveryCallFailingInTurn)
{
    harness::UseCodePage932();
    model::CodePage page = model::ShiftJisCodePage();
    // Seeds whose trees nest and share archives, and the 2^8-record file of
    // eight shared levels.
    std::vector<std::pair<std::string, libwriter::Bytes>> rows;
    for (uint64_t seed : {3u, 7u, 21u, 38u, 52u, 77u, 101u, 133u}) {
        rows.push_back({"seed " + std::to_string(seed), model::DrawTree(seed).file});
    }
    rows.push_back({"eight shared levels", libwriter::SharedLevels(8)});
    rows.push_back({"chain of 12", libwriter::NestedChain(12)});
    uint32_t runs = 0;
    for (const auto &row : rows) {
        harness::ScratchArchive archive(row.second);
        ASSERT_TRUE(archive.opened) << row.first;
        Loaded whole = LoadDirectoryOf(archive.path, harness::kReusing);
        for (const WalkOptions *options : {&harness::kReusing, &harness::kPlain}) {
            int descriptors = OpenDescriptors();
            for (uint32_t k = 1;; ++k) {
                std::string where = row.first + (options->reuse ? ", reuse" : ", plain") +
                                    ", call " + std::to_string(k);
                FailPlatformCall(k);
                Loaded loaded = LoadDirectoryOf(archive.path, *options);
                PlatformCall failed = FailedPlatformCall();
                FailPlatformCall(0);
                ++runs;
                ASSERT_EQ(StorageInUse(), 0) << where;
                ASSERT_EQ(OpenDescriptors(), descriptors) << where;
                if (failed == PlatformCall::kNone) {
                    ASSERT_EQ(loaded.code, whole.code) << where;
                    ASSERT_EQ(loaded.records.size(), whole.records.size()) << where;
                    for (size_t i = 0; i < whole.records.size(); ++i) {
                        ASSERT_EQ(memcmp(&loaded.records[i], &whole.records[i], sizeof(fileInfo)),
                                  0)
                            << where << ", record " << i;
                    }
                    break;
                }
                // The memory of walked nested archives may be refused without
                // changing any answer: the walk goes on without reuse.
                if (failed == PlatformCall::kAllocate && loaded.code == whole.code) {
                    continue;
                }
                ASSERT_EQ(loaded.code, CodeFor(failed))
                    << where << ", " << PlatformCallName(failed);
            }
        }
        // The model agrees with the load that nothing failed.
        if (row.first.rfind("seed ", 0) == 0) {
            std::vector<model::Record> want =
                model::ExpectedRecords(model::DrawTree(std::stoull(row.first.substr(5))), page);
            ASSERT_EQ(whole.code, model::ExpectedListingCode(want)) << row.first;
            ASSERT_EQ(whole.records.size(), want.size()) << row.first;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(std::string(whole.records[i].filename), want[i].name) << row.first;
                EXPECT_EQ(whole.records[i].position, want[i].position) << row.first;
            }
        }
    }
    EXPECT_GT(runs, 100u);
    harness::UseSingleByteCodePage();
}

} // namespace
