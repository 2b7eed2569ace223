// Extraction: one member's stored bytes, found by its position, read
// straight into a new block that the host owns afterwards.
#include "archive_source.h"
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

// Members of up to this size are read without asking the file's length
// first.
constexpr uint32_t kReadUnchecked = 64 * 1024;

struct ExtractionRequest {
    ArchiveSource source;
    uint32_t position;
    HLOCAL *answer;
    Failure failure;
    CachedDirectory directory;
    ArchiveFile file;
    MovableBlock member;
};

// The block is allocated before the archive is opened again, so that a
// member of size 0 answers 4 even when the file has gone. Its block could
// not be locked; it is refused for its size before any block is asked for,
// since some loaders lock a block of size 0 and their hosts would then read
// past an empty block.
Failure ReadMember(ExtractionRequest *request, uint32_t position, uint32_t size)
{
    if (size == 0) {
        return Failure::kEmptyMember;
    }
    request->member = NewBlock(size, false);
    if (request->member == nullptr) {
        return Failure::kMemberBlockNotAllocated;
    }
    void *bytes = LockBlock(request->member);
    if (bytes == nullptr) {
        return Failure::kMemberBlockNotLocked;
    }
    if (!OpenSourceFile(&request->source, &request->file)) {
        return Failure::kCannotOpen;
    }
    if (!SeekArchiveFile(&request->file, position)) {
        return Failure::kSeekRefused;
    }
    // A large member that the file cannot hold would come up short
    // whatever is read, so it is answered so before the read. Reading into
    // the block would cost more than a few bytes: Wine makes sure of every
    // page of the buffer first, gigabytes for a hostile record in a 64-bit
    // process. A small member is read at once, and a short read answers
    // the same: a host that fetches thousands of small members one by one
    // is spared a call to the system for each. Without the file's length
    // the read tells.
    uint64_t fileSize = 0;
    if (size > kReadUnchecked && ArchiveFileSize(&request->file, &fileSize) &&
        static_cast<uint64_t>(position) + size > fileSize) {
        return Failure::kPastTheEnd;
    }
    // One read of the whole member into the block handed to the host.
    return FailureOfRead(ReadArchiveFile(&request->file, bytes, size));
}

void FindAndRead(void *context)
{
    ExtractionRequest *request = static_cast<ExtractionRequest *>(context);
    request->failure = EnterSource(&request->source, &request->directory);
    if (request->failure != Failure::kNone) {
        return;
    }
    uint32_t found = FindMemberByPosition(&request->directory.members,
                                          DirectoryIndex(&request->directory), request->position);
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
    FinishHandOver(&request->member, request->failure == Failure::kNone, unwinding,
                   request->answer);
}

int Fetch(const ArchiveSource &source, LONG_PTR len, void *dest, unsigned flag)
{
    // Only output to memory makes `dest` the address of a handle; for
    // output to a file it names a folder, which is not the plug-in's to
    // write.
    if ((flag & kOutputToMemory) == 0) {
        return ResultCodeOf(Failure::kNotOffered);
    }
    // From memory the host passes only the member's own bytes, and a LIB
    // member's size is in the directory: not offered.
    if ((flag & kArchiveInMemory) != 0) {
        ClearHandle(dest);
        return ResultCodeOf(Failure::kNotOffered);
    }
    ExtractionRequest request = {};
    request.source = source;
    // LIB positions are 32-bit. Some 64-bit hosts pass the record's position
    // sign-extended from a 32-bit int: only the low 32 bits count.
    request.position = static_cast<uint32_t>(len);
    request.answer = static_cast<HLOCAL *>(dest);
    request.failure = Failure::kNoSuchMember;
    request.file.handle = kNoFile;
    RunWithCleanup(FindAndRead, FinishExtraction, &request);
    return ResultCodeOf(request.failure);
}

} // namespace

// The host's progress callback is never called: one read is all there is.
int WINAPI GetFile(char *src, LONG_PTR len, char *dest, unsigned flag, ProgressFn progress,
                   LONG_PTR lData)
{
    (void)progress;
    (void)lData;
    return Fetch({src, nullptr, nullptr, 0}, len, dest, flag);
}

int WINAPI GetFileW(const WCHAR *src, LONG_PTR len, WCHAR *dest, unsigned flag, ProgressFn progress,
                    LONG_PTR lData)
{
    (void)progress;
    (void)lData;
    return Fetch({nullptr, src, nullptr, 0}, len, dest, flag);
}
