// Extraction: one member's stored bytes, found by its position, read
// straight into a new block that the host owns afterwards.
#include "block_handover.h"
#include "cleanup_guard.h"
#include "directory_cache.h"
#include "exports.h"
#include "host_flags.h"
#include "member_lookup.h"
#include "platform.h"
#include "result_code.h"

namespace
{

struct ExtractionRequest {
    const char *path;
    uint32_t position;
    HLOCAL *answer;
    Failure failure;
    CachedDirectory directory;
    ArchiveFile file;
    MovableBlock member;
};

// The block is allocated before the archive is opened again, so that a
// member of size 0, whose block cannot be locked, answers 4 even when the
// file has gone.
Failure ReadMember(ExtractionRequest *request, uint32_t position, uint32_t size)
{
    request->member = NewBlock(size, false);
    if (request->member == nullptr) {
        return Failure::kMemberBlockNotAllocated;
    }
    void *bytes = LockBlock(request->member);
    if (bytes == nullptr) {
        return size == 0 ? Failure::kEmptyMember : Failure::kMemberBlockNotLocked;
    }
    if (!OpenArchiveFile(request->path, &request->file)) {
        return Failure::kCannotOpen;
    }
    if (!SeekArchiveFile(&request->file, position)) {
        return Failure::kSeekRefused;
    }
    // One read of the whole member into the block handed to the host.
    return FailureOfRead(ReadArchiveFile(&request->file, bytes, size));
}

void FindAndRead(void *context)
{
    ExtractionRequest *request = static_cast<ExtractionRequest *>(context);
    request->failure = EnterDirectory(request->path, &request->directory);
    if (request->failure != Failure::kNone) {
        return;
    }
    uint32_t found = FindMemberByPosition(&request->directory.members, request->directory.index,
                                          request->position);
    if (found == kNoMember) {
        request->failure = Failure::kNoSuchMember;
        return;
    }
    const MemberEntry *member = &request->directory.members.entries[found];
    request->failure = ReadMember(request, member->position, member->size);
}

void FinishExtraction(void *context, bool unwinding)
{
    ExtractionRequest *request = static_cast<ExtractionRequest *>(context);
    CloseArchiveFile(&request->file);
    LeaveDirectory(&request->directory);
    if (request->member != nullptr && request->failure == Failure::kNone && !unwinding) {
        HandOverBlock(&request->member, request->answer);
    }
    FreeBlock(&request->member);
}

} // namespace

int WINAPI GetFile(char *src, long len, char *dest, unsigned flag, FARPROC progress, long lData)
{
    // The host's progress callback is never called: one read is all there is.
    (void)progress;
    (void)lData;
    if ((flag & kArchiveInMemory) != 0 || (flag & kOutputToMemory) == 0) {
        return ResultCodeOf(Failure::kNotOffered);
    }
    ExtractionRequest request = {};
    request.path = src;
    request.position = static_cast<uint32_t>(len);
    request.answer = reinterpret_cast<HLOCAL *>(dest);
    request.failure = Failure::kNoSuchMember;
    request.file.handle = kNoFile;
    RunWithCleanup(FindAndRead, FinishExtraction, &request);
    return ResultCodeOf(request.failure);
}
