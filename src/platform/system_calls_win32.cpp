// The system-call table over KERNEL32, as the plug-in uses it inside a
// host's process. Each entry only adapts types; the answers are KERNEL32's.
#include <windows.h>

#include "system_calls.h"

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(SystemLock), "a critical section fits");
static_assert(sizeof(CodePageInfo) == sizeof(CPINFO), "CodePageInfo has the layout of CPINFO");
static_assert(sizeof(FileHandle) == sizeof(HANDLE), "a file handle is a HANDLE");

namespace
{

HANDLE HandleOf(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

CRITICAL_SECTION *SectionOf(SystemLock *lock)
{
    return reinterpret_cast<CRITICAL_SECTION *>(lock->storage);
}

FileHandle OpenForReading(const char *path)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_RANDOM_ACCESS, nullptr);
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

bool CloseFile(FileHandle file)
{
    return CloseHandle(HandleOf(file)) != 0;
}

uint32_t MoveFilePointer(FileHandle file, int32_t distance, SeekOrigin origin)
{
    return SetFilePointer(HandleOf(file), distance, nullptr,
                          origin == kFromStart ? FILE_BEGIN : FILE_CURRENT);
}

bool ReadBytes(FileHandle file, void *buffer, uint32_t count, uint32_t *got)
{
    DWORD arrived = 0;
    BOOL made = ReadFile(HandleOf(file), buffer, count, &arrived, nullptr);
    *got = arrived;
    return made != 0;
}

bool FileSize(FileHandle file, uint64_t *size)
{
    LARGE_INTEGER length;
    if (!GetFileSizeEx(HandleOf(file), &length) || length.QuadPart < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

MovableBlock AllocateBlock(uint32_t flags, uint32_t bytes)
{
    return GlobalAlloc(flags, bytes);
}

void *LockBlock(MovableBlock block)
{
    return GlobalLock(block);
}

bool UnlockBlock(MovableBlock block)
{
    return GlobalUnlock(block) != 0;
}

uint32_t BlockFlags(MovableBlock block)
{
    return GlobalFlags(block);
}

MovableBlock FreeBlock(MovableBlock block)
{
    return GlobalFree(block);
}

void *AllocateHeap(size_t bytes)
{
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void FreeHeap(void *memory)
{
    HeapFree(GetProcessHeap(), 0, memory);
}

void InitializeLock(SystemLock *lock)
{
    InitializeCriticalSection(SectionOf(lock));
}

void EnterLock(SystemLock *lock)
{
    EnterCriticalSection(SectionOf(lock));
}

void LeaveLock(SystemLock *lock)
{
    LeaveCriticalSection(SectionOf(lock));
}

void DeleteLock(SystemLock *lock)
{
    DeleteCriticalSection(SectionOf(lock));
}

uint32_t AnsiCodePage()
{
    return GetACP();
}

bool CodePage(uint32_t codePage, CodePageInfo *info)
{
    return GetCPInfo(codePage, reinterpret_cast<CPINFO *>(info)) != 0;
}

void NoThreadNotifications(void *module)
{
    DisableThreadLibraryCalls(static_cast<HMODULE>(module));
}

// Constant data, in place before the loader calls the entry point: the
// module runs no start-up code that could fill it.
constexpr SystemCalls kKernel32 = {
    OpenForReading,
    CloseFile,
    MoveFilePointer,
    ReadBytes,
    FileSize,
    AllocateBlock,
    LockBlock,
    UnlockBlock,
    BlockFlags,
    FreeBlock,
    AllocateHeap,
    FreeHeap,
    InitializeLock,
    EnterLock,
    LeaveLock,
    DeleteLock,
    AnsiCodePage,
    CodePage,
    NoThreadNotifications,
};

} // namespace

const SystemCalls kPlatformSystemCalls = kKernel32;
SystemCalls systemCalls = kKernel32;
