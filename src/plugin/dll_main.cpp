#include <windows.h>

#include "directory_cache.h"
#include "lead_bytes.h"
#include "platform.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // The plug-in keeps no per-thread state, so the loader need not
        // call it for every thread the host starts.
        StopThreadNotifications(instance);
        // Names are split by the system's ANSI code page, read once here.
        LoadSystemLeadBytes();
        CacheAttach();
        break;
    case DLL_PROCESS_DETACH:
        CacheDetach();
        break;
    default:
        break;
    }
    return TRUE;
}
