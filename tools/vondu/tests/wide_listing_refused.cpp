// A plug-in module for the tool's tests: every request goes to the plug-in
// beside it (VONDU.SPI, or VONDU.SPH in the 64-bit build), except the wide
// listing, which answers 4 as a module does when the wide records of a very
// large archive take more memory than it can have. A host then asks the
// ANSI listing, whose records are half the size.
#include <windows.h>

#include "host_interface.h"
#include "result_codes.h"

namespace
{

HMODULE self = nullptr;

HMODULE Plugin()
{
    static HMODULE plugin = nullptr;
    if (plugin == nullptr) {
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/') {
            --length;
        }
        for (const char *c = kPluginFileName; *c != '\0' && length + 1 < MAX_PATH; ++c) {
            path[length++] = static_cast<wchar_t>(*c);
        }
        path[length] = L'\0';
        plugin = LoadLibraryW(path);
    }
    return plugin;
}

// The plug-in's export of that name. The detour through a function without
// parameters is the documented way to change a function pointer's type.
template <typename Function> Function Real(const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(Plugin(), name)));
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
    }
    return TRUE;
}

#define VONDU_EXPORT extern "C" __declspec(dllexport)

VONDU_EXPORT int WINAPI GetPluginInfo(int infono, char *buf, int buflen)
{
    return Real<GetPluginInfoFn>("GetPluginInfo")(infono, buf, buflen);
}

VONDU_EXPORT int WINAPI IsSupported(char *filename, DWORD_PTR dw)
{
    return Real<IsSupportedFn>("IsSupported")(filename, dw);
}

VONDU_EXPORT int WINAPI GetArchiveInfo(char *buf, LONG_PTR len, unsigned flag, HLOCAL *lphInf)
{
    return Real<GetArchiveInfoFn>("GetArchiveInfo")(buf, len, flag, lphInf);
}

VONDU_EXPORT int WINAPI GetFileInfo(char *buf, LONG_PTR len, char *filename, unsigned flag,
                                    fileInfo *lpInfo)
{
    return Real<GetFileInfoFn>("GetFileInfo")(buf, len, filename, flag, lpInfo);
}

VONDU_EXPORT int WINAPI GetFile(char *src, LONG_PTR len, char *dest, unsigned flag,
                                ProgressFn progress, LONG_PTR lData)
{
    return Real<GetFileFn>("GetFile")(src, len, dest, flag, progress, lData);
}

VONDU_EXPORT int WINAPI GetPluginInfoW(int infono, WCHAR *buf, int buflen)
{
    return Real<GetPluginInfoWFn>("GetPluginInfoW")(infono, buf, buflen);
}

VONDU_EXPORT int WINAPI IsSupportedW(const WCHAR *filename, const void *dw)
{
    return Real<IsSupportedWFn>("IsSupportedW")(filename, dw);
}

VONDU_EXPORT int WINAPI GetArchiveInfoW(const WCHAR *, LONG_PTR, unsigned, HLOCAL *lphInf)
{
    *lphInf = nullptr;
    return kOutOfMemory;
}

VONDU_EXPORT int WINAPI GetFileInfoW(const WCHAR *buf, LONG_PTR len, const WCHAR *filename,
                                     unsigned flag, fileInfoW *lpInfo)
{
    return Real<GetFileInfoWFn>("GetFileInfoW")(buf, len, filename, flag, lpInfo);
}

VONDU_EXPORT int WINAPI GetFileW(const WCHAR *src, LONG_PTR len, WCHAR *dest, unsigned flag,
                                 ProgressFn progress, LONG_PTR lData)
{
    return Real<GetFileWFn>("GetFileW")(src, len, dest, flag, progress, lData);
}
