// The services the module's rules are written against: read an archive file
// by position, take working storage, hold movable memory blocks, serialise
// with one lock, learn the system's code page. Every one goes through the
// system-call table (system_calls.h), so the same code runs inside the
// plug-in over KERNEL32, natively over POSIX, and in tests over entries that
// fail on purpose.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "system_calls.h"

// The longest path the system accepts, with its NUL.
constexpr uint32_t kMaxPath = 260;

// Where an archive's bytes come from: a file, or bytes that a host holds in
// memory. Both answer seeks, tells and reads the same way, so the walk runs
// over either with every rule it has.
struct ArchiveFile {
    FileHandle handle;          // kNoFile when closed, and for bytes in memory
    const unsigned char *bytes; // the host's bytes, or null for a file
    uint32_t size;              // of the bytes
    uint32_t cursor;            // where the next read of the bytes starts
};

// Opens an existing file for reading only, shared for reading, with the
// random-access hint; by a wide path through CreateFileW. False when it
// cannot be opened.
bool OpenArchiveFile(const char *path, ArchiveFile *file);
bool OpenArchiveFileW(const WideChar *path, ArchiveFile *file);

// Reads an archive from `size` bytes at `bytes` instead of a file. A read
// beyond them is short, as at the end of a file.
void OpenArchiveBytes(const void *bytes, uint32_t size, ArchiveFile *file);

// Whether the archive is read from memory, where a read cache has nothing
// to save.
bool IsArchiveInMemory(const ArchiveFile *file);

// Closes the file if it is open; safe to call twice.
void CloseArchiveFile(ArchiveFile *file);

// Moves to `position` from the start of the file. The distance is a signed
// 32-bit value, so positions of 2^31 and above cannot be reached. False when
// the move fails or lands anywhere else.
bool SeekArchiveFile(ArchiveFile *file, uint32_t position);

// The current position. False when it cannot be told.
bool TellArchiveFile(ArchiveFile *file, uint32_t *position);

// How a read of an exact count of bytes ended: all of them arrived, the
// system refused the read, or fewer arrived because the file ended first.
enum class ReadResult { kWhole, kRefused, kShort };

// Reads exactly `count` bytes from the current position.
ReadResult ReadArchiveFile(ArchiveFile *file, void *buffer, uint32_t count);

// The file's length in bytes. False when it cannot be told. The read cache
// asks once per walk and reads straight from the file without it.
bool ArchiveFileSize(ArchiveFile *file, uint64_t *size);

// Working storage of the walker and the member index. Null when none can
// be had.
void *AllocateStorage(size_t bytes);
void FreeStorage(void *memory);

// Movable memory blocks, the currency of the host interface. A new block of
// `bytes` bytes, zero-filled when asked; null when it cannot be had. A block
// of 0 bytes can be had but never locked.
MovableBlock NewBlock(uint32_t bytes, bool zeroFilled);
// The block's address while locked; null when it cannot be locked.
void *LockBlock(MovableBlock block);
// Removes every lock on the block, whoever took it, so that a block leaves
// the plug-in unlocked and the host's own lock is the only one: unlocks
// until the system answers that no lock remains, at most as often as a
// lock count can count.
void UnlockFully(MovableBlock block);
// Unlocks and frees the block, if there is one, and forgets it.
void FreeBlock(MovableBlock *block);

// The lock that serialises the use of the directory cache.
void CreateLock(SystemLock *lock);
void TakeLock(SystemLock *lock);
void ReleaseLock(SystemLock *lock);
void DeleteLock(SystemLock *lock);

// The system's ANSI code page, and the lead-byte ranges of a code page: the
// ranges, as pairs of first and last byte ended by two zeros, are left all
// zero unless the page is a double-byte one. False when the page is
// unknown.
uint32_t SystemCodePage();
bool CodePageLeadBytes(uint32_t codePage, unsigned char ranges[12]);

// The wide form of `count` bytes in code page `codePage` (kAnsiCodePage for
// the system's), at most `capacity` units: the units written, 0 when the
// bytes do not convert. No NUL is added.
uint32_t WideOfBytes(uint32_t codePage, const char *bytes, uint32_t count, WideChar *wide,
                     uint32_t capacity);

// Asks the loader not to call the module for every thread the host starts.
void StopThreadNotifications(void *module);
