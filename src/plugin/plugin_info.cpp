#include <string.h>

#include "exports.h"

#include <string.h>

namespace
{

// What the host shows of this plug-in: the interface version and kind
// ("AM": an archive extractor), the title line, and one pair of file
// pattern and type name.
const char *const kIdentification[] = {
    "00AM",
    "Vondu 0.2.0.2: Kiss LIB archive reader",
    "*.lib",
    "Kiss LIB Archive",
};

constexpr int kIdentificationCount = sizeof kIdentification / sizeof kIdentification[0];

} // namespace

int WINAPI GetPluginInfo(int infono, char *buf, int buflen)
{
    if (infono < 0 || infono >= kIdentificationCount) {
        return 0;
    }
    // buflen is taken as unsigned, as hosts pass it; a buffer of 0 bytes
    // receives nothing at all, not even its NUL.
    unsigned capacity = static_cast<unsigned>(buflen);
    if (capacity == 0) {
        return 0;
    }
    const char *text = kIdentification[infono];
    unsigned needed = static_cast<unsigned>(strlen(text)) + 1;
    unsigned copied = capacity >= needed ? needed : capacity;
    memcpy(buf, text, copied);
    buf[copied - 1] = '\0';
    return static_cast<int>(copied - 1);
}
