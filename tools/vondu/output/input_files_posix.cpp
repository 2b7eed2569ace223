// The inputs of create natively. Every folder is opened relative to the
// one above it (openat) and listed through its descriptor; a link is seen
// as a link (AT_SYMLINK_NOFOLLOW) and taken only with --follow, which
// never walks a folder that holds itself. A file is identified by its
// device and inode when found, and reopened relative to the folder of -C
// with O_NOFOLLOW (unless following) when read; what it opens must have
// the same identity, and is never a pipe waited on (O_NONBLOCK).
#include "input_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "code_page.h"
#include "new_member_names.h"

namespace
{

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity &other) const
    {
        return device == other.device && inode == other.inode;
    }
};

std::string Reason(int error)
{
    return strerror(error);
}

} // namespace

struct InputSet {
    int base = -1;
    bool follow = false;
    std::string folder;
    // Per file found: its path below the folder of -C, and what it is.
    std::vector<std::string> relative;
    std::vector<Identity> identities;
};

struct InputReader {
    int file = -1;
};

namespace
{

struct Walk {
    InputSet *set;
    std::vector<InputFile> *files;
    std::vector<InputProblem> *problems;
    size_t given;
    std::vector<Identity> folders; // the folders walked into, above the current one
};

void AddProblem(Walk *walk, const std::string &shown, const std::string &reason, bool missing)
{
    walk->problems->push_back(InputProblem{shown, reason, missing});
}

void AddFile(Walk *walk, const std::string &shown, const std::string &relative,
             const std::vector<std::string> &textParts, const struct stat &status)
{
    InputFile file;
    file.shown = shown;
    for (const std::string &part : textParts) {
        std::string stored;
        if (!StoredName(part, &stored) && file.unheld.empty()) {
            file.unheld = part;
        }
        file.parts.push_back(stored);
        file.nameText += (file.nameText.empty() ? "" : "\\") + part;
    }
    file.size = static_cast<uint64_t>(status.st_size);
    file.given = walk->given;
    walk->files->push_back(std::move(file));
    walk->set->relative.push_back(relative);
    walk->set->identities.push_back(Identity{status.st_dev, status.st_ino});
}

void WalkEntry(Walk *walk, int folder, const std::string &name, const std::string &shown,
               const std::string &relative, std::vector<std::string> textParts);

// Everything below a folder, in the order of the names (the archive's
// order is decided later, by the stored names). It takes the folder's
// descriptor over, and closes it on every way out.
void WalkFolder(Walk *walk, int folder, const std::string &shown, const std::string &relative,
                const std::vector<std::string> &textParts, const struct stat &status)
{
    const Identity identity{status.st_dev, status.st_ino};
    if (std::find(walk->folders.begin(), walk->folders.end(), identity) != walk->folders.end()) {
        AddProblem(walk, shown, "it is a folder that holds itself through a link", false);
        close(folder);
        return;
    }
    DIR *listing = fdopendir(folder);
    if (listing == nullptr) {
        AddProblem(walk, shown, "cannot read the folder (" + Reason(errno) + ")", true);
        close(folder);
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    for (struct dirent *entry; (entry = readdir(listing)) != nullptr; errno = 0) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    if (errno != 0) {
        AddProblem(walk, shown, "cannot read the folder (" + Reason(errno) + ")", true);
    }
    std::sort(names.begin(), names.end());
    walk->folders.push_back(identity);
    for (const std::string &name : names) {
        std::vector<std::string> below = textParts;
        below.push_back(name);
        WalkEntry(walk, dirfd(listing), name, shown.empty() ? name : shown + "/" + name,
                  relative.empty() ? name : relative + "/" + name, below);
    }
    walk->folders.pop_back();
    closedir(listing);
}

void WalkEntry(Walk *walk, int folder, const std::string &name, const std::string &shown,
               const std::string &relative, std::vector<std::string> textParts)
{
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        AddProblem(walk, shown, "cannot find it (" + Reason(errno) + ")", true);
        return;
    }
    if (S_ISLNK(status.st_mode)) {
        if (!walk->set->follow) {
            AddProblem(walk, shown, "it is a link; give --follow to take what it leads to", false);
            return;
        }
        if (fstatat(folder, name.c_str(), &status, 0) != 0) {
            AddProblem(walk, shown, "it is a link that leads nowhere (" + Reason(errno) + ")",
                       true);
            return;
        }
    }
    if (S_ISREG(status.st_mode)) {
        AddFile(walk, shown, relative, textParts, status);
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        // In the words vondu.exe has, which cannot tell the kinds apart.
        AddProblem(walk, shown,
                   "it is not a regular file (a pipe, a socket or a device); only regular files "
                   "go in",
                   false);
        return;
    }
    // A folder whose name is refused is refused whole, as vondu.exe, which
    // cannot open "COM1", refuses it: no file below it could go in. (A
    // folder's name too long alone is told by its files.)
    std::vector<std::string> stored(textParts.size());
    bool storable = true;
    for (size_t i = 0; i < textParts.size(); ++i) {
        storable = StoredName(textParts[i], &stored[i]) && storable;
    }
    std::string storedName, reason;
    if (storable && !StoredMemberName(stored, &storedName, &reason) &&
        reason.find("longer than") == std::string::npos) {
        AddProblem(walk, shown, reason, false);
        return;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (walk->set->follow ? 0 : O_NOFOLLOW);
    int below = openat(folder, name.c_str(), flags);
    if (below < 0) {
        AddProblem(walk, shown, "cannot open the folder (" + Reason(errno) + ")", true);
        return;
    }
    struct stat opened;
    if (fstat(below, &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) {
        AddProblem(walk, shown, "the folder was replaced while it was looked at", true);
        close(below);
        return;
    }
    WalkFolder(walk, below, shown, relative, textParts, opened);
}

// The parts of a PATH, without empty and "." parts.
std::vector<std::string> PathParts(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

InputSet *FindInputs(const InputOptions &options, const std::vector<std::string> &paths,
                     std::vector<InputFile> *files, std::vector<InputProblem> *problems,
                     std::string *problem)
{
    const std::string folder = options.folder.empty() ? "." : options.folder;
    int base = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        *problem = "cannot open the folder " + folder + " (" + Reason(errno) + ")";
        return nullptr;
    }
    InputSet *set = new InputSet;
    set->base = base;
    set->follow = options.follow;
    set->folder = options.folder;
    for (size_t given = 0; given < paths.size(); ++given) {
        const std::string &path = paths[given];
        const std::string shown = options.folder.empty() ? path : options.folder + "/" + path;
        if (path.empty()) {
            continue; // refused as a usage error before
        }
        Walk walk = {set, files, problems, given, {}};
        if (path[0] == '/') {
            AddProblem(&walk, shown,
                       "it is an absolute path; a member is named by its path below the folder "
                       "(name that folder with -C DIR)",
                       false);
            continue;
        }
        const std::vector<std::string> parts = PathParts(path);
        if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
            AddProblem(&walk, shown,
                       "it has a '..' part, and a member is named by its path below the folder "
                       "(name the folder above with -C DIR)",
                       false);
            continue;
        }
        // Down the folders the PATH names, each opened through the one
        // above; then the last part, whatever it is.
        int at = dup(base);
        std::string relative, walked = options.folder.empty() ? "" : options.folder;
        std::vector<std::string> textParts;
        bool reached = at >= 0;
        for (size_t i = 0; reached && i + 1 < parts.size(); ++i) {
            struct stat status;
            walked += (walked.empty() ? "" : "/") + parts[i];
            if (fstatat(at, parts[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode) && !options.follow) {
                AddProblem(&walk, walked, "it is a link; give --follow to take what it leads to",
                           false);
                reached = false;
                break;
            }
            int below =
                openat(at, parts[i].c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.follow ? 0 : O_NOFOLLOW));
            if (below < 0) {
                AddProblem(&walk, walked,
                           errno == ENOTDIR ? "it is not a folder"
                                            : "cannot open the folder (" + Reason(errno) + ")",
                           true);
                reached = false;
                break;
            }
            close(at);
            at = below;
            relative += (relative.empty() ? "" : "/") + parts[i];
            textParts.push_back(parts[i]);
        }
        if (reached && parts.empty()) {
            // The folder of -C itself ("."): its files, named below it.
            struct stat status;
            if (fstat(at, &status) == 0) {
                WalkFolder(&walk, at, options.folder, "", {}, status);
                at = -1; // the walk closed it
            }
        } else if (reached) {
            textParts.push_back(parts.back());
            const std::string &last = parts.back();
            WalkEntry(&walk, at, last, walked.empty() ? last : walked + "/" + last,
                      relative.empty() ? last : relative + "/" + last, textParts);
        }
        if (at >= 0) {
            close(at);
        }
    }
    return set;
}

void CloseInputs(InputSet *inputs)
{
    if (inputs != nullptr) {
        close(inputs->base);
        delete inputs;
    }
}

size_t InputThatIs(InputSet *inputs, const std::string &path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        return kNoInput;
    }
    const Identity identity{status.st_dev, status.st_ino};
    for (size_t i = 0; i < inputs->identities.size(); ++i) {
        if (inputs->identities[i] == identity) {
            return i;
        }
    }
    return kNoInput;
}

InputReader *OpenInput(InputSet *inputs, size_t index, std::string *error)
{
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (inputs->follow ? 0 : O_NOFOLLOW);
    int file = openat(inputs->base, inputs->relative[index].c_str(), flags);
    if (file < 0) {
        *error = errno == ELOOP ? "it was replaced by a link while the archive was written"
                                : "cannot open it (" + Reason(errno) + ")";
        return nullptr;
    }
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        !(Identity{status.st_dev, status.st_ino} == inputs->identities[index])) {
        *error = "it was replaced by another file while the archive was written";
        close(file);
        return nullptr;
    }
    // O_NONBLOCK stays: a regular file's reads do not heed it.
    InputReader *reader = new InputReader;
    reader->file = file;
    return reader;
}

bool ReadInput(InputReader *reader, void *buffer, size_t room, size_t *got, std::string *error)
{
    for (;;) {
        ssize_t count = read(reader->file, buffer, room);
        if (count >= 0) {
            *got = static_cast<size_t>(count);
            return true;
        }
        if (errno != EINTR) {
            *error = "cannot read it (" + Reason(errno) + ")";
            return false;
        }
    }
}

bool InputSizeNow(InputReader *reader, uint64_t *size)
{
    struct stat status;
    if (fstat(reader->file, &status) != 0) {
        return false;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

void CloseInput(InputReader *reader)
{
    if (reader != nullptr) {
        close(reader->file);
        delete reader;
    }
}
