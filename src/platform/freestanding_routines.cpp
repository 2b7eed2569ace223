// VONDU.SPI links no C runtime, so the few routines that the compiler calls
// on its own (copying and clearing structures and arrays) and that the code
// calls by name come from here. Only the module links this file: the test
// programs that link the same libraries use the C runtime's routines.
//
// The file is compiled without the optimisation that turns loops into calls
// of these very routines (see this folder's CMakeLists.txt), which here
// would call themselves without end.
#include <stddef.h>

extern "C" {

// The string instructions move a block at the processor's own pace; the
// direction flag is clear on every call, as the Windows calling convention
// guarantees.
void *memcpy(void *to, const void *from, size_t count)
{
    void *start = to;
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

size_t strlen(const char *text)
{
    const char *end = text;
    while (*end != '\0') {
        ++end;
    }
    return static_cast<size_t>(end - text);
}

} // extern "C"
