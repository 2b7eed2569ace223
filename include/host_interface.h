// The exports as a host sees them: the five ANSI functions it finds by name
// in the plug-in module and their wide twins, each with its type, listed
// once. The module's declarations (src/plugin/exports.h) and its export
// list (written by the build from VONDU_EXPORTS), the tests' and the tool's
// tables of exports and the check of the built file all come from here.
#pragma once

#include "host_types.h"

#include "file_info.h"

// The module's file: a 32-bit viewer loads a *.spi plug-in, a 64-bit one the
// *.sph built from the same source for its width.
#if defined(_WIN64)
constexpr char kPluginFileName[] = "VONDU.SPH";
#else
constexpr char kPluginFileName[] = "VONDU.SPI";
#endif

// The host's progress callback, which GetFile(W) takes and never calls.
using ProgressFn = int(WINAPI *)(int nNum, int nDenom, LONG_PTR lData);

// Each export's function type, NameFunction, and a host's pointer to it,
// NameFn.
typedef int WINAPI GetPluginInfoFunction(int infono, char *buf, int buflen);
typedef int WINAPI IsSupportedFunction(char *filename, DWORD_PTR dw);
typedef int WINAPI GetArchiveInfoFunction(char *buf, LONG_PTR len, unsigned flag, HLOCAL *lphInf);
typedef int WINAPI GetFileInfoFunction(char *buf, LONG_PTR len, char *filename, unsigned flag,
                                       fileInfo *lpInfo);
typedef int WINAPI GetFileFunction(char *src, LONG_PTR len, char *dest, unsigned flag,
                                   ProgressFn progress, LONG_PTR lData);

// The wide family: paths, names and identification in UTF-16.
typedef int WINAPI GetPluginInfoWFunction(int infono, WCHAR *buf, int buflen);
typedef int WINAPI IsSupportedWFunction(const WCHAR *filename, const void *dw);
typedef int WINAPI GetArchiveInfoWFunction(const WCHAR *buf, LONG_PTR len, unsigned flag,
                                           HLOCAL *lphInf);
typedef int WINAPI GetFileInfoWFunction(const WCHAR *buf, LONG_PTR len, const WCHAR *filename,
                                        unsigned flag, fileInfoW *lpInfo);
typedef int WINAPI GetFileWFunction(const WCHAR *src, LONG_PTR len, WCHAR *dest, unsigned flag,
                                    ProgressFn progress, LONG_PTR lData);

// The ten exports in the order of their ordinals: the name a host finds,
// the field of a host's table that holds it, the ordinal, and the bytes of
// its arguments on 32-bit x86, which its decorated name carries there. The
// ANSI five keep the ordinals 1 to 5, in alphabetical order, that hosts
// have always seen; the wide five follow in the same order. The build
// reads this list for the module's export list: one line an export.
#define VONDU_EXPORTS(X)                                                                           \
    X(GetArchiveInfo, getArchiveInfo, 1, 16)                                                       \
    X(GetFile, getFile, 2, 24)                                                                     \
    X(GetFileInfo, getFileInfo, 3, 20)                                                             \
    X(GetPluginInfo, getPluginInfo, 4, 12)                                                         \
    X(IsSupported, isSupported, 5, 8)                                                              \
    X(GetArchiveInfoW, getArchiveInfoW, 6, 16)                                                     \
    X(GetFileW, getFileW, 7, 24)                                                                   \
    X(GetFileInfoW, getFileInfoW, 8, 20)                                                           \
    X(GetPluginInfoW, getPluginInfoW, 9, 12)                                                       \
    X(IsSupportedW, isSupportedW, 10, 8)

#define VONDU_EXPORT_POINTER(name, field, ordinal, argumentBytes) using name##Fn = name##Function *;
VONDU_EXPORTS(VONDU_EXPORT_POINTER)
#undef VONDU_EXPORT_POINTER

// A host's table of the exports it found: one field each, null where the
// module lacks it.
struct PluginExports {
#define VONDU_EXPORT_FIELD(name, field, ordinal, argumentBytes) name##Fn field;
    VONDU_EXPORTS(VONDU_EXPORT_FIELD)
#undef VONDU_EXPORT_FIELD
};
