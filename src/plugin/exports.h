// The functions that hosts find by name: five ANSI ones and their wide
// twins, which hosts built for Unicode call whenever a module has them. Each
// uses the calling convention of the Windows API, in which the called
// function removes its arguments.
#pragma once

#include "host_types.h"

#include "file_info.h"

extern "C" {
int WINAPI GetPluginInfo(int infono, char *buf, int buflen);
int WINAPI IsSupported(char *filename, DWORD dw);
int WINAPI GetArchiveInfo(char *buf, long len, unsigned flag, HLOCAL *lphInf);
int WINAPI GetFileInfo(char *buf, long len, char *filename, unsigned flag, fileInfo *lpInfo);
int WINAPI GetFile(char *src, long len, char *dest, unsigned flag, FARPROC progress, long lData);

int WINAPI GetPluginInfoW(int infono, WCHAR *buf, int buflen);
int WINAPI IsSupportedW(const WCHAR *filename, const void *dw);
int WINAPI GetArchiveInfoW(const WCHAR *buf, long len, unsigned flag, HLOCAL *lphInf);
int WINAPI GetFileInfoW(const WCHAR *buf, long len, const WCHAR *filename, unsigned flag,
                        fileInfoW *lpInfo);
int WINAPI GetFileW(const WCHAR *src, long len, WCHAR *dest, unsigned flag, FARPROC progress,
                    long lData);
}
