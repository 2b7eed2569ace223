// libFuzzer target: arbitrary bytes as an archive file, loaded as the
// plug-in loads a directory (ReadDirectory, its one walk), under a
// single-byte code page and under Shift-JIS. Crashes, sanitizer reports and
// broken promises are all failures: every record has the host's layout, no
// storage or block is kept, and the walk with reuse and the read cache
// answers as the walk without them (where that one finishes within a budget
// of platform calls), also under a low limit of records.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "base_name.h"
#include "directory_cache.h"
#include "file_info.h"
#include "lead_bytes.h"
#include "member_tables.h"
#include "platform.h"
#include "platform_hook.h"

namespace
{

// Largest listing whose records are compared; larger ones are only counted.
constexpr uint32_t kMostRecords = 4096;
// A few hundred bytes of shared nested archives list millions of members:
// the loads here stop beyond this many, the limit's own way out, so that
// an input takes milliseconds.
constexpr uint32_t kFuzzRecords = 1u << 16;
constexpr WalkOptions kFuzzLoad = {true, kFuzzRecords, true};
// The walk without reuse may take exponential time on shared archives; it
// is cut off by making this call fail, and then not compared.
constexpr uint32_t kPlainBudget = 20000;

void Require(bool condition, const char *promise)
{
    if (!condition) {
        fprintf(stderr, "broken: %s\n", promise);
        abort();
    }
}

// The input lives in an anonymous file, written anew for every input, so
// that the walk reads it through the same platform layer as a real archive.
int InputFile()
{
    static int descriptor = memfd_create("vondu-walk-input", MFD_CLOEXEC);
    return descriptor;
}

bool LoadInput(const uint8_t *data, size_t size)
{
    int descriptor = InputFile();
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t part = pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
        if (part <= 0) {
            return false;
        }
        done += static_cast<size_t>(part);
    }
    return true;
}

// The reasons a walk over a file that nobody changes can give.
bool IsWalkReason(Failure failure)
{
    switch (failure) {
    case Failure::kNone:
    case Failure::kNotAnArchive:
    case Failure::kSeekRefused:
    case Failure::kPastTheEnd:
    case Failure::kCycle:
    case Failure::kTooDeep:
    case Failure::kOutOfStorage:
    case Failure::kTooManyMembers:
    case Failure::kNoMembers:
        return true;
    default:
        return false;
    }
}

void CheckRecord(const fileInfo &record)
{
    static const unsigned char method[8] = {'V', 'o', 'n', 'd', 'u', 0, 0, 0};
    Require(memcmp(record.method, method, sizeof method) == 0, "method is Vondu and NULs");
    Require(record.compsize == record.filesize, "compsize equals filesize");
    Require(record.timestamp == 0 && record.crc == 0, "timestamp and crc are 0");
    for (char byte : record.path) {
        Require(byte == 0, "path is empty and zero-filled");
    }
    size_t length = strnlen(record.filename, sizeof record.filename);
    Require(length <= kMaxRecordName, "filename is NUL-terminated within 200 bytes");
    for (size_t i = length; i < sizeof record.filename; ++i) {
        Require(record.filename[i] == 0, "filename is zero-padded");
    }
}

// What a load answered and the records of its table; larger listings than
// kMostRecords are only counted.
struct Loaded {
    Failure failure;
    uint32_t found;
    std::vector<fileInfo> records;
};

Loaded Load(ArchiveFile *file, const WalkOptions *options)
{
    LoadedDirectory loaded;
    Loaded answer = {ReadDirectoryWith(file, options, &loaded), 0, {}};
    answer.found = loaded.count;
    if (answer.failure == Failure::kNone && loaded.count <= kMostRecords) {
        const void *held = LockBlock(loaded.block);
        Require(held != nullptr, "the loaded table can be locked");
        MemberTable members = LoadedTable(&loaded, held);
        answer.records = tables::RecordsOf(&members);
        UnlockFully(loaded.block);
    }
    FreeDirectory(&loaded);
    return answer;
}

// The walk without reuse or read cache, cut off after kPlainBudget platform
// calls. False when it was cut off.
bool PlainLoad(ArchiveFile *file, uint32_t limit, Loaded *answer)
{
    WalkOptions plain = {false, limit, false};
    FailPlatformCall(kPlainBudget);
    *answer = Load(file, &plain);
    bool finished = FailedPlatformCall() == PlatformCall::kNone;
    FailPlatformCall(0);
    return finished;
}

bool SameRecords(const Loaded &a, const Loaded &b)
{
    return a.records.size() == b.records.size() &&
           (a.records.empty() ||
            memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(fileInfo)) == 0);
}

void WalkUnderCurrentCodePage(ArchiveFile *file, uint32_t smallLimit)
{
    Loaded loaded = Load(file, &kFuzzLoad);
    Require(IsWalkReason(loaded.failure), "the load answers a reason a walk gives");
    Require(StorageInUse() == 0 && BlocksInUse() == 0, "the load gives back its storage");
    for (const fileInfo &record : loaded.records) {
        CheckRecord(record);
    }

    Loaded plain;
    if (PlainLoad(file, kFuzzRecords, &plain)) {
        Require(plain.failure == loaded.failure, "the load with reuse answers as without");
        Require(plain.found == loaded.found, "the load with reuse counts as without");
        Require(SameRecords(plain, loaded), "the load with reuse lists the plain walk's records");
    }
    WalkOptions limited = {true, smallLimit, true};
    Loaded low = Load(file, &limited);
    if (PlainLoad(file, smallLimit, &plain)) {
        Require(plain.failure == low.failure, "a low record limit is met as without reuse");
        Require(plain.found == low.found, "same count under a low limit");
        Require(SameRecords(plain, low), "same records under a low limit");
    }
    Require(StorageInUse() == 0 && BlocksInUse() == 0, "the loads give back their storage");
}

void CheckBaseName(const uint8_t *data, size_t size)
{
    char name[40] = {};
    memcpy(name, data, size < 36 ? size : 36);
    char out[37];
    memset(out, 0x7F, sizeof out);
    uint32_t length = BaseName(name, out, sizeof out);
    Require(length <= strlen(name) && out[length] == 0, "a base name is no longer than its name");
    Require(strlen(out) == length, "a base name has no NUL inside");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!LoadInput(data, size)) {
        return 0;
    }
    ArchiveFile file = {InputFile(), nullptr, 0, 0};
    uint32_t smallLimit = size > 0 ? 1 + data[size - 1] % 64 : 1;
    static const unsigned char shiftJis[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    for (int codePage = 0; codePage < 2; ++codePage) {
        if (codePage == 0) {
            SetLeadByteRanges(nullptr, 0);
        } else {
            SetLeadByteRanges(shiftJis, 3);
        }
        WalkUnderCurrentCodePage(&file, smallLimit);
        CheckBaseName(data, size);
    }
    // The same bytes handed over in memory, exactly as many as there are,
    // load as the file does: the same reason, the same records.
    ArchiveFile bytes;
    OpenArchiveBytes(size != 0 ? data : nullptr, static_cast<uint32_t>(size), &bytes);
    Loaded fromFile = Load(&file, &kFuzzLoad);
    Loaded fromMemory = Load(&bytes, &kFuzzLoad);
    Require(fromFile.failure == fromMemory.failure,
            "bytes in memory fail the load as the file does");
    Require(fromFile.found == fromMemory.found && SameRecords(fromFile, fromMemory),
            "bytes in memory list as the file does");
    CloseArchiveFile(&bytes);
    return 0;
}
