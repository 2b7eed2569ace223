// The host's side natively: the requests linked into the test program over
// the POSIX table, started and stopped as the module's entry point starts
// and stops them, and the blocks they hand over taken through that table,
// so that the platform hook counts the host's locks and frees as well.
#include "host.h"

#include <sys/mman.h>

#include "directory_cache.h"
#include "exports.h"
#include "platform.h"
#include "platform_hook.h"

WideText WideOf(const std::string &bytes, uint32_t codePage)
{
    if (bytes.empty()) {
        return WideText();
    }
    WideText wide(bytes.size() * 2 + 2, 0);
    int units = kPlatformSystemCalls.multiByteToWideChar(codePage, bytes.data(),
                                                         static_cast<int>(bytes.size()), &wide[0],
                                                         static_cast<int>(wide.size()));
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return wide;
}

// Natively the ANSI code page is 1252, one byte a character: each unit goes
// back to the byte that converts to it.
std::string AnsiOf(const WCHAR *wide, size_t units)
{
    std::string bytes;
    for (const WCHAR *end = wide + units; wide != end && *wide != 0; ++wide) {
        char found = '?';
        for (int byte = 1; byte < 256; ++byte) {
            char candidate = static_cast<char>(byte);
            WideChar unit = 0;
            if (kPlatformSystemCalls.multiByteToWideChar(kAnsiCodePage, &candidate, 1, &unit, 1) ==
                    1 &&
                unit == *wide) {
                found = candidate;
                break;
            }
        }
        bytes += found;
    }
    return bytes;
}

std::string PluginPath()
{
    return "the requests linked into this program";
}

bool LoadPlugin(Plugin *plugin, std::string *)
{
    *plugin = Plugin{};
#define VONDU_LINK_EXPORT(name, field, ordinal, argumentBytes) plugin->field = name;
    VONDU_EXPORTS(VONDU_LINK_EXPORT)
#undef VONDU_LINK_EXPORT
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

size_t HandedBlockSize(HLOCAL block)
{
    return BlockSize(block);
}

unsigned HandedBlockLocks(HLOCAL block)
{
    return BlockLockCount(block);
}

const void *LockHandedBlock(HLOCAL block)
{
    return LockBlock(block);
}

void UnlockHandedBlock(HLOCAL block)
{
    systemCalls.globalUnlock(block);
}

void FreeBlockOfHost(HLOCAL block)
{
    FreeHandedBlock(block);
}

bool NobodyHoldsOpen(const std::string &)
{
    return FilesOpen() == 0;
}

void *NewPages(size_t bytes, bool lowHalfZero)
{
    // High enough to lie clear of the sanitizers' shadow memory.
    void *place =
        lowHalfZero ? reinterpret_cast<void *>(static_cast<uintptr_t>(0x400000000000ull)) : nullptr;
    int fixed = lowHalfZero ? MAP_FIXED_NOREPLACE : 0;
    void *pages =
        mmap(place, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | fixed, -1, 0);
    if (pages == MAP_FAILED || (place != nullptr && pages != place)) {
        if (pages != MAP_FAILED) {
            munmap(pages, bytes);
        }
        return nullptr;
    }
    return pages;
}

void FreePages(void *pages, size_t bytes)
{
    munmap(pages, bytes);
}
