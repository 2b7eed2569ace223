// The platform layer over KERNEL32, used inside the plug-in.
#include <windows.h>

#include "lead_bytes.h"
#include "platform.h"

namespace
{

HANDLE HandleOf(const ArchiveFile *file)
{
    return reinterpret_cast<HANDLE>(file->handle);
}

} // namespace

bool OpenArchiveFile(const char *path, ArchiveFile *file)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_RANDOM_ACCESS, nullptr);
    file->handle = reinterpret_cast<intptr_t>(handle);
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is -1, so a failed open already
    // leaves the file marked closed.
    return handle != INVALID_HANDLE_VALUE;
}

void CloseArchiveFile(ArchiveFile *file)
{
    if (HandleOf(file) != INVALID_HANDLE_VALUE) {
        CloseHandle(HandleOf(file));
        // Windows can reuse a closed handle's value, so a second close must find -1 here and not
        // close some other object.
        file->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    }
}

bool SeekArchiveFile(ArchiveFile *file, uint32_t position)
{
    // The distance is signed and no high part is passed: a target of 2^31
    // or more is a negative move from the start, which the system refuses.
    DWORD reached =
        SetFilePointer(HandleOf(file), static_cast<LONG>(position), nullptr, FILE_BEGIN);
    // Both tests count: for position 0xFFFFFFFF the refused move returns that same value, and
    // comparing positions alone would take it for success.
    return reached != INVALID_SET_FILE_POINTER && reached == position;
}

bool TellArchiveFile(ArchiveFile *file, uint32_t *position)
{
    // A move of zero bytes reports the position; with no high part passed, one beyond 32 bits
    // fails.
    DWORD current = SetFilePointer(HandleOf(file), 0, nullptr, FILE_CURRENT);
    if (current == INVALID_SET_FILE_POINTER) {
        return false;
    }
    *position = current;
    return true;
}

bool ReadArchiveFile(ArchiveFile *file, void *buffer, uint32_t count)
{
    DWORD got = 0;
    // ReadFile also succeeds at the end of the file, with fewer bytes, so the count decides.
    return ReadFile(HandleOf(file), buffer, count, &got, nullptr) && got == count;
}

bool ArchiveFileSize(ArchiveFile *file, uint64_t *size)
{
    LARGE_INTEGER length;
    if (!GetFileSizeEx(HandleOf(file), &length) || length.QuadPart < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

void *AllocateStorage(size_t bytes)
{
    // The block is not zeroed; callers clear what they need.
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void FreeStorage(void *memory)
{
    if (memory != nullptr) {
        HeapFree(GetProcessHeap(), 0, memory);
    }
}

void LoadSystemLeadBytes()
{
    CPINFO info;
    if (GetCPInfo(GetACP(), &info)) {
        // LeadByte holds pairs of first and last byte, so its 12 bytes make 6 ranges.
        SetLeadByteRanges(info.LeadByte, MAX_LEADBYTES / 2);
    } else {
        SetLeadByteRanges(nullptr, 0);
    }
}
