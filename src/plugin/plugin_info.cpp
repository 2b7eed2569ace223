#include <string.h>

#include "exports.h"
#include "vondu_version.h"

namespace
{

// What the host shows of this plug-in: the interface version and kind
// ("AM": an archive extractor), the title line, and one pair of file
// pattern and type name.
const char *const kIdentification[] = {
    "00AM",
    "Vondu " VONDU_VERSION ": Kiss LIB archive reader",
    "*.lib",
    "Kiss LIB Archive",
};

constexpr int kIdentificationCount = sizeof kIdentification / sizeof kIdentification[0];

// Copies identification string `infono` into the host's buffer of `buflen`
// characters, as much of it as fits with its NUL, in the buffer's kind of
// character: the strings are ASCII, the same text in both families.
template <typename Unit> int CopyIdentification(int infono, Unit *buf, int buflen)
{
    if (infono < 0 || infono >= kIdentificationCount) {
        return 0;
    }
    // buflen is taken as unsigned, as hosts pass it; a buffer of 0
    // characters receives nothing at all, not even its NUL.
    unsigned capacity = static_cast<unsigned>(buflen);
    if (capacity == 0) {
        return 0;
    }
    const char *text = kIdentification[infono];
    unsigned needed = static_cast<unsigned>(strlen(text)) + 1;
    unsigned copied = capacity >= needed ? needed : capacity;
    for (unsigned i = 0; i + 1 < copied; ++i) {
        buf[i] = static_cast<Unit>(text[i]);
    }
    buf[copied - 1] = 0;
    return static_cast<int>(copied - 1);
}

} // namespace

int WINAPI GetPluginInfo(int infono, char *buf, int buflen)
{
    return CopyIdentification(infono, buf, buflen);
}

// The length is in characters, as for the ANSI strings.
int WINAPI GetPluginInfoW(int infono, WCHAR *buf, int buflen)
{
    return CopyIdentification(infono, buf, buflen);
}
