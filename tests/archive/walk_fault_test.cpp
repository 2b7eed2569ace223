// Every call the directory load's walk makes to the system may fail: each
// one is made to fail in turn, as the system fails it, and the load must
// answer with that failure's reason and give back all the storage and
// blocks it took. Storage for the memory of nested archives is the
// exception: without it the walk goes on without reuse and answers as if
// nothing had failed.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "directory_cache.h"
#include "platform_hook.h"
#include "walk_harness.h"

namespace
{

using libwriter::Bytes;

Failure ReasonFor(PlatformCall call, ReadFailure how)
{
    switch (call) {
    case PlatformCall::kAllocate:
        return Failure::kOutOfStorage;
    case PlatformCall::kSeek:
    case PlatformCall::kTell:
        return Failure::kSeekRefused;
    case PlatformCall::kRead:
        return how == ReadFailure::kShort ? Failure::kPastTheEnd : Failure::kReadRefused;
    case PlatformCall::kBlockAllocate:
        return Failure::kRecordBlockNotAllocated;
    case PlatformCall::kBlockLock:
        return Failure::kRecordBlockNotLocked;
    default:
        return Failure::kNone;
    }
}

bool SameRecords(const harness::Walked &a, const harness::Walked &b)
{
    return a.found == b.found && a.records.size() == b.records.size() &&
           (a.records.empty() ||
            memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(fileInfo)) == 0);
}

constexpr uint32_t kLoadCalls =
    kWalkCalls | Bits(PlatformCall::kBlockAllocate) | Bits(PlatformCall::kBlockLock);

// Two shared levels, an empty nested archive and a member of the outermost.
Bytes Fixture()
{
    Bytes file;
    libwriter::PutDirectory(
        file, 0x000,
        {{"A.LIB", 0, 0x100}, {"E.LIB", 0, 0x300}, {"B.LIB", 0, 0x100}, {"T.BMP", 3, 0x400}});
    libwriter::PutDirectory(file, 0x100, {{"C.LIB", 0, 0x100}, {"D.LIB", 0, 0x100}});
    libwriter::PutDirectory(file, 0x200, {{"X.BMP", 1, 0x200}, {"Y.BMP", 2, 0x210}});
    libwriter::PutHeader(file, 0x300, 0);
    libwriter::PutBytes(file, 0x400, libwriter::Text("x data..........y data.........."));
    return file;
}

TEST(WalkFaults, EachFailingCallEndsTheWalkWithItsReason)
{
    harness::ScratchArchive archive(Fixture());
    ASSERT_TRUE(archive.opened);
    harness::Walked reference = harness::Load(&archive.file, harness::kPlain);
    ASSERT_EQ(reference.failure, Failure::kNone);
    ASSERT_EQ(reference.found, 9u);

    for (const WalkOptions *options :
         {&harness::kPlain, &harness::kReusingUncached, &harness::kReusing}) {
        for (ReadFailure how : {ReadFailure::kRefused, ReadFailure::kShort}) {
            std::string walkName = std::string(options->reuse ? "with reuse" : "without reuse") +
                                   (options->readCache ? ", cached" : "") +
                                   (how == ReadFailure::kShort ? ", reads short" : "");
            uint32_t failures = 0;
            uint32_t harmlessFailures = 0;
            for (uint32_t ordinal = 1;; ++ordinal) {
                SCOPED_TRACE(walkName + ", call " + std::to_string(ordinal) + " fails");
                ASSERT_LT(ordinal, 1000u) << "the walk never ends";
                FailPlatformCall(ordinal, kLoadCalls, how);
                LoadedDirectory loaded;
                Failure failure = ReadDirectoryWith(&archive.file, options, &loaded);
                PlatformCall failed = FailedPlatformCall();
                FailPlatformCall(0);
                harness::Walked walked = harness::Taken(failure, &loaded);
                EXPECT_EQ(StorageInUse(), 0) << "storage not given back";
                EXPECT_EQ(BlocksInUse(), 0) << "a block not freed";
                if (failed == PlatformCall::kNone) {
                    // Past the last call: nothing failed.
                    EXPECT_EQ(walked.failure, Failure::kNone);
                    EXPECT_TRUE(SameRecords(walked, reference));
                    break;
                }
                ++failures;
                EXPECT_NE(failed, PlatformCall::kOpen) << "the walk opens nothing";
                if (options->reuse && failed == PlatformCall::kAllocate &&
                    walked.failure == Failure::kNone) {
                    ++harmlessFailures; // the memory of nested archives
                    EXPECT_TRUE(SameRecords(walked, reference));
                    continue;
                }
                EXPECT_EQ(walked.failure, ReasonFor(failed, how)) << PlatformCallName(failed);
            }
            SCOPED_TRACE(walkName);
            // Through the cache the whole fixture is one block: one seek and
            // one read of the file, beside the storage and the table's block.
            EXPECT_GT(failures, options->readCache ? 4u : 40u);
            // With reuse, the memory of nested archives may go without its
            // storage; without reuse, no failure can be harmless.
            EXPECT_EQ(harmlessFailures > 0, options->reuse);
        }
    }
}

TEST(WalkFaults, TheHookFailsTheChosenCallOnly)
{
    harness::ScratchArchive archive(Fixture());
    ASSERT_TRUE(archive.opened);
    const struct {
        const char *name;
        uint32_t ordinal;
        PlatformCall failed;
    } rows[] = {
        {"open", 1, PlatformCall::kOpen},        {"seek", 2, PlatformCall::kSeek},
        {"read", 3, PlatformCall::kRead},        {"tell", 4, PlatformCall::kTell},
        {"storage", 5, PlatformCall::kAllocate}, {"none", 6, PlatformCall::kNone},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FailPlatformCall(row.ordinal);
        ArchiveFile file;
        bool opened = OpenArchiveFile(archive.path.c_str(), &file);
        EXPECT_EQ(opened, row.failed != PlatformCall::kOpen);
        unsigned char head[4] = {};
        uint32_t position = 0;
        bool sought = opened && SeekArchiveFile(&file, 0);
        bool read = sought && ReadArchiveFile(&file, head, sizeof head) == ReadResult::kWhole;
        bool told = read && TellArchiveFile(&file, &position);
        void *storage = told ? AllocateStorage(16) : nullptr;
        EXPECT_EQ(FailedPlatformCall(), row.failed);
        EXPECT_EQ(PlatformCallsMade(), row.failed == PlatformCall::kNone ? 5u : row.ordinal);
        EXPECT_EQ(storage != nullptr, row.failed == PlatformCall::kNone);
        if (told) {
            EXPECT_EQ(position, 4u);
            EXPECT_EQ(memcmp(head, "LIB", 4), 0);
        }
        FreeStorage(storage);
        if (opened) {
            CloseArchiveFile(&file);
        }
        FailPlatformCall(0);
    }
}

} // namespace
