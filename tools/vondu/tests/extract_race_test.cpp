// extract while another process swaps a folder of the output for a link: a
// helper process renames out/a away, puts a link to a folder outside in its
// place, and puts the folder back, over and over, while the tool writes
// 1,500 members a\fNNNN.txt. Both tools, the native one and vondu.exe under
// Wine, with and without --force over files of the same names outside (and,
// with --force, old files of the same names inside): nothing outside may
// change, and every member the summary counts as written must be inside the
// output folder with its bytes.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>

#include "lib_writer.h"
#include "run_tool.h"

namespace
{

constexpr int kMembers = 1500;
// The helper stops itself after this long, should the test not stop it.
constexpr unsigned kHelperSeconds = 600;

std::string MemberName(int n)
{
    char name[16];
    snprintf(name, sizeof name, "f%04d.txt", n);
    return name;
}

std::string MemberBytes(int n)
{
    return "member " + MemberName(n) + " from the archive";
}

libwriter::Bytes RaceArchive()
{
    std::vector<libwriter::Member> members;
    for (int n = 0; n < kMembers; ++n) {
        members.push_back({"a\\" + MemberName(n), libwriter::Text(MemberBytes(n))});
    }
    return libwriter::Pack(members);
}

bool WriteText(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    return file != nullptr && fputs(text.c_str(), file) >= 0 && fclose(file) == 0;
}

// The helper: swaps `out`/a for a link to `outside` and back until it is
// stopped, and writes how many swaps it made to `tally` as it ends.
[[noreturn]] void Swap(const std::string &out, const std::string &outside, const std::string &tally)
{
    alarm(kHelperSeconds);
    static volatile sig_atomic_t stop = 0;
    signal(SIGTERM, [](int) { stop = 1; });
    const std::string place = out + "/a", away = out + "/a-away";
    unsigned long swaps = 0;
    unsigned seed = static_cast<unsigned>(getpid());
    while (!stop) {
        if (rename(place.c_str(), away.c_str()) == 0) {
            if (symlink(outside.c_str(), place.c_str()) == 0) {
                ++swaps;
            }
            seed = seed * 1103515245u + 12345u;
            const struct timespec pause = {0, static_cast<long>((seed >> 8) % 200000)};
            nanosleep(&pause, nullptr);
            unlink(place.c_str());
            rename(away.c_str(), place.c_str());
            // And as long again the folder itself, so that the tool finds
            // each in turn.
            seed = seed * 1103515245u + 12345u;
            const struct timespec back = {0, static_cast<long>((seed >> 8) % 200000)};
            nanosleep(&back, nullptr);
        } else {
            // The tool has not made the folder yet.
            const struct timespec pause = {0, 100000};
            nanosleep(&pause, nullptr);
        }
    }
    // Left as a plain folder, so that what the tool wrote can be counted.
    unlink(place.c_str());
    rename(away.c_str(), place.c_str());
    WriteText(tally, std::to_string(swaps));
    _exit(0);
}

struct Race {
    const char *row;
    bool windows; // vondu.exe through the launcher; otherwise the native tool
    bool force;
};

const Race kRaces[] = {
    {"native, new files", false, false},
    {"native, --force over old files", false, true},
    {"vondu.exe, new files", true, false},
    {"vondu.exe, --force over old files", true, true},
};

TEST(ExtractRace, NothingLandsOutsideWhileAFolderIsSwappedForALink)
{
    const std::string archive = WriteScratchFile("race.lib", RaceArchive());
    int index = 0;
    for (const Race &race : kRaces) {
        const std::string base = ScratchFolder() + "race" + std::to_string(++index);
        const std::string out = base + "-out", outside = base + "-outside";
        const std::string tally = base + "-swaps.txt";
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0) << race.row;
        ASSERT_EQ(mkdir(outside.c_str(), 0777), 0) << race.row;
        if (race.force) {
            ASSERT_EQ(mkdir((out + "/a").c_str(), 0777), 0) << race.row;
        }
        for (int n = 0; n < kMembers; ++n) {
            ASSERT_TRUE(WriteText(outside + "/" + MemberName(n), "victim " + MemberName(n)));
            if (race.force) {
                ASSERT_TRUE(WriteText(out + "/a/" + MemberName(n), "old " + MemberName(n)));
            }
        }
        const std::map<std::string, std::string> before = Contents(outside);

        pid_t helper = fork();
        ASSERT_GE(helper, 0) << race.row << ": cannot start the helper";
        if (helper == 0) {
            Swap(out, outside, tally);
        }
        std::vector<std::string> arguments = {"extract", archive, "-o", out};
        if (race.force) {
            arguments.push_back("--force");
        }
        // Every member's folder is swapped while it is written: on two busy
        // cores vondu.exe takes far longer than a run of the other tests.
        const RunLimits usual = Limits();
        Limits().seconds = 120;
        const ToolRun run = race.windows ? RunProgram(VONDU_LAUNCHER, arguments, "",
                                                      {"VONDU_BUILD_DIR=" VONDU_WINDOWS_BUILD})
                                         : RunTool(arguments);
        Limits() = usual;
        kill(helper, SIGTERM);
        int status = 0;
        while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << race.row << ": the helper did not end by itself";
        const unsigned long swaps = std::stoul("0" + AsString(ReadWholeFile(tally)));

        EXPECT_EQ(Contents(outside), before)
            << race.row << ": something outside the output folder was created or changed\n"
            << Describe(arguments, run);

        // The summary's count of members written: each of them must be in
        // the output folder, in a\ where the helper put the folder back.
        unsigned long written = 0;
        const std::string summary = " of " + std::to_string(kMembers) + " members written to ";
        const size_t at = run.out.find(summary);
        ASSERT_NE(at, std::string::npos) << race.row << "\n" << Describe(arguments, run);
        written = std::stoul(run.out.substr(run.out.rfind('\n', at) + 1));
        const std::map<std::string, std::string> inside = Contents(out);
        unsigned long found = 0;
        for (int n = 0; n < kMembers; ++n) {
            // The tool may have made a second a\ while the first was away.
            auto file = inside.find("a/" + MemberName(n));
            if (file == inside.end()) {
                file = inside.find("a-away/" + MemberName(n));
            }
            if (file != inside.end() && file->second == MemberBytes(n)) {
                ++found;
            } else {
                // Not written, then: the tool must have said so.
                EXPECT_NE(run.err.find(MemberName(n)), std::string::npos)
                    << race.row << ": " << MemberName(n) << " is not in the output folder and "
                    << "no message names it\n"
                    << Describe(arguments, run);
            }
        }
        EXPECT_GE(found, written) << race.row
                                  << ": the summary counts members that are not inside\n"
                                  << Describe(arguments, run);
        EXPECT_GT(swaps, 0u) << race.row << ": the helper never swapped the folder";
        printf("%s: %lu swaps, %lu of %d members written and found inside, outside unchanged: %s\n",
               race.row, swaps, written, kMembers, Contents(outside) == before ? "yes" : "no");
        if (!run.err.empty()) {
            printf("  first message: %s\n", run.err.substr(0, run.err.find('\n')).c_str());
        }
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << race.row << "\n"
                                                            << Describe(arguments, run);
    }
}

} // namespace
