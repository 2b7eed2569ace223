// The platform layer over POSIX, for native builds: the same answers as the
// Windows version, so that the walker is tested and fuzzed natively.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform.h"
#include "platform_faults.h"

namespace
{

// Fault injection for tests. A plain counter is enough: the directory code
// is exercised from one thread at a time natively.
uint32_t callsMade;
uint32_t failingCall;
PlatformCall failedCall = PlatformCall::kNone;
int32_t storageInUse;

// Counts one call and tells whether it is the one chosen to fail.
bool CallFails(PlatformCall kind)
{
    ++callsMade;
    if (failingCall != 0 && callsMade == failingCall) {
        failedCall = kind;
        return true;
    }
    return false;
}

int DescriptorOf(const ArchiveFile *file)
{
    return static_cast<int>(file->handle);
}

} // namespace

void FailPlatformCall(uint32_t ordinal)
{
    callsMade = 0;
    failingCall = ordinal;
    failedCall = PlatformCall::kNone;
}

uint32_t PlatformCallsMade()
{
    return callsMade;
}

PlatformCall FailedPlatformCall()
{
    return failedCall;
}

int32_t StorageInUse()
{
    return storageInUse;
}

bool OpenArchiveFile(const char *path, ArchiveFile *file)
{
    file->handle = -1;
    if (CallFails(PlatformCall::kOpen)) {
        return false;
    }
    int descriptor;
    do {
        descriptor = open(path, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    file->handle = descriptor;
    return descriptor >= 0;
}

void CloseArchiveFile(ArchiveFile *file)
{
    if (file->handle >= 0) {
        close(DescriptorOf(file));
        file->handle = -1;
    }
}

bool SeekArchiveFile(ArchiveFile *file, uint32_t position)
{
    if (CallFails(PlatformCall::kSeek)) {
        return false;
    }
    // Windows takes the distance as a signed 32-bit value with no high
    // part, so a target of 2^31 or more is a negative move that it refuses;
    // refuse the same targets here although POSIX could reach them.
    if (position >= 0x80000000u) {
        return false;
    }
    off_t reached = lseek(DescriptorOf(file), static_cast<off_t>(position), SEEK_SET);
    return reached == static_cast<off_t>(position);
}

bool TellArchiveFile(ArchiveFile *file, uint32_t *position)
{
    if (CallFails(PlatformCall::kTell)) {
        return false;
    }
    off_t current = lseek(DescriptorOf(file), 0, SEEK_CUR);
    if (current < 0 || static_cast<uint64_t>(current) > 0xFFFFFFFFu) {
        return false;
    }
    *position = static_cast<uint32_t>(current);
    return true;
}

// Not a point of failure for the fault tests: without the length the walk
// reads straight from the file, with the same answers.
bool ArchiveFileSize(ArchiveFile *file, uint64_t *size)
{
    struct stat status;
    if (fstat(DescriptorOf(file), &status) != 0 || status.st_size < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool ReadArchiveFile(ArchiveFile *file, void *buffer, uint32_t count)
{
    if (CallFails(PlatformCall::kRead)) {
        return false;
    }
    // A POSIX read may deliver less than asked before the end of the file;
    // keep reading so that only the end of the file makes a read short, as
    // with ReadFile on a disk file.
    unsigned char *into = static_cast<unsigned char *>(buffer);
    uint32_t got = 0;
    while (got < count) {
        ssize_t part = read(DescriptorOf(file), into + got, count - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            break;
        }
        got += static_cast<uint32_t>(part);
    }
    return got == count;
}

void *AllocateStorage(size_t bytes)
{
    if (CallFails(PlatformCall::kAllocate)) {
        return nullptr;
    }
    void *memory = malloc(bytes);
    if (memory != nullptr) {
        ++storageInUse;
    }
    return memory;
}

void FreeStorage(void *memory)
{
    if (memory != nullptr) {
        --storageInUse;
        free(memory);
    }
}
