// Runs the walker over archive bytes from lib_writer: the bytes go to a
// scratch file that the walk reads through the platform layer, as the
// directory load does.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "failure_print.h"
#include "file_info.h"
#include "lead_bytes.h"
#include "lib_writer.h"
#include "platform.h"
#include "walker.h"

namespace harness
{

// A scratch file holding `bytes`, open for the walk; removed on destruction.
struct ScratchArchive {
    std::string path;
    ArchiveFile file;
    bool opened;

    explicit ScratchArchive(const libwriter::Bytes &bytes)
    {
        const char *folder = getenv("TMPDIR");
        std::string pattern = std::string(folder != nullptr ? folder : "/tmp") + "/vondu-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        int descriptor = mkstemp(name.data());
        path = name.data();
        opened = false;
        if (descriptor < 0) {
            return;
        }
        size_t written = bytes.empty() ? 0 : write(descriptor, bytes.data(), bytes.size());
        close(descriptor);
        opened = written == bytes.size() && OpenArchiveFile(path.c_str(), &file);
    }
    ~ScratchArchive()
    {
        if (opened) {
            CloseArchiveFile(&file);
        }
        unlink(path.c_str());
    }
    ScratchArchive(const ScratchArchive &) = delete;
    ScratchArchive &operator=(const ScratchArchive &) = delete;
};

struct Walked {
    Failure failure;
    uint32_t found;
    std::vector<fileInfo> records; // filling walks that succeed: `found` of them
};

constexpr WalkOptions kPlain = {false, kMaxRecords, false};
// As WalkArchive walks: reusing what it has walked, reading through the cache.
constexpr WalkOptions kReusing = {true, kMaxRecords, true};
// Reusing, but with every seek and read made on the file itself.
constexpr WalkOptions kReusingUncached = {true, kMaxRecords, false};

inline Walked Count(ArchiveFile *file, const WalkOptions &options)
{
    Walked walked = {Failure::kNone, 0, {}};
    walked.failure = WalkArchiveWith(file, WalkMode::kCount, kNoRoom, &walked.found, &options);
    return walked;
}

// A filling walk into a zero-filled array of `capacity` records, followed
// by one more record that must stay zero.
inline Walked Fill(ArchiveFile *file, uint32_t capacity, const WalkOptions &options)
{
    std::vector<fileInfo> space(capacity + 1);
    memset(space.data(), 0, space.size() * sizeof(fileInfo));
    Walked walked = {Failure::kNone, 0, {}};
    walked.failure =
        WalkArchiveWith(file, WalkMode::kFill, {space.data(), capacity}, &walked.found, &options);
    static const fileInfo zero = {};
    EXPECT_EQ(memcmp(&space[capacity], &zero, sizeof zero), 0)
        << "the filling walk wrote past its room of " << capacity << " records";
    if (walked.failure == Failure::kNone && walked.found <= capacity) {
        space.resize(walked.found);
        walked.records = space;
    }
    return walked;
}

// What LoadDirectory does: count, then fill exactly as many records.
inline Walked CountAndFill(ArchiveFile *file, const WalkOptions &options)
{
    Walked counted = Count(file, options);
    if (counted.failure != Failure::kNone) {
        return counted;
    }
    return Fill(file, counted.found, options);
}

inline Walked CountAndFill(const libwriter::Bytes &bytes, const WalkOptions &options = kReusing)
{
    ScratchArchive archive(bytes);
    EXPECT_TRUE(archive.opened) << "no scratch file for the archive";
    if (!archive.opened) {
        return {Failure::kCannotOpen, 0, {}};
    }
    return CountAndFill(&archive.file, options);
}

// The same walk over the bytes in memory, as a host hands them over: the
// bytes are exactly the archive's, so that a read beyond them shows under
// the address sanitizer.
inline Walked CountAndFillInMemory(const libwriter::Bytes &bytes,
                                   const WalkOptions &options = kReusing)
{
    std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    ArchiveFile file;
    OpenArchiveBytes(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()),
                     &file);
    Walked walked = CountAndFill(&file, options);
    CloseArchiveFile(&file);
    return walked;
}

// The first difference between two walks, or "".
inline std::string WalkDifference(const Walked &a, const Walked &b)
{
    if (a.failure != b.failure) {
        return std::string("failed for ") + FailureName(a.failure) + " and " +
               FailureName(b.failure);
    }
    if (a.found != b.found || a.records.size() != b.records.size()) {
        return "found " + std::to_string(a.found) + " and " + std::to_string(b.found);
    }
    for (size_t i = 0; i < a.records.size(); ++i) {
        if (memcmp(&a.records[i], &b.records[i], sizeof(fileInfo)) != 0) {
            return "record " + std::to_string(i) + " differs";
        }
    }
    return "";
}

inline std::string NameOf(const fileInfo &record)
{
    return record.filename;
}

inline void UseSingleByteCodePage()
{
    SetLeadByteRanges(nullptr, 0);
}

// Shift-JIS: lead bytes 0x81-0x9F and 0xE0-0xFC.
inline void UseCodePage932()
{
    static const unsigned char ranges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    SetLeadByteRanges(ranges, 3);
}

} // namespace harness
