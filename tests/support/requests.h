// Host-side wrappers over the three archive requests: each calls the export
// as a viewer does and takes what it hands over with LocalLock, LocalSize and
// LocalFree, checking on the way that the block came unlocked. Each asks in
// one of the ways hosts ask: the ANSI or the wide family, the archive named
// by its path or handed over in memory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "file_info.h"
#include "host.h"
#include "host_flags.h"

enum class Family { kAnsi, kWide };
enum class ArchiveIn { kPath, kMemory };

struct Way {
    const char *name;
    Family family;
    ArchiveIn input; // the listing and the lookup; a fetch is always by path
};

constexpr Way kAnsiByPath = {"ANSI by path", Family::kAnsi, ArchiveIn::kPath};
constexpr Way kWideByPath = {"wide by path", Family::kWide, ArchiveIn::kPath};
constexpr Way kAnsiFromMemory = {"ANSI from memory", Family::kAnsi, ArchiveIn::kMemory};
constexpr Way kWideFromMemory = {"wide from memory", Family::kWide, ArchiveIn::kMemory};

// Every way, and the ways by path, which alone go through the cache.
std::vector<Way> AllWays();
std::vector<Way> PathWays();

// The way's name as a test's name may hold it: its letters and digits.
std::string IdentifierOf(const Way &way);

// The archive of the request tests: BG.LIB holds A01.BMP and SUB.LIB, which
// holds X.BMP; then TITLE.BMP and a member of size 0.
std::vector<unsigned char> SampleArchive();

// The wide twin of an ANSI record, as a host that compares the two makes
// it: the name converted from the code page of names, every other field
// equal.
fileInfoW WideRecordOf(const fileInfo &record, uint32_t codePage = 0);

struct Listing {
    int result;
    bool handleStored;                  // a block's handle was stored
    bool handleCleared;                 // a null handle was stored, as on every failure
    size_t blockSize;                   // LocalSize of the block
    size_t recordBytes;                 // 428, or 828 for the wide family
    unsigned lockCount;                 // lock count of the block as handed over
    std::vector<fileInfo> records;      // up to, not including, the end record; from the wide
                                        // family with the names converted back to ANSI
    std::vector<fileInfoW> wideRecords; // the wide family's own records
    bool endRecordZero;                 // the record after the last is all zero
};

Listing ListArchive(const Plugin &plugin, const std::string &path, unsigned flag = 0,
                    LONG_PTR len = 0, const Way &way = kAnsiByPath);

struct Lookup {
    int result;
    bool recordWritten; // false when the host's record kept its fill pattern
    // The host's records, aligned as a compiler places a host's variables
    // (the record types themselves are packed).
    alignas(8) fileInfo record; // from the wide family with the name converted back to ANSI
    alignas(8) fileInfoW wideRecord;
};

Lookup LookUp(const Plugin &plugin, const std::string &path, const std::string &name,
              unsigned flag = 0, const Way &way = kAnsiByPath);

// The wide lookup by a wide name as given, in a way of the wide family.
Lookup LookUpWide(const Plugin &plugin, const std::string &path, const WideText &name,
                  unsigned flag, const Way &way);

struct Extraction {
    int result;
    bool handleStored;
    bool handleCleared;
    size_t blockSize;
    unsigned lockCount;
    std::vector<unsigned char> bytes;
};

Extraction Extract(const Plugin &plugin, const std::string &path, uint32_t position,
                   unsigned flag = kOutputToMemory, const Way &way = kAnsiByPath);
