// extract while another process swaps a folder of the output for a link.
// In one race a helper process renames out/a away, puts a link to a folder
// outside in its place, and puts the folder back, over and over, while the
// tool writes 1,500 members a\fNNNN.txt; in the other it exchanges
// out/abcdefgh with a link to the folder outside in one step
// (RENAME_EXCHANGE), over and over, while the tool writes 256 members, each
// in a folder of another spelling of that name (abcdefgh\f000.txt,
// Abcdefgh\f001.txt, ... ABCDEFGH\f255.txt), which the system takes for one
// folder. Both tools, the native one and vondu.exe under Wine, with and
// without --force over files of the same names outside (and, with --force,
// old files of the same names inside): nothing outside may change, and every
// member the summary counts as written must be inside the output folder with
// its bytes. vondu.exe under Wine replaces nothing, and says why.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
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

// The helper stops itself after this long, should the test not stop it.
constexpr unsigned kHelperSeconds = 600;

// How the helper swaps the folder.
enum class Swapping {
    kRenameAndLink, // renamed away, a link put in its place, renamed back
    kExchange,      // exchanged with a link in one step, and back
};

// An archive of members in one folder, and how the helper swaps it.
struct RaceArchive {
    const char *name;
    int members;
    Swapping swapping;
    const char *folder;                 // as the helper finds it in out/
    std::string (*memberFolder)(int n); // as the member names it
    std::string (*file)(int n);         // the member's file name in it
};

std::string FourDigits(int n)
{
    char name[16];
    snprintf(name, sizeof name, "f%04d.txt", n);
    return name;
}

std::string ThreeDigits(int n)
{
    char name[16];
    snprintf(name, sizeof name, "f%03d.txt", n);
    return name;
}

std::string PlainFolder(int)
{
    return "a";
}

// The n-th of the 256 spellings of abcdefgh: bit i of n makes letter i a
// capital.
std::string Spelling(int n)
{
    std::string name = "abcdefgh";
    for (int i = 0; i < 8; ++i) {
        if (n & (1 << i)) {
            name[i] = static_cast<char>(name[i] - 'a' + 'A');
        }
    }
    return name;
}

const RaceArchive kArchives[] = {
    {"a\\fNNNN.txt", 1500, Swapping::kRenameAndLink, "a", PlainFolder, FourDigits},
    {"spellings of abcdefgh\\fNNN.txt", 256, Swapping::kExchange, "abcdefgh", Spelling,
     ThreeDigits},
};

std::string MemberBytes(const RaceArchive &archive, int n)
{
    return "member " + archive.file(n) + " from the archive";
}

libwriter::Bytes Pack(const RaceArchive &archive)
{
    std::vector<libwriter::Member> members;
    for (int n = 0; n < archive.members; ++n) {
        members.push_back({archive.memberFolder(n) + "\\" + archive.file(n),
                           libwriter::Text(MemberBytes(archive, n))});
    }
    return libwriter::Pack(members);
}

bool WriteText(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    return file != nullptr && fputs(text.c_str(), file) >= 0 && fclose(file) == 0;
}

// The helper: swaps the archive's folder in `out` for a link to `outside`
// and back until it is stopped, and writes how many swaps it made to
// `tally` as it ends. `link` is where the exchange keeps its link.
[[noreturn]] void Swap(const RaceArchive &archive, const std::string &out,
                       const std::string &outside, const std::string &link,
                       const std::string &tally)
{
    alarm(kHelperSeconds);
    static volatile sig_atomic_t stop = 0;
    signal(SIGTERM, [](int) { stop = 1; });
    const std::string place = out + "/" + archive.folder, away = place + "-away";
    unsigned long swaps = 0;
    unsigned seed = static_cast<unsigned>(getpid());
    auto pause = [&seed] {
        seed = seed * 1103515245u + 12345u;
        const struct timespec wait = {0, static_cast<long>((seed >> 8) % 200000)};
        nanosleep(&wait, nullptr);
    };
    bool exchanged = false;
    if (archive.swapping == Swapping::kExchange && symlink(outside.c_str(), link.c_str()) != 0) {
        _exit(1);
    }
    while (!stop) {
        if (archive.swapping == Swapping::kExchange) {
            if (renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
                exchanged = !exchanged;
                swaps += exchanged ? 1 : 0;
                // As long the link as the folder, so that the tool finds
                // each in turn.
                pause();
            } else {
                // The tool has not made the folder yet.
                const struct timespec wait = {0, 100000};
                nanosleep(&wait, nullptr);
            }
            continue;
        }
        if (rename(place.c_str(), away.c_str()) == 0) {
            if (symlink(outside.c_str(), place.c_str()) == 0) {
                ++swaps;
            }
            pause();
            unlink(place.c_str());
            rename(away.c_str(), place.c_str());
            pause();
        } else {
            const struct timespec wait = {0, 100000};
            nanosleep(&wait, nullptr);
        }
    }
    // Left as a plain folder, so that what the tool wrote can be counted.
    if (exchanged) {
        renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    } else if (archive.swapping == Swapping::kRenameAndLink) {
        unlink(place.c_str());
        rename(away.c_str(), place.c_str());
    }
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

// Why vondu.exe under Wine leaves every old file as it was.
const char kReplacesNothing[] = "the native vondu replaces files safely on Linux";
// What the tool says when it stops writing after a folder was moved.
const char kStopped[] = "nothing more is written in this run";

TEST(ExtractRace, NothingLandsOutsideWhileAFolderIsSwappedForALink)
{
    int index = 0;
    for (const RaceArchive &archive : kArchives) {
        const std::string file =
            WriteScratchFile("race" + std::to_string(index) + ".lib", Pack(archive));
        for (const Race &race : kRaces) {
            const std::string row = std::string(archive.name) + ", " + race.row;
            const std::string base = ScratchFolder() + "race" + std::to_string(++index);
            const std::string out = base + "-out", outside = base + "-outside";
            const std::string tally = base + "-swaps.txt", link = base + "-link";
            const std::string folder = out + "/" + archive.folder;
            ASSERT_EQ(mkdir(out.c_str(), 0777), 0) << row;
            ASSERT_EQ(mkdir(outside.c_str(), 0777), 0) << row;
            if (race.force) {
                ASSERT_EQ(mkdir(folder.c_str(), 0777), 0) << row;
            }
            for (int n = 0; n < archive.members; ++n) {
                ASSERT_TRUE(
                    WriteText(outside + "/" + archive.file(n), "victim " + archive.file(n)));
                if (race.force) {
                    ASSERT_TRUE(
                        WriteText(folder + "/" + archive.file(n), "old " + archive.file(n)));
                }
            }
            const std::map<std::string, std::string> before = Contents(outside);

            pid_t helper = fork();
            ASSERT_GE(helper, 0) << row << ": cannot start the helper";
            if (helper == 0) {
                Swap(archive, out, outside, link, tally);
            }
            std::vector<std::string> arguments = {"extract", file, "-o", out};
            if (race.force) {
                arguments.push_back("--force");
            }
            // Every member's folder is swapped while it is written: on two
            // busy cores vondu.exe takes far longer than a run of the other
            // tests.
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
                << row << ": the helper did not end by itself";
            const unsigned long swaps = std::stoul("0" + AsString(ReadWholeFile(tally)));

            EXPECT_EQ(Contents(outside), before)
                << row << ": something outside the output folder was created or changed\n"
                << Describe(arguments, run);

            // The summary's count of members written: each of them must be
            // in the output folder, where the helper put the folder back.
            const std::string summary =
                " of " + std::to_string(archive.members) + " members written to ";
            const size_t at = run.out.find(summary);
            ASSERT_NE(at, std::string::npos) << row << "\n" << Describe(arguments, run);
            const unsigned long written = std::stoul(run.out.substr(run.out.rfind('\n', at) + 1));
            const std::map<std::string, std::string> inside = Contents(out);
            const bool stopped = run.err.find(kStopped) != std::string::npos;
            unsigned long found = 0;
            for (int n = 0; n < archive.members; ++n) {
                // The tool may have made a second folder while the first
                // was away.
                auto entry = inside.find(std::string(archive.folder) + "/" + archive.file(n));
                if (entry == inside.end()) {
                    entry = inside.find(std::string(archive.folder) + "-away/" + archive.file(n));
                }
                if (entry != inside.end() && entry->second == MemberBytes(archive, n)) {
                    ++found;
                } else if (!stopped) {
                    // Not written, then: the tool must have said so, of the
                    // member or of the rest of the run.
                    EXPECT_NE(run.err.find(archive.file(n)), std::string::npos)
                        << row << ": " << archive.file(n) << " is not in the output folder and "
                        << "no message names it\n"
                        << Describe(arguments, run);
                }
            }
            EXPECT_GE(found, written) << row << ": the summary counts members that are not inside\n"
                                      << Describe(arguments, run);
            if (race.windows && race.force) {
                // Every member has an old file of its name, which vondu.exe
                // under Wine leaves as it was, saying why (unless a folder
                // seen moved stopped it first).
                EXPECT_EQ(written, 0u) << row << "\n" << Describe(arguments, run);
                EXPECT_TRUE(stopped || run.err.find(kReplacesNothing) != std::string::npos)
                    << row << "\n"
                    << Describe(arguments, run);
            }
            EXPECT_GT(swaps, 0u) << row << ": the helper never swapped the folder";
            printf("%s: %lu swaps, %lu of %d members written and found inside, outside unchanged: "
                   "%s%s\n",
                   row.c_str(), swaps, written, archive.members,
                   Contents(outside) == before ? "yes" : "no", stopped ? ", stopped" : "");
            if (!run.err.empty()) {
                printf("  first message: %s\n", run.err.substr(0, run.err.find('\n')).c_str());
            }
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << row << "\n"
                                                                << Describe(arguments, run);
        }
    }
}

} // namespace
