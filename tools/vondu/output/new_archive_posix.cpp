// The archive create writes, natively: the folder it goes into is opened
// once, the new file is made there exclusively (O_CREAT | O_EXCL |
// O_NOFOLLOW) under a name of its own, and renamed onto the archive's name
// relative to that folder: with --force over whatever entry stands there
// (a link is replaced, not followed), without it only while the name is
// still free (RENAME_NOREPLACE, or a hard link where the file system
// lacks it).
#include "new_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

// Owns both descriptors; -1 stands for none. The folder stays open from BeginArchive until
// FinishArchive or AbandonArchive, so the new file is made, renamed and removed in that same
// folder even if its path comes to lead elsewhere meanwhile.
struct NewArchive {
    int folder = -1;
    int file = -1;
    std::string name;   // in the folder
    std::string beside; // the new file's name in the folder
};

namespace
{

std::string Reason(int error)
{
    // A used-up quota (EDQUOT) is told in the same words as a full disk.
    if (error == ENOSPC || error == EDQUOT) {
        return "the disk is full";
    }
    if (error == EFBIG) {
        return "the file is larger than the system lets this program write";
    }
    return strerror(error);
}

// The folder part and the name of a path: "a/b.lib" is "a" and "b.lib".
void Split(const std::string &path, std::string *folder, std::string *name)
{
    // Only the last '/' counts: "b.lib" gives "." and "b.lib", "/b.lib" gives "/" and "b.lib", and
    // "a/" gives "a" and an empty name, which LookAtArchivePlace takes for a folder's.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// Renames without replacing what appeared at `to` meanwhile.
int RenameNoReplace(int folder, const char *from, const char *to)
{
#if defined(__linux__) && defined(SYS_renameat2)
    constexpr unsigned kNoReplace = 1; // RENAME_NOREPLACE
    if (syscall(SYS_renameat2, folder, from, folder, to, kNoReplace) == 0) {
        return 0;
    }
    // EINVAL is a file system without the flag and ENOSYS a kernel without the call; both go on to
    // the hard link. Any other error, EEXIST for a taken name among them, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
#endif
    // linkat fails with EEXIST when the name is taken, so testing the name and claiming it are one
    // step.
    if (linkat(folder, from, folder, to, 0) != 0) {
        return -1;
    }
    // The file now has both names and the archive is in place, so a failure to drop the temporary
    // one does not count.
    unlinkat(folder, from, 0);
    return 0;
}

} // namespace

ArchivePlace LookAtArchivePlace(const std::string &path, bool force, std::string *problem)
{
    std::string folder, name;
    Split(path, &folder, &name);
    if (name.empty() || name == "." || name == "..") {
        return JudgeArchivePlace(path, EntryAtName::kFolderNamed, force, problem);
    }
    struct stat status;
    // lstat looks at a link itself, so a link that leads nowhere still counts as an entry and
    // needs --force.
    if (lstat(path.c_str(), &status) != 0) {
        // A missing folder gives ENOENT too; BeginArchive then reports it when it opens the
        // folder.
        if (errno == ENOENT) {
            return JudgeArchivePlace(path, EntryAtName::kNothing, force, problem);
        }
        *problem = "cannot write the archive " + path + " (" + Reason(errno) + ")";
        return ArchivePlace::kRefused;
    }
    const EntryAtName found = S_ISDIR(status.st_mode) ? EntryAtName::kFolder
                              : S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)
                                  ? EntryAtName::kFileOrLink
                                  : EntryAtName::kOther;
    return JudgeArchivePlace(path, found, force, problem);
}

NewArchive *BeginArchive(const std::string &path, std::string *problem)
{
    std::string folder, name;
    Split(path, &folder, &name);
    int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) {
        *problem = "cannot write the archive " + path + ": cannot open the folder " + folder +
                   " (" + Reason(errno) + ")";
        return nullptr;
    }
    // The seed only spreads the starting names of different runs; O_EXCL is what makes the file a
    // new one. The number wraps at 16 bits: after "~vdffff.tmp" comes "~vd0000.tmp".
    const unsigned seed =
        static_cast<unsigned>(getpid()) * 40503u + static_cast<unsigned>(time(nullptr));
    std::string beside;
    int file = -1;
    for (unsigned attempt = 0; attempt < 64 && file < 0; ++attempt) {
        char text[16];
        snprintf(text, sizeof text, "~vd%04x.tmp", (seed + attempt) & 0xFFFF);
        beside = text;
        file = openat(held, beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        // Only a taken name is worth another try, up to 64 in all.
        if (file < 0 && errno != EEXIST) {
            break;
        }
    }
    if (file < 0) {
        *problem = "cannot write the archive " + path + ": cannot make a new file in " + folder +
                   " (" + Reason(errno) + ")";
        close(held);
        return nullptr;
    }
    NewArchive *archive = new NewArchive;
    archive->folder = held;
    archive->file = file;
    archive->name = name;
    archive->beside = beside;
    return archive;
}

bool WriteArchive(NewArchive *archive, const void *data, size_t size, std::string *error)
{
    const char *at = static_cast<const char *>(data);
    // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
    // byte 4096 with 5904 left. After a failure the archive is still open and the caller's to end.
    while (size > 0) {
        ssize_t written = write(archive->file, at, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        if (written <= 0) {
            *error = Reason(written < 0 ? errno : ENOSPC);
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool FinishArchive(NewArchive *archive, bool replace, std::string *error)
{
    // The bytes are flushed before the rename, so that the final name is not given to data the
    // system has yet to write out.
    bool done = fsync(archive->file) == 0;
    int failure = errno;
    // close stands first in the condition so that it runs even when fsync failed.
    done = close(archive->file) == 0 && done;
    failure = done ? 0 : (failure != 0 ? failure : errno);
    archive->file = -1;
    if (!done) {
        *error = Reason(failure);
    } else if ((replace ? renameat(archive->folder, archive->beside.c_str(), archive->folder,
                                   archive->name.c_str())
                        : RenameNoReplace(archive->folder, archive->beside.c_str(),
                                          archive->name.c_str())) != 0) {
        done = false;
        *error = errno == EEXIST   ? "something was put at its name meanwhile; give --force to "
                                     "replace it"
                 : errno == EISDIR ? "a folder was put at its name meanwhile"
                                   : "cannot put it in place (" + Reason(errno) + ")";
    }
    if (!done) {
        // The name beside is removed only on failure, and while the folder is still open, since
        // the removal is relative to it.
        unlinkat(archive->folder, archive->beside.c_str(), 0);
    }
    close(archive->folder);
    delete archive;
    return done;
}

// Takes null, so the result of a failed BeginArchive may be passed in. The archive is deleted
// here, as in FinishArchive, so only one of the two may be called for it.
void AbandonArchive(NewArchive *archive)
{
    if (archive == nullptr) {
        return;
    }
    if (archive->file >= 0) {
        close(archive->file);
    }
    unlinkat(archive->folder, archive->beside.c_str(), 0);
    close(archive->folder);
    delete archive;
}
