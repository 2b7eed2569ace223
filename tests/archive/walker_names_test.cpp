// Record names of members of nested archives: base names under a single-byte
// code page and under Shift-JIS, and names longer than a record holds, which
// are cut between characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk_harness.h"

namespace
{

using libwriter::Bytes;

std::string Repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// 36 bytes, the whole name field: no NUL and no dot.
std::string FieldOf(char letter)
{
    return std::string(36, letter);
}

// The outermost archive holds one entry named archives[0] leading to the
// next archive, and so on; the innermost holds the members, each with 16
// bytes of data.
Bytes NamedChain(const std::vector<std::string> &archives, const std::vector<std::string> &members)
{
    Bytes file;
    uint32_t level = 0;
    for (; level < archives.size(); ++level) {
        libwriter::PutDirectory(file, 0x100 * level, {{archives[level], 0, 0x100}});
    }
    std::vector<libwriter::RawEntry> entries;
    for (uint32_t i = 0; i < members.size(); ++i) {
        entries.push_back({members[i], 16, 0x100 + 0x10 * i});
        libwriter::PutBytes(file, 0x100 * (level + 1) + 0x10 * i,
                            libwriter::Text("member data....."));
    }
    libwriter::PutDirectory(file, 0x100 * level, entries);
    return file;
}

std::vector<std::string> NamesOf(const harness::Walked &walked)
{
    std::vector<std::string> names;
    for (const fileInfo &record : walked.records) {
        names.push_back(harness::NameOf(record));
    }
    return names;
}

const std::string kFive = FieldOf('A') + FieldOf('B') + FieldOf('C') + FieldOf('D') + FieldOf('E');

struct Row {
    const char *name;
    std::vector<std::string> archives;
    std::vector<std::string> members;
    std::vector<std::string> singleByte; // the record names under a single-byte code page
    std::vector<std::string> shiftJis;   // and under code page 932
};

const std::vector<Row> &Rows()
{
    const std::string thirty = "123456789012345678901234567890";
    static const std::vector<Row> rows = {
        {"180-byte prefix leaves room",
         {FieldOf('A'), FieldOf('B'), FieldOf('C'), FieldOf('D'), FieldOf('E')},
         {"X.BMP", thirty},
         {kFive + "X.BMP", kFive + thirty.substr(0, 19)},
         {kFive + "X.BMP", kFive + thirty.substr(0, 19)}},
        {"prefix of exactly 199 bytes",
         {FieldOf('A'), FieldOf('B'), FieldOf('C'), FieldOf('D'), FieldOf('E'),
          "ABCDEFGHIJKLMNOPQRS.LIB"},
         {"X.BMP", ""},
         {kFive + "ABCDEFGHIJKLMNOPQRS", kFive + "ABCDEFGHIJKLMNOPQRS"},
         {kFive + "ABCDEFGHIJKLMNOPQRS", kFive + "ABCDEFGHIJKLMNOPQRS"}},
        {"prefix cut, then more levels",
         {FieldOf('A'), FieldOf('B'), FieldOf('C'), FieldOf('D'), FieldOf('E'), FieldOf('F'),
          "G.LIB", FieldOf('H')},
         {"X.BMP"},
         {kFive + std::string(19, 'F')},
         {kFive + std::string(19, 'F')}},
        {"double-byte pair across the end of the prefix",
         {FieldOf('A'), FieldOf('B'), FieldOf('C'), FieldOf('D'), FieldOf('E'),
          Repeat("\x95\x74", 18)},
         {"X.BMP"},
         {kFive + Repeat("\x95\x74", 9) + "\x95"},
         {kFive + Repeat("\x95\x74", 9)}},
        {"double-byte pair across the end of the full name",
         {FieldOf('A'), FieldOf('B'), FieldOf('C'), FieldOf('D'), FieldOf('E')},
         {Repeat("\x95\x74", 10), "Z" + Repeat("\x95\x74", 10)},
         {kFive + Repeat("\x95\x74", 9) + "\x95", kFive + "Z" + Repeat("\x95\x74", 9)},
         {kFive + Repeat("\x95\x74", 9), kFive + "Z" + Repeat("\x95\x74", 9)}},
        // "表" is 95 5C, "ソ" 83 5C, "能" 94 5C: their trail byte is '\'.
        {"trail byte backslash in an archive name",
         {"\x95\x5C.LIB"},
         {"\x83\x5C\x83\x74\x83\x67.BMP"},
         {"\x83\x5C\x83\x74\x83\x67.BMP"},
         {"\x95\x5C\x83\x5C\x83\x74\x83\x67.BMP"}},
        {"folder and double-byte archive name",
         {"DIR\\\x94\x5C\x97\xCD.LIB", "C:\x95\x5C.LIB"},
         {"X"},
         {"\x97\xCDX"},
         {"\x94\x5C\x97\xCD\x95\x5CX"}},
        {"lone lead bytes at the end of names",
         {"AB\x95"},
         {"CD\x95"},
         {"AB\x95"
          "CD\x95"},
         {"ABCD\x95"}},
    };
    return rows;
}

TEST(WalkerNames, CodePagesAndLongNames)
{
    for (const Row &row : Rows()) {
        Bytes file = NamedChain(row.archives, row.members);
        for (bool shiftJis : {false, true}) {
            if (shiftJis) {
                harness::UseCodePage932();
            } else {
                harness::UseSingleByteCodePage();
            }
            for (const WalkOptions *options : {&harness::kPlain, &harness::kReusing}) {
                SCOPED_TRACE(std::string(row.name) +
                             (shiftJis ? ", code page 932" : ", single-byte") +
                             (options->reuse ? ", with reuse" : ", without reuse"));
                harness::Walked walked = harness::Load(file, *options);
                ASSERT_EQ(walked.failure, Failure::kNone);
                EXPECT_EQ(NamesOf(walked), shiftJis ? row.shiftJis : row.singleByte);
                for (const fileInfo &record : walked.records) {
                    EXPECT_LE(harness::NameOf(record).size(), kMaxRecordName);
                }
            }
        }
    }
    harness::UseSingleByteCodePage();
}

// One nested archive shared by entries whose prefixes differ in length:
// under a long prefix its names are cut, under a short one they are not,
// and a walk that reuses it must still give each its own names.
TEST(WalkerNames, SharedArchiveUnderLongAndShortPrefixes)
{
    const struct {
        const char *name;
        std::vector<std::string> sharers;
        std::vector<std::string> middles; // names of the entries that share 0x500
    } rows[] = {
        {"short prefix first", {"S.LIB", FieldOf('L'), "T.LIB"}, {"I.LIB", FieldOf('I')}},
        {"long prefix first", {FieldOf('L'), "S.LIB", FieldOf('M')}, {"I.LIB", FieldOf('I')}},
        {"long prefixes only", {FieldOf('L'), FieldOf('M')}, {"I.LIB", FieldOf('I')}},
        {"long prefix first, nothing shared below", {FieldOf('L'), "S.LIB"}, {FieldOf('I')}},
        {"short prefix first, nothing shared below", {"S.LIB", FieldOf('L')}, {FieldOf('I')}},
    };
    for (const auto &row : rows) {
        // 0x000: the sharers, each leading to 0x100; 0x100 .. 0x300: three
        // levels of 36-byte names, so that a long sharer's names run past
        // 199 bytes and a short one's do not; 0x400: two entries sharing
        // the archive at 0x500 (or one entry leading there), which holds a member and a nested
        // archive.
        Bytes file;
        std::vector<libwriter::RawEntry> sharers;
        for (const std::string &sharer : row.sharers) {
            sharers.push_back({sharer, 0, 0x100});
        }
        libwriter::PutDirectory(file, 0x000, sharers);
        libwriter::PutDirectory(file, 0x100, {{FieldOf('P'), 0, 0x100}});
        libwriter::PutDirectory(file, 0x200, {{FieldOf('Q'), 0, 0x100}});
        libwriter::PutDirectory(file, 0x300, {{FieldOf('R'), 0, 0x100}});
        std::vector<libwriter::RawEntry> middles;
        for (const std::string &middle : row.middles) {
            middles.push_back({middle, 0, 0x100});
        }
        libwriter::PutDirectory(file, 0x400, middles);
        libwriter::PutDirectory(file, 0x500, {{FieldOf('J'), 0, 0x100}, {"Y.BMP", 16, 0x210}});
        libwriter::PutDirectory(file, 0x600, {{"X.BMP", 16, 0x100}});
        libwriter::PutBytes(file, 0x700, libwriter::Text("x data..........y data.........."));
        std::vector<std::string> expected;
        for (const std::string &sharer : row.sharers) {
            std::string base = sharer.size() == 36 ? sharer : sharer.substr(0, 1);
            std::string head = base + FieldOf('P') + FieldOf('Q') + FieldOf('R');
            for (std::string middle : row.middles) {
                middle = middle.size() == 36 ? middle : middle.substr(0, 1);
                expected.push_back((head + middle + FieldOf('J') + "X.BMP").substr(0, 199));
                expected.push_back((head + middle + "Y.BMP").substr(0, 199));
            }
        }
        for (const WalkOptions *options : {&harness::kPlain, &harness::kReusing}) {
            SCOPED_TRACE(std::string(row.name) +
                         (options->reuse ? ", with reuse" : ", without reuse"));
            harness::Walked walked = harness::Load(file, *options);
            ASSERT_EQ(walked.failure, Failure::kNone);
            EXPECT_EQ(NamesOf(walked), expected);
        }
    }
}

// A nested archive listed first under a short prefix, then under one that
// was cut before a double-byte pair, 198 bytes long: every name under a cut
// prefix is that prefix, even where one more single byte would still fit.
TEST(WalkerNames, SharedArchiveUnderAPrefixCutBeforeAPair)
{
    Bytes file;
    libwriter::PutDirectory(file, 0x000, {{"S.LIB", 0, 0x700}, {FieldOf('A'), 0, 0x100}});
    libwriter::PutDirectory(file, 0x100, {{FieldOf('B'), 0, 0x100}});
    libwriter::PutDirectory(file, 0x200, {{FieldOf('C'), 0, 0x100}});
    libwriter::PutDirectory(file, 0x300, {{FieldOf('D'), 0, 0x100}});
    libwriter::PutDirectory(file, 0x400, {{FieldOf('E'), 0, 0x100}});
    libwriter::PutDirectory(file, 0x500, {{Repeat("\x95\x74", 18), 0, 0x200}});
    libwriter::PutDirectory(file, 0x700, {{"X.BMP", 16, 0x100}});
    libwriter::PutBytes(file, 0x800, libwriter::Text("x data.........."));
    const struct {
        const char *name;
        bool shiftJis;
        std::vector<std::string> records;
    } rows[] = {
        {"code page 932", true, {"SX.BMP", kFive + Repeat("\x95\x74", 9)}},
        {"single-byte", false, {"SX.BMP", kFive + Repeat("\x95\x74", 9) + "\x95"}},
    };
    for (const auto &row : rows) {
        if (row.shiftJis) {
            harness::UseCodePage932();
        } else {
            harness::UseSingleByteCodePage();
        }
        for (const WalkOptions *options : {&harness::kPlain, &harness::kReusing}) {
            SCOPED_TRACE(std::string(row.name) +
                         (options->reuse ? ", with reuse" : ", without reuse"));
            harness::Walked walked = harness::Load(file, *options);
            ASSERT_EQ(walked.failure, Failure::kNone);
            EXPECT_EQ(NamesOf(walked), row.records);
        }
    }
    harness::UseSingleByteCodePage();
}

} // namespace
