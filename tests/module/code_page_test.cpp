// Names of nested members under the system's ANSI code page. The same
// archive is listed under code page 1252 and under 932 (Shift-JIS), where a
// lead byte takes the byte after it along, so that a trail byte that looks
// like '\' or '.' is neither a separator nor a dot. CTest runs this program
// once per code page, naming the one Wine must report.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "host.h"
#include "lib_writer.h"
#include "requests.h"
#include "result_codes.h"

namespace
{

using libwriter::Pack;
using libwriter::Text;

UINT expectedCodePage = 0;

struct NameCase {
    const char *name;
    const char *entry; // name of the nested archive's entry
    const char *under1252;
    const char *under932;
};

// Each nested archive holds one member, IN.BMP.
const NameCase kCases[] = {
    // 0x95 0x5C is one character in Shift-JIS; its trail byte is '\'.
    {"trail byte like a backslash", "\x95\x5C.LIB", "IN.BMP", "\x95\x5CIN.BMP"},
    {"folder before a double-byte name", "DIR\\\x83\x5C.LIB", "IN.BMP", "\x83\x5CIN.BMP"},
    // With 0x82 a lead byte, the '.' after it is its trail byte: no dot.
    {"trail byte like a dot", "X\x82.LIB", "X\x82IN.BMP", "X\x82.LIBIN.BMP"},
    // A lead byte just before the NUL is left out of the base name.
    {"lone lead byte at the end", "AB\x82", "AB\x82IN.BMP", "ABIN.BMP"},
    {"plain ASCII", "BG.LIB", "BGIN.BMP", "BGIN.BMP"},
    {"drive and folder", "C:DIR/SUB.LIB", "SUBIN.BMP", "SUBIN.BMP"},
};

TEST(CodePage, WineReportsTheCodePageThisRunIsFor)
{
    ASSERT_NE(expectedCodePage, 0u) << "run with the expected code page as argument";
    EXPECT_EQ(GetACP(), expectedCodePage);
}

TEST(CodePage, NestedNamesSplitByTheSystemsLeadBytes)
{
    ASSERT_EQ(GetACP(), expectedCodePage);
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    std::vector<libwriter::Member> members;
    for (const NameCase &row : kCases) {
        members.push_back({row.entry, Pack({{"IN.BMP", Text("nested member")}})});
    }
    std::string path = WriteScratchFile("code-page.lib", Pack(members));
    Listing listing = ListArchive(plugin, path);
    ASSERT_EQ(listing.result, kOk);
    ASSERT_EQ(listing.records.size(), sizeof kCases / sizeof kCases[0]);
    for (size_t i = 0; i < listing.records.size(); ++i) {
        const NameCase &row = kCases[i];
        SCOPED_TRACE(row.name);
        const char *expected = expectedCodePage == 932 ? row.under932 : row.under1252;
        EXPECT_STREQ(listing.records[i].filename, expected);
        // The name as listed finds the record again.
        EXPECT_EQ(LookUp(plugin, path, listing.records[i].filename).result, kOk);
    }
    UnloadPlugin(&plugin);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        expectedCodePage = static_cast<UINT>(atoi(argv[1]));
    }
    return RUN_ALL_TESTS();
}
