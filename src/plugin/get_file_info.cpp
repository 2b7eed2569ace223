// Lookup: one member's record, found by its flattened name, copied into the
// host's own record; by ANSI name into fileInfo, or by wide name into
// fileInfoW.
#include <string.h>

#include "archive_source.h"
#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "host_flags.h"
#include "member_lookup.h"
#include "member_table.h"
#include "result_code.h"
#include "wide_record.h"

namespace
{

struct LookupRequest {
    ArchiveSource source;
    const char *name;         // an ANSI name, or null
    const WideChar *wideName; // a wide name, or null
    bool ignoreCase;
    void *answer; // fileInfo or fileInfoW, as the name
    Failure failure;
    CachedDirectory directory;
};

void FindAndCopy(void *context)
{
    LookupRequest *request = static_cast<LookupRequest *>(context);
    request->failure = EnterSource(&request->source, &request->directory);
    if (request->failure != Failure::kNone) {
        return;
    }
    const CachedDirectory &directory = request->directory;
    const MemberIndex *index = DirectoryIndex(&request->directory);
    uint32_t found =
        request->wideName != nullptr
            ? FindMemberByWideName(&directory.members, index, request->wideName,
                                   request->ignoreCase)
            : FindMemberByName(&directory.members, index, request->name, request->ignoreCase);
    if (found == kNoMember) {
        request->failure = Failure::kNoSuchMember;
        return;
    }
    // The one record is built here, while the cache is held (the member lies
    // in its block), and written into the host's record whole.
    if (request->wideName != nullptr) {
        WriteWideRecord(&directory.members, found, static_cast<fileInfoW *>(request->answer));
    } else {
        fileInfo record;
        memset(&record, 0, sizeof record);
        WriteMemberRecord(&directory.members, found, &record);
        memcpy(request->answer, &record, sizeof record);
    }
    request->failure = Failure::kNone;
}

void FinishLookup(void *context, bool)
{
    LookupRequest *request = static_cast<LookupRequest *>(context);
    LeaveDirectory(&request->directory);
}

int LookUp(LookupRequest *request)
{
    RunWithCleanup(FindAndCopy, FinishLookup, request);
    return ResultCodeOf(request->failure);
}

} // namespace

// `len` is ignored for a file (archives start at byte 0); for an archive in
// memory it is the count of its bytes.
int WINAPI GetFileInfo(char *buf, LONG_PTR len, char *filename, unsigned flag, fileInfo *lpInfo)
{
    LookupRequest request = {
        AnsiSource(buf, len, flag), filename, nullptr, (flag & kIgnoreCase) != 0, lpInfo,
        Failure::kNoSuchMember,     {}};
    return LookUp(&request);
}

int WINAPI GetFileInfoW(const WCHAR *buf, LONG_PTR len, const WCHAR *filename, unsigned flag,
                        fileInfoW *lpInfo)
{
    LookupRequest request = {
        WideSource(buf, len, flag), nullptr, filename, (flag & kIgnoreCase) != 0, lpInfo,
        Failure::kNoSuchMember,     {}};
    return LookUp(&request);
}
