// The exports as a host sees them: the types of the functions it finds by
// name in the plug-in module, the five ANSI ones and their wide twins. Both
// the tool and the tests load the module through these.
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

using GetPluginInfoFn = int(WINAPI *)(int infono, char *buf, int buflen);
using IsSupportedFn = int(WINAPI *)(char *filename, DWORD_PTR dw);
using GetArchiveInfoFn = int(WINAPI *)(char *buf, LONG_PTR len, unsigned flag, HLOCAL *lphInf);
using GetFileInfoFn = int(WINAPI *)(char *buf, LONG_PTR len, char *filename, unsigned flag,
                                    fileInfo *lpInfo);
using ProgressFn = int(WINAPI *)(int nNum, int nDenom, LONG_PTR lData);
using GetFileFn = int(WINAPI *)(char *src, LONG_PTR len, char *dest, unsigned flag,
                                ProgressFn progress, LONG_PTR lData);

// The wide family: paths, names and identification in UTF-16.
using GetPluginInfoWFn = int(WINAPI *)(int infono, WCHAR *buf, int buflen);
using IsSupportedWFn = int(WINAPI *)(const WCHAR *filename, const void *dw);
using GetArchiveInfoWFn = int(WINAPI *)(const WCHAR *buf, LONG_PTR len, unsigned flag,
                                        HLOCAL *lphInf);
using GetFileInfoWFn = int(WINAPI *)(const WCHAR *buf, LONG_PTR len, const WCHAR *filename,
                                     unsigned flag, fileInfoW *lpInfo);
using GetFileWFn = int(WINAPI *)(const WCHAR *src, LONG_PTR len, WCHAR *dest, unsigned flag,
                                 ProgressFn progress, LONG_PTR lData);
