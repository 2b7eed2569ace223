// The three archive requests as a viewer makes them: listing, lookup by
// name and extraction by position, with every answer and every block
// checked as the host receives it. Each table runs in every way hosts ask:
// the ANSI and the wide family, the archive by path and in memory.
#include <gtest/gtest.h>

#include <ctype.h>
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

class Requests : public ::testing::TestWithParam<Way>
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
        ASSERT_NE(plugin.getArchiveInfo, nullptr);
        ASSERT_NE(plugin.getFileInfo, nullptr);
        ASSERT_NE(plugin.getFile, nullptr);
        ASSERT_NE(plugin.getArchiveInfoW, nullptr);
        ASSERT_NE(plugin.getFileInfoW, nullptr);
        ASSERT_NE(plugin.getFileW, nullptr);
        sample = WriteScratchFile("sample.lib", SampleArchive());
    }
    void TearDown() override { UnloadPlugin(&plugin); }

    // The requests in this run's way.
    Listing List(const std::string &path, unsigned flag = 0, long len = 0)
    {
        return ListArchive(plugin, path, flag, len, GetParam());
    }
    Lookup Find(const std::string &path, const std::string &name, unsigned flag = 0)
    {
        return LookUp(plugin, path, name, flag, GetParam());
    }
    Extraction Fetch(const std::string &path, uint32_t position, unsigned flag = kOutputToMemory)
    {
        return Extract(plugin, path, position, flag, GetParam());
    }
    bool Wide() const { return GetParam().family == Family::kWide; }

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

// What only a request by path has: the cache, and a file to open.
class CachedRequests : public Requests
{
};

std::string WayName(const ::testing::TestParamInfo<Way> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; ++c) {
        if (isalnum(static_cast<unsigned char>(*c))) {
            name += *c;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, Requests, ::testing::ValuesIn(AllWays()), WayName);
INSTANTIATE_TEST_SUITE_P(ByPath, CachedRequests, ::testing::ValuesIn(PathWays()), WayName);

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

TEST_P(Requests, ListingHandsOverEveryRecordAndAnEndRecord)
{
    Listing listing = List(sample);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_EQ(listing.records.size(), 4u);
    EXPECT_EQ(listing.blockSize, 5 * listing.recordBytes);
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
        if (Wide()) {
            // Every byte of the wide record is the ANSI record's twin.
            fileInfoW want = WideRecordOf(record);
            EXPECT_EQ(memcmp(&listing.wideRecords[i], &want, sizeof want), 0);
        }
    }
    EXPECT_TRUE(NobodyHoldsOpen(sample));
}

// Hosts that judge by the handle rather than by the code must see no block.
TEST_P(Requests, AFailedListingStoresANullHandle)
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
        // From memory: no bytes at all.
        {"missing file", ScratchFolder() + "missing.lib", 0, kNotSupported},
        {"not an archive", WriteScratchFile("text.lib", Bytes(40, 'T')), 0, kNotSupported},
        {"signed but shorter than a header", WriteScratchFile("short.lib", shortSigned), 0,
         kArchiveUnreadable},
        {"directory cut short", WriteScratchFile("cut.lib", truncated), 0, kArchiveUnreadable},
        {"no members", WriteScratchFile("empty.lib", empty), 0, kOutOfMemory},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        Listing listing = List(row.path, row.flag);
        EXPECT_EQ(listing.result, row.result);
        EXPECT_FALSE(listing.handleStored);
        EXPECT_TRUE(listing.handleCleared);
    }
    // A start offset within the file is ignored: archives start at byte 0.
    // Other bits of the flag are not examined.
    if (GetParam().input == ArchiveIn::kMemory) {
        return;
    }
    EXPECT_EQ(List(sample, 0xFE).records.size(), 4u);
    Listing withOffset = List(sample, 0, 1234);
    EXPECT_EQ(withOffset.result, kOk);
    EXPECT_EQ(withOffset.records.size(), 4u);
}

TEST_P(CachedRequests, ASecondListingUsesTheCacheButStillTestsTheSignature)
{
    ASSERT_EQ(List(sample).result, kOk);
    // The file replaced by another archive under the same path: the records
    // stay as loaded.
    WriteScratchFile("sample.lib", Pack({{"OTHER.BMP", Text("other member")}}));
    Listing again = List(sample);
    ASSERT_EQ(again.result, kOk);
    EXPECT_EQ(again.records.size(), 4u);
    EXPECT_STREQ(again.records[0].filename, "BGA01.BMP");

    // The signature test opens the file every time: held open by another
    // program without sharing, the listing is refused.
    HANDLE held = CreateFileA(sample.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(List(sample).result, kNotSupported);
    CloseHandle(held);
}

TEST_P(CachedRequests, ArchiveInMemoryLeavesTheCacheAlone)
{
    ASSERT_EQ(List(sample).result, kOk);
    std::string other = WriteScratchFile("other.lib", Pack({{"O.BMP", Text("other member")}}));
    Way memory = Wide() ? kWideFromMemory : kAnsiFromMemory;
    Listing listed = ListArchive(plugin, other, 0, 0, memory);
    ASSERT_EQ(listed.result, kOk);
    ASSERT_EQ(listed.records.size(), 1u);
    EXPECT_STREQ(listed.records[0].filename, "O.BMP");
    EXPECT_EQ(listed.records[0].position, 64u) << "positions count from the first byte";
    EXPECT_EQ(LookUp(plugin, other, "O.BMP", 0, memory).result, kOk);
    // A fetch from memory is not offered: only the member's bytes would be
    // passed, and its size lies in the directory.
    Extraction fetched = Fetch(other, 64, kArchiveInMemory | kOutputToMemory);
    EXPECT_EQ(fetched.result, kNotSupported);
    EXPECT_TRUE(fetched.handleCleared);
    // Had any of them loaded other.lib, the sample would be read anew here.
    DeleteFileA(sample.c_str());
    EXPECT_EQ(Find(sample, "TITLE.BMP").result, kOk);
    // And a directory from memory is never found by the path of its file.
    EXPECT_EQ(Find(other, "O.BMP").result, kOk);
    DeleteFileA(other.c_str());
    EXPECT_EQ(Find(other, "O.BMP").result, kOk) << "other.lib is cached now, by its path";
}

// Bytes in memory answer as a file of those bytes would: too few for a
// signature or a header, no signature, none at all.
TEST_P(CachedRequests, FewBytesInMemoryAnswerAsAFileOfThem)
{
    Way memory = Wide() ? kWideFromMemory : kAnsiFromMemory;
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"no bytes", {}},
        {"three bytes of the signature", {'L', 'I', 'B'}},
        {"the signature alone", {'L', 'I', 'B', 0}},
        {"fifteen bytes", {'L', 'I', 'B', 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"no signature", Bytes(40, 'x')},
        {"a header without entries", {'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        std::string path = WriteScratchFile("few.lib", row.bytes);
        Listing fromFile = List(path);
        Listing fromMemory = ListArchive(plugin, path, 0, 0, memory);
        EXPECT_EQ(fromMemory.result, fromFile.result);
        EXPECT_TRUE(fromMemory.handleCleared);
        EXPECT_EQ(LookUp(plugin, path, "A", 0, memory).result, Find(path, "A").result);
    }
    // A negative count holds no bytes.
    Bytes bytes = SampleArchive();
    HLOCAL handle = nullptr;
    int result = Wide() ? plugin.getArchiveInfoW(reinterpret_cast<const WCHAR *>(bytes.data()), -1,
                                                 kArchiveInMemory, &handle)
                        : plugin.getArchiveInfo(reinterpret_cast<char *>(bytes.data()), -1,
                                                kArchiveInMemory, &handle);
    EXPECT_EQ(result, kNotSupported);
    EXPECT_EQ(handle, nullptr);
}

// A maintained viewer keeps the archive open itself, for reading and
// writing and sharing writes only, while it asks for the listing: the
// plug-in's own open is refused, and the viewer asks again with the bytes in
// memory. Once it lets go of the file it fetches the members by path.
TEST_P(CachedRequests, AnArchiveTheViewerHoldsOpenListsFromMemory)
{
    HANDLE held = CreateFileA(sample.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Listing byPath = List(sample);
    EXPECT_EQ(byPath.result, kNotSupported) << "the signature test cannot open the file";
    EXPECT_TRUE(byPath.handleCleared);
    // The viewer has read the file through its own handle; here the test
    // reads it before holding it again, which is the same bytes.
    CloseHandle(held);
    Bytes bytes = ReadWholeFile(sample);
    held = CreateFileA(sample.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HLOCAL handle = nullptr;
    int result =
        Wide() ? plugin.getArchiveInfoW(reinterpret_cast<const WCHAR *>(bytes.data()),
                                        static_cast<long>(bytes.size()), kArchiveInMemory, &handle)
               : plugin.getArchiveInfo(reinterpret_cast<char *>(bytes.data()),
                                       static_cast<long>(bytes.size()), kArchiveInMemory, &handle);
    ASSERT_EQ(result, kOk);
    ASSERT_NE(handle, nullptr);
    size_t recordBytes = Wide() ? sizeof(fileInfoW) : sizeof(fileInfo);
    EXPECT_EQ(LocalSize(handle), 5 * recordBytes);
    std::vector<uint32_t> positions;
    const unsigned char *records = static_cast<const unsigned char *>(LocalLock(handle));
    ASSERT_NE(records, nullptr);
    for (size_t i = 0; records[i * recordBytes] != 0; ++i) {
        uint32_t position;
        memcpy(&position, records + i * recordBytes + 8, sizeof position);
        positions.push_back(position);
    }
    LocalUnlock(handle);
    LocalFree(handle);
    ASSERT_EQ(positions.size(), 4u);
    CloseHandle(held);
    Listing byPathNow = List(sample);
    ASSERT_EQ(byPathNow.result, kOk);
    for (size_t i = 0; i < 3; ++i) { // the fourth is the member of size 0
        SCOPED_TRACE(i);
        EXPECT_EQ(positions[i], byPathNow.records[i].position);
        Extraction fetched = Fetch(sample, positions[i]);
        ASSERT_EQ(fetched.result, kOk);
        EXPECT_EQ(fetched.bytes.size(), byPathNow.records[i].filesize);
    }
}

// ANSI and wide requests that name one file by the same text share its
// directory: a mix of families on one archive loads it once and keeps every
// answer right.
TEST_P(CachedRequests, BothFamiliesShareTheDirectoryOfOnePath)
{
    Way other = Wide() ? kAnsiByPath : kWideByPath;
    ASSERT_EQ(List(sample).result, kOk);
    WriteScratchFile("sample.lib", Pack({{"OTHER.BMP", Text("other member")}}));
    // Loaded again, the file would now give other records.
    Lookup lookup = LookUp(plugin, sample, "TITLE.BMP", 0, other);
    ASSERT_EQ(lookup.result, kOk) << "the other family found the cached directory";
    EXPECT_STREQ(lookup.record.filename, "TITLE.BMP");
    EXPECT_EQ(Find(sample, "TITLE.BMP").result, kOk);
    // Another spelling of the path is another key, in either family.
    std::string spelled = sample;
    spelled.replace(spelled.rfind("sample.lib"), 10, "SAMPLE.LIB");
    EXPECT_EQ(LookUp(plugin, spelled, "OTHER.BMP", 0, other).result, kOk);
    EXPECT_EQ(Find(sample, "OTHER.BMP").result, kOk);
    EXPECT_EQ(Find(sample, "TITLE.BMP").result, kNotSupported);
}

TEST_P(Requests, LookupFindsTheFirstRecordByName)
{
    Listing listing = List(sample);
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
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        Lookup lookup = Find(sample, row.wanted, row.flag);
        if (row.found == nullptr) {
            EXPECT_EQ(lookup.result, kNotSupported);
            EXPECT_FALSE(lookup.recordWritten);
        } else {
            ASSERT_EQ(lookup.result, kOk);
            const fileInfo *expected = Record(listing, row.found);
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(memcmp(&lookup.record, expected, sizeof(fileInfo)), 0);
            if (Wide()) {
                fileInfoW want = WideRecordOf(*expected);
                EXPECT_EQ(memcmp(&lookup.wideRecord, &want, sizeof want), 0);
            }
        }
    }
}

TEST_P(Requests, IgnoringCaseFoldsOnlyAsciiLettersInEveryByte)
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
        EXPECT_EQ(Find(path, row.wanted, row.flag).result, row.result);
    }
}

TEST_P(Requests, ExtractionHandsOverExactlyTheStoredBytes)
{
    Listing listing = List(sample);
    ASSERT_EQ(listing.result, kOk);
    Bytes file = SampleArchive();
    for (const fileInfo &record : listing.records) {
        if (record.filesize == 0) {
            continue;
        }
        SCOPED_TRACE(record.filename);
        // Of the output bits only output to memory is examined.
        for (unsigned flag : {kOutputToMemory, kOutputToMemory | 0x200, ~kArchiveInMemory}) {
            Extraction extraction = Fetch(sample, record.position, flag);
            ASSERT_EQ(extraction.result, kOk) << "flag " << flag;
            EXPECT_EQ(extraction.lockCount, 0u);
            EXPECT_EQ(extraction.blockSize, record.filesize);
            EXPECT_EQ(extraction.bytes, Bytes(file.begin() + record.position,
                                              file.begin() + record.position + record.filesize));
        }
    }
    EXPECT_TRUE(NobodyHoldsOpen(sample));
}

TEST_P(Requests, AFailedExtractionStoresANullHandle)
{
    Bytes pastEnd = Pack({{"LONG.BMP", Text("sixteen or more bytes")}});
    libwriter::PutU32(pastEnd, 16 + 36, 100000); // declared size beyond the file
    std::string pastEndPath = WriteScratchFile("past-end.lib", pastEnd);
    Listing listing = List(sample);
    ASSERT_EQ(listing.result, kOk);
    const fileInfo *title = Record(listing, "TITLE.BMP");
    const fileInfo *zero = Record(listing, "ZERO.BMP");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(zero, nullptr);
    const struct {
        const char *name;
        std::string path;
        uint32_t position;
        unsigned flag;
        int result;
    } cases[] = {
        {"output to a file", sample, title->position, 0, kNotSupported},
        {"archive in memory", sample, title->position, kArchiveInMemory | kOutputToMemory,
         kNotSupported},
        {"no record at that position", sample, title->position + 1, kOutputToMemory, kNotSupported},
        {"header position", sample, 0, kOutputToMemory, kNotSupported},
        {"member of size 0", sample, zero->position, kOutputToMemory, kOutOfMemory},
        {"size beyond the end of the file", pastEndPath, 64, kOutputToMemory, kArchiveUnreadable},
        {"missing file", ScratchFolder() + "missing.lib", 64, kOutputToMemory, kArchiveUnreadable},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        Extraction extraction = Fetch(row.path, row.position, row.flag);
        EXPECT_EQ(extraction.result, row.result);
        EXPECT_FALSE(extraction.handleStored);
        // Output to a file names a folder in `dest`, where nothing is stored.
        EXPECT_EQ(extraction.handleCleared, (row.flag & kOutputToMemory) != 0);
        if (row.result == kArchiveUnreadable) {
            EXPECT_TRUE(NobodyHoldsOpen(row.path) ||
                        GetFileAttributesA(row.path.c_str()) == INVALID_FILE_ATTRIBUTES);
        }
    }
}

TEST_P(Requests, SharedPositionsAreReadWithTheFirstRecordsSize)
{
    Bytes file;
    libwriter::PutDirectory(file, 0, {{"LONG.BMP", 20, 112}, {"SHORT.BMP", 5, 112}});
    libwriter::PutBytes(file, 112, Text("twenty bytes of data and a tail"));
    std::string path = WriteScratchFile("shared.lib", file);
    Extraction extraction = Fetch(path, 112);
    ASSERT_EQ(extraction.result, kOk);
    EXPECT_EQ(extraction.bytes, Text("twenty bytes of data"));
    Lookup shortRecord = Find(path, "SHORT.BMP");
    ASSERT_EQ(shortRecord.result, kOk);
    EXPECT_EQ(shortRecord.record.filesize, 5u);
}

TEST_P(CachedRequests, ADeletedArchiveStillAnswersFromTheCache)
{
    Listing listing = List(sample);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_TRUE(DeleteFileA(sample.c_str()));
    Lookup lookup = Find(sample, "TITLE.BMP");
    EXPECT_EQ(lookup.result, kOk);
    EXPECT_EQ(Fetch(sample, lookup.record.position).result, kArchiveUnreadable);
    // The block is allocated before the archive is opened again.
    EXPECT_EQ(Fetch(sample, Record(listing, "ZERO.BMP")->position).result, kOutOfMemory);
    EXPECT_EQ(List(sample).result, kNotSupported) << "the signature test finds no file";
}

TEST_P(CachedRequests, MissingArchiveAnswersPerRequest)
{
    std::string missing = ScratchFolder() + "gone.lib";
    EXPECT_EQ(List(missing).result, kNotSupported);
    EXPECT_EQ(Find(missing, "A.BMP").result, kArchiveUnreadable);
    EXPECT_EQ(Fetch(missing, 64).result, kArchiveUnreadable);
}

TEST_P(CachedRequests, AfterAFailedLoadTheCachedArchiveLoadsAgain)
{
    std::string bad = WriteScratchFile("bad.lib", {'L', 'I', 'B', 0, 1, 2});
    ASSERT_EQ(List(sample).result, kOk);
    EXPECT_EQ(Find(bad, "A.BMP").result, kArchiveUnreadable);
    EXPECT_EQ(Find(sample, "TITLE.BMP").result, kOk);
}

TEST_P(Requests, SharedNestedArchivesAreListedInFullOrRefusedWhole)
{
    // Each level's two entries lead to the next level: 12 levels list 4096
    // members; 22 levels describe 2^22 records, whose listing cannot be
    // allocated; 24 levels describe more than a 32-bit size can hold.
    std::string twelve = WriteScratchFile("levels12.lib", libwriter::SharedLevels(12));
    Listing listing = List(twelve);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_EQ(listing.records.size(), 4096u);
    EXPECT_STREQ(listing.records.front().filename, "AAAAAAAAAAAX.BMP");
    EXPECT_STREQ(listing.records[1].filename, "AAAAAAAAAAAY.BMP");
    EXPECT_STREQ(listing.records.back().filename, "BBBBBBBBBBBY.BMP");
    Lookup last = Find(twelve, "BBBBBBBBBBBY.BMP");
    ASSERT_EQ(last.result, kOk);
    EXPECT_EQ(Fetch(twelve, last.record.position).bytes, Text("member Y 16 byte"));

    for (uint32_t levels : {22u, 24u}) {
        SCOPED_TRACE(levels);
        std::string path = WriteScratchFile("levels.lib", libwriter::SharedLevels(levels));
        Listing refused = List(path);
        EXPECT_EQ(refused.result, kOutOfMemory);
        EXPECT_FALSE(refused.handleStored);
        EXPECT_TRUE(refused.handleCleared);
    }
}

TEST(RequestsAfterAttach, TheEmptyPathFindsNoDirectory)
{
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    for (const Way &way : PathWays()) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(LookUp(plugin, "", "A.BMP", 0, way).result, kOutOfMemory);
        EXPECT_EQ(Extract(plugin, "", 0, kOutputToMemory, way).result, kOutOfMemory);
        EXPECT_EQ(ListArchive(plugin, "", 0, 0, way).result, kNotSupported);
    }
    UnloadPlugin(&plugin);
}

int progressCalls = 0;

int WINAPI CountingProgress(int, int, long)
{
    ++progressCalls;
    return 0;
}

TEST_P(Requests, TheProgressCallbackIsNeverCalled)
{
    Listing listing = List(sample);
    ASSERT_EQ(listing.result, kOk);
    HLOCAL handle = nullptr;
    progressCalls = 0;
    ASSERT_EQ(plugin.getFile(&sample[0], static_cast<long>(listing.records[0].position),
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
