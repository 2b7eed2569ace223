/*
 * Reduces the ways a host can name an archive to one ArchiveSource, then sends each request on by
 * which of its pointers is set. AnsiSource or WideSource builds it, and the signature test, the
 * directory and the reopening choose their function from it, with the wide path asked before the
 * ANSI one.
 */
#include "archive_source.h"

#include "host_flags.h"
#include "lib_format.h"
#include "signature_test.h"

namespace
{

ArchiveSource InMemorySource(const void *buf, long len)
{
    // A negative count holds no bytes; one beyond 32 bits reaches no
    // further than the walk's positions do.
    uint32_t size = len <= 0                                   ? 0
                    : static_cast<uint64_t>(len) > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                               : static_cast<uint32_t>(len);
    return {nullptr, nullptr, size != 0 ? buf : nullptr, size};
}

} // namespace

ArchiveSource AnsiSource(const char *buf, long len, unsigned flag)
{
    if ((flag & kArchiveInMemory) != 0) {
        return InMemorySource(buf, len);
    }
    return {buf, nullptr, nullptr, 0};
}

ArchiveSource WideSource(const WideChar *buf, long len, unsigned flag)
{
    if ((flag & kArchiveInMemory) != 0) {
        return InMemorySource(buf, len);
    }
    return {nullptr, buf, nullptr, 0};
}

bool InMemory(const ArchiveSource *source)
{
    // Judged by the missing paths and not by `bytes`, which is null for an empty buffer. A null
    // path therefore also counts as memory, of size 0, and fails the signature test.
    return source->path == nullptr && source->widePath == nullptr;
}

int SourceHasLibSignature(const ArchiveSource *source)
{
    if (InMemory(source)) {
        // Fewer than four bytes are no archive, as a file of that length.
        return source->size >= sizeof kLibSignature && IsLibSignature(source->bytes) ? 1 : 0;
    }
    if (source->widePath != nullptr) {
        return HasLibSignatureW(source->widePath, nullptr);
    }
    return HasLibSignature(source->path, nullptr);
}

Failure EnterSource(const ArchiveSource *source, CachedDirectory *directory)
{
    if (InMemory(source)) {
        return EnterDirectoryInMemory(source->bytes, source->size, directory);
    }
    if (source->widePath != nullptr) {
        return EnterDirectoryW(source->widePath, directory);
    }
    return EnterDirectory(source->path, directory);
}

bool OpenSourceFile(const ArchiveSource *source, ArchiveFile *file)
{
    // There is no branch for memory here: the source must hold a path.
    if (source->widePath != nullptr) {
        return OpenArchiveFileW(source->widePath, file);
    }
    return OpenArchiveFile(source->path, file);
}
