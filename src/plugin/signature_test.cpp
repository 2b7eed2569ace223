#include "signature_test.h"

#include "exports.h"
#include "lib_format.h"
#include "platform.h"

namespace
{

// The first four bytes of an opened file; it is closed on every way out.
int FileHasLibSignature(bool opened, ArchiveFile *file)
{
    if (!opened) {
        return 0;
    }
    unsigned char probe[sizeof kLibSignature];
    int result =
        ReadArchiveFile(file, probe, sizeof probe) == ReadResult::kWhole && IsLibSignature(probe)
            ? 1
            : 0;
    CloseArchiveFile(file);
    return result;
}

// Below 0x10000 the host passed a file handle, which this plug-in does not
// use: it opens the file by name. Anything higher is the address of the
// first bytes of the file, already read by the host (at least 2 KiB of
// them, zero-padded, in the wide family's words).
const void *HeadOf(uintptr_t dw)
{
    return (dw & ~static_cast<uintptr_t>(0xFFFF)) != 0 ? reinterpret_cast<const void *>(dw)
                                                       : nullptr;
}

} // namespace

int HasLibSignature(const char *path, const void *head)
{
    if (head != nullptr) {
        return IsLibSignature(head) ? 1 : 0;
    }
    ArchiveFile file;
    return FileHasLibSignature(OpenArchiveFile(path, &file), &file);
}

int HasLibSignatureW(const WideChar *path, const void *head)
{
    if (head != nullptr) {
        return IsLibSignature(head) ? 1 : 0;
    }
    ArchiveFile file;
    return FileHasLibSignature(OpenArchiveFileW(path, &file), &file);
}

int WINAPI IsSupported(char *filename, DWORD dw)
{
    return HasLibSignature(filename, HeadOf(static_cast<uintptr_t>(dw)));
}

int WINAPI IsSupportedW(const WCHAR *filename, const void *dw)
{
    return HasLibSignatureW(filename, HeadOf(reinterpret_cast<uintptr_t>(dw)));
}
