// The three archive requests as a viewer makes them: listing, lookup by
// name and extraction by position, with every answer and every block
// checked as the host receives it. Each table runs in every way hosts ask:
// the ANSI and the wide family, the archive by path and in memory. The same
// source runs natively, over the requests linked in, and under Wine, over
// the module's exports (host.h).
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
    Listing List(const std::string &path, unsigned flag = 0, LONG_PTR len = 0)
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
    return IdentifierOf(info.param);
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

// A host reads a listing by the layout its own headers declare, field by
// field at fixed offsets: for a 32-bit host 32-bit numbers, for a 64-bit host
// 64-bit ones, and the records of the wide family with UTF-16 texts. Read
// here by those offsets, not through the module's own structures.
TEST(HostInterface, ListingBlocksHoldEachFieldWhereAHostOfThisWidthReadsIt)
{
    struct Layout {
        const char *family;
        bool wide;
        size_t record;   // bytes of one record
        size_t number;   // bytes of position, compsize, filesize and timestamp
        size_t filename; // offset of the name
        size_t crc;      // offset of the crc; any bytes after it are padding
    };
#if defined(_WIN64)
    const Layout layouts[] = {{"ANSI", false, 448, 8, 240, 440}, {"wide", true, 848, 8, 440, 840}};
#else
    const Layout layouts[] = {{"ANSI", false, 428, 4, 224, 424}, {"wide", true, 828, 4, 424, 824}};
#endif
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    // One member, at 16 + 48 = 64, of 12 bytes.
    std::string path = WriteScratchFile("layout.lib", Pack({{"A.BMP", Text("twelve bytes")}}));
    WideText widePath = WideOf(path);
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.family);
        HLOCAL handle = nullptr;
        int result = layout.wide ? plugin.getArchiveInfoW(widePath.c_str(), 0, 0, &handle)
                                 : plugin.getArchiveInfo(&path[0], 0, 0, &handle);
        ASSERT_EQ(result, kOk);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(HandedBlockSize(handle), 2 * layout.record) << "one record and the end record";
        const unsigned char *block = static_cast<const unsigned char *>(LockHandedBlock(handle));
        ASSERT_NE(block, nullptr);
        auto number = [&](size_t at) {
            uint64_t value = 0;
            memcpy(&value, block + at, layout.number); // little-endian, as the host reads it
            return value;
        };
        EXPECT_EQ(memcmp(block, "Vondu\0\0\0", 8), 0);
        EXPECT_EQ(number(8), 64u) << "position";
        EXPECT_EQ(number(8 + layout.number), 12u) << "compsize";
        EXPECT_EQ(number(8 + 2 * layout.number), 12u) << "filesize";
        EXPECT_EQ(number(8 + 3 * layout.number), 0u) << "timestamp";
        const size_t unit = layout.wide ? 2 : 1;
        const size_t pathAt = 8 + 4 * layout.number;
        EXPECT_EQ(layout.filename - pathAt, 200 * unit) << "a path of 200 characters";
        for (size_t at = pathAt; at < layout.filename; ++at) {
            ASSERT_EQ(block[at], 0) << "path byte " << at;
        }
        const char name[] = "A.BMP";
        for (size_t i = 0; i < sizeof name; ++i) {
            EXPECT_EQ(block[layout.filename + i * unit], static_cast<unsigned char>(name[i])) << i;
            if (layout.wide) {
                EXPECT_EQ(block[layout.filename + i * unit + 1], 0) << i;
            }
        }
        EXPECT_EQ(layout.crc - layout.filename, 200 * unit) << "a name of 200 characters";
        for (size_t at = layout.crc; at < 2 * layout.record; ++at) {
            ASSERT_EQ(block[at], 0) << "crc, padding and the end record, byte " << at;
        }
        UnlockHandedBlock(handle);
        FreeBlockOfHost(handle);
    }
    UnloadPlugin(&plugin);
}

// A record's position goes back to GetFile in `len`. A 64-bit host may pass
// it sign-extended from a 32-bit int, or with anything in the upper half:
// LIB positions are 32-bit, and only the low 32 bits name the member.
TEST(HostInterface, ExtractionLooksOnlyAtTheLow32BitsOfThePosition)
{
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    std::string path = WriteScratchFile("upper.lib", Pack({{"A.BMP", Text("twelve bytes")}}));
    WideText widePath = WideOf(path);
    const uint64_t upperHalves[] = {0, 0xFFFFFFFF00000000ull, 0x0000000100000000ull};
    for (uint64_t upper : upperHalves) {
        // On a 32-bit host `len` has no upper half to fill.
        const LONG_PTR len = static_cast<LONG_PTR>(
            sizeof(LONG_PTR) == 8 ? static_cast<uint64_t>(64) | upper : static_cast<uint64_t>(64));
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::string(wide ? "wide" : "ANSI") + ", upper half " +
                         std::to_string(upper >> 32));
            HLOCAL handle = nullptr;
            int result =
                wide ? plugin.getFileW(widePath.c_str(), len, reinterpret_cast<WCHAR *>(&handle),
                                       kOutputToMemory, nullptr, 0)
                     : plugin.getFile(&path[0], len, reinterpret_cast<char *>(&handle),
                                      kOutputToMemory, nullptr, 0);
            ASSERT_EQ(result, kOk);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(HandedBlockSize(handle), 12u);
            const void *bytes = LockHandedBlock(handle);
            EXPECT_EQ(memcmp(bytes, "twelve bytes", 12), 0);
            UnlockHandedBlock(handle);
            FreeBlockOfHost(handle);
        }
    }
    UnloadPlugin(&plugin);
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

// A name is measured in pieces of its 36-byte field, which a writer need
// not clear after the name's NUL: whatever the name's length, its record
// holds the name, its NUL and zeros to the end of the field. Enough members
// that the outermost count is taken at its word, and a nested archive,
// whose names come after its prefix.
TEST_P(Requests, ListedNamesOfEveryLengthEndInZeros)
{
    const size_t lengths[] = {1, 2, 7, 8, 15, 16, 17, 24, 31, 32, 33, 34, 35, 36};
    auto nameOf = [](size_t length, size_t i) {
        std::string name(length, static_cast<char>('A' + i % 26));
        name[0] = static_cast<char>('a' + i / 26 % 26);
        return name;
    };
    // The field as a careless writer leaves it: bytes of 0xEE after the NUL.
    auto fieldOf = [](const std::string &name) {
        std::string field = name;
        if (field.size() < 36) {
            field += '\0';
            field.resize(36, '\xEE');
        }
        return field;
    };
    const size_t kinds = sizeof lengths / sizeof lengths[0];
    std::vector<libwriter::Member> inner;
    std::vector<std::string> expected;
    for (size_t i = 0; i < kinds; ++i) {
        inner.push_back({fieldOf(nameOf(lengths[i], i)), Text("member data, any")});
    }
    std::vector<libwriter::Member> outer;
    for (size_t i = 0; i < 80; ++i) {
        std::string name = nameOf(lengths[i % kinds], i);
        outer.push_back({fieldOf(name), Text("member data, any")});
        expected.push_back(name);
        if (i == 40) {
            outer.push_back({fieldOf("SUB.LIB"), Pack(inner)});
            for (size_t k = 0; k < inner.size(); ++k) {
                expected.push_back("SUB" + nameOf(lengths[k], k));
            }
        }
    }
    std::string path = WriteScratchFile("lengths.lib", Pack(outer));
    Listing listing = List(path);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_EQ(listing.records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const fileInfo &record = listing.records[i];
        EXPECT_STREQ(record.filename, expected[i].c_str());
        for (size_t at = expected[i].size(); at < sizeof record.filename; ++at) {
            ASSERT_EQ(record.filename[at], '\0') << "name byte " << at;
        }
        if (Wide()) {
            const fileInfoW &wide = listing.wideRecords[i];
            const size_t units = sizeof wide.filename / sizeof wide.filename[0];
            for (size_t at = expected[i].size(); at < units; ++at) {
                ASSERT_EQ(wide.filename[at], 0) << "name unit " << at;
            }
        }
    }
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
    RemoveFile(sample);
    EXPECT_EQ(Find(sample, "TITLE.BMP").result, kOk);
    // And a directory from memory is never found by the path of its file.
    EXPECT_EQ(Find(other, "O.BMP").result, kOk);
    RemoveFile(other);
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
    // Another spelling of the path is another key, in either family: where
    // the system folds the case of names it is the same file, elsewhere a
    // file of its own with the same bytes.
    std::string spelled =
        WriteScratchFile("SAMPLE.LIB", Pack({{"OTHER.BMP", Text("other member")}}));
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

// The record types are packed, and a host may hand over a record at any
// address, say one inside a buffer of its own: the wide name must arrive
// whole there too (the sanitizers natively stop on a misaligned store).
TEST(HostRecords, AWideRecordAtAnOddAddressReceivesTheWholeName)
{
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    std::string sample = WriteScratchFile("odd_record.lib", SampleArchive());
    Lookup aligned = LookUp(plugin, sample, "BGSUBX.BMP", 0, kWideByPath);
    ASSERT_EQ(aligned.result, kOk);

    std::vector<unsigned char> buffer(sizeof(fileInfoW) + 1, 0xA5);
    fileInfoW *odd = reinterpret_cast<fileInfoW *>(buffer.data() + 1);
    WideText path = WideOf(sample);
    WideText name = WideOf("BGSUBX.BMP");
    EXPECT_EQ(plugin.getFileInfoW(path.c_str(), 0, name.c_str(), 0, odd), kOk);
    EXPECT_EQ(memcmp(buffer.data() + 1, &aligned.wideRecord, sizeof(fileInfoW)), 0);
    EXPECT_EQ(buffer[0], 0xA5) << "nothing is written before the record";
    UnloadPlugin(&plugin);
}

std::string Hex(const std::string &bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text += byte >= 0x20 && byte < 0x7F
                    ? std::string(1, static_cast<char>(byte))
                    : std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
    }
    return text;
}

// No byte from 0x80 up is ASCII in any ANSI code page, alone, first in a
// name or after ASCII letters: the wide requests show each such name as the
// system converts its stored bytes, and find the member by that name and by
// no other. What is expected is the system's own conversion (host.h), never
// the module's.
TEST_P(Requests, WideNamesAreTheSystemsConversionOfEveryByteFrom0x80)
{
    std::vector<libwriter::Member> members;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string high(1, static_cast<char>(byte));
        for (const std::string &name : {high, "A" + high, high + "A.TXT"}) {
            members.push_back({name, Text("x")});
        }
    }
    std::string path = WriteScratchFile("high-bytes.lib", Pack(members));
    Listing listing = List(path);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_EQ(listing.records.size(), members.size());
    std::vector<WideText> shown; // the system's conversion of each stored name
    for (const libwriter::Member &member : members) {
        shown.push_back(WideOf(member.name));
    }
    auto firstShowing = [&](const WideText &name) {
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string row = Hex(members[i].name);
        if (!Wide()) {
            EXPECT_STREQ(listing.records[i].filename, members[i].name.c_str()) << row;
            continue;
        }
        WCHAR units[sizeof listing.wideRecords[i].filename / sizeof(WCHAR)];
        memcpy(units, listing.wideRecords[i].filename, sizeof units);
        EXPECT_EQ(WideText(units), shown[i]) << row << ": the listed wide name";
        Lookup lookup = LookUpWide(plugin, path, shown[i], 0, GetParam());
        ASSERT_EQ(lookup.result, kOk) << row;
        EXPECT_EQ(lookup.wideRecord.position,
                  listing.records[static_cast<size_t>(firstShowing(shown[i]))].position)
            << row << ": the first member shown by that name";
    }
    if (!Wide()) {
        return;
    }
    // Asked by one unit from U+0080 up, alone or after an ASCII letter, the
    // lookup finds the member the system shows so, or none.
    for (WCHAR unit = 0x80; unit <= 0xFF; ++unit) {
        for (const WideText &name : {WideText(1, unit), WideText(1, 'A') + unit}) {
            int expected = firstShowing(name);
            Lookup lookup = LookUpWide(plugin, path, name, 0, GetParam());
            SCOPED_TRACE("asked for U+00" + Hex(std::string(1, static_cast<char>(unit))).substr(2) +
                         (name.size() == 2 ? " after A" : ""));
            if (expected < 0) {
                EXPECT_EQ(lookup.result, kNotSupported);
                continue;
            }
            ASSERT_EQ(lookup.result, kOk);
            EXPECT_EQ(lookup.wideRecord.position,
                      listing.records[static_cast<size_t>(expected)].position);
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
        Extraction extraction = Fetch(row.path, row.position, row.flag);
        EXPECT_EQ(extraction.result, row.result);
        EXPECT_FALSE(extraction.handleStored);
        // Output to a file names a folder in `dest`, where nothing is stored.
        EXPECT_EQ(extraction.handleCleared, (row.flag & kOutputToMemory) != 0);
        if (row.result == kArchiveUnreadable) {
            EXPECT_TRUE(NobodyHoldsOpen(row.path));
        }
    }
}

// Records that share a position share their bytes. A writer that stores an
// empty file leaves it at the position of the member after it, so a fetch
// by that position delivers the first record there that holds bytes, read
// with that record's size; 4 only when every record there is empty. The
// listing and the lookups still give each record as it is stored. The host
// lists in its way and fetches every record by its position.
TEST_P(Requests, AFetchAtASharedPositionDeliversTheFirstMemberThereWithBytes)
{
    constexpr uint32_t kAt = 400;
    constexpr uint32_t kElsewhere = 440;
    const Bytes data = Text("twenty bytes of data and a tail");
    const Bytes twenty(data.begin(), data.begin() + 20);
    const Bytes seven(data.begin(), data.begin() + 7);
    const struct {
        const char *row;
        std::vector<libwriter::RawEntry> entries;
        int result;  // of a fetch at kAt
        Bytes bytes; // that it delivers
    } cases[] = {
        {"an empty member, then one with bytes",
         {{"EMPTY.TXT", 0, kAt}, {"NEXT.BMP", 20, kAt}},
         kOk,
         twenty},
        {"two empty members, then one with bytes",
         {{"EMPTY.TXT", 0, kAt}, {"EMPTY2.TXT", 0, kAt}, {"NEXT.BMP", 7, kAt}},
         kOk,
         seven},
        {"an empty member, one elsewhere, then one with bytes here",
         {{"EMPTY.TXT", 0, kAt}, {"OTHER.BMP", 4, kElsewhere}, {"NEXT.BMP", 20, kAt}},
         kOk,
         twenty},
        {"a member with bytes, then a shorter one",
         {{"LONG.BMP", 20, kAt}, {"SHORT.BMP", 5, kAt}},
         kOk,
         twenty},
        {"a member with bytes, then an empty one",
         {{"LONG.BMP", 7, kAt}, {"EMPTY.TXT", 0, kAt}, {"LATER.BMP", 20, kAt}},
         kOk,
         seven},
        {"only empty members there",
         {{"EMPTY.TXT", 0, kAt}, {"EMPTY2.TXT", 0, kAt}, {"OTHER.BMP", 4, kElsewhere}},
         kOutOfMemory,
         {}},
    };
    int rowNumber = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.row);
        Bytes file;
        libwriter::PutDirectory(file, 0, row.entries);
        libwriter::PutBytes(file, kAt, data);
        libwriter::PutBytes(file, kElsewhere, Text("else and a tail of sixteen"));
        // A path of its own, since the cache keeps the directory of a path.
        std::string path = WriteScratchFile("shared" + std::to_string(++rowNumber) + ".lib", file);
        Listing listing = List(path);
        ASSERT_EQ(listing.result, kOk);
        ASSERT_EQ(listing.records.size(), row.entries.size());
        for (size_t i = 0; i < row.entries.size(); ++i) {
            const libwriter::RawEntry &entry = row.entries[i];
            SCOPED_TRACE(entry.name);
            const fileInfo &record = listing.records[i];
            EXPECT_STREQ(record.filename, entry.name.c_str());
            EXPECT_EQ(record.filesize, entry.size) << "the listing gives the record as stored";
            Lookup lookup = Find(path, entry.name);
            ASSERT_EQ(lookup.result, kOk);
            EXPECT_EQ(lookup.record.filesize, entry.size) << "the lookup gives it as stored";
            Extraction extraction = Fetch(path, static_cast<uint32_t>(record.position));
            if (entry.offset != kAt) {
                EXPECT_EQ(extraction.result, kOk);
                EXPECT_EQ(extraction.bytes,
                          Bytes(file.begin() + kElsewhere, file.begin() + kElsewhere + entry.size));
                continue;
            }
            EXPECT_EQ(extraction.result, row.result);
            EXPECT_EQ(extraction.bytes, row.bytes);
            EXPECT_EQ(extraction.handleStored, row.result == kOk);
            EXPECT_EQ(extraction.handleCleared, row.result != kOk);
        }
        EXPECT_TRUE(NobodyHoldsOpen(path));
    }
}

TEST_P(CachedRequests, ADeletedArchiveStillAnswersFromTheCache)
{
    Listing listing = List(sample);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_TRUE(RemoveFile(sample));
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

    // A 64-bit process (the native one as well) can set aside the 1.8 GiB
    // or more of 2^22 records, so there only the size that no 32-bit count
    // can hold is tried.
    std::vector<uint32_t> refusedLevels = {24u};
    if (sizeof(void *) == 4) {
        refusedLevels.insert(refusedLevels.begin(), 22u);
    }
    for (uint32_t levels : refusedLevels) {
        SCOPED_TRACE(levels);
        std::string path = WriteScratchFile("levels" + std::to_string(levels) + ".lib",
                                            libwriter::SharedLevels(levels));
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

int WINAPI CountingProgress(int, int, LONG_PTR)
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
    ASSERT_EQ(plugin.getFile(&sample[0], static_cast<LONG_PTR>(listing.records[0].position),
                             reinterpret_cast<char *>(&handle), kOutputToMemory, CountingProgress,
                             42),
              kOk);
    FreeBlockOfHost(handle);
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
