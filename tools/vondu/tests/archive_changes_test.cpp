// An archive that changes while a command reads it: another archive moved
// onto its path, or bytes written to it, between two members of extract.
// The tool is held at its first line of output, which it writes once the
// first member is written, so the change falls between the first member
// and the second at every run. Both tools must stop there and say why;
// the files already written stay, nothing of the other archive is written.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "lib_writer.h"
#include "run_tool.h"

namespace
{

struct Tool {
    const char *name;
    std::string program;
    std::vector<std::string> environment;
};

std::vector<Tool> Tools()
{
    std::vector<Tool> tools = {{"native", VONDU_NATIVE_TOOL, {}}};
#if defined(VONDU_WINDOWS_BUILD)
    tools.push_back({"vondu.exe", VONDU_LAUNCHER, {"VONDU_BUILD_DIR=" VONDU_WINDOWS_BUILD}});
#endif
    return tools;
}

// Waits (30 seconds at most: a run through Wine starts slowly) until the
// file at `path` holds `size` bytes.
bool WaitForFile(const std::string &path, off_t size)
{
    for (int look = 0; look < 3000; ++look) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && status.st_size == size) {
            return true;
        }
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

TEST(ArchiveChanges, BetweenTwoMembersStopTheCommand)
{
    const libwriter::Bytes first = libwriter::Pack({{"A.TXT", libwriter::Text("first member")},
                                                    {"B.TXT", libwriter::Text("second member")},
                                                    {"C.TXT", libwriter::Text("third member")}});
    const libwriter::Bytes other = libwriter::Pack({{"A.TXT", libwriter::Text("other archive")},
                                                    {"B.TXT", libwriter::Text("other bytes!!")},
                                                    {"C.TXT", libwriter::Text("other bytes!")}});
    struct Case {
        const char *row;
        bool replaced; // another file moved onto the path; otherwise the file written to
        std::string how;
    } cases[] = {
        {"another archive moved onto its path", true, "another file stands at its path"},
        {"the archive written to", false,
         "it was written to: its size or its time of writing is not what it was"},
    };
    int n = 0;
    for (const Tool &tool : Tools()) {
        for (const Case &c : cases) {
            const std::string row = std::string(tool.name) + ", " + c.row;
            const std::string name = "changing-" + std::to_string(++n);
            const std::string archive = WriteScratchFile(name + ".lib", first);
            const std::string next = WriteScratchFile(name + ".next", other);
            const std::string out = ScratchFolder() + name;
            const std::vector<std::string> arguments = {"extract", archive, "-o", out};
            bool held = false;
            const ToolRun run = RunProgramHeldAtFirstWrite(
                tool.program, arguments,
                [&] {
                    held = WaitForFile(out + "/A.TXT", 12);
                    if (c.replaced) {
                        rename(next.c_str(), archive.c_str());
                    } else {
                        FILE *file = fopen(archive.c_str(), "ab");
                        fputs("more", file);
                        fclose(file);
                    }
                },
                "", tool.environment);
            ASSERT_TRUE(held) << row << ": the first member was never written\n"
                              << Describe(arguments, run);
            EXPECT_EQ(run.exitCode, 4) << row << "\n" << Describe(arguments, run);
            EXPECT_NE(run.err.find("vondu: the archive changed while it was read: "),
                      std::string::npos)
                << row << "\n"
                << Describe(arguments, run);
            EXPECT_NE(run.err.find(" is not the file it was when the command began (" + c.how +
                                   "); nothing more is read from it"),
                      std::string::npos)
                << row << "\n"
                << Describe(arguments, run);
            EXPECT_EQ(run.out.substr(0, 18), "A.TXT  (12 bytes)\n") << row << "\n"
                                                                    << Describe(arguments, run);
            EXPECT_NE(run.out.find("1 of 3 members written to "), std::string::npos)
                << row << "\n"
                << Describe(arguments, run);
            EXPECT_EQ(Contents(out),
                      (std::map<std::string, std::string>{{"A.TXT", "first member"}}))
                << row << "\n"
                << Describe(arguments, run);
        }
    }
}

} // namespace
