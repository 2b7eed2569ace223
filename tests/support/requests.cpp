/*
 * Sends listings, lookups and extractions to a loaded plug-in and turns the raw answers into
 * structs that tests can compare. Listing and lookup get their arguments from NameArchive, which
 * keeps the path or reads the file into memory; extraction passes the path itself. Before each
 * call the handle or record is set to a known pattern, so that afterwards it shows whether the
 * plug-in wrote to it. A block that was handed over is measured, locked, copied out and freed, in
 * that order, so the structs own their data.
 */
#include "requests.h"

#include <ctype.h>
#include <string.h>

#include "bytes_at_the_edge.h"
#include "host_records.h"
#include "lib_writer.h"
#include "result_codes.h"

namespace
{

// A handle value no allocation returns, to tell a stored handle from none.
HLOCAL const kUntouched = reinterpret_cast<HLOCAL>(static_cast<uintptr_t>(0xBAADF00D));

// What a request names the archive by: its path, or its bytes read into
// memory as the host reads them, with their count.
struct Named {
    // Copies owned here, because the ANSI exports take a mutable char *. Pointers into them last
    // only as long as this struct.
    std::string path;
    WideText widePath;
    BytesAtTheEdge bytes; // none by path
    LONG_PTR len;
    unsigned flag;
};

// By path, `len` and `flag` pass through as given. In memory the caller's `len` is replaced by the
// byte count and kArchiveInMemory is added to the flag; a file that cannot be read becomes a
// request with no bytes and a length of 0.
Named NameArchive(const std::string &path, unsigned flag, LONG_PTR len, const Way &way)
{
    bool inMemory = way.input == ArchiveIn::kMemory;
    Named named = {path, WideOf(path),
                   BytesAtTheEdge(inMemory ? ReadWholeFile(path) : std::vector<unsigned char>()),
                   len, flag};
    if (inMemory) {
        named.len = static_cast<LONG_PTR>(named.bytes.size());
        named.flag |= kArchiveInMemory;
    }
    return named;
}

} // namespace

std::vector<Way> AllWays()
{
    return {kAnsiByPath, kWideByPath, kAnsiFromMemory, kWideFromMemory};
}

std::vector<Way> PathWays()
{
    return {kAnsiByPath, kWideByPath};
}

std::string IdentifierOf(const Way &way)
{
    std::string name;
    for (const char *c = way.name; *c != '\0'; ++c) {
        // The cast is needed because isalnum is undefined for negative char values. "ANSI by path"
        // becomes "ANSIbypath".
        if (isalnum(static_cast<unsigned char>(*c))) {
            name += *c;
        }
    }
    return name;
}

// Built from the inside out, as each nested archive must exist as bytes before it can be a member.
// A listing gives four records: BGA01.BMP, BGSUBX.BMP, TITLE.BMP and ZERO.BMP.
std::vector<unsigned char> SampleArchive()
{
    using libwriter::Pack;
    using libwriter::Text;
    libwriter::Bytes sub = Pack({{"X.BMP", Text("x member data")}});
    libwriter::Bytes bg = Pack({{"A01.BMP", Text("a01 member data, twenty")}, {"SUB.LIB", sub}});
    return Pack({{"BG.LIB", bg}, {"TITLE.BMP", Text("title member")}, {"ZERO.BMP", {}}});
}

fileInfoW WideRecordOf(const fileInfo &record, uint32_t codePage)
{
    fileInfoW wide;
    // Callers compare the whole record with memcmp, so whatever is not assigned below must be
    // zero. This also ends the name, which is copied without its terminator.
    memset(&wide, 0, sizeof wide);
    memcpy(wide.method, record.method, sizeof wide.method);
    wide.position = record.position;
    wide.compsize = record.compsize;
    wide.filesize = record.filesize;
    wide.timestamp = record.timestamp;
    wide.crc = record.crc;
    WideText name = WideOf(record.filename, codePage);
    memcpy(wide.filename, name.data(), name.size() * sizeof(WCHAR));
    return wide;
}

Listing ListArchive(const Plugin &plugin, const std::string &path, unsigned flag, LONG_PTR len,
                    const Way &way)
{
    Listing listing{};
    HLOCAL handle = kUntouched;
    Named named = NameArchive(path, flag, len, way);
    // In memory both families get the address of the same raw bytes; the WCHAR pointer of the wide
    // export is then only a cast, not text.
    void *buffer = way.input == ArchiveIn::kMemory ? static_cast<void *>(named.bytes.data())
                   : way.family == Family::kWide   ? static_cast<void *>(&named.widePath[0])
                                                   : static_cast<void *>(&named.path[0]);
    listing.recordBytes = way.family == Family::kWide ? sizeof(fileInfoW) : sizeof(fileInfo);
    if (way.family == Family::kWide) {
        listing.result = plugin.getArchiveInfoW(static_cast<const WCHAR *>(buffer), named.len,
                                                named.flag, &handle);
    } else {
        listing.result =
            plugin.getArchiveInfo(static_cast<char *>(buffer), named.len, named.flag, &handle);
    }
    // The handle can end in three states: still kUntouched (neither flag set), null (cleared) or
    // anything else (stored).
    listing.handleStored = handle != kUntouched && handle != nullptr;
    listing.handleCleared = handle == nullptr;
    if (listing.result != kOk || !listing.handleStored) {
        return listing;
    }
    // Read before LockHandedBlock, whose own lock would otherwise be counted.
    listing.lockCount = HandedBlockLocks(handle);
    listing.blockSize = HandedBlockSize(handle);
    auto *block = static_cast<const unsigned char *>(LockHandedBlock(handle));
    size_t count = listing.blockSize / listing.recordBytes;
    size_t i = 0;
    // A zero first byte marks the end record, so a block of 2140 bytes with 428 per record has 5
    // slots and the loop stops at i = 4. The bound on i keeps a block without an end record from
    // being overrun; endRecordZero then stays false.
    for (; block != nullptr && i < count && block[i * listing.recordBytes] != '\0'; ++i) {
        const unsigned char *at = block + i * listing.recordBytes;
        if (way.family == Family::kWide) {
            fileInfoW wide;
            memcpy(&wide, at, sizeof wide);
            listing.wideRecords.push_back(wide);
            listing.records.push_back(AnsiRecordOf(wide, AnsiOf));
        } else {
            fileInfo record;
            memcpy(&record, at, sizeof record);
            listing.records.push_back(record);
        }
    }
    // The loop looked at one byte only; here the whole end record is tested.
    if (block != nullptr && i < count) {
        std::vector<unsigned char> zero(listing.recordBytes, 0);
        listing.endRecordZero =
            memcmp(block + i * listing.recordBytes, zero.data(), zero.size()) == 0;
    }
    UnlockHandedBlock(handle);
    FreeBlockOfHost(handle);
    return listing;
}

Lookup LookUp(const Plugin &plugin, const std::string &path, const std::string &name, unsigned flag,
              const Way &way)
{
    if (way.family == Family::kWide) {
        return LookUpWide(plugin, path, WideOf(name), flag, way);
    }
    Lookup lookup{};
    Named named = NameArchive(path, flag, 0, way);
    fileInfo filled;
    // The pattern shows whether the plug-in touched the record, which a failed lookup must leave
    // as it was.
    memset(&filled, 0xA5, sizeof filled);
    lookup.record = filled;
    // The export takes a mutable name, so it gets a copy. For an empty name &nameBuffer[0] is the
    // terminator.
    std::string nameBuffer = name;
    char *buffer = way.input == ArchiveIn::kMemory ? reinterpret_cast<char *>(named.bytes.data())
                                                   : &named.path[0];
    lookup.result =
        plugin.getFileInfo(buffer, named.len, &nameBuffer[0], named.flag, &lookup.record);
    lookup.recordWritten = memcmp(&lookup.record, &filled, sizeof filled) != 0;
    return lookup;
}

Lookup LookUpWide(const Plugin &plugin, const std::string &path, const WideText &name,
                  unsigned flag, const Way &way)
{
    Lookup lookup{};
    Named named = NameArchive(path, flag, 0, way);
    fileInfoW filled;
    memset(&filled, 0xA5, sizeof filled);
    lookup.wideRecord = filled;
    const WCHAR *buffer = way.input == ArchiveIn::kMemory
                              ? reinterpret_cast<const WCHAR *>(named.bytes.data())
                              : named.widePath.c_str();
    lookup.result =
        plugin.getFileInfoW(buffer, named.len, name.c_str(), named.flag, &lookup.wideRecord);
    lookup.recordWritten = memcmp(&lookup.wideRecord, &filled, sizeof filled) != 0;
    // After a failed lookup this converts the fill pattern, so `record` means something only when
    // recordWritten is true.
    lookup.record = AnsiRecordOf(lookup.wideRecord, AnsiOf);
    return lookup;
}

Extraction Extract(const Plugin &plugin, const std::string &path, uint32_t position, unsigned flag,
                   const Way &way)
{
    Extraction extraction{};
    HLOCAL handle = kUntouched;
    if (way.family == Family::kWide) {
        WideText wide = WideOf(path);
        // With kOutputToMemory the destination argument is not text but the address where the
        // block's handle goes, hence the cast. Without that flag it names a folder and the handle
        // stays kUntouched.
        extraction.result = plugin.getFileW(wide.c_str(), static_cast<long>(position),
                                            reinterpret_cast<WCHAR *>(&handle), flag, nullptr, 0);
    } else {
        std::string buffer = path;
        extraction.result = plugin.getFile(&buffer[0], static_cast<long>(position),
                                           reinterpret_cast<char *>(&handle), flag, nullptr, 0);
    }
    extraction.handleStored = handle != kUntouched && handle != nullptr;
    extraction.handleCleared = handle == nullptr;
    if (extraction.result != kOk || !extraction.handleStored) {
        return extraction;
    }
    extraction.lockCount = HandedBlockLocks(handle);
    extraction.blockSize = HandedBlockSize(handle);
    auto *bytes = static_cast<const unsigned char *>(LockHandedBlock(handle));
    // If the lock fails, `bytes` stays empty while blockSize keeps the real size, so a comparison
    // with the expected bytes still shows it.
    if (bytes != nullptr) {
        extraction.bytes.assign(bytes, bytes + extraction.blockSize);
    }
    UnlockHandedBlock(handle);
    FreeBlockOfHost(handle);
    return extraction;
}
