// Every operating-system call the module makes, in one table. The Windows
// table holds thin adapters over KERNEL32; the POSIX table gives the same
// answers natively, with a small emulation of movable memory. Each entry
// keeps the meaning, the arguments and the failure answers of the KERNEL32
// function it is named after, so that a test may put its own entry in place
// of any of them (to fail the k-th call as the system would, or to count
// what is held) and the module's code runs unchanged above it.
//
// The module only reads the table. What replaces entries is linked into
// test programs alone, never into the plug-in.
#pragma once

#include <stddef.h>
#include <stdint.h>

// An open file: a HANDLE on Windows, a descriptor natively.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1; // INVALID_HANDLE_VALUE, and no descriptor
// What some loaders of plug-ins answer for a failed CreateFile instead of
// INVALID_HANDLE_VALUE: the services over the table take it as no file. No
// open file is ever this handle: KERNEL32 never gives it, and the POSIX
// table moves a file that got descriptor 0 to another number.
constexpr FileHandle kNullHandle = 0;

// A UTF-16 unit of a wide path or name: a WCHAR on Windows.
#if defined(_WIN32)
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif

// A movable memory block: an HGLOBAL on Windows. Null is no block.
using MovableBlock = void *;

// SetFilePointer's answer when the move is refused.
constexpr uint32_t kSeekRefused = 0xFFFFFFFFu;
enum SeekOrigin : uint32_t { kFromStart = 0, kFromCurrent = 1 }; // FILE_BEGIN, FILE_CURRENT

// GlobalAlloc's flags, and how many locks a block can hold: its lock count
// is 8 bits wide.
constexpr uint32_t kBlockMovable = 0x0002;  // GMEM_MOVEABLE
constexpr uint32_t kBlockZeroFill = 0x0040; // GMEM_ZEROINIT
constexpr uint32_t kBlockLockCount = 0x00FF;

// MultiByteToWideChar's code pages: the system's ANSI one, and UTF-8.
constexpr uint32_t kAnsiCodePage = 0;     // CP_ACP
constexpr uint32_t kUtf8CodePage = 65001; // CP_UTF8

// Room for a critical section (24 bytes on 32-bit Windows) or a mutex.
struct SystemLock {
    alignas(8) unsigned char storage[64];
};

// What GetCPInfo fills: the same layout as CPINFO.
struct CodePageInfo {
    uint32_t maxCharSize; // 2 for a double-byte code page
    unsigned char defaultChar[2];
    unsigned char leadByte[12]; // up to six ranges of first and last byte, ended by two zeros
};

struct SystemCalls {
    // CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, no security attributes,
    // OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, no template); kNoFile when refused
    // (or kNullHandle, where a loader's CreateFile answers so).
    FileHandle (*createFile)(const char *path);
    // CreateFileW, the same way, for a wide path.
    FileHandle (*createFileW)(const WideChar *path);
    // CloseHandle.
    bool (*closeHandle)(FileHandle file);
    // SetFilePointer with a signed 32-bit distance and no high part: the new
    // position, or kSeekRefused.
    uint32_t (*setFilePointer)(FileHandle file, int32_t distance, SeekOrigin origin);
    // ReadFile: true when the read was made, with the bytes that arrived in
    // *got, which at the end of the file may be fewer than asked.
    bool (*readFile)(FileHandle file, void *buffer, uint32_t count, uint32_t *got);
    // GetFileSize with its high part: false when the size cannot be told.
    // A low part of 0xFFFFFFFF counts as refused without asking
    // GetLastError: such a file is too large for a walk's 31-bit seeks to
    // cover anyway, and the read cache goes straight to the file for it.
    bool (*getFileSize)(FileHandle file, uint64_t *size);

    // GlobalAlloc, GlobalLock, GlobalUnlock (true while locks remain; false
    // when the last one went, or there was none), GlobalFree (null when
    // freed). The lock count is never asked for: GlobalFlags is among the
    // functions that minimal loaders of plug-ins leave out.
    MovableBlock (*globalAlloc)(uint32_t flags, uint32_t bytes);
    void *(*globalLock)(MovableBlock block);
    bool (*globalUnlock)(MovableBlock block);
    MovableBlock (*globalFree)(MovableBlock block);

    // HeapAlloc and HeapFree on the process heap.
    void *(*heapAlloc)(size_t bytes);
    void (*heapFree)(void *memory);

    // InitializeCriticalSection, EnterCriticalSection, LeaveCriticalSection,
    // DeleteCriticalSection.
    void (*initializeLock)(SystemLock *lock);
    void (*enterLock)(SystemLock *lock);
    void (*leaveLock)(SystemLock *lock);
    void (*deleteLock)(SystemLock *lock);

    // GetACP and GetCPInfo.
    uint32_t (*getACP)();
    bool (*getCPInfo)(uint32_t codePage, CodePageInfo *info);
    // MultiByteToWideChar with no flags: the units written (with `capacity`
    // 0, the units needed), 0 when refused. Undefined bytes become the code
    // page's default character, as the system converts them.
    int (*multiByteToWideChar)(uint32_t codePage, const char *bytes, int count, WideChar *wide,
                               int capacity);

    // DisableThreadLibraryCalls, for the module's own instance.
    void (*disableThreadLibraryCalls)(void *module);
};

// The code page of the bytes of an ANSI path, as the system opens it: the
// ANSI code page on Windows, UTF-8 natively. Two paths whose wide forms in
// it are equal name one file.
extern const uint32_t kPathCodePage;

// The table the module calls through.
extern SystemCalls systemCalls;

// The platform's own entries, for a test that puts its entries in front of
// them and needs the originals behind.
extern const SystemCalls kPlatformSystemCalls;

// What a host asks the system of a block that a request handed it: its size
// (GlobalSize) and its lock count (GlobalFlags), which tests hold to 0 for
// every block the module leaves. The module itself never asks: minimal
// loaders of plug-ins lack the calls. So on Windows they live apart from the
// table, in block_queries_win32.cpp, which only test programs link.
uint32_t BlockSize(MovableBlock block);
uint32_t BlockLockCount(MovableBlock block);
