// The commands that fetch every member and write something: extract (with
// member names that try to leave the output folder), check on damaged
// archives, and the gallery page with its embedded pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "host.h"
#include "run_tool.h"
#include "sample_archive.h"

namespace
{

using libwriter::Bytes;

// A failed ASSERT ends just this test, so the others still run under a wrong code page and fail
// with less obvious messages. Calls such as GetFileAttributesA read name bytes in the process's
// ANSI code page, and under another page the two bytes 0x95 0x5C would be read as two characters,
// the second of them a path separator.
TEST(Environment, RunsUnderCodePage932)
{
    ASSERT_EQ(GetACP(), 932u) << "the sample's Shift-JIS names need code page 932; run this "
                                 "test with LC_ALL=ja_JP.UTF-8 (ctest does)";
}

TEST(Extract, WritesNestedMembersWithTheirBytes)
{
    const std::string out = ScratchFolder() + "all";
    const std::vector<std::string> arguments = {"extract", SamplePath(), "-o", out};
    ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    const std::vector<sample::FlatMember> members = sample::SampleMembers();
    // Each file is read back under the member's name in its stored bytes, so a wrong name fails
    // here as surely as wrong contents.
    for (const sample::FlatMember &member : members) {
        // The trail byte 0x5C inside a Shift-JIS character makes no folder.
        EXPECT_EQ(ReadWholeFile(out + "\\" + member.name), member.data) << member.name;
    }
    // Comparing the members one by one cannot notice a file too many. The equal count rules out
    // leftovers such as a temporary file or a nested archive written out as well as its members.
    EXPECT_EQ(FilesBelow(out).size(), members.size());
    EXPECT_NE(run.out.find(std::to_string(members.size()) + " of " +
                           std::to_string(members.size()) + " members written to "),
              std::string::npos)
        << Describe(arguments, run);
}

TEST(Extract, ChosenMembersAndExistingFiles)
{
    const std::string out = ScratchFolder() + "chosen";
    const std::vector<std::string> chosen = {"extract",       SamplePath(), "BGSUBX.PNG",
                                             "FACE2WINK.BMP", "-o",         out};
    // The rows are one sequence, not independent cases: each starts from the files the row before
    // left in the same folder. The second row is refused only because the first one wrote, and
    // changing the order would change the expected exit codes.
    struct Step {
        const char *row;
        std::vector<std::string> extra;
        int exitCode;
        std::string inErr;
    } steps[] = {
        {"first run", {}, 0, ""},
        {"again, files exist", {}, 4, "it exists already (use --force to replace it)"},
        // Under Wine, which renames by path, vondu.exe replaces nothing.
        {"again with --force",
         {"--force"},
         UnderWine() ? 4 : 0,
         UnderWine() ? "the native vondu replaces files safely on Linux" : ""},
        {"a name that is not there", {"NOPE.BMP"}, 1, "no member 'NOPE.BMP'"},
    };
    for (const Step &step : steps) {
        std::vector<std::string> arguments = chosen;
        arguments.insert(arguments.end(), step.extra.begin(), step.extra.end());
        // The only row that expects 1 is the one with an unknown name. It gets --force as well, so
        // that the files already there cannot be the reason for its failure, which would give 4 as
        // in the second row.
        if (step.exitCode == 1) {
            arguments.push_back("--force");
        }
        ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, step.exitCode) << step.row << "\n" << Describe(arguments, run);
        // An empty inErr is found at position 0 of whatever was written, so the rows that leave it
        // empty ask nothing of standard error.
        EXPECT_NE(run.err.find(step.inErr), std::string::npos) << step.row << "\n"
                                                               << Describe(arguments, run);
        // This holds after each step, the failing ones included: a refused run must leave both
        // files in place and add none, and an unknown name must not make a file of its own. The
        // found names are sorted because the comparison with the fixed list depends on order.
        std::vector<std::string> files = FilesBelow(out);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"BGSUBX.PNG", "FACE2WINK.BMP"})) << step.row;
        EXPECT_EQ(ReadWholeFile(out + "\\BGSUBX.PNG"), sample::Ring()) << step.row;
    }
}

// All names go into one archive and one run, so the test also shows that a refused name does not
// stop the members after it from being written. A new name needs just a row: landsAt decides
// whether a warning or a file is expected.
TEST(Extract, NamesThatTryToLeaveTheFolderAreSkipped)
{
    // Each name is stored in the archive as it is; the good ones must land
    // below the output folder, the others nowhere.
    struct Case {
        const char *name;
        const char *landsAt; // below the output folder; null: skipped
        const char *reason;
        // How the warning shows the name, when not as stored: a backslash
        // before another or before an x is doubled.
        const char *shown = nullptr;
    } cases[] = {
        {"..\\up1.txt", nullptr, "'..' part"},
        {"../up2.txt", nullptr, "'..' part"},
        {"in\\..\\..\\up3.txt", nullptr, "'..' part"},
        {".\\..\\up4.txt", nullptr, "'..' part"},
        {"C:\\drive1.txt", nullptr, "drive letter"},
        {"C:drive2.txt", nullptr, "drive letter"},
        {"\\root1.txt", nullptr, "absolute name"},
        {"/root2.txt", nullptr, "absolute name"},
        {"\\\\server\\share\\unc.txt", nullptr, "absolute name", "\\\\\\server\\share\\unc.txt"},
        {"in\\x:stream.txt", nullptr, "':'", "in\\\\x:stream.txt"},
        {"CON", nullptr, "reserved device name"},
        {"nul.txt", nullptr, "reserved device name"},
        {"in\\COM1.bmp", nullptr, "reserved device name"},
        {"lpt1", nullptr, "reserved device name"},
        {"AUX.LIB.TXT", nullptr, "reserved device name"},
        {"PRN", nullptr, "reserved device name"},
        {"dots..", nullptr, "ends in a dot"},
        {"in\\..", nullptr, "'..' part"},
        {"in\\", nullptr, "names a folder"},
        {"what?.txt", nullptr, "does not allow"},
        {"ok.txt", "ok.txt", nullptr},
        {"in\\deep\\ok.txt", "in\\deep\\ok.txt", nullptr},
        {"in/slash.txt", "in\\slash.txt", nullptr},
        {"in//.//dot.txt", "in\\dot.txt", nullptr},
        {"\x95\x5c.txt", "\x95\x5c.txt", nullptr}, // one Shift-JIS character, no folder
    };
    std::vector<libwriter::Member> members;
    for (const Case &c : cases) {
        // The data repeats the stored name, so the contents of a file tell which member it came
        // from, even if two names were to land at the same place.
        members.push_back({c.name, libwriter::Text(std::string("data of ") + c.name)});
    }
    const std::string jail = ScratchFolder() + "jail";
    CreateDirectoryA(jail.c_str(), nullptr);
    const std::string archive = WriteScratchFile("jail\\hostile.lib", libwriter::Pack(members));
    const std::string out = jail + "\\out\\deeper";
    const std::vector<std::string> arguments = {"extract", archive, "-o", out};
    ToolRun run = RunTool(arguments);
    // Skipped members make the exit code 4 although the good ones are written, so a script that
    // calls the tool can tell a partial result from a complete one.
    EXPECT_EQ(run.exitCode, 4) << Describe(arguments, run);

    std::vector<std::string> expected = {"hostile.lib"};
    for (const Case &c : cases) {
        // The quotes and the colon belong to the text searched for, so that a short name such as
        // CON cannot match inside a longer one. For the share name, stored with two leading
        // backslashes, three are expected: the first stands before another and is doubled, the
        // second stands before an 's' and is not.
        const std::string warning =
            std::string("skipped '") + (c.shown != nullptr ? c.shown : c.name) + "': ";
        size_t at = run.err.find(warning);
        if (c.landsAt == nullptr) {
            ASSERT_NE(at, std::string::npos) << c.name << "\n" << Describe(arguments, run);
            // The search begins at this member's own warning, so a reason given earlier for
            // another member does not count.
            EXPECT_NE(run.err.find(c.reason, at), std::string::npos) << c.name << "\n"
                                                                     << Describe(arguments, run);
        } else {
            EXPECT_EQ(at, std::string::npos) << c.name << "\n" << Describe(arguments, run);
            EXPECT_EQ(AsString(ReadWholeFile(out + "\\" + c.landsAt)),
                      std::string("data of ") + c.name)
                << c.name;
            expected.push_back(std::string("out\\deeper\\") + c.landsAt);
        }
    }
    // Nothing anywhere else: not beside the archive, not above the output
    // folder, not at the root of the drive.
    std::vector<std::string> files = FilesBelow(jail);
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    // Equality works in both directions: a file that landed elsewhere in the jail is one too many,
    // and a good member that was not written is one too few. The archive itself lies in the jail,
    // which is why the expected list starts with it.
    EXPECT_EQ(files, expected);
    for (const char *escaped : {"up1.txt", "up2.txt", "up3.txt", "up4.txt", "root1.txt"}) {
        // A path that starts with a single backslash is taken from the root of the current drive,
        // where a rooted name would have gone. The check below it looks one level above the jail,
        // which the listing does not cover.
        EXPECT_EQ(GetFileAttributesA((std::string("\\") + escaped).c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << escaped;
        EXPECT_EQ(GetFileAttributesA((ScratchFolder() + escaped).c_str()), INVALID_FILE_ATTRIBUTES)
            << escaped;
    }
}

TEST(Check, ReportsDamagedMembersByNameAndCode)
{
    const Bytes picture = sample::Checkerboard({0, 0, 0}, {255, 255, 255});
    // The order of the members matters. LAST.TXT has to be the final one, so that cutting 100
    // bytes off the end reaches into its 200 bytes and leaves the other two whole. It also gives
    // LAST.TXT the index 2 that the expected message names.
    const Bytes whole = libwriter::Pack(
        {{"GOOD.BMP", picture},
         {"INNER.LIB", libwriter::Pack({{"DEEP.TXT", libwriter::Text(std::string(300, 'd'))}})},
         {"LAST.TXT", libwriter::Text(std::string(200, 'z'))}},
        0);
    // Cut inside LAST.TXT: the directory holds, the last member runs past the end.
    Bytes cutLast(whole.begin(), whole.end() - 100);
    // A nested member whose size says more than the file holds.
    Bytes longInner = libwriter::Pack(
        {{"INNER.LIB", libwriter::Pack({{"DEEP.TXT", libwriter::Text(std::string(300, 'd'))}})}});
    // The offset walks into the nested archive: past the outer header and its single entry to
    // where the inner archive begins, then past the inner header and 36 bytes into the inner
    // entry, where the size is kept. The 300 becomes 5000 there, while the outer entry stays true,
    // so the nested directory can still be read and the failure is reported for INNERDEEP.TXT.
    libwriter::PutU32(longInner,
                      libwriter::kHeaderSize + libwriter::kEntrySize + libwriter::kHeaderSize + 36,
                      5000);
    // A directory that claims more entries than the file holds.
    Bytes shortDirectory = whole;
    // The entry count is stored 8 bytes into the header; it goes from 3 to 1000. This damages the
    // directory itself, so the tool cannot list the archive at all and no summary of members is
    // expected.
    libwriter::PutU32(shortDirectory, 8, 1000);

    struct Case {
        const char *row;
        Bytes archive;
        int exitCode;
        std::vector<std::string> inErr;
        std::string inOut;
    } cases[] = {
        {"whole", whole, 0, {}, "3 members, 3 whole, 0 failed"},
        {"last member cut",
         cutLast,
         1,
         {"FAILED #2 'LAST.TXT'", "code 6: the member's data runs past the end"},
         "3 members, 2 whole, 1 failed"},
        {"nested member too long",
         longInner,
         1,
         {"FAILED #0 'INNERDEEP.TXT'", "code 6"},
         "1 member, 0 whole, 1 failed"},
        {"directory past the end",
         shortDirectory,
         1,
         {"cannot list", "code 6: the archive is damaged"},
         ""},
        {"not an archive",
         libwriter::Text(std::string(64, 'n')),
         1,
         {"code -1: not a LIB archive"},
         ""},
    };
    for (Case &c : cases) {
        // The row's index, taken as its distance from the start of the array, gives each archive a
        // file name of its own, from check-0.lib on. The loop variable must stay a reference for
        // this: a copy would not lie inside the array.
        const std::string path = WriteScratchFile(
            std::string("check-") + std::to_string(&c - cases) + ".lib", c.archive);
        const ToolRun run = ExpectRun({c.row, {"check", path}, c.exitCode, c.inErr, {}, {c.inOut}});
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "") << c.row;
        }
    }
}

std::vector<unsigned char> DecodeBase64(const std::string &text)
{
    std::vector<unsigned char> out;
    unsigned group = 0;
    int bits = 0;
    for (char c : text) {
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        // The closing '=' signs end up here, as would line breaks; they add no bits.
        if (value < 0) {
            continue;
        }
        group = group << 6 | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The group is never cleared: bits already used move up and the cast cuts them off.
            // Being unsigned, it may overflow on long input without harm, since fewer than eight
            // bits are waiting between two characters.
            out.push_back(static_cast<unsigned char>(group >> bits));
        }
    }
    return out;
}

// Every <img> of the page: its alt text and the bytes of its data: URI.
struct Embedded {
    std::string alt, mediaType;
    std::vector<unsigned char> bytes;
};

std::vector<Embedded> EmbeddedImages(const std::string &page)
{
    std::vector<Embedded> images;
    // A plain text search, not an HTML parser. It relies on every image having double-quoted alt
    // and src attributes, with a base64 data URI in src; their order does not matter. The numbers
    // added below are the lengths of the texts searched for: 5, 10 and 8.
    for (size_t at = page.find("<img "); at != std::string::npos; at = page.find("<img ", at + 1)) {
        Embedded image;
        size_t alt = page.find("alt=\"", at) + 5;
        // The alt text is returned as it stands in the page, with its escapes. Comparing it with a
        // member's name therefore works only for names without characters that HTML escapes.
        image.alt = page.substr(alt, page.find('"', alt) - alt);
        size_t src = page.find("src=\"data:", at) + 10;
        size_t comma = page.find(";base64,", src);
        image.mediaType = page.substr(src, comma - src);
        image.bytes = DecodeBase64(page.substr(comma + 8, page.find('"', comma) - comma - 8));
        images.push_back(image);
    }
    return images;
}

TEST(Gallery, EmbedsEveryPictureByteForByte)
{
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',  0,
                        1,    1,    0,    0,    1, 0,  1,   0,   0,   0xFF, 0xD9};
    // The rows are the members after nested archives are opened: X.PNG inside NEST.LIB is seen as
    // NESTX.PNG, and NEST.LIB itself is not a member to be counted. The archive built below takes
    // its data from here by index, so the rows cannot be reordered on their own.
    struct Member {
        const char *name;      // as the host sees it
        const char *mediaType; // null: not a picture
        Bytes data;
    } members[] = {
        {"TOP.BMP", "image/bmp", sample::TitlePicture()},
        {"NESTX.PNG", "image/png", sample::Ring()},
        {"NESTY.GIF", "image/gif", sample::Stripes()},
        {"PHOTO.JPG", "image/jpeg", jpeg},
        {"MISNAMED.GIF", "image/png", sample::Ring()}, // told by its bytes once read
        {"NAMED.TXT", nullptr, sample::Ring()},        // a name that says no picture: not read
        {"FAKE.BMP", nullptr, libwriter::Text("BM but only text, not a picture at all")},
        {"A&B<C>.TXT", nullptr, libwriter::Text("plain text")},
    };
    const Bytes archive = libwriter::Pack(
        {{"TOP.BMP", members[0].data},
         {"NEST.LIB", libwriter::Pack({{"X.PNG", members[1].data}, {"Y.GIF", members[2].data}})},
         {"PHOTO.JPG", jpeg},
         {"MISNAMED.GIF", members[4].data},
         {"NAMED.TXT", members[5].data},
         {"FAKE.BMP", members[6].data},
         {"A&B<C>.TXT", members[7].data}});
    const std::string path = WriteScratchFile("gallery.lib", archive);
    const std::string page = ScratchFolder() + "gallery.html";
    const std::vector<std::string> arguments = {"gallery", path, "-o", page};
    ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    // Five rows have a media type and three have none. FAKE.BMP is among the three although its
    // data starts with BM as a bitmap does: those two letters are not enough to make it a picture.
    EXPECT_NE(run.out.find("5 pictures, 3 other members"), std::string::npos) << run.out;
    const std::string html = AsString(ReadWholeFile(page));
    const std::vector<Embedded> images = EmbeddedImages(html);
    size_t pictures = 0;
    for (const Member &member : members) {
        if (member.mediaType == nullptr) {
            continue;
        }
        auto found = std::find_if(images.begin(), images.end(),
                                  [&](const Embedded &image) { return image.alt == member.name; });
        ASSERT_NE(found, images.end()) << member.name;
        EXPECT_EQ(found->mediaType, member.mediaType) << member.name;
        EXPECT_EQ(found->bytes, member.data) << member.name;
        ++pictures;
    }
    // Together with the search above, this shows that nothing else was embedded. NESTX.PNG and
    // MISNAMED.GIF hold the same bytes and still count as two images, so equal contents alone do
    // not make the page refer back to an earlier picture.
    EXPECT_EQ(images.size(), pictures);
    // Members that are not pictures get a line of their own, their names escaped.
    EXPECT_NE(html.find("<li>FAKE.BMP <span class=\"size\">38 bytes</span>: not a picture</li>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<li>A&amp;B&lt;C&gt;.TXT "), std::string::npos) << html;
    EXPECT_NE(html.find("<li>NAMED.TXT <span class=\"size\">" +
                        std::to_string(sample::Ring().size()) +
                        " bytes</span>: not a picture by its name, not read</li>"),
              std::string::npos)
        << html;
    // Self-contained: nothing is fetched from anywhere.
    for (const char *reference : {"http:", "https:", "src=\"/", "href=", "url("}) {
        // The embedded data cannot set off a false match on a colon, a quote or a bracket, since
        // base64 uses none of them.
        EXPECT_EQ(html.find(reference), std::string::npos) << reference;
    }
}

TEST(Gallery, NamesAreUtf8AndTheSampleShowsItsPictures)
{
    const std::string page = ScratchFolder() + "sample.html";
    const std::vector<std::string> arguments = {"gallery", SamplePath(), "-o", page};
    ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    const std::string html = AsString(ReadWholeFile(page));
    const std::vector<Embedded> images = EmbeddedImages(html);
    size_t texts = 0;
    for (const sample::FlatMember &member : sample::SampleMembers()) {
        // The comparison adds 1 for each text member and 0 for the others.
        texts += member.name.find(".TXT") != std::string::npos;
    }
    // FACE.LIB and FACE2.LIB are one nested archive: its two pictures are
    // embedded once, and FACE2's members refer to them.
    EXPECT_EQ(images.size(), sample::SampleMembers().size() - texts - 2);
    for (const char *again : {"FACE2SMILE.BMP<br><span class=\"size\">1254 bytes: the same "
                              "picture as 'FACESMILE.BMP', shown above",
                              "FACE2WINK.BMP<br><span class=\"size\">1254 bytes: the same "
                              "picture as 'FACEWINK.BMP', shown above"}) {
        EXPECT_NE(html.find(again), std::string::npos) << again << "\n" << html;
    }
    // The summary counts members, not images: the two repeated pictures are among the 10, so 8 are
    // embedded.
    EXPECT_NE(run.out.find(": 10 pictures, 2 other members\n"), std::string::npos) << run.out;
    bool japanese = false;
    for (const Embedded &image : images) {
        japanese |= image.alt == "\xe7\xb5\xb5\xe8\xa1\xa8\xe7\xb4\x99.BMP";
    }
    EXPECT_TRUE(japanese) << "the Shift-JIS name is not on the page as UTF-8";
    // The page is not written over without --force.
    ToolRun again = RunTool(arguments);
    // The arguments are the same as before, so the page from the first run is what stands in the
    // way.
    EXPECT_EQ(again.exitCode, 4) << Describe(arguments, again);
}

TEST(Extract, DefaultOutputIsNamedAfterTheArchive)
{
    const std::string here = ScratchFolder() + "here";
    CreateDirectoryA(here.c_str(), nullptr);
    struct Case {
        const char *row;
        std::string command, written;
        Bytes expected;
    } cases[] = {
        {"extract", "extract", "sample\\BGSUBX.PNG", sample::Ring()},
        {"gallery", "gallery", "sample.html", {}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> arguments = {c.command, SamplePath()};
        // The second argument is the folder the tool runs in. Without -o the output goes there,
        // named after the archive without its extension: a folder 'sample' for extract, a file
        // 'sample.html' for gallery. The two names differ, so both rows can share the folder.
        ToolRun run = RunTool(arguments, here);
        ASSERT_EQ(run.exitCode, 0) << c.row << "\n" << Describe(arguments, run);
        const Bytes bytes = ReadWholeFile(here + "\\" + c.written);
        EXPECT_FALSE(bytes.empty()) << c.row << ": nothing at " << c.written;
        // The gallery row gives no expected bytes; for it, a page that is not empty is enough.
        if (!c.expected.empty()) {
            EXPECT_EQ(bytes, c.expected) << c.row;
        }
    }
}

TEST(ManyMembers, EmptyMembersAndNoProgressBarIntoAFile)
{
    // 40 members, more than enough for a progress bar on a console, one of
    // them empty.
    std::vector<libwriter::Member> members;
    // Sizes run from 20 to 58 bytes and each member is filled with its own number, so data taken
    // from a neighbour, or cut at the wrong length, shows up in the comparison at the end.
    for (int i = 0; i < 39; ++i) {
        members.push_back({"M" + std::to_string(i) + ".DAT",
                           Bytes(static_cast<size_t>(20 + i), static_cast<unsigned char>(i))});
    }
    members.push_back({"EMPTY.DAT", {}});
    const std::string archive = WriteScratchFile("many.lib", libwriter::Pack(members));
    const std::string out = ScratchFolder() + "many";
    struct Case {
        const char *row;
        std::vector<std::string> arguments;
        std::string outputIs; // the whole of standard output
    } cases[] = {
        {"extract", {"extract", archive, "-o", out}, "40 of 40 members written to " + out + "\n"},
        {"check",
         {"check", archive},
         archive +
             ": 40 members, 39 whole, 0 failed, 1 empty (a viewer cannot open an empty member)\n"},
        {"cat of the empty member", {"cat", archive, "EMPTY.DAT"}, ""},
    };
    for (const Case &c : cases) {
        ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << c.row << "\n" << Describe(c.arguments, run);
        // Standard output is compared as a whole, not searched, so a single stray character of a
        // progress bar fails the row. For check, the 39 whole and 1 empty members add up to the
        // 40.
        EXPECT_EQ(run.out, c.outputIs) << c.row << "\n" << Describe(c.arguments, run);
        EXPECT_EQ(run.err, "") << c.row << ": no bar and no warning into a file";
    }
    for (const libwriter::Member &member : members) {
        EXPECT_EQ(ReadWholeFile(out + "\\" + member.name), member.data) << member.name;
    }
    // An empty member has no bytes to compare, so whether its file was created is asked
    // separately.
    EXPECT_NE(GetFileAttributesA((out + "\\EMPTY.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A writer that stores an empty file leaves it at the position of the
// member after it; that member is still fetched whole, and a member of
// another size at one position is named.
TEST(Check, AnEmptyMemberHidesNothingAndAnotherSizeIsNamed)
{
    libwriter::Bytes shared;
    // Three entries point at position 200 with sizes 0, 20 and 5. The text stored there has
    // exactly 20 bytes before ' and a tail', so LONG.TXT is right as it stands. SHORT.TXT, which
    // comes after it with another size for the same position, is the one reported as failed.
    libwriter::PutDirectory(shared, 0,
                            {{"EMPTY.TXT", 0, 200}, {"LONG.TXT", 20, 200}, {"SHORT.TXT", 5, 200}});
    libwriter::PutBytes(shared, 200, libwriter::Text("twenty bytes of data and a tail"));
    struct Case {
        const char *row;
        libwriter::Bytes archive;
        int exitCode;
        std::string summary;
        std::vector<std::string> complaints; // each found in standard error
    } cases[] = {
        {"an empty member, then one with bytes",
         libwriter::Pack({{"EMPTY.TXT", {}}, {"NEXT.TXT", libwriter::Text(std::string(40, 'n'))}}),
         0,
         "2 members, 1 whole, 0 failed, 1 empty",
         {}},
        {"a shorter member after a longer one",
         shared,
         1,
         "3 members, 1 whole, 1 failed, 1 empty (a viewer cannot open an empty member; for 1 "
         "of them it gets the bytes of a member at the same position)",
         {"FAILED #2 'SHORT.TXT'",
          "member #1 'LONG.TXT' lies at the same position with a size of 20"}},
    };
    int number = 0;
    for (const Case &c : cases) {
        const std::string archive =
            WriteScratchFile("hidden" + std::to_string(++number) + ".lib", c.archive);
        const std::vector<std::string> arguments = {"check", archive};
        ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.row << "\n" << Describe(arguments, run);
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << c.row << "\n"
                                                              << Describe(arguments, run);
        for (const std::string &complaint : c.complaints) {
            EXPECT_NE(run.err.find(complaint), std::string::npos)
                << c.row << ": " << complaint << "\n"
                << Describe(arguments, run);
        }
        // A row without complaints still allows other text on standard error; it only rules out a
        // member reported as failed.
        if (c.complaints.empty()) {
            EXPECT_EQ(run.err.find("FAILED"), std::string::npos) << c.row << "\n"
                                                                 << Describe(arguments, run);
        }
    }
}

// Standard output that does not take everything: a reader that went away
// before the first byte, and a write that the system cuts short (the file
// size limit falls inside the last write of a member's bytes; the next
// write then fails). Neither may pass for output that all arrived. The
// limit is set by the Linux shell that starts Wine with vondu.exe.
TEST(StandardOutput, AReaderGoneOrAShortWriteIsNeverAllWritten)
{
    const Bytes big(300000, 'b');
    const std::string archive =
        WriteScratchFile("short-write.lib", libwriter::Pack({{"BIG.BIN", big}}));
    // The three commands write different things: a listing, a member's raw bytes and the help
    // text. Each has to notice the closed output by itself and exit with 4, and each stays silent
    // about it, unlike the short write below, which must be explained.
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"list", SamplePath()}, {"cat", archive, "BIG.BIN"}, {"--help"}}) {
        const ToolRun run = RunToolIntoGoneReader(arguments);
        EXPECT_EQ(run.exitCode, 4) << "a reader gone\n" << Describe(arguments, run);
        EXPECT_EQ(run.err, "") << "a reader gone\n" << Describe(arguments, run);
    }
    // 540 blocks of 512 bytes: 276,480 bytes, short of the member's 300,000.
    const std::string out = ScratchFolder() + "short-write.out";
    const std::string err = ScratchFolder() + "short-write.err";
    const std::string code = ScratchFolder() + "short-write.code";
    // Ignoring XFSZ is inherited by the programs the shell starts; without it the signal would by
    // default kill the writer at the limit, and no failed write would be seen. The archive keeps
    // its Windows path because vondu.exe opens it, while the redirections need Linux paths because
    // the shell opens those. The exit code is saved at once, before another command can replace
    // it.
    const std::string script = "trap '' XFSZ; ulimit -f 540; \"${VONDU_WINE:-wine}\" " +
                               ShellWord(LinuxPath(ProgramFolder() + "vondu.exe")) + " cat " +
                               ShellWord(archive) + " BIG.BIN > " + ShellWord(LinuxPath(out)) +
                               " 2> " + ShellWord(LinuxPath(err)) + "; echo $? > " +
                               ShellWord(LinuxPath(code));
    std::string problem;
    ASSERT_TRUE(RunLinuxShell(script, &problem)) << problem;
    const std::string told = "a short write\n" + script + "\n" + AsString(ReadWholeFile(err));
    EXPECT_EQ(AsString(ReadWholeFile(code)), "4\n") << told;
    // The message must be the first thing on standard error. What follows the colon is left open.
    EXPECT_EQ(AsString(ReadWholeFile(err)).find("vondu: cannot write to standard output: "), 0u)
        << told;
    // Everything up to the limit has arrived, and the remaining 23,520 bytes have not. A file of
    // exactly this size shows that the limit, and not an earlier failure, stopped the output.
    EXPECT_EQ(ReadWholeFile(out).size(), 276480u) << told;
}

} // namespace
