// The member record that the plug-in and its host exchange. Its layout
// belongs to the host interface, so it is fixed to the byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Two layouts, one for each width of the host interface. The 32-bit one
// (VONDU.SPI, and the native build of the same code) holds 32-bit
// positions and sizes; the 64-bit one (VONDU.SPH) widens position, sizes and
// timestamp to 64 bits and pads the record to a multiple of 8. LIB positions
// and sizes are 32-bit in either.
#if defined(_WIN64)
using RecordNumber = uint64_t;
using RecordTime = int64_t;
#else
using RecordNumber = uint32_t;
using RecordTime = int32_t;
#endif

#pragma pack(push, 1)
struct fileInfo {
    unsigned char method[8]; // "Vondu" and NULs
    RecordNumber position;   // absolute file position of the member's first byte
    RecordNumber compsize;   // stored size
    RecordNumber filesize;   // same as compsize: members are stored unchanged
    RecordTime timestamp;    // seconds since 1970, whatever the compiler's time_t is
    char path[200];          // always empty
    char filename[200];      // flattened member name, NUL-terminated
    uint32_t crc;            // always 0
#if defined(_WIN64)
    uint32_t padding; // always 0
#endif
};
#pragma pack(pop)

#if defined(_WIN64)
static_assert(sizeof(fileInfo) == 448, "fileInfo is 448 bytes");
static_assert(offsetof(fileInfo, position) == 8, "position at 8");
static_assert(offsetof(fileInfo, compsize) == 16, "compsize at 16");
static_assert(offsetof(fileInfo, filesize) == 24, "filesize at 24");
static_assert(offsetof(fileInfo, timestamp) == 32, "timestamp at 32");
static_assert(offsetof(fileInfo, path) == 40, "path at 40");
static_assert(offsetof(fileInfo, filename) == 240, "filename at 240");
static_assert(offsetof(fileInfo, crc) == 440, "crc at 440");
static_assert(offsetof(fileInfo, padding) == 444, "padding at 444");
#else
static_assert(sizeof(fileInfo) == 428, "fileInfo is 428 bytes");
static_assert(offsetof(fileInfo, position) == 8, "position at 8");
static_assert(offsetof(fileInfo, compsize) == 12, "compsize at 12");
static_assert(offsetof(fileInfo, filesize) == 16, "filesize at 16");
static_assert(offsetof(fileInfo, timestamp) == 20, "timestamp at 20");
static_assert(offsetof(fileInfo, path) == 24, "path at 24");
static_assert(offsetof(fileInfo, filename) == 224, "filename at 224");
static_assert(offsetof(fileInfo, crc) == 424, "crc at 424");
#endif
static_assert(offsetof(fileInfo, method) == 0, "method at 0");

// A UTF-16 unit of the wide record: a WCHAR, as the host's own headers have
// it on Windows.
#if defined(_WIN32)
using RecordWideChar = wchar_t;
#else
using RecordWideChar = char16_t;
#endif

// The member record of the wide requests: the same fields, the texts in
// UTF-16. Each name is the ANSI record's name converted from the system's
// ANSI code page; every other field equals the ANSI record's. Its numbers
// are as wide as the ANSI record's: 828 bytes for 32-bit hosts, 848 for
// 64-bit ones.
#pragma pack(push, 1)
struct fileInfoW {
    unsigned char method[8];
    RecordNumber position;
    RecordNumber compsize;
    RecordNumber filesize;
    RecordTime timestamp;
    RecordWideChar path[200];
    RecordWideChar filename[200];
    uint32_t crc;
#if defined(_WIN64)
    uint32_t padding; // always 0
#endif
};
#pragma pack(pop)

static_assert(sizeof(RecordWideChar) == 2, "wide texts are UTF-16");
#if defined(_WIN64)
static_assert(sizeof(fileInfoW) == 848, "fileInfoW is 848 bytes");
static_assert(offsetof(fileInfoW, position) == 8, "position at 8");
static_assert(offsetof(fileInfoW, compsize) == 16, "compsize at 16");
static_assert(offsetof(fileInfoW, filesize) == 24, "filesize at 24");
static_assert(offsetof(fileInfoW, timestamp) == 32, "timestamp at 32");
static_assert(offsetof(fileInfoW, path) == 40, "path at 40");
static_assert(offsetof(fileInfoW, filename) == 440, "filename at 440");
static_assert(offsetof(fileInfoW, crc) == 840, "crc at 840");
static_assert(offsetof(fileInfoW, padding) == 844, "padding at 844");
#else
static_assert(sizeof(fileInfoW) == 828, "fileInfoW is 828 bytes");
static_assert(offsetof(fileInfoW, position) == 8, "position at 8");
static_assert(offsetof(fileInfoW, compsize) == 12, "compsize at 12");
static_assert(offsetof(fileInfoW, filesize) == 16, "filesize at 16");
static_assert(offsetof(fileInfoW, timestamp) == 20, "timestamp at 20");
static_assert(offsetof(fileInfoW, path) == 24, "path at 24");
static_assert(offsetof(fileInfoW, filename) == 424, "filename at 424");
static_assert(offsetof(fileInfoW, crc) == 824, "crc at 824");
#endif

// The longest name a record can hold, without its NUL.
constexpr uint32_t kMaxRecordName = sizeof(fileInfo::filename) - 1;

// The method text that marks every record written by this plug-in.
constexpr char kRecordMethod[] = "Vondu";
