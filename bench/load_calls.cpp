// The system calls of one cold listing, counted by the platform hook's
// counting entries (the same that the failure tests use) in front of the
// POSIX table: opens, reads, seeks and tells, heap blocks and movable blocks,
// beside the reads and seeks of the floor (the signature test's read and
// one read of each span of the directory, directory_reads.h). Nothing is
// timed; every figure is exact.
//
//   load_calls
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_archives.h"
#include "directory_cache.h"
#include "directory_reads.h"
#include "exports.h"
#include "platform.h"
#include "platform_hook.h"
#include "result_codes.h"

namespace
{

bool WriteFile(const std::string &path, const bencharchives::Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

void Evict(const std::string &evictionArchive)
{
    std::string buffer = evictionArchive;
    fileInfo record;
    char name[] = "NONE";
    GetFileInfo(&buffer[0], 0, name, 0, &record);
}

// The calls of the kinds in `kinds` that one cold listing of `path` makes.
uint32_t CallsOfListing(const std::string &path, const std::string &eviction, uint32_t kinds)
{
    Evict(eviction);
    FailPlatformCall(0, kinds);
    std::string buffer = path;
    HLOCAL handle = nullptr;
    int result = GetArchiveInfo(&buffer[0], 0, 0, &handle);
    uint32_t made = PlatformCallsMade();
    FailPlatformCall(0);
    if (result != kOk) {
        fprintf(stderr, "load_calls: listing %s failed with %d\n", path.c_str(), result);
        exit(1);
    }
    FreeHandedBlock(handle);
    return made;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/vondu-load-calls-XXXXXX";
    const char *base = mkdtemp(pattern);
    if (base == nullptr) {
        fprintf(stderr, "load_calls: cannot make a scratch folder\n");
        return 1;
    }
    const std::string scratch = base;
    CacheAttach();
    const std::string eviction = scratch + "/evict.lib";
    WriteFile(eviction, bencharchives::FlatArchive(1));

    struct Case {
        const char *label;
        uint32_t members;
        bencharchives::Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"flat, members of 32 bytes", 100000, bencharchives::FlatArchive(100000)});
    cases.push_back({"nested, members of 32 bytes", 100000, bencharchives::NestedArchive()});
    cases.push_back({"flat, members of 4 KiB", 5000, bencharchives::FlatArchive(5000, 4096)});
    cases.push_back({"flat, members of 64 KiB", 1000, bencharchives::FlatArchive(1000, 65536)});

    printf("| System calls of a cold listing | n | reads | floor | seeks and tells | floor | "
           "opens | heap blocks | movable blocks |\n");
    printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const Case &one : cases) {
        const std::string path = scratch + "/archive.lib";
        if (!WriteFile(path, one.bytes)) {
            fprintf(stderr, "load_calls: cannot write %s\n", path.c_str());
            return 1;
        }
        uint32_t spans = static_cast<uint32_t>(directoryreads::DirectorySpans(one.bytes).size());
        uint32_t reads = CallsOfListing(path, eviction, Bits(PlatformCall::kRead));
        uint32_t seeks =
            CallsOfListing(path, eviction, Bits(PlatformCall::kSeek) | Bits(PlatformCall::kTell));
        uint32_t opens = CallsOfListing(path, eviction, Bits(PlatformCall::kOpen));
        uint32_t heap = CallsOfListing(path, eviction, Bits(PlatformCall::kAllocate));
        uint32_t blocks = CallsOfListing(path, eviction, Bits(PlatformCall::kBlockAllocate));
        // The floor: the signature test's read, then a seek and a read per span.
        printf("| %s | %u | %u | %u | %u | %u | %u | %u | %u |\n", one.label, one.members, reads,
               spans + 1, seeks, spans, opens, heap, blocks);
        unlink(path.c_str());
    }
    Evict(eviction);
    CacheDetach();
    unlink(eviction.c_str());
    rmdir(scratch.c_str());
    return 0;
}
