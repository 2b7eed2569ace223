// The plug-in's cold listing natively, over the POSIX layer, against the
// least that the same answer takes: the signature test's open and 4-byte
// read, one read of each span of the directory (directory_reads.h), and the
// zero-filled block of (n + 1) × 428 bytes that the host receives, with each
// record written into it once. The two are timed in turn, run after run, on
// the same file; every figure is a median.
//
//   listing_bench [--quick] [--no-wine]     (--no-wine is taken and changes nothing)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_archives.h"
#include "directory_cache.h"
#include "directory_reads.h"
#include "exports.h"
#include "file_info.h"
#include "platform.h"
#include "result_codes.h"

namespace
{

using bencharchives::Bytes;

double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Listed {
    uint32_t position;
    uint32_t size;
    std::string name;
};

struct Archive {
    std::string label;
    std::string path;
    uint32_t members;
    std::vector<directoryreads::Span> spans;
    std::vector<Listed> records; // as the plug-in lists them, for the floor to write
    uint32_t nameBytes;          // of their names, each with its NUL
};

bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

// A listing: the answer's records, or an empty list when it failed.
// `took`, when given, is the time of the request alone: the host's free of
// the answer is left out, as the floor's is.
int List(const std::string &path, std::vector<Listed> *records, double *took = nullptr)
{
    std::string buffer = path;
    HLOCAL handle = nullptr;
    double start = Now();
    int result = GetArchiveInfo(&buffer[0], 0, 0, &handle);
    if (took != nullptr) {
        *took = Now() - start;
    }
    if (result != kOk) {
        return result;
    }
    MovableBlock block = handle;
    const fileInfo *listed = static_cast<const fileInfo *>(LockBlock(block));
    for (size_t i = 0; records != nullptr && listed[i].method[0] != 0; ++i) {
        records->push_back({listed[i].position, listed[i].filesize, listed[i].filename});
    }
    FreeBlock(&block);
    return kOk;
}

// Makes the next request for any other archive a cold one.
void Evict(const std::string &evictionArchive)
{
    std::string buffer = evictionArchive;
    fileInfo record;
    char name[] = "NONE";
    GetFileInfo(&buffer[0], 0, name, 0, &record);
}

// The floor of a cold listing: the signature test, one read of each span
// of the directory, the member table that later lookups need (12 bytes a
// member and the names, each written once) and the answer with every
// record written. The blocks it fills are freed by the caller, outside the
// time, as the host's free of the answer and the next load's of the table
// are. They are the POSIX layer's movable blocks, as the plug-in's are.
struct FloorBlocks {
    MovableBlock answer;
    MovableBlock table;
};

void FreeFloor(FloorBlocks *blocks)
{
    FreeBlock(&blocks->answer);
    FreeBlock(&blocks->table);
}

FloorBlocks ListingFloor(const Archive &archive, unsigned char *buffer)
{
    int file = open(archive.path.c_str(), O_RDONLY);
    uint32_t signature = 0;
    if (read(file, &signature, sizeof signature) != sizeof signature) {
        exit(1);
    }
    close(file);
    file = open(archive.path.c_str(), O_RDONLY);
    for (const directoryreads::Span &span : archive.spans) {
        if (pread(file, buffer, span.length, span.start) != ssize_t(span.length)) {
            exit(1);
        }
    }
    close(file);
    const size_t n = archive.records.size();
    MovableBlock table = NewBlock(static_cast<uint32_t>(12 * n + archive.nameBytes), false);
    unsigned char *entries = static_cast<unsigned char *>(LockBlock(table));
    char *names = reinterpret_cast<char *>(entries + 12 * n);
    uint32_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        const Listed &from = archive.records[i];
        const uint32_t entry[3] = {from.position, from.size, at};
        memcpy(entries + 12 * i, entry, sizeof entry);
        memcpy(names + at, from.name.c_str(), from.name.size() + 1);
        at += static_cast<uint32_t>(from.name.size() + 1);
    }
    UnlockFully(table);
    MovableBlock answer =
        NewBlock(static_cast<uint32_t>((archive.records.size() + 1) * sizeof(fileInfo)), true);
    fileInfo *block = static_cast<fileInfo *>(LockBlock(answer));
    for (size_t i = 0; i < archive.records.size(); ++i) {
        fileInfo *record = &block[i];
        memcpy(record->method, kRecordMethod, sizeof kRecordMethod);
        record->position = archive.records[i].position;
        record->compsize = archive.records[i].size;
        record->filesize = archive.records[i].size;
        memcpy(record->filename, archive.records[i].name.c_str(),
               archive.records[i].name.size() + 1);
    }
    UnlockFully(answer);
    return {answer, table};
}

std::string Duration(double seconds)
{
    char text[32];
    if (seconds >= 1) {
        snprintf(text, sizeof text, "%.3f s", seconds);
    } else {
        snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    }
    return text;
}

std::string Count(uint32_t n)
{
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(size_t(at), ",");
    }
    return digits;
}

} // namespace

int main(int argc, char **argv)
{
    int repetitions = 9;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--quick") == 0) {
            repetitions = 3;
        } else if (strcmp(argv[i], "--no-wine") != 0) {
            fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
            return 2;
        }
    }
    char pattern[] = "/tmp/vondu-listing-bench-XXXXXX";
    const char *base = mkdtemp(pattern);
    if (base == nullptr) {
        fprintf(stderr, "listing_bench: cannot make a scratch folder\n");
        return 1;
    }
    const std::string scratch = base;
    CacheAttach();

    const std::string eviction = scratch + "/evict.lib";
    WriteFile(eviction, bencharchives::FlatArchive(1));
    struct Made {
        const char *label;
        const char *file;
        uint32_t members;
        Bytes bytes;
    };
    std::vector<Made> made;
    made.push_back({"flat", "flat1k.lib", 1000, bencharchives::FlatArchive(1000)});
    made.push_back({"flat", "flat10k.lib", 10000, bencharchives::FlatArchive(10000)});
    made.push_back({"flat", "flat100k.lib", 100000, bencharchives::FlatArchive(100000)});
    made.push_back({"flat", "flat1m.lib", 1000000, bencharchives::FlatArchive(1000000)});
    made.push_back({"nested", "nested100k.lib", 100000, bencharchives::NestedArchive()});
    made.push_back(
        {"flat, members of 4 KiB", "flat4k.lib", 5000, bencharchives::FlatArchive(5000, 4096)});
    std::vector<Archive> archives;
    uint32_t largest = 0;
    for (Made &one : made) {
        Archive archive;
        archive.label = one.label;
        archive.path = scratch + "/" + one.file;
        archive.members = one.members;
        archive.spans = directoryreads::DirectorySpans(one.bytes);
        largest = std::max(largest, directoryreads::LargestSpan(archive.spans));
        if (!WriteFile(archive.path, one.bytes) || List(archive.path, &archive.records) != kOk ||
            archive.records.size() != archive.members) {
            fprintf(stderr, "listing_bench: %s did not list %u members\n", archive.path.c_str(),
                    archive.members);
            return 1;
        }
        archive.nameBytes = 0;
        for (const Listed &record : archive.records) {
            archive.nameBytes += static_cast<uint32_t>(record.name.size() + 1);
        }
        one.bytes.clear();
        one.bytes.shrink_to_fit();
        archives.push_back(std::move(archive));
    }
    // One buffer for every read of the floors, taken once: the floor pays
    // for no storage of its own.
    std::vector<unsigned char> buffer(largest);

    printf("| Measurement | n | Vondu | Floor | Ratio | Target | Met |\n");
    printf("|---|--:|--:|--:|--:|--:|---|\n");
    int missed = 0;
    for (const Archive &archive : archives) {
        // A small listing takes tens of microseconds, where the machine's
        // other work moves single runs by as much: it is run more often, up
        // to some two million members' worth of runs.
        const int runs = std::max(repetitions, std::min(201, int(2000000 / archive.members)));
        std::vector<double> vondu, floor;
        for (int run = 0; run <= runs; ++run) {
            Evict(eviction);
            double took = 0;
            int result = List(archive.path, nullptr, &took);
            if (result != kOk) {
                fprintf(stderr, "listing_bench: listing %s failed with %d\n", archive.path.c_str(),
                        result);
                return 1;
            }
            double start = Now();
            FloorBlocks blocks = ListingFloor(archive, buffer.data());
            double floorTook = Now() - start;
            FreeFloor(&blocks);
            if (run > 0) { // the first run of each pair warms up
                vondu.push_back(took);
                floor.push_back(floorTook);
            }
        }
        double ratio = Median(vondu) / Median(floor);
        bool met = ratio <= 1.15;
        missed += !met;
        printf("| cold listing natively, %s | %s | %s | %s | %.2f | <= 1.15 | %s |\n",
               archive.label.c_str(), Count(archive.members).c_str(),
               Duration(Median(vondu)).c_str(), Duration(Median(floor)).c_str(), ratio,
               met ? "yes" : "**no**");
    }
    printf("\nmedians of %d runs each (up to 201 for the smaller archives), the plug-in and its "
           "floor in turn; %d target%s missed\n",
           repetitions, missed, missed == 1 ? "" : "s");
    Evict(eviction);
    CacheDetach();
    for (const Archive &archive : archives) {
        unlink(archive.path.c_str());
    }
    unlink(eviction.c_str());
    rmdir(scratch.c_str());
    return 0;
}
