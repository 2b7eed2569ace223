#include "wide_record.h"

#include <string.h>

#include "lead_bytes.h"

static_assert(sizeof(RecordWideChar) == sizeof(WideChar), "one kind of wide unit");

uint32_t WideNameOf(const fileInfo *record, WideChar name[kWideNameUnits])
{
    // A recorded name holds at most 199 bytes, and no byte becomes more
    // than one unit in an ANSI code page: the NUL always has room.
    uint32_t length = 0;
    bool ascii = true;
    for (; record->filename[length] != '\0'; ++length) {
        ascii = ascii && static_cast<unsigned char>(record->filename[length]) < 0x80;
    }
    // ASCII bytes are the same characters in every ANSI code page; most
    // names are ASCII alone, and need no call to the system.
    if (ascii) {
        for (uint32_t i = 0; i <= length; ++i) {
            name[i] = static_cast<WideChar>(record->filename[i]);
        }
        return length;
    }
    uint32_t units =
        WideOfBytes(LeadByteCodePage(), record->filename, length, name, kWideNameUnits - 1);
    name[units] = 0;
    return units;
}

void WriteWideRecord(const fileInfo *record, fileInfoW *wide)
{
    memset(wide, 0, sizeof *wide);
    memcpy(wide->method, record->method, sizeof wide->method);
    wide->position = record->position;
    wide->compsize = record->compsize;
    wide->filesize = record->filesize;
    wide->timestamp = record->timestamp;
    wide->crc = record->crc;
    // The path is empty in both families.
    WideNameOf(record, reinterpret_cast<WideChar *>(wide->filename));
}
