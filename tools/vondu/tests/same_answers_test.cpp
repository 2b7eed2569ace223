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
// wide ways must give the same listing and check, and the ANSI ways the
// same everything.
//
//   same_answers_test CODEPAGE      (ctest runs it under the locale that
//                                    gives Wine that code page)
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "archive_damage.h"
#include "archive_model.h"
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
    EXPECT_EQ(native.exitCode, windows.exitCode) << row << "\n" << both;
    EXPECT_EQ(Normalised(native.out, nativeFolder + "/out"),
              Normalised(windows.out, WinePath(windowsFolder + "/out")))
        << row << "\n"
        << both;
    EXPECT_EQ(Normalised(native.err, nativeFolder + "/out"),
              Normalised(windows.err, WinePath(windowsFolder + "/out")))
        << row << "\n"
        << both;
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
    ExpectSameAnswers(fixture.row, {"list", "--json", fixture.file}, exact);
    // Lookups by name as a person types the names the listing shows, and
    // their bytes: the first few members, one in other letter case, and a
    // name that no member has.
    // A name that begins with '/' is left out: the launcher takes it for a
    // Linux path and hands Wine its Z: form. Names follow "--", since some
    // begin with '-'.
    std::vector<std::string> names;
    for (const std::string &name : ShownNames(listing.out)) {
        if (names.size() < 3 && (name.empty() || name[0] != '/')) {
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

    // Extraction fetches by path in every way, so it runs once: in the
    // default way, or in the ANSI one where only that gives the names' own
    // bytes back.
    const Way &extracting = exact.front().wide ? kWays[0] : kWays[1];
    ExpectSameExtraction(fixture, {}, "first extraction", extracting);
    ExpectSameExtraction(fixture, {}, "again, files exist", extracting);
    ExpectSameExtraction(fixture, {"--force"}, "again with --force", extracting);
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

std::vector<Fixture> Fixtures()
{
    const model::CodePage page =
        codePage == 932 ? model::ShiftJisCodePage() : model::SingleByteCodePage();
    std::vector<Fixture> fixtures = {
        Write("the sample", "sample.lib", sample::SampleArchive()),
        Write("every byte in names", "bytes.lib", EveryByteArchive()),
        Write("every double-byte code in names", "pairs.lib", EveryPairArchive()),
        Write("the rules of extract", "rules.lib", ExtractRulesArchive()),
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
