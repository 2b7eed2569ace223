#include "signature_test.h"

#include "exports.h"
#include "lib_format.h"
#include "platform.h"

int HasLibSignature(const char *path, const void *head)
{
    if (head != nullptr) {
        return IsLibSignature(head) ? 1 : 0;
    }
    ArchiveFile file;
    if (!OpenArchiveFile(path, &file)) {
        return 0;
    }
    unsigned char probe[sizeof kLibSignature];
    int result =
        ReadArchiveFile(&file, probe, sizeof probe) == ReadResult::kWhole && IsLibSignature(probe)
            ? 1
            : 0;
    CloseArchiveFile(&file);
    return result;
}

int WINAPI IsSupported(char *filename, DWORD_PTR dw)
{
    // Below 0x10000 the host passed a file handle, which this plug-in does
    // not use: it opens the file by name. Anything higher is the address of
    // the first bytes of the file, already read by the host.
    if (dw >= 0x10000) {
        return HasLibSignature(filename, reinterpret_cast<const void *>(dw));
    }
    return HasLibSignature(filename, nullptr);
}
