// The few operating-system services that the directory code needs: read an
// archive file by position, and obtain working storage. The Windows version
// uses KERNEL32 exactly as the plug-in must; the POSIX version lets the same
// walker build natively for sanitizers and fuzzing.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ArchiveFile {
    intptr_t handle; // a HANDLE on Windows, a descriptor natively; -1 when closed
};

// Opens an existing file for reading only, shared for reading, with the
// random-access hint. False when it cannot be opened.
bool OpenArchiveFile(const char *path, ArchiveFile *file);

// Closes the file if it is open; safe to call twice.
void CloseArchiveFile(ArchiveFile *file);

// Moves to `position` from the start of the file. The distance is a signed
// 32-bit value, so positions of 2^31 and above cannot be reached. False when
// the move fails or lands anywhere else.
bool SeekArchiveFile(ArchiveFile *file, uint32_t position);

// The current position. False when it cannot be told or does not fit.
bool TellArchiveFile(ArchiveFile *file, uint32_t *position);

// Reads exactly `count` bytes from the current position; false when fewer
// arrive.
bool ReadArchiveFile(ArchiveFile *file, void *buffer, uint32_t count);

// The file's length in bytes. False when it cannot be told. The read cache
// asks once per walk and reads straight from the file without it.
bool ArchiveFileSize(ArchiveFile *file, uint64_t *size);

// Working storage of the walker and the member index. Null when none can
// be had.
void *AllocateStorage(size_t bytes);
void FreeStorage(void *memory);
