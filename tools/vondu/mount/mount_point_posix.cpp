// The mount point over POSIX: the folder's checks, the kernel's table of
// mounts (/proc/self/mountinfo), and unmounting, directly as root and
// through fusermount3 (which is setuid) for any other user.
#include "mount_point.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

extern char **environ;

namespace
{

const char kFuseDevice[] = "/dev/fuse";

// `folder` as an absolute path with its links resolved, as the table of
// mounts names it. The folder's own last part is kept as it is: a mount
// whose server is gone answers nothing about itself, not even to realpath.
std::string AbsoluteFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const size_t slash = folder.rfind('/');
    std::string above = slash == std::string::npos ? "." : folder.substr(0, slash);
    std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (above.empty()) {
        above = "/";
    }
    char resolved[PATH_MAX];
    if (realpath(above.c_str(), resolved) == nullptr) {
        return folder;
    }
    std::string path = resolved;
    if (last == "." || last == "..") {
        return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
    }
    return (path == "/" ? "" : path) + "/" + last;
}

// The table writes a space, a tab, a newline and a backslash of a path as
// three octal digits after a backslash.
std::string Unescaped(const std::string &field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Runs fusermount3 with `arguments`, its messages kept back; true when it
// unmounted.
bool RunFusermount(const std::vector<const char *> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("fusermount3"));
    for (const char *argument : arguments) {
        argv.push_back(const_cast<char *>(argument));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    int failed = posix_spawnp(&child, "fusermount3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OnPath(const char *program)
{
    const char *path = getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (access(((folder.empty() ? "." : folder) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string MountedTypeAt(const std::string &folder)
{
    const std::string wanted = AbsoluteFolder(folder);
    std::ifstream table("/proc/self/mountinfo");
    std::string line, type;
    while (std::getline(table, line)) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE ...
        std::istringstream fields(line);
        std::string field, point;
        for (int i = 0; i < 5 && fields >> field; ++i) {
            point = field;
        }
        while (fields >> field && field != "-") {
        }
        std::string mountedType;
        if (fields >> mountedType && Unescaped(point) == wanted) {
            // Mounts stacked on one folder are listed in order; the last
            // one is what the folder shows.
            type = mountedType;
        }
    }
    return type;
}

bool CheckMountPoint(const std::string &folder, std::string *problem, bool *usage)
{
    *usage = true;
    // Looked at first: a mount whose server has ended answers nothing, not
    // even whether it is a folder. The kernel may still know the folder's
    // attributes from before; its file system's figures it asks each time.
    const std::string mounted = MountedTypeAt(folder);
    if (!mounted.empty()) {
        struct statvfs figures;
        const bool ended = statvfs(folder.c_str(), &figures) != 0 && errno == ENOTCONN;
        *problem = "something is mounted on " + folder + " already (a " + mounted + " file system" +
                   (ended ? " whose server has ended" : "") + "); " +
                   (ended && mounted == std::string("fuse.") + kMountSubtype
                        ? "vondu unmount " + folder + " takes it away"
                        : "unmount it first, or mount on another empty folder");
        return false;
    }
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) {
        *problem = errno == ENOENT
                       ? "there is no folder " + folder +
                             " to mount on; make it first "
                             "(mkdir " +
                             folder + ")"
                       : "cannot look at the mount point " + folder + " (" + strerror(errno) + ")";
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *problem = folder + " is not a folder; an archive is mounted on an empty folder";
        return false;
    }
    size_t entries = 0;
    if (DIR *listing = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            entries += strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
        }
        closedir(listing);
    }
    if (entries != 0) {
        *problem = folder + " is not empty (it holds " + std::to_string(entries) +
                   (entries == 1 ? " entry" : " entries") +
                   ", which the mount would hide); mount on an empty folder";
        return false;
    }

    *usage = false;
    int device = open(kFuseDevice, O_RDWR | O_CLOEXEC);
    if (device < 0) {
        const int error = errno;
        *problem = std::string("cannot mount: ") + kFuseDevice + " " +
                   (error == ENOENT ? "is not there" : "cannot be opened") + " (" +
                   strerror(error) + "); " +
                   (error == ENOENT || error == ENODEV || error == ENXIO
                        ? "load the fuse kernel module (modprobe fuse), or give the container "
                          "the device (docker run --device /dev/fuse)"
                        : "mounting needs read and write access to it");
        return false;
    }
    close(device);
    if (geteuid() != 0) {
        if (!OnPath("fusermount3")) {
            *problem = "cannot mount: a user who is not root mounts through fusermount3, which "
                       "is not on the PATH; install it (Debian's fuse3 package)";
            return false;
        }
        if (access(folder.c_str(), W_OK) != 0) {
            *problem = "cannot mount on " + folder +
                       ": you may not write to that folder, and only its owner (or root) may "
                       "mount on it; mount on a folder of your own";
            return false;
        }
    }
    return true;
}

bool UnmountFolder(const std::string &folder, bool *detached, std::string *problem)
{
    *detached = false;
    const std::string mounted = MountedTypeAt(folder);
    if (mounted.empty()) {
        *problem = "nothing is mounted on " + folder;
        return false;
    }
    if (mounted != std::string("fuse.") + kMountSubtype) {
        *problem = "what is mounted on " + folder + " is not a vondu mount (it is a " + mounted +
                   " file system); vondu unmounts only the archives it mounted";
        return false;
    }
    const std::string path = AbsoluteFolder(folder);
    if (geteuid() == 0) {
        if (umount2(path.c_str(), 0) == 0) {
            return true;
        }
        if (errno == EBUSY && umount2(path.c_str(), MNT_DETACH) == 0) {
            *detached = true;
            return true;
        }
        *problem = "cannot unmount " + folder + " (" + strerror(errno) + ")";
        return false;
    }
    if (RunFusermount({"-u", path.c_str()})) {
        return true;
    }
    if (RunFusermount({"-u", "-z", path.c_str()})) {
        *detached = true;
        return true;
    }
    *problem = "fusermount3 could not unmount " + folder +
               " (is fuse3 installed, and did you mount it yourself?)";
    return false;
}
