// The LIB archive layout as the plug-in reads it. Nothing outside
// src/archive/ knows these bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// "LIB" and a NUL byte; read as one little-endian value it is 0x0042494C.
constexpr unsigned char kLibSignature[4] = {0x4C, 0x49, 0x42, 0x00};

#pragma pack(push, 1)
struct LibHeader {
    unsigned char signature[4];
    uint32_t reserved1;
    uint32_t count; // directory entries that follow the header
    uint32_t reserved2;
};

struct LibEntry {
    char name[36];   // NUL-terminated when shorter than the field
    uint32_t size;   // member length in bytes
    uint32_t offset; // from the header of the archive that holds the entry
    uint32_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(LibHeader) == 16, "LibHeader is 16 bytes");
static_assert(offsetof(LibHeader, signature) == 0, "signature at 0");
static_assert(offsetof(LibHeader, count) == 8, "count at 8");
static_assert(sizeof(LibEntry) == 48, "LibEntry is 48 bytes");
static_assert(offsetof(LibEntry, name) == 0, "name at 0");
static_assert(offsetof(LibEntry, size) == 36, "size at 36");
static_assert(offsetof(LibEntry, offset) == 40, "offset at 40");

// The fields are read straight from the file: this only holds on a
// little-endian machine, which both Windows and the native builds are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "LIB integers are little-endian");

// True when the four bytes at `head` are the LIB signature, exactly.
inline bool IsLibSignature(const void *head)
{
    return memcmp(head, kLibSignature, sizeof kLibSignature) == 0;
}
