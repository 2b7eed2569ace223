// The mounted archive served through libfuse3's low-level interface, which
// speaks in inode numbers: the tree's indexes are those numbers, so every
// lookup, attribute and folder listing is answered from memory without a
// search, and the kernel is told that none of them ever changes. A file's
// bytes are read from the held archive at the member's position, for the
// range the kernel asks, and the files that follow in its folder are
// stored in the kernel's cache ahead of a reader going through them; the
// kernel keeps what it has in its page cache (keep_cache), so a file read
// twice is served from memory, and it opens files itself, without a
// request. Many requests are served at
// once, each thread of the loop reading from a device descriptor of its own.
#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console_output.h"
#include "fuse_server.h"
#include "listing_ahead.h"
#include "mount_point.h"

namespace
{

// Nothing in a mounted archive changes, so the kernel may keep names and
// attributes for as long as it likes.
constexpr double kForever = 365.0 * 24 * 60 * 60;

// A hint to programs that size their reads by it: the largest read the
// kernel passes on in one request.
constexpr blksize_t kReadBlock = 128 * 1024;

// What is handed to the kernel ahead of a program that reads the small
// files of a folder one after another: files up to this size, this many
// of them or this many bytes after the one read.
constexpr uint64_t kSmallFile = 64 * 1024;
constexpr size_t kFilesAhead = 64;
constexpr uint64_t kBytesAhead = 1 << 20;

// A program that reads the large files of a folder one after another
// would wait for every page of each to be made and filled through a
// request. When it starts one, the next large files of its folder are
// stored in the kernel's cache whole, each by a thread of its own, so that
// they are ready before it reaches them: this many files, or this many
// bytes, ahead of the one it started, in pieces of a request's size.
constexpr size_t kLargeFilesAhead = 4;
constexpr uint64_t kLargeBytesAhead = 64 << 20;
constexpr uint64_t kStorePiece = 1 << 20;
constexpr size_t kStorers = 4;

// The large files waiting to be stored ahead, and the threads that store
// them; they stop when the mount ends.
struct Storing {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<uint32_t> waiting;
    bool stop = false;
    size_t running = 0; // threads not yet returned
    std::condition_variable ended;
    std::vector<std::thread> threads;
};

struct Served {
    const MountTree *tree = nullptr;
    const HeldArchive *archive = nullptr;
    uid_t owner = 0;
    gid_t group = 0;
    int ready = -1; // the pipe that tells the waiting program the folder answers
    // The kernel opens files and folders without asking, keeping what it
    // read of them (it does when an open is answered "not implemented").
    bool opensWithoutAsking = false, opensFoldersWithoutAsking = false;
    fuse_session *session = nullptr;
    Storing *storing = nullptr;
    // For each node, whether its bytes went to the kernel already, read or
    // handed ahead.
    std::unique_ptr<std::atomic<bool>[]> given;
    // For each node, where the kernel's reads of it have reached (the end
    // of the furthest range asked): a file being stored ahead is stored
    // from beyond that, so that storing never waits long on pages a read
    // has taken, nor stores what a read gave already.
    std::unique_ptr<std::atomic<uint64_t>[]> askedUpTo;
    // For each node, how many times its entry went to the kernel, by a
    // lookup or a listing, less what the kernel said it forgot: while it is
    // not 0 the kernel holds the node, and a listing need not send it
    // again.
    std::unique_ptr<std::atomic<uint64_t>[]> held;
    bool foreground = false;
    std::string mountedLine;
};

Served &Of(fuse_req_t request)
{
    return *static_cast<Served *>(fuse_req_userdata(request));
}

void FillAttributes(const Served &served, uint32_t index, struct stat *attributes)
{
    const MountNode &node = served.tree->nodes[index];
    *attributes = {};
    attributes->st_ino = InodeOf(index);
    attributes->st_mode = node.folder ? S_IFDIR | 0555 : S_IFREG | 0444;
    attributes->st_nlink = node.folder ? 2 + node.subfolders : 1;
    attributes->st_uid = served.owner;
    attributes->st_gid = served.group;
    attributes->st_size = node.folder ? 0 : static_cast<off_t>(node.size);
    attributes->st_blocks = static_cast<blkcnt_t>((node.size + 511) / 512);
    attributes->st_blksize = kReadBlock;
    attributes->st_atim = attributes->st_mtim = attributes->st_ctim = served.archive->modified;
}

fuse_entry_param EntryOf(const Served &served, uint32_t index)
{
    fuse_entry_param entry = {};
    entry.ino = InodeOf(index);
    entry.generation = 1;
    FillAttributes(served, index, &entry.attr);
    entry.attr_timeout = kForever;
    entry.entry_timeout = kForever;
    return entry;
}

// The node of an inode number the kernel names, as an index; false when
// there is none (the kernel only names numbers it was given).
bool IndexOf(const Served &served, fuse_ino_t inode, uint32_t *index)
{
    const MountNode *node = NodeOfInode(*served.tree, inode);
    if (node == nullptr) {
        return false;
    }
    *index = static_cast<uint32_t>(node - served.tree->nodes.data());
    return true;
}

void Init(void *data, fuse_conn_info *connection)
{
    Served &served = *static_cast<Served *>(data);
    // Every page of a folder's listing carries its entries' attributes, so
    // that the kernel knows each file from the listing and need not look
    // it up when a program opens it (the kernel's own choice asks for
    // them on the first page alone, and then one lookup for each file).
    // The held archive does not change under the mount, so the kernel has
    // no reason to look at a file's attributes again before it reads from
    // its cache.
    connection->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    if (connection->capable & FUSE_CAP_READDIRPLUS) {
        connection->want |= FUSE_CAP_READDIRPLUS;
        connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    }
    // Opening a file of the mount then costs no trip to this server, nor
    // does closing it: a program that opens each of many small pictures
    // waits for one read each, not three requests.
    served.opensWithoutAsking = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    served.opensFoldersWithoutAsking = (connection->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0;
    if (served.foreground) {
        Out(served.mountedLine);
    }
    if (served.ready >= 0) {
        const char done = 1;
        while (write(served.ready, &done, 1) < 0 && errno == EINTR) {
        }
        close(served.ready);
        served.ready = -1;
    }
}

void Lookup(fuse_req_t request, fuse_ino_t folder, const char *name)
{
    const Served &served = Of(request);
    uint32_t index;
    if (!IndexOf(served, folder, &index) || !served.tree->nodes[index].folder) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    const MountNode *found = FindInFolder(*served.tree, index, name);
    if (found == nullptr) {
        // A name that is not there stays not there: the kernel may
        // remember that too (inode 0 with a time-out).
        fuse_entry_param none = {};
        none.entry_timeout = kForever;
        fuse_reply_entry(request, &none);
        return;
    }
    const uint32_t foundIndex = static_cast<uint32_t>(found - served.tree->nodes.data());
    fuse_entry_param entry = EntryOf(served, foundIndex);
    served.held[foundIndex].fetch_add(1);
    fuse_reply_entry(request, &entry);
}

void GetAttributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info *)
{
    const Served &served = Of(request);
    uint32_t index;
    if (!IndexOf(served, inode, &index)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct stat attributes;
    FillAttributes(served, index, &attributes);
    fuse_reply_attr(request, &attributes, kForever);
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info *file)
{
    const Served &served = Of(request);
    uint32_t index;
    if (!IndexOf(served, inode, &index)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    if (served.tree->nodes[index].folder) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    if ((file->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(request, EROFS);
        return;
    }
    if (served.opensWithoutAsking) {
        // From now on the kernel opens every file itself, keeping its cache
        // (the read-only mount refuses every other kind of open first).
        fuse_reply_err(request, ENOSYS);
        return;
    }
    // What the kernel read of the file stays valid from one open to the
    // next: the held archive's bytes do not change under the mount.
    file->keep_cache = 1;
    file->direct_io = 0;
    file->noflush = 1;
    fuse_reply_open(request, file);
}

// A program that opens the small files of a folder one after another (a
// viewer's gallery, a copy, a search through them) would wait for this
// server once for each file. The small files listed after the one just
// read are stored in the kernel's cache for their inodes at once, after
// the reply, so that their reads are answered there; each is given once.
void GiveAhead(const Served &served, uint32_t index)
{
    const MountNode &file = served.tree->nodes[index];
    if (file.size > kSmallFile || served.session == nullptr) {
        return;
    }
    const MountNode &folder = served.tree->nodes[file.parent];
    thread_local std::vector<char> ahead(kSmallFile);
    size_t files = 0;
    uint64_t bytes = 0;
    const size_t last = std::min<size_t>(folder.childCount, file.place + 1 + 4 * kFilesAhead);
    for (size_t at = file.place + 1; at < last && files < kFilesAhead && bytes < kBytesAhead;
         ++at) {
        const uint32_t next = ChildOf(*served.tree, folder, static_cast<uint32_t>(at));
        const MountNode &node = served.tree->nodes[next];
        // A file that reads short is left to its own read, which says so.
        if (node.folder || node.size == 0 || node.size > kSmallFile || node.present < node.size ||
            served.given[next].exchange(true, std::memory_order_relaxed)) {
            continue;
        }
        const long long got = ReadHeld(*served.archive, node.position, node.size, ahead.data());
        if (got != static_cast<long long>(node.size)) {
            served.given[next].store(false, std::memory_order_relaxed);
            continue;
        }
        fuse_bufvec data = FUSE_BUFVEC_INIT(node.size);
        data.buf[0].mem = ahead.data();
        fuse_lowlevel_notify_store(served.session, InodeOf(next), 0, &data,
                                   static_cast<fuse_buf_copy_flags>(0));
        ++files;
        bytes += node.size;
    }
}

// The large files listed after the one a program starts reading, queued to
// be stored in the kernel's cache; each is given once.
void GiveLargeAhead(const Served &served, uint32_t index)
{
    const MountNode &file = served.tree->nodes[index];
    if (served.storing == nullptr) {
        return;
    }
    const MountNode &folder = served.tree->nodes[file.parent];
    size_t files = 0;
    uint64_t bytes = 0;
    std::vector<uint32_t> chosen;
    for (size_t at = file.place + 1;
         at < folder.childCount && files < kLargeFilesAhead && bytes < kLargeBytesAhead; ++at) {
        const uint32_t next = ChildOf(*served.tree, folder, static_cast<uint32_t>(at));
        const MountNode &node = served.tree->nodes[next];
        if (node.folder || node.size <= kSmallFile) {
            continue;
        }
        ++files;
        bytes += node.size;
        if (!served.given[next].exchange(true, std::memory_order_relaxed)) {
            chosen.push_back(next);
        }
    }
    if (chosen.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(served.storing->lock);
        served.storing->waiting.insert(served.storing->waiting.end(), chosen.begin(), chosen.end());
    }
    served.storing->wake.notify_all();
}

// One storing thread: each queued file is read from the archive piece by
// piece and stored for its inode. A file that reads short, or that the
// kernel no longer knows, is left to its own reads, which say why.
void StoreAhead(Served *served)
{
    Storing &storing = *served->storing;
    std::vector<char> piece(kStorePiece);
    std::unique_lock<std::mutex> hold(storing.lock);
    for (;;) {
        storing.wake.wait(hold, [&] { return storing.stop || !storing.waiting.empty(); });
        if (storing.stop) {
            --storing.running;
            storing.ended.notify_all();
            return;
        }
        const uint32_t index = storing.waiting.front();
        storing.waiting.pop_front();
        hold.unlock();
        const MountNode &node = served->tree->nodes[index];
        for (uint64_t at = 0; at < node.size;) {
            // A reader that caught up with the storing has the pages up to
            // where it asked; the storing goes on from the next piece.
            const uint64_t asked = served->askedUpTo[index].load(std::memory_order_relaxed);
            if (asked >= node.size) {
                break;
            }
            if (asked > at) {
                at = (asked + kStorePiece - 1) / kStorePiece * kStorePiece;
                continue;
            }
            const uint64_t count = std::min<uint64_t>(kStorePiece, node.size - at);
            if (node.present < at + count ||
                ReadHeld(*served->archive, node.position + at, count, piece.data()) !=
                    static_cast<long long>(count)) {
                break;
            }
            fuse_bufvec data = FUSE_BUFVEC_INIT(count);
            data.buf[0].mem = piece.data();
            if (fuse_lowlevel_notify_store(served->session, InodeOf(index), static_cast<off_t>(at),
                                           &data, static_cast<fuse_buf_copy_flags>(0)) != 0) {
                break;
            }
            at += count;
            std::lock_guard<std::mutex> check(storing.lock);
            if (storing.stop) {
                break;
            }
        }
        hold.lock();
    }
}

// Once the loop has ended, a storing thread may still wait on a page that a
// reader's read holds, and that read waits in the kernel's queue for an
// answer the loop will no longer give. So the requests still coming are
// answered here until every storing thread has returned; each returns at
// its next piece, the stop being set.
void AnswerUntilStoringEnds(fuse_session *session, Storing *storing)
{
    // An ended session drops what it receives; these requests are answered.
    fuse_session_reset(session);
    fuse_buf request = {};
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(storing->lock);
            if (storing->ended.wait_for(hold, std::chrono::milliseconds(20),
                                        [&] { return storing->running == 0; })) {
                break;
            }
        }
        pollfd device = {fuse_session_fd(session), POLLIN, 0};
        if (poll(&device, 1, 20) > 0 && (device.revents & POLLIN) &&
            fuse_session_receive_buf(session, &request) > 0) {
            fuse_session_process_buf(session, &request);
        }
    }
    free(request.mem);
}

void Read(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info *)
{
    const Served &served = Of(request);
    uint32_t index;
    if (!IndexOf(served, inode, &index) || served.tree->nodes[index].folder || offset < 0) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    std::atomic<uint64_t> &reached = served.askedUpTo[index];
    const uint64_t end = static_cast<uint64_t>(offset) + size;
    for (uint64_t was = reached.load(std::memory_order_relaxed);
         was < end && !reached.compare_exchange_weak(was, end, std::memory_order_relaxed);) {
    }
    uint64_t start = 0, count = 0;
    ReadRange(served.tree->nodes[index], static_cast<uint64_t>(offset), size, &start, &count);
    // One buffer for each of the loop's threads, as large as the largest
    // read the kernel asks.
    thread_local std::vector<char> buffer;
    if (buffer.size() < count) {
        buffer.resize(count);
    }
    const long long got = ReadHeld(*served.archive, start, count, buffer.data());
    // Bytes the archive held when it was mounted and holds no more (it was
    // cut short since) are an error, never a short file: a reader must not
    // take what is left for the member.
    if (got < 0 || static_cast<uint64_t>(got) < count) {
        fuse_reply_err(request, EIO);
        return;
    }
    fuse_reply_buf(request, buffer.data(), count);
    served.given[index].store(true, std::memory_order_relaxed);
    if (offset == 0 && served.tree->nodes[index].size > kSmallFile) {
        GiveLargeAhead(served, index);
    }
    GiveAhead(served, index);
}

void OpenFolder(fuse_req_t request, fuse_ino_t inode, fuse_file_info *file)
{
    const Served &served = Of(request);
    uint32_t index;
    if (!IndexOf(served, inode, &index)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    if (!served.tree->nodes[index].folder) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    if (served.opensFoldersWithoutAsking) {
        // The kernel then opens folders itself and keeps their listings.
        fuse_reply_err(request, ENOSYS);
        return;
    }
    // The kernel may keep the listing it read, as it keeps file pages.
    file->cache_readdir = 1;
    file->keep_cache = 1;
    fuse_reply_open(request, file);
}

// One page of a folder's listing, from the position the kernel gives:
// "." and ".." first, then the folder's children in listing order. The
// position after an entry is its place plus one.
void ListFolder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, bool plus)
{
    const Served &served = Of(request);
    uint32_t index;
    if (!IndexOf(served, inode, &index) || !served.tree->nodes[index].folder || offset < 0) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    const MountNode &folder = served.tree->nodes[index];
    thread_local std::vector<char> buffer;
    if (buffer.size() < size) {
        buffer.resize(size);
    }
    size_t used = 0;
    for (size_t at = static_cast<size_t>(offset); at < size_t{folder.childCount} + 2; ++at) {
        const uint32_t entryIndex =
            at == 0   ? index
            : at == 1 ? folder.parent
                      : ChildOf(*served.tree, folder, static_cast<uint32_t>(at - 2));
        const char *name = at == 0   ? "."
                           : at == 1 ? ".."
                                     : NameText(*served.tree, served.tree->nodes[entryIndex]);
        const off_t next = static_cast<off_t>(at + 1);
        size_t needed;
        if (plus) {
            // An entry the kernel holds already goes without its inode
            // number, which the kernel takes for "nothing to make": only
            // the name, number and type reach the program. "." and ".."
            // go so too, since the kernel makes nothing for them.
            const bool sent = at >= 2 && served.held[entryIndex].load() == 0;
            fuse_entry_param entry = EntryOf(served, entryIndex);
            if (!sent) {
                entry.ino = 0;
            }
            needed = fuse_add_direntry_plus(request, buffer.data() + used, size - used, name,
                                            &entry, next);
            if (sent && needed <= size - used) {
                served.held[entryIndex].fetch_add(1);
            }
        } else {
            struct stat attributes = {};
            attributes.st_ino = InodeOf(entryIndex);
            attributes.st_mode = served.tree->nodes[entryIndex].folder ? S_IFDIR : S_IFREG;
            needed = fuse_add_direntry(request, buffer.data() + used, size - used, name,
                                       &attributes, next);
        }
        if (needed > size - used) {
            break;
        }
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void ReadFolder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info *)
{
    ListFolder(request, inode, size, offset, false);
}

void ReadFolderPlus(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
                    fuse_file_info *)
{
    ListFolder(request, inode, size, offset, true);
}

void Forget(fuse_req_t request, fuse_ino_t inode, uint64_t count)
{
    const Served &served = Of(request);
    uint32_t index;
    if (IndexOf(served, inode, &index)) {
        served.held[index].fetch_sub(count);
    }
    fuse_reply_none(request);
}

void ForgetMany(fuse_req_t request, size_t count, fuse_forget_data *forgotten)
{
    const Served &served = Of(request);
    for (size_t i = 0; i < count; ++i) {
        uint32_t index;
        if (IndexOf(served, forgotten[i].ino, &index)) {
            served.held[index].fetch_sub(forgotten[i].nlookup);
        }
    }
    fuse_reply_none(request);
}

void FileSystemStatus(fuse_req_t request, fuse_ino_t)
{
    const Served &served = Of(request);
    struct statvfs status = {};
    status.f_bsize = 4096;
    status.f_frsize = 4096;
    status.f_blocks = (served.archive->size + 4095) / 4096;
    status.f_files = served.tree->nodes.size();
    status.f_namemax = 255;
    status.f_flag = ST_RDONLY;
    fuse_reply_statfs(request, &status);
}

// An option's value as libfuse reads it: a comma separates options, and a
// backslash takes the next character as it is.
std::string OptionValue(const std::string &text)
{
    std::string value;
    for (char c : text) {
        if (c == ',' || c == '\\') {
            value += '\\';
        }
        value += c;
    }
    return value;
}

// A session mounted on the folder, or null with why.
fuse_session *MountSession(const MountRequest &request, Served *served, std::string *problem)
{
    fuse_lowlevel_ops operations = {};
    operations.init = Init;
    operations.lookup = Lookup;
    operations.getattr = GetAttributes;
    operations.open = Open;
    operations.read = Read;
    operations.opendir = OpenFolder;
    operations.readdir = ReadFolder;
    operations.readdirplus = ReadFolderPlus;
    operations.statfs = FileSystemStatus;
    operations.forget = Forget;
    operations.forget_multi = ForgetMany;

    // Read-only to the kernel as well, which refuses every change itself;
    // the archive's path names the mount in the table of mounts.
    std::string options = "ro,default_permissions,fsname=" + OptionValue(request.archivePath) +
                          ",subtype=" + kMountSubtype;
    char program[] = "vondu", dashO[] = "-o";
    std::vector<char> optionText(options.begin(), options.end());
    optionText.push_back('\0');
    char *arguments[] = {program, dashO, optionText.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, arguments);
    fuse_session *session = fuse_session_new(&args, &operations, sizeof operations, served);
    fuse_opt_free_args(&args);
    if (session == nullptr) {
        *problem = "the FUSE library would not start a session for the mount";
        return nullptr;
    }
    if (fuse_session_mount(session, request.folder.c_str()) != 0) {
        fuse_session_destroy(session);
        *problem = "the system refused to mount on " + request.folder +
                   " (the FUSE library's line above says why)";
        return nullptr;
    }
    return session;
}

} // namespace

bool ServeMount(const MountRequest &request, std::string *problem)
{
    Served served;
    served.tree = request.tree;
    served.archive = request.archive;
    served.owner = getuid();
    served.group = getgid();
    served.foreground = request.foreground;
    served.mountedLine = request.mountedLine;
    served.given.reset(new std::atomic<bool>[request.tree->nodes.size()]());
    served.askedUpTo.reset(new std::atomic<uint64_t>[request.tree->nodes.size()]());
    served.held.reset(new std::atomic<uint64_t>[request.tree->nodes.size()]());

    // Without -f the server is a process of its own from the start: it
    // mounts, and this one waits until the kernel has been answered, so
    // that the folder answers once it returns, or until the server says
    // why it could not mount. The FUSE library's own messages reach the
    // reader from the server before it leaves the terminal.
    if (!request.foreground) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            *problem = std::string("cannot start the server: ") + strerror(errno);
            return false;
        }
        const pid_t child = fork();
        if (child < 0) {
            *problem = std::string("cannot start the server: ") + strerror(errno);
            close(ready[0]);
            close(ready[1]);
            return false;
        }
        if (child > 0) {
            close(ready[1]);
            std::string said;
            char chunk[256];
            ssize_t got;
            while ((got = read(ready[0], chunk, sizeof chunk)) != 0) {
                if (got < 0 && errno != EINTR) {
                    break;
                }
                said.append(chunk, got > 0 ? static_cast<size_t>(got) : 0);
            }
            close(ready[0]);
            if (said == "\1") {
                ListAhead(*request.tree, request.folder);
                Out(request.mountedLine);
                return true;
            }
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            *problem =
                said.size() > 1 ? said.substr(1) : "the server ended before the folder answered";
            return false;
        }
        close(ready[0]);
        served.ready = ready[1];
    }

    std::string refused;
    fuse_session *session = MountSession(request, &served, &refused);
    if (session == nullptr) {
        if (served.ready >= 0) {
            // The waiting program says it; this one ends at once, as if it
            // had never been.
            const std::string said = '\0' + refused;
            while (write(served.ready, said.data(), said.size()) < 0 && errno == EINTR) {
            }
            _exit(1);
        }
        *problem = refused;
        return false;
    }
    served.session = session;
    // The storing threads take no signals: those that end the mount reach
    // the loop's own thread.
    Storing storing;
    served.storing = &storing;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    storing.running = kStorers;
    for (size_t i = 0; i < kStorers; ++i) {
        storing.threads.emplace_back(StoreAhead, &served);
    }
    // In the foreground the folder is listed ahead beside the loop, whose
    // threads answer those listings as any other; without -f the waiting
    // program does it.
    std::thread listing;
    if (request.foreground) {
        listing = std::thread(ListAhead, std::cref(*request.tree), request.folder);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (served.ready >= 0) {
        setsid();
        if (chdir("/") != 0) {
            // The server opens nothing by path; where it stands matters
            // only so that it keeps no folder busy.
        }
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
    }

    // SIGINT, SIGTERM and SIGHUP end the loop, and the mount is taken away
    // below as for an unmount.
    const bool caught = fuse_set_signal_handlers(session) == 0;
    fuse_loop_config *loop = fuse_loop_cfg_create();
    // Each thread reads requests from a device descriptor of its own, so
    // that readers at once do not queue behind one another.
    fuse_loop_cfg_set_clone_fd(loop, 1);
    const int ended = fuse_session_loop_mt(session, loop);
    fuse_loop_cfg_destroy(loop);
    // Storing stops before the mount is taken away, and its threads are
    // waited for after: a store waiting on pages that a read still holds
    // ends when taking the mount away ends that read.
    {
        std::lock_guard<std::mutex> hold(storing.lock);
        storing.stop = true;
    }
    storing.wake.notify_all();
    AnswerUntilStoringEnds(session, &storing);
    if (caught) {
        fuse_remove_signal_handlers(session);
    }
    fuse_session_unmount(session);
    for (std::thread &thread : storing.threads) {
        thread.join();
    }
    served.storing = nullptr;
    fuse_session_destroy(session);
    // A listing still waiting for an answer has had it: the device closed
    // with the session.
    if (listing.joinable()) {
        listing.join();
    }
    if (served.ready >= 0) {
        close(served.ready);
    }
    if (ended < 0) {
        *problem = std::string("the mount ended on an error: ") + strerror(-ended);
        return false;
    }
    return true;
}
