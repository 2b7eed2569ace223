// One answer from both roads: the native vondu, with the requests linked
// in, and vondu.exe, which loads VONDU.SPI under Wine through the ./vondu
// launcher, are asked the same questions about the same archives, in the
// same folder and locale, and must answer alike: the same `list --json`
// and `list`, the same `info` and `check` output, the same bytes from `cat`,
// the same files from `extract`, the same messages and exit codes. The
// archives are the sample, archives drawn from the model, the same damaged
// in every way the model knows, and archives whose names hold every byte
// and every double-byte code of the code pages. vondu.exe answers in each
// way it can ask: the wide requests by path (its default), the ANSI ones
// (--ansi), and the archive handed over in memory (--from-memory, and with
// --ansi). A name whose bytes are no characters of the code page has no
// wide form that gives its bytes back: for archives with such names the
// wide ways must give the same listings (the stored bytes), check and
// extraction, and the ANSI ways also the same lookups by name.
//
//   same_answers_test CODEPAGE      (ctest runs it under the locale that
//                                    gives Wine that code page)
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "archive_damage.h"
#include "archive_model.h"
#include "lib_writer.h"
#include "run_tool.h"
#include "sample_archive.h"

namespace
{

using libwriter::Bytes;

uint32_t codePage = 0;

struct Fixture {
    std::string row;  // for failure messages
    std::string file; // in the scratch folder
};

ToolRun RunNative(const std::vector<std::string> &arguments, const std::string &folder)
{
    return RunTool(arguments, folder);
}

// How vondu.exe is asked: the options put in front of the command.
struct Way {
    const char *name;
    std::vector<std::string> options;
    bool wide; // names come back from the wide family
};

const Way kWays[] = {
    {"wide by path", {}, true},
    {"ANSI by path", {"--ansi"}, false},
    {"wide from memory", {"--from-memory"}, true},
    {"ANSI from memory", {"--ansi", "--from-memory"}, false},
};

ToolRun RunWindows(const std::vector<std::string> &arguments, const std::string &folder,
                   const Way &way = kWays[0])
{
    std::vector<std::string> asked = way.options;
    asked.insert(asked.end(), arguments.begin(), arguments.end());
    return RunProgram(VONDU_LAUNCHER, asked, folder, {"VONDU_BUILD_DIR=" VONDU_WINDOWS_BUILD});
}

std::string Both(const std::vector<std::string> &arguments, const ToolRun &native,
                 const ToolRun &windows)
{
    return "native: " + Describe(arguments, native) +
           "\nvondu.exe: " + Describe(arguments, windows);
}

// Asks both tools in the scratch folder, vondu.exe in the ways given; the
// answers must be the same to the byte.
void ExpectSameAnswers(const std::string &row, const std::vector<std::string> &arguments,
                       const std::vector<Way> &ways = {kWays[0]})
{
    const ToolRun native = RunNative(arguments, ScratchFolder());
    for (const Way &way : ways) {
        const ToolRun windows = RunWindows(arguments, ScratchFolder(), way);
        const std::string where = row + ", vondu.exe " + way.name;
        EXPECT_EQ(native.exitCode, windows.exitCode) << where << "\n"
                                                     << Both(arguments, native, windows);
        EXPECT_EQ(native.out, windows.out) << where << "\n" << Both(arguments, native, windows);
        EXPECT_EQ(native.err, windows.err) << where << "\n" << Both(arguments, native, windows);
    }
}

// Whether a listing shows a name with a character that stands for bytes
// that are none of the code page's: an undefined Shift-JIS pair or a lone
// lead byte (U+30FB, which also is a character of its own), or an unused
// single byte.
bool ShowsNonCharacters(const std::string &json)
{
    for (const char *mark : {"\\u30fb", "\\u0080", "\\uf8f0", "\\uf8f1", "\\uf8f2", "\\uf8f3"}) {
        if (json.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void AppendUtf8(uint32_t c, std::string *out)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The members' names as `list --json` shows them, as a person would type
// them (UTF-8): the text of each "name" string with its escapes undone.
std::vector<std::string> ShownNames(const std::string &json)
{
    std::vector<std::string> names;
    const std::string key = "\"name\": \"";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
        at += key.size();
        std::string name;
        while (at < json.size() && json[at] != '"') {
            if (json[at] == '\\' && json[at + 1] == 'u') {
                AppendUtf8(
                    static_cast<uint32_t>(strtoul(json.substr(at + 2, 4).c_str(), nullptr, 16)),
                    &name);
                at += 6;
            } else if (json[at] == '\\') {
                name += json[at + 1];
                at += 2;
            } else {
                name += json[at++];
            }
        }
        names.push_back(name);
    }
    return names;
}

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A tool's output with its output folder written as OUT and folder parts
// joined by '/', as both platforms write paths their own way.
std::string Normalised(const std::string &text, const std::string &root)
{
    return Replaced(Replaced(text, root, "OUT"), "\\", "/");
}

// The Windows path of a Linux one, as the launcher writes it for Wine.
std::string WinePath(const std::string &path)
{
    return "Z:" + Replaced(path, "/", "\\");
}

// Why vondu.exe under Wine keeps an old file that the native tool replaces.
const char kReplacesNothing[] = "the native vondu replaces files safely on Linux";

// Both tools extract into folders of their own; what they say (with each
// one's folder written alike) and the files they write must be the same.
void ExpectSameExtraction(const Fixture &fixture, const std::vector<std::string> &extra,
                          const std::string &step, const Way &way)
{
    const std::string row = fixture.row + ", " + step + ", vondu.exe " + way.name;
    const std::string nativeFolder = ScratchFolder() + "n-" + fixture.file;
    const std::string windowsFolder = ScratchFolder() + "w-" + fixture.file;
    mkdir(nativeFolder.c_str(), 0777);
    mkdir(windowsFolder.c_str(), 0777);
    std::vector<std::string> arguments = {"extract", "../" + fixture.file, "-o", "out"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ToolRun native = RunNative(arguments, nativeFolder);
    const ToolRun windows = RunWindows(arguments, windowsFolder, way);
    const std::string both = Both(arguments, native, windows);
    if (std::find(extra.begin(), extra.end(), "--force") != extra.end()) {
        // The native tool replaces the old files; vondu.exe under Wine,
        // which renames by path, keeps each one and says why, and writes
        // the rest as the native tool does. The files left are the same
        // bytes.
        size_t kept = 0;
        for (size_t at = 0; (at = windows.err.find(kReplacesNothing, at)) != std::string::npos;
             ++at) {
            ++kept;
        }
        auto writtenBy = [](const ToolRun &run) {
            return std::stoul(
                "0" + run.out.substr(run.out.rfind('\n', run.out.rfind(" written to ")) + 1));
        };
        EXPECT_EQ(writtenBy(windows) + kept, writtenBy(native)) << row << "\n" << both;
        EXPECT_EQ(windows.exitCode, kept != 0 ? 4 : native.exitCode) << row << "\n" << both;
    } else {
        EXPECT_EQ(native.exitCode, windows.exitCode) << row << "\n" << both;
        EXPECT_EQ(Normalised(native.out, nativeFolder + "/out"),
                  Normalised(windows.out, WinePath(windowsFolder + "/out")))
            << row << "\n"
            << both;
        EXPECT_EQ(Normalised(native.err, nativeFolder + "/out"),
                  Normalised(windows.err, WinePath(windowsFolder + "/out")))
            << row << "\n"
            << both;
    }
    const std::vector<std::string> files = FilesBelow(nativeFolder + "/out");
    ASSERT_EQ(files, FilesBelow(windowsFolder + "/out")) << row << "\n" << both;
    for (const std::string &file : files) {
        EXPECT_EQ(ReadWholeFile(nativeFolder + "/out/" + file),
                  ReadWholeFile(windowsFolder + "/out/" + file))
            << row << ": " << file;
    }
}

void ExpectSameAnswersAbout(const Fixture &fixture)
{
    SCOPED_TRACE(fixture.row);
    const ToolRun listing = RunNative({"list", "--json", fixture.file}, ScratchFolder());
    // The ways that must give every answer alike, and all of them.
    const std::vector<Way> all(std::begin(kWays), std::end(kWays));
    std::vector<Way> exact;
    for (const Way &way : kWays) {
        if (!way.wide || !ShowsNonCharacters(listing.out)) {
            exact.push_back(way);
        }
    }
    ExpectSameAnswers(fixture.row, {"list", fixture.file}, all);
    ExpectSameAnswers(fixture.row, {"check", fixture.file}, all);
    // The bytes a listing reports are the stored bytes, whichever family
    // was asked.
    ExpectSameAnswers(fixture.row, {"list", "--json", fixture.file}, all);
    // Lookups by name as a person types the names the listing shows, and
    // their bytes: the first few members, one in other letter case, and a
    // name that no member has. Names follow "--", since some begin with
    // '-'; those that begin with '/' reach vondu.exe as they are, since the
    // launcher rewrites only paths.
    std::vector<std::string> names;
    for (const std::string &name : ShownNames(listing.out)) {
        if (names.size() < 3) {
            names.push_back(name);
        }
    }
    for (const std::string &name : names) {
        ExpectSameAnswers(fixture.row, {"info", "--", fixture.file, name}, exact);
        ExpectSameAnswers(fixture.row, {"cat", "--", fixture.file, name}, exact);
    }
    if (!names.empty()) {
        std::string lower = names[0];
        for (char &c : lower) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        ExpectSameAnswers(fixture.row, {"info", "--ignore-case", "--", fixture.file, lower}, exact);
    }
    ExpectSameAnswers(fixture.row, {"info", fixture.file, "NO SUCH MEMBER.BMP"}, exact);
    ExpectSameAnswers(fixture.row, {"info", fixture.file, "-x"}, exact);

    // Extraction fetches by path in every way, and names its files by the
    // stored names in every way, so it runs in the default way.
    ExpectSameExtraction(fixture, {}, "first extraction", kWays[0]);
    ExpectSameExtraction(fixture, {}, "again, files exist", kWays[0]);
    ExpectSameExtraction(fixture, {"--force"}, "again with --force", kWays[0]);
}

Fixture Write(const std::string &row, const std::string &file, const Bytes &bytes)
{
    WriteScratchFile(file, bytes);
    return {row, file};
}

// Members named with every byte the code page has: runs of the bytes from
// 0x01 to 0xFF, and (in the second archive) every lead byte of code page
// 932 with every byte after it, pairs that are characters and pairs that
// are not, and a lead byte at the end of a name.
Bytes EveryByteArchive()
{
    std::vector<libwriter::Member> members;
    std::string name;
    for (int byte = 1; byte <= 0xFF; ++byte) {
        name += static_cast<char>(byte);
        if (name.size() == 30 || byte == 0xFF) {
            members.push_back({name, libwriter::Text("bytes up to " + std::to_string(byte))});
            name.clear();
        }
    }
    return libwriter::Pack(members);
}

Bytes EveryPairArchive()
{
    const model::CodePage shiftJis = model::ShiftJisCodePage();
    std::vector<libwriter::Member> members;
    std::string name;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!shiftJis.lead[lead]) {
            continue;
        }
        for (int trail = 1; trail <= 0xFF; ++trail) {
            name += static_cast<char>(lead);
            name += static_cast<char>(trail);
            if (name.size() == 34) {
                members.push_back(
                    {name, libwriter::Text("pairs " + std::to_string(members.size()))});
                name.clear();
            }
        }
    }
    members.push_back({name, libwriter::Text("the last pairs")});
    members.push_back({"LONE\x95", libwriter::Text("a lead byte at the end")});
    return libwriter::Pack(members);
}

// Names that try the rules of extract: names that leave the folder, device
// names, folders, and names that one case-insensitive file system takes
// for one file.
Bytes ExtractRulesArchive()
{
    const char *const names[] = {
        "ok.txt",        "OK.TXT",        "in\\deep\\a.txt",
        "in/Deep/A.TXT", "..\\up.txt",    "C:drive.txt",
        "\\root.txt",    "nul.txt",       "COM1",
        "in\\LPT9.bmp",  "dots.",         "space ",
        "what?.txt",     "in\\",          "x:stream",
        "\xe9t\xe9.txt", "\xc9T\xc9.TXT", "\x82\x60.txt",
        "\x82\x81.txt",  "\x95\x5c.txt",  "in\\\x95\x5c\\x.txt",
    };
    std::vector<libwriter::Member> members;
    for (const char *name : names) {
        members.push_back({name, libwriter::Text(std::string("data of ") + name)});
    }
    members.push_back({"EMPTY.DAT", {}});
    return libwriter::Pack(members);
}

// Names that would drive a terminal if they were written raw, and names
// that begin with '/', which the launcher must hand on unchanged (the
// first is a path that exists on Linux).
Bytes ControlNamesArchive()
{
    const char *const names[] = {
        "/etc",         "/tmp/x.txt",       "A\x1b[2JB.TXT", "C\rD\nE.TXT", "\x1b]0;title\x07.TXT",
        "F\x7fG.TXT",   "H\x81I\x9dJ.TXT",  "in\\x41.txt",   "a\\\\b.txt",  "a\\\x1b.txt",
        "\x81\x1b.TXT", "\x95\x5c\x1b.TXT", "COM\xb9.txt",   "in\\LPT\xb2", "ok.txt",
        "\x95\x7f.TXT",
    };
    std::vector<libwriter::Member> members;
    for (const char *name : names) {
        members.push_back({name, libwriter::Text(std::string("data of ") + name)});
    }
    return libwriter::Pack(members);
}

std::vector<Fixture> Fixtures()
{
    const model::CodePage page =
        codePage == 932 ? model::ShiftJisCodePage() : model::SingleByteCodePage();
    std::vector<Fixture> fixtures = {
        Write("the sample", "sample.lib", sample::SampleArchive()),
        Write("every byte in names", "bytes.lib", EveryByteArchive()),
        Write("every double-byte code in names", "pairs.lib", EveryPairArchive()),
        Write("the rules of extract", "rules.lib", ExtractRulesArchive()),
        Write("control characters and paths in names", "control.lib", ControlNamesArchive()),
        Write("an empty file", "empty.lib", {}),
        Write("not an archive", "text.lib", libwriter::Text(std::string(40, 'x'))),
    };
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        fixtures.push_back(Write("model seed " + std::to_string(seed),
                                 "model-" + std::to_string(seed) + ".lib",
                                 model::DrawTree(seed).file));
    }
    for (uint32_t kind = 0; kind < model::kDamageKinds; ++kind) {
        const model::Damage damage = static_cast<model::Damage>(kind);
        const uint64_t seed = 100 + kind;
        const model::Damaged damaged = model::DamageTree(seed, damage, page);
        fixtures.push_back(Write(std::string("model seed ") + std::to_string(seed) + ", " +
                                     model::DamageName(damage) + damaged.what,
                                 "damaged-" + std::to_string(kind) + ".lib", damaged.file));
    }
    return fixtures;
}

TEST(SameAnswers, BothToolsRunInTheCodePageAsked)
{
    // The locale gives Wine its code page; the native tool must pick the same.
    const Fixture fixture = Write("the sample", "sample.lib", sample::SampleArchive());
    const ToolRun native = RunNative({"list", "--json", fixture.file}, ScratchFolder());
    const bool japanese = native.out.find("\\u7d75\\u8868\\u7d19.BMP") != std::string::npos;
    EXPECT_EQ(japanese, codePage == 932) << native.out;
    ExpectSameAnswers("the sample", {"list", "--json", fixture.file});
}

// create from the same files writes the same archive in both tools, byte
// for byte, and refuses the same inputs in the same words, in the same
// order (paths joined by '/' for the comparison).
TEST(SameAnswers, CreateWritesTheSameArchive)
{
    const std::string scratch = ScratchFolder();
    WriteScratchFile("create-sample.lib", sample::SampleArchive());
    ASSERT_EQ(
        RunNative({"extract", "create-sample.lib", "-o", "create-in", "--force"}, scratch).exitCode,
        0);
    ASSERT_TRUE(MakeFolder(scratch + "create-in/sub") &&
                MakeFolder(scratch + "create-in/sub/deeper"));
    WriteScratchFile("create-in/sub/deeper/EMPTY.TXT", {});
    WriteScratchFile("create-in/sub/LIB", libwriter::Text("LIB"));
    WriteScratchFile("create-in/sub/Z.TXT", libwriter::Text("a member of its own"));
    const std::vector<std::string> create = {"create",    "created.lib", "-C",
                                             "create-in", "sub",         "."};
    const std::string created = scratch + "created.lib";
    RemoveFile(created);
    const ToolRun native = RunNative(create, scratch);
    // "." takes sub again under the same names: refused alike.
    EXPECT_EQ(native.exitCode, 4) << Describe(create, native);
    const ToolRun windows = RunWindows(create, scratch);
    EXPECT_EQ(native.exitCode, windows.exitCode) << Both(create, native, windows);
    EXPECT_EQ(Normalised(native.err, ""), Normalised(windows.err, ""))
        << Both(create, native, windows);

    for (const std::vector<std::string> &paths :
         {std::vector<std::string>{"."},
          std::vector<std::string>{"sub", "TITLE.BMP", "README.TXT"}}) {
        std::vector<std::string> arguments = {"create", "created.lib", "-C", "create-in"};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        const ToolRun fromNative = RunNative(arguments, scratch);
        const Bytes bytes = ReadWholeFile(created);
        RemoveFile(created);
        const ToolRun fromWindows = RunWindows(arguments, scratch);
        EXPECT_EQ(fromNative.exitCode, 0) << Both(arguments, fromNative, fromWindows);
        EXPECT_EQ(fromNative.exitCode, fromWindows.exitCode)
            << Both(arguments, fromNative, fromWindows);
        EXPECT_EQ(fromNative.out, fromWindows.out) << Both(arguments, fromNative, fromWindows);
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(ReadWholeFile(created) == bytes) << "the archives differ: " << arguments.back();
        RemoveFile(created);
    }

    // Characters that code page 932 has two or three codes for (the NEC
    // and IBM rows): both tools store the same one.
    if (codePage == 932) {
        ASSERT_TRUE(MakeFolder(scratch + "create-twice"));
        for (const char *name : {"\xe2\x89\x92", "\xe2\x89\xa1", "\xe2\x88\xab", "\xe2\x88\xb5",
                                 "\xe2\x88\xa0", "\xe2\x8a\xa5", "\xe2\x85\xa0", "\xe3\x88\xb1",
                                 "\xe2\x84\x96", "\xe2\x84\xa1", "\xef\xbd\x9e", "\xe2\x88\xa5",
                                 "\xef\xbc\x8d", "\xef\xbf\xa2", "\xef\xbc\xbc", "\xef\xbf\xa4"}) {
            WriteScratchFile(std::string("create-twice/") + name + ".t", libwriter::Text(name));
        }
        const std::vector<std::string> arguments = {"create", "created.lib", "-C", "create-twice",
                                                    "."};
        const ToolRun fromNative = RunNative(arguments, scratch);
        const Bytes bytes = ReadWholeFile(created);
        RemoveFile(created);
        const ToolRun fromWindows = RunWindows(arguments, scratch);
        EXPECT_EQ(fromNative.exitCode, 0) << Both(arguments, fromNative, fromWindows);
        EXPECT_EQ(fromWindows.exitCode, 0) << Both(arguments, fromNative, fromWindows);
        EXPECT_TRUE(ReadWholeFile(created) == bytes)
            << "the archives of characters of two codes differ";
        RemoveFile(created);
    }

    // What both refuse: a device name, a trailing dot and space, a name of
    // 37 bytes, two names alike but for case, a link, a FIFO, a folder of a
    // device's name, and Linux names that Windows cannot hold: '<', '\'
    // and ESC (Wine shows them as characters of its own, which come back
    // as what they stand for).
    const std::string refused = scratch + "create-refused/";
    std::string problem;
    ASSERT_TRUE(RunLinuxShell(
        "rm -rf " + ShellWord(refused) + " && mkdir " + ShellWord(refused) + " && cd " +
            ShellWord(refused) +
            " && printf x > nul.txt && printf x > 'dot.' && printf x > "
            "'space ' && printf x > " +
            std::string(33, 'n') +
            ".txt && printf x > A.TXT && printf x > a.txt && ln -s A.TXT "
            "link.txt && mkfifo pipe && mkdir COM1 && printf x > COM1/in && printf x > "
            "'a<b' && printf x > 'g\\h' && printf x > \"e$(printf "
            "'\\033')f\"",
        &problem))
        << problem;
    const std::vector<std::string> refuse = {"create", "refused.lib", "-C", "create-refused", "."};
    const ToolRun nativeRefusal = RunNative(refuse, scratch);
    const ToolRun windowsRefusal = RunWindows(refuse, scratch);
    EXPECT_EQ(nativeRefusal.exitCode, 4) << Describe(refuse, nativeRefusal);
    for (const char *said :
         {"'a<b': it contains a character that Windows does not allow",
          "its name 'g\\h' holds a '\\' or '/'", "'e\\x1bf'", "'COM1' is a reserved device name",
          "link.txt in the archive: it is a link"}) {
        EXPECT_NE(nativeRefusal.err.find(said), std::string::npos)
            << said << "\n"
            << Describe(refuse, nativeRefusal);
    }
    EXPECT_EQ(nativeRefusal.exitCode, windowsRefusal.exitCode)
        << Both(refuse, nativeRefusal, windowsRefusal);
    EXPECT_EQ(Normalised(nativeRefusal.err, ""), Normalised(windowsRefusal.err, ""))
        << Both(refuse, nativeRefusal, windowsRefusal);
    EXPECT_TRUE(ReadWholeFile(scratch + "refused.lib").empty());
}

TEST(SameAnswers, EveryArchiveEveryCommand)
{
    // vondu.exe skips a member whose path would be longer than Windows
    // allows (259 characters), which the native tool writes: the output
    // folders must leave room for the longest names, of 199 bytes.
    ASSERT_LT(ScratchFolder().size(), 40u) << "the output folders are made in " << ScratchFolder()
                                           << "; set TMPDIR to a shorter folder";
    for (const Fixture &fixture : Fixtures()) {
        ExpectSameAnswersAbout(fixture);
    }
}

// Standard output that fails: a full disk and a closed stream are reported
// in the same words and with exit code 4 by both tools; a reader that went
// away gets no message and the same exit code 4, since the output did not
// all arrive (the native tool ignores SIGPIPE, as Wine does for vondu.exe,
// and takes the failed write as vondu.exe takes it).
TEST(SameAnswers, OutputThatFailsIsReportedAlike)
{
    WriteScratchFile("sample.lib", sample::SampleArchive());
    struct Target {
        OutputTo output;
        const char *row;
        std::string err;
    } targets[] = {
        {OutputTo::kFullDisk, "a full disk",
         "vondu: cannot write to standard output: the disk is full\n"},
        {OutputTo::kClosed, "a closed stream",
         "vondu: cannot write to standard output: it is closed\n"},
        {OutputTo::kGoneReader, "a reader that went away", ""},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list", "sample.lib"},
        {"list", "--json", "sample.lib"},
        {"info", "sample.lib", "TITLE.BMP"},
        {"cat", "sample.lib", "TITLE.BMP"},
        {"check", "sample.lib"},
        {"about"},
        {"--help"},
        {"extract", "sample.lib", "-o", "OUT"},
        {"extract", "sample.lib", "README.TXT", "-o", "OUT"},
        {"gallery", "sample.lib", "-o", "OUT.html"},
    };
    // Each run writes into an output of its own (OUT in the command line),
    // so that what a run writes is always new.
    int runs = 0;
    auto own = [&runs](std::vector<std::string> arguments) {
        const std::string name = "failed-output" + std::to_string(++runs);
        for (std::string &argument : arguments) {
            argument = Replaced(argument, "OUT", name);
        }
        return arguments;
    };
    for (const Target &target : targets) {
        for (const std::vector<std::string> &arguments : commands) {
            const std::string row = std::string(target.row) + ": " + arguments[0];
            const ToolRun native =
                RunProgramInto(target.output, VONDU_NATIVE_TOOL, own(arguments), ScratchFolder());
            const ToolRun windows =
                RunProgramInto(target.output, VONDU_LAUNCHER, own(arguments), ScratchFolder(),
                               {"VONDU_BUILD_DIR=" VONDU_WINDOWS_BUILD});
            const std::string both = Both(arguments, native, windows);
            EXPECT_EQ(native.exitCode, 4) << row << "\n" << both;
            EXPECT_EQ(windows.exitCode, 4) << row << "\n" << both;
            EXPECT_EQ(native.err, target.err) << row << "\n" << both;
            EXPECT_EQ(windows.err, target.err) << row << "\n" << both;
        }
    }
}

// Archives and command lines whose messages were wrong or differed: each
// row must give its exit code and words, from both tools alike.
TEST(SameAnswers, MessagesSayWhatHappened)
{
    WriteScratchFile("sample.lib", sample::SampleArchive());
    // An archive whose one entry leads back to its own header.
    Bytes cycle;
    libwriter::PutDirectory(cycle, 0, {{"LOOP.LIB", 96, 0}});
    cycle.resize(96);
    WriteScratchFile("cycle.lib", cycle);
    WriteScratchFile("deep.lib", libwriter::NestedChain(70));
    for (const char *name : {"...lib", "..lib", "a..lib"}) {
        WriteScratchFile(name, sample::SampleArchive());
    }
    struct Case {
        const char *row;
        std::vector<std::string> arguments;
        int exitCode;
        std::string inErr;
    } cases[] = {
        {"an archive that leads back into itself",
         {"list", "cycle.lib"},
         1,
         "a nested archive leads back into an archive that holds it"},
        {"archives nested past the limit",
         {"check", "deep.lib"},
         1,
         "archives are nested more than 64 deep"},
        {"an empty output folder",
         {"extract", "sample.lib", "-o", ""},
         2,
         "-o needs a folder or file name, not an empty one"},
        {"an empty page",
         {"gallery", "sample.lib", "-o", ""},
         2,
         "-o needs a folder or file name, not an empty one"},
        {"'...lib' would extract into the folder above",
         {"extract", "...lib"},
         4,
         "vondu: cannot name the output folder after ...lib: the folder named after the archive "
         "would be '..', which is the folder above the current one, not a new folder of its own; "
         "name it with -o DIR\n"},
        {"'..lib' would extract into the current folder",
         {"extract", "..lib"},
         4,
         "would be '.', which is the current folder itself"},
        {"'a..lib' would lose its dot on Windows",
         {"extract", "a..lib"},
         4,
         "would be 'a.', and it cannot be: a part of it ends in a dot or a space"},
        {"a command with control characters",
         {"bogus\x1b[2J"},
         2,
         "vondu: unknown command 'bogus\\x1b[2J'\n"},
        {"an option with control characters",
         {"list", "--x\x1b[31m", "sample.lib"},
         2,
         "vondu: unknown option --x\\x1b[31m\n"},
        {"a typed name with control characters",
         {"info", "sample.lib", "N\x1b]0;t\x07O"},
         1,
         "vondu: cannot look up 'N\\x1b]0;t\\x07O' in sample.lib"},
    };
    for (const Case &c : cases) {
        const ToolRun native = RunNative(c.arguments, ScratchFolder());
        const ToolRun windows = RunWindows(c.arguments, ScratchFolder());
        const std::string both = Both(c.arguments, native, windows);
        EXPECT_EQ(native.exitCode, c.exitCode) << c.row << "\n" << both;
        EXPECT_NE(native.err.find(c.inErr), std::string::npos) << c.row << "\n" << both;
        EXPECT_EQ(native.exitCode, windows.exitCode) << c.row << "\n" << both;
        EXPECT_EQ(native.out, windows.out) << c.row << "\n" << both;
        EXPECT_EQ(native.err, windows.err) << c.row << "\n" << both;
    }
    // Nothing went into the folder above or beside the archives.
    EXPECT_TRUE(ReadWholeFile(ScratchFolder() + "../TITLE.BMP").empty());
    EXPECT_TRUE(ReadWholeFile(ScratchFolder() + "TITLE.BMP").empty());
    // A name asked for twice is one member, written once, and said once.
    const Fixture sample{"the sample", "sample.lib"};
    ExpectSameExtraction(sample, {"TITLE.BMP", "TITLE.BMP", "--force"}, "one name twice", kWays[0]);
    const ToolRun twice = RunNative(
        {"extract", "sample.lib", "TITLE.BMP", "TITLE.BMP", "-o", "twice"}, ScratchFolder());
    EXPECT_EQ(twice.exitCode, 0) << Describe({"extract", "twice"}, twice);
    EXPECT_EQ(twice.err, "");
    EXPECT_NE(twice.out.find("1 of 1 member written to "), std::string::npos) << twice.out;
}

// The gallery's page from both tools is the same to the byte, with each
// picture embedded once and the caps kept, names escaped by the one rule.
TEST(SameAnswers, GalleryPagesAlike)
{
    std::vector<PictureRecord> records;
    for (uint32_t i = 0; i < 2200; ++i) {
        // 1100 pictures, each twice: the second of each refers to the first.
        records.push_back({i / 2, 100 + i / 2});
    }
    const Bytes capped = PicturesOnLines(records, 32);
    const std::vector<Fixture> fixtures = {
        Write("the sample", "sample.lib", sample::SampleArchive()),
        Write("control characters and paths in names", "control.lib", ControlNamesArchive()),
        Write("2200 records of 1100 overlapping pictures", "capped.lib", capped),
    };
    for (const Fixture &fixture : fixtures) {
        const std::string nativeFolder = ScratchFolder() + "gallery-n-" + fixture.file;
        const std::string windowsFolder = ScratchFolder() + "gallery-w-" + fixture.file;
        mkdir(nativeFolder.c_str(), 0777);
        mkdir(windowsFolder.c_str(), 0777);
        const std::vector<std::string> arguments = {"gallery", "../" + fixture.file, "-o",
                                                    "page.html", "--force"};
        const ToolRun native = RunNative(arguments, nativeFolder);
        const ToolRun windows = RunWindows(arguments, windowsFolder);
        const std::string both = Both(arguments, native, windows);
        EXPECT_EQ(native.exitCode, 0) << fixture.row << "\n" << both;
        EXPECT_EQ(native.exitCode, windows.exitCode) << fixture.row << "\n" << both;
        EXPECT_EQ(native.out, windows.out) << fixture.row << "\n" << both;
        EXPECT_EQ(native.err, windows.err) << fixture.row << "\n" << both;
        const std::string page = AsString(ReadWholeFile(nativeFolder + "/page.html"));
        EXPECT_EQ(page, AsString(ReadWholeFile(windowsFolder + "/page.html"))) << fixture.row;
        EXPECT_EQ(page.find('\x1b'), std::string::npos) << fixture.row;
    }
}

// Code page 932 gives some characters two codes (ED4C and FA68 are both
// U+4E28): the two names are one file name, the first in archive order
// gets it and the later is reported as a duplicate, by both tools in every
// way; and the listing of each way reports each name's own bytes.
TEST(SameAnswers, TwoCodesOfOneCharacterAreOneName)
{
    if (codePage != 932) {
        GTEST_SKIP() << "the two codes are one character in code page 932 alone";
    }
    const Fixture fixture = Write("two codes of one character", "two-codes.lib",
                                  libwriter::Pack({{"\xed\x4c.txt", libwriter::Text("first")},
                                                   {"\xfa\x68.txt", libwriter::Text("second")},
                                                   {"\x81\x1b.txt", libwriter::Text("no pair")}}));
    const std::vector<Way> all(std::begin(kWays), std::end(kWays));
    ExpectSameAnswers(fixture.row, {"list", "--json", fixture.file}, all);
    const ToolRun listing = RunNative({"list", "--json", fixture.file}, ScratchFolder());
    for (const char *bytes : {"\"ed4c2e747874\"", "\"fa682e747874\"", "\"811b2e747874\""}) {
        EXPECT_NE(listing.out.find(bytes), std::string::npos) << bytes << "\n" << listing.out;
    }
    for (const Way &way : all) {
        ExpectSameExtraction(fixture, {"--force"}, "extraction", way);
    }
    const ToolRun native = RunNative({"extract", fixture.file, "-o", "two-codes"}, ScratchFolder());
    EXPECT_EQ(native.exitCode, 4) << Describe({"extract"}, native);
    EXPECT_NE(native.err.find("skipped '\xe4\xb8\xa8.txt': a member of the same file name came "
                              "first"),
              std::string::npos)
        << native.err;
    EXPECT_EQ(AsString(ReadWholeFile(ScratchFolder() + "two-codes/\xe4\xb8\xa8.txt")), "first");
    // The character typed: the wide lookup compares names as shown and
    // finds the first; the ANSI one, natively too, compares the bytes the
    // system gives it, FA68.
    const std::vector<std::string> typed = {"cat", fixture.file, "\xe4\xb8\xa8.txt"};
    EXPECT_EQ(RunNative(typed, ScratchFolder()).out, "second");
    for (const Way &way : all) {
        const ToolRun windows = RunWindows(typed, ScratchFolder(), way);
        EXPECT_EQ(windows.exitCode, 0) << way.name << "\n" << Describe(typed, windows);
        EXPECT_EQ(windows.out, way.wide ? "first" : "second") << way.name;
    }
}

// Every argument is kept whole, as it was typed, with nothing shared
// between arguments: a typed name that the code page cannot hold is no
// member's (no '?' or look-alike is asked for in its place), whichever
// family is asked; names shown are the records' own; and -o names the
// folder written into, whatever a member name typed beside it holds. The
// characters are Korean, which neither code page holds.
TEST(SameAnswers, EachArgumentKeptWhole)
{
    const std::string han = "\xed\x95\x9c", guk = "\xea\xb5\xad", geul = "\xea\xb8\x80",
                      ja = "\xec\x9e\x90";
    const Bytes archive = libwriter::Pack({{"A.TXT", libwriter::Text("new data")},
                                           {"?", libwriter::Text("question")},
                                           {"??.txt", libwriter::Text("two")},
                                           {"a?.lib", libwriter::Text("inner")},
                                           {"?.lib", libwriter::Text("qq")}});
    WriteScratchFile("typed.lib", archive);
    const std::string named = han + ".lib";
    WriteScratchFile(named, archive);
    const std::vector<Way> all(std::begin(kWays), std::end(kWays));
    // The ANSI requests cannot name an archive whose path the page lacks.
    const std::vector<Way> wide = {kWays[0], kWays[2]};
    struct Case {
        const char *row;
        std::vector<std::string> arguments;
        std::vector<Way> ways;
        int exitCode;
        std::string inOut, inErr;
    } cases[] = {
        {"a typed character the code page lacks is not '?'",
         {"cat", "typed.lib", han},
         all,
         1,
         "",
         "cannot look up '" + han + "' in typed.lib: code -1: no member has that name"},
        {"two of them are not two question marks",
         {"cat", "typed.lib", han + guk + ".txt"},
         all,
         1,
         "",
         "no member has that name"},
        {"no best-fit look-alike is asked for",
         {"info", "typed.lib", "\xc4\x80.TXT"},
         all,
         1,
         "",
         "cannot look up '\xc4\x80.TXT'"},
        {"extract of such a name",
         {"extract", "typed.lib", han, "-o", "typed-out", "--force"},
         all,
         1,
         "0 of 1 member written",
         "no member '" + han + "' in typed.lib"},
        {"'?.lib' in an archive whose own name the page lacks",
         {"cat", named, "?.lib"},
         wide,
         0,
         "qq",
         ""},
        {"names as the records give them, not as the archive's name was typed",
         {"list", named},
         wide,
         0,
         "  a?.lib\n",
         ""},
        {"a typed name is shown as typed",
         {"info", named, "a" + han + ".lib"},
         wide,
         1,
         "",
         "cannot look up 'a" + han + ".lib'"},
    };
    for (const Case &c : cases) {
        const ToolRun native = RunNative(c.arguments, ScratchFolder());
        EXPECT_EQ(native.exitCode, c.exitCode) << c.row << "\n" << Describe(c.arguments, native);
        EXPECT_NE(native.out.find(c.inOut), std::string::npos) << c.row << "\n"
                                                               << Describe(c.arguments, native);
        EXPECT_NE(native.err.find(c.inErr), std::string::npos) << c.row << "\n"
                                                               << Describe(c.arguments, native);
        EXPECT_EQ(native.out.find(han + ".lib\n"), std::string::npos) << c.row << "\n"
                                                                      << native.out;
        for (const Way &way : c.ways) {
            const ToolRun windows = RunWindows(c.arguments, ScratchFolder(), way);
            const std::string where = std::string(c.row) + ", vondu.exe " + way.name;
            const std::string both = Both(c.arguments, native, windows);
            EXPECT_EQ(native.exitCode, windows.exitCode) << where << "\n" << both;
            EXPECT_EQ(Normalised(native.out, ScratchFolder() + "typed-out"),
                      Normalised(windows.out, WinePath(ScratchFolder() + "typed-out")))
                << where << "\n"
                << both;
            EXPECT_EQ(native.err, windows.err) << where << "\n" << both;
        }
    }

    // A member name and -o, each outside the page (the Chinese and Japanese
    // pair outside 1252 alone): the members go into the folder -o names,
    // and the folder of the member's name is not touched.
    const std::pair<std::string, std::string> pairs[] = {
        {han + guk, geul + ja}, {"\xe4\xb8\xad\xe6\x96\x87", "\xe6\x97\xa5\xe6\x9c\xac"}};
    for (const auto &pair : pairs) {
        const std::string &member = pair.first, &out = pair.second;
        for (const char *tool : {"native", "vondu.exe"}) {
            const std::string folder = ScratchFolder() + "kept-" + tool;
            mkdir(folder.c_str(), 0777);
            mkdir((folder + "/" + member).c_str(), 0777);
            WriteScratchFile("kept-" + std::string(tool) + "/" + member + "/A.TXT",
                             libwriter::Text("old"));
            const std::vector<std::string> arguments = {
                "extract", "../typed.lib", member, "A.TXT", "-o", out, "--force"};
            const ToolRun run =
                tool[0] == 'n' ? RunNative(arguments, folder) : RunWindows(arguments, folder);
            EXPECT_EQ(run.exitCode, 1) << tool << "\n" << Describe(arguments, run);
            EXPECT_NE(run.err.find("no member '" + member + "'"), std::string::npos)
                << tool << "\n"
                << Describe(arguments, run);
            EXPECT_EQ(AsString(ReadWholeFile(folder + "/" + member + "/A.TXT")), "old") << tool;
            EXPECT_EQ(AsString(ReadWholeFile(folder + "/" + out + "/A.TXT")), "new data")
                << tool << "\n"
                << Describe(arguments, run);
        }
    }

    // The gallery's title is the archive's name as typed.
    for (const char *tool : {"native", "vondu.exe"}) {
        const std::string page = std::string("typed-") + tool + ".html";
        const std::vector<std::string> arguments = {"gallery", named, "-o", page, "--force"};
        const ToolRun run = tool[0] == 'n' ? RunNative(arguments, ScratchFolder())
                                           : RunWindows(arguments, ScratchFolder());
        EXPECT_EQ(run.exitCode, 0) << tool << "\n" << Describe(arguments, run);
        EXPECT_NE(AsString(ReadWholeFile(ScratchFolder() + page)).find("<title>" + han),
                  std::string::npos)
            << tool;
    }
}

// The launcher hands Wine the Z: form of the paths on its command line, the
// archive and the values of -o and --plugin, and nothing else: a member
// name that looks like a Linux path, even one that exists, stays a name.
TEST(Launcher, RewritesOnlyPaths)
{
    const std::string archive = WriteScratchFile("slashes.lib", ControlNamesArchive());
    const std::string out = ScratchFolder() + "launcher-out";
    struct Case {
        const char *row;
        std::vector<std::string> arguments;
        int exitCode;
        std::string inOut, inErr, notInErr;
    } cases[] = {
        {"a member named /etc",
         {"info", "--", archive, "/etc"},
         0,
         "name:      /etc\n",
         "",
         "Z:\\etc"},
        {"a member named /etc, without --", {"cat", archive, "/etc"}, 0, "data of /etc", "", "Z:"},
        {"a member named like a file in /tmp",
         {"extract", archive, "/tmp/x.txt", "-o", out},
         4,
         "0 of 1 member written to Z:",
         "skipped '/tmp/x.txt': it is an absolute name",
         "Z:\\tmp\\x.txt"},
        {"the archive and -o as absolute paths",
         {"extract", archive, "ok.txt", "-o", out},
         0,
         "1 of 1 member written to " + WinePath(out) + "\n",
         "",
         "vondu:"},
        // create's archive and -C are paths; the files it takes are named
        // below -C, and stay as typed.
        {"create's archive and -C as absolute paths",
         {"create", ScratchFolder() + "launcher-created.lib", "-C", out, "ok.txt", "--force"},
         0,
         "1 member written to " + WinePath(ScratchFolder() + "launcher-created.lib") + " (",
         "",
         "vondu:"},
        {"a file of create below -C, shown below its Z: path",
         {"create", ScratchFolder() + "launcher-created.lib", "-C", out, "missing.txt", "--force"},
         1,
         "",
         "cannot put " + WinePath(out) + "\\missing.txt in the archive: cannot find it",
         "/"},
        {"a file of create named by an absolute path",
         {"create", ScratchFolder() + "launcher-created.lib", "-C", out, "/etc/hostname",
          "--force"},
         4,
         "",
         "/etc/hostname in the archive: it is an absolute path",
         "Z:\\etc"},
        {"the plug-in as an absolute path",
         {"--plugin", VONDU_WINDOWS_BUILD "/bin/VONDU.SPI", "about"},
         0,
         "module: " + WinePath(VONDU_WINDOWS_BUILD "/bin/VONDU.SPI") + "\n",
         "",
         "vondu:"},
        // Linux names that no Windows name can hold are told in words, and
        // shown by the rule of names.
        {"an archive whose Linux name holds a double quote",
         {"list", ScratchFolder() + "quote\"d.lib"},
         1,
         "",
         "holds a character that Windows does not allow in file names",
         "system error"},
        {"an output folder whose Linux name holds ESC",
         {"extract", archive, "-o", ScratchFolder() + "no\x1b[5mdir"},
         4,
         "",
         "vondu: the path " + ScratchFolder() + "no\\x1b[5mdir holds a character",
         "\x1b"},
        {"a plug-in whose Linux name holds a line feed",
         {"--plugin", ScratchFolder() + "new\nline.spi", "about"},
         3,
         "",
         "new\\x0aline.spi holds a character",
         "system error"},
        // Wine reads a Linux name as UTF-8, and a byte that is none of it as
        // another character: the file would be reached under another name.
        {"an archive whose Linux name is no UTF-8 text",
         {"list", ScratchFolder() + "\xff\xfe.lib"},
         1,
         "",
         "vondu: the path " + ScratchFolder() + "\\xff\\xfe.lib is not UTF-8 text",
         "\xff"},
        {"an output folder whose Linux name is no UTF-8 text",
         {"extract", archive, "-o", ScratchFolder() + "out\xfe"},
         4,
         "",
         "out\\xfe is not UTF-8 text",
         "\xfe"},
    };
    WriteScratchFile("quote\"d.lib", ControlNamesArchive());
    WriteScratchFile("\xff\xfe.lib", ControlNamesArchive());
    for (const Case &c : cases) {
        const ToolRun run = RunWindows(c.arguments, ScratchFolder());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.row << "\n" << Describe(c.arguments, run);
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << c.row << "\n"
                                                            << Describe(c.arguments, run);
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << c.row << "\n"
                                                            << Describe(c.arguments, run);
        EXPECT_EQ(run.err.find(c.notInErr), std::string::npos) << c.row << "\n"
                                                               << Describe(c.arguments, run);
    }
    EXPECT_EQ(AsString(ReadWholeFile(out + "/ok.txt")), "data of ok.txt");
}

TEST(SameAnswers, TheCodePageChosenNativelyMatchesTheLocale)
{
    // Asked for the other code page, the native tool reads the names in it,
    // as vondu.exe does under that page's locale: here only the names'
    // decoding may differ from the default, and it does for the sample.
    const Fixture fixture = Write("the sample", "sample.lib", sample::SampleArchive());
    const std::string other = codePage == 932 ? "1252" : "932";
    const ToolRun asked = RunNative({"--code-page", other, "list", fixture.file}, ScratchFolder());
    const ToolRun chosen = RunNative({"list", fixture.file}, ScratchFolder());
    EXPECT_EQ(asked.exitCode, 0) << Describe({"--code-page", other, "list"}, asked);
    EXPECT_NE(asked.out, chosen.out);
    const ToolRun same =
        RunNative({"--code-page", std::to_string(codePage), "list", fixture.file}, ScratchFolder());
    EXPECT_EQ(same.out, chosen.out);
}

// What stands where a member goes, and members whose folders differ only in
// case: each row is set up alike in a folder of each tool, which then runs
// there; what they say, the exit code and the whole tree they leave (links
// and folders included) must be the same, and what the row expects.
enum class Standing { Nothing, Fifo, HardLinkToArchive, LinkToArchive, LowerCaseFile };

struct InPlace {
    const char *row;
    std::vector<libwriter::Member> members;
    Standing standing;
    std::vector<std::string> arguments; // run in the tool's folder, the archive is self.lib
    int exitCode;
    const char *said;                  // in the messages; null: nothing to say
    std::vector<const char *> present; // below the folder, in the tree both leave
    std::vector<const char *> absent;
    bool onlyIn1252; // the names are letters with case only in code page 1252
};

std::vector<InPlace> InPlaceRows()
{
    using libwriter::Text;
    return {
        {"folders of the same name in other case: A and a",
         {{"A\\x.txt", Text("x")}, {"a\\y.txt", Text("y")}},
         Standing::Nothing,
         {"extract", "self.lib", "-o", "out"},
         0,
         nullptr,
         {"out/A/x.txt", "out/A/y.txt"},
         {"out/a/"},
         false},
        {"folders of the same name in other case: \xc3\x89 and \xc3\xa9, \xc5\x92 and \xc5\x93",
         {{"\xc9\\x.txt", Text("x")},
          {"\xe9\\y.txt", Text("y")},
          {"\x8c\\x.txt", Text("x")},
          {"\x9c\\y.txt", Text("y")}},
         Standing::Nothing,
         {"extract", "self.lib", "-o", "out"},
         0,
         nullptr,
         {"out/\xc3\x89/y.txt", "out/\xc5\x92/y.txt"},
         {"out/\xc3\xa9/", "out/\xc5\x93/"},
         true},
        // Windows finds a.txt for A.TXT: it exists (with --force the native
        // tool replaces a.txt, extract_links_test has it).
        {"a file of the same name in other case: a.txt there, member A.TXT",
         {{"A.TXT", Text("new")}, {"ok.txt", Text("ok")}},
         Standing::LowerCaseFile,
         {"extract", "self.lib", "-o", "out"},
         4,
         "it exists already (use --force to replace it)",
         {"out/a.txt", "out/ok.txt"},
         {"out/A.TXT"},
         false},
        {"a member passed over as a duplicate leaves no folder",
         {{"sub\\f.txt", Text("f")}, {"SUB\\F.TXT", Text("F")}},
         Standing::Nothing,
         {"extract", "self.lib", "-o", "out"},
         4,
         "a member of the same file name came first",
         {"out/sub/f.txt"},
         {"out/SUB/"},
         false},
        {"a FIFO where a member goes, with --force",
         {{"pipe.txt", Text("p")}, {"ok.txt", Text("ok")}},
         Standing::Fifo,
         {"extract", "self.lib", "-o", "out", "--force"},
         4,
         "a pipe or a device stands there",
         {"out/ok.txt"},
         {},
         false},
        {"the archive as a member's place, with --force",
         {{"self.lib", Text("replacement")}, {"ok.txt", Text("ok")}},
         Standing::Nothing,
         {"extract", "self.lib", "-o", ".", "--force"},
         4,
         "it is the archive being read",
         {"ok.txt"},
         {},
         false},
        {"the archive as a member's place, without --force",
         {{"self.lib", Text("replacement")}},
         Standing::Nothing,
         {"extract", "self.lib", "-o", "."},
         4,
         "it is the archive being read",
         {},
         {},
         false},
        {"a hard link to the archive as a member's place, with --force",
         {{"self.lib", Text("replacement")}},
         Standing::HardLinkToArchive,
         {"extract", "self.lib", "-o", "out", "--force"},
         4,
         "it is the archive being read",
         {},
         {},
         false},
        {"the archive as the gallery's page, with --force",
         {{"A.TXT", Text("a")}},
         Standing::Nothing,
         {"gallery", "self.lib", "-o", "self.lib", "--force"},
         4,
         "cannot write self.lib: it is the archive being read (or a link to it), which is never "
         "written over; write elsewhere (-o)",
         {},
         {},
         false},
        {"a link to the archive as a member's place, with --force",
         {{"self.lib", Text("replacement")}},
         Standing::LinkToArchive,
         {"extract", "self.lib", "-o", "out", "--force"},
         4,
         "it is the archive being read (or a link to it)",
         {},
         {},
         false},
        {"the archive as the gallery's page, with --force",
         {{"TOP.BMP", sample::TitlePicture()}},
         Standing::Nothing,
         {"gallery", "self.lib", "-o", "self.lib", "--force"},
         4,
         "it is the archive being read",
         {},
         {},
         false},
    };
}

bool MakeToolFolder(const std::string &folder, const libwriter::Bytes &archive, Standing standing)
{
    if (mkdir(folder.c_str(), 0777) != 0 || mkdir((folder + "/out").c_str(), 0777) != 0) {
        return false;
    }
    WriteScratchFile(folder.substr(ScratchFolder().size()) + "/self.lib", archive);
    switch (standing) {
    case Standing::Nothing:
        return true;
    case Standing::Fifo:
        return mkfifo((folder + "/out/pipe.txt").c_str(), 0600) == 0;
    case Standing::HardLinkToArchive:
        return link((folder + "/self.lib").c_str(), (folder + "/out/self.lib").c_str()) == 0;
    case Standing::LinkToArchive:
        return symlink("../self.lib", (folder + "/out/self.lib").c_str()) == 0;
    case Standing::LowerCaseFile:
        WriteScratchFile(folder.substr(ScratchFolder().size()) + "/out/a.txt",
                         libwriter::Text("old"));
        return true;
    }
    return false;
}

TEST(SameAnswers, WhatStandsInAMembersPlace)
{
    int index = 0;
    for (const InPlace &c : InPlaceRows()) {
        if (c.onlyIn1252 && codePage != 1252) {
            continue;
        }
        const libwriter::Bytes archive = libwriter::Pack(c.members);
        const std::string base = ScratchFolder() + "place" + std::to_string(++index);
        ASSERT_TRUE(MakeToolFolder(base + "-n", archive, c.standing)) << c.row;
        ASSERT_TRUE(MakeToolFolder(base + "-w", archive, c.standing)) << c.row;
        const ToolRun native = RunNative(c.arguments, base + "-n");
        const ToolRun windows = RunWindows(c.arguments, base + "-w");
        const std::string both = Both(c.arguments, native, windows);
        EXPECT_EQ(native.exitCode, windows.exitCode) << c.row << "\n" << both;
        EXPECT_EQ(native.exitCode, c.exitCode) << c.row << "\n" << both;
        EXPECT_EQ(Normalised(native.out, base + "-n"),
                  Normalised(windows.out, WinePath(base + "-w")))
            << c.row << "\n"
            << both;
        EXPECT_EQ(Normalised(native.err, base + "-n"),
                  Normalised(windows.err, WinePath(base + "-w")))
            << c.row << "\n"
            << both;
        if (c.said != nullptr) {
            EXPECT_NE(native.err.find(c.said), std::string::npos) << c.row << "\n" << both;
        }
        const std::map<std::string, std::string> tree = Contents(base + "-n");
        EXPECT_EQ(tree, Contents(base + "-w")) << c.row << "\n" << both;
        for (const char *path : c.present) {
            EXPECT_EQ(tree.count(path), 1u) << c.row << ": " << path << " missing\n" << both;
        }
        for (const char *path : c.absent) {
            EXPECT_EQ(tree.count(path), 0u) << c.row << ": " << path << " made\n" << both;
        }
        // The archive, read throughout, is what it was.
        EXPECT_EQ(ReadWholeFile(base + "-n/self.lib"), archive) << c.row;
        EXPECT_EQ(ReadWholeFile(base + "-w/self.lib"), archive) << c.row;
    }
}

// Writing that fails part way, as on a full disk: the tools run with a
// limit on the size of the files they write (4 blocks of 512 bytes, below
// the picture's 4662 bytes), the signal of going past it ignored, so that
// each write past it fails as a write to a full disk does. An old file
// stays whole and is said to, and no new file is left half written.
struct ShortWrite {
    const char *row;
    std::vector<std::string> arguments; // in the tool's folder; the archive is self.lib
    const char *old;                    // the file that stands there first; null: none
    const char *said;
    const char *made; // what it writes, which must not be there half written
};

const ShortWrite kShortWrites[] = {
    {"extract --force over an old file",
     {"extract", "self.lib", "BIG.BMP", "-o", "out", "--force"},
     "out/BIG.BMP",
     "the old file is left as it was",
     "out/BIG.BMP"},
    {"extract of a new file",
     {"extract", "self.lib", "BIG.BMP", "-o", "out"},
     nullptr,
     "cannot write it (",
     "out/BIG.BMP"},
    {"gallery --force over an old page",
     {"gallery", "self.lib", "-o", "page.html", "--force"},
     "page.html",
     "the old file is left as it was",
     "page.html"},
    {"create --force over an old archive",
     {"create", "new.lib", "self.lib", "--force"},
     "new.lib",
     "cannot write the archive new.lib: ",
     "new.lib"},
    {"create of a new archive",
     {"create", "new.lib", "self.lib"},
     nullptr,
     "cannot write the archive new.lib: ",
     "new.lib"},
};

TEST(SameAnswers, AWriteThatFailsKeepsTheOldFile)
{
    const libwriter::Bytes archive = libwriter::Pack({{"BIG.BMP", sample::TitlePicture()}});
    int index = 0;
    for (const ShortWrite &c : kShortWrites) {
        for (bool windows : {false, true}) {
            const std::string row = std::string(c.row) + (windows ? ", vondu.exe" : ", native");
            const std::string folder =
                ScratchFolder() + "short" + std::to_string(++index) + (windows ? "-w" : "-n");
            ASSERT_TRUE(MakeToolFolder(folder, archive, Standing::Nothing)) << row;
            if (c.old != nullptr) {
                WriteScratchFile(folder.substr(ScratchFolder().size()) + "/" + c.old,
                                 libwriter::Text("old"));
            }
            std::vector<std::string> arguments = {"-c",
                                                  "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"",
                                                  windows ? VONDU_LAUNCHER : VONDU_NATIVE_TOOL};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const ToolRun run =
                RunProgram("/bin/sh", arguments, folder, {"VONDU_BUILD_DIR=" VONDU_WINDOWS_BUILD});
            EXPECT_EQ(run.exitCode, 4) << row << "\n" << Describe(arguments, run);
            EXPECT_NE(run.err.find(c.said), std::string::npos) << row << "\n"
                                                               << Describe(arguments, run);
            // A limit on file sizes is told in words, not by a number.
            EXPECT_EQ(run.err.find("system error"), std::string::npos) << row << "\n"
                                                                       << Describe(arguments, run);
            const std::map<std::string, std::string> tree = Contents(folder);
            for (const auto &entry : tree) {
                EXPECT_EQ(entry.first.find("~vd"), std::string::npos)
                    << row << ": " << entry.first << " left behind";
            }
            if (c.old != nullptr) {
                EXPECT_EQ(AsString(ReadWholeFile(folder + "/" + c.old)), "old") << row;
            } else {
                EXPECT_EQ(tree.count(c.made), 0u) << row << ": a half-written file";
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2 || (strcmp(argv[1], "932") != 0 && strcmp(argv[1], "1252") != 0)) {
        fprintf(stderr, "usage: %s 932|1252 (run in the locale that gives Wine that code page)\n",
                argv[0]);
        return 2;
    }
    codePage = static_cast<uint32_t>(atoi(argv[1]));
    return RUN_ALL_TESTS();
}
