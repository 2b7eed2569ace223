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

UINT expectedCodePage = 0;

struct NameCase {
    const char *name; // the bytes stored in the archive
    bool landsUnder1252, landsUnder932;
};

const NameCase kNames[] = {
    {"COM\xB9", false, true},
    {"lpt\xB2.txt", false, true},
    {"in\\Com\xB3.bmp", false, true},
    {"LPT\xB3 .txt", false, true}, // spaces before the dot do not count
    {"COM\xB9\xB9.txt", true, true},
    {"COM\xB2X", true, true},
    {"COM4.txt", false, false},
    {"LPT\xB9", false, true},
    // Letters outside ASCII are written under either code page; under
    // plain C, Wine's Linux file names could not hold them.
    {"\xC4\xD6\xDC.txt", true, true},
};

TEST(CodePage, WineReportsTheCodePageThisRunIsFor)
{
    ASSERT_NE(expectedCodePage, 0u) << "run with the expected code page as argument";
    EXPECT_EQ(GetACP(), expectedCodePage);
}

TEST(Extract, SuperscriptPortNumbersAreDevicesWhereTheCodePageHasThem)
{
    ASSERT_EQ(GetACP(), expectedCodePage);
    std::vector<libwriter::Member> members;
    for (const NameCase &c : kNames) {
        members.push_back({c.name, libwriter::Text(std::string("data of ") + c.name)});
    }
    const std::string archive = WriteScratchFile("ports.lib", libwriter::Pack(members));
    const std::string out = ScratchFolder() + "out";
    const std::vector<std::string> arguments = {"extract", archive, "-o", out};
    ToolRun run = RunTool(arguments);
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
            if (at == std::string::npos) {
                ADD_FAILURE() << c.name << " was not skipped\n" << Describe(arguments, run);
                continue;
            }
            const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
            EXPECT_NE(line.find("is a reserved device name on Windows"), std::string::npos)
                << c.name << ": " << line;
        }
    }
    EXPECT_EQ(FilesBelow(out).size(), landed) << Describe(arguments, run);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        expectedCodePage = static_cast<UINT>(atoi(argv[1]));
    }
    return RUN_ALL_TESTS();
}
