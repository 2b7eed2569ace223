// Listing: every member record of an archive, and an end record, in a new
// block that the host owns afterwards.
#include <string.h>

#include "block_handover.h"
#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "host_flags.h"
#include "member_table.h"
#include "result_code.h"
#include "signature_test.h"

namespace
{

struct ListingRequest {
    const char *path;
    HLOCAL *answer;
    Failure failure;
    CachedDirectory directory;
    MovableBlock listing;
};

void CopyDirectory(void *context)
{
    ListingRequest *request = static_cast<ListingRequest *>(context);
    request->failure = EnterDirectory(request->path, &request->directory);
    if (request->failure != Failure::kNone) {
        return;
    }
    uint32_t count = request->directory.count;
    uint64_t bytes = (static_cast<uint64_t>(count) + 1) * sizeof(fileInfo);
    // A size that does not fit in 32 bits is never allowed to wrap.
    request->failure = Failure::kAnswerBlockNotAllocated;
    if (bytes > 0xFFFFFFFFu) {
        return;
    }
    request->listing = NewBlock(static_cast<uint32_t>(bytes), true);
    if (request->listing == nullptr) {
        return;
    }
    fileInfo *copy = static_cast<fileInfo *>(LockBlock(request->listing));
    if (copy == nullptr) {
        request->failure = Failure::kAnswerBlockNotLocked;
        return;
    }
    // The block is zero-filled: each record is written from the cached
    // member's position, size and name, and its other bytes stay zero.
    for (uint32_t i = 0; i < count; ++i) {
        WriteMemberRecord(&request->directory.members, i, &copy[i]);
    }
    // The host reads records until it meets one whose method starts with NUL.
    copy[count].method[0] = '\0';
    request->failure = Failure::kNone;
}

void FinishListing(void *context, bool unwinding)
{
    ListingRequest *request = static_cast<ListingRequest *>(context);
    LeaveDirectory(&request->directory);
    if (request->listing != nullptr && request->failure == Failure::kNone && !unwinding) {
        HandOverBlock(&request->listing, request->answer);
    }
    FreeBlock(&request->listing);
}

} // namespace

int WINAPI GetArchiveInfo(char *buf, long len, unsigned flag, HLOCAL *lphInf)
{
    (void)len; // archives always start at byte 0 of their file
    if ((flag & kArchiveInMemory) != 0) {
        return ResultCodeOf(Failure::kNotOffered);
    }
    // The signature test runs before the cache is entered and never
    // changes it; a file it cannot open or read is no LIB archive either.
    if (HasLibSignature(buf, nullptr) == 0) {
        return ResultCodeOf(Failure::kNotAnArchive);
    }
    ListingRequest request = {buf, lphInf, Failure::kNotAnArchive, {}, nullptr};
    RunWithCleanup(CopyDirectory, FinishListing, &request);
    return ResultCodeOf(request.failure);
}
