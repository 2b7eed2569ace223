// Messages where the plug-in's code alone would mislead a reader: each row
// must name the real cause, and must not give the words that misled before
// (out of memory for a member that runs past the end of the file, damage or
// a missing file for a path that is too long, a missing file for a pipe,
// different words for an empty file from different commands). One table
// for both tools: the native vondu counts a path in bytes, vondu.exe in
// characters, and each meets the limits of its own system.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#if defined(_WIN32)
#include "host.h"
#else
#include <unistd.h>
#endif

#include "lib_writer.h"
#include "run_tool.h"

namespace
{

using libwriter::Bytes;

TEST(Messages, NameTheRealCause)
{
    const std::string scratch = ScratchFolder();
    ASSERT_LT(scratch.size(), 140u) << "the long paths below are built on a shorter scratch path";
    std::string problem;

    const std::string gib = WriteScratchFile("gib.lib", MemberPastTheEnd(1u << 30));
    const std::string ffff = WriteScratchFile("ffff.lib", MemberPastTheEnd(0xFFFFFFFFu));
    const std::string pastTheEnd = "the member's data runs past the end of the file (it would end "
                                   "at byte ";

    // A folder of 150 characters, and archives in it whose paths are 259,
    // 260 and 300 long: the plug-in keeps its archive path in 260 with the
    // NUL. (The scratch folder under Wine is emptied through calls that
    // cannot reach the longest of these paths, so an earlier run may have
    // left them.)
    const std::string dees(150 - scratch.size() - 5, 'd');
    const std::string deep = scratch + "long" + kSeparator + dees;
    std::string linuxScratch = LinuxPath(scratch);
    while (!linuxScratch.empty() && linuxScratch.back() == '/') {
        linuxScratch.pop_back();
    }
    const std::string linuxLong = linuxScratch + "/long";
    ASSERT_TRUE(RunLinuxShell("mkdir -p " + ShellWord(linuxLong + "/" + dees), &problem))
        << problem;
    const Bytes tiny = libwriter::Pack({{"A.TXT", libwriter::Text("a small member")}});
    auto nameOfLength = [&](size_t total, char letter) {
        return std::string(total - deep.size() - 1 - 4, letter) + ".lib";
    };
    const std::string path259 = deep + kSeparator + nameOfLength(259, 'f');
    const std::string name260 = nameOfLength(260, 'f'), path260 = deep + kSeparator + name260;
    const std::string path300 = deep + kSeparator + nameOfLength(300, 'f');
    const std::string missing300 = deep + kSeparator + nameOfLength(300, 'g');
    for (const std::string &path : {path259, path260, path300}) {
        ASSERT_TRUE(WriteAnyLength(path, tiny)) << path.size();
    }
    const std::string unit = Worded("bytes", "characters");

    const std::string linuxMade = LinuxMadeFolder(&problem);
    ASSERT_NE(linuxMade, "") << problem;
    const std::string fifo = linuxMade + "pipe.lib";
    ASSERT_TRUE(RunLinuxShell("mkfifo " + ShellWord(LinuxPath(fifo)), &problem)) << problem;

    const std::string empty = WriteScratchFile("empty.lib", {});
    const std::string emptyWords =
        "vondu: " + empty + " is empty (0 bytes), so it is not a LIB archive\n";

    // An output folder deeper than any path the system takes: 20 parts of
    // 250 bytes natively; 268 characters under Windows, which takes 259.
    std::string deepOut = scratch;
    for (int part = 0; part < 20; ++part) {
        deepOut += std::string(250, 'o') + "/";
    }
    const std::string longOut = scratch + std::string(228 - scratch.size(), 'o');
    const std::string tooDeep = Worded(deepOut, longOut + std::string(40, 'o'));
    const std::string tiny2 = WriteScratchFile("tiny.lib", tiny);

    std::vector<Expected> rows = {
        {"check, a member of 1 GiB in 128 bytes",
         {"check", gib},
         1,
         {"FAILED #0 'BIG.BMP'", pastTheEnd + "1073741888, and the file has 128 bytes)"},
         {"out of memory", "is empty"}},
        {"extract, a member of 1 GiB in 128 bytes",
         {"extract", gib, "-o", scratch + "gib"},
         1,
         {"cannot read 'BIG.BMP'", pastTheEnd + "1073741888, and the file has 128 bytes)"},
         {"out of memory", "is empty"}},
        {"check, a member of 0xFFFFFFFF bytes in 128 bytes",
         {"check", ffff},
         1,
         {"FAILED #0 'BIG.BMP'", pastTheEnd + "4294967359, and the file has 128 bytes)"},
         {"out of memory", "is empty"}},
        {"extract, a member of 0xFFFFFFFF bytes in 128 bytes",
         {"extract", ffff, "-o", scratch + "ffff"},
         1,
         {"cannot read 'BIG.BMP'", pastTheEnd + "4294967359, and the file has 128 bytes)"},
         {"out of memory", "is empty"}},
        {"cat, a member of 0xFFFFFFFF bytes in 128 bytes",
         {"cat", ffff, "BIG.BMP"},
         1,
         {pastTheEnd + "4294967359, and the file has 128 bytes)"},
         {"out of memory", "is empty"}},
        {"an archive path of 259", {"list", path259}, 0, {}, {"vondu:"}},
        {"an archive path of 260",
         {"list", path260},
         1,
         {"the archive's path is too long for the plug-in: 260 " + unit +
              ", and it takes at most 259",
          "the file is there"},
         {"damaged", "code 6"}},
        {"the same file by a path relative to its folder",
         {"list", name260},
         0,
         {},
         {"vondu:"},
         {},
         deep},
        {"an archive path of 300",
         {"info", path300, "A.TXT"},
         1,
         {"too long for the plug-in: 300 " + unit, "the file is there"},
         {"there is no file"}},
        {"a path of 300 to no file",
         {"cat", missing300, "A.TXT"},
         1,
         {"there is no file"},
         {"too long"}},
        {"a FIFO as the archive",
         {"list", fifo},
         1,
         {"vondu: " + fifo + " exists but is not a regular file"},
         {"there is no file"}},
        {"an output folder deeper than any path the system takes",
         {"extract", tiny2, "-o", tooDeep},
         4,
         {Worded("the output folder's path is too long for the system",
                 "the output folder's path is too long for the system (at most 259 characters)")},
         {"system error"}},
    };
    // Every command says the same of an empty file, and says nothing else.
    for (const std::vector<std::string> &command :
         std::vector<std::vector<std::string>>{{"list", empty},
                                               {"info", empty, "A.TXT"},
                                               {"cat", empty, "A.TXT"},
                                               {"check", empty},
                                               {"extract", empty, "-o", scratch + "empty"},
                                               {"gallery", empty, "-o", scratch + "empty.html"}}) {
        rows.push_back(
            {"an empty file, " + command[0], command, 1, {emptyWords}, {}, {}, "", true});
    }
    // A file that the system makes as it is read gives no size, and is no
    // empty file.
    rows.push_back({"a file of /proc",
                    {"list", Worded("/proc/self/status", "Z:\\proc\\self\\status")},
                    1,
                    {"holds bytes but has no size"},
                    {"is empty", "system error"}});
#if defined(_WIN32)
    // An output folder through a device, and one in the form that lifts the
    // limit of length: refused in words, and taken as the path it is.
    rows.push_back({"an output folder through a device name",
                    {"extract", tiny2, "-o", scratch + "ou8\\con.txt\\x"},
                    4,
                    {"a part of the path is a device such as CON"},
                    {"system error"}});
    rows.push_back({"an output folder in the \\\\?\\ form",
                    {"extract", tiny2, "-o", "\\\\?\\" + scratch + "long-form"},
                    0,
                    {},
                    {"vondu:"},
                    {"1 of 1 member written to " + scratch + "long-form\n"}});
    // A file that is no module at all: the system's words leave a
    // placeholder where the file's name would go.
    rows.push_back({"a plug-in file that is no module",
                    {"--plugin", tiny2, "list", tiny2},
                    3,
                    {"it is not a Windows module (a DLL) that the system can load"},
                    {"%1", "system error"}});
    rows.push_back({"an archive named with a character Windows does not allow",
                    {"list", scratch + "a\"b.lib"},
                    1,
                    {"holds a character that Windows does not allow in file names"},
                    {"system error"}});
    // An output folder of 228 characters: a member name of 30 makes a path
    // of 259, the longest the system allows; one of 31 is too long.
    const std::string fits = std::string(26, 'n') + ".txt", tooLong = std::string(27, 'n') + ".txt";
    const std::string nearTheLimit = WriteScratchFile(
        "near-the-limit.lib",
        libwriter::Pack({{fits, libwriter::Text("fits")}, {tooLong, libwriter::Text("too long")}}));
    const std::string fitting = longOut + kSeparator + fits;
    rows.push_back({"an extract target longer than the system allows",
                    {"extract", nearTheLimit, "-o", longOut},
                    4,
                    {"skipped '" + tooLong +
                     "': its path would be 260 characters long, and the system "
                     "allows 259; extract into a folder with a shorter path"},
                    {"'" + fits + "'", "reads its path differently"}});
#else
    // Names are reached through descriptors, so the path is not limited,
    // but each name is: a member of two nested archives whose names are
    // half-width katakana, 90 bytes in 932 and 270 in UTF-8.
    const std::string kana(30, '\xb1');
    const std::string names = WriteScratchFile(
        "long-name.lib",
        libwriter::Pack(
            {{kana + ".LIB",
              libwriter::Pack({{kana + ".LIB",
                                libwriter::Pack({{kana, libwriter::Text("too long a name")}})}})},
             {"ok.txt", libwriter::Text("fits")}}));
    const std::string fitting = scratch + "names/ok.txt";
    rows.push_back({"a name longer than the file system allows",
                    {"--code-page", "932", "extract", names, "-o", scratch + "names"},
                    4,
                    {"a part of its path would be a name of 270 bytes, and the system allows 255"},
                    {"'ok.txt'"}});
#endif
    ExpectRuns(rows);
    // The member whose path the system takes is written.
    EXPECT_EQ(AsString(ReadWholeFile(fitting)), "fits");
    EXPECT_TRUE(RunLinuxShell("rm -r " + ShellWord(linuxLong), &problem)) << problem;
}

// The usage text, the parser and the commands read one table of options:
// every option the usage shows is one the parser takes, a command's own
// options are taken by that command and refused by the others in words,
// and every option of every command is shown.
TEST(Usage, ShowsTheOptionsTheParserTakes)
{
    const ToolRun help = RunTool({"--help"});
    ASSERT_EQ(help.exitCode, 0) << Describe({"--help"}, help);
    const std::string &usage = help.out;
    // The commands' lines: "  NAME ... [-o DIR] [--force]".
    std::map<std::string, std::vector<std::string>> taken;
    const size_t commandsAt = usage.find("\ncommands:\n"), optionsAt = usage.find("\noptions:\n");
    ASSERT_NE(commandsAt, std::string::npos) << usage;
    ASSERT_NE(optionsAt, std::string::npos) << usage;
    std::vector<std::string> global;
    size_t at = commandsAt + 11;
    for (size_t end; (end = usage.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = usage.substr(at, end - at);
        if (at > optionsAt && line.compare(0, 3, "  -") == 0) {
            global.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (at < optionsAt && line.size() > 2 && line[2] >= 'a' && line[2] <= 'z') {
            std::vector<std::string> &options = taken[line.substr(2, line.find(' ', 2) - 2)];
            for (size_t open = line.find("[-"); open != std::string::npos;
                 open = line.find("[-", open + 1)) {
                const size_t close = line.find_first_of(" ]", open);
                options.push_back(line.substr(open + 1, close - open - 1));
            }
        }
    }
    ASSERT_EQ(taken.size(), 10u) << usage;
    EXPECT_EQ(taken["extract"], (std::vector<std::string>{"-o", "--force"})) << usage;
    EXPECT_EQ(taken["mount"], (std::vector<std::string>{"-f"})) << usage;
    EXPECT_EQ(taken["list"], (std::vector<std::string>{"--json"})) << usage;
    for (const char *option :
         {"--plugin", "--ansi", "--from-memory", "--code-page", "--utf8", "--help", "--"}) {
        EXPECT_NE(std::find(global.begin(), global.end(), option), global.end()) << option << "\n"
                                                                                 << usage;
    }
    for (const std::string &option : global) {
        const ToolRun run = RunTool({option, "about"});
        EXPECT_EQ(run.err.find("unknown option"), std::string::npos)
            << Describe({option, "about"}, run);
    }
    for (const auto &command : taken) {
        for (const std::string &option : command.second) {
            for (const auto &other : taken) {
                std::vector<std::string> arguments = {other.first, option};
                if (option == "-o" || option == "-C") {
                    arguments.push_back(ScratchFolder() + "usage-out");
                }
                const ToolRun run = RunTool(arguments);
                const std::string refused = other.first + " does not take " + option;
                EXPECT_EQ(run.err.find("unknown option"), std::string::npos)
                    << Describe(arguments, run);
                if (other.first == command.first) {
                    EXPECT_EQ(run.err.find(refused), std::string::npos) << Describe(arguments, run);
                } else if (std::find(other.second.begin(), other.second.end(), option) ==
                           other.second.end()) {
                    EXPECT_NE(run.err.find(refused), std::string::npos) << Describe(arguments, run);
                }
            }
        }
    }
}

// Text from outside in a message (the archive's path, a typed name, the
// command, an option, the value of -o) never reaches the reader raw: each
// control character is shown by the one rule of names, in both tools.
TEST(Messages, OutsideTextIsEscaped)
{
    const std::string scratch = ScratchFolder();
    const std::string tiny =
        WriteScratchFile("escaped.lib", libwriter::Pack({{"A.TXT", libwriter::Text("a")}}));
    const std::vector<std::string> raw = {"\x1b", "\x07"};
    ExpectRuns({
        {"an archive's path",
         {"info", scratch + "ev\x1b]0;owned\x07il.lib", "NOPE"},
         1,
         {"ev\\x1b]0;owned\\x07il.lib"},
         raw},
        {"a typed member name",
         {"cat", tiny, "N\x1b[2JO"},
         1,
         {"cannot look up 'N\\x1b[2JO'"},
         raw},
        {"a command", {"bogus\x1b[2J"}, 2, {"unknown command 'bogus\\x1b[2J'"}, raw},
        {"an option", {"list", "--x\x1b[31m"}, 2, {"unknown option --x\\x1b[31m"}, raw},
        {"an option of another command",
         {"list", tiny, "--force\x1b"},
         2,
         {"unknown option --force\\x1b"},
         raw},
        {"the page of gallery",
         {"gallery", tiny, "-o", scratch + "no\x1b[5mdir" + kSeparator + "x.html"},
         4,
         {"cannot write " + scratch + "no\\x1b[5mdir" + kSeparator + "x.html: "},
         raw},
        {"the folder of extract, below a file",
         {"extract", tiny, "-o", tiny + kSeparator + "no\x1b[5mdir"},
         4,
         {"no\\x1b[5mdir"},
         raw},
    });
}

// Two records at one position: a fetch is by position, so the first one,
// OK.GIF of 20 bytes, decides what comes out for PAST.GIF, whose record
// says 5,000. Every command that fetches says so with both counts, and
// writes nothing as PAST.GIF: those bytes are not that member's.
TEST(Messages, AFetchThatIsNotTheRecordIsAFailure)
{
    const uint32_t at = libwriter::kHeaderSize + 2 * libwriter::kEntrySize;
    Bytes file;
    libwriter::PutDirectory(file, 0, {{"OK.GIF", 20, at}, {"PAST.GIF", 5000, at}});
    libwriter::PutBytes(file, at, libwriter::Text("twenty bytes of text"));
    file.resize(file.size() + 16);
    const std::string archive = WriteScratchFile("one-position.lib", file);
    const std::string out = ScratchFolder() + "one-position", page = out + ".html";
    const std::string counts = "20 bytes came out, its record says 5000";
    const std::string first = "member #0 'OK.GIF' lies at the same position with a size of 20";
    for (const Expected &row : std::vector<Expected>{
             {"cat", {"cat", archive, "PAST.GIF"}, 4, {"cannot read 'PAST.GIF'", counts}},
             {"extract",
              {"extract", archive, "-o", out},
              4,
              {"not written: 'PAST.GIF': " + counts, first},
              {},
              {"1 of 2 members written"}},
             {"extract of that member",
              {"extract", archive, "PAST.GIF", "-o", out, "--force"},
              4,
              {"not written: 'PAST.GIF': " + counts, first},
              {},
              {"0 of 1 member written"}},
             {"gallery", {"gallery", archive, "-o", page}, 4, {"'PAST.GIF': " + counts, first}},
             {"check", {"check", archive}, 1, {"FAILED #1 'PAST.GIF': " + counts, first}},
         }) {
        const ToolRun run = ExpectRun(row);
        if (row.row == std::string("cat")) {
            EXPECT_EQ(run.out, "") << row.row;
        }
    }
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"OK.GIF"});
    const std::string html = AsString(ReadWholeFile(page));
    EXPECT_NE(html.find("PAST.GIF <span class=\"size\">5000 bytes</span>: not read as its record "
                        "says, " +
                        counts),
              std::string::npos)
        << html;
}

#if !defined(_WIN64)
// --from-memory holds the archive in one block of its size. When the
// system has no block of that size the tool ran out of memory, and says
// so: the archive is not damaged, and a listing by path works. (A 64-bit
// process finds a block for any archive that LIB positions reach.)
TEST(Messages, AnArchiveTooLargeToHoldIsTheToolsWantOfMemory)
{
    const Bytes small = libwriter::Pack({{"ONE.TXT", libwriter::Text("the only member")}});
    const std::string archive = WriteScratchFile("too-large-to-hold.lib", small);
#if defined(_WIN32)
    // Larger than any free stretch of a 32-bit process's addresses.
    const unsigned long long size = 0xF0000000ull;
    HANDLE file =
        CreateFileA(archive.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool extended = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(extended);
    const std::vector<std::string> environment;
#else
    // Larger than the sanitizer lets the tool take at once, so that the
    // block is refused at a size this machine has.
    const unsigned long long size = 256ull << 20;
    ASSERT_EQ(truncate(archive.c_str(), static_cast<off_t>(size)), 0);
    const std::vector<std::string> environment = {
        "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64"};
#endif
    const std::string words =
        "vondu: out of memory: --from-memory holds the archive in one block "
        "of its size, " +
        std::to_string(size) +
        " bytes, and the system gives this program no block of that size; "
        "the archive is not at fault: run the command without --from-memory\n";
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"--from-memory", "list", archive}, {"--from-memory", "info", archive, "ONE.TXT"}}) {
#if defined(_WIN32)
        const ToolRun run = RunTool(arguments);
#else
        const ToolRun run = RunProgram(VONDU_NATIVE_TOOL, arguments, "", environment);
#endif
        EXPECT_EQ(run.exitCode, 1) << Describe(arguments, run);
        // (Natively the sanitizer may say first that it refused the block.)
        EXPECT_NE(run.err.find(words), std::string::npos) << Describe(arguments, run);
        EXPECT_EQ(run.err.find("damaged"), std::string::npos) << Describe(arguments, run);
        EXPECT_EQ(run.out, "") << Describe(arguments, run);
    }
    const std::vector<std::string> byPath = {"list", archive};
    const ToolRun listed = RunTool(byPath);
    EXPECT_EQ(listed.exitCode, 0) << Describe(byPath, listed);
    EXPECT_NE(listed.out.find("1 member, 15 bytes"), std::string::npos) << Describe(byPath, listed);
}
#endif

} // namespace
