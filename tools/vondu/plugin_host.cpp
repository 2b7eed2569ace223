#include "plugin_host.h"

#include <string.h>

std::string DefaultPluginPath()
{
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder(program, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + "VONDU.SPI";
}

namespace
{

// An export found by name, as a host finds it. The detour through a function
// without parameters is the documented way to change a function pointer's type.
template <typename Function> Function Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string SystemMessage(DWORD error)
{
    char *text = nullptr;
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

bool LoadPlugin(const std::string &path, Plugin *plugin, std::string *error)
{
    *plugin = Plugin{};
    // A full path, so that LoadLibrary loads this very file and never looks
    // for a module of that name along the search path.
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    plugin->path = length != 0 && length < MAX_PATH ? std::string(full, length) : path;
    DWORD attributes = GetFileAttributesA(plugin->path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "there is no plug-in file " + plugin->path;
        return false;
    }
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    plugin->module = LoadLibraryA(plugin->path.c_str());
    DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (plugin->module == nullptr) {
        *error = "cannot load the plug-in " + plugin->path + ": " + SystemMessage(loadError);
        return false;
    }
    plugin->getPluginInfo = Export<GetPluginInfoFn>(plugin->module, "GetPluginInfo");
    plugin->isSupported = Export<IsSupportedFn>(plugin->module, "IsSupported");
    plugin->getArchiveInfo = Export<GetArchiveInfoFn>(plugin->module, "GetArchiveInfo");
    plugin->getFileInfo = Export<GetFileInfoFn>(plugin->module, "GetFileInfo");
    plugin->getFile = Export<GetFileFn>(plugin->module, "GetFile");
    return true;
}

std::string MissingExport(const Plugin &plugin, const std::vector<std::string> &needed)
{
    for (const std::string &name : needed) {
        bool present = (name == "GetPluginInfo" && plugin.getPluginInfo) ||
                       (name == "IsSupported" && plugin.isSupported) ||
                       (name == "GetArchiveInfo" && plugin.getArchiveInfo) ||
                       (name == "GetFileInfo" && plugin.getFileInfo) ||
                       (name == "GetFile" && plugin.getFile);
        if (!present) {
            return name;
        }
    }
    return "";
}

int ListMembers(const Plugin &plugin, const std::string &archive, std::vector<fileInfo> *records)
{
    records->clear();
    HLOCAL block = nullptr;
    std::string path = archive;
    int result = plugin.getArchiveInfo(&path[0], 0, 0, &block);
    if (result != 0) {
        return result;
    }
    // The host reads records until the end record, whose method begins with
    // a NUL; the block's size bounds the reading in case the mark is missing.
    const size_t capacity = LocalSize(block) / sizeof(fileInfo);
    const fileInfo *first = static_cast<const fileInfo *>(LocalLock(block));
    if (first == nullptr) {
        LocalFree(block);
        return 4;
    }
    for (size_t i = 0; i < capacity && first[i].method[0] != 0; ++i) {
        records->push_back(first[i]);
    }
    LocalUnlock(block);
    LocalFree(block);
    return 0;
}

int FindMember(const Plugin &plugin, const std::string &archive, const std::string &name,
               bool ignoreCase, fileInfo *record)
{
    std::string path = archive, wanted = name;
    memset(record, 0, sizeof(*record));
    return plugin.getFileInfo(&path[0], 0, &wanted[0], ignoreCase ? kIgnoreCase : 0, record);
}

int FetchMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                std::vector<unsigned char> *bytes)
{
    bytes->clear();
    std::string path = archive;
    HLOCAL block = nullptr;
    int result = plugin.getFile(&path[0], static_cast<long>(position),
                                reinterpret_cast<char *>(&block), kOutputToMemory, nullptr, 0);
    if (result != 0) {
        return result;
    }
    const unsigned char *data = static_cast<const unsigned char *>(LocalLock(block));
    if (data == nullptr) {
        LocalFree(block);
        return 4;
    }
    bytes->assign(data, data + LocalSize(block));
    LocalUnlock(block);
    LocalFree(block);
    return 0;
}

std::string RecordName(const fileInfo &record)
{
    return std::string(record.filename, strnlen(record.filename, sizeof(record.filename)));
}
