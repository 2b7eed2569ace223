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

bool CheckArchiveFile(const std::string &archive, unsigned long long *size)
{
    *size = kUnknownSize;
    struct stat status;
    int file;
    do {
        file = open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    const bool known = file >= 0 ? fstat(file, &status) == 0 : stat(archive.c_str(), &status) == 0;
    // A regular file of size 0 may still hold bytes: the system makes the
    // files of /proc and /sys as they are read, and gives them no size.
    bool holdsBytes = false;
    if (file >= 0 && known && S_ISREG(status.st_mode) && status.st_size == 0) {
        char byte;
        ssize_t got;
        do {
            got = read(file, &byte, 1);
        } while (got < 0 && errno == EINTR);
        holdsBytes = got == 1;
    }
    if (file >= 0) {
        close(file);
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
    return true;
}
