// Which member names extract writes depends on the system's code page: the
// bytes B9, B2 and B3 are the superscripts one, three and two in code page
// 1252, which make COM and LPT names of devices on Windows, and half-width
// katakana in 932, which make ordinary names. CTest runs this program once
// per code page (1252 under the C.UTF-8 locale, 932 under ja_JP.UTF-8),
// naming the one Wine must report.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include "host.h"
#include "lib_writer.h"
#include "run_tool.h"

namespace
{

// Set by main from the command line; 0 means that no code page was given.
UINT expectedCodePage = 0;

// One member name, and whether extract writes it or skips it as a device name under each code
// page.
struct NameCase {
    const char *name; // the bytes stored in the archive
    bool landsUnder1252, landsUnder932;
};

// A device name has exactly one digit after COM or LPT, so a second superscript or a further
// letter makes it an ordinary name under both pages. COM4, ConOut$ and clock$ are plain ASCII and
// are skipped under both.
const NameCase kNames[] = {
    {"COM\xB9", false, true},
    {"lpt\xB2.txt", false, true},
    {"in\\Com\xB3.bmp", false, true},
    {"LPT\xB3 .txt", false, true}, // spaces before the dot do not count
    {"COM\xB9\xB9.txt", true, true},
    {"COM\xB2X", true, true},
    {"COM4.txt", false, false},
    {"LPT\xB9", false, true},
    // The longest device names, and a name one letter longer.
    {"ConOut$.log", false, false},
    {"clock$ .txt", false, false},
    {"CONOUT$X.txt", true, true},
    // Letters outside ASCII are written under either code page; under
    // plain C, Wine's Linux file names could not hold them.
    {"\xC4\xD6\xDC.txt", true, true},
};

TEST(CodePage, WineReportsTheCodePageThisRunIsFor)
{
    ASSERT_NE(expectedCodePage, 0u) << "run with the expected code page as argument";
    EXPECT_EQ(GetACP(), expectedCodePage);
}

// Packs all the names into one archive, extracts it once, then looks for each name either as a
// file with its own data or as a warning with the right reason.
TEST(Extract, SuperscriptPortNumbersAreDevicesWhereTheCodePageHasThem)
{
    // Stops here on a mismatch, since the table's columns would not apply to this system.
    ASSERT_EQ(GetACP(), expectedCodePage);
    std::vector<libwriter::Member> members;
    for (const NameCase &c : kNames) {
        members.push_back({c.name, libwriter::Text(std::string("data of ") + c.name)});
    }
    const std::string archive = WriteScratchFile("ports.lib", libwriter::Pack(members));
    const std::string out = ScratchFolder() + "out";
    const std::vector<std::string> arguments = {"extract", archive, "-o", out};
    ToolRun run = RunTool(arguments);
    // Three names are skipped under either code page, so the run never counts as a full success.
    EXPECT_EQ(run.exitCode, 4) << Describe(arguments, run);
    size_t landed = 0;
    for (const NameCase &c : kNames) {
        const bool lands = expectedCodePage == 1252 ? c.landsUnder1252 : c.landsUnder932;
        const std::string warning = std::string("skipped '") + c.name + "': ";
        const size_t at = run.err.find(warning);
        if (lands) {
            EXPECT_EQ(at, std::string::npos) << c.name << "\n" << Describe(arguments, run);
            EXPECT_EQ(AsString(ReadWholeFile(out + "\\" + c.name)),
                      std::string("data of ") + c.name)
                << c.name;
            ++landed;
        } else {
            // Without the continue, substr below would be given npos as its start and throw.
            if (at == std::string::npos) {
                ADD_FAILURE() << c.name << " was not skipped\n" << Describe(arguments, run);
                continue;
            }
            // Cuts out this name's own line, so that the reason given for another name cannot
            // satisfy the check.
            const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
            EXPECT_NE(line.find("is a reserved device name on Windows"), std::string::npos)
                << c.name << ": " << line;
        }
    }
    // Catches files written under some other name: 4 of the 12 names land under 1252 and 9 under
    // 932, and nothing else may be there.
    EXPECT_EQ(FilesBelow(out).size(), landed) << Describe(arguments, run);
}

// A path in characters that the code page lacks: Greek and CJK for 1252,
// Latin letters with accents for 932.
std::wstring OutsideTheCodePage()
{
    // The plain letters after \x00F1 are escapes too, because a hex escape takes in every hex
    // digit that follows: \x00F1a would be read as one number.
    return expectedCodePage == 1252 ? L"\x0394\x03B5\x03AF\x03B3\x03BC\x03B1_\x6F22\x5B57"
                                    : L"\x00F1\x0061\x006E\x0064\x00FA_\x00C6r\x00F8";
}

std::string Utf8(const std::wstring &text)
{
    // Three bytes per unit are enough: a single unit needs at most 3 bytes, and a surrogate pair
    // needs 4 for its two units. Empty text makes the call return 0, which gives an empty string.
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(static_cast<size_t>(
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0],
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

std::string WholeFileAt(const std::wstring &path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A text rather than an empty string, so that a failed comparison shows that the file
        // could not be opened.
        return "(cannot open it)";
    }
    char buffer[4096];
    DWORD got = 0;
    // A successful read of 0 bytes marks the end of the file.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

// Removes `folder` and everything below it. The scratch folder is emptied
// by ANSI names, which cannot name what this test makes.
void RemoveTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that does not exist gives no search handle, and the function then does nothing of
    // note, so it can also be called before the folder is made.
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // These two entries are the folder itself and its parent; following them would recurse
            // without end or delete outside `folder`.
            if (name == L"." || name == L"..") {
                continue;
            }
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(folder + L"\\" + name);
            } else {
                DeleteFileW((folder + L"\\" + name).c_str());
            }
        } while (FindNextFileW(search, &found));
        // Closed before the folder is removed, because an open search keeps the folder in use.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// A module beside the plug-in whose wide listing answers 4, as for an
// archive whose wide records take more memory than there is; its other
// requests are the plug-in's.
std::wstring WideListingRefused()
{
    const std::wstring plugin = Wide(PluginPath());
    return plugin.substr(0, plugin.find_last_of(L"\\/") + 1) + L"wide_listing_refused.spi";
}

// When the wide listing answers 4, vondu.exe asks the ANSI one, whose
// records are half the size, as a host does: the same listing as --ansi.
TEST(Paths, AWideListingOutOfMemoryIsAskedAgainTheAnsiWay)
{
    const std::string archive = WriteScratchFile(
        "refused.lib", libwriter::Pack({{"A.TXT", libwriter::Text("first")},
                                        {"\xC4\xD6.txt", libwriter::Text("second")}}));
    const std::vector<std::string> asked = {"--plugin", Utf8(WideListingRefused()), "list",
                                            archive};
    const std::vector<std::string> ansi = {"--ansi", "list", archive};
    const ToolRun refused = RunTool(asked), expected = RunTool(ansi);
    ASSERT_EQ(expected.exitCode, 0) << Describe(ansi, expected);
    EXPECT_EQ(refused.exitCode, 0) << Describe(asked, refused);
    EXPECT_EQ(refused.out, expected.out) << Describe(asked, refused);
    EXPECT_EQ(refused.err, "") << Describe(asked, refused);
}

TEST(Paths, OutsideTheCodePageReachTheWideRequestsWhole)
{
    ASSERT_EQ(GetACP(), expectedCodePage);
    const std::wstring outside = OutsideTheCodePage();
    BOOL lost = FALSE;
    char ansi[64];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, outside.c_str(), -1, ansi, sizeof ansi,
                        nullptr, &lost);
    ASSERT_TRUE(lost) << "the code page holds " << Utf8(outside)
                      << "; the test needs one that does not";

    const std::wstring folder = Wide(ScratchFolder()) + outside;
    RemoveTree(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring plugin = folder + L"\\" + outside + L".spi";
    ASSERT_TRUE(CopyFileW(Wide(PluginPath()).c_str(), plugin.c_str(), TRUE));
    const std::wstring archive = folder + L"\\" + outside + L".lib";
    const std::vector<unsigned char> bytes = libwriter::Pack(
        {{"A.TXT", libwriter::Text("first")}, {"in\\B.TXT", libwriter::Text("second")}});
    HANDLE file =
        CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());

    const std::wstring out = folder + L"\\" + outside + L"-out";
    const std::wstring page = folder + L"\\" + outside + L".html";
    struct RunCase {
        const char *name;
        std::vector<std::wstring> arguments; // after --utf8
        int exitCode;
        std::string out, err; // pieces each stream must hold, in UTF-8
    };
    const std::string shown = Utf8(archive);
    const RunCase cases[] = {
        {"list", {L"list", archive}, 0, "2 members, 11 bytes", ""},
        {"list by a plug-in named so", {L"--plugin", plugin, L"list", archive}, 0, "2 members", ""},
        {"about a plug-in named so",
         {L"--plugin", plugin, L"about"},
         0,
         "module: " + Utf8(plugin) + "\nidentification (GetPluginInfo):",
         ""},
        {"list from memory", {L"--from-memory", L"list", archive}, 0, "in\\B.TXT", ""},
        {"check", {L"check", archive}, 0, shown + ": 2 members, 2 whole, 0 failed", ""},
        {"cat", {L"cat", archive, L"in\\B.TXT"}, 0, "second", ""},
        {"cat from memory", {L"--from-memory", L"cat", archive, L"A.TXT"}, 0, "first", ""},
        {"extract",
         {L"extract", archive, L"-o", out},
         0,
         "2 of 2 members written to " + Utf8(out),
         ""},
        {"gallery", {L"gallery", archive, L"-o", page}, 0, "0 pictures, 2 other members", ""},
        {"info of a typed name the code page lacks",
         {L"info", archive, outside},
         1,
         "",
         "cannot look up '" + Utf8(outside) + "'"},
        {"list --ansi",
         {L"--ansi", L"list", archive},
         2,
         "",
         "the archive's path " + shown +
             " has characters that the ANSI code page cannot hold, so the plug-in's ANSI "
             "requests cannot name it; drop --ansi to ask the wide ones"},
        {"check --ansi from memory",
         {L"--ansi", L"--from-memory", L"check", archive},
         2,
         "",
         "drop --ansi"},
        // The ANSI listing cannot name this archive, so the wide one's 4 is
        // the answer; from memory it needs no name.
        {"list, the wide listing out of memory",
         {L"--plugin", WideListingRefused(), L"list", archive},
         1,
         "",
         "cannot list " + shown + ": code 4: out of memory"},
        {"list from memory, the wide listing out of memory",
         {L"--plugin", WideListingRefused(), L"--from-memory", L"list", archive},
         0,
         "2 members, 11 bytes",
         ""},
    };
    for (const RunCase &c : cases) {
        std::vector<std::wstring> arguments = {L"--utf8"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> described;
        for (const std::wstring &argument : arguments) {
            described.push_back(Utf8(argument));
        }
        ToolRun run = RunToolWide(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << Describe(described, run);
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << "\n"
                                                          << Describe(described, run);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n"
                                                          << Describe(described, run);
        if (c.exitCode == 2) {
            EXPECT_EQ(run.out, "") << c.name;
        }
    }
    EXPECT_EQ(WholeFileAt(out + L"\\A.TXT"), "first");
    EXPECT_EQ(WholeFileAt(out + L"\\in\\B.TXT"), "second");
    EXPECT_NE(WholeFileAt(page).find("B.TXT"), std::string::npos);
    RemoveTree(folder);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the first argument left is
    // the code page. Text that is no number gives 0, which the first test reports like a missing
    // argument.
    if (argc > 1) {
        expectedCodePage = static_cast<UINT>(atoi(argv[1]));
    }
    return RUN_ALL_TESTS();
}
