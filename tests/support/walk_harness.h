// Loads the directory of archive bytes from lib_writer as the plug-in loads
// it (ReadDirectory, the one walk): the bytes go to a scratch file that the
// walk reads through the platform layer, or are handed over in memory; the
// records are those the member table gives a host.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "directory_cache.h"
#include "failure_print.h"
#include "file_info.h"
#include "lead_bytes.h"
#include "lib_writer.h"
#include "member_tables.h"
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
    std::vector<fileInfo> records; // loads that succeed: `found` of them
};

// The walk without reuse, every seek and read made on the file itself.
constexpr WalkOptions kPlain = {false, kMaxRecords, false};
// As the plug-in walks: reusing what it has walked, reading through the cache.
constexpr WalkOptions kReusing = kLoadWalk;
// Reusing, but with every seek and read made on the file itself.
constexpr WalkOptions kReusingUncached = {true, kMaxRecords, false};

// What a load answered, with the records written from its member table;
// the directory is freed. Its block is locked here, so a test that fails
// calls in turn takes its answer before this.
inline Walked Taken(Failure failure, LoadedDirectory *loaded)
{
    Walked walked = {failure, loaded->count, {}};
    if (failure == Failure::kNone) {
        const void *held = LockBlock(loaded->block);
        EXPECT_NE(held, nullptr) << "the loaded table cannot be locked";
        if (held != nullptr) {
            MemberTable members = LoadedTable(loaded, held);
            walked.records = tables::RecordsOf(&members);
        }
        UnlockFully(loaded->block);
    }
    FreeDirectory(loaded);
    return walked;
}

inline Walked Load(ArchiveFile *file, const WalkOptions &options)
{
    LoadedDirectory loaded;
    Failure failure = ReadDirectoryWith(file, &options, &loaded);
    return Taken(failure, &loaded);
}

inline Walked Load(const libwriter::Bytes &bytes, const WalkOptions &options = kReusing)
{
    ScratchArchive archive(bytes);
    EXPECT_TRUE(archive.opened) << "no scratch file for the archive";
    if (!archive.opened) {
        return {Failure::kCannotOpen, 0, {}};
    }
    return Load(&archive.file, options);
}

// The same load of the bytes in memory, as a host hands them over: the
// bytes are exactly the archive's, so that a read beyond them shows under
// the address sanitizer.
inline Walked LoadInMemory(const libwriter::Bytes &bytes, const WalkOptions &options = kReusing)
{
    std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    ArchiveFile file;
    OpenArchiveBytes(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()),
                     &file);
    Walked walked = Load(&file, options);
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
