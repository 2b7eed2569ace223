// create as a user drives it, the same table for both tools: the round
// trip (extract, create, list) over the built-in sample and over a flat
// archive, which comes back byte for byte; Shift-JIS names from UTF-8 file
// names; the same bytes from the same input twice; every refused name and
// input with its message, nothing written for any of them. Under Wine the
// archive vondu.exe writes is also listed and fetched through the module
// in every way a host asks (VONDU.SPI, and VONDU.SPH in the 64-bit build).
// The file names are made by the Linux shell, as UTF-8, for both tools.
#include <gtest/gtest.h>

#include <stdio.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>

#include "host.h"
#include "requests.h"
#include "result_codes.h"
#endif

#include "lib_writer.h"
#include "run_tool.h"
#include "sample_archive.h"

namespace
{

using libwriter::Bytes;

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

// A file name of UTF-8 bytes as one word of the shell that holds only
// ASCII: the script reaches the shell through Wine's conversion of the
// code page, which holds neither every character nor UTF-8.
std::string ShellName(const std::string &utf8)
{
    std::string word = "\"$(printf '";
    for (unsigned char byte : utf8) {
        if (byte >= 0x80 || byte == '\'' || byte == '\\' || byte == '%') {
            char octal[6];
            snprintf(octal, sizeof octal, "\\%03o", byte);
            word += octal;
        } else {
            word += static_cast<char>(byte);
        }
    }
    return word + "')\"";
}

// A folder made afresh by the Linux shell, with `script` run inside it
// (as its current folder); the tool's path of it, with no trailing
// separator.
std::string ShellFolder(const std::string &name, const std::string &script)
{
    std::string problem;
    const std::string made = LinuxMadeFolder(&problem);
    EXPECT_FALSE(made.empty()) << problem;
    const std::string folder = made + name;
    const std::string onLinux = LinuxPath(folder);
    EXPECT_TRUE(RunLinuxShell("rm -rf " + ShellWord(onLinux) + " && mkdir -p " +
                                  ShellWord(onLinux) + " && cd " + ShellWord(onLinux) +
                                  (script.empty() ? "" : " && " + script),
                              &problem))
        << name << ": " << problem;
    return folder;
}

// The members as list shows them, without positions: "size name" lines,
// in byte order of the names.
std::vector<std::string> NamesAndSizes(const std::string &listing)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(listing.substr(start, end - start));
    }
    // A heading, then "index position size  name" a member, then a total;
    // the index and the position take the first 17 columns.
    std::vector<std::string> rows;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        rows.push_back(lines[i].size() > 17 ? lines[i].substr(17) : lines[i]);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(CreateRoundTrip, TheSampleExtractedAndCreatedListsItsMembers)
{
    const std::string folder = ScratchFolder() + "sample-out";
    const std::string created = ScratchFolder() + "sample-created.lib";
    ExpectRun({"extract", {"extract", SamplePath(), "-o", folder, "--force"}, 0});
    const std::vector<std::string> create = {"create", created, "-C", folder, "."};
    ToolRun run = RunTool(create);
    ASSERT_EQ(run.exitCode, 0) << Describe(create, run);
    EXPECT_NE(run.out.find("12 members written to "), std::string::npos) << Describe(create, run);
    // The sample nests archives, and two entries share one: the flattened
    // members come back as plain ones, with the same names, sizes and bytes.
    const std::vector<std::string> listOriginal = {"list", SamplePath()},
                                   listCreated = {"list", created};
    ToolRun original = RunTool(listOriginal), again = RunTool(listCreated);
    ASSERT_EQ(original.exitCode, 0) << Describe(listOriginal, original);
    ASSERT_EQ(again.exitCode, 0) << Describe(listCreated, again);
    EXPECT_EQ(NamesAndSizes(again.out), NamesAndSizes(original.out)) << again.out;
    EXPECT_EQ(NamesAndSizes(again.out).size(), sample::SampleMembers().size());
    ExpectRun({"check", {"check", created}, 0, {}, {}, {"12 members, 12 whole, 0 failed"}});
    const std::string back = ScratchFolder() + "sample-back";
    ExpectRun({"extract again", {"extract", created, "-o", back, "--force"}, 0});
    EXPECT_EQ(Contents(back), Contents(folder));
}

TEST(CreateRoundTrip, AFlatArchiveComesBackByteForByte)
{
    // Names in byte order, data back to back, the last member 16 bytes or
    // more: the layout create writes, so the archive is the same file.
    const Bytes original =
        libwriter::Pack({{"A.BMP", libwriter::Text("first member, 25 bytes..")},
                         {"B\\C.TXT", libwriter::Text("in a folder")},
                         {"b.gif", libwriter::Text("GIF89a and more than sixteen")}},
                        0);
    const std::string path = WriteScratchFile("flat.lib", original);
    const std::string folder = ScratchFolder() + "flat-out";
    const std::string created = ScratchFolder() + "flat-created.lib";
    ExpectRun({"extract", {"extract", path, "-o", folder, "--force"}, 0});
    ExpectRun({"create", {"create", created, "-C", folder, "."}, 0});
    EXPECT_EQ(ReadWholeFile(created), original);
    ToolRun before = RunTool({"list", path}), after = RunTool({"list", created});
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(after.exitCode, 0);
}

TEST(CreateRoundTrip, SameInputSameBytes)
{
    const std::string folder =
        ShellFolder("same", "mkdir -p z/y a && printf zz > z/y/last.txt && printf a > a/one && "
                            "printf '' > empty.txt && printf 'LIB' > LIB.TXT && "
                            "head -c 70000 /dev/zero > zeros.bin && printf b > B.TXT");
    const std::string first = ScratchFolder() + "same-1.lib",
                      second = ScratchFolder() + "same-2.lib";
    ExpectRun({"first",
               {"create", first, "-C", folder, "zeros.bin", "."},
               4,
               {"its member name 'zeros.bin' is that of "}});
    ExpectRun(
        {"first",
         {"create", first, "-C", folder, "z", "a", "B.TXT", "LIB.TXT", "empty.txt", "zeros.bin"},
         0});
    ExpectRun(
        {"second",
         {"create", second, "-C", folder, "z", "a", "B.TXT", "LIB.TXT", "empty.txt", "zeros.bin"},
         0});
    const Bytes bytes = ReadWholeFile(first);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(ReadWholeFile(second), bytes);
    // In the order of the paths given, and within a folder by bytes.
    ToolRun listed = RunTool({"list", first});
    const char *order[] = {"z\\y\\last.txt", "a\\one",    "B.TXT",
                           "LIB.TXT",        "empty.txt", "zeros.bin"};
    size_t at = 0;
    for (const char *name : order) {
        const size_t found = listed.out.find(std::string("  ") + name + "\n", at);
        EXPECT_NE(found, std::string::npos) << name << "\n" << listed.out;
        at = found == std::string::npos ? at : found;
    }
    ExpectRun({"check", {"check", first}, 0, {}, {}, {"6 members, 5 whole, 0 failed, 1 empty"}});
    // --force replaces it with the same bytes.
    ExpectRun(
        {"again",
         {"create", first, "-C", folder, "z", "a", "B.TXT", "LIB.TXT", "empty.txt", "zeros.bin"},
         4,
         {"exists; give --force to replace it"}});
    ExpectRun({"forced",
               {"create", first, "-C", folder, "z", "a", "B.TXT", "LIB.TXT", "empty.txt",
                "zeros.bin", "--force"},
               0});
    EXPECT_EQ(ReadWholeFile(first), bytes);
}

// Shift-JIS names from UTF-8 file names: each name and the bytes stored.
struct JapaneseName {
    const char *utf8;   // the file's name on Linux, below the folder
    std::string stored; // in code page 932
};

const std::vector<JapaneseName> &JapaneseNames()
{
    static const std::vector<JapaneseName> names = {
        {"\xe7\xb5\xb5/\xe8\xa1\xa8\xe7\xb4\x99.BMP", "\x8a\x47\\\x95\x5c\x8e\x86.BMP"},
        {"\xe3\x82\xbd.txt", "\x83\x5c.txt"}, // its second byte is '\'
        {"\xef\xbd\xb1.txt", "\xb1.txt"},     // halfwidth katakana, one byte
        {"\xce\xa9.TXT", "\x83\xb6.TXT"},     // Greek, which 932 holds
        {"\xe2\x91\xa0.txt", "\x87\x40.txt"}, // a circled one, of the NEC rows
    };
    return names;
}

TEST(CreateNames, ShiftJisFromUtf8FileNames)
{
    std::string script = "mkdir " + ShellName("\xe7\xb5\xb5");
    for (const JapaneseName &name : JapaneseNames()) {
        script += " && printf %s " + ShellName(name.utf8) + " > " + ShellName(name.utf8);
    }
    const std::string folder = ShellFolder("japanese", script);
    const std::string created = ScratchFolder() + "japanese.lib";
    const std::vector<std::string> create = {"create", "--code-page", "932", created,
                                             "-C",     folder,        "."};
    ToolRun run = RunTool(create);
    ASSERT_EQ(run.exitCode, 0) << Describe(create, run);
    ToolRun json = RunTool({"--code-page", "932", "list", "--json", created});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    for (const JapaneseName &name : JapaneseNames()) {
        EXPECT_NE(json.out.find("\"name_bytes\": \"" + Hex(name.stored) +
                                "\", \"size\": " + std::to_string(strlen(name.utf8))),
                  std::string::npos)
            << name.utf8 << "\n"
            << json.out;
    }
    // And back out under the same names.
    const std::string back = ScratchFolder() + "japanese-back";
    ExpectRun({"extract", {"--code-page", "932", "extract", created, "-o", back, "--force"}, 0});
    EXPECT_EQ(Contents(back), Contents(folder));
#if defined(_WIN32)
    // Through the module, in every way a host asks.
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    for (const Way &way : AllWays()) {
        Listing listing = ListArchive(plugin, created, 0, 0, way);
        ASSERT_EQ(listing.result, kOk) << way.name;
        ASSERT_EQ(listing.records.size(), JapaneseNames().size()) << way.name;
        for (const JapaneseName &name : JapaneseNames()) {
            const fileInfo *record = nullptr;
            for (const fileInfo &each : listing.records) {
                record = std::string(each.filename) == name.stored ? &each : record;
            }
            ASSERT_NE(record, nullptr) << way.name << ": " << name.utf8;
            EXPECT_EQ(record->filesize, strlen(name.utf8)) << way.name << ": " << name.utf8;
            Extraction fetched = Extract(plugin, created, static_cast<uint32_t>(record->position),
                                         kOutputToMemory, way);
            EXPECT_EQ(fetched.result, kOk) << way.name << ": " << name.utf8;
            EXPECT_EQ(AsString(fetched.bytes), name.utf8) << way.name;
            Lookup found = LookUp(plugin, created, name.stored, 0, way);
            EXPECT_EQ(found.result, kOk) << way.name << ": " << name.utf8;
        }
    }
    UnloadPlugin(&plugin);
#endif
}

#if defined(_WIN32)
TEST(CreateThroughTheModule, TheSampleRoundTripInEveryWay)
{
    const std::string folder = ScratchFolder() + "module-out";
    const std::string created = ScratchFolder() + "module-created.lib";
    ExpectRun({"extract", {"extract", SamplePath(), "-o", folder, "--force"}, 0});
    ExpectRun({"create", {"create", created, "-C", folder, "."}, 0});
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(&plugin, &error)) << error;
    std::vector<sample::FlatMember> members = sample::SampleMembers();
    for (const Way &way : AllWays()) {
        Listing listing = ListArchive(plugin, created, 0, 0, way);
        ASSERT_EQ(listing.result, kOk) << way.name;
        ASSERT_EQ(listing.records.size(), members.size()) << way.name;
        for (const sample::FlatMember &member : members) {
            const fileInfo *record = nullptr;
            for (const fileInfo &each : listing.records) {
                record = std::string(each.filename) == member.name ? &each : record;
            }
            ASSERT_NE(record, nullptr) << way.name << ": " << member.name;
            Extraction fetched = Extract(plugin, created, static_cast<uint32_t>(record->position),
                                         kOutputToMemory, way);
            ASSERT_EQ(fetched.result, kOk) << way.name << ": " << member.name;
            EXPECT_TRUE(fetched.bytes == member.data) << way.name << ": " << member.name;
        }
    }
    UnloadPlugin(&plugin);
}
#endif

// Each refused input: its folder as the Linux shell makes it, the command,
// the exit code and the message; the archive is never written, and
// nothing is left beside it.
struct Refused {
    const char *row;
    std::string script;             // run in the row's folder
    std::vector<std::string> paths; // after -C FOLDER; empty: "."
    int exitCode;
    std::vector<std::string> inErr;
    std::vector<std::string> options = {};
    uint64_t sparse = 0; // the size of big.bin, made by the test beside what the script made
};

// A file of `size` bytes that takes no room on the disk: the shell cannot
// make it, as its runs are held to the file size limit of the tool's.
bool MakeSparseFile(const std::string &path, uint64_t size)
{
#if defined(_WIN32)
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool made = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return made;
#else
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    fclose(file);
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

TEST(CreateNames, RefusedWithTheirReasons)
{
    const std::vector<Refused> rows = {
        {"a device name",
         "printf x > nul.txt",
         {},
         4,
         {"nul.txt in the archive: extract would refuse its member name 'nul.txt': 'nul.txt' is a "
          "reserved device name on Windows",
          "vondu: nothing written"}},
        {"a device name as a folder",
         "mkdir COM1 && printf x > COM1/a.txt",
         {},
         4,
         {"'COM1' is a reserved device name"}},
        {"a trailing dot", "printf x > trail.", {}, 4, {"ends in a dot or a space"}},
        {"a trailing space", "printf x > 'space '", {}, 4, {"ends in a dot or a space"}},
        {"36 bytes",
         "printf x > " + std::string(32, 'n') + ".TXT",
         {},
         4,
         {"is 36 bytes in code page 932, longer than the 35 an entry holds"}},
        {"36 bytes with its folder",
         "mkdir dir && printf x > dir/" + std::string(28, 'n') + ".TXT",
         {},
         4,
         {"'dir\\" + std::string(28, 'n') + ".TXT' is 36 bytes"}},
        {"a character 932 lacks",
         "printf x > " + ShellName("caf\xc3\xa9.txt"),
         {},
         4,
         {".txt in the archive: code page 932 cannot hold every character of the name 'caf"}},
        {"a character no code page has",
         "printf x > " + ShellName("\xf0\x9f\x98\x80.png"),
         {},
         4,
         {"code page 932 cannot hold every character"}},
        {"1252 lacks Japanese",
         "printf x > " + ShellName("\xe7\xb5\xb5.BMP"),
         {},
         4,
         {"code page 1252 cannot hold every character"},
         {"--code-page", "1252"}},
        {"letters in another case",
         "printf x > A.TXT && printf y > a.txt",
         {},
         4,
         {"only in letter case, and extract and a case-insensitive disk take the two for one"}},
        {"a second byte that is a letter, folded by the lookup",
         "printf x > " + ShellName("\xe3\x82\xa2.BMP") + " && printf y > " +
             ShellName("\xe3\x83\x82.BMP"),
         {},
         4,
         {"a host that looks names up ignoring case takes the two for one member"}},
        {"one file named twice",
         "printf x > a.txt",
         {"a.txt", "."},
         4,
         {"its member name 'a.txt' is that of "}},
        {"a link",
         "printf x > x.txt && ln -s x.txt link.txt",
         {},
         4,
         {"link.txt in the archive: it is a link; give --follow to take what it leads to"}},
        {"a link to a folder",
         "mkdir d && printf x > d/x.txt && ln -s d dlink",
         {"dlink"},
         4,
         {"give --follow to take what it leads to"}},
        {"a FIFO",
         "mkfifo pipe",
         {},
         4,
         {"pipe in the archive: it is not a regular file (a pipe, a socket or a device); only "
          "regular files go in"}},
        {"a link that follows into itself",
         "mkdir d && printf x > d/x && ln -s .. d/up",
         {"d"},
         4,
         {"a folder that holds itself through a link"},
         {"--follow"}},
        {"an empty folder", "mkdir empty", {"empty"}, 4, {"nothing to put in the archive"}},
        {"a missing file", "", {"nothere.txt"}, 1, {"nothere.txt in the archive: cannot find it"}},
        {"a '..' path", "mkdir d", {"d/../x"}, 4, {"it has a '..' part"}},
        {"an absolute path",
         "",
         {Worded("/etc/hostname", "C:\\windows\\win.ini")},
         4,
         {"it is an absolute path"}},
        {"beyond 32-bit offsets",
         "printf x > small.txt",
         {},
         4,
         {"the archive would be 4294967409 bytes, more than the 4294967295 bytes that the 32-bit "
          "offsets of its entries reach"},
         {},
         4ull << 30},
    };
    // The archive goes into a folder of its own, and the tool starts in
    // another, empty one: nothing of the inputs (a sparse file of 4 GiB)
    // is counted as the run's output, or read back.
    const std::string outFolder = ScratchFolder() + "refused-out",
                      start = ScratchFolder() + "start";
    MakeFolder(outFolder);
    MakeFolder(start);
    for (const Refused &row : rows) {
        const std::string folder = ShellFolder("refused", row.script);
        if (row.sparse != 0) {
            ASSERT_TRUE(MakeSparseFile(folder + kSeparator + "big.bin", row.sparse)) << row.row;
        }
        const std::string out = outFolder + kSeparator + "refused.lib";
        RemoveFile(out); // a row that failed must not fail the next
        std::vector<std::string> arguments = {"create", out, "-C", folder};
        for (const std::string &path :
             row.paths.empty() ? std::vector<std::string>{"."} : row.paths) {
            arguments.push_back(path);
        }
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        if (std::find(row.options.begin(), row.options.end(), "--code-page") == row.options.end()) {
            arguments.insert(arguments.begin() + 1, {"--code-page", "932"});
        }
        ExpectRun({row.row, arguments, row.exitCode, row.inErr, {}, {}, start});
        EXPECT_TRUE(Contents(outFolder).empty()) << row.row << ": the archive, or a file beside it";
    }
    ShellFolder("refused", ""); // the sparse file goes
}

TEST(CreateArchive, TheArchivesPlace)
{
    const std::string folder = ShellFolder("place", "printf abc > in.txt && mkdir sub");
    const std::string s = kSeparator;
    const std::string linuxFolder = LinuxPath(folder);
    std::string problem;
    const std::string kept = folder + s + "kept.lib";
    ASSERT_TRUE(RunLinuxShell("printf old > " + ShellWord(LinuxPath(kept)) + " && ln " +
                                  ShellWord(linuxFolder + "/in.txt") + " " +
                                  ShellWord(linuxFolder + "/hard.lib") + " && mkfifo " +
                                  ShellWord(linuxFolder + "/fifo.lib"),
                              &problem))
        << problem;
    ExpectRuns({
        {"an existing archive",
         {"create", kept, "-C", folder, "in.txt"},
         4,
         {"exists; give --force to replace it"}},
        {"the archive is one of the inputs",
         {"create", kept, "-C", folder, ".", "--force"},
         4,
         {"kept.lib in the archive: it is the archive ", " itself, which is being written",
          "is left as it was"}},
        {"a hard link to an input",
         {"create", folder + s + "hard.lib", "-C", folder, "in.txt", "--force"},
         4,
         {"in.txt in the archive: it is the archive "}},
        {"a folder in its place",
         {"create", folder + s + "sub", "-C", folder, "in.txt", "--force"},
         4,
         {"a folder of that name is there"}},
        {"a pipe in its place",
         {"create", folder + s + "fifo.lib", "-C", folder, "in.txt", "--force"},
         4,
         {"it is not a regular file (a pipe or a device), which is never replaced"}},
        // A file of /proc says it is empty and gives its text when read.
        {"a file whose size changes while it is read",
         {"create", folder + s + "proc.lib", "-C", Worded("/proc/self", "Z:\\proc\\self"), "status",
          "--follow"},
         1,
         {"status in the archive: its size changed while it was read: it was 0 bytes, and more "
          "came",
          "nothing written"}},
        {"no paths", {"create", kept}, 2, {"create: wrong number of arguments"}},
        {"an empty -C", {"create", kept, "-C", "", "."}, 2, {"-C needs a folder name"}},
        {"an empty path", {"create", kept, ""}, 2, {"an empty path names no file"}},
        {"a missing -C folder",
         {"create", folder + s + "new.lib", "-C", folder + s + "nothere", "."},
         1,
         {"cannot open the folder "}},
    });
    EXPECT_EQ(AsString(ReadWholeFile(kept)), "old") << "the old archive is left as it was";
    ExpectRun({"replaced with --force", {"create", kept, "-C", folder, "in.txt", "--force"}, 0});
    EXPECT_EQ(ReadWholeFile(kept).size(), 80u);
}

} // namespace
