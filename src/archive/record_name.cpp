#include "record_name.h"

#include <string.h>

#include "lead_bytes.h"

uint32_t AppendName(char *name, uint32_t length, const char *tail, bool *cut)
{
    return AppendNameOfLength(name, length, tail, static_cast<uint32_t>(strlen(tail)), cut);
}

uint32_t AppendNameOfLength(char *name, uint32_t length, const char *tail, uint32_t whole,
                            bool *cut)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(tail);
    *cut = false;
    // Where the whole tail fits, no cut can fall inside a pair: most names.
    if (static_cast<uint64_t>(length) + whole <= kMaxRecordName) {
        memcpy(name + length, tail, whole + 1);
        return length + static_cast<uint32_t>(whole);
    }
    uint32_t taken = 0;
    while (bytes[taken] != 0) {
        // A lead byte right before the NUL is a lone byte (an entry name is
        // recorded as stored, such a byte included).
        uint32_t step = IsLeadByte(bytes[taken]) && bytes[taken + 1] != 0 ? 2 : 1;
        if (length + taken + step > kMaxRecordName) {
            *cut = true;
            break;
        }
        taken += step;
    }
    for (uint32_t i = 0; i < taken; ++i) {
        name[length + i] = tail[i];
    }
    name[length + taken] = 0;
    return length + taken;
}
