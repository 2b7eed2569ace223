// The held archive over POSIX descriptors.
#include "held_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool SameTime(const struct timespec &one, const struct timespec &other)
{
    return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

} // namespace

// Pass a record that holds nothing: its old descriptor is overwritten here, not closed. On failure
// it keeps file -1, which ReleaseArchive skips.
bool HoldArchive(const std::string &path, HeldArchive *held, std::string *problem)
{
    *held = HeldArchive{};
    int file;
    do {
        file = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    struct stat status;
    if (file < 0 || fstat(file, &status) != 0) {
        *problem = "cannot open " + path + " (" + strerror(errno) + ")";
        // Closed only after the message is built, since close may change errno.
        if (file >= 0) {
            close(file);
        }
        return false;
    }
    held->file = file;
    held->size = static_cast<uint64_t>(status.st_size);
    held->modified = status.st_mtim;
    held->device = status.st_dev;
    held->inode = status.st_ino;
    return true;
}

bool StillTheListedFile(const HeldArchive &held, const std::string &path)
{
    struct stat named, open;
    // Device and inode tie the name to the open file; size and time, checked against those
    // recorded at opening, reveal writes made in place. If either call fails, the answer is no.
    return stat(path.c_str(), &named) == 0 && fstat(held.file, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino &&
           static_cast<uint64_t>(open.st_size) == held.size &&
           SameTime(open.st_mtim, held.modified);
}

long long ReadHeld(const HeldArchive &held, uint64_t position, size_t count, void *buffer)
{
    size_t done = 0;
    // A short read is continued: for 100 bytes, a first read of 60 leaves 40 wanted at position +
    // 60. If that meets the end, 60 is returned; if it fails, -errno replaces the partial count.
    while (done < count) {
        ssize_t got = pread(held.file, static_cast<char *>(buffer) + done, count - done,
                            static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -errno;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<long long>(done);
}

void ReleaseArchive(HeldArchive *held)
{
    // The reset to -1 below makes a second release do nothing.
    if (held->file >= 0) {
        close(held->file);
    }
    *held = HeldArchive{};
}
