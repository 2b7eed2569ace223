/*
 * Keeps one flag per byte value so that a lookup is a single array read; each load clears the old
 * flags before it sets new ones.
 */
#include "lead_bytes.h"

#include <stddef.h>

#include "platform.h"

namespace
{

// One flag per byte value. Written once at module load, read-only after,
// so every thread may consult it without a lock.
bool leadByte[256];
uint32_t leadByteCodePage = kAnsiCodePage;

} // namespace

void SetLeadByteRanges(const unsigned char *ranges, int pairs)
{
    for (bool &flag : leadByte) {
        flag = false;
    }
    for (int i = 0; i < pairs; ++i) {
        const unsigned char *pair = ranges + static_cast<ptrdiff_t>(i) * 2;
        unsigned first = pair[0];
        unsigned last = pair[1];
        if (first == 0 && last == 0) {
            break;
        }
        // The counter is wider than a byte, so a range ending at 0xFF still terminates. Both ends
        // count: 0x81 to 0x9F sets 31 flags.
        for (unsigned byte = first; byte <= last && byte < 256; ++byte) {
            leadByte[byte] = true;
        }
    }
}

bool IsLeadByte(unsigned char byte)
{
    return leadByte[byte];
}

bool LoadCodePageLeadBytes(uint32_t codePage)
{
    unsigned char ranges[12];
    bool known = CodePageLeadBytes(codePage, ranges);
    // An unknown page passes zero pairs, so `ranges` is not read and every flag ends up false.
    SetLeadByteRanges(ranges, known ? sizeof ranges / 2 : 0);
    leadByteCodePage = known ? codePage : kAnsiCodePage;
    return known;
}

uint32_t LeadByteCodePage()
{
    return leadByteCodePage;
}

void LoadSystemLeadBytes()
{
    LoadCodePageLeadBytes(SystemCodePage());
}
