// The mount's folders listed ahead: each thread takes the next slice of a
// folder's names, opens the folder through the mount, moves to the slice's
// first name by its listing offset and reads entries until the slice ends.
#include "listing_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{

// The kernel keeps every entry it is given for as long as its memory
// allows; beyond this many names, the folder is left to be listed when
// asked.
constexpr size_t kListedAheadMost = 1 << 17;
// The slice a thread takes at a time, and the most threads.
constexpr uint32_t kSlice = 2048;
constexpr unsigned kMostThreads = 8;

// A folder's offsets count "." and ".." before its children.
constexpr off_t kFirstChildOffset = 2;

struct Slice {
    uint32_t folder, from, to; // children [from, to) of the folder
};

void ListSlices(int root, const MountTree *tree, const std::vector<Slice> *slices,
                std::atomic<size_t> *next)
{
    std::vector<char> buffer(64 * 1024);
    for (size_t taken; (taken = next->fetch_add(1)) < slices->size();) {
        const Slice &slice = (*slices)[taken];
        const std::string path = slice.folder == 0 ? "." : MountPath(*tree, slice.folder);
        const int folder =
            openat(root, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            continue;
        }
        const off_t end = kFirstChildOffset + slice.to;
        if (lseek(folder, kFirstChildOffset + slice.from, SEEK_SET) >= 0) {
            for (off_t reached = 0; reached < end;) {
                const ssize_t got = getdents64(folder, buffer.data(), buffer.size());
                if (got <= 0) {
                    break;
                }
                for (ssize_t at = 0; at < got;) {
                    const dirent64 *entry = reinterpret_cast<const dirent64 *>(&buffer[at]);
                    reached = entry->d_off;
                    at += entry->d_reclen;
                }
            }
        }
        close(folder);
    }
}

} // namespace

void ListAhead(const MountTree &tree, const std::string &folder)
{
    std::vector<Slice> slices;
    size_t names = 0;
    for (uint32_t i = 0; i < tree.nodes.size() && names < kListedAheadMost; ++i) {
        const MountNode &node = tree.nodes[i];
        for (uint32_t from = 0; from < node.childCount && names < kListedAheadMost;
             from += kSlice) {
            const uint32_t to = std::min(node.childCount, from + kSlice);
            slices.push_back({i, from, to});
            names += to - from;
        }
    }
    if (names == 0) {
        return;
    }
    const int root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        return;
    }
    const unsigned threads = std::min<size_t>(
        std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads), slices.size());
    // The threads take no signals: one that ends the program reaches its
    // own thread.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::atomic<size_t> next{0};
    std::vector<std::thread> listing;
    for (unsigned i = 1; i < threads; ++i) {
        listing.emplace_back(ListSlices, root, &tree, &slices, &next);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ListSlices(root, &tree, &slices, &next);
    for (std::thread &thread : listing) {
        thread.join();
    }
    close(root);
}
