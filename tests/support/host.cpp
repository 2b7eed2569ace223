/*
 * Plays the host on Windows: it loads the plug-in's module from the program's own folder, finds
 * its exports by name and handles the blocks they return through the Local memory functions.
 * LoadPlugin fills the Plugin record through which requests are then called, and UnloadPlugin
 * releases the module and clears that record, so no pointer from it may be used afterwards. The
 * remaining functions convert text, probe whether a file is held open and supply raw pages.
 */
#include "host.h"

#include <windows.h>

WideText WideOf(const std::string &bytes, uint32_t codePage)
{
    if (bytes.empty()) {
        return WideText();
    }
    WideText wide(bytes.size() * 2 + 2, 0);
    int units = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    &wide[0], static_cast<int>(wide.size()));
    // A refused conversion returns 0 units and so gives an empty text.
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return wide;
}

std::string AnsiOf(const WCHAR *wide, size_t units)
{
    size_t count = 0;
    // The bound comes first, since a field filled to its last unit has no NUL.
    while (count < units && wide[count] != 0) {
        ++count;
    }
    char bytes[1024] = {};
    int written = count == 0 ? 0
                             : WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(count), bytes,
                                                   sizeof bytes - 1, nullptr, nullptr);
    return std::string(bytes, written > 0 ? static_cast<size_t>(written) : 0);
}

std::string PluginPath()
{
    return ProgramFolder() + kPluginFileName;
}

namespace
{

// An export found by name, as a host finds it. The detour through a function
// without parameters is the documented way to change a function pointer's type.
template <typename Function> Function Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

bool LoadPlugin(Plugin *plugin, std::string *error)
{
    *plugin = Plugin{};
    HMODULE module = LoadLibraryA(PluginPath().c_str());
    plugin->module = module;
    if (module == nullptr) {
        *error =
            "LoadLibrary(" + PluginPath() + ") failed, error " + std::to_string(GetLastError());
        return false;
    }
#define VONDU_FIND_EXPORT(name, field, ordinal, argumentBytes)                                     \
    plugin->field = Export<name##Fn>(module, #name);
    // Each row of the list becomes one assignment, its name serving both as the function type's
    // prefix and as the string looked up.
    VONDU_EXPORTS(VONDU_FIND_EXPORT)
#undef VONDU_FIND_EXPORT
    return true;
}

void UnloadPlugin(Plugin *plugin)
{
    if (plugin->module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(plugin->module));
    }
    *plugin = Plugin{};
}

size_t HandedBlockSize(HLOCAL block)
{
    return LocalSize(block);
}

unsigned HandedBlockLocks(HLOCAL block)
{
    // LocalFlags packs other flags above the lock count, so the mask keeps the count alone.
    return LocalFlags(block) & LMEM_LOCKCOUNT;
}

const void *LockHandedBlock(HLOCAL block)
{
    return LocalLock(block);
}

void UnlockHandedBlock(HLOCAL block)
{
    LocalUnlock(block);
}

void FreeBlockOfHost(HLOCAL block)
{
    LocalFree(block);
}

bool NobodyHoldsOpen(const std::string &path)
{
    // Share mode 0 makes the open fail while another handle has the file open for reading or
    // writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A missing file counts as not held; any other refusal counts as held.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    CloseHandle(file);
    return true;
}

void *NewPages(size_t bytes, bool lowHalfZero)
{
    if (lowHalfZero && sizeof(void *) == 4) {
        return nullptr;
    }
    // 0x200000000 is 8 GiB: its low 32 bits are zero, so a pointer cut to 32 bits would look null.
    void *place =
        lowHalfZero ? reinterpret_cast<void *>(static_cast<uintptr_t>(0x200000000ull)) : nullptr;
    void *pages = VirtualAlloc(place, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (pages != nullptr && place != nullptr && pages != place) {
        VirtualFree(pages, 0, MEM_RELEASE);
        return nullptr;
    }
    return pages;
}

void FreePages(void *pages, size_t)
{
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(pages, 0, MEM_RELEASE);
}
