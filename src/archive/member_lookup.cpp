#include "member_lookup.h"

namespace
{

// Only ASCII letters fold: a trail byte of a double-byte character that
// happens to be a letter folds too, as the host interface expects.
unsigned char FoldToLower(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool NamesEqual(const char *stored, const char *wanted, bool ignoreCase)
{
    // A stored name always ends within its field, so the scan stays inside
    // the record even when the host's name is longer.
    for (uint32_t i = 0;; ++i) {
        unsigned char a = static_cast<unsigned char>(stored[i]);
        unsigned char b = static_cast<unsigned char>(wanted[i]);
        if (ignoreCase) {
            a = FoldToLower(a);
            b = FoldToLower(b);
        }
        if (a != b) {
            return false;
        }
        if (a == '\0') {
            return true;
        }
    }
}

} // namespace

const fileInfo *FindMemberByName(const fileInfo *records, uint32_t count, const char *name,
                                 bool ignoreCase)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (NamesEqual(records[i].filename, name, ignoreCase)) {
            return &records[i];
        }
    }
    return nullptr;
}

const fileInfo *FindMemberByPosition(const fileInfo *records, uint32_t count, uint32_t position)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].position == position) {
            return &records[i];
        }
    }
    return nullptr;
}
