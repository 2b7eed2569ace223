// The module's services over the system-call table: the same code on every
// platform, so that what a test makes the table answer reaches the rules
// exactly as the system's own answer would.
#include "platform.h"

#include <string.h>

bool OpenArchiveFile(const char *path, ArchiveFile *file)
{
    file->handle = systemCalls.createFile(path);
    return file->handle != kNoFile;
}

void CloseArchiveFile(ArchiveFile *file)
{
    if (file->handle != kNoFile) {
        systemCalls.closeHandle(file->handle);
        file->handle = kNoFile;
    }
}

bool SeekArchiveFile(ArchiveFile *file, uint32_t position)
{
    // The distance is signed and no high part is passed: a target of 2^31
    // or more is a negative move from the start, which the system refuses.
    uint32_t reached =
        systemCalls.setFilePointer(file->handle, static_cast<int32_t>(position), kFromStart);
    return reached != kSeekRefused && reached == position;
}

bool TellArchiveFile(ArchiveFile *file, uint32_t *position)
{
    uint32_t current = systemCalls.setFilePointer(file->handle, 0, kFromCurrent);
    if (current == kSeekRefused) {
        return false;
    }
    *position = current;
    return true;
}

ReadResult ReadArchiveFile(ArchiveFile *file, void *buffer, uint32_t count)
{
    uint32_t got = 0;
    if (!systemCalls.readFile(file->handle, buffer, count, &got)) {
        return ReadResult::kRefused;
    }
    return got == count ? ReadResult::kWhole : ReadResult::kShort;
}

bool ArchiveFileSize(ArchiveFile *file, uint64_t *size)
{
    return systemCalls.getFileSize(file->handle, size);
}

void *AllocateStorage(size_t bytes)
{
    return systemCalls.heapAlloc(bytes);
}

void FreeStorage(void *memory)
{
    if (memory != nullptr) {
        systemCalls.heapFree(memory);
    }
}

MovableBlock NewBlock(uint32_t bytes, bool zeroFilled)
{
    return systemCalls.globalAlloc(kBlockMovable | (zeroFilled ? kBlockZeroFill : 0), bytes);
}

void *LockBlock(MovableBlock block)
{
    return systemCalls.globalLock(block);
}

uint32_t LockCount(MovableBlock block)
{
    return systemCalls.globalFlags(block) & kBlockLockCount;
}

void UnlockFully(MovableBlock block)
{
    for (uint32_t count = LockCount(block); count > 0; --count) {
        systemCalls.globalUnlock(block);
    }
}

void FreeBlock(MovableBlock *block)
{
    if (*block != nullptr) {
        UnlockFully(*block);
        systemCalls.globalFree(*block);
        *block = nullptr;
    }
}

void CreateLock(SystemLock *lock)
{
    systemCalls.initializeLock(lock);
}

void TakeLock(SystemLock *lock)
{
    systemCalls.enterLock(lock);
}

void ReleaseLock(SystemLock *lock)
{
    systemCalls.leaveLock(lock);
}

void DeleteLock(SystemLock *lock)
{
    systemCalls.deleteLock(lock);
}

uint32_t SystemCodePage()
{
    return systemCalls.getACP();
}

bool CodePageLeadBytes(uint32_t codePage, unsigned char ranges[12])
{
    // Some loaders report success without filling the structure: start from
    // zeros, and take lead bytes only where the page says its characters
    // take two bytes, so that nothing left on the stack becomes a range.
    CodePageInfo info;
    memset(&info, 0, sizeof info);
    memset(ranges, 0, sizeof info.leadByte);
    if (!systemCalls.getCPInfo(codePage, &info)) {
        return false;
    }
    if (info.maxCharSize == 2) {
        memcpy(ranges, info.leadByte, sizeof info.leadByte);
    }
    return true;
}

void StopThreadNotifications(void *module)
{
    systemCalls.disableThreadLibraryCalls(module);
}
