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
constexpr size_t kRecordBytes = 448;
#else
using RecordNumber = uint32_t;
using RecordTime = int32_t;
constexpr size_t kRecordBytes = 428;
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
static_assert(sizeof(fileInfo) == kRecordBytes, "one record is kRecordBytes");

// The longest name a record can hold, without its NUL.
constexpr uint32_t kMaxRecordName = sizeof(fileInfo::filename) - 1;

// The method text that marks every record written by this plug-in.
constexpr char kRecordMethod[] = "Vondu";
