// The module's services over the system-call table: the same code on every
// platform, so that what a test makes the table answer reaches the rules
// exactly as the system's own answer would.
#include "platform.h"

#include <string.h>

namespace
{

// Positions of 2^31 and above cannot be reached: the system's seek takes a
// signed 32-bit distance from the start.
constexpr uint32_t kUnreachable = 0x80000000u;

} // namespace

bool OpenArchiveFile(const char *path, ArchiveFile *file)
{
    *file = {systemCalls.createFile(path), nullptr, 0, 0};
    return file->handle != kNoFile;
}

bool OpenArchiveFileW(const WideChar *path, ArchiveFile *file)
{
    *file = {systemCalls.createFileW(path), nullptr, 0, 0};
    return file->handle != kNoFile;
}

void OpenArchiveBytes(const void *bytes, uint32_t size, ArchiveFile *file)
{
    // No bytes at all are still bytes in memory, never a file: they read
    // short at once, as an empty file does.
    static const unsigned char kNoBytes[1] = {0};
    if (bytes == nullptr || size == 0) {
        *file = {kNoFile, kNoBytes, 0, 0};
        return;
    }
    *file = {kNoFile, static_cast<const unsigned char *>(bytes), size, 0};
}

bool IsArchiveInMemory(const ArchiveFile *file)
{
    return file->bytes != nullptr;
}

void CloseArchiveFile(ArchiveFile *file)
{
    file->bytes = nullptr;
    if (file->handle != kNoFile) {
        systemCalls.closeHandle(file->handle);
        file->handle = kNoFile;
    }
}

bool SeekArchiveFile(ArchiveFile *file, uint32_t position)
{
    // Bytes in memory answer as a file of their length: a position beyond
    // the end can be reached, and reading there is short.
    if (file->bytes != nullptr) {
        if (position >= kUnreachable) {
            return false;
        }
        file->cursor = position;
        return true;
    }
    // The distance is signed and no high part is passed: a target of 2^31
    // or more is a negative move from the start, which the system refuses.
    uint32_t reached =
        systemCalls.setFilePointer(file->handle, static_cast<int32_t>(position), kFromStart);
    return reached != kSeekRefused && reached == position;
}

bool TellArchiveFile(ArchiveFile *file, uint32_t *position)
{
    if (file->bytes != nullptr) {
        *position = file->cursor;
        return true;
    }
    uint32_t current = systemCalls.setFilePointer(file->handle, 0, kFromCurrent);
    if (current == kSeekRefused) {
        return false;
    }
    *position = current;
    return true;
}

ReadResult ReadArchiveFile(ArchiveFile *file, void *buffer, uint32_t count)
{
    if (file->bytes != nullptr) {
        uint32_t left = file->cursor < file->size ? file->size - file->cursor : 0;
        uint32_t got = count < left ? count : left;
        memcpy(buffer, file->bytes + file->cursor, got);
        file->cursor += got;
        return got == count ? ReadResult::kWhole : ReadResult::kShort;
    }
    uint32_t got = 0;
    if (!systemCalls.readFile(file->handle, buffer, count, &got)) {
        return ReadResult::kRefused;
    }
    return got == count ? ReadResult::kWhole : ReadResult::kShort;
}

bool ArchiveFileSize(ArchiveFile *file, uint64_t *size)
{
    if (file->bytes != nullptr) {
        *size = file->size;
        return true;
    }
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

void UnlockFully(MovableBlock block)
{
    // GlobalUnlock answers false once the last lock is gone, or when there
    // was none: the count is then 0, as a loop over the count would leave it.
    for (uint32_t i = 0; i <= kBlockLockCount; ++i) {
        if (!systemCalls.globalUnlock(block)) {
            return;
        }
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

uint32_t WideOfBytes(uint32_t codePage, const char *bytes, uint32_t count, WideChar *wide,
                     uint32_t capacity)
{
    // An empty string has nothing to convert, and the system refuses it.
    if (count == 0) {
        return 0;
    }
    int written = systemCalls.multiByteToWideChar(codePage, bytes, static_cast<int>(count), wide,
                                                  static_cast<int>(capacity));
    return written > 0 ? static_cast<uint32_t>(written) : 0;
}

void StopThreadNotifications(void *module)
{
    systemCalls.disableThreadLibraryCalls(module);
}
