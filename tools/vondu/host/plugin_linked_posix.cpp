// The native vondu's plug-in: the same requests, linked into the program
// over the POSIX layer, started as the module's entry point starts them.
// The blocks they hand over are movable blocks of that layer, taken through
// it as a host takes them through KERNEL32.
#include <limits.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "directory_cache.h"
#include "exports.h"
#include "member_lookup.h"
#include "platform.h"
#include "plugin_host.h"
#include "result_code.h"

struct HeldArchive {
    ArchiveFile file;
    std::vector<unsigned char> bytes; // the last member read; reused by the next
};

namespace
{

// The position's record in the directory that the listing or the lookup
// loaded for this path, as GetFile finds it.
Failure FindByPosition(const std::string &archive, uint32_t position, MemberEntry *member)
{
    CachedDirectory directory;
    Failure failure = EnterDirectory(archive.c_str(), &directory);
    if (failure == Failure::kNone) {
        const uint32_t found =
            FindMemberByPosition(&directory.members, DirectoryIndex(&directory), position);
        if (found == kNoMember) {
            failure = Failure::kNoSuchMember;
        } else {
            *member = directory.members.entries[found];
        }
    }
    LeaveDirectory(&directory);
    return failure;
}

// GetFile's rules for the member's bytes, from the held file: an empty
// member has no block to hand over; a record that reaches past the end is
// answered so before anything is read or set aside for it.
Failure ReadHeldMember(HeldArchive *held, const MemberEntry &member)
{
    if (member.size == 0) {
        return Failure::kEmptyMember;
    }
    uint64_t fileSize = 0;
    if (ArchiveFileSize(&held->file, &fileSize) &&
        static_cast<uint64_t>(member.position) + member.size > fileSize) {
        return Failure::kPastTheEnd;
    }
    if (held->bytes.size() < member.size) {
        try {
            held->bytes.resize(member.size);
        } catch (const std::bad_alloc &) {
            std::vector<unsigned char>().swap(held->bytes);
            return Failure::kMemberBlockNotAllocated;
        }
    }
    if (!SeekArchiveFile(&held->file, member.position)) {
        return Failure::kSeekRefused;
    }
    return FailureOfRead(ReadArchiveFile(&held->file, held->bytes.data(), member.size));
}

} // namespace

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
    if (plugin->held != nullptr) {
        CloseArchiveFile(&plugin->held->file);
        delete plugin->held;
    }
    *plugin = Plugin{};
}

void HoldArchive(Plugin *plugin, int descriptor)
{
    if (plugin->held != nullptr) {
        CloseArchiveFile(&plugin->held->file);
    } else {
        plugin->held = new HeldArchive;
    }
    // The platform layer's handle of a file natively is its descriptor.
    plugin->held->file = {static_cast<FileHandle>(descriptor), nullptr, 0, 0};
}

bool FetchHeldMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                     MemberBytes *bytes, int *result)
{
    if (plugin.held == nullptr) {
        return false;
    }
    MemberEntry member = {};
    Failure failure = FindByPosition(archive, position, &member);
    if (failure == Failure::kNone) {
        failure = ReadHeldMember(plugin.held, member);
    }
    if (failure == Failure::kNone) {
        bytes->Adopt(nullptr, plugin.held->bytes.data(), member.size);
    }
    *result = ResultCodeOf(failure);
    return true;
}

void *OpenHandedBlock(HLOCAL block, size_t *size)
{
    *size = BlockSize(block);
    return LockBlock(block);
}

void ReleaseHandedBlock(HLOCAL block)
{
    MovableBlock handed = block;
    FreeBlock(&handed);
}
