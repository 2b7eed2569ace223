// Lookup: one member's record, found by its flattened name, copied into the
// host's own record.
#include <string.h>

#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "host_flags.h"
#include "member_lookup.h"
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
    const fileInfo *found =
        FindMemberByName(request->directory.records, request->directory.count,
                         request->directory.index, request->name, request->ignoreCase);
    if (found == nullptr) {
        request->failure = Failure::kNoSuchMember;
        return;
    }
    // The copy is made while the cache is held: the record lies in its block.
    memcpy(request->answer, found, sizeof(fileInfo));
    request->failure = Failure::kNone;
}

void FinishLookup(void *context, bool)
{
    LookupRequest *request = static_cast<LookupRequest *>(context);
    LeaveDirectory(&request->directory);
}

} // namespace

int WINAPI GetFileInfo(char *buf, LONG_PTR len, char *filename, unsigned flag, fileInfo *lpInfo)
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
