// The three archive requests as a viewer makes them: listing, lookup by
// name and extraction by position, with every answer and every block
// checked as the host receives it.
#include <gtest/gtest.h>

#include <string.h>

#include "host.h"
#include "host_flags.h"
#include "lib_writer.h"
#include "requests.h"
#include "result_codes.h"

namespace
{

using libwriter::Bytes;
using libwriter::Pack;
using libwriter::Text;

// BG.LIB holds A01.BMP and SUB.LIB, which holds X.BMP; then TITLE.BMP and a
// member of size 0.
Bytes SampleArchive()
{
    Bytes sub = Pack({{"X.BMP", Text("x member data")}});
    Bytes bg = Pack({{"A01.BMP", Text("a01 member data, twenty")}, {"SUB.LIB", sub}});
    return Pack({{"BG.LIB", bg}, {"TITLE.BMP", Text("title member")}, {"ZERO.BMP", {}}});
}

class Requests : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
        ASSERT_NE(plugin.getArchiveInfo, nullptr);
        ASSERT_NE(plugin.getFileInfo, nullptr);
        ASSERT_NE(plugin.getFile, nullptr);
        sample = WriteScratchFile("sample.lib", SampleArchive());
    }
    void TearDown() override { UnloadPlugin(&plugin); }

    const fileInfo *Record(const Listing &listing, const char *name)
    {
        for (const fileInfo &record : listing.records) {
            if (strcmp(record.filename, name) == 0) {
                return &record;
            }
        }
        return nullptr;
    }

    Plugin plugin;
    std::string sample;
};

// Hosts built long ago pass these flags and test these answers as numbers:
// the names of include/ must keep them.
TEST(HostInterface, FlagsAndResultCodesKeepTheirNumbers)
{
    const struct {
        const char *name;
        long long named;
        long long number;
    } cases[] = {
        {"archive in memory", kArchiveInMemory, 0x1},  {"ignore case", kIgnoreCase, 0x80},
        {"output to memory", kOutputToMemory, 0x100},  {"success", kOk, 0},
        {"not supported", kNotSupported, -1},          {"out of memory", kOutOfMemory, 4},
        {"archive unreadable", kArchiveUnreadable, 6},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(row.named, row.number) << row.name;
    }
}

TEST_F(Requests, ListingHandsOverEveryRecordAndAnEndRecord)
{
    Listing listing = ListArchive(plugin, sample);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_EQ(listing.records.size(), 4u);
    EXPECT_EQ(listing.blockSize, 5 * sizeof(fileInfo));
    EXPECT_TRUE(listing.endRecordZero);
    EXPECT_EQ(listing.lockCount, 0u);
    const char *names[] = {"BGA01.BMP", "BGSUBX.BMP", "TITLE.BMP", "ZERO.BMP"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        const fileInfo &record = listing.records[i];
        EXPECT_STREQ(record.filename, names[i]);
        EXPECT_EQ(memcmp(record.method, "Vondu\0\0\0", 8), 0);
        EXPECT_EQ(record.compsize, record.filesize);
        EXPECT_EQ(record.path[0], '\0');
        EXPECT_EQ(record.timestamp, 0);
        EXPECT_EQ(record.crc, 0u);
    }
    EXPECT_TRUE(NobodyHoldsOpen(sample));
}

TEST_F(Requests, ListingFailsWithoutTouchingTheHandle)
{
    Bytes shortSigned = {'L', 'I', 'B', 0, 9, 9, 9, 9, 9, 9};
    Bytes empty;
    libwriter::PutHeader(empty, 0, 0);
    Bytes truncated = SampleArchive();
    truncated.resize(16 + 48 + 10);
    const struct {
        const char *name;
        std::string path;
        unsigned flag;
        int result;
    } cases[] = {
        {"archive in memory", sample, kArchiveInMemory, kNotSupported},
        {"memory and other bits", sample, kArchiveInMemory | 0xFE, kNotSupported},
        {"missing file", ScratchFolder() + "missing.lib", 0, kNotSupported},
        {"not an archive", WriteScratchFile("text.lib", Bytes(40, 'T')), 0, kNotSupported},
        {"signed but shorter than a header", WriteScratchFile("short.lib", shortSigned), 0,
         kArchiveUnreadable},
        {"directory cut short", WriteScratchFile("cut.lib", truncated), 0, kArchiveUnreadable},
        {"no members", WriteScratchFile("empty.lib", empty), 0, kOutOfMemory},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        Listing listing = ListArchive(plugin, row.path, row.flag);
        EXPECT_EQ(listing.result, row.result);
        EXPECT_FALSE(listing.handleStored);
    }
    // A start offset within the file is ignored: archives start at byte 0.
    Listing withOffset = ListArchive(plugin, sample, 0, 1234);
    EXPECT_EQ(withOffset.result, kOk);
    EXPECT_EQ(withOffset.records.size(), 4u);
}

TEST_F(Requests, ASecondListingUsesTheCacheButStillTestsTheSignature)
{
    ASSERT_EQ(ListArchive(plugin, sample).result, kOk);
    // The file replaced by another archive under the same path: the records
    // stay as loaded.
    WriteScratchFile("sample.lib", Pack({{"OTHER.BMP", Text("other member")}}));
    Listing again = ListArchive(plugin, sample);
    ASSERT_EQ(again.result, kOk);
    EXPECT_EQ(again.records.size(), 4u);
    EXPECT_STREQ(again.records[0].filename, "BGA01.BMP");

    // The signature test opens the file every time: held open by another
    // program without sharing, the listing is refused.
    HANDLE held = CreateFileA(sample.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ListArchive(plugin, sample).result, kNotSupported);
    CloseHandle(held);
}

TEST_F(Requests, ArchiveInMemoryLeavesTheCacheAlone)
{
    ASSERT_EQ(ListArchive(plugin, sample).result, kOk);
    std::string other = WriteScratchFile("other.lib", Pack({{"O.BMP", Text("other member")}}));
    EXPECT_EQ(ListArchive(plugin, other, kArchiveInMemory).result, kNotSupported);
    EXPECT_EQ(LookUp(plugin, other, "O.BMP", kArchiveInMemory).result, kNotSupported);
    EXPECT_EQ(Extract(plugin, other, 64, kArchiveInMemory | kOutputToMemory).result, kNotSupported);
    // Had any of them loaded other.lib, the sample would be read anew here.
    DeleteFileA(sample.c_str());
    EXPECT_EQ(LookUp(plugin, sample, "TITLE.BMP").result, kOk);
}

TEST_F(Requests, LookupFindsTheFirstRecordByName)
{
    Listing listing = ListArchive(plugin, sample);
    ASSERT_EQ(listing.result, kOk);
    const struct {
        const char *name;
        const char *wanted;
        unsigned flag;
        const char *found; // null: not found, and the host's record untouched
    } cases[] = {
        {"exact", "TITLE.BMP", 0, "TITLE.BMP"},
        {"nested member", "BGSUBX.BMP", 0, "BGSUBX.BMP"},
        {"other case, exact", "title.bmp", 0, nullptr},
        {"other case, ignoring case", "title.bmp", kIgnoreCase, "TITLE.BMP"},
        {"mixed case, ignoring case", "bgA01.Bmp", kIgnoreCase, "BGA01.BMP"},
        {"ignoring case, other bits not examined", "bga01.bmp", kIgnoreCase | 0xFFFFFF00,
         "BGA01.BMP"},
        {"prefix of a name", "TITLE", 0, nullptr},
        {"extension of a name", "TITLE.BMPX", 0, nullptr},
        {"empty name", "", 0, nullptr},
        {"nested archive itself", "BG.LIB", 0, nullptr},
        {"entry name without its prefix", "A01.BMP", 0, nullptr},
        {"archive in memory", "TITLE.BMP", kArchiveInMemory | kIgnoreCase, nullptr},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        Lookup lookup = LookUp(plugin, sample, row.wanted, row.flag);
        if (row.found == nullptr) {
            EXPECT_EQ(lookup.result, kNotSupported);
            EXPECT_FALSE(lookup.recordWritten);
        } else {
            ASSERT_EQ(lookup.result, kOk);
            const fileInfo *expected = Record(listing, row.found);
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(memcmp(&lookup.record, expected, sizeof(fileInfo)), 0);
        }
    }
}

TEST_F(Requests, IgnoringCaseFoldsOnlyAsciiLettersInEveryByte)
{
    // Two names that differ only in a trail byte 'A' / 'a' after a lead
    // byte: folding is byte-wise, so they are the same name ignoring case.
    Bytes file = Pack({{"\x82"
                        "A.BMP",
                        Text("first")},
                       {"\xC4.BMP", Text("second")},
                       {"", Text("empty name")}});
    std::string path = WriteScratchFile("fold.lib", file);
    const struct {
        const char *name;
        const char *wanted;
        unsigned flag;
        int result;
    } cases[] = {
        {"trail byte folded",
         "\x82"
         "a.bmp",
         kIgnoreCase, kOk},
        {"trail byte exact",
         "\x82"
         "a.BMP",
         0, kNotSupported},
        {"no folding beyond ASCII", "\xE4.BMP", kIgnoreCase, kNotSupported},
        {"empty name matches the empty record", "", 0, kOk},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LookUp(plugin, path, row.wanted, row.flag).result, row.result);
    }
}

TEST_F(Requests, ExtractionHandsOverExactlyTheStoredBytes)
{
    Listing listing = ListArchive(plugin, sample);
    ASSERT_EQ(listing.result, kOk);
    Bytes file = SampleArchive();
    for (const fileInfo &record : listing.records) {
        if (record.filesize == 0) {
            continue;
        }
        SCOPED_TRACE(record.filename);
        // Of the output bits only output to memory is examined.
        for (unsigned flag : {kOutputToMemory, kOutputToMemory | 0x200, ~kArchiveInMemory}) {
            Extraction extraction = Extract(plugin, sample, record.position, flag);
            ASSERT_EQ(extraction.result, kOk) << "flag " << flag;
            EXPECT_EQ(extraction.lockCount, 0u);
            EXPECT_EQ(extraction.blockSize, record.filesize);
            EXPECT_EQ(extraction.bytes, Bytes(file.begin() + record.position,
                                              file.begin() + record.position + record.filesize));
        }
    }
    EXPECT_TRUE(NobodyHoldsOpen(sample));
}

TEST_F(Requests, ExtractionFailsWithoutTouchingTheHandle)
{
    Bytes pastEnd = Pack({{"LONG.BMP", Text("sixteen or more bytes")}});
    libwriter::PutU32(pastEnd, 16 + 36, 100000); // declared size beyond the file
    std::string pastEndPath = WriteScratchFile("past-end.lib", pastEnd);
    Listing listing = ListArchive(plugin, sample);
    ASSERT_EQ(listing.result, kOk);
    const fileInfo *title = Record(listing, "TITLE.BMP");
    const fileInfo *zero = Record(listing, "ZERO.BMP");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(zero, nullptr);
    const uint32_t titleAt = static_cast<uint32_t>(title->position);
    const struct {
        const char *name;
        std::string path;
        uint32_t position;
        unsigned flag;
        int result;
    } cases[] = {
        {"output to a file", sample, titleAt, 0, kNotSupported},
        {"archive in memory", sample, titleAt, kArchiveInMemory | kOutputToMemory, kNotSupported},
        {"no record at that position", sample, titleAt + 1, kOutputToMemory, kNotSupported},
        {"header position", sample, 0, kOutputToMemory, kNotSupported},
        {"member of size 0", sample, static_cast<uint32_t>(zero->position), kOutputToMemory,
         kOutOfMemory},
        {"size beyond the end of the file", pastEndPath, 64, kOutputToMemory, kArchiveUnreadable},
        {"missing file", ScratchFolder() + "missing.lib", 64, kOutputToMemory, kArchiveUnreadable},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        Extraction extraction = Extract(plugin, row.path, row.position, row.flag);
        EXPECT_EQ(extraction.result, row.result);
        EXPECT_FALSE(extraction.handleStored);
        if (row.result == kArchiveUnreadable) {
            EXPECT_TRUE(NobodyHoldsOpen(row.path) ||
                        GetFileAttributesA(row.path.c_str()) == INVALID_FILE_ATTRIBUTES);
        }
    }
}

TEST_F(Requests, SharedPositionsAreReadWithTheFirstRecordsSize)
{
    Bytes file;
    libwriter::PutDirectory(file, 0, {{"LONG.BMP", 20, 112}, {"SHORT.BMP", 5, 112}});
    libwriter::PutBytes(file, 112, Text("twenty bytes of data and a tail"));
    std::string path = WriteScratchFile("shared.lib", file);
    Extraction extraction = Extract(plugin, path, 112);
    ASSERT_EQ(extraction.result, kOk);
    EXPECT_EQ(extraction.bytes, Text("twenty bytes of data"));
    Lookup shortRecord = LookUp(plugin, path, "SHORT.BMP");
    ASSERT_EQ(shortRecord.result, kOk);
    EXPECT_EQ(shortRecord.record.filesize, 5u);
}

TEST_F(Requests, ADeletedArchiveStillAnswersFromTheCache)
{
    Listing listing = ListArchive(plugin, sample);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_TRUE(DeleteFileA(sample.c_str()));
    Lookup lookup = LookUp(plugin, sample, "TITLE.BMP");
    EXPECT_EQ(lookup.result, kOk);
    EXPECT_EQ(Extract(plugin, sample, lookup.record.position).result, kArchiveUnreadable);
    // The block is allocated before the archive is opened again.
    EXPECT_EQ(Extract(plugin, sample, Record(listing, "ZERO.BMP")->position).result, kOutOfMemory);
    EXPECT_EQ(ListArchive(plugin, sample).result, kNotSupported)
        << "the signature test finds no file";
}

TEST_F(Requests, MissingArchiveAnswersPerRequest)
{
    std::string missing = ScratchFolder() + "gone.lib";
    EXPECT_EQ(ListArchive(plugin, missing).result, kNotSupported);
    EXPECT_EQ(LookUp(plugin, missing, "A.BMP").result, kArchiveUnreadable);
    EXPECT_EQ(Extract(plugin, missing, 64).result, kArchiveUnreadable);
}

TEST_F(Requests, AfterAFailedLoadTheCachedArchiveLoadsAgain)
{
    std::string bad = WriteScratchFile("bad.lib", {'L', 'I', 'B', 0, 1, 2});
    ASSERT_EQ(ListArchive(plugin, sample).result, kOk);
    EXPECT_EQ(LookUp(plugin, bad, "A.BMP").result, kArchiveUnreadable);
    EXPECT_EQ(LookUp(plugin, sample, "TITLE.BMP").result, kOk);
}

TEST_F(Requests, SharedNestedArchivesAreListedInFullOrRefusedWhole)
{
    // Each level's two entries lead to the next level: 12 levels list 4096
    // members; 22 levels describe 2^22 records, whose listing cannot be
    // allocated; 24 levels describe more than a 32-bit size can hold.
    std::string twelve = WriteScratchFile("levels12.lib", libwriter::SharedLevels(12));
    Listing listing = ListArchive(plugin, twelve);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_EQ(listing.records.size(), 4096u);
    EXPECT_STREQ(listing.records.front().filename, "AAAAAAAAAAAX.BMP");
    EXPECT_STREQ(listing.records[1].filename, "AAAAAAAAAAAY.BMP");
    EXPECT_STREQ(listing.records.back().filename, "BBBBBBBBBBBY.BMP");
    Lookup last = LookUp(plugin, twelve, "BBBBBBBBBBBY.BMP");
    ASSERT_EQ(last.result, kOk);
    EXPECT_EQ(Extract(plugin, twelve, last.record.position).bytes, Text("member Y 16 byte"));

    // A 64-bit process can set aside the 1.9 GiB of 2^22 records of 448
    // bytes (and would, twice over, for the cache and the listing), so there
    // only the size that no 32-bit count can hold is tried.
#if defined(_WIN64)
    const uint32_t refusedLevels[] = {24u};
#else
    const uint32_t refusedLevels[] = {22u, 24u};
#endif
    for (uint32_t levels : refusedLevels) {
        SCOPED_TRACE(levels);
        std::string path = WriteScratchFile("levels" + std::to_string(levels) + ".lib",
                                            libwriter::SharedLevels(levels));
        Listing refused = ListArchive(plugin, path);
        EXPECT_EQ(refused.result, kOutOfMemory);
        EXPECT_FALSE(refused.handleStored);
    }
}

TEST(RequestsAfterAttach, TheEmptyPathFindsNoDirectory)
{
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    EXPECT_EQ(LookUp(plugin, "", "A.BMP").result, kOutOfMemory);
    EXPECT_EQ(Extract(plugin, "", 0).result, kOutOfMemory);
    EXPECT_EQ(ListArchive(plugin, "").result, kNotSupported);
    UnloadPlugin(&plugin);
}

int progressCalls = 0;

int WINAPI CountingProgress(int, int, LONG_PTR)
{
    ++progressCalls;
    return 0;
}

TEST_F(Requests, TheProgressCallbackIsNeverCalled)
{
    Listing listing = ListArchive(plugin, sample);
    ASSERT_EQ(listing.result, kOk);
    HLOCAL handle = nullptr;
    progressCalls = 0;
    ASSERT_EQ(plugin.getFile(&sample[0], static_cast<LONG_PTR>(listing.records[0].position),
                             reinterpret_cast<char *>(&handle), kOutputToMemory, CountingProgress,
                             42),
              kOk);
    LocalFree(handle);
    EXPECT_EQ(progressCalls, 0);
}

TEST(RequestsAcrossReload, TheModuleAnswersAfterUnloadAndLoad)
{
    std::string path = WriteScratchFile("reload.lib", SampleArchive());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Plugin plugin;
        std::string error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
        Listing listing = ListArchive(plugin, path);
        ASSERT_EQ(listing.result, kOk);
        EXPECT_EQ(listing.records.size(), 4u);
        EXPECT_EQ(Extract(plugin, path, listing.records[2].position).bytes, Text("title member"));
        UnloadPlugin(&plugin);
    }
}

} // namespace
