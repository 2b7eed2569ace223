// The system-call table over POSIX, for native builds: the same answers as
// KERNEL32 gives the plug-in, so that the whole directory code is tested,
// fuzzed and used natively. Movable memory is emulated as far as the module
// relies on it: zero-fill on request, lock counts, a block of size 0 that
// exists but cannot be locked, and no block of 2 GiB or more, as for a
// 32-bit process; the lock may be entered again by its holder. Wide paths
// are opened as their UTF-8 form, the form Linux names files in; the
// conversion of names from code pages 1252 and 932 is in wide_text_posix.cpp.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "system_calls.h"
#include "wide_text_posix.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(SystemLock), "a mutex fits");

namespace
{

int DescriptorOf(FileHandle file)
{
    return static_cast<int>(file);
}

pthread_mutex_t *MutexOf(SystemLock *lock)
{
    return reinterpret_cast<pthread_mutex_t *>(lock->storage);
}

// What the table knows of a file it opened, so that it answers without
// asking the system again: the length that the open's own fstat found,
// and where the file stands, which only this table's seeks and reads move.
// A seek to where the file already stands and a tell are answered here.
// Each value is kept plus one; 0 is unknown. A descriptor is used by one
// thread at a time, but another thread may reuse its number once closed:
// the values are atomic and cleared before the close.
struct KnownFile {
    std::atomic<uint64_t> size;
    std::atomic<uint64_t> position;
};

constexpr int kKnownFiles = 1024;
KnownFile knownFiles[kKnownFiles];

KnownFile *Known(FileHandle file)
{
    return file >= 0 && file < kKnownFiles ? &knownFiles[file] : nullptr;
}

FileHandle OpenForReading(const char *path)
{
    int descriptor;
    do {
        // Without waiting: a pipe opened for reading waits for a writer, and
        // a file may become one between the tool's look at it and this open.
        descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor == kNullHandle) {
        // Standard input was closed: 0 is what a loader's failed open
        // answers, so the file takes another number.
        int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 1);
        close(descriptor);
        descriptor = moved;
    }
    if (descriptor < 0) {
        return kNoFile;
    }
    // CreateFileA opens files only: a folder is refused, and so is a pipe
    // or a socket, which cannot be read by position.
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode) || S_ISFIFO(status.st_mode) ||
        S_ISSOCK(status.st_mode)) {
        close(descriptor);
        return kNoFile;
    }
    // A regular file's length; a device's (0 for a character device) is
    // asked for again.
    if (KnownFile *known = Known(descriptor)) {
        uint64_t size = S_ISREG(status.st_mode) && status.st_size >= 0
                            ? static_cast<uint64_t>(status.st_size) + 1
                            : 0;
        known->size.store(size, std::memory_order_relaxed);
        known->position.store(1, std::memory_order_relaxed);
    }
    return descriptor;
}

FileHandle OpenWideForReading(const WideChar *path)
{
    std::string bytes;
    if (!Utf8OfWide(path, &bytes)) {
        return kNoFile;
    }
    return OpenForReading(bytes.c_str());
}

bool CloseFile(FileHandle file)
{
    if (KnownFile *known = Known(file)) {
        known->size.store(0, std::memory_order_relaxed);
        known->position.store(0, std::memory_order_relaxed);
    }
    return close(DescriptorOf(file)) == 0;
}

uint32_t MoveFilePointer(FileHandle file, int32_t distance, SeekOrigin origin)
{
    KnownFile *known = Known(file);
    uint64_t standing = known != nullptr ? known->position.load(std::memory_order_relaxed) : 0;
    if (standing != 0 && standing - 1 < kSeekRefused &&
        ((origin == kFromCurrent && distance == 0) ||
         (origin == kFromStart && distance >= 0 &&
          standing - 1 == static_cast<uint64_t>(distance)))) {
        return static_cast<uint32_t>(standing - 1);
    }
    // The distance is signed and there is no high part: a target before the
    // start, which is where 2^31 and above land, is refused as on Windows.
    off_t reached = lseek(DescriptorOf(file), static_cast<off_t>(distance),
                          origin == kFromStart ? SEEK_SET : SEEK_CUR);
    if (reached < 0 || static_cast<uint64_t>(reached) >= kSeekRefused) {
        // A refused move leaves the file where it stood; one that landed
        // beyond what a position can say leaves it unknown.
        if (reached >= 0 && standing != 0) {
            known->position.store(0, std::memory_order_relaxed);
        }
        return kSeekRefused;
    }
    if (standing != 0) {
        known->position.store(static_cast<uint64_t>(reached) + 1, std::memory_order_relaxed);
    }
    return static_cast<uint32_t>(reached);
}

bool ReadBytes(FileHandle file, void *buffer, uint32_t count, uint32_t *got)
{
    // A POSIX read may deliver less than asked before the end of the file;
    // keep reading so that only the end of the file makes a read short, as
    // with ReadFile on a disk file.
    unsigned char *into = static_cast<unsigned char *>(buffer);
    KnownFile *known = Known(file);
    uint64_t standing = known != nullptr ? known->position.load(std::memory_order_relaxed) : 0;
    *got = 0;
    while (*got < count) {
        ssize_t part = read(DescriptorOf(file), into + *got, count - *got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part < 0) {
            if (standing != 0) {
                known->position.store(0, std::memory_order_relaxed);
            }
            return false;
        }
        if (part == 0) {
            break;
        }
        *got += static_cast<uint32_t>(part);
    }
    if (standing != 0) {
        known->position.store(standing + *got, std::memory_order_relaxed);
    }
    return true;
}

bool FileSize(FileHandle file, uint64_t *size)
{
    KnownFile *known = Known(file);
    uint64_t opened = known != nullptr ? known->size.load(std::memory_order_relaxed) : 0;
    if (opened != 0) {
        *size = opened - 1;
        return true;
    }
    struct stat status;
    if (fstat(DescriptorOf(file), &status) != 0 || status.st_size < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

// A movable block: its size and lock count in front of its bytes.
struct BlockHeader {
    uint32_t size;
    uint32_t locks;
    alignas(16) unsigned char bytes[1];
};

BlockHeader *HeaderOf(MovableBlock block)
{
    return static_cast<BlockHeader *>(block);
}

// A large block is memory of its own from the system (the allocator maps
// it), and the kernel may back it with huge pages: a listing of 100,000
// members is a block of 43 MB written once, and the first touch of each of
// its 4 KiB pages costs as much as writing the page. They are asked for only
// where the kernel gives them without compacting memory at that first touch
// (its defrag policy "defer"): where it compacts for a region that asked
// ("always", "madvise", "defer+madvise"), a fresh process listing 100,000
// members after the disk cache had taken most of memory waited 55 ms more
// for the compaction than its 4 KiB pages cost.
constexpr size_t kHugePageBlock = 4u << 20;
constexpr size_t kHugePage = 2u << 20;

bool HugePagesWithoutStalls()
{
    static const bool offered = [] {
        char policy[128] = {};
        int descriptor = open("/sys/kernel/mm/transparent_hugepage/defrag", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        ssize_t got = read(descriptor, policy, sizeof policy - 1);
        close(descriptor);
        return got > 0 && strstr(policy, "[defer]") != nullptr;
    }();
    return offered;
}

void AskForHugePages(void *memory, size_t total)
{
#if defined(MADV_HUGEPAGE)
    uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + total) & ~(kHugePage - 1);
    // Where the kernel offers none, the advice is refused and the block
    // keeps its ordinary pages.
    if (end > start && HugePagesWithoutStalls()) {
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
#else
    (void)memory;
    (void)total;
#endif
}

// Every byte of a block is written once it is handed out (a listing's
// records, a member's bytes): its pages are made in one call rather than
// at one fault each, which for the 43 MB of a listing of 100,000 members
// took a third of the listing's time. Where the kernel has no such call,
// the advice is refused and the pages come at their first touch.
void MakePagesAtOnce(void *memory, size_t total)
{
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + total) & ~(page - 1);
    if (end > start) {
        madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
    }
#else
    (void)memory;
    (void)total;
#endif
}

// A 32-bit process has 2 GiB of addresses for everything it holds, so
// GlobalAlloc there gives no block of that size or more, whatever is free;
// the table answers as the module's own system does.
constexpr uint32_t kLargestBlock = 0x7FFFFFFFu;

MovableBlock AllocateBlock(uint32_t flags, uint32_t bytes)
{
    if (bytes > kLargestBlock) {
        return nullptr;
    }
    size_t total = offsetof(BlockHeader, bytes) + bytes;
    BlockHeader *header = static_cast<BlockHeader *>(
        (flags & kBlockZeroFill) != 0 ? calloc(1, total) : malloc(total));
    if (header == nullptr) {
        return nullptr;
    }
    if (total >= kHugePageBlock) {
        AskForHugePages(header, total);
        MakePagesAtOnce(header, total);
    }
    header->size = bytes;
    header->locks = 0;
    return header;
}

void *LockBlock(MovableBlock block)
{
    BlockHeader *header = HeaderOf(block);
    // A block of size 0 is discarded from the start: it has no memory to
    // lock, as on Windows.
    if (header == nullptr || header->size == 0) {
        return nullptr;
    }
    if (header->locks < kBlockLockCount) {
        ++header->locks;
    }
    return header->bytes;
}

bool UnlockBlock(MovableBlock block)
{
    BlockHeader *header = HeaderOf(block);
    if (header == nullptr || header->locks == 0) {
        return false;
    }
    --header->locks;
    return header->locks != 0;
}

MovableBlock FreeBlock(MovableBlock block)
{
    free(block);
    return nullptr;
}

void *AllocateHeap(size_t bytes)
{
    return malloc(bytes);
}

void FreeHeap(void *memory)
{
    free(memory);
}

// A critical section may be entered again by the thread that holds it; the
// mutex counts its holder's entries the same way.
void InitializeLock(SystemLock *lock)
{
    pthread_mutexattr_t recursive;
    pthread_mutexattr_init(&recursive);
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(MutexOf(lock), &recursive);
    pthread_mutexattr_destroy(&recursive);
}

void EnterLock(SystemLock *lock)
{
    pthread_mutex_lock(MutexOf(lock));
}

void LeaveLock(SystemLock *lock)
{
    pthread_mutex_unlock(MutexOf(lock));
}

void DeleteLock(SystemLock *lock)
{
    pthread_mutex_destroy(MutexOf(lock));
}

// Natively there is no system code page: names are taken as Western
// European unless a program asks for another page by number.
uint32_t AnsiCodePage()
{
    return 1252;
}

// The two code pages that LIB archives are written in.
bool CodePage(uint32_t codePage, CodePageInfo *info)
{
    memset(info, 0, sizeof *info);
    info->defaultChar[0] = '?';
    if (codePage == 1252) {
        info->maxCharSize = 1;
        return true;
    }
    if (codePage == 932) {
        const unsigned char shiftJis[] = {0x81, 0x9F, 0xE0, 0xFC};
        info->maxCharSize = 2;
        memcpy(info->leadByte, shiftJis, sizeof shiftJis);
        return true;
    }
    return false;
}

// A native program has no loader that would tell it of new threads.
void NoThreadNotifications(void *) {}

// Each entry is placed by its name: several share a type (the lock calls,
// the two that take a bare pointer), and a list by position could swap two
// of them and still compile. The names go in the table's order, as the
// compiler requires, and one left out is a missing initializer, which GCC's
// warnings refuse.
constexpr SystemCalls kPosix = {
    .createFile = OpenForReading,
    .createFileW = OpenWideForReading,
    .closeHandle = CloseFile,
    .setFilePointer = MoveFilePointer,
    .readFile = ReadBytes,
    .getFileSize = FileSize,
    .globalAlloc = AllocateBlock,
    .globalLock = LockBlock,
    .globalUnlock = UnlockBlock,
    .globalFree = FreeBlock,
    .heapAlloc = AllocateHeap,
    .heapFree = FreeHeap,
    .initializeLock = InitializeLock,
    .enterLock = EnterLock,
    .leaveLock = LeaveLock,
    .deleteLock = DeleteLock,
    .getACP = AnsiCodePage,
    .getCPInfo = CodePage,
    .multiByteToWideChar = WideOfMultiByte,
    .disableThreadLibraryCalls = NoThreadNotifications,
};

} // namespace

const SystemCalls kPlatformSystemCalls = kPosix;
// Linux names files in UTF-8: that is the code page of a path's bytes.
const uint32_t kPathCodePage = kUtf8CodePage;

SystemCalls systemCalls = kPosix;

uint32_t BlockSize(MovableBlock block)
{
    return block != nullptr ? HeaderOf(block)->size : 0;
}

uint32_t BlockLockCount(MovableBlock block)
{
    return block != nullptr ? HeaderOf(block)->locks : 0;
}
