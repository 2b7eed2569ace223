#include "result_code.h"

#include "result_codes.h"

int ResultCodeOf(Failure failure)
{
    switch (failure) {
    case Failure::kNone:
        return kOk;
    case Failure::kNotAnArchive:
    case Failure::kNotOffered:
    case Failure::kNoSuchMember:
        return kNotSupported;
    case Failure::kOutOfStorage:
    case Failure::kTooManyMembers:
    case Failure::kNoMembers:
    case Failure::kRecordBlockNotAllocated:
    case Failure::kRecordBlockNotLocked:
    case Failure::kCacheBlockNotLocked:
    case Failure::kAnswerBlockNotAllocated:
    case Failure::kAnswerBlockNotLocked:
    case Failure::kMemberBlockNotAllocated:
    case Failure::kMemberBlockNotLocked:
    case Failure::kEmptyMember:
        return kOutOfMemory;
    // A path too long for the key is refused as a file that cannot be
    // opened; a cycle and a nesting too deep leave a directory that cannot
    // be read as a whole.
    case Failure::kCannotOpen:
    case Failure::kPathTooLong:
    case Failure::kSeekRefused:
    case Failure::kReadRefused:
    case Failure::kPastTheEnd:
    case Failure::kCycle:
    case Failure::kTooDeep:
        return kArchiveUnreadable;
    }
    return kArchiveUnreadable;
}
