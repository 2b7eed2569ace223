// How fast VONDU.SPI answers a viewer, measured against the least work that
// the same answers take: every figure is the median of repeated runs, taken
// beside its floor on the same file in the same run. The archives are built
// here, in a scratch folder beside the program, and removed afterwards.
//
//   vondu_bench                 prints the whole table
//   vondu_bench --quick         fewer repetitions, for a first look
//   vondu_bench --only ROWS     only the rows named (cold, warm, getfile,
//                               percall, memory); may be given again
//   vondu_bench --memory PATH
//                          (internal) loads PATH's directory in a fresh
//                          process and prints the peak working set it took
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_archives.h"
#include "directory_reads.h"
#include "file_info.h"
#include "host.h"
#include "host_flags.h"
#include "lib_writer.h"
#include "member_lookup.h"
#include "member_tables.h"
#include "result_codes.h"

namespace
{

using libwriter::Bytes;

// ---------------------------------------------------------------- timing

double Now()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ---------------------------------------------------------------- archives

using bencharchives::FlatArchive;
using bencharchives::MemberData;
using bencharchives::NestedArchive;
using bencharchives::Numbered;

const uint32_t kMemberSizes[] = {4u << 10, 1u << 20, 64u << 20};

Bytes LargeMembers()
{
    std::vector<libwriter::Member> members;
    for (uint32_t size : kMemberSizes) {
        members.push_back({Numbered("BIG%08u.BMP", size), MemberData(size, size)});
    }
    return libwriter::Pack(members);
}

// ---------------------------------------------------------------- targets

// What the figures are held to: a ratio that a row's figure over its floor
// must not pass. Rows without a target are shown for what they tell.
enum TargetId {
    kNoTarget,
    kColdListingTarget,
    kWarmListingTarget,
    kLargeGetFileTarget,
    kPerCallTarget,
    kRecordMemoryTarget,
};

struct Target {
    TargetId id;
    double ratio;
    const char *note; // shown beside the verdict
};

const Target kTargets[] = {
    {kNoTarget, 0, ""},
    // A cold listing within 1.10 times one read of its directory, the
    // member table and the answer block written once: what hosts see.
    {kColdListingTarget, 1.10, ""},
    // A warm listing within 1.25 times a copy of the records into a new block.
    {kWarmListingTarget, 1.25, ""},
    // Members of 1 MiB and more within 1.10 times one read into a new block.
    {kLargeGetFileTarget, 1.10, ""},
    // A call at the largest n within 1.5 times the same call at n = 1,000.
    {kPerCallTarget, 1.5, ""},
    // The cache's memory per record at most 64 bytes: the ratio is taken
    // against 64 bytes itself.
    {kRecordMemoryTarget, 1.0, "(<= 64 B)"},
};

const Target &TargetOf(TargetId id)
{
    for (const Target &target : kTargets) {
        if (target.id == id) {
            return target;
        }
    }
    return kTargets[0];
}

// ---------------------------------------------------------------- state

// A listed record's fields, without the 428 bytes of each.
struct Listed {
    uint32_t position;
    uint32_t size;
    std::string name;
};

struct Archive {
    std::string label;
    std::string path;
    uint32_t members;
    bool perCall;                            // fetch and look up every member
    std::vector<directoryreads::Span> spans; // what a listing must read of it
    std::vector<Listed> records;             // as listed, for the floor to write
    uint32_t nameBytes;                      // of their names, each with its NUL
};

struct Row {
    std::string what;
    std::string n;
    std::string vondu;
    std::string floor;
    double ratio; // < 0: none
    TargetId target;
    std::string note; // shown beside the verdict, in place of the target's
};

// Everything a run of the benchmark keeps.
struct Bench {
    int repetitions;               // runs behind each median
    std::vector<std::string> only; // the parts of the table asked for; none: all of them
    Plugin plugin;
    std::string evictionArchive;               // a request for it makes the next one cold
    std::vector<Archive> archives;             // the listed archives
    std::string largeArchive;                  // members of 4 KiB, 1 MiB and 64 MiB
    std::map<std::string, double> coldListing; // the median cold listing of each archive, by path
    std::vector<unsigned char> readBuffer;     // the floors' reads, as large as the largest span
    std::vector<Row> rows;                     // the table, in the order measured
};

// ---------------------------------------------------------------- the plug-in

std::vector<fileInfo> List(Bench *bench, const std::string &path)
{
    std::vector<fileInfo> records;
    HLOCAL handle = nullptr;
    std::string buffer = path;
    if (bench->plugin.getArchiveInfo(&buffer[0], 0, 0, &handle) != kOk) {
        return records;
    }
    const fileInfo *listed = static_cast<const fileInfo *>(LocalLock(handle));
    for (size_t i = 0; listed[i].method[0] != 0; ++i) {
        records.push_back(listed[i]);
    }
    LocalUnlock(handle);
    LocalFree(handle);
    return records;
}

std::vector<Listed> ListCompact(Bench *bench, const std::string &path)
{
    std::vector<Listed> records;
    HLOCAL handle = nullptr;
    std::string buffer = path;
    if (bench->plugin.getArchiveInfo(&buffer[0], 0, 0, &handle) != kOk) {
        return records;
    }
    const fileInfo *listed = static_cast<const fileInfo *>(LocalLock(handle));
    for (size_t i = 0; listed[i].method[0] != 0; ++i) {
        records.push_back({static_cast<uint32_t>(listed[i].position),
                           static_cast<uint32_t>(listed[i].filesize), listed[i].filename});
    }
    LocalUnlock(handle);
    LocalFree(handle);
    return records;
}

// Makes the next request for any other archive a cold one.
void Evict(Bench *bench)
{
    fileInfo record;
    char name[] = "NONE";
    bench->plugin.getFileInfo(&bench->evictionArchive[0], 0, name, 0, &record);
}

// ---------------------------------------------------------------- floors

HANDLE OpenForReading(const std::string &path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_RANDOM_ACCESS, nullptr);
}

// The signature test's open, 4-byte read and close.
void TestSignature(const std::string &path)
{
    HANDLE file = OpenForReading(path);
    uint32_t signature = 0;
    DWORD got = 0;
    ReadFile(file, &signature, sizeof signature, &got, nullptr);
    CloseHandle(file);
}

// What a cold listing cannot avoid: the signature test, then the load's
// open, one read of each span of the directory (directory_reads.h: every
// header, entry and 16-byte look at an item, once) into a buffer taken
// before, the close, the member table that later lookups need (a movable
// block of 12 bytes a member and the names, each written once), and the
// answer, a zero-filled movable block of (n + 1) × 428 bytes with each
// record written into it once. The caller frees both blocks outside the
// time, as the host's free of the answer and the next load's of the table
// are.
struct FloorBlocks {
    HGLOBAL answer;
    HGLOBAL table;
};

void FreeFloor(FloorBlocks blocks)
{
    GlobalFree(blocks.answer);
    GlobalFree(blocks.table);
}

FloorBlocks ColdListingFloor(const Archive &archive, unsigned char *buffer)
{
    TestSignature(archive.path);
    HANDLE file = OpenForReading(archive.path);
    for (const directoryreads::Span &span : archive.spans) {
        SetFilePointer(file, static_cast<LONG>(span.start), nullptr, FILE_BEGIN);
        DWORD got = 0;
        ReadFile(file, buffer, span.length, &got, nullptr);
        if (got != span.length) {
            fprintf(stderr, "the floor could not read %s\n", archive.path.c_str());
            exit(1);
        }
    }
    CloseHandle(file);
    size_t n = archive.records.size();
    HGLOBAL table = GlobalAlloc(GMEM_MOVEABLE, 12 * n + archive.nameBytes);
    unsigned char *entries = static_cast<unsigned char *>(GlobalLock(table));
    char *names = reinterpret_cast<char *>(entries + 12 * n);
    uint32_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        const Listed &from = archive.records[i];
        const uint32_t entry[3] = {from.position, from.size, at};
        memcpy(entries + 12 * i, entry, sizeof entry);
        memcpy(names + at, from.name.c_str(), from.name.size() + 1);
        at += static_cast<uint32_t>(from.name.size() + 1);
    }
    GlobalUnlock(table);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (n + 1) * sizeof(fileInfo));
    fileInfo *into = static_cast<fileInfo *>(GlobalLock(block));
    for (size_t i = 0; i < n; ++i) {
        const Listed &from = archive.records[i];
        memcpy(into[i].method, kRecordMethod, sizeof kRecordMethod);
        into[i].position = from.position;
        into[i].compsize = from.size;
        into[i].filesize = from.size;
        memcpy(into[i].filename, from.name.c_str(), from.name.size() + 1);
    }
    GlobalUnlock(block);
    return {block, table};
}

// What a warm listing cannot avoid: the signature test and a copy of the
// records and the end record into a new zero-filled movable block.
HGLOBAL WarmListingFloor(const std::string &path, const std::vector<fileInfo> &records)
{
    TestSignature(path);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (records.size() + 1) * 428);
    void *into = GlobalLock(block);
    memcpy(into, records.data(), records.size() * sizeof(fileInfo));
    GlobalUnlock(block);
    return block;
}

// What an extraction cannot avoid: a block, an open, a seek and one read.
HGLOBAL GetFileFloor(const std::string &path, uint32_t position, uint32_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void *into = GlobalLock(block);
    HANDLE file = OpenForReading(path);
    SetFilePointer(file, static_cast<LONG>(position), nullptr, FILE_BEGIN);
    DWORD got = 0;
    ReadFile(file, into, size, &got, nullptr);
    CloseHandle(file);
    GlobalUnlock(block);
    return block;
}

// ---------------------------------------------------------------- the table

std::string Count(uint32_t n)
{
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(size_t(at), ",");
    }
    return digits;
}

std::string Duration(double seconds)
{
    char text[32];
    if (seconds >= 1) {
        snprintf(text, sizeof text, "%.3f s", seconds);
    } else if (seconds >= 1e-3) {
        snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    } else {
        snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    }
    return text;
}

void AddRow(Bench *bench, const std::string &what, const std::string &n, const std::string &vondu,
            const std::string &floor, double ratio, TargetId target, const std::string &note = "")
{
    bench->rows.push_back({what, n, vondu, floor, ratio, target, note});
}

bool Missed(const Row &row)
{
    const Target &target = TargetOf(row.target);
    return target.ratio > 0 && row.ratio > target.ratio;
}

int MissedTargets(const Bench &bench)
{
    int missed = 0;
    for (const Row &row : bench.rows) {
        missed += Missed(row) ? 1 : 0;
    }
    return missed;
}

void PrintTable(const Bench &bench)
{
    printf("| Measurement | n | Vondu | Floor | Ratio | Target | Met |\n");
    printf("|---|--:|--:|--:|--:|--:|---|\n");
    for (const Row &row : bench.rows) {
        const Target &target = TargetOf(row.target);
        char ratio[32] = "";
        char limit[32] = "";
        const char *met = "";
        if (row.ratio >= 0) {
            snprintf(ratio, sizeof ratio, "%.2f", row.ratio);
        }
        if (target.ratio > 0) {
            snprintf(limit, sizeof limit, "<= %.2f", target.ratio);
            met = Missed(row) ? "**no**" : "yes";
        }
        const char *note = !row.note.empty() ? row.note.c_str() : target.note;
        printf("| %s | %s | %s | %s | %s | %s | %s%s%s |\n", row.what.c_str(), row.n.c_str(),
               row.vondu.c_str(), row.floor.c_str(), ratio, limit, met, note[0] == '\0' ? "" : " ",
               note);
    }
}

// ---------------------------------------------------------------- measurements

void MeasureColdListing(Bench *bench, const Archive &archive)
{
    std::vector<double> vondu;
    std::vector<double> floor;
    for (int run = 0; run < bench->repetitions; ++run) {
        Evict(bench);
        std::string buffer = archive.path;
        HLOCAL handle = nullptr;
        double start = Now();
        int result = bench->plugin.getArchiveInfo(&buffer[0], 0, 0, &handle);
        vondu.push_back(Now() - start);
        if (result != kOk) {
            fprintf(stderr, "cold listing of %s failed with %d\n", archive.path.c_str(), result);
            exit(1);
        }
        LocalFree(handle);

        start = Now();
        FloorBlocks blocks = ColdListingFloor(archive, bench->readBuffer.data());
        floor.push_back(Now() - start);
        FreeFloor(blocks);
    }
    bench->coldListing[archive.path] = Median(vondu);
    AddRow(bench, "cold listing, " + archive.label, Count(archive.members), Duration(Median(vondu)),
           Duration(Median(floor)), Median(vondu) / Median(floor), kColdListingTarget);
}

// The member index, which the first lookup builds (a listing needs none),
// against the cold listing it used to be part of: the same code as inside
// the plug-in, run here over the listed records.
void MeasureIndexBuild(Bench *bench, const Archive &archive, const std::vector<fileInfo> &records)
{
    std::unique_ptr<tables::OwnedTable> table =
        tables::TableOf(records.data(), uint32_t(records.size()));
    std::vector<double> build;
    for (int run = 0; run < bench->repetitions; ++run) {
        MemberIndex index;
        double start = Now();
        bool built = BuildMemberIndex(&index, &table->view);
        build.push_back(Now() - start);
        FreeMemberIndex(&index);
        if (!built) {
            fprintf(stderr, "no index over %s\n", archive.path.c_str());
            exit(1);
        }
    }
    double cold =
        bench->coldListing.count(archive.path) != 0 ? bench->coldListing[archive.path] : 0;
    AddRow(bench, "index build at the first lookup, against the cold listing, " + archive.label,
           Count(archive.members), Duration(Median(build)), cold > 0 ? Duration(cold) : "-",
           cold > 0 ? Median(build) / cold : -1, kNoTarget);
}

void MeasureColdListings(Bench *bench)
{
    for (const Archive &archive : bench->archives) {
        fprintf(stderr, "cold listing: %s\n", archive.path.c_str());
        MeasureColdListing(bench, archive);
    }
    for (const Archive &archive : bench->archives) {
        if (archive.members == 100000) {
            MeasureIndexBuild(bench, archive, List(bench, archive.path));
        }
    }
}

void MeasureWarmListing(Bench *bench, const Archive &archive, const std::vector<fileInfo> &records)
{
    std::vector<double> vondu;
    std::vector<double> floor;
    for (int run = 0; run < bench->repetitions; ++run) {
        std::string buffer = archive.path;
        HLOCAL handle = nullptr;
        double start = Now();
        bench->plugin.getArchiveInfo(&buffer[0], 0, 0, &handle);
        vondu.push_back(Now() - start);
        LocalFree(handle);

        start = Now();
        HGLOBAL block = WarmListingFloor(archive.path, records);
        floor.push_back(Now() - start);
        GlobalFree(block);
    }
    AddRow(bench, "warm listing, " + archive.label, Count(archive.members), Duration(Median(vondu)),
           Duration(Median(floor)), Median(vondu) / Median(floor), kWarmListingTarget);
}

void MeasureWarmListings(Bench *bench)
{
    // A copy of a million records would not fit beside the plug-in's in a
    // 32-bit process.
    for (const Archive &archive : bench->archives) {
        if (archive.members <= 100000) {
            fprintf(stderr, "warm listing: %s\n", archive.path.c_str());
            MeasureWarmListing(bench, archive, List(bench, archive.path));
        }
    }
}

void MeasureLargeGetFiles(Bench *bench)
{
    fprintf(stderr, "GetFile of large members\n");
    const std::string &path = bench->largeArchive;
    for (const fileInfo &record : List(bench, path)) {
        std::vector<double> vondu;
        std::vector<double> floor;
        for (int run = 0; run < bench->repetitions; ++run) {
            std::string buffer = path;
            HLOCAL handle = nullptr;
            double start = Now();
            int result = bench->plugin.getFile(&buffer[0], long(record.position),
                                               reinterpret_cast<char *>(&handle), kOutputToMemory,
                                               nullptr, 0);
            vondu.push_back(Now() - start);
            if (result != kOk) {
                fprintf(stderr, "GetFile of %s failed with %d\n", record.filename, result);
                exit(1);
            }
            LocalFree(handle);

            start = Now();
            HGLOBAL block = GetFileFloor(path, record.position, record.filesize);
            floor.push_back(Now() - start);
            GlobalFree(block);
        }
        uint32_t kib = record.filesize >> 10;
        std::string size = kib >= 1024 ? std::to_string(kib >> 10) + " MiB member"
                                       : std::to_string(kib) + " KiB member";
        AddRow(bench, "GetFile, " + size, "3", Duration(Median(vondu)), Duration(Median(floor)),
               Median(vondu) / Median(floor),
               record.filesize >= (1u << 20) ? kLargeGetFileTarget : kNoTarget);
    }
}

// Time per call over every member, in the order given; the host's frees
// are left out.
double PerGetFile(Bench *bench, const std::string &path, const std::vector<fileInfo> &records,
                  const std::vector<uint32_t> &order)
{
    std::string buffer = path;
    double total = 0;
    for (uint32_t i : order) {
        HLOCAL handle = nullptr;
        double start = Now();
        int result =
            bench->plugin.getFile(&buffer[0], long(records[i].position),
                                  reinterpret_cast<char *>(&handle), kOutputToMemory, nullptr, 0);
        total += Now() - start;
        if (result != kOk) {
            fprintf(stderr, "GetFile of %s failed with %d\n", records[i].filename, result);
            exit(1);
        }
        LocalFree(handle);
    }
    return total / double(order.size());
}

// The names stand in the order they are asked in, so that the host's own
// reads of them are sequential and only the plug-in's work is random. A
// sample repeats the round until it has taken at least 50 ms, so that a
// round of a few hundred microseconds is timed as well as a long one.
double PerGetFileInfo(Bench *bench, const std::string &path, const std::vector<std::string> &names,
                      unsigned flag)
{
    std::string buffer = path;
    std::vector<std::string> asked = names;
    uint64_t calls = 0;
    double start = Now();
    double elapsed = 0;
    do {
        for (std::string &name : asked) {
            fileInfo record;
            if (bench->plugin.getFileInfo(&buffer[0], 0, &name[0], flag, &record) != kOk) {
                fprintf(stderr, "GetFileInfo of %s failed\n", name.c_str());
                exit(1);
            }
        }
        calls += asked.size();
        elapsed = Now() - start;
    } while (elapsed < 0.05);
    return elapsed / double(calls);
}

std::wstring WideText(const std::string &ansi)
{
    std::wstring wide(ansi.size() + 1, L'\0');
    int units = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], int(wide.size()));
    wide.resize(units > 0 ? size_t(units - 1) : 0);
    return wide;
}

// The same by wide name, as hosts built for Unicode ask: each name is
// compared as the wide listing shows it, member by member.
double PerGetFileInfoW(Bench *bench, const std::string &path,
                       const std::vector<std::wstring> &names)
{
    const std::wstring widePath = WideText(path);
    uint64_t calls = 0;
    double start = Now();
    double elapsed = 0;
    do {
        for (const std::wstring &name : names) {
            fileInfoW record;
            if (bench->plugin.getFileInfoW(widePath.c_str(), 0, name.c_str(), 0, &record) != kOk) {
                fprintf(stderr, "GetFileInfoW of a name of %s failed\n", path.c_str());
                exit(1);
            }
        }
        calls += names.size();
        elapsed = Now() - start;
    } while (elapsed < 0.05);
    return elapsed / double(calls);
}

std::string LowerCase(std::string name)
{
    for (char &byte : name) {
        if (byte >= 'A' && byte <= 'Z') {
            byte = char(byte - 'A' + 'a');
        }
    }
    return name;
}

// What a lookup in random order costs in memory alone, whatever its index:
// one 4-byte read from a table of 1.25 n slots and a copy of the record it
// names out of a movable block of n records, after a locked instruction
// such as the one that takes the cache's lock, each lookup waiting for the
// one before as a host's calls do. Far beyond the processor's caches the
// record is a trip to memory, after the slot that names it.
double PerRecordTrip(const std::vector<fileInfo> &records, const std::vector<uint32_t> &order)
{
    uint32_t n = uint32_t(records.size());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, n * sizeof(fileInfo));
    fileInfo *held = static_cast<fileInfo *>(GlobalLock(block));
    memcpy(held, records.data(), n * sizeof(fileInfo));
    std::vector<uint32_t> table(n + n / 4 + 1);
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t slot = uint32_t(uint64_t(order[i]) * 2654435761u % table.size());
        table[slot] = order[i];
        slots.push_back(slot);
    }
    volatile LONG lock = 0;
    uint64_t calls = 0;
    double start = Now();
    double elapsed = 0;
    do {
        uint32_t after = 0; // always 0, but the next read must wait for this copy
        for (uint32_t slot : slots) {
            InterlockedIncrement(&lock);
            fileInfo copy;
            memcpy(&copy, &held[table[slot + after]], sizeof copy);
            // The copy must really be made, as the host's record is.
            asm volatile("" : : "r"(&copy) : "memory");
            after = copy.crc;
        }
        calls += n;
        elapsed = Now() - start;
    } while (elapsed < 0.05);
    GlobalUnlock(block);
    GlobalFree(block);
    return elapsed / double(calls);
}

struct PerCall {
    uint32_t n;
    double getFileInOrder;
    double getFileRandom;
    double getFileInfoInOrder;
    double getFileInfoExact;
    double getFileInfoFolded;
    double getFileInfoWide;
    double recordTrip;
};

// The orders in which every member of one archive is asked for, and the
// figures of the passes so far.
struct PerCallRun {
    const Archive *archive;
    std::vector<fileInfo> records;
    std::vector<uint32_t> inOrder, random;
    std::vector<std::string> inListingOrder, exact, folded;
    std::vector<std::wstring> wide; // a random sample: each wide lookup looks at every member
    std::vector<double> inOrderTimes, randomTimes, namesInOrderTimes, exactTimes, foldedTimes,
        wideTimes, tripTimes;
};

PerCallRun PreparePerCall(Bench *bench, const Archive &archive)
{
    PerCallRun run;
    run.archive = &archive;
    run.records = List(bench, archive.path);
    run.inOrder.resize(run.records.size());
    for (uint32_t i = 0; i < run.inOrder.size(); ++i) {
        run.inOrder[i] = i;
    }
    run.random = run.inOrder;
    std::shuffle(run.random.begin(), run.random.end(), std::mt19937(archive.members));
    for (const fileInfo &record : run.records) {
        run.inListingOrder.push_back(record.filename);
    }
    for (uint32_t i : run.random) {
        run.exact.push_back(run.records[i].filename);
        run.folded.push_back(LowerCase(run.records[i].filename));
        if (run.wide.size() < 1000) {
            run.wide.push_back(WideText(run.records[i].filename));
        }
    }
    return run;
}

// One pass over every member of the archive, each kind of call in turn.
// The listing before it makes the cache hold the archive, outside the time.
void PerCallPass(Bench *bench, PerCallRun *run)
{
    const std::string &path = run->archive->path;
    List(bench, path);
    run->inOrderTimes.push_back(PerGetFile(bench, path, run->records, run->inOrder));
    run->randomTimes.push_back(PerGetFile(bench, path, run->records, run->random));
    run->namesInOrderTimes.push_back(PerGetFileInfo(bench, path, run->inListingOrder, 0));
    run->exactTimes.push_back(PerGetFileInfo(bench, path, run->exact, 0));
    run->foldedTimes.push_back(PerGetFileInfo(bench, path, run->folded, kIgnoreCase));
    run->wideTimes.push_back(PerGetFileInfoW(bench, path, run->wide));
    run->tripTimes.push_back(PerRecordTrip(run->records, run->random));
}

PerCall PerCallFigures(const PerCallRun &run)
{
    return {run.archive->members,          Median(run.inOrderTimes), Median(run.randomTimes),
            Median(run.namesInOrderTimes), Median(run.exactTimes),   Median(run.foldedTimes),
            Median(run.wideTimes),         Median(run.tripTimes)};
}

void AddPerCallRows(Bench *bench, const std::vector<PerCall> &measured)
{
    struct Kind {
        const char *what;
        double PerCall::*time;
        bool targeted; // the figure at the largest n has a target
    };
    const Kind kinds[] = {
        {"GetFile per call, listing order", &PerCall::getFileInOrder, true},
        {"GetFile per call, random order", &PerCall::getFileRandom, true},
        {"GetFileInfo per call, exact name, listing order", &PerCall::getFileInfoInOrder, true},
        {"GetFileInfo per call, exact name, random order", &PerCall::getFileInfoExact, true},
        {"GetFileInfo per call, flag 0x80, random order", &PerCall::getFileInfoFolded, true},
        {"GetFileInfoW per call, exact name, random order (1,000 names)", &PerCall::getFileInfoWide,
         false},
        {"memory alone: slot read and record copy, random order", &PerCall::recordTrip, false},
    };
    for (const Kind &kind : kinds) {
        double first = measured.front().*kind.time;
        for (const PerCall &at : measured) {
            bool last = &at == &measured.back();
            AddRow(bench, kind.what, Count(at.n), Duration(at.*kind.time),
                   "n = " + Count(measured.front().n), at.*kind.time / first,
                   last && kind.targeted ? kPerCallTarget : kNoTarget);
        }
    }
}

// The rows at different n are compared with each other, so their passes
// take turns: one pass over each archive, then the next round.
void MeasurePerCalls(Bench *bench)
{
    std::vector<PerCallRun> runs;
    for (const Archive &archive : bench->archives) {
        if (archive.perCall) {
            runs.push_back(PreparePerCall(bench, archive));
        }
    }
    // Fetching 100,000 members takes seconds; fewer passes suffice there.
    int passes = std::min(bench->repetitions, 3);
    for (int pass = 0; pass < passes; ++pass) {
        fprintf(stderr, "every member, pass %d of %d\n", pass + 1, passes);
        for (PerCallRun &run : runs) {
            PerCallPass(bench, &run);
        }
    }
    std::vector<PerCall> perCall;
    for (const PerCallRun &run : runs) {
        perCall.push_back(PerCallFigures(run));
    }
    AddPerCallRows(bench, perCall);
}

// ---------------------------------------------------------------- memory

void WriteWholeFile(const std::string &path, const Bytes &bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Run in a fresh process: the rise of the peak working set over the load
// of one directory, which holds nothing else of the plug-in's.
int MeasureLoadInThisProcess(const char *path)
{
    Plugin plugin;
    std::string error;
    if (!LoadPlugin(&plugin, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A first load of a one-member archive brings the plug-in's code and the
    // heap's own bookkeeping in, so that the rise below is the directory's.
    std::string first = std::string(path) + ".one.lib";
    WriteWholeFile(first, FlatArchive(1));
    fileInfo warmUp;
    char none[] = "NONE";
    plugin.getFileInfo(&first[0], 0, none, 0, &warmUp);
    DeleteFileA(first.c_str());
    PROCESS_MEMORY_COUNTERS before = {};
    before.cb = sizeof before;
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    std::string buffer = path;
    fileInfo record;
    char name[] = "NONE";
    plugin.getFileInfo(&buffer[0], 0, name, 0, &record);
    PROCESS_MEMORY_COUNTERS after = {};
    after.cb = sizeof after;
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    printf("%lu\n", static_cast<unsigned long>(after.PeakWorkingSetSize - before.WorkingSetSize));
    UnloadPlugin(&plugin);
    return 0;
}
double PeakLoadBytes(const std::string &path)
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string output = ScratchFolder() + "memory.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = std::string("\"") + program + "\" --memory \"" + path + "\"";
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
        CloseHandle(out);
        return -1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(out);
    Bytes text = ReadWholeFile(output);
    DeleteFileA(output.c_str());
    text.push_back(0);
    return atof(reinterpret_cast<const char *>(text.data()));
}

// The plug-in's heap blocks alive now, in bytes: after a load, the cache's
// record block and its index.
double HeapBytesInUse()
{
    HANDLE heap = GetProcessHeap();
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry = {};
    double bytes = 0;
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
            bytes += double(entry.cbData);
        }
    }
    HeapUnlock(heap);
    return bytes;
}

std::string Bytes1(double bytes)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f B", bytes);
    return text;
}

void MeasureMemory(Bench *bench, const Archive &archive)
{
    Evict(bench);
    double before = HeapBytesInUse();
    std::string buffer = archive.path;
    fileInfo record;
    char name[] = "NONE";
    bench->plugin.getFileInfo(&buffer[0], 0, name, 0, &record);
    double held = (HeapBytesInUse() - before) / archive.members;
    AddRow(bench, "cache memory held per record, " + archive.label, Count(archive.members),
           Bytes1(held), "64 B", held / 64, kRecordMemoryTarget);

    // The working set does not shrink when the walk gives its storage back,
    // so this peak also counts what the walk used before the index was
    // built: an upper bound, without a target of its own.
    double peak = PeakLoadBytes(archive.path) / archive.members;
    if (peak > 0) {
        AddRow(bench, "peak working set of the load per record, " + archive.label,
               Count(archive.members), Bytes1(peak), "64 B", peak / 64, kNoTarget,
               "(walk storage included)");
    }
}

// The archives of 100,000 members.
void MeasureMemories(Bench *bench)
{
    fprintf(stderr, "memory\n");
    for (const Archive &archive : bench->archives) {
        if (archive.members >= 100000) {
            MeasureMemory(bench, archive);
        }
    }
}

// ---------------------------------------------------------------- scale

// The largest flat archives: whether a 32-bit host can list them at all,
// with the time of one cold listing. Near 1,500,000 members the answer
// block alone (428 bytes a member) is larger than any free stretch of the
// process's memory.
void MeasureScale(Bench *bench)
{
    for (uint32_t n : {1400000u, 1450000u, 1500000u}) {
        fprintf(stderr, "scale: %u members\n", n);
        std::string path = WriteScratchFile("scale.lib", FlatArchive(n));
        Evict(bench);
        std::string buffer = path;
        HLOCAL handle = nullptr;
        double start = Now();
        int result = bench->plugin.getArchiveInfo(&buffer[0], 0, 0, &handle);
        double took = Now() - start;
        if (result == kOk) {
            LocalFree(handle);
        }
        Evict(bench);
        DeleteFileA(path.c_str());
        AddRow(bench, "cold listing under a 32-bit host, flat", Count(n),
               result == kOk ? Duration(took) : "code " + std::to_string(result), "-", -1,
               kNoTarget, result == kOk ? "listed" : "**not listed**");
    }
}

// ---------------------------------------------------------------- the run

// The parts of the table, in the order they are measured and shown; --only
// picks some of them by name.
struct Part {
    const char *name;
    void (*measure)(Bench *bench);
};

const Part kParts[] = {
    {"cold", MeasureColdListings}, {"warm", MeasureWarmListings}, {"getfile", MeasureLargeGetFiles},
    {"percall", MeasurePerCalls},  {"memory", MeasureMemories},   {"scale", MeasureScale},
};

const Part *PartNamed(const std::string &name)
{
    for (const Part &part : kParts) {
        if (name == part.name) {
            return &part;
        }
    }
    return nullptr;
}

// Reads the options into `bench`; false, with the reason in `error`, when
// an option is wrong.
bool ReadArguments(int argc, char **argv, Bench *bench, std::string *error)
{
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--quick") {
            bench->repetitions = 3;
        } else if (argument == "--only") {
            if (i + 1 == argc) {
                *error = "--only needs the name of a part of the table";
                return false;
            }
            std::string name = argv[++i];
            if (PartNamed(name) == nullptr) {
                *error = "no part of the table is called '" + name + "'";
                return false;
            }
            bench->only.push_back(name);
        } else {
            *error = "unknown option '" + argument + "'";
            return false;
        }
    }
    return true;
}

std::string PartNames()
{
    std::string names;
    for (const Part &part : kParts) {
        names += names.empty() ? "" : "|";
        names += part.name;
    }
    return names;
}

std::string Write(const std::string &name, const Bytes &bytes)
{
    return WriteScratchFile(name, bytes);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--memory") == 0) {
        return MeasureLoadInThisProcess(argv[2]);
    }
    Bench bench = {};
    bench.repetitions = 9;
    std::string error;
    if (!ReadArguments(argc, argv, &bench, &error)) {
        fprintf(stderr, "vondu_bench: %s\nusage: vondu_bench [--quick] [--only %s]...\n",
                error.c_str(), PartNames().c_str());
        return 1;
    }
    if (!LoadPlugin(&bench.plugin, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    fprintf(stderr, "building the archives in %s\n", ScratchFolder().c_str());
    bench.evictionArchive = Write("evict.lib", FlatArchive(1));
    auto add = [&bench](const char *label, const char *name, const Bytes &bytes, uint32_t members,
                        bool perCall) {
        Archive archive = {
            label, Write(name, bytes), members, perCall, directoryreads::DirectorySpans(bytes), {},
            0};
        uint32_t largest = directoryreads::LargestSpan(archive.spans);
        if (bench.readBuffer.size() < largest) {
            bench.readBuffer.resize(largest);
        }
        bench.archives.push_back(std::move(archive));
    };
    add("flat", "flat1k.lib", FlatArchive(1000), 1000, true);
    add("flat", "flat10k.lib", FlatArchive(10000), 10000, true);
    add("flat", "flat100k.lib", FlatArchive(100000), 100000, true);
    add("nested", "nested100k.lib", NestedArchive(), 100000, false);
    add("flat, members of 4 KiB", "flat4k.lib", FlatArchive(5000, 4096), 5000, false);
    add("flat", "flat1m.lib", FlatArchive(1000000), 1000000, false);
    bench.largeArchive = Write("large.lib", LargeMembers());

    // A first listing of every file brings it into the system's file cache,
    // where both the plug-in and the floors find it; the floor writes the
    // records it gave.
    for (Archive &archive : bench.archives) {
        archive.records = ListCompact(&bench, archive.path);
        if (archive.records.size() != archive.members) {
            fprintf(stderr, "listing %s did not give %u records\n", archive.path.c_str(),
                    archive.members);
            return 1;
        }
        archive.nameBytes = 0;
        for (const Listed &record : archive.records) {
            archive.nameBytes += static_cast<uint32_t>(record.name.size() + 1);
        }
        FreeFloor(ColdListingFloor(archive, bench.readBuffer.data()));
    }

    for (const Part &part : kParts) {
        if (bench.only.empty() ||
            std::find(bench.only.begin(), bench.only.end(), part.name) != bench.only.end()) {
            part.measure(&bench);
        }
    }

    Evict(&bench);
    UnloadPlugin(&bench.plugin);
    for (const Archive &archive : bench.archives) {
        DeleteFileA(archive.path.c_str());
    }
    DeleteFileA(bench.largeArchive.c_str());
    DeleteFileA(bench.evictionArchive.c_str());

    PrintTable(bench);
    int missed = MissedTargets(bench);
    printf("\n%d target%s missed; each figure is the median of %d runs (3 passes over every "
           "member, the sizes in turn).\n",
           missed, missed == 1 ? "" : "s", bench.repetitions);
    return missed == 0 ? 0 : 2;
}
