#include "plugin_host.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "code_page.h"
#include "command_line.h"
#include "host_records.h"
#include "result_codes.h"

#if defined(_WIN32)
#include "ansi_text_win32.h"
#endif

namespace
{

// The archive's bytes, read as a viewer reads them before it hands them
// over: into one block of the file's size, read whole, with no second copy
// and no pass to clear it first. False when the file cannot be read whole;
// ArchiveNotHeldInMemory is thrown when the block cannot be had.
bool ReadArchive(const std::string &archive, std::unique_ptr<unsigned char[]> *bytes, size_t *size)
{
    bytes->reset();
    *size = 0;
#if defined(_WIN32)
    FILE *file = _wfopen(WideOfText(archive).c_str(), L"rb");
#else
    FILE *file = fopen(archive.c_str(), "rb");
#endif
    if (file == nullptr) {
        return false;
    }
#if defined(_WIN32)
    const long long end = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : -1;
    const bool rewound = _fseeki64(file, 0, SEEK_SET) == 0;
#else
    const long long end =
        fseeko(file, 0, SEEK_END) == 0 ? static_cast<long long>(ftello(file)) : -1;
    const bool rewound = fseeko(file, 0, SEEK_SET) == 0;
#endif
    if (end < 0 || !rewound) {
        fclose(file);
        return false;
    }
    const unsigned long long wanted = static_cast<unsigned long long>(end);
    if (wanted > SIZE_MAX) {
        fclose(file);
        throw ArchiveNotHeldInMemory{wanted};
    }
    bytes->reset(new (std::nothrow) unsigned char[wanted != 0 ? wanted : 1]);
    if (*bytes == nullptr) {
        fclose(file);
        throw ArchiveNotHeldInMemory{wanted};
    }
    *size = static_cast<size_t>(wanted);
    const size_t got = *size == 0 ? 0 : fread(bytes->get(), 1, *size, file);
    const bool whole = got == *size && ferror(file) == 0;
    fclose(file);
    return whole;
}

// What a listing or a lookup names the archive by: its path, or its bytes
// in memory with their count and flag bit 0.
struct Named {
    std::string path;       // for the ANSI requests
    bool ansiNamed = false; // the code page holds the path
    std::unique_ptr<unsigned char[]> bytes;
    LONG_PTR len = 0; // pointer-sized, as the host interface passes it
    unsigned flag = 0;
#if defined(_WIN32)
    std::basic_string<WCHAR> widePath;
#endif
};

bool NameArchive(const Plugin &plugin, const std::string &archive, Named *named)
{
    // main has made sure that the ANSI requests are asked only for a path
    // that the code page holds.
    named->ansiNamed = AnsiPathOf(archive, &named->path);
#if defined(_WIN32)
    named->widePath = WideOfText(archive);
#endif
    if (!plugin.fromMemory) {
        return true;
    }
    size_t size = 0;
    if (!ReadArchive(archive, &named->bytes, &size)) {
        return false;
    }
    named->len = static_cast<LONG_PTR>(size);
    named->flag = kArchiveInMemory;
    return true;
}

char *AnsiSource(Named *named)
{
    return named->flag != 0 ? reinterpret_cast<char *>(named->bytes.get()) : &named->path[0];
}

#if defined(_WIN32)
const WCHAR *WideSource(Named *named)
{
    return named->flag != 0 ? reinterpret_cast<const WCHAR *>(named->bytes.get())
                            : named->widePath.c_str();
}

// Replaces the names of a wide listing by the names as the archive stores
// them. In a double-byte code page a wide name does not always give its
// bytes back: a pair that is no character shows as the middle dot, the
// character of 81 45, and a character with two codes (ED4C and FA68 in
// 932) comes back as one of them. There the ANSI listing of the same
// archive gives the bytes: its names are taken when it lists the same
// members, at the same positions and of the same sizes. (By its bytes in
// memory when the code page cannot name its path.)
void TakeStoredNames(const Plugin &plugin, const std::string &archive, Named *named,
                     fileInfo *records, size_t count)
{
    bool plain = true;
    for (size_t r = 0; plain && r < count; ++r) {
        for (size_t i = 0; i < sizeof records[r].filename && records[r].filename[i] != 0; ++i) {
            plain &= static_cast<unsigned char>(records[r].filename[i]) < 0x80;
        }
    }
    if (plain || !NamesMayLoseTheirBytes() || plugin.getArchiveInfo == nullptr) {
        return;
    }
    if (named->flag == 0 && !named->ansiNamed) {
        size_t size = 0;
        if (!ReadArchive(archive, &named->bytes, &size)) {
            return;
        }
        named->len = static_cast<LONG_PTR>(size);
        named->flag = kArchiveInMemory;
    }
    HLOCAL block = nullptr;
    if (plugin.getArchiveInfo(AnsiSource(named), named->len, named->flag, &block) != kOk) {
        return;
    }
    size_t size = 0;
    const fileInfo *stored = static_cast<const fileInfo *>(OpenHandedBlock(block, &size));
    size_t listed = 0;
    while (stored != nullptr && listed < size / sizeof(fileInfo) && stored[listed].method[0] != 0) {
        ++listed;
    }
    bool same = stored != nullptr && listed == count;
    for (size_t i = 0; same && i < count; ++i) {
        same =
            stored[i].position == records[i].position && stored[i].filesize == records[i].filesize;
    }
    for (size_t i = 0; same && i < count; ++i) {
        memcpy(records[i].filename, stored[i].filename, sizeof stored[i].filename);
    }
    ReleaseHandedBlock(block);
}
#endif

} // namespace

bool AsksWide(const Plugin &plugin)
{
    return !plugin.ansi && plugin.getArchiveInfoW != nullptr && plugin.getFileInfoW != nullptr &&
           plugin.getFileW != nullptr;
}

std::string MissingExport(const Plugin &plugin, const std::vector<std::string> &needed)
{
    for (const std::string &name : needed) {
        bool present = false;
#define VONDU_FOUND_EXPORT(exported, field, ordinal, argumentBytes)                                \
    present = present || (name == #exported && plugin.field != nullptr);
        VONDU_EXPORTS(VONDU_FOUND_EXPORT)
#undef VONDU_FOUND_EXPORT
        if (!present) {
            return name;
        }
    }
    return "";
}

MemberList::~MemberList()
{
    Release();
}

void MemberList::Adopt(HLOCAL block, const fileInfo *records, size_t count)
{
    Release();
    block_ = block;
    records_ = records;
    count_ = count;
}

void MemberList::Release()
{
    if (block_ != nullptr) {
        ReleaseHandedBlock(block_);
    }
    block_ = nullptr;
    records_ = nullptr;
    count_ = 0;
}

int ListMembers(const Plugin &plugin, const std::string &archive, MemberList *records)
{
    records->Release();
    HLOCAL block = nullptr;
    Named named;
    if (!NameArchive(plugin, archive, &named)) {
        return kArchiveUnreadable;
    }
#if defined(_WIN32)
    if (AsksWide(plugin)) {
        int result = plugin.getArchiveInfoW(WideSource(&named), named.len, named.flag, &block);
        // The wide records are twice the size of the ANSI ones: when their
        // block cannot be had, a host asks the ANSI listing, which the same
        // members fit in, as long as the code page can name the archive.
        const bool ansiNames = named.flag != 0 || named.ansiNamed;
        if (result == kOutOfMemory && ansiNames && plugin.getArchiveInfo != nullptr) {
            block = nullptr;
        } else if (result != kOk) {
            return result;
        } else {
            size_t size = 0;
            fileInfoW *wide = static_cast<fileInfoW *>(OpenHandedBlock(block, &size));
            if (wide == nullptr) {
                ReleaseHandedBlock(block);
                return kOutOfMemory;
            }
            // Converted in the block itself, front to back: record i's ANSI
            // form ends where wide record i + 1 begins at the latest, and
            // wide record i is read whole before its place is written.
            size_t count = 0;
            while (count < size / sizeof(fileInfoW) && wide[count].method[0] != 0) {
                ++count;
            }
            fileInfo *ansi = reinterpret_cast<fileInfo *>(wide);
            for (size_t i = 0; i < count; ++i) {
                const fileInfo record = AnsiRecordOf(wide[i], AnsiOfWide);
                memcpy(&ansi[i], &record, sizeof record);
            }
            TakeStoredNames(plugin, archive, &named, ansi, count);
            records->Adopt(block, ansi, count);
            return kOk;
        }
    }
#endif
    int result = plugin.getArchiveInfo(AnsiSource(&named), named.len, named.flag, &block);
    if (result != kOk) {
        return result;
    }
    // The host reads records until the end record, whose method begins with
    // a NUL; the block's size bounds the reading in case the mark is missing.
    size_t size = 0;
    const fileInfo *first = static_cast<const fileInfo *>(OpenHandedBlock(block, &size));
    if (first == nullptr) {
        ReleaseHandedBlock(block);
        return kOutOfMemory;
    }
    const size_t capacity = size / sizeof(fileInfo);
    size_t count = 0;
    while (count < capacity && first[count].method[0] != 0) {
        ++count;
    }
    records->Adopt(block, first, count);
    return kOk;
}

int FindMember(const Plugin &plugin, const std::string &archive, const std::string &name,
               bool ignoreCase, fileInfo *record)
{
    memset(record, 0, sizeof(*record));
    Named named;
    if (!NameArchive(plugin, archive, &named)) {
        return kArchiveUnreadable;
    }
    unsigned flag = named.flag | (ignoreCase ? kIgnoreCase : 0);
#if defined(_WIN32)
    if (AsksWide(plugin)) {
        // As typed: the plug-in compares it with the names as it shows them.
        std::basic_string<WCHAR> wanted = WideOfText(name);
        fileInfoW found = {};
        int result =
            plugin.getFileInfoW(WideSource(&named), named.len, wanted.c_str(), flag, &found);
        if (result == kOk) {
            *record = AnsiRecordOf(found, AnsiOfWide);
        }
        return result;
    }
#endif
    // A name with a character that the code page has no bytes for is no
    // member's name; no look-alike is asked for in its place.
    std::string wanted;
    if (!StoredName(name, &wanted)) {
        return kNotSupported;
    }
    return plugin.getFileInfo(AnsiSource(&named), named.len, &wanted[0], flag, record);
}

MemberBytes::~MemberBytes()
{
    Release();
}

void MemberBytes::Adopt(HLOCAL block, const unsigned char *bytes, size_t size)
{
    Release();
    block_ = block;
    bytes_ = bytes;
    size_ = size;
}

void MemberBytes::Release()
{
    if (block_ != nullptr) {
        ReleaseHandedBlock(block_);
    }
    block_ = nullptr;
    bytes_ = nullptr;
    size_ = 0;
}

namespace
{

int RequestMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                  MemberBytes *bytes)
{
    bytes->Release();
    // Always by path: from memory a fetch is not offered, and a viewer that
    // listed from memory fetches by path.
    std::string path;
    AnsiPathOf(archive, &path);
    HLOCAL block = nullptr;
    int result;
#if defined(_WIN32)
    if (AsksWide(plugin)) {
        std::basic_string<WCHAR> widePath = WideOfText(archive);
        result = plugin.getFileW(widePath.c_str(), static_cast<long>(position),
                                 reinterpret_cast<WCHAR *>(&block), kOutputToMemory, nullptr, 0);
    } else
#endif
    {
        result = plugin.getFile(&path[0], static_cast<long>(position),
                                reinterpret_cast<char *>(&block), kOutputToMemory, nullptr, 0);
    }
    if (result != kOk) {
        return result;
    }
    size_t size = 0;
    const unsigned char *data = static_cast<const unsigned char *>(OpenHandedBlock(block, &size));
    if (data == nullptr) {
        ReleaseHandedBlock(block);
        return kOutOfMemory;
    }
    bytes->Adopt(block, data, size);
    return kOk;
}

} // namespace

int FetchMemberBlock(const Plugin &plugin, const std::string &archive, uint32_t position,
                     MemberBytes *bytes)
{
#if !defined(_WIN32)
    bytes->Release();
    int result;
    if (FetchHeldMember(plugin, archive, position, bytes, &result)) {
        return result;
    }
#endif
    return RequestMember(plugin, archive, position, bytes);
}

int FetchMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                std::vector<unsigned char> *bytes)
{
    bytes->clear();
    MemberBytes block;
    int result = RequestMember(plugin, archive, position, &block);
    if (result == kOk) {
        bytes->assign(block.data(), block.data() + block.size());
    }
    return result;
}

std::string RecordName(const fileInfo &record)
{
    return std::string(record.filename, strnlen(record.filename, sizeof(record.filename)));
}
