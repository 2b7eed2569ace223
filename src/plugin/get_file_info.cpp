// Lookup: one member's record, found by its flattened name, copied into the
// host's own record.
#include <string.h>

#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "host_flags.h"
#include "member_lookup.h"
#include "member_table.h"
#include "result_code.h"

namespace
{

struct LookupRequest {
    const char *path;
    const char *name;
    bool ignoreCase;
    fileInfo *answer;
    Failure failure;
    CachedDirectory directory;
};

void FindAndCopy(void *context)
{
    LookupRequest *request = static_cast<LookupRequest *>(context);
    request->failure = EnterDirectory(request->path, &request->directory);
    if (request->failure != Failure::kNone) {
        return;
    }
    uint32_t found = FindMemberByName(&request->directory.members, request->directory.index,
                                      request->name, request->ignoreCase);
    if (found == kNoMember) {
        request->failure = Failure::kNoSuchMember;
        return;
    }
    // The one record is built here, while the cache is held (the member lies
    // in its block), and copied into the host's record whole.
    fileInfo record;
    memset(&record, 0, sizeof record);
    WriteMemberRecord(&request->directory.members, found, &record);
    memcpy(request->answer, &record, sizeof record);
    request->failure = Failure::kNone;
}

void FinishLookup(void *context, bool)
{
    LookupRequest *request = static_cast<LookupRequest *>(context);
    LeaveDirectory(&request->directory);
}

} // namespace

int WINAPI GetFileInfo(char *buf, long len, char *filename, unsigned flag, fileInfo *lpInfo)
{
    (void)len; // archives always start at byte 0 of their file
    if ((flag & kArchiveInMemory) != 0) {
        return ResultCodeOf(Failure::kNotOffered);
    }
    LookupRequest request = {
        buf, filename, (flag & kIgnoreCase) != 0, lpInfo, Failure::kNoSuchMember, {}};
    RunWithCleanup(FindAndCopy, FinishLookup, &request);
    return ResultCodeOf(request.failure);
}
