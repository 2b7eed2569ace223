/*
 * Turns failure reasons into fixed English text and read results into failure reasons, each
 * through a switch that keeps no state, so the calls need no order or lock.
 */
#include "failure.h"

// The text is a string literal: it lives as long as the module, and the caller must not free or
// change it. With no default label, a compiler that checks enum switches can point out a reason
// added without its text.
const char *FailureName(Failure failure)
{
    switch (failure) {
    case Failure::kNone:
        return "none";
    case Failure::kNotAnArchive:
        return "not a LIB archive";
    case Failure::kCannotOpen:
        return "cannot open";
    case Failure::kPathTooLong:
        return "path too long";
    case Failure::kSeekRefused:
        return "seek refused";
    case Failure::kReadRefused:
        return "read refused";
    case Failure::kPastTheEnd:
        return "past the end";
    case Failure::kCycle:
        return "cycle";
    case Failure::kTooDeep:
        return "too deep";
    case Failure::kOutOfStorage:
        return "out of storage";
    case Failure::kTooManyMembers:
        return "too many members";
    case Failure::kNoMembers:
        return "no members";
    case Failure::kRecordBlockNotAllocated:
        return "record block not allocated";
    case Failure::kRecordBlockNotLocked:
        return "record block not locked";
    case Failure::kNotOffered:
        return "not offered";
    case Failure::kCacheBlockNotLocked:
        return "cache block not locked";
    case Failure::kAnswerBlockNotAllocated:
        return "answer block not allocated";
    case Failure::kAnswerBlockNotLocked:
        return "answer block not locked";
    case Failure::kNoSuchMember:
        return "no such member";
    case Failure::kMemberBlockNotAllocated:
        return "member block not allocated";
    case Failure::kMemberBlockNotLocked:
        return "member block not locked";
    case Failure::kEmptyMember:
        return "empty member";
    }
    // Reached only by a value that is no enumerator, such as 200 cast to Failure, so the caller
    // still gets a printable string and not null.
    return "?";
}

Failure FailureOfRead(ReadResult read)
{
    switch (read) {
    case ReadResult::kWhole:
        return Failure::kNone;
    case ReadResult::kRefused:
        return Failure::kReadRefused;
    case ReadResult::kShort:
        return Failure::kPastTheEnd;
    }
    // A result that matches no case counts as a refusal, so it can't pass for a whole read.
    return Failure::kReadRefused;
}
