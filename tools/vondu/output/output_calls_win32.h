// The calls below KERNEL32 through which vondu.exe writes members: a file
// made relative to a folder's handle, one name looked up in a folder's own
// listing, a file renamed or deleted through its handle. They are found in
// ntdll.dll when the output side first needs them and called through this
// one table, so that a test can stand between the tool and the system (swap
// a folder at the very moment the tool creates a file in it, or hide what
// tells Wine from Windows) and watch the real code keep its promises.
#pragma once

#include <windows.h>
#include <winternl.h>

using NtCreateFileCall = NTSTATUS(NTAPI *)(HANDLE *, ACCESS_MASK, OBJECT_ATTRIBUTES *,
                                           IO_STATUS_BLOCK *, LARGE_INTEGER *, ULONG, ULONG, ULONG,
                                           ULONG, void *, ULONG);
using NtQueryDirectoryFileCall = NTSTATUS(NTAPI *)(HANDLE, HANDLE, void *, void *,
                                                   IO_STATUS_BLOCK *, void *, ULONG, int, BOOLEAN,
                                                   UNICODE_STRING *, BOOLEAN);
using NtSetInformationFileCall = NTSTATUS(NTAPI *)(HANDLE, IO_STATUS_BLOCK *, void *, ULONG, int);
using RtlNtStatusToDosErrorCall = ULONG(NTAPI *)(NTSTATUS);
using WineGetVersionCall = const char *(CDECL *)();

// The information classes of NtSetInformationFile that the output side sets.
constexpr int kFileRenameInformation = 10, kFileDispositionInformation = 13;

struct OutputCalls {
    NtCreateFileCall createFile;
    NtQueryDirectoryFileCall queryDirectory;
    NtSetInformationFileCall setInformation;
    RtlNtStatusToDosErrorCall toDosError;
    // Exported by Wine's ntdll alone. Wine renames a file by the path its
    // folder was opened by, whatever folder handle the rename is given, so
    // where it is there, no file is ever replaced.
    WineGetVersionCall wineVersion;
};

// The table, its entries found on the first call; null when a call that
// writing needs is missing (wineVersion may be null).
OutputCalls *OutputSystemCalls();
