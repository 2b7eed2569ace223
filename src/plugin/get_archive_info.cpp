// Listing: every member record of an archive, and an end record, in a new
// block that the host owns afterwards; ANSI records or their wide twins.
#include <string.h>

#include "archive_source.h"
#include "block_handover.h"
#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "member_table.h"
#include "result_code.h"
#include "wide_record.h"

namespace
{

struct ListingRequest {
    ArchiveSource source;
    bool wide; // fileInfoW records instead of fileInfo
    HLOCAL *answer;
    Failure failure;
    CachedDirectory directory;
    MovableBlock listing;
};

void CopyDirectory(void *context)
{
    ListingRequest *request = static_cast<ListingRequest *>(context);
    request->failure = EnterSource(&request->source, &request->directory);
    if (request->failure != Failure::kNone) {
        return;
    }
    uint32_t count = request->directory.count;
    uint64_t recordBytes = request->wide ? sizeof(fileInfoW) : sizeof(fileInfo);
    uint64_t bytes = (static_cast<uint64_t>(count) + 1) * recordBytes;
    // A size that does not fit in 32 bits is never allowed to wrap.
    request->failure = Failure::kAnswerBlockNotAllocated;
    if (bytes > 0xFFFFFFFFu) {
        return;
    }
    request->listing = NewBlock(static_cast<uint32_t>(bytes), true);
    if (request->listing == nullptr) {
        return;
    }
    void *copy = LockBlock(request->listing);
    if (copy == nullptr) {
        request->failure = Failure::kAnswerBlockNotLocked;
        return;
    }
    // The block is zero-filled: each record is written from the cached
    // member's position, size and name, and its other bytes stay zero. The
    // host reads records until it meets one whose method starts with NUL:
    // the zero-filled record after the last.
    const MemberTable *members = &request->directory.members;
    if (request->wide) {
        fileInfoW *wide = static_cast<fileInfoW *>(copy);
        for (uint32_t i = 0; i < count; ++i) {
            WriteWideRecord(members, i, &wide[i]);
        }
        wide[count].method[0] = '\0';
    } else {
        fileInfo *ansi = static_cast<fileInfo *>(copy);
        WriteMemberRecords(members, 0, count, ansi);
        ansi[count].method[0] = '\0';
    }
    request->failure = Failure::kNone;
}

void FinishListing(void *context, bool unwinding)
{
    ListingRequest *request = static_cast<ListingRequest *>(context);
    LeaveDirectory(&request->directory);
    FinishHandOver(&request->listing, request->failure == Failure::kNone, unwinding,
                   request->answer);
}

int ListArchive(const ArchiveSource &source, bool wide, HLOCAL *lphInf)
{
    // The signature test runs before the cache is entered and never
    // changes it; a file it cannot open or read is no LIB archive either.
    if (SourceHasLibSignature(&source) == 0) {
        ClearHandle(lphInf);
        return ResultCodeOf(Failure::kNotAnArchive);
    }
    ListingRequest request = {source, wide, lphInf, Failure::kNotAnArchive, {}, nullptr};
    RunWithCleanup(CopyDirectory, FinishListing, &request);
    return ResultCodeOf(request.failure);
}

} // namespace

// `len` is where the archive starts within a file, ignored: archives always
// start at byte 0 of their file. For an archive in memory it is the count of
// its bytes.
int WINAPI GetArchiveInfo(char *buf, LONG_PTR len, unsigned flag, HLOCAL *lphInf)
{
    return ListArchive(AnsiSource(buf, len, flag), false, lphInf);
}

int WINAPI GetArchiveInfoW(const WCHAR *buf, LONG_PTR len, unsigned flag, HLOCAL *lphInf)
{
    return ListArchive(WideSource(buf, len, flag), true, lphInf);
}
