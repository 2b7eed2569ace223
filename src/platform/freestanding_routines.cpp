// VONDU.SPI links no C runtime, so the few routines that the compiler calls
// on its own (copying and clearing structures and arrays) and that the code
// calls by name come from here. Only the module links this file: the test
// programs that link the same libraries use the C runtime's routines.
//
// The file is compiled without the optimisation that turns loops into calls
// of these very routines (see this folder's CMakeLists.txt), which here
// would call themselves without end.
#include <stddef.h>
#include <stdint.h>

extern "C" {

// Four bytes read or written at any address, as the processor allows.
typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedWord;

// The string instructions move a block at the processor's own pace, but
// take a few tens of cycles to start: a name or an entry of a few tens of
// bytes, copied for every member, moves faster four bytes at a time. The
// direction flag is clear on every call, as the Windows calling convention
// guarantees.
void *memcpy(void *to, const void *from, size_t count)
{
    void *start = to;
    if (count < 64) {
        unsigned char *target = static_cast<unsigned char *>(to);
        const unsigned char *source = static_cast<const unsigned char *>(from);
        for (; count >= 4; count -= 4, target += 4, source += 4) {
            *reinterpret_cast<UnalignedWord *>(target) =
                *reinterpret_cast<const UnalignedWord *>(source);
        }
        for (; count != 0; --count) {
            *target++ = *source++;
        }
        return start;
    }
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return start;
}

void *memset(void *to, int value, size_t count)
{
    void *start = to;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return start;
}

int memcmp(const void *left, const void *right, size_t count)
{
    const unsigned char *a = static_cast<const unsigned char *>(left);
    const unsigned char *b = static_cast<const unsigned char *>(right);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// A name is scanned four bytes at a time from its first aligned word: an
// aligned word never crosses into a page that the name does not reach.
size_t strlen(const char *text)
{
    const char *end = text;
    for (; reinterpret_cast<uintptr_t>(end) % 4 != 0; ++end) {
        if (*end == '\0') {
            return static_cast<size_t>(end - text);
        }
    }
    for (;; end += 4) {
        uint32_t word = *reinterpret_cast<const UnalignedWord *>(end);
        // Not zero exactly when one of the four bytes is zero.
        if (((word - 0x01010101u) & ~word & 0x80808080u) != 0) {
            break;
        }
    }
    while (*end != '\0') {
        ++end;
    }
    return static_cast<size_t>(end - text);
}

} // extern "C"
