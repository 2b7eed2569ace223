#include "wide_record.h"

#include <string.h>

#include "lead_bytes.h"

static_assert(sizeof(RecordWideChar) == sizeof(WideChar), "one kind of wide unit");

uint32_t WideNameOf(const char *stored, WideChar name[kWideNameUnits])
{
    // A recorded name holds at most 199 bytes, and no byte becomes more
    // than one unit in an ANSI code page: the NUL always has room.
    uint32_t length = 0;
    bool ascii = true;
    for (; stored[length] != '\0'; ++length) {
        ascii = ascii && static_cast<unsigned char>(stored[length]) < 0x80;
    }
    // ASCII bytes are the same characters in every ANSI code page; most
    // names are ASCII alone, and need no call to the system.
    if (ascii) {
        for (uint32_t i = 0; i <= length; ++i) {
            name[i] = static_cast<WideChar>(stored[i]);
        }
        return length;
    }
    uint32_t units = WideOfBytes(LeadByteCodePage(), stored, length, name, kWideNameUnits - 1);
    name[units] = 0;
    return units;
}

void WriteWideRecord(const MemberTable *table, uint32_t index, fileInfoW *wide)
{
    // Every other field is the same constant as in the ANSI record: the
    // method, a timestamp and crc of 0, and an empty path.
    memset(wide, 0, sizeof *wide);
    memcpy(wide->method, kRecordMethod, sizeof kRecordMethod);
    wide->position = table->entries[index].position;
    wide->compsize = table->entries[index].size;
    wide->filesize = table->entries[index].size;
    // The record is packed and a host's may lie at any address, so the
    // name is made apart and copied in by bytes.
    WideChar name[kWideNameUnits];
    uint32_t length = WideNameOf(MemberName(table, index), name);
    memcpy(wide->filename, name, (length + 1) * sizeof(WideChar));
}
