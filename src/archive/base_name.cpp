#include "base_name.h"

#include "lead_bytes.h"

uint32_t BaseName(const char *name, char *out, uint32_t capacity)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(name);
    uint32_t at = 0;
    // A drive such as "C:" is skipped; a ':' anywhere else is an ordinary
    // byte. The second byte is looked at only when the name has one.
    if (bytes[0] != 0 && bytes[1] == ':') {
        at = 2;
    }
    uint32_t start = at;
    uint32_t dot = 0;
    bool hasDot = false;
    while (bytes[at] != 0) {
        if (IsLeadByte(bytes[at])) {
            // A double-byte character is never a separator or a dot, even
            // when its trail byte is '\' (as in many Shift-JIS characters).
            // A lead byte with only the NUL after it is no character and
            // stays out of the base name.
            if (bytes[at + 1] == 0) {
                break;
            }
            at += 2;
            continue;
        }
        if (bytes[at] == '\\' || bytes[at] == '/') {
            start = at + 1;
        } else if (bytes[at] == '.') {
            dot = at;
            hasDot = true;
        }
        ++at;
    }
    uint32_t end = hasDot && dot >= start ? dot : at;

    // The part from `start` to `end` is made of whole characters; if it
    // does not fit, keep as many whole characters as do.
    uint32_t length = 0;
    if (capacity == 0) {
        return 0;
    }
    while (start + length < end) {
        uint32_t step = IsLeadByte(bytes[start + length]) ? 2 : 1;
        if (length + step > capacity - 1) {
            break;
        }
        length += step;
    }
    for (uint32_t i = 0; i < length; ++i) {
        out[i] = name[start + i];
    }
    out[length] = 0;
    return length;
}
