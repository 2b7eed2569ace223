// For test programs only, never linked into the plug-in: puts counting
// entries in front of the system-call table, so that a test can make one
// chosen call fail the way the system fails it, and can tell what the
// module's code holds of the system (open files, storage, movable blocks and
// their locks, the cache lock) after any way out of an operation.
//
// The entries are in place from the start of the program: what the module
// takes before a test looks is counted as well.
#pragma once

#include <stdint.h>

#include "system_calls.h"

// The kinds of call that can be made to fail, as bits.
enum class PlatformCall : uint32_t {
    kNone = 0,
    kOpen = 1u << 0,          // CreateFileA or CreateFileW: no such file
    kSeek = 1u << 1,          // SetFilePointer from the start: refused
    kTell = 1u << 2,          // SetFilePointer by 0 from the current position: refused
    kRead = 1u << 3,          // ReadFile: fails, or delivers fewer bytes than asked
    kAllocate = 1u << 4,      // HeapAlloc: no storage
    kBlockAllocate = 1u << 5, // GlobalAlloc: no block
    kBlockLock = 1u << 6,     // GlobalLock: no address
    kFileSize = 1u << 7,      // GetFileSize: refused
    kConvert = 1u << 8,       // MultiByteToWideChar: refused
};

constexpr uint32_t Bits(PlatformCall call)
{
    return static_cast<uint32_t>(call);
}

// The calls a walk makes, which the walk's own tests count.
constexpr uint32_t kWalkCalls = Bits(PlatformCall::kOpen) | Bits(PlatformCall::kSeek) |
                                Bits(PlatformCall::kTell) | Bits(PlatformCall::kRead) |
                                Bits(PlatformCall::kAllocate);
// Every call that can fail.
constexpr uint32_t kEveryCall = kWalkCalls | Bits(PlatformCall::kBlockAllocate) |
                                Bits(PlatformCall::kBlockLock) | Bits(PlatformCall::kFileSize) |
                                Bits(PlatformCall::kConvert);

// How a failing read fails: the system refuses it, or it is made and
// delivers fewer bytes than asked (the end of the file came early).
enum class ReadFailure { kRefused, kShort };

// What a failing open answers: INVALID_HANDLE_VALUE, as KERNEL32 does, or a
// null handle, as the CreateFile of some loaders of plug-ins does.
enum class OpenFailure { kInvalidHandle, kNullHandle };
void AnswerFailedOpensWith(OpenFailure answer);

// Starts counting the calls of the kinds in `kinds` from zero, and makes the
// `ordinal`-th of them (1 = the next one) fail as the system would. An
// ordinal of 0 makes none fail. Calls of other kinds pass untouched and
// uncounted.
void FailPlatformCall(uint32_t ordinal, uint32_t kinds = kWalkCalls,
                      ReadFailure readFailure = ReadFailure::kRefused);

// Makes every call of the kinds in `kinds` fail, uncounted, until called
// again with 0: a system that never answers that kind of call, under the
// call that FailPlatformCall makes fail in turn. Reads fail the way
// FailPlatformCall was told.
void RefusePlatformCalls(uint32_t kinds);

// The calls counted since the last FailPlatformCall.
uint32_t PlatformCallsMade();

// Which kind of call was made to fail, or kNone while the chosen ordinal
// has not been reached.
PlatformCall FailedPlatformCall();

// A name for a kind of call, for failure messages.
const char *PlatformCallName(PlatformCall call);

// What the module holds of the system right now.
int32_t StorageInUse();   // heap blocks taken and not given back
int32_t FilesOpen();      // files opened and not closed
int32_t RefusedCloses();  // closes the system refused: of a handle that was no open file
int32_t BlocksInUse();    // movable blocks allocated and not freed
uint32_t LocksOnBlocks(); // the sum of the lock counts of the blocks in use
int32_t LockHolders();    // threads inside the cache lock: entered and not left
// Blocks freed while they were still locked: the system frees them all the
// same, but every block the module frees has first been unlocked, as it
// leaves every block unlocked.
int32_t LockedBlocksFreed();

// Whether `block` is a movable block allocated and not yet freed, and the
// size it was allocated with (0 for one not in use), as a host asks the
// system of a block handed to it.
bool BlockInUse(MovableBlock block);
uint32_t BlockBytes(MovableBlock block);

// Frees a block that a request handed over, as the host would, through the
// table so that the count of blocks in use goes down.
void FreeHandedBlock(MovableBlock block);
