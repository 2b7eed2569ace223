#include "requests.h"

#include <string.h>

#include "result_codes.h"

namespace
{

// A handle value no allocation returns, to tell a stored handle from none.
HLOCAL const kUntouched = reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(0xBAADF00D));

} // namespace

Listing ListArchive(const Plugin &plugin, const std::string &path, unsigned flag, long len)
{
    Listing listing{};
    HLOCAL handle = kUntouched;
    std::string buffer = path;
    listing.result = plugin.getArchiveInfo(&buffer[0], len, flag, &handle);
    listing.handleStored = handle != kUntouched && handle != nullptr;
    listing.handleCleared = handle == nullptr;
    if (listing.result != kOk || !listing.handleStored) {
        return listing;
    }
    listing.lockCount = LocalFlags(handle) & LMEM_LOCKCOUNT;
    listing.blockSize = LocalSize(handle);
    auto *records = static_cast<const fileInfo *>(LocalLock(handle));
    size_t count = listing.blockSize / sizeof(fileInfo);
    for (size_t i = 0; records != nullptr && i < count && records[i].method[0] != '\0'; ++i) {
        listing.records.push_back(records[i]);
    }
    if (records != nullptr && listing.records.size() < count) {
        static const fileInfo zero = {};
        listing.endRecordZero = memcmp(&records[listing.records.size()], &zero, sizeof zero) == 0;
    }
    LocalUnlock(handle);
    LocalFree(handle);
    return listing;
}

Lookup LookUp(const Plugin &plugin, const std::string &path, const std::string &name, unsigned flag)
{
    Lookup lookup{};
    fileInfo filled;
    memset(&filled, 0xA5, sizeof filled);
    lookup.record = filled;
    std::string pathBuffer = path;
    std::string nameBuffer = name;
    lookup.result = plugin.getFileInfo(&pathBuffer[0], 0, &nameBuffer[0], flag, &lookup.record);
    lookup.recordWritten = memcmp(&lookup.record, &filled, sizeof filled) != 0;
    return lookup;
}

Extraction Extract(const Plugin &plugin, const std::string &path, uint32_t position, unsigned flag)
{
    Extraction extraction{};
    HLOCAL handle = kUntouched;
    std::string buffer = path;
    extraction.result = plugin.getFile(&buffer[0], static_cast<long>(position),
                                       reinterpret_cast<char *>(&handle), flag, nullptr, 0);
    extraction.handleStored = handle != kUntouched && handle != nullptr;
    extraction.handleCleared = handle == nullptr;
    if (extraction.result != kOk || !extraction.handleStored) {
        return extraction;
    }
    extraction.lockCount = LocalFlags(handle) & LMEM_LOCKCOUNT;
    extraction.blockSize = LocalSize(handle);
    auto *bytes = static_cast<const unsigned char *>(LocalLock(handle));
    if (bytes != nullptr) {
        extraction.bytes.assign(bytes, bytes + extraction.blockSize);
    }
    LocalUnlock(handle);
    LocalFree(handle);
    return extraction;
}

bool NobodyHoldsOpen(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}
