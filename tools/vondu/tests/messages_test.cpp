// Messages where the plug-in's code alone would mislead a reader: each row
// must name the real cause, and must not give the words that misled before
// (out of memory for a member that runs past the end of the file, damage or
// a missing file for a path that is too long, a missing file for a pipe,
// different words for an empty file from different commands).
#include <windows.h>

#include <gtest/gtest.h>

#include "host.h"
#include "lib_writer.h"
#include "run_tool.h"

namespace
{

using libwriter::Bytes;

// Paths of any length go through the wide calls in their unlimited form.
std::wstring Unlimited(const std::string &path)
{
    std::wstring wide(path.begin(), path.end()); // the scratch paths are ASCII
    return L"\\\\?\\" + wide;
}

bool WriteAnyLength(const std::string &path, const Bytes &bytes)
{
    HANDLE file = CreateFileW(Unlimited(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
}

struct Case {
    const char *row;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> inErr, notInErr;
    std::string folder = ""; // where the tool starts; "": the test's own
    bool errIsAll = false;   // inErr[0] is the whole of standard error
};

TEST(Messages, NameTheRealCause)
{
    const std::string scratch = ScratchFolder();
    ASSERT_LT(scratch.size(), 140u) << "the long paths below are built on a shorter scratch path";

    const std::string gib = WriteScratchFile("gib.lib", MemberPastTheEnd(1u << 30));
    const std::string ffff = WriteScratchFile("ffff.lib", MemberPastTheEnd(0xFFFFFFFFu));
    const std::string pastTheEnd = "the member's data runs past the end of the file (it would end "
                                   "at byte ";

    // A folder of 150 characters, and archives in it whose paths are 259,
    // 260 and 300 characters long.
    const std::string deep = scratch + "long\\" + std::string(150 - scratch.size() - 5, 'd');
    // The scratch folder is emptied through calls that cannot reach the
    // longest of these paths, so an earlier run may have left them.
    for (const std::string &folder : {scratch + "long", deep}) {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS)
            << folder;
    }
    const Bytes tiny = libwriter::Pack({{"A.TXT", libwriter::Text("a small member")}});
    auto nameOfLength = [&](size_t total, char letter) {
        return std::string(total - deep.size() - 1 - 4, letter) + ".lib";
    };
    const std::string path259 = deep + "\\" + nameOfLength(259, 'f');
    const std::string name260 = nameOfLength(260, 'f'), path260 = deep + "\\" + name260;
    const std::string path300 = deep + "\\" + nameOfLength(300, 'f');
    const std::string missing300 = deep + "\\" + nameOfLength(300, 'g');
    for (const std::string &path : {path259, path260, path300}) {
        ASSERT_TRUE(WriteAnyLength(path, tiny)) << path.size();
    }

    std::string problem;
    const std::string linuxMade = LinuxMadeFolder(&problem);
    ASSERT_NE(linuxMade, "") << problem;
    const std::string fifo = linuxMade + "pipe.lib";
    ASSERT_TRUE(RunLinuxShell("mkfifo " + ShellWord(LinuxPath(fifo)), &problem)) << problem;

    const std::string empty = WriteScratchFile("empty.lib", {});
    const std::string emptyWords =
        "vondu: " + empty + " is empty (0 bytes), so it is not a LIB archive\n";

    // An output folder of 228 characters: a member name of 30 makes a path
    // of 259, the longest the system allows; one of 31 is too long.
    const std::string longOut = scratch + std::string(228 - scratch.size(), 'o');
    const std::string fits = std::string(26, 'n') + ".txt", tooLong = std::string(27, 'n') + ".txt";
    const std::string nearTheLimit = WriteScratchFile(
        "near-the-limit.lib",
        libwriter::Pack({{fits, libwriter::Text("fits")}, {tooLong, libwriter::Text("too long")}}));

    const std::vector<Case> cases = {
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
        {"an archive path of 259 characters", {"list", path259}, 0, {}, {"vondu:"}},
        {"an archive path of 260 characters",
         {"list", path260},
         1,
         {"the archive's path is too long for the plug-in: 260 characters, and it takes at most "
          "259",
          "the file is there"},
         {"damaged", "code 6"}},
        {"the same file by a path relative to its folder",
         {"list", name260},
         0,
         {},
         {"vondu:"},
         deep},
        {"an archive path of 300 characters",
         {"info", path300, "A.TXT"},
         1,
         {"too long for the plug-in: 300 characters", "the file is there"},
         {"there is no file"}},
        {"a path of 300 characters to no file",
         {"cat", missing300, "A.TXT"},
         1,
         {"there is no file"},
         {"too long"}},
        {"a FIFO as the archive",
         {"list", fifo},
         1,
         {"vondu: " + fifo + " exists but is not a regular file"},
         {"there is no file"}},
        {"an empty file, list", {"list", empty}, 1, {emptyWords}, {}, "", true},
        {"an empty file, info", {"info", empty, "A.TXT"}, 1, {emptyWords}, {}, "", true},
        {"an empty file, cat", {"cat", empty, "A.TXT"}, 1, {emptyWords}, {}, "", true},
        {"an empty file, check", {"check", empty}, 1, {emptyWords}, {}, "", true},
        {"an empty file, extract",
         {"extract", empty, "-o", scratch + "empty"},
         1,
         {emptyWords},
         {},
         "",
         true},
        {"an empty file, gallery",
         {"gallery", empty, "-o", scratch + "empty.html"},
         1,
         {emptyWords},
         {},
         "",
         true},
        {"an extract target longer than the system allows",
         {"extract", nearTheLimit, "-o", longOut},
         4,
         {"skipped '" + tooLong +
          "': its path would be 260 characters long, and the system "
          "allows 259; extract into a folder with a shorter path"},
         {"'" + fits + "'", "reads its path differently"}},
        {"an output folder longer than the system allows",
         {"extract", nearTheLimit, "-o", longOut + std::string(40, 'o')},
         4,
         {"the output folder's path is too long for the system (at most 259 characters)"},
         {"system error"}},
    };
    for (const Case &c : cases) {
        ToolRun run = RunTool(c.arguments, c.folder);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.row << "\n" << Describe(c.arguments, run);
        if (c.errIsAll) {
            EXPECT_EQ(run.err, c.inErr[0]) << c.row << "\n" << Describe(c.arguments, run);
        }
        for (const std::string &text : c.inErr) {
            EXPECT_NE(run.err.find(text), std::string::npos)
                << c.row << ": missing '" << text << "'\n"
                << Describe(c.arguments, run);
        }
        for (const std::string &text : c.notInErr) {
            EXPECT_EQ(run.err.find(text), std::string::npos)
                << c.row << ": misleading '" << text << "'\n"
                << Describe(c.arguments, run);
        }
    }
    // The member whose path is exactly as long as the system allows is written.
    EXPECT_EQ(AsString(ReadWholeFile(longOut + "\\" + fits)), "fits");
    for (const std::string &path : {path259, path260, path300}) {
        DeleteFileW(Unlimited(path).c_str());
    }
}

} // namespace
