// Lookups through the member index must answer exactly as the search in
// directory order: the first record with the name or position, or none.
// The archives here are full of duplicates (shared positions, repeated
// names, names that differ only in letter case, double-byte names whose
// trail bytes are letters, names cut to the same 199 bytes) and every name
// and position in them is asked for, with near misses beside each.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "member_lookup.h"
#include "member_tables.h"
#include "platform_hook.h"
#include "walk_harness.h"
#include "wide_record.h"

namespace
{

using libwriter::Bytes;
using libwriter::Member;
using libwriter::RawEntry;

constexpr uint32_t kDataSize = 16;

// A flat archive whose entries point into a data area of `slots` members
// of 16 bytes each, so that entries may share their data.
struct FlatEntry {
    std::string name;
    uint32_t slot;
};

Bytes FlatArchive(const std::vector<FlatEntry> &entries, uint32_t slots)
{
    uint32_t data = libwriter::kHeaderSize + libwriter::kEntrySize * uint32_t(entries.size());
    std::vector<RawEntry> raw;
    for (const FlatEntry &entry : entries) {
        raw.push_back({entry.name, kDataSize, data + entry.slot * kDataSize});
    }
    Bytes file;
    libwriter::PutDirectory(file, 0, raw);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        libwriter::PutBytes(file, data + slot * kDataSize, libwriter::Text("member data 16 b"));
    }
    file.resize(data + slots * kDataSize + 16);
    return file;
}

Bytes SharedPositions()
{
    return FlatArchive({{"A.BMP", 0},
                        {"B.BMP", 0},
                        {"A.BMP", 1},
                        {"C.BMP", 1},
                        {"a.bmp", 2},
                        {"C.BMP", 0},
                        {"B.BMP", 2}},
                       3);
}

Bytes CaseVariants()
{
    // '[' and '{', '@' and '`' differ by the same bit as 'A' and 'a' but
    // are not letters, so they never fold together.
    return FlatArchive({{"title.bmp", 0},
                        {"TITLE.BMP", 1},
                        {"Title.Bmp", 2},
                        {"TITLE.BMP", 3},
                        {"[X].BMP", 4},
                        {"{x}.BMP", 5},
                        {"@A", 6},
                        {"`a", 7},
                        {"Z", 8},
                        {"z", 9},
                        {"", 10},
                        {"", 11}},
                       12);
}

Bytes DoubleByteNames()
{
    // Shift-JIS pairs whose trail byte is an ASCII letter or a backslash:
    // the letter folds, the backslash is no separator.
    return FlatArchive({{"\x82\x41.BMP", 0},
                        {"\x82\x61.BMP", 1},
                        {"\x82\x61.bmp", 2},
                        {"\x83\x5A", 3},
                        {"\x83\x7A", 4},
                        {"\x95\x5C.BMP", 5},
                        {"\x82\x41.BMP", 6},
                        {"\x82", 7}},
                       8);
}

// One nested archive reached by two entries with the same base name, and by
// a third under another: its members appear three times, at the same
// positions, twice under the same names.
Bytes SharedNestedArchive()
{
    Bytes inner = libwriter::Pack({{"X.BMP", libwriter::Text("member X 16 byte")},
                                   {"x.bmp", libwriter::Text("member x 16 byte")}});
    uint32_t innerAt = libwriter::kHeaderSize + 4 * libwriter::kEntrySize;
    uint32_t titleAt = innerAt + uint32_t(inner.size());
    Bytes file;
    libwriter::PutDirectory(file, 0,
                            {{"BG.LIB", uint32_t(inner.size()), innerAt},
                             {"DIR\\BG.LIB", uint32_t(inner.size()), innerAt},
                             {"bg.lib", uint32_t(inner.size()), innerAt},
                             {"TITLE.BMP", kDataSize, titleAt}});
    libwriter::PutBytes(file, innerAt, inner);
    libwriter::PutBytes(file, titleAt, libwriter::Text("member T 16 byte"));
    file.resize(titleAt + kDataSize + 16);
    return file;
}

// Six levels of archives with 31-byte base names make a prefix of 186
// bytes: a 13-byte member name fills the record's 199 bytes exactly, and
// longer ones are cut to the same 199 bytes.
Bytes LongNames()
{
    std::string level(31, 'L');
    Bytes archive = libwriter::Pack({{"ABCDEFGHIJ.BM", libwriter::Text("exactly 199 byte")},
                                     {"ABCDEFGHIJ.BMP", libwriter::Text("cut to 199 bytes")},
                                     {"ABCDEFGHIJ.BMX", libwriter::Text("cut to the same ")},
                                     {"abcdefghij.bm", libwriter::Text("199 bytes folded")}});
    for (int depth = 0; depth < 6; ++depth) {
        std::string name = level + ".LIB";
        name[0] = char('A' + depth);
        archive = libwriter::Pack({{name, archive}});
    }
    return archive;
}

// Thousands of entries drawn from a few hundred names over a few hundred
// data slots: long probe chains, tags that collide, every key repeated.
Bytes ManyDuplicates()
{
    std::mt19937 random(20240611);
    const char alphabet[] = "aAbBcC1.";
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string name;
        size_t length = 1 + random() % 6;
        if (random() % 8 == 0) {
            name += '\x82';
            name += char(random() % 2 ? 'A' + random() % 26 : 'a' + random() % 26);
        }
        while (name.size() < length) {
            name += alphabet[random() % 8];
        }
        names.push_back(name);
    }
    std::vector<FlatEntry> entries;
    for (int i = 0; i < 3000; ++i) {
        entries.push_back({names[random() % names.size()], uint32_t(random() % 500)});
    }
    return FlatArchive(entries, 500);
}

struct Fixture {
    const char *name;
    Bytes (*build)();
    bool doubleByte; // walked under code page 932
};

const Fixture kFixtures[] = {
    {"entries sharing positions", SharedPositions, false},
    {"names differing only in case", CaseVariants, false},
    {"double-byte names with letter trail bytes", DoubleByteNames, true},
    {"nested archive shared by three entries", SharedNestedArchive, false},
    {"names of 199 bytes and names cut to them", LongNames, false},
    {"thousands of entries over few names and positions", ManyDuplicates, true},
};

std::string SwapLetterCase(const std::string &name)
{
    std::string swapped = name;
    for (char &byte : swapped) {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            byte = char(byte ^ 0x20);
        }
    }
    return swapped;
}

// Every recorded name, with each letter's case swapped, one byte longer,
// one byte shorter; and names that no record can have.
std::vector<std::string> NamesToAsk(const std::vector<fileInfo> &records)
{
    std::vector<std::string> names = {"",
                                      std::string(199, 'L'),
                                      std::string(200, 'L'),
                                      std::string(300, 'x'),
                                      "NOT THERE.BMP",
                                      "\x82",
                                      "\x82\x41"};
    for (const fileInfo &record : records) {
        std::string name = record.filename;
        names.push_back(name);
        names.push_back(SwapLetterCase(name));
        names.push_back(name + "X");
        if (!name.empty()) {
            names.push_back(name.substr(0, name.size() - 1));
        }
    }
    return names;
}

std::vector<uint32_t> PositionsToAsk(const std::vector<fileInfo> &records)
{
    std::vector<uint32_t> positions = {0, 1, 16, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (const fileInfo &record : records) {
        positions.push_back(record.position);
        positions.push_back(record.position + 1);
        positions.push_back(record.position - 1);
    }
    return positions;
}

std::string Answer(const std::vector<fileInfo> &records, uint32_t found)
{
    if (found == kNoMember) {
        return "none";
    }
    return "record " + std::to_string(found) + " (" + records[found].filename + ")";
}

// How often the comparison met each kind of answer, so that fixtures that
// stopped holding duplicates or misses would be noticed.
struct Tally {
    int earlierName = 0;     // a record's own name found an earlier record
    int earlierPosition = 0; // a record's own position found an earlier record
    int missing = 0;
};

void CompareLookups(const Fixture &fixture, Tally *tally)
{
    if (fixture.doubleByte) {
        harness::UseCodePage932();
    } else {
        harness::UseSingleByteCodePage();
    }
    harness::Walked walked = harness::Load(fixture.build());
    ASSERT_EQ(walked.failure, Failure::kNone) << fixture.name;
    const std::vector<fileInfo> &records = walked.records;
    uint32_t count = uint32_t(records.size());

    std::unique_ptr<tables::OwnedTable> owned = tables::TableOf(records.data(), count);
    const MemberTable *table = &owned->view;
    MemberIndex index;
    ASSERT_TRUE(BuildMemberIndex(&index, table)) << fixture.name;

    for (const std::string &name : NamesToAsk(records)) {
        for (bool ignoreCase : {false, true}) {
            uint32_t searched = FindMemberByName(table, nullptr, name.c_str(), ignoreCase);
            uint32_t indexed = FindMemberByName(table, &index, name.c_str(), ignoreCase);
            EXPECT_EQ(indexed, searched)
                << fixture.name << ": name \"" << name << "\""
                << (ignoreCase ? " ignoring case" : "") << ": index gives "
                << Answer(records, indexed) << ", search gives " << Answer(records, searched);
            tally->missing += searched == kNoMember;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        tally->earlierName += FindMemberByName(table, nullptr, records[i].filename, false) != i;
        tally->earlierPosition += FindMemberByPosition(table, nullptr, records[i].position) != i;
    }
    for (uint32_t position : PositionsToAsk(records)) {
        uint32_t searched = FindMemberByPosition(table, nullptr, position);
        uint32_t indexed = FindMemberByPosition(table, &index, position);
        EXPECT_EQ(indexed, searched)
            << fixture.name << ": position " << position << ": index gives "
            << Answer(records, indexed) << ", search gives " << Answer(records, searched);
    }
    FreeMemberIndex(&index);
    harness::UseSingleByteCodePage();
}

TEST(MemberLookup, IndexAnswersAsTheSearchInDirectoryOrder)
{
    Tally tally;
    for (const Fixture &fixture : kFixtures) {
        CompareLookups(fixture, &tally);
    }
    EXPECT_GT(tally.earlierName, 0) << "no fixture repeats a name";
    EXPECT_GT(tally.earlierPosition, 0) << "no fixture shares a position";
    EXPECT_GT(tally.missing, 0) << "no name was missing";
}

// The search itself, on records written here byte by byte: the answers that
// the host interface prescribes, asked of the search and of the index.
fileInfo Record(const char *name, uint32_t position, uint32_t size = 16)
{
    fileInfo record;
    memset(&record, 0, sizeof record);
    memcpy(record.method, kRecordMethod, sizeof kRecordMethod);
    record.position = position;
    record.compsize = record.filesize = size;
    strncpy(record.filename, name, kMaxRecordName);
    return record;
}

const fileInfo kRecords[] = {
    Record("BGA01.BMP", 100),     // 0
    Record("bga01.bmp", 200),     // 1
    Record("BGA01.BMP", 300),     // 2
    Record("", 100),              // 3
    Record("\x82\x41", 400),      // 4
    Record("\x82\x61", 500),      // 5
    Record("[A]", 600),           // 6
    Record("{a}", 700),           // 7
    Record("BGA01.BMP", 800),     // 8
    Record("TITLE.BMP", 300),     // 9
    Record("EMPTY.TXT", 900, 0),  // 10
    Record("EMPTY.TXT", 1000, 0), // 11
    Record("AFTER.BMP", 900),     // 12
    Record("NONE.TXT", 1000, 0),  // 13
    Record("HELD.BMP", 1100),     // 14
    Record("LATER.TXT", 1100, 0), // 15
    Record("ALSO.BMP", 900, 5),   // 16
};

struct NameCase {
    const char *row;
    const char *name;
    bool ignoreCase;
    int record; // -1: none
};

const NameCase kNameCases[] = {
    {"repeated name: the first wins", "BGA01.BMP", false, 0},
    {"lower case without bit 7 finds its own record", "bga01.bmp", false, 1},
    {"lower case with bit 7 finds the first of any case", "bga01.bmp", true, 0},
    {"mixed case without bit 7 finds none", "BgA01.bmp", false, -1},
    {"a prefix does not match", "BGA01", false, -1},
    {"an extension does not match", "BGA01.BMP.BAK", true, -1},
    {"empty name matches only the empty record", "", false, 3},
    {"empty name with bit 7", "", true, 3},
    {"trail letter differs without bit 7", "\x82\x61", false, 5},
    {"trail letter folds with bit 7", "\x82\x61", true, 4},
    {"brackets are not letters", "{A}", true, 7},
    {"bracket does not fold into brace", "[a]", true, 6},
    {"brace does not fold into bracket", "{A}", false, -1},
    {"the only record of a name", "TITLE.BMP", false, 9},
};

struct PositionCase {
    const char *row;
    uint32_t position;
    int record;
};

const PositionCase kPositionCases[] = {
    {"shared position: the first wins", 100, 0},
    {"position shared by different names", 300, 2},
    {"the only record at a position", 800, 8},
    {"an empty record gives way to the first there with bytes", 900, 12},
    {"every record there empty: the first", 1000, 11},
    {"an empty record after one with bytes changes nothing", 1100, 14},
    {"a position between members", 101, -1},
    {"position 0", 0, -1},
    {"the highest position", 0xFFFFFFFFu, -1},
};

uint32_t Expected(int record)
{
    return record < 0 ? kNoMember : static_cast<uint32_t>(record);
}

TEST(MemberLookup, FirstRecordInDirectoryOrder)
{
    uint32_t count = sizeof kRecords / sizeof kRecords[0];
    std::unique_ptr<tables::OwnedTable> owned = tables::TableOf(kRecords, count);
    const MemberTable *table = &owned->view;
    MemberIndex built;
    ASSERT_TRUE(BuildMemberIndex(&built, table));
    const MemberIndex *indexes[] = {nullptr, &built};
    for (const MemberIndex *index : indexes) {
        const char *how = index == nullptr ? "search" : "index";
        for (const NameCase &row : kNameCases) {
            uint32_t found = FindMemberByName(table, index, row.name, row.ignoreCase);
            EXPECT_EQ(found, Expected(row.record)) << how << ": " << row.row;
        }
        for (const PositionCase &row : kPositionCases) {
            uint32_t found = FindMemberByPosition(table, index, row.position);
            EXPECT_EQ(found, Expected(row.record)) << how << ": " << row.row;
        }
    }
    FreeMemberIndex(&built);
}

// Without storage for the index, all of it or any one call of it, the
// lookups search, with the same answers; the index takes storage and gives
// it back.
TEST(MemberLookup, WithoutStorageTheLookupsSearch)
{
    uint32_t count = sizeof kRecords / sizeof kRecords[0];
    std::unique_ptr<tables::OwnedTable> owned = tables::TableOf(kRecords, count);
    const MemberTable *table = &owned->view;
    int32_t before = StorageInUse();

    // With every storage call refused, and with each one the build makes
    // failing in turn, until a build that nothing fails.
    MemberIndex index;
    for (uint32_t k = 0;; ++k) {
        SCOPED_TRACE(k == 0 ? std::string("all storage refused")
                            : "storage call " + std::to_string(k) + " refused");
        ASSERT_LT(k, 100u) << "the builds never end";
        if (k == 0) {
            RefusePlatformCalls(Bits(PlatformCall::kAllocate));
        }
        FailPlatformCall(k, Bits(PlatformCall::kAllocate));
        bool built = BuildMemberIndex(&index, table);
        bool failed = k == 0 || FailedPlatformCall() != PlatformCall::kNone;
        RefusePlatformCalls(0);
        FailPlatformCall(0);
        if (!failed) {
            EXPECT_TRUE(built);
            FreeMemberIndex(&index);
            break;
        }
        EXPECT_FALSE(built);
        EXPECT_EQ(index.capacity, 0u);
        EXPECT_EQ(StorageInUse(), before);
        for (const NameCase &row : kNameCases) {
            EXPECT_EQ(FindMemberByName(table, &index, row.name, row.ignoreCase),
                      Expected(row.record))
                << row.row;
        }
        for (const PositionCase &row : kPositionCases) {
            EXPECT_EQ(FindMemberByPosition(table, &index, row.position), Expected(row.record))
                << row.row;
        }
        FreeMemberIndex(&index);
    }

    ASSERT_TRUE(BuildMemberIndex(&index, table));
    EXPECT_GT(StorageInUse(), before) << "the index is held in storage";
    FreeMemberIndex(&index);
    EXPECT_EQ(StorageInUse(), before);
    EXPECT_EQ(index.capacity, 0u);

    MemberTable empty = {table->entries, table->names, 0};
    EXPECT_FALSE(BuildMemberIndex(&index, &empty)) << "an empty directory has no index";
    EXPECT_EQ(StorageInUse(), before);
}

} // namespace

// By wide name a host finds exactly what the wide listing shows it: the
// first member whose converted name equals the name asked, whether the
// lookup goes through the index (names of ASCII characters) or converts
// member by member (any other, and '?', which a code page may show for
// bytes it leaves undefined).
TEST(MemberLookup, WideNamesFindWhatTheWideListingShows)
{
    const fileInfo records[] = {
        Record("BGA01.BMP", 100),     Record("bga01.bmp", 200), Record("", 300),
        Record("\x81", 400),          Record("A?B.TXT", 500),   Record("\xe9t\xe9.txt", 600),
        Record("\xc9T\xc9.TXT", 700), Record("BGA01.BMP", 800), Record("a?b.txt", 900),
    };
    const uint32_t count = sizeof records / sizeof records[0];
    std::unique_ptr<tables::OwnedTable> owned = tables::TableOf(records, count);
    const MemberTable *table = &owned->view;
    MemberIndex built;
    ASSERT_TRUE(BuildMemberIndex(&built, table));
    struct Case {
        const char *row;
        std::u16string name;
        bool ignoreCase;
    } cases[] = {
        {"an ASCII name, the first of two", u"BGA01.BMP", false},
        {"an ASCII name in other case", u"bga01.bmp", true},
        {"an ASCII name no member has", u"BGA02.BMP", true},
        {"a '?' compared as shown", u"A?B.TXT", false},
        {"a '?' with case folded", u"a?B.txt", true},
        {"a name beyond ASCII", u"\u00e9t\u00e9.txt", false},
        {"beyond ASCII, only A-Z folded", u"\u00e9T\u00e9.TXT", true},
        {"the empty name", u"", false},
        {"a byte the code page leaves undefined", u"\u0081", false},
    };
    const MemberIndex *indexes[] = {nullptr, &built};
    for (const MemberIndex *index : indexes) {
        for (const Case &c : cases) {
            std::vector<WideChar> asked(c.name.begin(), c.name.end());
            asked.push_back(0);
            // The first member whose shown name is the one asked.
            uint32_t shownFirst = kNoMember;
            for (uint32_t i = 0; i < count && shownFirst == kNoMember; ++i) {
                WideChar shown[kWideNameUnits];
                WideNameOf(records[i].filename, shown);
                uint32_t k = 0;
                auto fold = [&](WideChar unit) {
                    return c.ignoreCase && unit >= 'A' && unit <= 'Z'
                               ? static_cast<WideChar>(unit - 'A' + 'a')
                               : unit;
                };
                while (fold(shown[k]) == fold(asked[k]) && shown[k] != 0) {
                    ++k;
                }
                if (fold(shown[k]) == fold(asked[k])) {
                    shownFirst = i;
                }
            }
            EXPECT_EQ(FindMemberByWideName(table, index, asked.data(), c.ignoreCase), shownFirst)
                << (index == nullptr ? "search: " : "index: ") << c.row;
        }
    }
    FreeMemberIndex(&built);
}
