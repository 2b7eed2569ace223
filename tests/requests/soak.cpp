// Soak: many requests from 8 threads over good archives (two of them in
// turn, so the directory is reloaded again and again), a damaged one, a
// missing one, and one that a ninth thread keeps deleting and replacing by
// another version with the same directory and other member bytes. Every
// answer is compared with the answers the same request got on one thread
// before the run (for the replaced archive: with either version, or with
// the file missing). The process's handle count and the bytes of blocks in
// use in its heaps are taken after a warm-up, half-way and at the end, with
// the cache holding the same archive each time.
//
// The module's request code is linked into this program, and timing entries
// stand in front of the lock calls of its system-call table, so that every
// archive request records when it asked for the cache lock, when it got it
// and when it gave it back. The lock's verdict rests on those times alone.
//
//   wine soak.exe [REQUESTS [WARM-UP]]   (default 1000000, and a twentieth)
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_damage.h"
#include "directory_cache.h"
#include "exports.h"
#include "host.h"
#include "host_flags.h"
#include "lead_bytes.h"
#include "requests.h"
#include "result_codes.h"
#include "system_calls.h"

namespace
{

enum Kind { kSupported, kListing, kLookup, kFetch, kKinds };

const char *const kKindNames[kKinds] = {"IsSupported", "GetArchiveInfo", "GetFileInfo", "GetFile"};

// ---------------------------------------------------------------- times

LARGE_INTEGER frequency;

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Ms(int64_t ticks)
{
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// One request of a worker, with its use of the cache lock. The times are
// taken inside the timing entries, while the request runs: `acquired` after
// the system's enter returned and `released` before its leave is called, so
// that the holds measured lie within the real ones and two of them can never
// seem to overlap while the lock works.
struct Timed {
    int64_t call;     // it asked for the cache lock
    int64_t acquired; // it had the lock
    int64_t released; // it gave the lock back
    int8_t code;      // its answer
    uint8_t target;
    uint8_t kind;
    uint8_t takes;    // times it entered the lock
    uint8_t releases; // times it left it
};

// The request that the calling thread is making, if a worker's.
thread_local Timed *timedRequest;

void TimedEnterLock(SystemLock *lock)
{
    Timed *request = timedRequest;
    int64_t call = Ticks();
    kPlatformSystemCalls.enterLock(lock);
    int64_t acquired = Ticks();
    if (request != nullptr && request->takes++ == 0) {
        request->call = call;
        request->acquired = acquired;
    }
}

void TimedLeaveLock(SystemLock *lock)
{
    Timed *request = timedRequest;
    if (request != nullptr && request->releases++ == 0) {
        request->released = Ticks();
    }
    kPlatformSystemCalls.leaveLock(lock);
}

// ---------------------------------------------------------------- the module

// The module's own exports, linked in; the entries in front of the lock are
// in place before the lock is created.
Plugin LinkedModule()
{
    systemCalls.enterLock = TimedEnterLock;
    systemCalls.leaveLock = TimedLeaveLock;
    // What the module's entry point does on process attach.
    LoadSystemLeadBytes();
    CacheAttach();
    Plugin module = {};
    module.getPluginInfo = GetPluginInfo;
    module.isSupported = IsSupported;
    module.getArchiveInfo = GetArchiveInfo;
    module.getFileInfo = GetFileInfo;
    // The host's progress type for the system's generic one: never called.
    module.getFile = reinterpret_cast<GetFileFn>(reinterpret_cast<void (*)()>(GetFile));
    return module;
}

// ---------------------------------------------------------------- answers

struct Answer {
    int code;
    uint64_t hash;
};

uint64_t Hash(const void *data, size_t size, uint64_t hash = 1469598103934665603ull)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

struct Target {
    std::string path;
    std::vector<std::string> names;
    std::vector<uint32_t> positions;
};

Plugin plugin;
std::vector<Target> targets; // 0, 1: good; 2: damaged; 3: missing; 4: replaced

Answer Ask(const Target &target, Kind kind, size_t argument)
{
    std::string path = target.path;
    switch (kind) {
    case kSupported:
        return {plugin.isSupported(&path[0], 0), 0};
    case kListing: {
        Listing listing = ListArchive(plugin, target.path);
        uint64_t hash = Hash(listing.records.data(), listing.records.size() * sizeof(fileInfo));
        return {listing.result, hash};
    }
    case kLookup: {
        Lookup lookup = LookUp(plugin, target.path, target.names[argument % target.names.size()],
                               argument % 2 ? kIgnoreCase : 0);
        return {lookup.result,
                lookup.result == kOk ? Hash(&lookup.record, sizeof lookup.record) : 0};
    }
    case kFetch: {
        Extraction got =
            Extract(plugin, target.path, target.positions[argument % target.positions.size()]);
        return {got.result, Hash(got.bytes.data(), got.bytes.size())};
    }
    default:
        return {-100, 0};
    }
}

// The answers each (target, kind, argument) may get.
constexpr size_t kArguments = 16;
std::vector<Answer> allowed[5][kKinds][kArguments];

void Allow(size_t target, Kind kind, size_t argument, Answer answer)
{
    for (const Answer &each : allowed[target][kind][argument]) {
        if (each.code == answer.code && each.hash == answer.hash) {
            return;
        }
    }
    allowed[target][kind][argument].push_back(answer);
}

bool Allowed(size_t target, Kind kind, size_t argument, Answer answer)
{
    for (const Answer &each : allowed[target][kind][argument]) {
        if (each.code == answer.code && each.hash == answer.hash) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the run

struct Worker {
    uint64_t seed;
    uint32_t requests;
    uint32_t mismatches;
    std::vector<Timed> times;
    std::string firstMismatch;
};

volatile LONG stopReplacing;
Worker workers[8];

DWORD WINAPI Work(void *context)
{
    Worker *worker = static_cast<Worker *>(context);
    model::Random random = {worker->seed};
    for (uint32_t i = 0; i < worker->requests; ++i) {
        size_t target = random.Below(5);
        Kind kind = static_cast<Kind>(random.Below(kKinds));
        size_t argument = random.Below(kArguments);
        // The room was made before the run: the record stays where it is.
        worker->times.push_back({});
        Timed *request = &worker->times.back();
        request->target = static_cast<uint8_t>(target);
        request->kind = static_cast<uint8_t>(kind);
        timedRequest = request;
        Answer answer = Ask(targets[target], kind, argument);
        timedRequest = nullptr;
        request->code = static_cast<int8_t>(answer.code);
        if (!Allowed(target, kind, argument, answer)) {
            if (worker->mismatches++ == 0) {
                worker->firstMismatch = targets[target].path + ", " + kKindNames[kind] +
                                        ", argument " + std::to_string(argument) + ": code " +
                                        std::to_string(answer.code);
            }
        }
    }
    return 0;
}

model::Bytes version[2];

bool Replace(const std::string &path, const model::Bytes &bytes)
{
    std::string temporary = path + ".new";
    HANDLE file =
        CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

DWORD WINAPI ReplaceAgainAndAgain(void *)
{
    uint32_t round = 0;
    while (!stopReplacing) {
        ++round;
        if (round % 3 == 0) {
            DeleteFileA(targets[4].path.c_str());
        } else {
            Replace(targets[4].path, version[round % 2]);
        }
        Sleep(1);
    }
    Replace(targets[4].path, version[0]);
    return 0;
}

// Runs `total` requests over 8 threads (with the replacing thread beside
// them); returns the mismatches and adds every request's times to `times`.
uint32_t RunThreads(uint32_t total, uint64_t seed, std::vector<Timed> *times, std::string *first)
{
    HANDLE threads[9];
    stopReplacing = 0;
    for (int i = 0; i < 8; ++i) {
        workers[i].seed = seed + i;
        workers[i].requests = total / 8;
        workers[i].mismatches = 0;
        workers[i].firstMismatch.clear();
        workers[i].times.clear();
        threads[i] = CreateThread(nullptr, 0, Work, &workers[i], 0, nullptr);
    }
    threads[8] = CreateThread(nullptr, 0, ReplaceAgainAndAgain, nullptr, 0, nullptr);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    InterlockedExchange(&stopReplacing, 1);
    WaitForSingleObject(threads[8], INFINITE);
    uint32_t mismatches = 0;
    for (int i = 0; i < 9; ++i) {
        CloseHandle(threads[i]);
    }
    for (Worker &worker : workers) {
        mismatches += worker.mismatches;
        if (first->empty()) {
            *first = worker.firstMismatch;
        }
        times->insert(times->end(), worker.times.begin(), worker.times.end());
    }
    return mismatches;
}

// ---------------------------------------------------------------- usage

struct Usage {
    DWORD handles;
    SIZE_T privateBytes;
    SIZE_T liveHeapBytes; // blocks in use in every heap of the process
};

// The bytes of every block in use in every heap of the process (movable
// blocks, the module's working storage and the C runtime's heap included).
// Committed pages can grow a little while the heaps settle into the sizes a
// run uses; a leak shows here, as blocks that stay in use.
SIZE_T LiveHeapBytes()
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    SIZE_T live = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                live += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return live;
}

Usage UsageNow()
{
    // The same archive in the cache at every measurement.
    Ask(targets[0], kListing, 0);
    Usage usage = {0, 0, LiveHeapBytes()};
    GetProcessHandleCount(GetCurrentProcess(), &usage.handles);
    if (usage.handles == 0) {
        // Wine does not count them for us: probe every handle value in turn.
        for (uintptr_t value = 4; value < 0x10000; value += 4) {
            DWORD flags;
            if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
                ++usage.handles;
            }
        }
    }
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(),
                         reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof counters);
    // Wine leaves PrivateUsage empty; the commit charge is in PagefileUsage.
    usage.privateBytes =
        counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    return usage;
}

// ---------------------------------------------------------------- the lock's verdict

// A stretch of a wait between two holders is the lock passing: the
// holder's leave, the wake-up of a waiting thread and its return from the
// enter, plus whatever the scheduler takes from either of them. A thread
// woken from a wait gets a processor within milliseconds (at most 36 ms in
// the runs made while writing this, on a shared machine); a running one can
// lose it for a time slice or more (holds of 120 ms on two processors that
// two busy loops shared with the soak). A second between two holders is no
// hand-over: the lock was held by something that did not take it through
// the table, or it stayed free while requests waited for it.
constexpr double kLongestHandOverMs = 1000;

struct LockFigures {
    uint32_t holds;
    uint32_t heldOtherwise; // requests whose use of the lock broke the rule for their kind
    uint32_t overlapping;   // holds that began before the hold before them ended
    uint32_t holdsOfKind[kKinds];
    int64_t heldByKind[kKinds];
    int64_t longestHold[kKinds];
    uint32_t waited; // requests that found the lock held, or lost it to another
    int64_t longestWait;
    int64_t behindHolds;     // time of the waits spent while another request held the lock
    int64_t betweenHolders;  // the rest: the lock passing from one holder to the next
    int64_t longestHandOver; // the longest stretch of a wait between two holders
    uint32_t longHandOvers;  // stretches longer than kLongestHandOverMs
};

// Which requests must hold the lock: every lookup and fetch (their flags are
// always accepted here), and every listing that passed the signature test,
// which is each one that answers anything but "not supported". IsSupported
// never takes it. Every take is given back before the request returns.
bool UsedTheLockAsItMust(const Timed &request)
{
    if (request.releases != request.takes) {
        return false;
    }
    switch (request.kind) {
    case kSupported:
        return request.takes == 0;
    case kListing:
        return request.takes == 1 || (request.takes == 0 && request.code == kNotSupported);
    default:
        return request.takes == 1;
    }
}

// The verdict rests on the lock's own times. With the holds in the order in
// which the lock was taken, each must begin after the one before it ended.
// A request's wait, from asking for the lock to having it, is then cut into
// the stretches during which another request held the lock, and the
// stretches between two holders; no stretch between holders may be longer
// than a hand-over takes.
LockFigures JudgeLock(std::vector<Timed> *times)
{
    LockFigures figures = {};
    std::vector<Timed> &holds = *times;
    for (const Timed &request : holds) {
        if (!UsedTheLockAsItMust(request)) {
            ++figures.heldOtherwise;
        }
    }
    holds.erase(std::remove_if(holds.begin(), holds.end(),
                               [](const Timed &t) { return t.takes != 1 || t.releases != 1; }),
                holds.end());
    std::sort(holds.begin(), holds.end(),
              [](const Timed &a, const Timed &b) { return a.acquired < b.acquired; });
    figures.holds = static_cast<uint32_t>(holds.size());
    for (size_t k = 0; k < holds.size(); ++k) {
        const Timed &hold = holds[k];
        int64_t held = hold.released - hold.acquired;
        ++figures.holdsOfKind[hold.kind];
        figures.heldByKind[hold.kind] += held;
        figures.longestHold[hold.kind] = std::max(figures.longestHold[hold.kind], held);
        if (k > 0 && hold.acquired < holds[k - 1].released) {
            ++figures.overlapping;
        }
    }
    if (figures.overlapping > 0) {
        return figures; // the lock did not exclude: waits cannot be cut into holds
    }
    for (size_t k = 0; k < holds.size(); ++k) {
        const Timed &request = holds[k];
        // The holds that overlapped the wait: those before this one that
        // ended after the request asked. Ends rise with starts, since no two
        // holds overlap.
        size_t first = k;
        while (first > 0 && holds[first - 1].released > request.call) {
            --first;
        }
        int64_t wait = request.acquired - request.call;
        figures.longestWait = std::max(figures.longestWait, wait);
        if (first < k) {
            ++figures.waited;
        }
        // Walk the wait from the asking on: a stretch between holders up to
        // each hold's start, then the hold itself.
        int64_t at = request.call;
        for (size_t j = first; j <= k; ++j) {
            int64_t between = holds[j].acquired - at;
            if (between > 0) {
                figures.betweenHolders += between;
                figures.longestHandOver = std::max(figures.longestHandOver, between);
                if (Ms(between) > kLongestHandOverMs) {
                    ++figures.longHandOvers;
                }
            }
            if (j == k) {
                break;
            }
            int64_t from = std::max(at, holds[j].acquired);
            figures.behindHolds += holds[j].released - from;
            at = holds[j].released;
        }
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t total = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 1000000;
    QueryPerformanceFrequency(&frequency);
    plugin = LinkedModule();
    model::CodePage page =
        GetACP() == 932 ? model::ShiftJisCodePage() : model::SingleByteCodePage();
    // Two good archives with records, a damaged one, a missing one, and the
    // replaced one: its second version has every leaf's bytes inverted.
    std::vector<model::Tree> trees;
    for (uint64_t seed = 40; trees.size() < 3; ++seed) {
        model::Tree tree = model::DrawTree(seed);
        if (model::ExpectedRecords(tree, page).size() >= 4) {
            trees.push_back(tree);
        }
    }
    model::Tree second = trees[2];
    for (model::Node &node : second.nodes) {
        for (unsigned char &byte : node.data) {
            byte ^= 0xFF;
        }
        if (!node.archive && node.data.size() >= 4 && node.data[0] == 'L' && node.data[1] == 'I' &&
            node.data[2] == 'B' && node.data[3] == 0) {
            node.data[3] = 1;
        }
    }
    model::WriteTree(&second, 16);
    version[0] = trees[2].file;
    version[1] = second.file;
    model::Damaged damaged = model::DamageTree(41, model::Damage::kTruncated, page);
    targets = {{WriteScratchFile("good-a.lib", trees[0].file), {}, {}},
               {WriteScratchFile("good-b.lib", trees[1].file), {}, {}},
               {WriteScratchFile("damaged.lib", damaged.file), {}, {}},
               {ScratchFolder() + "missing.lib", {}, {}},
               {WriteScratchFile("replaced.lib", version[0]), {}, {}}};
    size_t sources[5] = {0, 1, 2, 2, 2};
    for (size_t t = 0; t < 5; ++t) {
        std::vector<model::Record> records = model::ExpectedRecords(trees[sources[t]], page);
        for (const std::string &name : model::QueryNames(records)) {
            targets[t].names.push_back(name);
        }
        for (const model::Record &record : records) {
            targets[t].positions.push_back(record.position);
        }
        targets[t].positions.push_back(1);
    }
    // The single-threaded answers: each request asked alone, with the
    // directory loaded anew before it and with it cached, and for the
    // replaced archive under each version and with the file missing.
    for (int state = 0; state < 3; ++state) {
        if (state == 1) {
            Replace(targets[4].path, version[1]);
        } else if (state == 2) {
            DeleteFileA(targets[4].path.c_str());
        }
        for (size_t t = 0; t < 5; ++t) {
            if (state > 0 && t != 4) {
                continue;
            }
            for (int kind = 0; kind < kKinds; ++kind) {
                for (size_t argument = 0; argument < kArguments; ++argument) {
                    for (int cached = 0; cached < 2; ++cached) {
                        if (!cached) {
                            Ask(targets[(t + 1) % 2], kListing, 0);
                        }
                        Allow(t, static_cast<Kind>(kind), argument,
                              Ask(targets[t], static_cast<Kind>(kind), argument));
                    }
                }
            }
        }
    }
    // The replaced archive missing between the signature test and the load.
    for (size_t argument = 0; argument < kArguments; ++argument) {
        Allow(4, kListing, argument, {kArchiveUnreadable, Hash(nullptr, 0)});
    }
    Replace(targets[4].path, version[0]);

    std::vector<Timed> times;
    std::string first;
    // The heaps settle over the first requests (blocks of every size the run
    // uses, taken and given back); only growth after that is a leak.
    uint32_t warmUp = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : total / 20;
    // Room for every timing, written through once, so that pages the
    // timings touch later do not show up as growth of committed memory.
    for (Worker &worker : workers) {
        worker.times.assign(std::max(total, warmUp) / 8 + 1, Timed{});
        worker.times.clear();
    }
    uint32_t mismatches = RunThreads(warmUp, 1000, &times, &first);
    // The timings of the run are the soak's own memory: taken before the
    // first measurement so that they do not count as growth.
    times.assign(total + 8, Timed{});
    times.clear();
    // Three measurements: after the warm-up, half-way and at the end. Heap
    // pages first used by the run itself may show up once; a leak would
    // grow with the requests and show up in both halves.
    Usage before = UsageNow();
    mismatches += RunThreads(total / 2, 2000, &times, &first);
    Usage middle = UsageNow();
    mismatches += RunThreads(total - total / 2, 3000, &times, &first);
    Usage after = UsageNow();
    CacheDetach();

    LockFigures lock = JudgeLock(&times);
    printf("requests: %u after a warm-up of %u, 8 threads and one replacing\n", total, warmUp);
    printf("mismatched answers: %u%s%s\n", mismatches,
           first.empty() ? "" : ", first: ", first.c_str());
    printf("handles: %lu after warm-up, %lu half-way, %lu at the end\n", before.handles,
           middle.handles, after.handles);
    printf("committed bytes: %lu after warm-up, %lu half-way, %lu at the end\n",
           static_cast<unsigned long>(before.privateBytes),
           static_cast<unsigned long>(middle.privateBytes),
           static_cast<unsigned long>(after.privateBytes));
    printf("live heap bytes: %lu after warm-up, %lu half-way, %lu at the end\n",
           static_cast<unsigned long>(before.liveHeapBytes),
           static_cast<unsigned long>(middle.liveHeapBytes),
           static_cast<unsigned long>(after.liveHeapBytes));
    printf("cache lock: %u holds, each by one request that took it once and gave it back "
           "before returning; %u requests used it otherwise\n",
           lock.holds, lock.heldOtherwise);
    printf("holds overlapping the one before: %u\n", lock.overlapping);
    for (int kind = kListing; kind < kKinds; ++kind) {
        uint32_t count = lock.holdsOfKind[kind];
        printf("  held by %-14s %7u times, %.3f ms on average, longest %.3f ms\n", kKindNames[kind],
               count, count > 0 ? Ms(lock.heldByKind[kind]) / count : 0.0,
               Ms(lock.longestHold[kind]));
    }
    if (lock.overlapping > 0) {
        printf("waits: not judged, the lock did not keep the requests apart\n");
    } else {
        int64_t waited = lock.behindHolds + lock.betweenHolders;
        printf("waits: %u requests found the lock held, the longest for %.3f ms; of all the time "
               "waited, %.1f %% lay behind other requests' holds and %.1f %% between two "
               "holders\n",
               lock.waited, Ms(lock.longestWait),
               waited > 0 ? 100.0 * static_cast<double>(lock.behindHolds) / waited : 0.0,
               waited > 0 ? 100.0 * static_cast<double>(lock.betweenHolders) / waited : 0.0);
        printf("longest stretch of a wait between two holders: %.3f ms (at most %.0f ms); %u "
               "longer\n",
               Ms(lock.longestHandOver), kLongestHandOverMs, lock.longHandOvers);
    }
    bool ok = mismatches == 0 && before.handles == after.handles &&
              middle.handles == after.handles && before.liveHeapBytes == middle.liveHeapBytes &&
              middle.liveHeapBytes == after.liveHeapBytes && lock.heldOtherwise == 0 &&
              lock.overlapping == 0 && lock.longHandOvers == 0;
    printf("%s\n", ok ? "soak passed" : "SOAK FAILED");
    return ok ? 0 : 1;
}
