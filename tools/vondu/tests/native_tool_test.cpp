// The native vondu as a Linux user drives it: the code page it chooses from
// the locale or --code-page, names typed in UTF-8, what it says of itself,
// the messages that name the real cause, and extract into an output folder
// where a hostile user has left links, a hard link and a FIFO. Nothing
// outside the output folder may be created or changed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "lib_writer.h"
#include "run_tool.h"
#include "sample_archive.h"
#include "vondu_version.h"

namespace
{

using libwriter::Bytes;

// The sample's cover picture, as each code page reads its bytes 8A 47 95 5C 8E 86.
const std::string kCoverIn932 = "\xe7\xb5\xb5\xe8\xa1\xa8\xe7\xb4\x99.BMP";         // 絵表紙
const std::string kCoverIn1252 = "\xc5\xa0G\xe2\x80\xa2\\\xc5\xbd\xe2\x80\xa0.BMP"; // ŠG•\Ž†

ToolRun RunIn(const std::vector<std::string> &environment,
              const std::vector<std::string> &arguments)
{
    return RunProgram(VONDU_NATIVE_TOOL, arguments, "", environment);
}

TEST(CodePage, ChosenAsWineChoosesItOrAsAsked)
{
    struct Case {
        const char *row;
        std::vector<std::string> environment, options;
        std::string shown; // how the cover's name is listed
    } cases[] = {
        {"LC_ALL Japanese", {"LC_ALL=ja_JP.UTF-8"}, {}, kCoverIn932},
        {"LANG Japanese", {"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.UTF-8"}, {}, kCoverIn932},
        {"LC_CTYPE Japanese", {"LC_ALL=", "LC_CTYPE=ja_JP.UTF-8", "LANG=C"}, {}, kCoverIn932},
        {"LC_ALL before LANG", {"LC_ALL=C.UTF-8", "LANG=ja_JP.UTF-8"}, {}, kCoverIn1252},
        {"another locale", {"LC_ALL=fr_FR.UTF-8"}, {}, kCoverIn1252},
        {"no locale at all", {"LC_ALL=", "LC_CTYPE=", "LANG="}, {}, kCoverIn1252},
        {"--code-page 932", {"LC_ALL=C.UTF-8"}, {"--code-page", "932"}, kCoverIn932},
        {"--code-page 1252", {"LC_ALL=ja_JP.UTF-8"}, {"--code-page", "1252"}, kCoverIn1252},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"list", SamplePath()});
        ToolRun run = RunIn(c.environment, arguments);
        ASSERT_EQ(run.exitCode, 0) << c.row << "\n" << Describe(arguments, run);
        EXPECT_NE(run.out.find("  " + c.shown + "\n"), std::string::npos)
            << c.row << "\n"
            << Describe(arguments, run);
    }
    ExpectRuns({
        {"a code page LIB archives are not written in",
         {"--code-page", "437", "list", SamplePath()},
         2,
         {"--code-page takes 932 (Japanese, Shift-JIS) or 1252", "usage: vondu"}},
        {"no number",
         {"--code-page", "sjis", "list", SamplePath()},
         2,
         {"--code-page needs a number", "usage: vondu"}},
        {"no value",
         {"list", SamplePath(), "--code-page"},
         2,
         {"--code-page needs a number", "usage: vondu"}},
    });
}

TEST(Names, TypedInUtf8AreStoredNamesInTheCodePage)
{
    // A name with a character that the code page lacks is no member's: no
    // '?' or look-alike is asked for in its place.
    const std::string lacked = "\xc4\x80.BMP";
    ExpectRuns({
        {"Shift-JIS name under 932",
         {"--code-page", "932", "info", SamplePath(), kCoverIn932},
         0,
         {},
         {},
         {"position:  8658\n"}},
        {"the same bytes read in 1252",
         {"--code-page", "1252", "info", SamplePath(), kCoverIn1252},
         0,
         {},
         {},
         {"position:  8658\n"}},
        {"the 932 reading under 1252",
         {"--code-page", "1252", "info", SamplePath(), kCoverIn932},
         1,
         {"no member has that name"}},
        {"a character 932 lacks",
         {"--code-page", "932", "info", SamplePath(), lacked},
         1,
         {"cannot look up '\xc4\x80.BMP' in", "no member has that name"}},
    });
    // extract writes the name as UTF-8, the way a Linux program reads it.
    const std::string out = ScratchFolder() + "typed";
    const std::vector<std::string> arguments = {"--code-page", "932", "extract", SamplePath(),
                                                kCoverIn932,   "-o",  out};
    ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    EXPECT_EQ(ReadWholeFile(out + "/" + kCoverIn932), sample::TitlePicture());
}

TEST(Plugin, BuiltInAndNoModuleLoaded)
{
    ToolRun about = RunTool({"about"});
    ASSERT_EQ(about.exitCode, 0) << Describe({"about"}, about);
    for (const char *text :
         {"module: the plug-in's code, built into ", "  0  interface version and kind  00AM\n",
          "  2  file pattern                *.lib\n",
          "  3  archive type                Kiss LIB Archive\n", "version: " VONDU_VERSION}) {
        EXPECT_NE(about.out.find(text), std::string::npos) << text << "\n" << about.out;
    }
    const std::vector<std::string> arguments = {"--plugin", "/some/VONDU.SPI", "list",
                                                SamplePath()};
    ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 3) << Describe(arguments, run);
    EXPECT_NE(run.err.find("loads no plug-in file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("./vondu --plugin /some/VONDU.SPI"), std::string::npos) << run.err;
}

// Names that would drive a terminal are shown with their control
// characters escaped, by one rule for both tools (vondu.exe gives the same
// text: same_answers_test); a backslash is doubled only where it would
// read as the start of an escape.
TEST(Names, ControlCharactersAreShownEscaped)
{
    const std::string dot =
        "\xe3\x83\xbb"; // U+30FB, what Windows shows for a pair that is no character
    struct Case {
        const char *row;
        std::string page, stored, printed;
    } cases[] = {
        {"an ESC sequence that clears the screen", "1252", "A\x1b[2JB.TXT", "A\\x1b[2JB.TXT"},
        {"CR and LF that would forge a row", "1252", "C\rD\nE.TXT", "C\\x0dD\\x0aE.TXT"},
        {"a title set by OSC and BEL", "1252", "\x1b]0;owned\x07.TXT", "\\x1b]0;owned\\x07.TXT"},
        {"DEL", "1252", "F\x7fG.TXT", "F\\x7fG.TXT"},
        {"a C1 character: a byte 1252 leaves undefined", "1252", "H\x81I\x9dJ.TXT",
         "H\\x81I\\x9dJ.TXT"},
        {"a byte 1252 defines, not C1", "1252", "K\x9bL.TXT", "K\xe2\x80\xbaL.TXT"},
        {"a backslash between folders stays single", "1252", "in\\deep.txt", "in\\deep.txt"},
        {"a backslash before an x is doubled", "1252", "in\\x41.txt", "in\\\\x41.txt"},
        {"a backslash before a backslash", "1252", "a\\\\b.txt", "a\\\\\\b.txt"},
        {"a backslash before a control character", "1252", "a\\\x1b.txt", "a\\\\\\x1b.txt"},
        {"a backslash at the end", "1252", "end\\", "end\\"},
        {"a Shift-JIS pair whose second byte is ESC", "932", "\x81\x1b.TXT", dot + ".TXT"},
        {"a Shift-JIS pair whose second byte is DEL", "932", "\x82\x7f.TXT", dot + ".TXT"},
        {"ESC after a character whose second byte is 5C", "932", "\x95\x5c\x1b.TXT",
         "\xe8\xa1\xa8\\x1b.TXT"},
        {"x after a character whose second byte is 5C", "932", "\x95\x5cx.TXT",
         "\xe8\xa1\xa8x.TXT"},
    };
    for (const char *page : {"1252", "932"}) {
        std::vector<libwriter::Member> members;
        for (const Case &c : cases) {
            if (c.page == page) {
                members.push_back({c.stored, libwriter::Text("data")});
            }
        }
        const std::string archive =
            WriteScratchFile(std::string("control-") + page + ".lib", libwriter::Pack(members));
        const std::vector<std::string> arguments = {"--code-page", page, "list", archive};
        const ToolRun list = RunTool(arguments);
        ASSERT_EQ(list.exitCode, 0) << Describe(arguments, list);
        for (unsigned char byte : list.out) {
            ASSERT_TRUE(byte >= 0x20 || byte == '\n') << page << ": a control byte\n" << list.out;
            ASSERT_NE(byte, 0x7F) << page << ": DEL\n" << list.out;
        }
        for (const Case &c : cases) {
            if (c.page != page) {
                continue;
            }
            EXPECT_NE(list.out.find("  " + c.printed + "\n"), std::string::npos)
                << c.row << "\n"
                << Describe(arguments, list);
            // info shows the record's name by the same rule. (Names are
            // typed in UTF-8: only the ASCII ones are typed as stored.)
            if (std::any_of(c.stored.begin(), c.stored.end(),
                            [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; })) {
                continue;
            }
            const std::vector<std::string> info = {"--code-page", page, "info", archive, c.stored};
            const ToolRun found = RunTool(info);
            EXPECT_NE(found.out.find("name:      " + c.printed + "\n"), std::string::npos)
                << c.row << "\n"
                << Describe(info, found);
        }
    }
    // extract's warnings and lines: the names refused for their control
    // characters, and the one written with DEL in it.
    const std::string archive = ScratchFolder() + "control-1252.lib";
    const std::vector<std::string> extract = {"--code-page", "1252", "extract",
                                              archive,       "-o",   ScratchFolder() + "control"};
    const ToolRun extracted = RunTool(extract);
    for (unsigned char byte : extracted.out + extracted.err) {
        ASSERT_TRUE((byte >= 0x20 && byte != 0x7F) || byte == '\n') << Describe(extract, extracted);
    }
    EXPECT_NE(extracted.out.find("F\\x7fG.TXT  (4 bytes)\n"), std::string::npos)
        << Describe(extract, extracted);
    EXPECT_NE(extracted.err.find("skipped 'A\\x1b[2JB.TXT': it contains a character"),
              std::string::npos)
        << Describe(extract, extracted);
    const std::vector<std::string> missing = {"info", SamplePath(), "NO\x1b[2J.TXT"};
    const ToolRun notFound = RunTool(missing);
    EXPECT_NE(notFound.err.find("cannot look up 'NO\\x1b[2J.TXT' in "), std::string::npos)
        << Describe(missing, notFound);
}

// The native tool reads names in the code page and writes UTF-8: a device
// name of 1252 (COM with a superscript one) is named in the warning as
// UTF-8, not as the code page's byte, which is no UTF-8. The longest device
// names are told from names one letter longer.
TEST(Names, WarningsShowDeviceNamesAsText)
{
    const std::string archive = WriteScratchFile(
        "devices.lib", libwriter::Pack({{"com\xb9", libwriter::Text("port")},
                                        {"in\\LPT\xb2.txt", libwriter::Text("port")},
                                        {"ConOut$.log", libwriter::Text("console")},
                                        {"CONOUT$X.txt", libwriter::Text("fits")},
                                        {"ok.txt", libwriter::Text("fits")}}));
    const std::vector<std::string> arguments = {"--code-page", "1252", "extract",
                                                archive,       "-o",   ScratchFolder() + "devices"};
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 4) << Describe(arguments, run);
    for (const char *line :
         {"vondu: warning: skipped 'com\xc2\xb9': 'com\xc2\xb9' is a reserved device name on "
          "Windows\n",
          "vondu: warning: skipped 'in\\LPT\xc2\xb2.txt': 'LPT\xc2\xb2.txt' is a reserved device "
          "name on Windows\n",
          "vondu: warning: skipped 'ConOut$.log': 'ConOut$.log' is a reserved device name on "
          "Windows\n"}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n"
                                                         << Describe(arguments, run);
    }
    // One letter longer than the longest device name is an ordinary name.
    EXPECT_EQ(run.err.find("CONOUT$X.txt"), std::string::npos) << Describe(arguments, run);
    EXPECT_NE(run.out.find("2 of 5 members written"), std::string::npos)
        << Describe(arguments, run);
}

// With no -o, the folder (or page) is named after the archive; a name that
// is not a plain new one in the current folder is refused, and nothing is
// written anywhere.
TEST(DefaultOutput, OnlyAPlainNewNameIsTaken)
{
    struct Case {
        const char *row;
        std::string archive, command;
        int exitCode;
        std::string inErr, written; // written: what appears beside the archive
    } cases[] = {
        {"'...lib' would be the folder above", "...lib", "extract", 4,
         "would be '..', which is the folder above the current one", ""},
        {"'..lib' would be the current folder", "..lib", "extract", 4,
         "would be '.', which is the current folder itself", ""},
        {"a stem that ends in a dot", "a..lib", "extract", 4,
         "would be 'a.', and it cannot be: a part of it ends in a dot or a space", ""},
        {"a stem that ends in a space", "b .lib", "extract", 4, "ends in a dot or a space", ""},
        {"a device name", "nul.txt.lib", "extract", 4,
         "'nul.txt' is a reserved device name on Windows", ""},
        {"a device name for the page", "nul.txt.lib", "gallery", 4,
         "would be 'nul.txt.html', and it cannot be", ""},
        {"a plain name", "plain.lib", "extract", 0, "", "plain/TITLE.BMP"},
        {"a name with no extension", "data", "extract", 4,
         "a folder of the same name would be the archive itself", ""},
        {"a name that is all extension", ".lib", "extract", 4,
         "a folder of the same name would be the archive itself", ""},
        {"the page of a name with no extension", "data", "gallery", 0, "", "data.html"},
        {"the page of '...lib' is a plain file", "...lib", "gallery", 0, "", "...html"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string folder = ScratchFolder() + "default-" + std::to_string(++n);
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        const std::string inner = "default-" + std::to_string(n) + "/" + c.archive;
        WriteScratchFile(inner, sample::SampleArchive());
        const std::vector<std::string> arguments = {c.command, c.archive};
        const ToolRun run = RunTool(arguments, folder);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.row << "\n" << Describe(arguments, run);
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << c.row << "\n"
                                                            << Describe(arguments, run);
        std::vector<std::string> expected = {c.archive};
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find("name it with -o"), std::string::npos) << c.row;
            EXPECT_EQ(FilesBelow(folder), expected) << c.row << ": something was written";
            // '...lib' would have written into the folder above.
            EXPECT_TRUE(ReadWholeFile(ScratchFolder() + "TITLE.BMP").empty()) << c.row;
        } else {
            EXPECT_EQ(AsString(ReadWholeFile(folder + "/" + c.written)).empty(), false)
                << c.row << ": nothing at " << c.written << "\n"
                << Describe(arguments, run);
        }
    }
}

TEST(Usage, EmptyPathsAreUsageErrors)
{
    ExpectRuns({
        {"extract -o ''",
         {"extract", SamplePath(), "-o", ""},
         2,
         {"-o needs a folder or file name", "usage: vondu"}},
        {"gallery -o ''",
         {"gallery", SamplePath(), "-o", ""},
         2,
         {"-o needs a folder or file name", "usage: vondu"}},
        {"--plugin ''",
         {"--plugin", "", "about"},
         2,
         {"--plugin needs a plug-in file name", "usage: vondu"}},
    });
}

size_t Occurrences(const std::string &text, const std::string &piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// An archive whose records all start at one picture: `sizes` gives each
// record's size, all at the same position, and the picture is padded to the
// largest of them.
Bytes OnePictureReferredTo(const std::vector<uint32_t> &sizes)
{
    uint32_t largest = 0;
    for (uint32_t size : sizes) {
        largest = size > largest ? size : largest;
    }
    std::vector<libwriter::RawEntry> entries;
    const uint32_t at = libwriter::kHeaderSize + libwriter::kEntrySize * sizes.size();
    for (size_t i = 0; i < sizes.size(); ++i) {
        entries.push_back({"P" + std::to_string(i) + ".BMP", sizes[i], at});
    }
    Bytes file;
    libwriter::PutDirectory(file, 0, entries);
    Bytes picture = sample::TitlePicture();
    picture.resize(largest < picture.size() ? picture.size() : largest, 0);
    libwriter::PutBytes(file, at, picture);
    file.resize(file.size() + 16);
    return file;
}

// `count` pictures, `step` bytes apart, the first of `first` bytes and
// each after it `shrink` bytes shorter.
Bytes OverlappingPictures(uint32_t count, uint32_t first, uint32_t step, uint32_t shrink)
{
    std::vector<PictureRecord> records;
    for (uint32_t i = 0; i < count; ++i) {
        records.push_back({i, first - i * shrink});
    }
    return PicturesOnLines(records, step);
}

// A page holds each picture once, at most so many pictures and so many
// bytes of them, and at most so many members, and says what it left out.
TEST(Gallery, CapsWhatAPageEmbedsAndSaysWhatItLeftOut)
{
    const uint32_t title = static_cast<uint32_t>(sample::TitlePicture().size());
    std::vector<uint32_t> same(3000, title);
    std::vector<libwriter::Member> many;
    for (int i = 0; i < 10050; ++i) {
        many.push_back({"T" + std::to_string(i) + ".TXT", libwriter::Text("t")});
    }
    struct Case {
        const char *row;
        Bytes archive;
        size_t images;
        std::string summary; // standard output after "PAGE: "
        size_t mostPageBytes;
    } cases[] = {
        {"one picture referred to 3000 times", OnePictureReferredTo(same), 1,
         "3000 pictures, 0 other members\n", 1u << 20},
        {"2100 pictures of different positions", OverlappingPictures(2100, 64, 32, 0), 2000,
         "2100 pictures, 0 other members; 100 pictures not embedded (a page embeds at most 2000 "
         "pictures and 32 MiB of them)\n",
         4u << 20},
        {"40 pictures of about 1 MiB", OverlappingPictures(40, 1u << 20, 32, 32), 32,
         "40 pictures, 0 other members; 8 pictures not embedded (a page embeds at most 2000 "
         "pictures and 32 MiB of them)\n",
         45u << 20},
        {"10050 members", libwriter::Pack(many), 0,
         "0 pictures, 10000 other members; 50 members after the first 10000 not on the page\n",
         2u << 20},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string archive =
            WriteScratchFile("capped-" + std::to_string(++n) + ".lib", c.archive);
        const std::string page = archive.substr(0, archive.size() - 4) + ".html";
        const std::vector<std::string> arguments = {"gallery", archive, "-o", page};
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << c.row << "\n" << Describe(arguments, run);
        EXPECT_EQ(run.out, page + ": " + c.summary) << c.row;
        const std::string html = AsString(ReadWholeFile(page));
        EXPECT_EQ(Occurrences(html, "<img "), c.images) << c.row;
        EXPECT_LT(html.size(), c.mostPageBytes) << c.row;
        if (c.images != 0 && c.summary.find("not embedded") != std::string::npos) {
            EXPECT_NE(html.find("<h2>Pictures not embedded</h2>"), std::string::npos) << c.row;
        }
    }
}

// Whether every byte of `text` is part of a UTF-8 character.
bool IsUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const size_t length = byte < 0x80             ? 1
                              : (byte & 0xE0) == 0xC0 ? 2
                              : (byte & 0xF0) == 0xE0 ? 3
                              : (byte & 0xF8) == 0xF0 ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// A Linux path may hold bytes that are no UTF-8: the page still is UTF-8,
// and shows them by the rule of names.
TEST(Gallery, ThePageIsUtf8WhateverThePathHolds)
{
    const std::string archive = WriteScratchFile(
        "\xff\xfe-gallery.lib", libwriter::Pack({{"A.TXT", libwriter::Text("a")}}));
    const std::string page = ScratchFolder() + "ff-gallery.html";
    const std::vector<std::string> arguments = {"gallery", archive, "-o", page, "--force"};
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    const std::string html = AsString(ReadWholeFile(page));
    EXPECT_TRUE(IsUtf8(html)) << html;
    EXPECT_NE(html.find("<title>\\xff\\xfe-gallery"), std::string::npos) << html;
}

TEST(ExtractIntoLinks, AnOutputFolderThatIsALinkIsRefused)
{
    const std::string outside = ScratchFolder() + "elsewhere", out = ScratchFolder() + "out-link";
    ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
    ASSERT_EQ(symlink(outside.c_str(), out.c_str()), 0);
    const std::vector<std::string> arguments = {"extract", SamplePath(), "-o", out};
    ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 4) << Describe(arguments, run);
    EXPECT_NE(run.err.find("the output folder " + out + " is a link"), std::string::npos)
        << Describe(arguments, run);
    EXPECT_TRUE(Contents(outside).empty()) << Describe(arguments, run);
}

// The archive's file turns into a FIFO and back while the tool runs, over
// and over: the tool looks at the file before the first request and the
// plug-in's code opens it for each, so a FIFO may be there at any open. No
// open may wait for a writer: each run ends, whatever it says. The helper
// process that swaps the file stops itself if the test does not stop it.
TEST(ArchiveFile, AFileThatTurnsIntoAFifoNeverHangsTheTool)
{
    const std::string file = WriteScratchFile("swapped-file.lib", sample::SampleArchive());
    const std::string fifo = ScratchFolder() + "swapped-fifo.lib";
    const std::string archive = ScratchFolder() + "swapped.lib", next = archive + ".next";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        alarm(300);
        for (unsigned turn = 0;; ++turn) {
            unlink(next.c_str());
            if (link((turn % 2 == 0 ? file : fifo).c_str(), next.c_str()) == 0) {
                rename(next.c_str(), archive.c_str());
            }
            const struct timespec pause = {0, 300000};
            nanosleep(&pause, nullptr);
        }
    }
    // A run that waits is stopped past its time, and the test fails saying so.
    const RunLimits usual = Limits();
    Limits().seconds = 10;
    std::map<int, int> exits;
    for (int run = 0; run < 40; ++run) {
        const std::vector<std::string> arguments = {"check", archive};
        const ToolRun result = RunTool(arguments);
        ++exits[result.exitCode];
        EXPECT_EQ(result.stopped, "") << "run " << run << " waited\n"
                                      << Describe(arguments, result);
    }
    Limits() = usual;
    kill(helper, SIGKILL);
    while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::string tally;
    for (const auto &exit : exits) {
        tally += " exit " + std::to_string(exit.first) + ": " + std::to_string(exit.second);
    }
    printf("40 runs while the archive turned into a FIFO and back:%s\n", tally.c_str());
}

// An output folder that may be written but not listed (mode -wx) is there:
// the message says that it cannot be opened, not that it cannot be made.
// Run as another user when the test runs as root, whom no mode stops.
TEST(Messages, AFolderThatMayNotBeListedIsNotCalledUnmakeable)
{
    const std::string archive = WriteScratchFile("unlisted.lib", sample::SampleArchive());
    const std::string folder = ScratchFolder() + "unlisted";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0333), 0);
    ASSERT_EQ(chmod(ScratchFolder().c_str(), 0711), 0);
    ASSERT_EQ(chmod(archive.c_str(), 0644), 0);
    std::vector<std::string> arguments = {VONDU_NATIVE_TOOL, "extract", archive, "-o", folder};
    if (geteuid() == 0) {
        arguments.insert(arguments.begin(), {"-u", "nobody", "--"});
    }
    const ToolRun run = geteuid() == 0
                            ? RunProgram("/usr/sbin/runuser", arguments)
                            : RunProgram(arguments[0], {arguments.begin() + 1, arguments.end()});
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(run.exitCode, 4) << Describe(arguments, run);
    EXPECT_NE(run.err.find("cannot open the output folder " + folder +
                           " (Permission denied): the folder is there, but it may not be listed"),
              std::string::npos)
        << Describe(arguments, run);
}

// Standard output that does not take everything: a reader that went away
// before the first byte, and a write that the system cuts short (the file
// size limit falls inside the last write of a member's bytes; the next
// write then fails). Neither may pass for output that all arrived.
TEST(StandardOutput, AReaderGoneOrAShortWriteIsNeverAllWritten)
{
    const libwriter::Bytes big(300000, 'b');
    const std::string archive =
        WriteScratchFile("short-write.lib", libwriter::Pack({{"BIG.BIN", big}}));
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"list", SamplePath()}, {"cat", archive, "BIG.BIN"}, {"--help"}}) {
        const ToolRun run = RunProgramInto(OutputTo::kGoneReader, VONDU_NATIVE_TOOL, arguments);
        EXPECT_EQ(run.exitCode, 4) << "a reader gone\n" << Describe(arguments, run);
        EXPECT_EQ(run.err, "") << "a reader gone\n" << Describe(arguments, run);
    }
    // 540 blocks of 512 bytes: 276,480 bytes, short of the member's 300,000.
    const std::string out = ScratchFolder() + "short-write.out";
    const std::vector<std::string> arguments = {
        "-c",
        "trap '' XFSZ; ulimit -f 540; exec \"$0\" \"$@\" > " + ShellWord(out),
        VONDU_NATIVE_TOOL,
        "cat",
        archive,
        "BIG.BIN"};
    const ToolRun run = RunProgram("/bin/sh", arguments);
    EXPECT_EQ(run.exitCode, 4) << "a short write\n" << Describe(arguments, run);
    EXPECT_EQ(run.err, "vondu: cannot write to standard output: File too large\n")
        << "a short write\n"
        << Describe(arguments, run);
    EXPECT_EQ(ReadWholeFile(out).size(), 276480u);
}

} // namespace
