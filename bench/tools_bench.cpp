// The native vondu beside GNU tar and bsdtar, and vondu.exe under Wine beside
// them: extracting 5,000 members of 4 KiB and 100 members of 10 MiB, and
// listing 100,000 members of 32 bytes and 5,000 of 4 KiB into a pipe, from a
// LIB archive and from a tar that holds the same files; and writing an
// archive of 5,000 files of 4 KiB from a folder (create, tar -c). Every figure is the
// median of repeated runs of the whole program, the runs of all of them
// interleaved in one pass so that the machine's mood touches all alike.
// The archives are written here, in a scratch folder, and removed after.
//
//   tools_bench --native PROGRAM [--bsdtar PROGRAM] --launcher ./vondu
//               --windows-build DIR [--quick] [--no-wine]
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_contents.h"

extern char **environ;

namespace
{

using libwriter::Bytes;
using namespace bench;

struct Settings {
    std::string native, bsdtar, launcher, windowsBuild;
    int repetitions = 9;     // native vondu and tar
    int wineRepetitions = 3; // vondu.exe, whose extraction takes seconds
    bool wine = true;
};

size_t FilesIn(const std::string &folder)
{
    size_t count = 0;
    if (DIR *directory = opendir(folder.c_str())) {
        while (const struct dirent *entry = readdir(directory)) {
            count += entry->d_name[0] != '.';
        }
        closedir(directory);
    }
    return count;
}

// ---------------------------------------------------------------- runs

// Runs the program with its standard output into a pipe that this process
// drains (as a reader of a listing does), and returns the seconds it took,
// from the start of the process to its end; -1 when it failed. The program
// is spawned, not forked: a copy of this process, which held the archives,
// would cost the time of its page tables.
double Timed(const std::vector<std::string> &command, const std::vector<std::string> &environment)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<std::string> variables;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        bool replaced = false;
        for (const std::string &set : environment) {
            replaced =
                replaced || variable.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
        }
        if (!replaced) {
            variables.push_back(variable);
        }
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char *> envp;
    for (std::string &variable : variables) {
        envp.push_back(&variable[0]);
    }
    envp.push_back(nullptr);
    std::vector<char *> argv;
    for (const std::string &argument : command) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const double start = Now();
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    static char drained[1 << 16];
    for (;;) {
        ssize_t got = read(pipeEnds[0], drained, sizeof drained);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        break;
    }
    close(pipeEnds[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const double took = Now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

struct Contender {
    std::vector<double> times;
    bool failed = false;
    bool run = false; // false: this program was not part of the run
};

void Record(Contender *contender, double seconds)
{
    contender->run = true;
    if (seconds < 0) {
        contender->failed = true;
    } else {
        contender->times.push_back(seconds);
    }
}

bool Measured(const Contender &contender)
{
    return contender.run && !contender.failed && !contender.times.empty();
}

std::string Seconds(const Contender &contender)
{
    if (!contender.run) {
        return "not run";
    }
    if (!Measured(contender)) {
        return "failed";
    }
    char text[32];
    snprintf(text, sizeof text, "%.3f s", Median(contender.times));
    return text;
}

std::string Ratio(const Contender &over, const Contender &under)
{
    if (!Measured(over) || !Measured(under)) {
        return "";
    }
    char text[32];
    snprintf(text, sizeof text, "%.2f", Median(over.times) / Median(under.times));
    return text;
}

// One row of the table: the same job for each program, and the ratio of
// the native vondu over GNU tar that it is held to.
enum class Kind { kExtract, kList, kCreate };

struct Job {
    const char *what;
    uint32_t n;
    double target; // native / tar at most
    Kind kind;
    uint32_t files; // files an extraction or a creation leaves
    std::string lib, tar;
    Contender native, gnuTar, bsdtar, wine;
};

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--native" && i + 1 < argc) {
            settings.native = argv[++i];
        } else if (argument == "--bsdtar" && i + 1 < argc) {
            settings.bsdtar = argv[++i];
        } else if (argument == "--launcher" && i + 1 < argc) {
            settings.launcher = argv[++i];
        } else if (argument == "--windows-build" && i + 1 < argc) {
            settings.windowsBuild = argv[++i];
        } else if (argument == "--quick") {
            settings.repetitions = 3;
            settings.wineRepetitions = 1;
        } else if (argument == "--no-wine") {
            settings.wine = false;
        } else {
            fprintf(stderr,
                    "usage: %s --native PROGRAM [--bsdtar PROGRAM] --launcher ./vondu "
                    "--windows-build DIR [--quick] [--no-wine]\n",
                    argv[0]);
            return 2;
        }
    }
    if (settings.native.empty() || (settings.wine && settings.launcher.empty())) {
        fprintf(stderr, "tools_bench: --native (and, with Wine, --launcher) are needed\n");
        return 2;
    }
    char pattern[] = "/tmp/vondu-tools-bench-XXXXXX";
    const char *base = mkdtemp(pattern);
    if (base == nullptr) {
        fprintf(stderr, "tools_bench: cannot make a scratch folder: %s\n", strerror(errno));
        return 1;
    }
    const std::string scratch = base;
    const std::vector<std::string> plain = {"LC_ALL=C.UTF-8"};
    const std::vector<std::string> wine = {"LC_ALL=C.UTF-8",
                                           "VONDU_BUILD_DIR=" + settings.windowsBuild};

    // Each set of members is written once as a LIB archive and once as a tar.
    struct Set {
        const char *name;
        uint32_t count, size;
        const char *pattern;
    };
    const Set sets[] = {
        {"small", 5000, 4096, "F%05u.BIN"},
        {"large", 100, 10u << 20, "L%03u.BIN"},
        {"many", 100000, 32, "PIC%06u.BMP"},
    };
    for (const Set &set : sets) {
        const std::vector<Member> members = Members(set.count, set.size, set.pattern);
        if (!WriteFile(scratch + "/" + set.name + ".lib", LibArchive(members)) ||
            !WriteFile(scratch + "/" + set.name + ".tar", TarArchive(members))) {
            fprintf(stderr, "tools_bench: cannot write the archives in %s\n", scratch.c_str());
            RemoveTree(scratch);
            return 1;
        }
    }
    // The files create and tar -c take: the small set, one file each.
    const std::string files = scratch + "/small-files";
    mkdir(files.c_str(), 0777);
    for (const Member &member : Members(5000, 4096, "F%05u.BIN")) {
        if (!WriteFile(files + "/" + member.name, member.data)) {
            fprintf(stderr, "tools_bench: cannot write the files in %s\n", files.c_str());
            RemoveTree(scratch);
            return 1;
        }
    }
    // The archives' bytes are given back to the system before the runs.
    malloc_trim(0);
    auto lib = [&](const char *set) { return scratch + "/" + set + ".lib"; };
    auto tar = [&](const char *set) { return scratch + "/" + set + ".tar"; };
    std::vector<Job> jobs = {
        {"extract, members of 4 KiB, into an empty folder",
         5000,
         1.0,
         Kind::kExtract,
         5000,
         lib("small"),
         tar("small"),
         {},
         {},
         {},
         {}},
        {"extract, members of 10 MiB, into an empty folder",
         100,
         1.0,
         Kind::kExtract,
         100,
         lib("large"),
         tar("large"),
         {},
         {},
         {},
         {}},
        {"list, members of 32 bytes, into a pipe",
         100000,
         0.5,
         Kind::kList,
         0,
         lib("many"),
         tar("many"),
         {},
         {},
         {},
         {}},
        {"list, members of 4 KiB, into a pipe",
         5000,
         1.0,
         Kind::kList,
         0,
         lib("small"),
         tar("small"),
         {},
         {},
         {},
         {}},
        // Its target is only the record of what it takes: the first figures.
        {"create, files of 4 KiB, from a folder",
         5000,
         1.5,
         Kind::kCreate,
         1,
         files,
         files,
         {},
         {},
         {},
         {}},
    };

    const std::string out = scratch + "/out";
    bool wrongCount = false;
    // Round 0 warms the page cache and is not counted.
    for (int round = 0; round <= settings.repetitions; ++round) {
        const bool counted = round > 0;
        const bool wineToo = settings.wine && (round == 0 || round <= settings.wineRepetitions);
        for (Job &job : jobs) {
            struct Step {
                Contender *contender;
                std::vector<std::string> command;
                const std::vector<std::string> *environment;
            };
            std::vector<Step> steps;
            if (job.kind == Kind::kCreate) {
                const std::string made = out + "/made.lib", madeTar = out + "/made.tar";
                steps.push_back(
                    {&job.native, {settings.native, "create", made, "-C", job.lib, "."}, &plain});
                steps.push_back({&job.gnuTar, {"tar", "-cf", madeTar, "-C", job.tar, "."}, &plain});
                if (!settings.bsdtar.empty()) {
                    steps.push_back({&job.bsdtar,
                                     {settings.bsdtar, "-cf", madeTar, "-C", job.tar, "."},
                                     &plain});
                }
                if (wineToo) {
                    steps.push_back({&job.wine,
                                     {settings.launcher, "create", made, "-C", job.lib, "."},
                                     &wine});
                }
            } else if (job.kind == Kind::kExtract) {
                steps.push_back(
                    {&job.native, {settings.native, "extract", job.lib, "-o", out}, &plain});
                steps.push_back({&job.gnuTar, {"tar", "-xf", job.tar, "-C", out}, &plain});
                if (!settings.bsdtar.empty()) {
                    steps.push_back(
                        {&job.bsdtar, {settings.bsdtar, "-xf", job.tar, "-C", out}, &plain});
                }
                if (wineToo) {
                    steps.push_back(
                        {&job.wine, {settings.launcher, "extract", job.lib, "-o", out}, &wine});
                }
            } else {
                steps.push_back({&job.native, {settings.native, "list", job.lib}, &plain});
                steps.push_back({&job.gnuTar, {"tar", "-tf", job.tar}, &plain});
                if (!settings.bsdtar.empty()) {
                    steps.push_back({&job.bsdtar, {settings.bsdtar, "-tf", job.tar}, &plain});
                }
                if (wineToo) {
                    steps.push_back({&job.wine, {settings.launcher, "list", job.lib}, &wine});
                }
            }
            // The native programs take turns at going first, since the
            // first run of a job follows the clean-up of the job before,
            // which the disk may still be busy with. vondu.exe, counted in
            // fewer rounds, stays last.
            const size_t turning = steps.size() - (wineToo ? 1 : 0);
            std::rotate(steps.begin(), steps.begin() + round % turning, steps.begin() + turning);
            for (const Step &step : steps) {
                // An extraction leaves gigabytes for the disk to take: every
                // run starts once they are written.
                RemoveTree(out);
                mkdir(out.c_str(), 0777);
                sync();
                double seconds = Timed(step.command, *step.environment);
                if (job.kind != Kind::kList && FilesIn(out) != job.files) {
                    fprintf(stderr, "tools_bench: %s left %zu files, not %u\n",
                            step.command[0].c_str(), FilesIn(out), job.files);
                    wrongCount = true;
                }
                if (counted) {
                    Record(step.contender, seconds);
                }
            }
        }
        fprintf(stderr, "round %d of %d done\n", round, settings.repetitions);
    }
    RemoveTree(scratch);

    printf("| Measurement | n | native vondu | GNU tar | native / tar | Target | Met | bsdtar | "
           "native / bsdtar | vondu.exe under Wine | Wine / tar |\n");
    printf("|---|--:|--:|--:|--:|--:|---|--:|--:|--:|--:|\n");
    int missed = 0;
    for (const Job &job : jobs) {
        const std::string ratio = Ratio(job.native, job.gnuTar);
        const bool met =
            !ratio.empty() && Median(job.native.times) <= job.target * Median(job.gnuTar.times);
        missed += !met;
        printf("| %s | %u | %s | %s | %s | <= %.2f | %s | %s | %s | %s | %s |\n", job.what, job.n,
               Seconds(job.native).c_str(), Seconds(job.gnuTar).c_str(), ratio.c_str(), job.target,
               met ? "yes" : "**no**", Seconds(job.bsdtar).c_str(),
               Ratio(job.native, job.bsdtar).c_str(), Seconds(job.wine).c_str(),
               Ratio(job.wine, job.gnuTar).c_str());
    }
    printf("\nmedians of %d runs each (vondu.exe: %d), interleaved; %d target%s missed\n",
           settings.repetitions, settings.wine ? settings.wineRepetitions : 0, missed,
           missed == 1 ? "" : "s");
    return wrongCount ? 1 : 0;
}
