// The names create stores, from the file system's names: the conversion of
// UTF-8 names into the code page, refusing a character it cannot hold;
// the rules of a stored name (empty, a separator inside a file's name,
// longer than 35 bytes, whatever extract would refuse); and two names that
// a host takes for one. Under code page 1252 and 932, whose lead bytes and
// letters differ.
#include <gtest/gtest.h>

#include "code_page.h"
#include "new_member_names.h"

namespace
{

// Chooses the code page that the calls after it work under: they take no page themselves, so a row
// that skipped this would run under the page of the row before. The ASSERT leaves only this helper
// when it fails; the calling test goes on with its row.
void UseCodePage(uint32_t page)
{
    std::string error;
    ASSERT_TRUE(ChooseCodePage(page, &error)) << error;
}

// Each row gives UTF-8 text and expects either its bytes in the code page or a refusal. A
// character the page lacks must refuse the whole name, not turn into a substitute: "what?" is held
// with its own question mark, while the Greek letter is refused in 1252 and becomes 83 B6 in 932.
TEST(StoredName, HoldsWhatTheCodePageHolds)
{
    struct Row {
        const char *row;
        uint32_t page;
        std::string text;
        bool held;
        // Compared only when `held` is true; the empty text in a refused row is a filler, and what
        // StoredName leaves in its output then is not tested.
        std::string stored;
    };
    // A \x escape takes in all hex digits that follow it. The letters right after an escape here,
    // as the t of ".txt", lie outside a to f; a new row with such a letter there needs its literal
    // split in two.
    const Row rows[] = {
        {"ASCII", 1252, "TITLE.BMP", true, "TITLE.BMP"},
        {"a Western letter in 1252", 1252, "caf\xc3\xa9.txt", true, "caf\xe9.txt"},
        {"the euro sign, 80 in 1252", 1252, "\xe2\x82\xac.txt", true, "\x80.txt"},
        {"Japanese in 1252", 1252, "\xe7\xb5\xb5.BMP", false, ""},
        {"Greek in 1252", 1252, "\xce\xa9.lib", false, ""},
        {"Japanese in 932", 932, "\xe7\xb5\xb5\xe8\xa1\xa8\xe7\xb4\x99.BMP", true,
         "\x8a\x47\x95\x5c\x8e\x86.BMP"},
        {"Greek in 932", 932, "\xce\xa9.lib", true, "\x83\xb6.lib"},
        {"halfwidth katakana in 932", 932, "\xef\xbd\xb1.txt", true, "\xb1.txt"},
        {"a Western letter in 932", 932, "caf\xc3\xa9.txt", false, ""},
        {"a character of neither", 932, "\xf0\x9f\x98\x80.png", false, ""},
        {"a question mark is itself", 1252, "what?", true, "what?"},
        {"bytes that are no UTF-8", 1252, "bad\xff.txt", false, ""},
        {"a cut UTF-8 character", 932, "bad\xe7\xb5", false, ""},
    };
    for (const Row &row : rows) {
        UseCodePage(row.page);
        std::string stored;
        EXPECT_EQ(StoredName(row.text, &stored), row.held) << row.row;
        if (row.held) {
            EXPECT_EQ(stored, row.stored) << row.row;
        }
    }
}

TEST(StoredMemberName, KeepsExtractsRulesAndTheEntrysField)
{
    struct Row {
        const char *row;
        uint32_t page;
        // One element for each folder and the last for the file, already in the bytes of `page`
        // and not in UTF-8. Accepted parts come back joined by backslashes.
        std::vector<std::string> parts;
        std::string name;   // stored, when taken
        std::string reason; // a piece of the reason, when refused
    };
    // 31 letters and ".TXT" make 35 bytes, the longest name taken; "X.TXT" makes 36. In the row
    // with a folder, "dir", the separator, the 27 letters left by substr(4) and "X.TXT" are 3 + 1
    // + 27 + 5 = 36, so the separator counts too.
    const std::string longest(31, 'N');
    const Row rows[] = {
        {"a file", 1252, {"TITLE.BMP"}, "TITLE.BMP", ""},
        {"a file below folders", 1252, {"bg", "sub", "X.PNG"}, "bg\\sub\\X.PNG", ""},
        {"35 bytes", 1252, {longest + ".TXT"}, longest + ".TXT", ""},
        {"a trail byte 5C is no separator",
         932,
         {"\x8a\x47", "\x95\x5c.BMP"},
         "\x8a\x47\\\x95\x5c.BMP",
         ""},
        {"36 bytes",
         1252,
         {longest + "X.TXT"},
         "",
         "is 36 bytes in code page 1252, longer than the 35 an entry holds"},
        {"36 bytes with the folder",
         1252,
         {"dir", longest.substr(4) + "X.TXT"},
         "",
         "is 36 bytes in code page 1252"},
        {"18 double-byte characters",
         932,
         {"\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47"
          "\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47\x8a\x47"},
         "",
         "is 36 bytes in code page 932"},
        {"nothing at all", 1252, {}, "", "its name is empty"},
        {"an empty part", 1252, {"a", ""}, "", "its name is empty"},
        {"a backslash in a file's own name",
         1252,
         {"a\\b.txt"},
         "",
         "holds a '\\' or '/', which a member name takes for a folder separator"},
        {"a device",
         1252,
         {"nul.txt"},
         "",
         "extract would refuse its member name 'nul.txt': 'nul.txt' is a reserved device name"},
        {"a device as a folder", 1252, {"COM1", "a.txt"}, "", "reserved device name"},
        {"a superscript port in 1252", 1252, {"LPT\xb9"}, "", "reserved device name"},
        {"the same byte in 932 is katakana", 932, {"LPT\xb9"}, "LPT\xb9", ""},
        {"a '..' part", 1252, {"..", "a.txt"}, "", "it has a '..' part"},
        {"a trailing dot", 1252, {"a."}, "", "ends in a dot or a space"},
        {"a trailing space in a folder", 1252, {"a ", "b"}, "", "ends in a dot or a space"},
        {"a '.' part", 1252, {".", "b"}, "", "would be extracted under another path"},
        {"a colon", 1252, {"ab:c"}, "", "contains ':'"},
        {"a drive letter", 1252, {"c:"}, "", "starts with a drive letter"},
        {"a character Windows forbids",
         1252,
         {"a<b>.txt"},
         "",
         "a character that Windows does not allow"},
        {"a control character", 1252, {"a\x1b[2J"}, "", "a character that Windows does not allow"},
    };
    for (const Row &row : rows) {
        UseCodePage(row.page);
        std::string name, reason;
        const bool taken = StoredMemberName(row.parts, &name, &reason);
        // An empty `reason` in the row is what marks a name as one to be taken, so a row for a
        // refusal has to give some piece of the message.
        EXPECT_EQ(taken, row.reason.empty()) << row.row << ": " << reason;
        if (taken) {
            EXPECT_EQ(name, row.name) << row.row;
        } else {
            EXPECT_NE(reason.find(row.reason), std::string::npos) << row.row << ": " << reason;
            // What reaches a reader is escaped: no control byte in it.
            for (unsigned char c : reason) {
                // Read as unsigned char, since a plain char may be signed and a byte from 80 up,
                // as in a Japanese name, would then count as below 0x20.
                EXPECT_GE(c, 0x20) << row.row << ": " << reason;
            }
        }
    }
}

// The result has one entry for each name, in the same order, pointing back to the first earlier
// name that a host would take for the same one. Folding follows the code page: 82 60 and 82 81 are
// one letter in two cases in 932, which folding ASCII bytes alone would not find.
TEST(EarlierSameNames, FoldsAsHostsFold)
{
    struct Row {
        const char *row;
        uint32_t page;
        std::vector<std::string> names;
        // An index into `names`, or kNoEarlier where no name before it matches.
        std::vector<size_t> earlier;
        // Whether the two names agree byte for byte, not only after folding; looked at only where
        // there is an earlier name.
        std::vector<bool> exactly;
    };
    const size_t none = kNoEarlier;
    // In "a", "A", "a" the third name points to index 0, not to its neighbour at 1, and is exact
    // because it is compared with that first name.
    const Row rows[] = {
        {"distinct",
         1252,
         {"A.BMP", "B.BMP", "A.BMP.TXT"},
         {none, none, none},
         {false, false, false}},
        {"the same bytes", 1252, {"x", "y", "x"}, {none, none, 0}, {false, false, true}},
        {"ASCII letters in another case",
         1252,
         {"Title.bmp", "TITLE.BMP"},
         {none, 0},
         {false, false}},
        {"in a folder's name", 1252, {"Sub\\a", "SUB\\A"}, {none, 0}, {false, false}},
        {"Western letters in 1252",
         1252,
         {"\xc9t\xe9.txt", "\xe9T\xc9.TXT"},
         {none, 0},
         {false, false}},
        {"the first of three is met", 1252, {"a", "A", "a"}, {none, 0, 0}, {false, false, true}},
        // In 932 83 41 is a katakana and 83 61 another: different files, but
        // the plug-in's lookup that ignores case folds the second byte.
        {"a trail byte that is a letter",
         932,
         {"\x83\x41.BMP", "\x83\x61.BMP"},
         {none, 0},
         {false, false}},
        {"full-width letters in 932", 932, {"\x82\x60", "\x82\x81"}, {none, 0}, {false, false}},
        {"katakana apart", 932, {"\x83\x41", "\x83\x42"}, {none, none}, {false, false}},
    };
    for (const Row &row : rows) {
        UseCodePage(row.page);
        const std::vector<SameName> same = EarlierSameNames(row.names);
        // Stops the whole test on a wrong size, since the loop below indexes the row's vectors by
        // the result's length.
        ASSERT_EQ(same.size(), row.names.size()) << row.row;
        for (size_t i = 0; i < same.size(); ++i) {
            EXPECT_EQ(same[i].earlier, row.earlier[i]) << row.row << ", name " << i;
            if (same[i].earlier != none) {
                EXPECT_EQ(same[i].exactly, row.exactly[i]) << row.row << ", name " << i;
                // `why` has to be filled when the names differ in their bytes, and empty when they
                // are identical.
                EXPECT_EQ(same[i].why.empty(), row.exactly[i]) << row.row << ", name " << i;
            }
        }
    }
}

} // namespace
