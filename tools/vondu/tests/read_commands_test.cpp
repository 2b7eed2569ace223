// The commands that only read: list, info, cat and about, the usage errors
// and exit codes, and how names in the ANSI code page reach the output.
// The fixture is the built-in sample, whose Shift-JIS names need code page
// 932: the test is run under a Japanese locale.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "host.h"
#include "lib_writer.h"
#include "run_tool.h"
#include "sample_archive.h"
#include "vondu_version.h"

namespace
{

// Gives the decimal size of the first flattened member with exactly this name, for use inside
// expected output text. A name that is absent yields words that are no number, so a mistyped name
// in a test table shows up in the failure message instead of matching by chance.
std::string SizeOf(const std::string &name)
{
    for (const sample::FlatMember &member : sample::SampleMembers()) {
        if (member.name == name) {
            return std::to_string(member.data.size());
        }
    }
    return "(not in the sample)";
}

// The first member's data follows the outermost directory: a header and six entries.
const std::string kFirstPosition =
    std::to_string(libwriter::kHeaderSize + 6 * libwriter::kEntrySize);

// Two lower-case digits for each byte, the form the JSON listing uses for name_bytes. The loop
// variable must be unsigned: a signed char of 0x8a would be widened to a negative int and come out
// as ffffff8a, cut short by the three-character buffer.
std::string Hex(const std::string &bytes)
{
    std::string out;
    char pair[3];
    for (unsigned char byte : bytes) {
        snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

// Splits at line feeds and drops whatever follows the last one: "a\nb" gives only "a", and an
// empty text gives no lines. A count of lines therefore also requires the tool to end its last
// line. A carriage return would stay in the line and spoil comparisons made at its end.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The expected names and messages in other tests here are written for code page 932. Under another
// code page those tests would fail in confusing ways, so this one names the cause. A failed
// assertion ends only this test, and the others still run.
TEST(Environment, RunsUnderCodePage932)
{
    ASSERT_EQ(GetACP(), 932u) << "the sample's Shift-JIS names need code page 932; run this "
                                 "test with LC_ALL=ja_JP.UTF-8 (ctest does)";
}

// Checks the text listing against the flattened sample by row number, so a member that is missing,
// added or out of order fails. Only the index, the size and the name are compared in a row; other
// columns may change without breaking the test.
TEST(List, ShowsEveryFlattenedMemberInDirectoryOrder)
{
    const std::vector<std::string> arguments = {"list", SamplePath()};
    ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    const std::vector<std::string> lines = Lines(run.out);
    const std::vector<sample::FlatMember> members = sample::SampleMembers();
    // A heading, one line a member, a total.
    ASSERT_EQ(lines.size(), members.size() + 2) << Describe(arguments, run);
    size_t total = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string &line = lines[i + 1];
        char index[8];
        // The index is right-aligned in five columns, so row 12 must start with three spaces and
        // then 12.
        snprintf(index, sizeof index, "%5zu", i);
        EXPECT_EQ(line.substr(0, 5), index) << "row " << members[i].name;
        const std::string tail = "  " + members[i].name;
        // Without this check a line shorter than the tail would make the unsigned subtraction
        // below wrap round, and substr would throw instead of reporting the row.
        ASSERT_GE(line.size(), tail.size()) << "row " << members[i].name;
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << "row " << members[i].name;
        // The spaces on both sides keep a size from matching part of a longer number: for 40 the
        // search is for " 40  ", which " 140  " and " 401  " do not contain.
        EXPECT_NE(line.find(" " + std::to_string(members[i].data.size()) + "  "), std::string::npos)
            << "row " << members[i].name << ": " << line;
        total += members[i].data.size();
    }
    EXPECT_EQ(lines.back(),
              std::to_string(members.size()) + " members, " + std::to_string(total) + " bytes");
}

// Reads the JSON as text rather than parsing it, so the spacing and the order of the fields are
// part of what is checked. The positions are collected on the way, to show afterwards that an
// archive listed under two names is stored once.
TEST(List, JsonGivesNamesSizesAndSharedPositions)
{
    const std::vector<std::string> arguments = {"list", "--json", SamplePath()};
    ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
    const std::vector<sample::FlatMember> members = sample::SampleMembers();
    std::vector<uint32_t> positions;
    size_t searchFrom = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string head = "{\"index\": " + std::to_string(i) + ", \"name\": ";
        // Starting after the previous match makes the rows appear in index order; a row printed
        // too early is not found.
        size_t at = run.out.find(head, searchFrom);
        ASSERT_NE(at, std::string::npos) << "row " << members[i].name << "\n" << run.out;
        const std::string bytes = "\"name_bytes\": \"" + Hex(members[i].name) +
                                  "\", \"size\": " + std::to_string(members[i].data.size()) +
                                  ", \"position\": ";
        // The row is cut out first, so that name_bytes and size cannot be matched in a later
        // member's row. If no line feed follows, the count is huge and substr stops at the end of
        // the text.
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        size_t bytesAt = line.find(bytes);
        ASSERT_NE(bytesAt, std::string::npos) << "row " << members[i].name << "\n" << line;
        // The number begins right after the matched text, and strtoul stops at the first character
        // that is no digit, so whatever closes the row does no harm.
        positions.push_back(
            static_cast<uint32_t>(strtoul(line.c_str() + bytesAt + bytes.size(), nullptr, 10)));
        searchFrom = at + head.size();
    }
    EXPECT_NE(run.out.find("\"count\": " + std::to_string(members.size())), std::string::npos);
    // Only ASCII: other characters are written as \u escapes.
    for (unsigned char c : run.out) {
        ASSERT_LT(c, 0x80) << run.out;
    }
    // The picture and the sunset names decode to Japanese characters.
    EXPECT_NE(run.out.find("\"\\u7d75\\u8868\\u7d19.BMP\""), std::string::npos) << run.out;
    // FACE.LIB and FACE2.LIB are one nested archive: same positions.
    EXPECT_EQ(positions[8], positions[10]);
    // One position was stored for each member, so these fixed indexes need a sample of at least
    // twelve members, with the two copies starting at 8 and 10. Adding a member before them in the
    // sample means changing the indexes.
    EXPECT_EQ(positions[9], positions[11]);
}

// The second character of the name is the pair 95 5c, whose last byte equals an ASCII backslash.
// Code that took the bytes one at a time could treat it as a path separator or escape it, and the
// name would no longer match.
TEST(Names, RedirectedOutputIsAnsiBytesOrUtf8OnRequest)
{
    struct Case {
        const char *row;
        std::vector<std::string> options;
        std::string expected; // a name as it must appear in the output
    } cases[] = {
        {"ANSI code page bytes", {}, std::string("\x8a\x47\x95\x5c\x8e\x86.BMP")},
        {"UTF-8", {"--utf8"}, "\xe7\xb5\xb5\xe8\xa1\xa8\xe7\xb4\x99.BMP"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = c.options;
        // The options go before the command word, so this also shows that they are accepted there.
        arguments.insert(arguments.end(), {"list", SamplePath()});
        ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << c.row << "\n" << Describe(arguments, run);
        // The two spaces in front and the line feed behind make the match cover the whole name
        // column, not just the end of a longer name.
        EXPECT_NE(run.out.find("  " + c.expected + "\n"), std::string::npos)
            << c.row << "\n"
            << Describe(arguments, run);
    }
}

// Into a file or pipe vondu.exe writes the code page's bytes as stored,
// but never a control character: those are escaped (as on a console and
// with --utf8), and a pair whose second byte is one (DEL among them) is no
// character and is written as the system shows it, the middle dot; so
// through either family of requests.
TEST(Names, ControlCharactersNeverReachTheOutputRaw)
{
    const std::string archive = WriteScratchFile(
        "control.lib", libwriter::Pack({{"A\x1b[2JB.TXT", libwriter::Text("a")},
                                        {"C\rD\nE.TXT", libwriter::Text("c")},
                                        {"F\x7fG.TXT", libwriter::Text("f")},
                                        {"\x81\x1b.TXT", libwriter::Text("pair")},
                                        {"\x95\x7f.TXT", libwriter::Text("DEL")}}));
    struct Case {
        const char *row;
        std::vector<std::string> options;
        std::vector<std::string> lines; // each a name as it must end a line
    } cases[] = {
        {"ANSI code page bytes",
         {},
         {"A\\x1b[2JB.TXT", "C\\x0dD\\x0aE.TXT", "F\\x7fG.TXT", "\x81\x45.TXT"}},
        {"UTF-8",
         {"--utf8"},
         {"A\\x1b[2JB.TXT", "C\\x0dD\\x0aE.TXT", "F\\x7fG.TXT", "\xe3\x83\xbb.TXT"}},
        {"ANSI code page bytes, ANSI requests",
         {"--ansi"},
         {"A\\x1b[2JB.TXT", "C\\x0dD\\x0aE.TXT", "F\\x7fG.TXT", "\x81\x45.TXT"}},
        {"UTF-8, ANSI requests",
         {"--ansi", "--utf8"},
         {"A\\x1b[2JB.TXT", "C\\x0dD\\x0aE.TXT", "F\\x7fG.TXT", "\xe3\x83\xbb.TXT"}},
    };
    // The cases cross two output encodings with two families of requests, and the family must make
    // no difference. Five members give only four expected lines, because both broken pairs are
    // shown as the same name.
    for (const Case &c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"list", archive});
        ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << c.row << "\n" << Describe(arguments, run);
        // Bytes from 0x80 up are let through, since names in the code page and in UTF-8 need them.
        // A carriage return is refused, so lines must end in a bare line feed. A raw line feed
        // inside a name would pass here, but it would break the name over two lines and fail the
        // search below.
        for (unsigned char byte : run.out) {
            ASSERT_TRUE((byte >= 0x20 && byte != 0x7F) || byte == '\n') << c.row << "\n" << run.out;
        }
        for (const std::string &line : c.lines) {
            EXPECT_NE(run.out.find("  " + line + "\n"), std::string::npos)
                << c.row << ": " << line << "\n"
                << Describe(arguments, run);
        }
    }
}

TEST(Info, LooksUpOneRecordByName)
{
    // Passed as code page bytes, which RunTool turns into wide characters with CP_ACP before
    // starting the tool, so this row also tests the way of a Japanese name through the command
    // line.
    const std::string haikei = std::string(sample::kEShiftJis) + sample::kHaikeiShiftJis + ".GIF";
    // Adjacent output lines are matched as one string, which fixes their order and column widths
    // as well as their values. The lookup is exact in letter case unless --ignore-case is given.
    // BG.LIB is refused because flattening replaces a nested archive by its members, so its own
    // entry name is not one of them.
    ExpectRuns({
        {"top-level member",
         {"info", SamplePath(), "TITLE.BMP"},
         0,
         {},
         {},
         {"position:  " + kFirstPosition + "\nsize:      " + SizeOf("TITLE.BMP") + "\n"}},
        {"member two levels down",
         {"info", SamplePath(), "BGSUBX.PNG"},
         0,
         {},
         {},
         {"name:      BGSUBX.PNG\n"}},
        {"record fields",
         {"info", SamplePath(), "BGA01.BMP"},
         0,
         {},
         {},
         {"stored:    " + SizeOf("BGA01.BMP") + "\nmethod:    Vondu\ntimestamp: 0\n"}},
        {"other letter case", {"info", SamplePath(), "bga01.bmp"}, 1, {"code -1"}},
        {"other letter case, ignored",
         {"info", SamplePath(), "bga01.bmp", "--ignore-case"},
         0,
         {},
         {},
         {"name:      BGA01.BMP\n"}},
        {"entry name of a nested archive",
         {"info", SamplePath(), "BG.LIB"},
         1,
         {"no member has that name"}},
        {"Shift-JIS name",
         {"info", SamplePath(), haikei},
         0,
         {},
         {},
         {"size:      " + SizeOf(haikei) + "\n"}},
    });
}

// The output is compared as raw bytes, so standard output must not be in text mode: a line feed in
// a picture would become two bytes, and the sizes would differ. The error stream must stay empty
// even on success.
TEST(Cat, WritesEveryMemberByteForByte)
{
    for (const sample::FlatMember &member : sample::SampleMembers()) {
        const std::vector<std::string> arguments = {"cat", SamplePath(), member.name};
        ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << member.name << "\n" << Describe(arguments, run);
        EXPECT_EQ(run.out, AsString(member.data)) << member.name;
        EXPECT_EQ(run.err, "") << member.name;
    }
}

// Each failure must leave standard output empty, since someone redirecting it to a file would
// otherwise take a message for the member's data. The explanation belongs on the error stream.
TEST(Cat, ReportsAMissingMemberOrArchiveInWords)
{
    const std::string text = WriteScratchFile("text.lib", libwriter::Text(std::string(40, 'x')));
    for (const Expected &row : std::vector<Expected>{
             {"no such member",
              {"cat", SamplePath(), "NOPE.BMP"},
              1,
              {"code -1: no member has that name"}},
             {"no such archive",
              {"cat", ScratchFolder() + "missing.lib", "TITLE.BMP"},
              1,
              {"there is no file"}},
             {"a folder",
              {"cat", ScratchFolder(), "TITLE.BMP"},
              1,
              {"is a folder, not a LIB archive"}},
             {"not an archive", {"cat", text, "TITLE.BMP"}, 1, {"code -1"}},
         }) {
        EXPECT_EQ(ExpectRun(row).out, "") << row.row;
    }
}

// Exit code 2 stands for a command line that cannot be carried out, and 3 for a plug-in that
// cannot be used. The test does not create a.lib or x.lib, so these rows also show that both
// problems are reported before the archive is opened: a missing archive would give 1.
TEST(Usage, WrongCommandLinesPrintUsageAndTheirExitCode)
{
    // Begins with the two letters of a Windows module but ends after three bytes, so the loader
    // has no header to read.
    const std::string notAModule = WriteScratchFile("not-a-module.spi", libwriter::Text("MZ?"));
    // The headers of a module for the other width, as far as the machine:
    // the tool tells from them why it cannot load the file.
    libwriter::Bytes otherWidth(0x200, 0);
    otherWidth[0] = 'M';
    otherWidth[1] = 'Z';
    // The four bytes at 0x3C tell where the PE signature starts, here at 0x40. The signature takes
    // four bytes and the machine field follows at 0x44, low byte first, so 0x4C, 0x01 reads as
    // 0x014C. The rest stays zero, which is enough for the tool to name the width but not for
    // loading.
    libwriter::PutU32(otherWidth, 0x3C, 0x40);
    libwriter::PutBytes(otherWidth, 0x40, {'P', 'E', 0, 0});
#if defined(_WIN64)
    libwriter::PutBytes(otherWidth, 0x44, {0x4C, 0x01}); // x86
    const std::string otherWords = "is 32-bit (x86), for 32-bit viewers, and this vondu.exe is "
                                   "64-bit (x86-64), for 64-bit viewers: a program loads only "
                                   "modules of its own kind";
#else
    libwriter::PutBytes(otherWidth, 0x44, {0x64, 0x86}); // x86-64
    const std::string otherWords = "is 64-bit (x86-64), for 64-bit viewers, and this vondu.exe "
                                   "is 32-bit (x86), for 32-bit viewers: a program loads only "
                                   "modules of its own kind";
#endif
    const std::string otherModule = WriteScratchFile("other-width.spi", otherWidth);
    const std::string usage = "usage: vondu";
    ExpectRuns({
        {"nothing", {}, 2, {"no command given", usage}},
        {"unknown command", {"frob"}, 2, {"unknown command 'frob'", usage}},
        {"unknown option", {"list", "--frob", "x.lib"}, 2, {"unknown option --frob", usage}},
        {"missing archive", {"list"}, 2, {"wrong number of arguments", usage}},
        {"too many archives", {"list", "a.lib", "b.lib"}, 2, {"wrong number of arguments", usage}},
        {"option of another command",
         {"list", "--force", "a.lib"},
         2,
         {"list does not take --force", usage}},
        {"-o without a value", {"extract", "a.lib", "-o"}, 2, {"-o needs a value", usage}},
        // Mounting is Linux's, through FUSE: vondu.exe says where to go.
        {"mount",
         {"mount", SamplePath(), ScratchFolder()},
         2,
         {"mount: mounting an archive as a folder is the native vondu's job, on Linux (FUSE)"},
         {usage}},
        {"unmount",
         {"unmount", ScratchFolder()},
         2,
         {"unmount: mounting an archive as a folder is the native vondu's job"},
         {usage}},
        {"-o with an empty value",
         {"extract", "a.lib", "-o", ""},
         2,
         {"-o needs a folder or file name, not an empty one", usage}},
        // The plug-in splits names by the system's code page; the tool
        // cannot read them in another.
        {"a code page other than the system's",
         {"--code-page", "1252", "list", "a.lib"},
         2,
         {"the system's ANSI code page, which is 932 here", usage}},
        {"the system's own code page", {"--code-page", "932", "about"}, 0, {}, {usage}},
        {"missing plug-in",
         {"--plugin", ScratchFolder() + "none.spi", "about"},
         3,
         {"there is no plug-in file"},
         {usage}},
        {"plug-in that is not a module",
         {"--plugin", notAModule, "list", "a.lib"},
         3,
         {"cannot load the plug-in"},
         {usage}},
        {"plug-in for the other width",
         {"--plugin", otherModule, "about"},
         3,
         {otherWords},
         {usage}},
    });
    // A program names itself by its own file, as the package names the
    // 64-bit one vondu64.exe.
    const std::string renamed = ScratchFolder() + "renamed-vondu.exe";
    // FALSE lets the copy replace one left in the scratch folder by an earlier run.
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "vondu.exe").c_str(), renamed.c_str(), FALSE));
    const ToolRun own = RunToolFile(renamed, {L"--plugin", Wide(otherModule), L"about"});
    EXPECT_EQ(own.exitCode, 3) << own.err;
    EXPECT_NE(own.err.find("and this renamed-vondu.exe is "), std::string::npos) << own.err;
    // The search includes the word "this" because the new name itself ends in vondu.exe; looking
    // for the bare file name would find it there.
    EXPECT_EQ(own.err.find("this vondu.exe"), std::string::npos) << own.err;
    // Help that was asked for is a success and goes to standard output, unlike the usage text of a
    // wrong command line.
    ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("exit codes:"), std::string::npos) << help.out;
}

// A listing of a million members and more needs addresses above 2 GiB in
// a 32-bit process, which it gets only when the program says it takes them
// (the 64-bit linker says so of every program).
TEST(Program, TakesAddressesAboveTwoGigabytes)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length);
    // Looks for vondu.exe beside the test program, whose path is cut after its last separator.
    program = program.substr(0, program.find_last_of("\\/") + 1) + "vondu.exe";
    const std::vector<unsigned char> file = ReadWholeFile(program);
    ASSERT_GT(file.size(), 0x40u) << program;
    uint32_t header = 0;
    memcpy(&header, file.data() + 0x3C, sizeof header);
    // The reads below end at header + 24: a signature of 4 bytes, then a file header of 20 whose
    // last two bytes are the characteristics, at 4 + 18 = 22.
    ASSERT_LT(header + 24u, file.size()) << program;
    ASSERT_EQ(memcmp(file.data() + header, "PE\0\0", 4), 0) << program;
    uint16_t characteristics = 0;
    memcpy(&characteristics, file.data() + header + 22, sizeof characteristics);
    EXPECT_NE(characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE, 0) << program;
}

// Runs without --plugin, so it also shows that the tool finds its plug-in by itself. The fragments
// are searched for independently, so their order in the output is not checked, except inside the
// export list, which is one string and fixes both the order and the numbers.
TEST(About, ShowsIdentificationExportsAndVersion)
{
    const std::vector<std::string> arguments = {"about"};
    ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << Describe(arguments, run);
#if defined(_WIN64)
    const std::string machine = "machine: 64-bit (x86-64), for 64-bit viewers\n";
#else
    const std::string machine = "machine: 32-bit (x86), for 32-bit viewers\n";
#endif
    // The first entry starts with a backslash so that it matches the end of a full path, whatever
    // folder the plug-in is in. The versions come from the same macro the test is built with, so a
    // tool left over from another build fails here once the version has changed.
    const std::string expected[] = {
        std::string("\\") + kPluginFileName + "\n",
        machine,
        "  0  interface version and kind  00AM\n",
        "  2  file pattern                *.lib\n",
        "  3  archive type                Kiss LIB Archive\n",
        // Every export, the wide family's too, in the order of their names.
        "     1  GetArchiveInfo\n     6  GetArchiveInfoW\n     2  GetFile\n     3  GetFileInfo\n"
        "     8  GetFileInfoW\n     7  GetFileW\n     4  GetPluginInfo\n     9  GetPluginInfoW\n"
        "     5  IsSupported\n    10  IsSupportedW\n",
        "file version " VONDU_VERSION ", product version " VONDU_VERSION "\n",
        "  strings 041104b0:\n",
        std::string("    OriginalFilename  ") + kPluginFileName + "\n",
        "    LegalTrademarks   None.\n",
    };
    for (const std::string &text : expected) {
        EXPECT_NE(run.out.find(text), std::string::npos) << "expected: " << text << "\n" << run.out;
    }
}

} // namespace
