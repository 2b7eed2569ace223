/*
 * Passes list, lookup and fetch requests to a plug-in through its function pointers and takes
 * charge of the memory blocks it returns. A block from a successful request is opened, then
 * adopted by a MemberList or MemberBytes, which frees it on release, on the next adoption or on
 * destruction. Pointers into a block therefore last only as long as its holder keeps it. The
 * pointers are called unchecked, so MissingExport has to come first.
 */
#include "plugin_host.h"

#include <string.h>

#include "result_codes.h"

std::string MissingExport(const Plugin &plugin, const std::vector<std::string> &needed)
{
    // The order of `needed` decides which gap is reported; a name outside these five counts as
    // missing.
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

MemberList::~MemberList()
{
    Release();
}

void MemberList::Adopt(HLOCAL block, const fileInfo *records, size_t count)
{
    // The old block goes first, so adopting the block already held would leave the new pointers
    // dangling.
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
    // Emptied before the request, so a failure leaves no members of an earlier archive.
    records->Release();
    HLOCAL block = nullptr;
    // The request takes a writable char pointer, hence the copy.
    std::string path = archive;
    int result = plugin.getArchiveInfo(&path[0], 0, 0, &block);
    if (result != kOk) {
        return result;
    }
    // The host reads records until the end record, whose method begins with
    // a NUL; the block's size bounds the reading in case the mark is missing.
    size_t size = 0;
    const fileInfo *first = static_cast<const fileInfo *>(OpenHandedBlock(block, &size));
    if (first == nullptr) {
        // Nothing has adopted the block yet, so it is freed here.
        ReleaseHandedBlock(block);
        return kOutOfMemory;
    }
    // Division drops a partial record at the tail: room for 3 records with the end mark in the
    // third gives a count of 2.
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
    std::string path = archive, wanted = name;
    // Zeroed so that a failed lookup leaves no stale fields.
    memset(record, 0, sizeof(*record));
    return plugin.getFileInfo(&path[0], 0, &wanted[0], ignoreCase ? kIgnoreCase : 0, record);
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

int FetchMemberBlock(const Plugin &plugin, const std::string &archive, uint32_t position,
                     MemberBytes *bytes)
{
    bytes->Release();
    std::string path = archive;
    HLOCAL block = nullptr;
    // With kOutputToMemory the destination argument carries the address of the block handle, hence
    // the cast.
    int result = plugin.getFile(&path[0], static_cast<long>(position),
                                reinterpret_cast<char *>(&block), kOutputToMemory, nullptr, 0);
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

int FetchMember(const Plugin &plugin, const std::string &archive, uint32_t position,
                std::vector<unsigned char> *bytes)
{
    bytes->clear();
    MemberBytes block;
    int result = FetchMemberBlock(plugin, archive, position, &block);
    if (result == kOk) {
        // Copied while `block` still holds the memory; its destructor frees it on return.
        bytes->assign(block.data(), block.data() + block.size());
    }
    return result;
}

std::string RecordName(const fileInfo &record)
{
    // The bound covers a name that fills the field without a NUL.
    return std::string(record.filename, strnlen(record.filename, sizeof(record.filename)));
}
