// Soak: many requests from 8 threads over good archives (two of them in
// turn, so the directory is reloaded again and again), a damaged one, a
// missing one, and one that a ninth thread keeps deleting and replacing by
// another version with the same directory and other member bytes. Every
// answer is compared with the answers the same request got on one thread
// before the run (for the replaced archive: with either version, or with
// the file missing). The process's handle count and committed memory are
// taken after a warm-up and at the end, with the cache holding the same
// archive both times.
//
// Lock waits are measured from outside: every archive request's start and
// end are kept, and a request's wait is its time less the fastest time of
// the same request on one thread. A wait is explained when other archive
// requests ran, overlapping it, for at least as long; an unexplained wait
// (the lock held by nobody at work) is counted and reported.
//
//   wine soak.exe [REQUESTS]     (default 1000000; from the build's bin folder)
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_damage.h"
#include "host.h"
#include "requests.h"

namespace
{

enum Kind { kSupported, kListing, kLookup, kFetch, kKinds };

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
LARGE_INTEGER frequency;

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
                               argument % 2 ? 0x80 : 0);
        return {lookup.result, lookup.result == 0 ? Hash(&lookup.record, sizeof lookup.record) : 0};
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
double fastest[5][kKinds]; // milliseconds on one thread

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

struct Timed {
    int64_t start;
    int64_t end;
    uint8_t target;
    uint8_t kind;
};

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
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        Answer answer = Ask(targets[target], kind, argument);
        QueryPerformanceCounter(&end);
        if (kind != kSupported) {
            worker->times.push_back({start.QuadPart, end.QuadPart, static_cast<uint8_t>(target),
                                     static_cast<uint8_t>(kind)});
        }
        if (!Allowed(target, kind, argument, answer)) {
            if (worker->mismatches++ == 0) {
                worker->firstMismatch = targets[target].path + ", request " + std::to_string(kind) +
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

struct Usage {
    DWORD handles;
    SIZE_T privateBytes;
    SIZE_T liveHeapBytes; // blocks in use in every heap of the process
};

// The bytes of every block in use in every heap of the process (movable
// blocks, the plug-in's working storage and the C runtime's heap included).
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
    // The same archive in the cache at both measurements.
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

// Runs `total` requests over 8 threads (with the replacing thread beside
// them); returns the mismatches and fills `times`.
uint32_t RunThreads(uint32_t total, uint64_t seed, std::vector<Timed> *times, std::string *first)
{
    // The workers' timings keep their room from run to run, so that the
    // soak's own memory does not grow between the two measurements.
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

double Ms(int64_t ticks)
{
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t total = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 1000000;
    QueryPerformanceFrequency(&frequency);
    std::string error;
    if (!LoadPlugin(&plugin, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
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
                fastest[t][kind] = 1e9;
                for (size_t argument = 0; argument < kArguments; ++argument) {
                    for (int cached = 0; cached < 2; ++cached) {
                        if (!cached) {
                            Ask(targets[(t + 1) % 2], kListing, 0);
                        }
                        LARGE_INTEGER start, end;
                        QueryPerformanceCounter(&start);
                        Answer answer = Ask(targets[t], static_cast<Kind>(kind), argument);
                        QueryPerformanceCounter(&end);
                        fastest[t][kind] =
                            std::min(fastest[t][kind], Ms(end.QuadPart - start.QuadPart));
                        Allow(t, static_cast<Kind>(kind), argument, answer);
                    }
                }
            }
        }
    }
    // The replaced archive missing between the signature test and the load.
    for (size_t argument = 0; argument < kArguments; ++argument) {
        Allow(4, kListing, argument, {6, Hash(nullptr, 0)});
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
        worker.times.assign(total / 8, Timed{});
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

    // Waits: sort by start; for each request, the archive requests that
    // overlapped it and how long they ran inside its span.
    std::sort(times.begin(), times.end(),
              [](const Timed &a, const Timed &b) { return a.start < b.start; });
    int64_t longest = 0;
    for (const Timed &t : times) {
        longest = std::max(longest, t.end - t.start);
    }
    uint32_t unexplained = 0;
    double worstWait = 0;
    double worstRequest = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        const Timed &r = times[i];
        double took = Ms(r.end - r.start);
        worstRequest = std::max(worstRequest, took);
        double wait = took - fastest[r.target][r.kind];
        worstWait = std::max(worstWait, wait);
        double others = 0;
        for (size_t j = i; j-- > 0 && times[j].start >= r.start - longest;) {
            if (times[j].end > r.start) {
                others += Ms(std::min(times[j].end, r.end) - r.start);
            }
        }
        for (size_t j = i + 1; j < times.size() && times[j].start < r.end; ++j) {
            others += Ms(std::min(times[j].end, r.end) - times[j].start);
        }
        // 1 ms of slack for the scheduler of a machine shared with others.
        if (wait > others + 1.0) {
            ++unexplained;
        }
    }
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
    printf("slowest archive request: %.2f ms; longest estimated lock wait: %.2f ms\n", worstRequest,
           worstWait);
    printf("waits not explained by overlapping requests: %u of %u\n", unexplained,
           static_cast<unsigned>(times.size()));
    UnloadPlugin(&plugin);
    // Memory: no block may stay in use; committed pages are shown but may
    // still grow a few pages while the heaps settle. Waits: the estimate
    // cannot tell a thread that waited on the lock from one that the system
    // simply did not run, so a handful (ten, and a few in 100,000) are taken
    // as the scheduler's; a lock held idle would leave thousands.
    bool ok = mismatches == 0 && before.handles == after.handles &&
              middle.handles == after.handles && before.liveHeapBytes == middle.liveHeapBytes &&
              middle.liveHeapBytes == after.liveHeapBytes &&
              unexplained <= times.size() / 100000 + 10;
    printf("%s\n", ok ? "soak passed" : "SOAK FAILED");
    return ok ? 0 : 1;
}
