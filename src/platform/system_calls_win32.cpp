// The system-call table over KERNEL32, as the plug-in uses it inside a
// host's process. Each entry only adapts types; the answers are KERNEL32's.
#include <windows.h>

#include "system_calls.h"

// SectionOf uses the lock's storage as the critical section itself, so a smaller storage would let
// the system write past its end.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(SystemLock), "a critical section fits");
// CodePage passes the caller's structure straight to GetCPInfo, which fills it in as a CPINFO.
static_assert(sizeof(CodePageInfo) == sizeof(CPINFO), "CodePageInfo has the layout of CPINFO");
static_assert(sizeof(FileHandle) == sizeof(HANDLE), "a file handle is a HANDLE");
static_assert(sizeof(WideChar) == sizeof(WCHAR), "a wide unit is a WCHAR");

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

FileHandle FileOf(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

FileHandle OpenForReading(const char *path)
{
    // Sharing only reads makes the open fail while another handle has write access, and keeps new
    // writers out until CloseFile.
    return FileOf(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_RANDOM_ACCESS, nullptr));
}

FileHandle OpenWideForReading(const WideChar *path)
{
    return FileOf(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_RANDOM_ACCESS, nullptr));
}

bool CloseFile(FileHandle file)
{
    return CloseHandle(HandleOf(file)) != 0;
}

uint32_t MoveFilePointer(FileHandle file, int32_t distance, SeekOrigin origin)
{
    // No high half is passed, so the distance is a signed 32-bit value: a position past 0x7FFFFFFF
    // cannot be reached from the start in one move. The answer is the new position, or 0xFFFFFFFF
    // when the move fails.
    return SetFilePointer(HandleOf(file), distance, nullptr,
                          origin == kFromStart ? FILE_BEGIN : FILE_CURRENT);
}

bool ReadBytes(FileHandle file, void *buffer, uint32_t count, uint32_t *got)
{
    DWORD arrived = 0;
    BOOL made = ReadFile(HandleOf(file), buffer, count, &arrived, nullptr);
    *got = arrived;
    // The end of the file is no failure: ReadFile then succeeds with fewer bytes, or none, so a
    // caller must compare `*got` with `count`.
    return made != 0;
}

bool FileSize(FileHandle file, uint64_t *size)
{
    DWORD high = 0;
    // The size comes in two halves: a high half of 1 and a low half of 0x10 make 0x100000010.
    DWORD low = GetFileSize(HandleOf(file), &high);
    if (low == INVALID_FILE_SIZE) {
        return false;
    }
    *size = static_cast<uint64_t>(high) << 32 | low;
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
    // True means that locks remain on the block. The unlock that brings the count to zero answers
    // false.
    return GlobalUnlock(block) != 0;
}

MovableBlock FreeBlock(MovableBlock block)
{
    // GlobalFree answers null on success and the same handle when the block was not freed.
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

int WideOfMultiByte(uint32_t codePage, const char *bytes, int count, WideChar *wide, int capacity)
{
    // With a capacity of 0 nothing is written and the answer is the number of units needed.
    return MultiByteToWideChar(codePage, 0, bytes, count, wide, capacity);
}

void NoThreadNotifications(void *module)
{
    DisableThreadLibraryCalls(static_cast<HMODULE>(module));
}

// Constant data, in place before the loader calls the entry point: the
// module runs no start-up code that could fill it. Each entry is placed by
// its name: several share a type (the lock calls, the two that take a bare
// pointer), and a list by position could swap two of them and still compile.
// The names go in the table's order, as the compiler requires, and one left
// out is a missing initializer, which GCC's warnings
// refuse.
constexpr SystemCalls kKernel32 = {
    .createFile = OpenForReading,
    .createFileW = OpenWideForReading,
    .closeHandle = CloseFile,
    .setFilePointer = MoveFilePointer,
    .readFile = ReadBytes,
    .getFileSize = FileSize,
    .globalAlloc = AllocateBlock,
    .globalLock = LockBlock,
    .globalUnlock = UnlockBlock,
    .globalFree = FreeBlock,
    .heapAlloc = AllocateHeap,
    .heapFree = FreeHeap,
    .initializeLock = InitializeLock,
    .enterLock = EnterLock,
    .leaveLock = LeaveLock,
    .deleteLock = DeleteLock,
    .getACP = AnsiCodePage,
    .getCPInfo = CodePage,
    .multiByteToWideChar = WideOfMultiByte,
    .disableThreadLibraryCalls = NoThreadNotifications,
};

} // namespace

const SystemCalls kPlatformSystemCalls = kKernel32;
// CreateFileA takes a path's bytes in the ANSI code page.
const uint32_t kPathCodePage = kAnsiCodePage;
// A copy that can be written to: replacing an entry here leaves kPlatformSystemCalls as it was.
SystemCalls systemCalls = kKernel32;
