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

// A listing loads the directory without its index; the first lookup or
// fetch builds it under the cache lock and the directory keeps it, for every
// request after, storage or none. When its storage is refused, all of it or
// any one call of it, the request still answers rightly, by a search, the
// cache holds nothing more than its block, and the next request builds the
// index. Each request of the table is made on a cache that has just listed.
TEST(RequestFailure, TheIndexIsBuiltAtTheFirstLookupAndAgainAfterARefusal)
{
    const std::string path = calls::ScratchPath("lazy-index.lib");
    ASSERT_TRUE(calls::WriteFile(
        path, libwriter::Pack({{"A.BMP", libwriter::Text("the first member's bytes")},
                               {"B.BMP", libwriter::Text("the second member's bytes")}})));
    char *ansi = const_cast<char *>(path.c_str());
    const std::basic_string<WCHAR> wide(path.begin(), path.end());
    CacheAttach();
    fileInfo b;
    ASSERT_EQ(GetFileInfo(ansi, 0, const_cast<char *>("B.BMP"), 0, &b), kOk);

    struct Row {
        const char *name;
        std::function<int()> request;
    };
    const Row kRows[] = {
        {"lookup",
         [&] {
             fileInfo record;
             int code = GetFileInfo(ansi, 0, const_cast<char *>("B.BMP"), 0, &record);
             return code == kOk && record.position == b.position ? kOk : -2;
         }},
        {"lookup ignoring case",
         [&] {
             fileInfo record;
             int code = GetFileInfo(ansi, 0, const_cast<char *>("b.bmp"), kIgnoreCase, &record);
             return code == kOk && record.position == b.position ? kOk : -2;
         }},
        {"wide lookup",
         [&] {
             fileInfoW record;
             const WCHAR name[] = {'B', '.', 'B', 'M', 'P', 0};
             int code = GetFileInfoW(wide.c_str(), 0, name, 0, &record);
             return code == kOk && record.position == b.position ? kOk : -2;
         }},
        {"fetch",
         [&] {
             HLOCAL handle = nullptr;
             int code = GetFile(ansi, static_cast<long>(b.position),
                                reinterpret_cast<char *>(&handle), kOutputToMemory, nullptr, 0);
             if (handle != nullptr) {
                 FreeHandedBlock(handle);
             }
             return code;
         }},
    };
    const DirectoryCache *cache = CacheState();
    // A cache that has just listed: no index, nothing held but its block.
    auto listed = [&] {
        // The wide lookup shares the directory of the ANSI listing by its
        // wide form.
        CacheDetach();
        CacheAttach();
        HLOCAL listing = nullptr;
        ASSERT_EQ(GetArchiveInfo(ansi, 0, 0, &listing), kOk);
        FreeHandedBlock(listing);
        EXPECT_EQ(cache->directory.index.slots, nullptr) << "a listing built the index";
        EXPECT_EQ(StorageInUse(), 0);
    };
    // Nothing is left held but the index, when there is one, nor locked.
    auto heldIsTheIndex = [&] {
        EXPECT_EQ(StorageInUse() > 0, cache->directory.index.slots != nullptr);
        EXPECT_EQ(LockHolders(), 0);
        EXPECT_EQ(LocksOnBlocks(), 0u);
        EXPECT_EQ(FilesOpen(), 0);
    };
    // After a request without the index, the next one with storage builds it.
    auto nextBuildsIt = [&](const Row &row) {
        EXPECT_EQ(cache->directory.index.slots, nullptr) << "an index left without its storage";
        EXPECT_EQ(StorageInUse(), 0);
        EXPECT_EQ(row.request(), kOk);
        EXPECT_NE(cache->directory.index.slots, nullptr) << "the index not built again";
        heldIsTheIndex();
    };
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        {
            SCOPED_TRACE("nothing refused");
            listed();
            EXPECT_EQ(row.request(), kOk);
            EXPECT_NE(cache->directory.index.slots, nullptr);
            heldIsTheIndex();
            // A built index serves every request after, kept as it is, and
            // with storage refused as well.
            const uint32_t *slots = cache->directory.index.slots;
            const int32_t held = StorageInUse();
            for (bool refused : {false, true}) {
                SCOPED_TRACE(refused ? "the next request, storage refused" : "the next request");
                RefusePlatformCalls(refused ? Bits(PlatformCall::kAllocate) : 0);
                EXPECT_EQ(row.request(), kOk);
                RefusePlatformCalls(0);
                EXPECT_EQ(cache->directory.index.slots, slots);
                EXPECT_EQ(StorageInUse(), held);
                heldIsTheIndex();
            }
        }
        {
            SCOPED_TRACE("every storage call refused");
            listed();
            RefusePlatformCalls(Bits(PlatformCall::kAllocate));
            EXPECT_EQ(row.request(), kOk);
            RefusePlatformCalls(0);
            nextBuildsIt(row);
        }
        // Each storage call the request makes failing in turn: the index is
        // whole or not there.
        for (uint32_t k = 1;; ++k) {
            SCOPED_TRACE("storage call " + std::to_string(k) + " refused");
            ASSERT_LT(k, 100u) << "the runs never end";
            listed();
            FailPlatformCall(k, Bits(PlatformCall::kAllocate));
            EXPECT_EQ(row.request(), kOk);
            const bool failed = FailedPlatformCall() != PlatformCall::kNone;
            FailPlatformCall(0);
            if (!failed) {
                EXPECT_NE(cache->directory.index.slots, nullptr);
                heldIsTheIndex();
                break;
            }
            nextBuildsIt(row);
        }
    }
    CacheDetach();
    EXPECT_EQ(StorageInUse(), 0) << "the index outlived its directory";
    remove(path.c_str());
}

// Some loaders lock a movable block of size 0, and their hosts then read a
// record's size from an empty block. Under such a loader, too, an empty
// member and an archive without members are answered with 4 and a null
// handle, and no block is left behind: both are refused for their size.
SystemCalls beneathTheLoader;
unsigned char emptyBlockBytes[1];

void *LockEvenAnEmptyBlock(MovableBlock block)
{
    void *address = beneathTheLoader.globalLock(block);
    if (address == nullptr && BlockInUse(block) && BlockBytes(block) == 0) {
        return emptyBlockBytes;
    }
    return address;
}

TEST(RequestFailure, NothingOfSizeZeroIsHandedOverWhereEmptyBlocksLock)
{
    CacheAttach();
    using libwriter::Bytes;
    // The empty members are last, so that no member with bytes shares
    // their position.
    Bytes withEmpty = libwriter::Pack({{"A.BMP", libwriter::Text("sixteen bytes or more")},
                                       {"Z.BMP", libwriter::Text("sixteen bytes or more")},
                                       {"EMPTY.BMP", {}},
                                       {"EMPTY2.BMP", {}}});
    Bytes noMembers;
    libwriter::PutHeader(noMembers, 0, 0);
    std::string emptyPath = calls::ScratchPath("size-zero.lib");
    std::string nonePath = calls::ScratchPath("no-members.lib");
    ASSERT_TRUE(calls::WriteFile(emptyPath, withEmpty));
    ASSERT_TRUE(calls::WriteFile(nonePath, noMembers));

    fileInfo record;
    ASSERT_EQ(GetFileInfo(&emptyPath[0], 0, const_cast<char *>("EMPTY.BMP"), 0, &record), kOk);
    ASSERT_EQ(record.filesize, 0u);
    beneathTheLoader = systemCalls;
    systemCalls.globalLock = LockEvenAnEmptyBlock;
    const int32_t blocks = BlocksInUse(); // the cached directory's
    HLOCAL handle = calls::Untouched();
    EXPECT_EQ(GetFile(&emptyPath[0], static_cast<long>(record.position),
                      reinterpret_cast<char *>(&handle), kOutputToMemory, nullptr, 0),
              kOutOfMemory);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(BlocksInUse(), blocks) << "a block left for an empty member";

    handle = calls::Untouched();
    EXPECT_EQ(GetArchiveInfo(&nonePath[0], 0, 0, &handle), kOutOfMemory);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(BlocksInUse(), 0) << "a block left for an archive without members";
    EXPECT_EQ(LocksOnBlocks(), 0u);
    systemCalls = beneathTheLoader;
    CacheDetach();
    remove(emptyPath.c_str());
    remove(nonePath.c_str());
}

// Some loaders' CreateFile answers a failed open with a null handle, not
// INVALID_HANDLE_VALUE. Each open a request makes, answered so in turn, is a
// failed open: the request answers as for a file that cannot be opened (a
// listing whose signature test cannot open it, as for a file that is no
// archive), hands nothing over, closes nothing it did not open and holds
// nothing after.
TEST(RequestFailure, ANullHandleFromAnOpenIsAFailedOpen)
{
    const std::string path = calls::ScratchPath("null-handle.lib");
    ASSERT_TRUE(calls::WriteFile(path, libwriter::Pack({{"A.BMP", libwriter::Text("first")},
                                                        {"B.BMP", libwriter::Text("second")}})));
    std::basic_string<WCHAR> wide(path.begin(), path.end());
    char *ansi = const_cast<char *>(path.c_str());
    CacheAttach();
    fileInfo b;
    ASSERT_EQ(GetFileInfo(ansi, 0, const_cast<char *>("B.BMP"), 0, &b), kOk);

    using Request = std::function<int(HLOCAL *)>;
    struct Row {
        const char *name;
        bool cached; // the directory is in the cache before the request
        // The signature test the request begins with, as the host asks
        // it: its opens failing answer kNotSupported. Empty for none.
        std::function<int()> signatureTest;
        int expected;   // the answer when any other open fails
        bool handsOver; // the request stores a handle: null on failure
        Request request;
    };
    const Row kRows[] = {
        {"signature test", false, {}, 0, false, [&](HLOCAL *) { return IsSupported(ansi, 0); }},
        {"wide signature test",
         false,
         {},
         0,
         false,
         [&](HLOCAL *) { return IsSupportedW(wide.c_str(), nullptr); }},
        {"listing", false, [&] { return IsSupported(ansi, 0); }, kArchiveUnreadable, true,
         [&](HLOCAL *handle) { return GetArchiveInfo(ansi, 0, 0, handle); }},
        {"wide listing", false, [&] { return IsSupportedW(wide.c_str(), nullptr); },
         kArchiveUnreadable, true,
         [&](HLOCAL *handle) { return GetArchiveInfoW(wide.c_str(), 0, 0, handle); }},
        {"lookup",
         false,
         {},
         kArchiveUnreadable,
         false,
         [&](HLOCAL *) {
             fileInfo record;
             return GetFileInfo(ansi, 0, const_cast<char *>("A.BMP"), 0, &record);
         }},
        {"fetch",
         true,
         {},
         kArchiveUnreadable,
         true,
         [&](HLOCAL *handle) {
             return GetFile(ansi, static_cast<long>(b.position), reinterpret_cast<char *>(handle),
                            kOutputToMemory, nullptr, 0);
         }},
        {"wide fetch",
         true,
         {},
         kArchiveUnreadable,
         true,
         [&](HLOCAL *handle) {
             return GetFileW(wide.c_str(), static_cast<long>(b.position),
                             reinterpret_cast<WCHAR *>(handle), kOutputToMemory, nullptr, 0);
         }},
    };
    // The answer of a request that opened what it asked for.
    auto expectOpened = [](const Row &row, int answer, HLOCAL handle) {
        if (row.expected == 0) {
            EXPECT_NE(answer, 0) << "the signature test, opened";
        } else {
            EXPECT_EQ(answer, kOk) << "the request, opened";
        }
        if (handle != calls::Untouched() && handle != nullptr) {
            FreeHandedBlock(handle);
        }
    };
    AnswerFailedOpensWith(OpenFailure::kNullHandle);
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        // How many opens the signature test makes, as the host's own
        // signature test shows.
        uint32_t signatureOpens = 0;
        if (row.signatureTest) {
            CacheDetach();
            CacheAttach();
            FailPlatformCall(0, Bits(PlatformCall::kOpen));
            EXPECT_NE(row.signatureTest(), 0);
            signatureOpens = PlatformCallsMade();
            FailPlatformCall(0);
            EXPECT_GT(signatureOpens, 0u) << "a signature test by path that opens nothing";
        }
        uint32_t failures = 0;
        for (uint32_t k = 1;; ++k) {
            SCOPED_TRACE("open " + std::to_string(k) +
                         (k <= signatureOpens ? ", of its signature test" : ""));
            ASSERT_LT(k, 100u) << "the runs never end";
            CacheDetach();
            CacheAttach();
            if (row.cached) {
                ASSERT_EQ(GetFileInfo(ansi, 0, const_cast<char *>("B.BMP"), 0, &b), kOk);
            }
            const int32_t blocks = BlocksInUse(), storage = StorageInUse(),
                          closes = RefusedCloses();
            HLOCAL handle = calls::Untouched();
            FailPlatformCall(k, Bits(PlatformCall::kOpen));
            const int answer = row.request(&handle);
            const bool failed = FailedPlatformCall() == PlatformCall::kOpen;
            FailPlatformCall(0);
            if (!failed) {
                // Past the request's last open.
                expectOpened(row, answer, handle);
                break;
            }
            ++failures;
            EXPECT_EQ(answer, k <= signatureOpens ? kNotSupported : row.expected);
            EXPECT_EQ(handle, row.handsOver ? nullptr : calls::Untouched());
            EXPECT_EQ(FilesOpen(), 0);
            EXPECT_EQ(RefusedCloses(), closes) << "a null handle was closed as a file";
            EXPECT_EQ(LockHolders(), 0);
            EXPECT_EQ(BlocksInUse(), blocks);
            EXPECT_EQ(StorageInUse(), storage);
            // Nothing stale is left: the same request, opened, answers.
            handle = calls::Untouched();
            expectOpened(row, row.request(&handle), handle);
        }
        // Every open failed in turn: the signature test's, and the
        // request's own after it.
        EXPECT_GT(failures, signatureOpens) << "no open of the request's own failed";
    }
    AnswerFailedOpensWith(OpenFailure::kInvalidHandle);
    CacheDetach();
    remove(path.c_str());
}

} // namespace
