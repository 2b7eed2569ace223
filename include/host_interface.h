// The exports as a host sees them: the types of the functions it finds by
// name in the plug-in module, the five ANSI ones and their wide twins. Both
// the tool and the tests load the module through these.
#pragma once

#include "host_types.h"

#include "file_info.h"

using GetPluginInfoFn = int(WINAPI *)(int infono, char *buf, int buflen);
using IsSupportedFn = int(WINAPI *)(char *filename, DWORD dw);
using GetArchiveInfoFn = int(WINAPI *)(char *buf, long len, unsigned flag, HLOCAL *lphInf);
using GetFileInfoFn = int(WINAPI *)(char *buf, long len, char *filename, unsigned flag,
                                    fileInfo *lpInfo);
using ProgressFn = int(WINAPI *)(int nNum, int nDenom, long lData);
using GetFileFn = int(WINAPI *)(char *src, long len, char *dest, unsigned flag, ProgressFn progress,
                                long lData);

// The wide family: paths, names and identification in UTF-16.
using GetPluginInfoWFn = int(WINAPI *)(int infono, WCHAR *buf, int buflen);
using IsSupportedWFn = int(WINAPI *)(const WCHAR *filename, const void *dw);
using GetArchiveInfoWFn = int(WINAPI *)(const WCHAR *buf, long len, unsigned flag, HLOCAL *lphInf);
using GetFileInfoWFn = int(WINAPI *)(const WCHAR *buf, long len, const WCHAR *filename,
                                     unsigned flag, fileInfoW *lpInfo);
using GetFileWFn = int(WINAPI *)(const WCHAR *src, long len, WCHAR *dest, unsigned flag,
                                 ProgressFn progress, long lData);
