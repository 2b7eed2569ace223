// Lookup: one member's record, found by its flattened name, copied into the
// host's own record.
#include <string.h>

#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "host_flags.h"
#include "member_lookup.h"
#include "result_codes.h"

namespace
{

struct LookupRequest {
    const char *path;
    const char *name;
    bool ignoreCase;
    fileInfo *answer;
    int result;
    CachedDirectory directory;
};

void FindAndCopy(void *context)
{
    LookupRequest *request = static_cast<LookupRequest *>(context);
    request->result = EnterDirectory(request->path, &request->directory);
    if (request->result != kOk) {
        return;
    }
    const fileInfo *found =
        FindMemberByName(request->directory.records, request->directory.count,
                         request->directory.index, request->name, request->ignoreCase);
    if (found == nullptr) {
        request->result = kNotSupported;
        return;
    }
    // The copy is made while the cache is held: the record lies in its block.
    memcpy(request->answer, found, sizeof(fileInfo));
    request->result = kOk;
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
        return kNotSupported;
    }
    LookupRequest request = {buf, filename, (flag & kIgnoreCase) != 0, lpInfo, kNotSupported, {}};
    RunWithCleanup(FindAndCopy, FinishLookup, &request);
    return request.result;
}
