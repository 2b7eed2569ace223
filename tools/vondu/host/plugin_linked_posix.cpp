// The native vondu's plug-in: the same requests, linked into the program
// over the POSIX layer, started as the module's entry point starts them.
// The blocks they hand over are movable blocks of that layer, taken through
// it as a host takes them through KERNEL32.
#include <limits.h>
#include <unistd.h>

#include "directory_cache.h"
#include "exports.h"
#include "platform.h"
#include "plugin_host.h"

bool LoadPlugin(const std::string &requested, Plugin *plugin, std::string *error,
                std::string *advice)
{
    *plugin = Plugin{};
    if (!requested.empty()) {
        *error = "this vondu has the plug-in's code built in and loads no plug-in file, so "
                 "--plugin " +
                 requested + " cannot be used";
        *advice = "to ask a VONDU.SPI itself, run the Wine launcher: ./vondu --plugin " +
                  requested + " ... (see README)";
        return false;
    }
    char program[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    plugin->path = "the plug-in's code, built into " +
                   (length > 0 ? std::string(program, static_cast<size_t>(length))
                               : std::string("this program"));
    plugin->getPluginInfo = GetPluginInfo;
    plugin->isSupported = IsSupported;
    plugin->getArchiveInfo = GetArchiveInfo;
    plugin->getFileInfo = GetFileInfo;
    plugin->getFile = GetFile;
    // What the module's entry point does when it is loaded; the code page
    // and its lead bytes were chosen already (ChooseCodePage).
    CacheAttach();
    return true;
}

void UnloadPlugin(Plugin *plugin)
{
    if (plugin->getArchiveInfo != nullptr) {
        CacheDetach();
    }
    *plugin = Plugin{};
}

const void *OpenHandedBlock(HLOCAL block, size_t *size)
{
    *size = BlockSize(block);
    return LockBlock(block);
}

void ReleaseHandedBlock(HLOCAL block)
{
    MovableBlock handed = block;
    FreeBlock(&handed);
}
