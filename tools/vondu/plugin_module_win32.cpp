// vondu.exe's plug-in: a module file loaded as a viewer loads it, and the
// blocks it hands over taken with LocalLock, LocalSize and LocalFree.
#include <windows.h>

#include "plugin_host.h"

namespace
{

// The plug-in beside the running program, as a viewer's plug-in folder holds it.
std::string DefaultPluginPath()
{
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder(program, length);
    // find_last_of gives the index of the last separator, and adding 1 keeps that separator:
    // C:\tools\vondu.exe becomes C:\tools\VONDU.SPI. With no separator, npos + 1 wraps to 0 and
    // the bare file name remains.
    return folder.substr(0, folder.find_last_of("\\/") + 1) + "VONDU.SPI";
}

// An export found by name, as a host finds it. The detour through a function
// without parameters is the documented way to change a function pointer's type.
template <typename Function> Function Export(HMODULE module, const char *name)
{
    // An export the module lacks comes back as a null pointer, which stays null through both
    // casts.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Trims the line break, spaces and full stop that end a system text, so that the number can
// follow: "Access is denied." for error 5 becomes "Access is denied (system error 5)". A code
// without a text gives "system error N" alone.
std::string SystemMessage(DWORD error)
{
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in `text`, hence the cast
    // of its address; that buffer must go back through LocalFree. IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as no arguments are passed for them.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length) : "";
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error)
                           : message + " (system error " + std::to_string(error) + ")";
}

} // namespace

bool LoadPlugin(const std::string &requested, Plugin *plugin, std::string *error,
                std::string *advice)
{
    *plugin = Plugin{};
    *advice = "build it (see README), or name another with --plugin PATH";
    const std::string path = requested.empty() ? DefaultPluginPath() : requested;
    // A full path, so that LoadLibrary loads this very file and never looks
    // for a module of that name along the search path.
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    // A return of 0 means failure, and MAX_PATH or more means the buffer was too small; either way
    // the path is used as given.
    plugin->path = length != 0 && length < MAX_PATH ? std::string(full, length) : path;
    DWORD attributes = GetFileAttributesA(plugin->path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "there is no plug-in file " + plugin->path;
        return false;
    }
    // Keeps Windows from halting the tool with a dialog box when the load fails; the earlier mode
    // is put back on both outcomes.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(plugin->path.c_str());
    // Read at once, before SetErrorMode or another call can replace the error that LoadLibraryA
    // left.
    DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (module == nullptr) {
        *error = "cannot load the plug-in " + plugin->path + ": " + SystemMessage(loadError);
        return false;
    }
    plugin->module = module;
    // A missing export leaves its pointer null and does not fail the load, so a true result does
    // not promise that each request is offered.
    plugin->getPluginInfo = Export<GetPluginInfoFn>(module, "GetPluginInfo");
    plugin->isSupported = Export<IsSupportedFn>(module, "IsSupported");
    plugin->getArchiveInfo = Export<GetArchiveInfoFn>(module, "GetArchiveInfo");
    plugin->getFileInfo = Export<GetFileInfoFn>(module, "GetFileInfo");
    plugin->getFile = Export<GetFileFn>(module, "GetFile");
    plugin->getPluginInfoW = Export<GetPluginInfoWFn>(module, "GetPluginInfoW");
    plugin->isSupportedW = Export<IsSupportedWFn>(module, "IsSupportedW");
    plugin->getArchiveInfoW = Export<GetArchiveInfoWFn>(module, "GetArchiveInfoW");
    plugin->getFileInfoW = Export<GetFileInfoWFn>(module, "GetFileInfoW");
    plugin->getFileW = Export<GetFileWFn>(module, "GetFileW");
    return true;
}

std::basic_string<WCHAR> WideOfAnsi(const std::string &text)
{
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return std::basic_string<WCHAR>();
    }
    std::basic_string<WCHAR> wide(text.size(), 0);
    int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                    static_cast<int>(wide.size()));
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return wide;
}

std::string AnsiOfWide(const WCHAR *text, size_t units)
{
    if (units == 0) {
        return std::string();
    }
    std::string bytes(units * 2, '\0');
    int length = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), &bytes[0],
                                     static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return bytes;
}

void UnloadPlugin(Plugin *plugin)
{
    // The module is null when the load failed. The reset below also clears the request pointers,
    // which led into the module just freed.
    if (plugin->module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(plugin->module));
    }
    *plugin = Plugin{};
}

const void *OpenHandedBlock(HLOCAL block, size_t *size)
{
    *size = LocalSize(block);
    // A movable block has no usable address until it is locked. ReleaseHandedBlock gives this lock
    // back, so the address holds only until that call.
    return LocalLock(block);
}

void ReleaseHandedBlock(HLOCAL block)
{
    LocalUnlock(block);
    LocalFree(block);
}
