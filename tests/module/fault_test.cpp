// A bad pointer from the host faults inside a request; the host catches the
// fault above the plug-in. On the way out the request must release what it
// took: the cache lock, the locks on every block, the archive file and any
// block not handed over, the one whose handover faulted too.
#include <gtest/gtest.h>

#include <string.h>

#include "catch_fault.h"
#include "directory_cache.h"
#include "exports.h"
#include "host.h"
#include "host_flags.h"
#include "lead_bytes.h"
#include "lib_writer.h"
#include "platform.h"
#include "platform_hook.h"
#include "requests.h"
#include "result_codes.h"

namespace
{

using libwriter::Pack;
using libwriter::Text;

struct Call {
    std::string path;
    std::string name;
    uint32_t position;
    int result;
};

void LookUpIntoBadRecord(void *context)
{
    Call *call = static_cast<Call *>(context);
    call->result =
        GetFileInfo(&call->path[0], 0, &call->name[0], 0, static_cast<fileInfo *>(BadPointer()));
}

void ExtractIntoBadHandle(void *context)
{
    Call *call = static_cast<Call *>(context);
    call->result = GetFile(&call->path[0], static_cast<long>(call->position),
                           static_cast<char *>(BadPointer()), kOutputToMemory, nullptr, 0);
}

void ListIntoBadHandle(void *context)
{
    Call *call = static_cast<Call *>(context);
    call->result = GetArchiveInfo(&call->path[0], 0, 0, static_cast<HLOCAL *>(BadPointer()));
}

void LookUpBadPath(void *context)
{
    Call *call = static_cast<Call *>(context);
    fileInfo record;
    call->result = GetFileInfo(static_cast<char *>(BadPointer()), 0, &call->name[0], 0, &record);
}

void ExtractBadPath(void *context)
{
    Call *call = static_cast<Call *>(context);
    HLOCAL handle = nullptr;
    call->result = GetFile(static_cast<char *>(BadPointer()), 0, reinterpret_cast<char *>(&handle),
                           kOutputToMemory, nullptr, 0);
}

void ListWithBadPath(void *context)
{
    Call *call = static_cast<Call *>(context);
    HLOCAL handle = nullptr;
    call->result = GetArchiveInfo(static_cast<char *>(BadPointer()), 0, 0, &handle);
    if (handle != nullptr) {
        LocalFree(handle);
    }
}

void LookUpBadName(void *context)
{
    Call *call = static_cast<Call *>(context);
    fileInfo record;
    call->result = GetFileInfo(&call->path[0], 0, static_cast<char *>(BadPointer()), 0, &record);
}

void LookUpGood(void *context)
{
    Call *call = static_cast<Call *>(context);
    fileInfo record;
    call->result = GetFileInfo(&call->path[0], 0, &call->name[0], 0, &record);
}

// The request code linked into this program, so that the cache block's lock
// count can be read after the fault.
class FaultInsideRequest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetLeadByteRanges(nullptr, 0);
        CacheAttach();
        blocksBefore = BlocksInUse();
        storageBefore = StorageInUse();
        archive = WriteScratchFile(
            "fault.lib", Pack({{"A.BMP", Text("first member")}, {"B.BMP", Text("second member")}}));
    }
    void TearDown() override { CacheDetach(); }

    void ExpectReleased(const char *what)
    {
        SCOPED_TRACE(what);
        Call good = {archive, "B.BMP", 0, -99};
        ASSERT_TRUE(FinishesOnAnotherThread(LookUpGood, &good, 5000)) << "cache lock left held";
        EXPECT_EQ(good.result, kOk);
        EXPECT_EQ(LocksOnBlocks(), 0u) << "a block left locked";
        EXPECT_TRUE(NobodyHoldsOpen(archive)) << "archive file left open";
        // The cache may hold the directory; any other block or storage that
        // a request took is either the host's or freed, which shows once the
        // cache is emptied.
        CacheDetach();
        EXPECT_EQ(BlocksInUse(), blocksBefore) << "a block left allocated";
        EXPECT_EQ(StorageInUse(), storageBefore) << "storage left taken";
        CacheAttach();
    }

    std::string archive;
    int32_t blocksBefore = 0;
    int32_t storageBefore = 0;
};

TEST_F(FaultInsideRequest, EveryBadHostPointerIsUnwoundThroughACleanup)
{
    // Positions of A.BMP: after the header and two entries.
    const uint32_t first = 16 + 2 * 48;
    const struct {
        const char *name;
        void (*call)(void *);
    } cases[] = {
        {"lookup into a bad record", LookUpIntoBadRecord},
        {"extraction into a bad handle", ExtractIntoBadHandle},
        {"listing into a bad handle", ListIntoBadHandle},
        {"lookup with a bad path", LookUpBadPath},
        {"extraction with a bad path", ExtractBadPath},
        {"lookup with a bad name", LookUpBadName},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Once with the directory already cached, once loading it anew.
        for (bool cached : {true, false}) {
            SCOPED_TRACE(cached ? "cached" : "not cached");
            Call warm = {archive, "A.BMP", 0, -99};
            LookUpGood(&warm);
            ASSERT_EQ(warm.result, kOk);
            if (!cached) {
                Call other = {ScratchFolder() + "missing.lib", "A.BMP", 0, -99};
                LookUpGood(&other); // a failed load empties the cache
                ASSERT_EQ(CacheState()->directory.block, nullptr);
            }
            Call call = {archive, "A.BMP", first, -99};
            EXPECT_EQ(CallCatchingFault(row.call, &call),
                      static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
            EXPECT_EQ(call.result, -99) << "the request did not return";
            ASSERT_NO_FATAL_FAILURE(ExpectReleased(row.name));
        }
    }
}

TEST_F(FaultInsideRequest, ABadPathInTheListingIsNotAnArchive)
{
    // The signature test opens the path through the system, which may report
    // a bad name as a failed open rather than fault; either way the request
    // releases what it took.
    Call call = {archive, "", 0, -99};
    DWORD code = CallCatchingFault(ListWithBadPath, &call);
    if (code == 0) {
        EXPECT_EQ(call.result, kNotSupported);
    } else {
        EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    }
    ExpectReleased("bad path in the listing");
}

// The same through the loaded module, as a viewer would meet it.
struct ModuleCall {
    Plugin *plugin;
    std::string path;
    std::string name;
    int result;
};

TEST(FaultThroughTheModule, TheHostCatchesTheFaultAndTheModuleGoesOn)
{
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    std::string path = WriteScratchFile(
        "module-fault.lib", Pack({{"A.BMP", Text("first member")}, {"B.BMP", Text("second")}}));
    ModuleCall call = {&plugin, path, "A.BMP", -99};
    DWORD code = CallCatchingFault(
        [](void *context) {
            ModuleCall *inner = static_cast<ModuleCall *>(context);
            inner->result = inner->plugin->getFileInfo(&inner->path[0], 0, &inner->name[0], 0,
                                                       static_cast<fileInfo *>(BadPointer()));
        },
        &call);
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(call.result, -99);
    ModuleCall good = {&plugin, path, "B.BMP", -99};
    EXPECT_TRUE(FinishesOnAnotherThread(
        [](void *context) {
            ModuleCall *inner = static_cast<ModuleCall *>(context);
            inner->result = LookUp(*inner->plugin, inner->path, inner->name).result;
        },
        &good, 10000));
    EXPECT_EQ(good.result, kOk);
    Listing listing = ListArchive(plugin, path);
    EXPECT_EQ(listing.result, kOk);
    EXPECT_EQ(listing.records.size(), 2u);
    UnloadPlugin(&plugin);
}

} // namespace
