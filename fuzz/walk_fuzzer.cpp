// libFuzzer target: arbitrary bytes as an archive file, walked as the
// directory load walks it (count, then fill), under a single-byte code page
// and under Shift-JIS. Crashes, sanitizer reports and broken promises are
// all failures: the filling walk lists exactly what the counting walk
// counted, every record has the host's layout, no storage is kept, and the
// walk with reuse answers as the walk without it (where that one finishes
// within a budget of platform calls).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base_name.h"
#include "file_info.h"
#include "lead_bytes.h"
#include "platform.h"
#include "platform_hook.h"
#include "walker.h"

namespace
{

// Largest listing that is filled and compared; larger ones are only counted.
constexpr uint32_t kMostRecords = 4096;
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

// The walk without reuse, cut off after kPlainBudget platform calls. False
// when it was cut off.
bool PlainWalk(ArchiveFile *file, WalkMode mode, RecordRoom room, uint32_t limit, Failure *failure,
               uint32_t *found)
{
    WalkOptions plain = {false, limit, false};
    FailPlatformCall(kPlainBudget);
    *failure = WalkArchiveWith(file, mode, room, found, &plain);
    bool finished = FailedPlatformCall() == PlatformCall::kNone;
    FailPlatformCall(0);
    return finished;
}

void WalkUnderCurrentCodePage(ArchiveFile *file, uint32_t smallLimit)
{
    uint32_t counted = 0;
    Failure code = WalkArchive(file, WalkMode::kCount, kNoRoom, &counted);
    Require(IsWalkReason(code), "the counting walk answers a reason a walk gives");
    Require(StorageInUse() == 0, "the counting walk gives back its storage");

    Failure plainCode = Failure::kNone;
    uint32_t plainFound = 0;
    if (PlainWalk(file, WalkMode::kCount, kNoRoom, kMaxRecords, &plainCode, &plainFound)) {
        Require(plainCode == code, "counting with reuse answers as without");
        Require(code != Failure::kNone || plainFound == counted,
                "counting with reuse counts as without");
    }
    WalkOptions limited = {true, smallLimit, true};
    uint32_t limitedFound = 0;
    Failure limitedCode = WalkArchiveWith(file, WalkMode::kCount, kNoRoom, &limitedFound, &limited);
    if (PlainWalk(file, WalkMode::kCount, kNoRoom, smallLimit, &plainCode, &plainFound)) {
        Require(plainCode == limitedCode, "a low record limit is met as without reuse");
        Require(limitedCode != Failure::kNone || plainFound == limitedFound,
                "same count under a low limit");
    }
    Require(StorageInUse() == 0, "the walks give back their storage");

    if (code != Failure::kNone || counted > kMostRecords) {
        return;
    }
    // Exactly the counted room: the sanitizer sees any record written past it.
    fileInfo *records = static_cast<fileInfo *>(calloc(counted + 1, sizeof(fileInfo)));
    fileInfo *plainRecords = static_cast<fileInfo *>(calloc(counted + 1, sizeof(fileInfo)));
    Require(records != nullptr && plainRecords != nullptr, "memory for the records");
    uint32_t filled = 0;
    code = WalkArchive(file, WalkMode::kFill, {records, counted}, &filled);
    Require(code == Failure::kNone, "the filling walk succeeds where the counting walk did");
    Require(filled == counted, "the filling walk lists what the counting walk counted");
    for (uint32_t i = 0; i < filled; ++i) {
        CheckRecord(records[i]);
    }
    static const fileInfo zero = {};
    Require(memcmp(&records[counted], &zero, sizeof zero) == 0, "nothing written past the room");
    if (PlainWalk(file, WalkMode::kFill, {plainRecords, counted}, kMaxRecords, &plainCode,
                  &plainFound)) {
        Require(plainCode == Failure::kNone && plainFound == counted,
                "the plain walk fills the same count");
        Require(memcmp(records, plainRecords, counted * sizeof(fileInfo)) == 0,
                "filling with reuse writes the records of the plain walk");
    }
    if (counted > 0) {
        // One record short: the walk must stop rather than write past it.
        memset(records, 0, (counted + 1) * sizeof(fileInfo));
        code = WalkArchive(file, WalkMode::kFill, {records, counted - 1}, &filled);
        Require(code == Failure::kFileChanged,
                "a filling walk without room for all fails as if the file had changed");
        Require(memcmp(&records[counted - 1], &zero, sizeof zero) == 0,
                "nothing written past the room");
    }
    Require(StorageInUse() == 0, "the filling walks give back their storage");
    free(records);
    free(plainRecords);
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
    // walk as the file does: the same reason, the same count.
    ArchiveFile bytes;
    OpenArchiveBytes(size != 0 ? data : nullptr, static_cast<uint32_t>(size), &bytes);
    uint32_t fromFile = 0;
    uint32_t fromMemory = 0;
    Failure fileFailure = WalkArchive(&file, WalkMode::kCount, kNoRoom, &fromFile);
    Failure memoryFailure = WalkArchive(&bytes, WalkMode::kCount, kNoRoom, &fromMemory);
    Require(fileFailure == memoryFailure, "bytes in memory fail the walk as the file does");
    Require(fileFailure != Failure::kNone || fromFile == fromMemory,
            "bytes in memory count as the file does");
    CloseArchiveFile(&bytes);
    return 0;
}
