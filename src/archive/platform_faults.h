// Native builds only: lets a test make one chosen call to the platform layer
// fail, so that every way out of the directory code can be taken in turn,
// and tells how much of the system the code used.
#pragma once

#include <stdint.h>

enum class PlatformCall { kNone, kOpen, kSeek, kTell, kRead, kAllocate };

// Starts counting the calls to OpenArchiveFile, SeekArchiveFile,
// TellArchiveFile, ReadArchiveFile and AllocateStorage from zero, and makes
// the `ordinal`-th of them (1 = the next one) fail as the system would: the
// open finds no file, the seek or tell is refused, the read delivers
// nothing, the storage cannot be had. An ordinal of 0 makes none fail.
void FailPlatformCall(uint32_t ordinal);

// The calls counted since the last FailPlatformCall.
uint32_t PlatformCallsMade();

// Which kind of call was made to fail, or kNone while the chosen ordinal
// has not been reached.
PlatformCall FailedPlatformCall();

// Blocks handed out by AllocateStorage and not yet given back.
int32_t StorageInUse();
