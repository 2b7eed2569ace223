// The files the native vondu writes. The output folder is opened once, and
// everything below it is reached through descriptors: each folder part is
// made with mkdirat and opened with O_NOFOLLOW, so a link that stands for a
// folder part is found and refused, never followed; each file is created
// with O_CREAT | O_EXCL | O_NOFOLLOW, so that no existing entry, a link
// least of all, is ever opened for writing. Replacing an entry writes the
// new file beside it, under a name of its own, and renames it onto the
// entry (a link is replaced itself, never what it points at): when writing
// fails, the old file stays whole.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <unordered_map>

#include "code_page.h"
#include "output_calls_posix.h"
#include "output_files.h"

namespace
{

int OpenAt(int folder, const char *name, int flags, mode_t mode)
{
    return openat(folder, name, flags, mode);
}

} // namespace

OutputCalls *OutputSystemCalls()
{
    static OutputCalls calls = {mkdirat, OpenAt, renameat, unlinkat};
    return &calls;
}

namespace
{

// A file by identity: its device and its inode.
struct ArchiveIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

} // namespace

struct OutputFolder {
    int descriptor;
    ArchiveIdentity archive; // the archive being read; never written over
    std::string path;        // full, as text
    // Folders below it opened for earlier members, by their path below it;
    // members come in directory order, so the same folders come again.
    std::map<std::string, int> opened;
    int memberFolder;      // the folder that the last member placed goes into
    std::string memberKey; // its path below the output folder ("" for the folder itself)
    size_t longestName;    // in bytes, as the file system takes a name
    // The names in each folder below it (by its path below it), by their
    // letters folded as Windows folds them: read once, the first time a
    // name is looked for there that is not there, and kept up with the
    // folders the tool makes.
    std::map<std::string, std::unordered_map<std::u32string, std::string>> listed;
};

namespace
{

// Folders kept open at most; beyond them the oldest are closed, so that an
// archive of many folders never runs out of descriptors.
constexpr size_t kOpenFolders = 64;

std::string Reason()
{
    return strerror(errno);
}

// `path` made absolute the way a reader writes it: from the current folder,
// with "." parts and doubled slashes dropped and ".." taking away the part
// before it (as Windows makes a full path). Links are left as they are.
std::string FullPath(const std::string &path)
{
    std::string joined = path;
    if (path.empty() || path[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr) {
            return std::string();
        }
        joined = std::string(here) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string &part : parts) {
        full += "/" + part;
    }
    return full.empty() ? "/" : full;
}

void CloseFolders(OutputFolder *folder)
{
    for (const auto &entry : folder->opened) {
        close(entry.second);
    }
    folder->opened.clear();
}

// What stands at `name` in `parent`, for the reason a folder part was
// refused: `path` is how a reader knows it.
std::string FolderPartProblem(int parent, const std::string &name, const std::string &path)
{
    const int openError = errno;
    struct stat status;
    if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return "cannot open the folder " + path + " (" + Reason() + ")";
    }
    if (S_ISLNK(status.st_mode)) {
        char target[PATH_MAX];
        ssize_t length = readlinkat(parent, name.c_str(), target, sizeof target);
        return path + " is a link" +
               (length > 0 ? " to " + std::string(target, static_cast<size_t>(length)) : "") +
               ", and members are written only into plain folders below the output folder";
    }
    if (S_ISREG(status.st_mode)) {
        return path + " is a file, not a folder";
    }
    if (!S_ISDIR(status.st_mode)) {
        return path + " is neither a file nor a folder (a pipe, a socket or a device)";
    }
    return "cannot open the folder " + path + " (" + strerror(openError) + ")";
}

// Opens the folder `name` below `parent`, making it when it is missing;
// never through a link. -1 with the reason in `problem`.
int OpenFolderPart(int parent, const std::string &name, const std::string &path,
                   std::string *problem)
{
    if (OutputSystemCalls()->mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        *problem = errno == ENAMETOOLONG
                       ? "cannot make the folder " + path + ": its name is too long for the system"
                       : "cannot make the folder " + path + " (" + Reason() + ")";
        return -1;
    }
    int descriptor = OutputSystemCalls()->openat(
        parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (descriptor < 0) {
        *problem = FolderPartProblem(parent, name, path);
    }
    return descriptor;
}

// The names in the folder `descriptor` that the code page can name, by
// their letters folded.
std::unordered_map<std::u32string, std::string> FoldedNames(int descriptor)
{
    std::unordered_map<std::u32string, std::string> names;
    int listing = openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listing < 0 ? nullptr : fdopendir(listing);
    if (entries == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return names;
    }
    while (const struct dirent *entry = readdir(entries)) {
        const std::string found = entry->d_name;
        std::string stored;
        if (found != "." && found != ".." && StoredName(found, &stored) &&
            ShownName(stored) == found) {
            names.emplace(FoldedName(stored), found);
        }
    }
    closedir(entries);
    return names;
}

// The name under which `part` (in the code page) goes in the folder
// `descriptor`, known below the output folder as `key`: its own when an
// entry of that name stands there; otherwise, as Windows finds an entry
// whatever the case of its letters, that of an entry whose name differs
// only in case (A and a, é and É), which is then the member's, to write
// into or to find existing; otherwise its own. So both tools make, keep and
// replace the same entries.
std::string SpellingIn(OutputFolder *folder, const std::string &key, int descriptor,
                       const std::string &part)
{
    const std::string name = ShownName(part);
    struct stat status;
    if (fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        return name;
    }
    auto listed = folder->listed.find(key);
    if (listed == folder->listed.end()) {
        listed = folder->listed.emplace(key, FoldedNames(descriptor)).first;
    }
    const auto found = listed->second.find(FoldedName(part));
    return found == listed->second.end() ? name : found->second;
}

// Keeps the names of a folder's listing up with an entry that stands there
// since the tool made a folder of that name.
void NoteMade(OutputFolder *folder, const std::string &key, const std::string &name)
{
    auto listed = folder->listed.find(key);
    std::string stored;
    if (listed != folder->listed.end() && StoredName(name, &stored)) {
        listed->second.emplace(FoldedName(stored), name);
    }
}

// In pieces of at most 64 KiB, as vondu.exe writes them, whatever the size
// of the member: each piece lands in pages of the file's cache that the
// system clears inside the write, and a piece that stays within the
// processor's caches costs a third of one of 1 MiB.
constexpr size_t kWritePiece = 64u << 10;

bool WriteAll(int descriptor, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t written = write(descriptor, at, size < kWritePiece ? size : kWritePiece);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int CreateExclusive(int folder, const std::string &name)
{
    int descriptor;
    do {
        descriptor = OutputSystemCalls()->openat(
            folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

ArchiveIdentity IdentityOf(const std::string &archive)
{
    ArchiveIdentity identity;
    struct stat status;
    if (stat(archive.c_str(), &status) == 0) {
        identity = {true, status.st_dev, status.st_ino};
    }
    return identity;
}

bool IsArchive(const ArchiveIdentity &archive, const struct stat &status)
{
    return archive.known && status.st_dev == archive.device && status.st_ino == archive.inode;
}

// Why the entry that stands at `name` in `folder` is not replaced; empty
// when it may be (with `replace`). Looked at, never opened: a pipe or a
// device opened would wait or act.
std::string KeptBecause(int folder, const std::string &name, bool replace,
                        const ArchiveIdentity &archive)
{
    struct stat status;
    struct stat target;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return replace ? "" : "it exists already (use --force to replace it)";
    }
    const bool link = S_ISLNK(status.st_mode);
    const bool leads = link && fstatat(folder, name.c_str(), &target, 0) == 0;
    if (S_ISDIR(status.st_mode)) {
        return "a folder stands there; remove it, or write elsewhere";
    }
    if (leads && S_ISDIR(target.st_mode)) {
        return "a link to a folder stands there; remove it, or write elsewhere";
    }
    if ((!link && !S_ISREG(status.st_mode)) || (leads && !S_ISREG(target.st_mode))) {
        return "a pipe or a device stands there (or a link to one), and only a regular file or "
               "a link is ever replaced; remove it, or write elsewhere";
    }
    if (IsArchive(archive, status) || (leads && IsArchive(archive, target))) {
        return "it is the archive being read (or a link to it), which is never written over; "
               "write elsewhere (-o)";
    }
    return replace ? "" : "it exists already (use --force to replace it)";
}

// Fills the file just created as `name` in `folder` and closes it; a file
// that could not be filled is removed again (it is the one just created,
// exclusively: never an older one).
bool FillAndClose(int folder, const std::string &name, int file, const void *data, size_t size,
                  std::string *error)
{
    bool ok = WriteAll(file, data, size);
    if (!ok) {
        *error = "cannot write it (" + Reason() + ")";
    }
    if (close(file) != 0 && ok) {
        ok = false;
        *error = "cannot write it (" + Reason() + ")";
    }
    if (!ok) {
        OutputSystemCalls()->unlinkat(folder, name.c_str(), 0);
    }
    return ok;
}

std::string CannotCreate()
{
    return errno == ENAMETOOLONG ? "cannot create it: its name is too long for the system"
                                 : "cannot create it (" + Reason() + ")";
}

// Creates `name` in `folder` and fills it, by the rules at the top.
bool CreateEntry(int folder, const std::string &name, const void *data, size_t size, bool replace,
                 const ArchiveIdentity &archive, std::string *error)
{
    int file = CreateExclusive(folder, name);
    if (file >= 0) {
        return FillAndClose(folder, name, file, data, size, error);
    }
    if (errno != EEXIST) {
        *error = CannotCreate();
        return false;
    }
    *error = KeptBecause(folder, name, replace, archive);
    if (!error->empty()) {
        return false;
    }
    std::string beside;
    const unsigned seed =
        static_cast<unsigned>(getpid()) * 40503u + static_cast<unsigned>(time(nullptr));
    for (unsigned attempt = 0; attempt < 64 && file < 0; ++attempt) {
        char text[16];
        snprintf(text, sizeof text, "~vd%04x.tmp", (seed + attempt) & 0xFFFF);
        beside = text;
        file = CreateExclusive(folder, beside);
        if (file < 0 && errno != EEXIST) {
            break;
        }
    }
    if (file < 0) {
        *error = "cannot make a new file beside it to replace it (" + Reason() +
                 "); the old file is left as it was";
        return false;
    }
    if (!FillAndClose(folder, beside, file, data, size, error)) {
        *error += "; the old file is left as it was";
        return false;
    }
    if (OutputSystemCalls()->renameat(folder, beside.c_str(), folder, name.c_str()) != 0) {
        *error = "cannot replace it (" + Reason() + "); the old file is left as it was";
        OutputSystemCalls()->unlinkat(folder, beside.c_str(), 0);
        return false;
    }
    return true;
}

std::string TooLong()
{
    return "the output folder's path is too long for the system (at most " +
           std::to_string(PATH_MAX - 1) + " bytes); name a shorter one with -o DIR";
}

} // namespace

OutputFolder *OpenOutputFolder(const std::string &folder, const std::string &archive,
                               std::string *problem)
{
    const std::string full = FullPath(folder);
    if (full.empty()) {
        *problem = "cannot make the output folder " + folder + " (" + Reason() +
                   "); name another with -o DIR";
        return nullptr;
    }
    // The folders above it are the reader's own choice, links or not.
    for (size_t slash = full.find('/', 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        mkdir(full.substr(0, slash).c_str(), 0777);
    }
    if (mkdir(full.c_str(), 0777) != 0 && errno != EEXIST) {
        *problem = errno == ENAMETOOLONG ? TooLong()
                                         : "cannot make the output folder " + folder + " (" +
                                               Reason() + "); name another with -o DIR";
        return nullptr;
    }
    int descriptor = open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        struct stat status;
        if (errno == ENAMETOOLONG) {
            *problem = TooLong();
        } else if (lstat(full.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            *problem = "the output folder " + folder +
                       " is a link; name the folder it leads to with -o DIR";
        } else if (stat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            *problem = "cannot open the output folder " + folder + " (" + Reason() +
                       "): the folder is there, but it may not be listed; name another with -o DIR";
        } else {
            *problem = "cannot make the output folder " + folder + " (" + Reason() +
                       "); name another with -o DIR";
        }
        return nullptr;
    }
    long longestName = fpathconf(descriptor, _PC_NAME_MAX);
    OutputFolder *output = new OutputFolder;
    output->descriptor = descriptor;
    output->archive = IdentityOf(archive);
    output->path = full;
    output->memberFolder = descriptor;
    output->longestName = longestName > 0 ? static_cast<size_t>(longestName) : NAME_MAX;
    return output;
}

void CloseOutputFolder(OutputFolder *folder)
{
    if (folder != nullptr) {
        CloseFolders(folder);
        close(folder->descriptor);
        delete folder;
    }
}

std::string OutputFolderPath(const OutputFolder *folder)
{
    return folder->path;
}

PlaceProblem PlaceMember(OutputFolder *folder, const std::vector<std::string> &parts,
                         MemberPlace *place, std::string *reason)
{
    place->parts = parts;
    place->relative.clear();
    for (size_t p = 0; p < parts.size(); ++p) {
        if (p != 0) {
            place->relative += '/';
        }
        place->relative += ShownName(parts[p]);
    }
    place->shown = folder->path + "/" + place->relative;
    // A name whose bytes are no characters of the code page would be
    // written under another name (the system's own reading of them); as on
    // Windows, it is passed over before any folder is made for it.
    for (const std::string &part : parts) {
        if (!ReadsAsWritten(part)) {
            *reason = "the system reads its path differently";
            return PlaceProblem::kSkipped;
        }
    }
    // Paths are reached through descriptors, so only each name has a limit.
    for (const std::string &part : parts) {
        const size_t length = ShownName(part).size();
        if (length > folder->longestName) {
            *reason = "a part of its path would be a name of " + std::to_string(length) +
                      " bytes, and the system allows " + std::to_string(folder->longestName);
            return PlaceProblem::kSkipped;
        }
    }

    if (folder->opened.size() + parts.size() > kOpenFolders) {
        CloseFolders(folder);
    }
    int parent = folder->descriptor;
    std::string below, path = folder->path;
    for (size_t p = 0; p + 1 < parts.size(); ++p) {
        const std::string name = SpellingIn(folder, below, parent, parts[p]);
        const std::string above = below;
        below += (p == 0 ? "" : "/") + name;
        path += "/" + name;
        auto known = folder->opened.find(below);
        if (known != folder->opened.end()) {
            parent = known->second;
            continue;
        }
        int opened = OpenFolderPart(parent, name, path, reason);
        // Whatever stands at the name now (the folder made, or what took
        // its place before it could be opened) is the entry a later member
        // naming it in other letter case finds, as on Windows.
        struct stat standing;
        if (opened >= 0 || fstatat(parent, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
            NoteMade(folder, above, name);
        }
        if (opened < 0) {
            return PlaceProblem::kFailed;
        }
        folder->opened[below] = opened;
        parent = opened;
    }
    folder->memberFolder = parent;
    folder->memberKey = below;
    return PlaceProblem::kNone;
}

bool WriteMemberFile(OutputFolder *folder, const MemberPlace &place, const void *data, size_t size,
                     bool replace, std::string *error)
{
    // The files of this run need no note in the listing: a second member of
    // one of their names is passed over before it is placed.
    return CreateEntry(
        folder->memberFolder,
        SpellingIn(folder, folder->memberKey, folder->memberFolder, place.parts.back()), data, size,
        replace, folder->archive, error);
}

bool OutputFolderMoved(const OutputFolder *)
{
    return false;
}

bool WriteNewFile(const std::string &path, const void *data, size_t size, bool replace,
                  const std::string &archive, std::string *error)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        *error = "it names a folder, not a file";
        return false;
    }
    // The folder is the reader's own choice; only the file itself is never
    // reached through a link.
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        *error = "cannot open its folder " + parent + " (" + Reason() + ")";
        return false;
    }
    bool ok = CreateEntry(folder, name, data, size, replace, IdentityOf(archive), error);
    close(folder);
    return ok;
}
