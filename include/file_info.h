// The member record that the plug-in and its host exchange. Its layout
// belongs to the host interface, so it is fixed to the byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
struct fileInfo {
    unsigned char method[8]; // "Vondu" and NULs
    uint32_t position;       // absolute file position of the member's first byte
    uint32_t compsize;       // stored size
    uint32_t filesize;       // same as compsize: members are stored unchanged
    int32_t timestamp;       // a 32-bit time_t, whatever the compiler's time_t is
    char path[200];          // always empty
    char filename[200];      // flattened member name, NUL-terminated
    uint32_t crc;            // always 0
};
#pragma pack(pop)

static_assert(sizeof(fileInfo) == 428, "fileInfo is 428 bytes");
static_assert(offsetof(fileInfo, method) == 0, "method at 0");
static_assert(offsetof(fileInfo, position) == 8, "position at 8");
static_assert(offsetof(fileInfo, compsize) == 12, "compsize at 12");
static_assert(offsetof(fileInfo, filesize) == 16, "filesize at 16");
static_assert(offsetof(fileInfo, timestamp) == 20, "timestamp at 20");
static_assert(offsetof(fileInfo, path) == 24, "path at 24");
static_assert(offsetof(fileInfo, filename) == 224, "filename at 224");
static_assert(offsetof(fileInfo, crc) == 424, "crc at 424");

// A UTF-16 unit of the wide record: a WCHAR, as the host's own headers have
// it on Windows.
#if defined(_WIN32)
using RecordWideChar = wchar_t;
#else
using RecordWideChar = char16_t;
#endif

// The member record of the wide requests: the same fields, the texts in
// UTF-16. Each name is the ANSI record's name converted from the system's
// ANSI code page; every other field equals the ANSI record's.
#pragma pack(push, 1)
struct fileInfoW {
    unsigned char method[8];
    uint32_t position;
    uint32_t compsize;
    uint32_t filesize;
    int32_t timestamp;
    RecordWideChar path[200];
    RecordWideChar filename[200];
    uint32_t crc;
};
#pragma pack(pop)

static_assert(sizeof(RecordWideChar) == 2, "wide texts are UTF-16");
static_assert(sizeof(fileInfoW) == 828, "fileInfoW is 828 bytes");
static_assert(offsetof(fileInfoW, position) == 8, "position at 8");
static_assert(offsetof(fileInfoW, compsize) == 12, "compsize at 12");
static_assert(offsetof(fileInfoW, filesize) == 16, "filesize at 16");
static_assert(offsetof(fileInfoW, timestamp) == 20, "timestamp at 20");
static_assert(offsetof(fileInfoW, path) == 24, "path at 24");
static_assert(offsetof(fileInfoW, filename) == 424, "filename at 424");
static_assert(offsetof(fileInfoW, crc) == 824, "crc at 824");

// The longest name a record can hold, without its NUL.
constexpr uint32_t kMaxRecordName = sizeof(fileInfo::filename) - 1;

// The method text that marks every record written by this plug-in.
constexpr char kRecordMethod[] = "Vondu";
