// Listing: every member record of an archive, and an end record, in a new
// block that the host owns afterwards.
#include <string.h>

#include "block_handover.h"
#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "host_flags.h"
#include "result_codes.h"
#include "signature_test.h"

namespace
{

struct ListingRequest {
    const char *path;
    HLOCAL *answer;
    int result;
    CachedDirectory directory;
    MovableBlock listing;
};

void CopyDirectory(void *context)
{
    ListingRequest *request = static_cast<ListingRequest *>(context);
    request->result = EnterDirectory(request->path, &request->directory);
    if (request->result != kOk) {
        return;
    }
    uint32_t count = request->directory.count;
    uint64_t bytes = (static_cast<uint64_t>(count) + 1) * sizeof(fileInfo);
    request->result = kOutOfMemory;
    if (bytes > 0xFFFFFFFFu) {
        return;
    }
    request->listing = NewBlock(static_cast<uint32_t>(bytes), true);
    if (request->listing == nullptr) {
        return;
    }
    fileInfo *copy = static_cast<fileInfo *>(LockBlock(request->listing));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, request->directory.records, static_cast<size_t>(count) * sizeof(fileInfo));
    // The host reads records until it meets one whose method starts with NUL.
    copy[count].method[0] = '\0';
    request->result = kOk;
}

void FinishListing(void *context, bool unwinding)
{
    ListingRequest *request = static_cast<ListingRequest *>(context);
    LeaveDirectory(&request->directory);
    if (request->listing != nullptr && request->result == kOk && !unwinding) {
        HandOverBlock(&request->listing, request->answer);
    }
    FreeBlock(&request->listing);
}

} // namespace

int WINAPI GetArchiveInfo(char *buf, long len, unsigned flag, HLOCAL *lphInf)
{
    (void)len; // archives always start at byte 0 of their file
    if ((flag & kArchiveInMemory) != 0) {
        return kNotSupported;
    }
    if (HasLibSignature(buf, nullptr) == 0) {
        return kNotSupported;
    }
    ListingRequest request = {buf, lphInf, kNotSupported, {}, nullptr};
    RunWithCleanup(CopyDirectory, FinishListing, &request);
    return request.result;
}
