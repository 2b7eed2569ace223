// The base names from which the prefixes of nested archives' members are
// made, under a single-byte code page and under Shift-JIS (code page 932),
// whose trail bytes include '\' and whose lead bytes must never be split.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "base_name.h"
#include "walk_harness.h"

namespace
{

// Runs BaseName on a copy of `name` in a block of exactly its size, so that
// the sanitizer sees any byte read beyond the NUL, with guard bytes after
// `capacity` to see any byte written beyond it.
std::string BaseOf(const std::string &name, uint32_t capacity = 256)
{
    std::unique_ptr<char[]> exact(new char[name.size() + 1]);
    memcpy(exact.get(), name.c_str(), name.size() + 1);
    std::string out(capacity + 8, '#');
    uint32_t length = BaseName(exact.get(), &out[0], capacity);
    EXPECT_EQ(out.substr(capacity), std::string(8, '#')) << "written beyond the capacity";
    if (capacity == 0) {
        EXPECT_EQ(length, 0u);
        return "";
    }
    EXPECT_LT(length, capacity);
    EXPECT_EQ(out[length], '\0') << "not NUL-terminated at its length";
    return out.substr(0, length);
}

struct Row {
    const char *name;
    std::string entry;
    std::string singleByte; // the base name under a single-byte code page
    std::string shiftJis;   // and under code page 932
};

const Row kRows[] = {
    // The examples of the name rules; plain ASCII gives the same under both.
    {"extension dropped", "BG.LIB", "BG", "BG"},
    {"no extension", "BG", "BG", "BG"},
    {"last dot only", "A.B.LIB", "A.B", "A.B"},
    {"folder dropped", "DIR\\SUB.LIB", "SUB", "SUB"},
    {"drive dropped", "C:X.LIB", "X", "X"},
    {"dot before the folder", "A.B\\C", "C", "C"},
    {"colon after the second byte", "DIR:X.LIB", "DIR:X", "DIR:X"},
    {"folder only", "DIR\\", "", ""},
    {"extension only", ".LIB", "", ""},
    {"folder and extension only", "DIR\\.LIB", "", ""},
    // Beyond the examples.
    {"slash separates too", "DIR/SUB.LIB", "SUB", "SUB"},
    {"both separators, last wins", "A/B\\C/D.E", "D", "D"},
    {"drive and folder", "C:\\DIR\\X.LIB", "X", "X"},
    {"drive alone", "C:", "", ""},
    {"one byte", "X", "X", "X"},
    {"empty name", "", "", ""},
    {"colon first", ":X.LIB", ":X", ":X"},
    {"trailing dot", "ABC.", "ABC", "ABC"},
    // "表" is 95 5C and "ソ" is 83 5C: the trail byte is '\'.
    {"trail byte backslash", "\x95\x5C.LIB", "", "\x95\x5C"},
    {"trail backslash mid-name", "\x83\x5C\x83\x74\x83\x67.LIB", "\x83\x74\x83\x67",
     "\x83\x5C\x83\x74\x83\x67"},
    {"folder of double-byte names", "\x95\x5C\\\x94\x5C.LIB", "", "\x94\x5C"},
    {"lead byte swallows a dot", "A\x81.B", "A\x81", "A\x81.B"},
    {"lead byte swallows a slash", "\xE0/Y.Z", "Y", "\xE0/Y"},
    {"last lead byte of the ranges",
     "\xFC\x5C"
     "Z.LIB",
     "Z", "\xFC\x5CZ"},
    {"half-width katakana is single-byte", "\xB1\x5CZ.LIB", "Z", "Z"},
    {"lone lead byte at the end", "AB\x95", "AB\x95", "AB"},
    {"lone lead byte after the dot", "AB.\x95", "AB", "AB"},
    {"lone lead byte after a separator", "DIR\\\x95", "\x95", ""},
    {"drive skip is byte-wise", "\x81:X.LIB", "X", "X"},
    {"double-byte drive letter", "\x82\x60:X.LIB", "\x82\x60:X", "\x82\x60:X"},
};

TEST(BaseName, Table)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        harness::UseSingleByteCodePage();
        EXPECT_EQ(BaseOf(row.entry), row.singleByte) << "single-byte code page";
        harness::UseCodePage932();
        EXPECT_EQ(BaseOf(row.entry), row.shiftJis) << "code page 932";
    }
    harness::UseSingleByteCodePage();
}

TEST(BaseName, CutToCapacityBetweenCharacters)
{
    const struct {
        const char *name;
        std::string entry;
        uint32_t capacity;
        std::string singleByte;
        std::string shiftJis;
    } rows[] = {
        {"fits exactly", "ABC.LIB", 4, "ABC", "ABC"},
        {"one byte too long", "ABCD.LIB", 4, "ABC", "ABC"},
        {"no room but the NUL", "ABC", 1, "", ""},
        {"no room at all", "ABC", 0, "", ""},
        {"pair would straddle the end",
         "A\x95\x74"
         "B",
         3, "A\x95", "A"},
        {"pair fits",
         "A\x95\x74"
         "B",
         4, "A\x95\x74", "A\x95\x74"},
        {"after a trail backslash",
         "A\x95\x5C"
         "BC",
         3, "BC", "A"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        harness::UseSingleByteCodePage();
        EXPECT_EQ(BaseOf(row.entry, row.capacity), row.singleByte) << "single-byte code page";
        harness::UseCodePage932();
        EXPECT_EQ(BaseOf(row.entry, row.capacity), row.shiftJis) << "code page 932";
    }
    harness::UseSingleByteCodePage();
}

TEST(BaseName, LengthIsReturned)
{
    harness::UseCodePage932();
    char out[16];
    EXPECT_EQ(BaseName("DIR\\\x95\x5C\x95\x5C.LIB", out, sizeof out), 4u);
    EXPECT_STREQ(out, "\x95\x5C\x95\x5C");
    harness::UseSingleByteCodePage();
    EXPECT_EQ(BaseName("DIR\\\x95\x5C\x95\x5C.LIB", out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
}

} // namespace
