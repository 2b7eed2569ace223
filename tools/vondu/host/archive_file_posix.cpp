// The archive file as the system sees it, before the plug-in is asked. It
// is opened without waiting (a pipe opened for reading would wait for a
// writer) and its type is taken from the opened file, which is read from
// only when it is a regular file that gives no size.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "console_output.h"

namespace
{

ArchiveFileIdentity IdentityOf(const struct stat &status)
{
    ArchiveFileIdentity identity;
    identity.known = true;
    identity.volume = static_cast<unsigned long long>(status.st_dev);
    identity.file = static_cast<unsigned long long>(status.st_ino);
    identity.size = static_cast<unsigned long long>(status.st_size);
    identity.modified = static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1000000000ull +
                        static_cast<unsigned long long>(status.st_mtim.tv_nsec);
    return identity;
}

} // namespace

bool TakeArchiveIdentity(const Plugin &, const std::string &archive, ArchiveFileIdentity *identity)
{
    struct stat status;
    if (stat(archive.c_str(), &status) != 0) {
        return false;
    }
    *identity = IdentityOf(status);
    return true;
}

bool CheckArchiveFile(const std::string &archive, Plugin *plugin, unsigned long long *size,
                      ArchiveFileIdentity *identity)
{
    *identity = ArchiveFileIdentity();
    *size = kUnknownSize;
    struct stat status;
    int file;
    do {
        file = open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    const bool known = file >= 0 ? fstat(file, &status) == 0 : stat(archive.c_str(), &status) == 0;
    // Held from here for the fetches, when it is an archive to read; closed
    // on every way out that refuses it.
    struct Closer {
        int *file;
        ~Closer()
        {
            if (*file >= 0) {
                close(*file);
            }
        }
    } closer = {&file};
    // A regular file of size 0 may still hold bytes: the system makes the
    // files of /proc and /sys as they are read, and gives them no size.
    bool holdsBytes = false;
    if (file >= 0 && known && S_ISREG(status.st_mode) && status.st_size == 0) {
        char byte;
        ssize_t got;
        do {
            got = pread(file, &byte, 1, 0);
        } while (got < 0 && errno == EINTR);
        holdsBytes = got == 1;
    }
    if (!known) {
        if (errno == ENOENT || errno == ENOTDIR) {
            Complain("there is no file " + archive + " (" + strerror(errno) + ")");
        } else {
            Complain("cannot open " + archive + " (" + strerror(errno) + ")");
        }
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        Complain(archive + " is a folder, not a LIB archive");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        Complain(archive + " exists but is not a regular file (it is a pipe, a socket or a "
                           "device); a LIB archive is read from a file");
        return false;
    }
    // The plug-in's own limit, which its code keeps here as well.
    if (archive.size() > kLongestPath) {
        Complain(
            "the archive's path is too long for the plug-in: " + std::to_string(archive.size()) +
            " bytes, and it takes at most " + std::to_string(kLongestPath) +
            " (a character beyond ASCII counts as its two to four bytes of UTF-8); the file "
            "is there, so name it by a shorter path, for example one relative to the "
            "current folder");
        return false;
    }
    if (holdsBytes) {
        Complain(archive + " holds bytes but has no size (a file the system makes as it is read, "
                           "as those in /proc are), and a LIB archive is read by position; copy "
                           "it to a regular file first");
        return false;
    }
    if (status.st_size == 0) {
        Complain(archive + " is empty (0 bytes), so it is not a LIB archive");
        return false;
    }
    *size = static_cast<unsigned long long>(status.st_size);
    *identity = IdentityOf(status);
    if (file >= 0) {
        HoldArchive(plugin, file);
        file = -1;
    }
    return true;
}
