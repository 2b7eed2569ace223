/*
 * Puts entries of its own into the system-call table and passes their calls on to the platform's
 * entries. An entry that can be made to fail first asks CallFails, which consults a mask of
 * refused kinds and then a running count against one chosen ordinal. Around the real calls,
 * counters and a map of movable blocks record what is held, for the query functions at the end to
 * report. The settings and counters are atomics and the map has a mutex, since calls may come from
 * several threads.
 */
#include "platform_hook.h"

#include <atomic>
#include <map>
#include <mutex>

namespace
{

// The platform's own entries, behind the counting ones.
const SystemCalls &real = kPlatformSystemCalls;

// With these starting values walk calls are counted but none fails, because ordinal 0 matches no
// call.
std::atomic<uint32_t> countedKinds{kWalkCalls};
std::atomic<uint32_t> refusedKinds{0};
std::atomic<uint32_t> callsMade{0};
std::atomic<uint32_t> failingCall{0};
std::atomic<uint32_t> failedCall{0};
std::atomic<ReadFailure> readFailure{ReadFailure::kRefused};
std::atomic<FileHandle> failedOpen{kNoFile};

std::atomic<int32_t> storageInUse{0};
std::atomic<int32_t> filesOpen{0};
std::atomic<int32_t> refusedCloses{0};
std::atomic<int32_t> lockHolders{0};
std::atomic<int32_t> lockedBlocksFreed{0};

// The movable blocks in use with the size each was allocated with, so that
// their lock counts can be summed and a host can tell a handed block's size.
std::mutex blocksGuard;
std::map<MovableBlock, uint32_t> &Blocks()
{
    // Built on first use, so a call during static initialisation finds it ready, and never
    // deleted, so blocks can still be freed while static objects are destroyed at exit.
    static std::map<MovableBlock, uint32_t> *blocks = new std::map<MovableBlock, uint32_t>;
    return *blocks;
}

// Counts one call of `kind` and tells whether it is the one chosen to fail.
bool CallFails(PlatformCall kind)
{
    // Refusal comes before counting, so a refused call neither advances callsMade nor shows up in
    // failedCall.
    if ((refusedKinds.load() & Bits(kind)) != 0) {
        return true;
    }
    if ((countedKinds.load() & Bits(kind)) == 0) {
        return false;
    }
    // Each counted call gets a number of its own even when threads race, so one call at most
    // matches. With ordinal 3, calls 1 and 2 pass, call 3 fails, and call 4 onwards pass again.
    uint32_t made = ++callsMade;
    uint32_t chosen = failingCall.load();
    if (chosen != 0 && made == chosen) {
        failedCall = Bits(kind);
        return true;
    }
    return false;
}

FileHandle CreateFile(const char *path)
{
    if (CallFails(PlatformCall::kOpen)) {
        return failedOpen.load();
    }
    FileHandle file = real.createFile(path);
    if (file != kNoFile) {
        ++filesOpen;
    }
    return file;
}

FileHandle CreateFileW(const WideChar *path)
{
    if (CallFails(PlatformCall::kOpen)) {
        return failedOpen.load();
    }
    FileHandle file = real.createFileW(path);
    if (file != kNoFile) {
        ++filesOpen;
    }
    return file;
}

bool CloseHandle(FileHandle file)
{
    bool closed = real.closeHandle(file);
    // A refused close leaves filesOpen alone: closing the same handle twice lowers it once and
    // adds one to refusedCloses.
    if (closed) {
        --filesOpen;
    } else {
        ++refusedCloses;
    }
    return closed;
}

uint32_t SetFilePointer(FileHandle file, int32_t distance, SeekOrigin origin)
{
    // The origin alone decides the kind; the distance is not looked at.
    if (CallFails(origin == kFromStart ? PlatformCall::kSeek : PlatformCall::kTell)) {
        return kSeekRefused;
    }
    return real.setFilePointer(file, distance, origin);
}

bool ReadFile(FileHandle file, void *buffer, uint32_t count, uint32_t *got)
{
    if (CallFails(PlatformCall::kRead)) {
        // A short read of 100 bytes asks for 50 and still reports success, so the caller has to
        // compare *got with its count; a read of 1 asks for 0. A count of 0 cannot be cut short
        // and is refused instead.
        if (readFailure.load() == ReadFailure::kShort && count > 0) {
            // The read is made, and the end of the file comes early.
            return real.readFile(file, buffer, count / 2, got);
        }
        *got = 0;
        return false;
    }
    return real.readFile(file, buffer, count, got);
}

bool GetFileSize(FileHandle file, uint64_t *size)
{
    if (CallFails(PlatformCall::kFileSize)) {
        return false;
    }
    return real.getFileSize(file, size);
}

MovableBlock GlobalAlloc(uint32_t flags, uint32_t bytes)
{
    if (CallFails(PlatformCall::kBlockAllocate)) {
        return nullptr;
    }
    MovableBlock block = real.globalAlloc(flags, bytes);
    if (block != nullptr) {
        std::lock_guard<std::mutex> hold(blocksGuard);
        // Keeps the size asked for; a block of size 0 is entered too.
        Blocks()[block] = bytes;
    }
    return block;
}

void *GlobalLock(MovableBlock block)
{
    if (CallFails(PlatformCall::kBlockLock)) {
        return nullptr;
    }
    return real.globalLock(block);
}

MovableBlock GlobalFree(MovableBlock block)
{
    {
        std::lock_guard<std::mutex> hold(blocksGuard);
        // The entry goes before the block does: once freed, the address may be handed out again,
        // and a late erase would drop the new block's entry. The lock count also has to be read
        // while the block still exists, and is asked only for blocks found in the map.
        if (Blocks().erase(block) != 0 && BlockLockCount(block) != 0) {
            ++lockedBlocksFreed;
        }
    }
    return real.globalFree(block);
}

int MultiByteToWideChar(uint32_t codePage, const char *bytes, int count, WideChar *wide,
                        int capacity)
{
    if (CallFails(PlatformCall::kConvert)) {
        return 0;
    }
    return real.multiByteToWideChar(codePage, bytes, count, wide, capacity);
}

void *HeapAlloc(size_t bytes)
{
    if (CallFails(PlatformCall::kAllocate)) {
        return nullptr;
    }
    void *memory = real.heapAlloc(bytes);
    if (memory != nullptr) {
        ++storageInUse;
    }
    return memory;
}

void HeapFree(void *memory)
{
    --storageInUse;
    real.heapFree(memory);
}

void EnterLock(SystemLock *lock)
{
    real.enterLock(lock);
    // Raised after entering and lowered before leaving, so a thread still waiting is not counted.
    // A holder that enters again counts once more.
    ++lockHolders;
}

void LeaveLock(SystemLock *lock)
{
    --lockHolders;
    real.leaveLock(lock);
}

// In place before main, and before any test takes anything.
struct Installer {
    // Entries not set here stay the platform's own. Unlocking needs no counting, as LocksOnBlocks
    // reads the lock counts from the blocks themselves.
    Installer()
    {
        systemCalls.createFile = CreateFile;
        systemCalls.createFileW = CreateFileW;
        systemCalls.closeHandle = CloseHandle;
        systemCalls.setFilePointer = SetFilePointer;
        systemCalls.readFile = ReadFile;
        systemCalls.getFileSize = GetFileSize;
        systemCalls.globalAlloc = GlobalAlloc;
        systemCalls.globalLock = GlobalLock;
        systemCalls.globalFree = GlobalFree;
        systemCalls.multiByteToWideChar = MultiByteToWideChar;
        systemCalls.heapAlloc = HeapAlloc;
        systemCalls.heapFree = HeapFree;
        systemCalls.enterLock = EnterLock;
        systemCalls.leaveLock = LeaveLock;
    }
} installer;

} // namespace

void FailPlatformCall(uint32_t ordinal, uint32_t kinds, ReadFailure failure)
{
    // Disarmed first and armed last, so that a call on another thread during the reset is not
    // matched against the old ordinal. The refused kinds and the answer for failed opens stay as
    // they were.
    failingCall = 0;
    callsMade = 0;
    failedCall = 0;
    countedKinds = kinds;
    readFailure = failure;
    failingCall = ordinal;
}

void AnswerFailedOpensWith(OpenFailure answer)
{
    failedOpen = answer == OpenFailure::kNullHandle ? kNullHandle : kNoFile;
}

void RefusePlatformCalls(uint32_t kinds)
{
    // Replaces the whole mask rather than adding to it.
    refusedKinds = kinds;
}

uint32_t PlatformCallsMade()
{
    return callsMade.load();
}

PlatformCall FailedPlatformCall()
{
    // CallFails stores the bit of a single kind, and the reset stores 0, so the value is always
    // one of the enumerators.
    return static_cast<PlatformCall>(failedCall.load());
}

const char *PlatformCallName(PlatformCall call)
{
    switch (call) {
    case PlatformCall::kNone:
        return "none";
    case PlatformCall::kOpen:
        return "open";
    case PlatformCall::kSeek:
        return "seek";
    case PlatformCall::kTell:
        return "tell";
    case PlatformCall::kRead:
        return "read";
    case PlatformCall::kAllocate:
        return "storage";
    case PlatformCall::kBlockAllocate:
        return "block allocation";
    case PlatformCall::kBlockLock:
        return "block lock";
    case PlatformCall::kFileSize:
        return "file size";
    case PlatformCall::kConvert:
        return "wide conversion";
    }
    // Reached by a value that is no single kind, such as two bits combined.
    return "?";
}

int32_t StorageInUse()
{
    return storageInUse.load();
}

int32_t FilesOpen()
{
    return filesOpen.load();
}

int32_t RefusedCloses()
{
    return refusedCloses.load();
}

int32_t BlocksInUse()
{
    std::lock_guard<std::mutex> hold(blocksGuard);
    return static_cast<int32_t>(Blocks().size());
}

uint32_t LocksOnBlocks()
{
    std::lock_guard<std::mutex> hold(blocksGuard);
    uint32_t locks = 0;
    for (const auto &block : Blocks()) {
        // Two blocks locked twice and once give 3.
        locks += BlockLockCount(block.first);
    }
    return locks;
}

int32_t LockHolders()
{
    return lockHolders.load();
}

int32_t LockedBlocksFreed()
{
    return lockedBlocksFreed.load();
}

uint32_t BlockBytes(MovableBlock block)
{
    std::lock_guard<std::mutex> hold(blocksGuard);
    auto found = Blocks().find(block);
    // 0 also comes back for a block in use that was allocated with size 0; BlockInUse tells the
    // two apart.
    return found != Blocks().end() ? found->second : 0;
}

bool BlockInUse(MovableBlock block)
{
    std::lock_guard<std::mutex> hold(blocksGuard);
    return Blocks().count(block) != 0;
}

void FreeHandedBlock(MovableBlock block)
{
    // Calling the platform's entry directly would leave the block in the map, and later lock sums
    // would read freed memory.
    systemCalls.globalFree(block);
}
