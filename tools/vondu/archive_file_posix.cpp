// The archive file as the system sees it, before the plug-in is asked.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "commands.h"

bool CheckArchiveFile(const std::string &archive)
{
    struct stat status;
    if (stat(archive.c_str(), &status) != 0) {
        Complain("there is no file " + archive + " (" + strerror(errno) + ")");
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        Complain(archive + " is a folder, not a LIB archive");
        return false;
    }
    return true;
}
