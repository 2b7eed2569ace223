// The native vondu's mount beside Debian's archive mounter (archivemount,
// on a tar of the same files) and beside the extracted files read from the
// page cache: the mount until the first readdir answers, `find` of the whole
// folder counted as `find | wc -l` counts it, and reading every member, on
// 100,000 members of 32 bytes, 5,000 of 4 KiB and 100 of 10 MiB. Each turn
// mounts afresh, so the files' pages come through the file system, while
// the archives themselves stay in the page cache as the extracted files do.
// The turns of the three are interleaved, each taking its turn at going
// first. A reading that passes its time limit is stopped and shown as such.
//
//   mount_bench --vondu PROGRAM [--archivemount PROGRAM] [--quick]
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bench_contents.h"

// POSIX leaves the declaration to the program; the children get this environment unchanged.
extern char **environ;

using namespace bench;

namespace
{

// The repetitions are the counted rounds, to which main adds one uncounted round. The limit is in
// seconds and holds for the archive mounter's readings alone.
struct Settings {
    std::string vondu, archivemount;
    int repetitions = 5;
    // Reading 100,000 members through the archive mounter takes minutes: it
    // is stopped after this long.
    double readLimit = 60;
};

// Runs a program to its end, its output into a pipe that is drained and
// whose lines are counted; false when it failed.
bool RunCounting(const std::vector<std::string> &command, size_t *lines = nullptr)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in this order in the child: the write end becomes its standard output before
    // both pipe descriptors are closed, so standard output is the one end it keeps.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<char *> argv;
    for (const std::string &argument : command) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the loop below would never see the end of the
    // output. The end comes once every process holding a copy has closed it, so a mounter that
    // stays in the background has to let go of its output.
    close(pipeEnds[1]);
    size_t count = 0;
    static char drained[1 << 16];
    // Drained before the wait: a child with more output than the pipe holds, such as find over
    // 100,000 names, would block on its write while the parent waited for it to exit.
    for (;;) {
        const ssize_t got = read(pipeEnds[0], drained, sizeof drained);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        count += static_cast<size_t>(std::count(drained, drained + got, '\n'));
    }
    close(pipeEnds[0]);
    // Checked only here because a failed spawn leaves no writer, so the loop ended at once and the
    // pipe is already closed. There is no child to wait for.
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (lines != nullptr) {
        *lines = count;
    }
    // A child ended by a signal counts as failed too. The line count has been handed over either
    // way, so callers test the result first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fifth field of a mountinfo line is the mount point, and the inner loop leaves it in field:
// "40 29 0:35 / /tmp/x ..." gives /tmp/x. The comparison is of text, so the folder must be written
// as the kernel writes it, absolute and without a trailing slash.
bool MountedAt(const std::string &folder)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        if (field == folder) {
            return true;
        }
    }
    return false;
}

// Harmless on a folder that is not mounted, so main calls it after failures and once more at the
// end. Root unmounts directly, other users through fusermount3. When the plain unmount fails, for
// instance because the mount is busy, a lazy one detaches the folder at once and lets the rest go
// when its last user does.
void Unmount(const std::string &folder)
{
    if (!MountedAt(folder)) {
        return;
    }
    if (geteuid() == 0 ? umount2(folder.c_str(), 0) != 0
                       : !RunCounting({"fusermount3", "-u", folder})) {
        if (geteuid() == 0) {
            umount2(folder.c_str(), MNT_DETACH);
        } else {
            RunCounting({"fusermount3", "-u", "-z", folder});
        }
    }
}

// Until the folder lists its first entry; false when it does not within
// ten seconds.
bool FirstEntry(const std::string &folder)
{
    const double until = Now() + 10;
    while (Now() < until) {
        if (DIR *listing = opendir(folder.c_str())) {
            bool found = false;
            while (const dirent *entry = readdir(listing)) {
                // Passing over names with a leading dot drops "." and "..", which even the bare
                // mount point lists. An empty folder therefore keeps the loop polling instead of
                // passing for a mount that answers.
                if (entry->d_name[0] != '.') {
                    found = true;
                    break;
                }
            }
            closedir(listing);
            if (found) {
                return true;
            }
        }
        // A pause of 1 ms keeps the polling from taking the processor from the mounter; it is also
        // about how much a measured mount time can overshoot when the first try fails.
        usleep(1000);
    }
    return false;
}

// Reads every file whole, one after the other, as a program that opens
// each picture does; the bytes read, or less when the time ran out.
unsigned long long ReadEvery(const std::string &folder, const std::vector<Member> &members,
                             double limit, size_t *read)
{
    // Static, so its megabyte is allocated and zeroed in the first call only, which falls in the
    // uncounted round.
    static std::vector<char> buffer(1 << 20);
    unsigned long long bytes = 0;
    const double until = Now() + limit;
    *read = 0;
    for (const Member &member : members) {
        // The limit is looked at between members, never inside one, so a reading can run over it
        // by the time of one file.
        if (Now() > until) {
            break;
        }
        const int file = open((folder + "/" + member.name).c_str(), O_RDONLY);
        // A file that does not open ends the reading early. Nothing is reported here: the caller
        // notices from the byte total or the count of members.
        if (file < 0) {
            return bytes;
        }
        ssize_t got;
        // A read error leaves the loop just as the end of the file does and shows up as missing
        // bytes. The :: is needed because the parameter read hides the system call.
        while ((got = ::read(file, buffer.data(), buffer.size())) > 0) {
            bytes += static_cast<unsigned long long>(got);
        }
        close(file);
        ++*read;
    }
    return bytes;
}

// One contender's results on one set, a time per counted turn. The flags are never cleared, so one
// failed mount marks the contender failed for the whole run. The extracted files have no mount
// times.
struct Figures {
    std::vector<double> mount, find, read, again;
    bool failed = false, run = false;
    size_t readMost = 0; // members read before the limit, when it was reached
    bool stopped = false;
};

// The order of the tests matters: a contender left out has no times either and would otherwise
// read as failed.
std::string Shown(const std::vector<double> &times, const Figures &figures)
{
    if (!figures.run) {
        return "not run";
    }
    if (figures.failed || times.empty()) {
        return "failed";
    }
    char text[48];
    snprintf(text, sizeof text, "%.3f s", Median(times));
    return text;
}

// The members' names serve every reading; their bytes are needed only until the archives are
// written. The set's name becomes the stem of both archives and the extracted folder.
struct Set {
    const char *name;
    uint32_t count, size;
    const char *pattern;
    std::vector<Member> members;
    std::string lib, tar, extracted;
    Figures vondu, archivemount, files;
};

// Small ratios get a third decimal so that they keep two significant digits: 0.042 stays 0.042,
// while 0.5 is shown as 0.50.
std::string Ratio(double over, double under)
{
    char text[32];
    snprintf(text, sizeof text, over / under < 0.1 ? "%.3f" : "%.2f", over / under);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given last, without its value, fails this test and falls through to the usage
        // message.
        if (argument == "--vondu" && i + 1 < argc) {
            settings.vondu = argv[++i];
        } else if (argument == "--archivemount" && i + 1 < argc) {
            settings.archivemount = argv[++i];
        } else if (argument == "--quick") {
            settings.repetitions = 2;
            settings.readLimit = 20;
        } else {
            fprintf(stderr, "usage: %s --vondu PROGRAM [--archivemount PROGRAM] [--quick]\n",
                    argv[0]);
            return 2;
        }
    }
    if (settings.vondu.empty()) {
        fprintf(stderr, "mount_bench: --vondu is needed\n");
        return 2;
    }
    char pattern[] = "/tmp/vondu-mount-bench-XXXXXX";
    const char *base = mkdtemp(pattern);
    if (base == nullptr) {
        fprintf(stderr, "mount_bench: cannot make a scratch folder: %s\n", strerror(errno));
        return 1;
    }
    const std::string scratch = base;
    // In bytes the sets come to 3.2 million, 20.48 million and 1,000 MiB: the first weighs the
    // cost per file, the last the throughput.
    std::vector<Set> sets = {
        {"many", 100000, 32, "PIC%06u.BMP", {}, "", "", "", {}, {}, {}},
        {"small", 5000, 4096, "F%05u.BIN", {}, "", "", "", {}, {}, {}},
        {"large", 100, 10u << 20, "L%03u.BIN", {}, "", "", "", {}, {}, {}},
    };
    for (Set &set : sets) {
        set.members = Members(set.count, set.size, set.pattern);
        set.lib = scratch + "/" + set.name + ".lib";
        set.tar = scratch + "/" + set.name + ".tar";
        set.extracted = scratch + "/" + set.name;
        // The order counts: the archive must be on disk before the program under test extracts it,
        // and those extracted files are then the baseline for reading.
        if (!WriteFile(set.lib, LibArchive(set.members)) ||
            !WriteFile(set.tar, TarArchive(set.members)) ||
            !RunCounting({settings.vondu, "extract", set.lib, "-o", set.extracted})) {
            fprintf(stderr, "mount_bench: cannot write the archives in %s\n", scratch.c_str());
            RemoveTree(scratch);
            return 1;
        }
        // The members' bytes are not kept: each is read back to be counted.
        for (Member &member : set.members) {
            // Swapping with an empty temporary gives up the storage itself; clear() would keep the
            // capacity, about 1,000 MiB for the large set.
            Bytes().swap(member.data);
        }
    }
    // Hands the heap's free pages back to the kernel before the timing starts.
    malloc_trim(0);
    const std::string vonduFolder = scratch + "/vondu-mnt", otherFolder = scratch + "/other-mnt";
    mkdir(vonduFolder.c_str(), 0755);
    mkdir(otherFolder.c_str(), 0755);

    bool wrong = false;
    // Round 0 warms the page cache (the archives, the extracted files) and
    // is not counted.
    for (int round = 0; round <= settings.repetitions; ++round) {
        const bool counted = round > 0;
        for (Set &set : sets) {
            const unsigned long long expected = 1ull * set.count * set.size;
            enum Who { kVondu, kArchivemount, kFiles };
            std::vector<Who> order = {kVondu, kFiles};
            if (!settings.archivemount.empty()) {
                // Without a program to run, the archive mounter never enters the order, its run
                // flag stays false and its cells say "not run".
                order.insert(order.begin() + 1, kArchivemount);
            }
            // With three contenders round 1 starts with the archive mounter, round 2 with the
            // files and round 3 with vondu; with two, the start alternates.
            std::rotate(order.begin(), order.begin() + round % order.size(), order.end());
            for (Who who : order) {
                Figures &figures = who == kVondu          ? set.vondu
                                   : who == kArchivemount ? set.archivemount
                                                          : set.files;
                figures.run = true;
                std::string folder = set.extracted;
                double mounted = 0;
                // Writes out dirty pages first, so that their writing does not fall into the times
                // of this turn.
                sync();
                if (who != kFiles) {
                    folder = who == kVondu ? vonduFolder : otherFolder;
                    const double start = Now();
                    const bool made = who == kVondu
                                          ? RunCounting({settings.vondu, "mount", set.lib, folder})
                                          : RunCounting({settings.archivemount, "-o", "readonly",
                                                         set.tar, folder});
                    // The mounter's return does not prove that the folder answers, so the mount's
                    // time runs until its first entry is listed. On failure the rest of this turn
                    // is skipped, and the next rounds try again.
                    if (!made || !FirstEntry(folder)) {
                        figures.failed = true;
                        Unmount(folder);
                        continue;
                    }
                    mounted = Now() - start;
                }
                double start = Now();
                size_t lines = 0;
                const bool found = RunCounting({"find", folder}, &lines);
                const double findTook = Now() - start;
                // find prints the folder itself as well: 5,000 members make 5,001 lines.
                if (!found || lines != set.count + 1) {
                    fprintf(stderr, "mount_bench: find %s gave %zu lines, not %u\n", folder.c_str(),
                            lines, set.count + 1);
                    wrong = true;
                }
                // The archive mounter's reading of the 100,000 members is
                // the one that passes its limit; it is read in the first
                // counted round alone.
                double readTook = -1;
                size_t read = 0;
                // Rounds 0 and 1 both pass this test. From round 2 on, readTook stays -1 for the
                // archive mounter on the large count, and no read time is recorded.
                if (who != kArchivemount || set.count < 100000 || round <= 1) {
                    start = Now();
                    const unsigned long long bytes =
                        ReadEvery(folder, set.members,
                                  who == kArchivemount ? settings.readLimit : 1e9, &read);
                    readTook = Now() - start;
                    // Once set, stopped keeps all later read times of this set out of the medians,
                    // and the table shows the limit and the members reached instead. For the other
                    // two a short reading is an error, caught by the byte total.
                    if (read < set.count && who == kArchivemount) {
                        figures.stopped = true;
                        figures.readMost = read;
                    } else if (bytes != expected) {
                        fprintf(stderr, "mount_bench: read %llu bytes from %s, not %llu\n", bytes,
                                folder.c_str(), expected);
                        wrong = true;
                    }
                }
                // Once more through the same mount: what the kernel keeps of
                // the files (keep_cache) against the extracted files' pages.
                double againTook = -1;
                if (who != kArchivemount) {
                    start = Now();
                    const unsigned long long bytes = ReadEvery(folder, set.members, 1e9, &read);
                    againTook = Now() - start;
                    if (bytes != expected) {
                        fprintf(stderr, "mount_bench: read %llu bytes from %s again, not %llu\n",
                                bytes, folder.c_str(), expected);
                        wrong = true;
                    }
                }
                if (who != kFiles) {
                    Unmount(folder);
                }
                // Mount and find times are pushed in the same turn, so equal indexes in the two
                // lists belong together; the sums further down depend on it.
                if (counted) {
                    if (againTook >= 0) {
                        figures.again.push_back(againTook);
                    }
                    if (who != kFiles) {
                        figures.mount.push_back(mounted);
                    }
                    figures.find.push_back(findTook);
                    if (readTook >= 0 && !figures.stopped) {
                        figures.read.push_back(readTook);
                    }
                }
            }
        }
        fprintf(stderr, "round %d of %d done\n", round, settings.repetitions);
    }
    // Has to come before the removal, whose walk would otherwise go into a folder still mounted.
    Unmount(vonduFolder);
    Unmount(otherFolder);
    RemoveTree(scratch);

    printf("| Measurement | n | vondu mount | archivemount | vondu / archivemount | extracted "
           "files | vondu / extracted | Target | Met |\n");
    printf("|---|--:|--:|--:|--:|--:|--:|--:|---|\n");
    int missed = 0;
    // Prints one line of the table. A bound of 0 means no target and leaves Met empty; otherwise
    // overOther chooses whether vondu is held against the archive mounter or the extracted files.
    // The vectors are told apart by address, so a reading row must pass the figures' own read
    // vector, not a copy.
    auto row = [&](const std::string &what, const Set &set, const std::vector<double> &vondu,
                   const std::vector<double> &other, const std::vector<double> &files,
                   const Figures &otherFigures, const char *target, double bound, bool overOther) {
        std::string otherShown = Shown(other, otherFigures);
        if (otherFigures.stopped && &other == &otherFigures.read) {
            char text[96];
            snprintf(text, sizeof text, "> %.0f s (%zu of %u read)", settings.readLimit,
                     otherFigures.readMost, set.count);
            otherShown = text;
        }
        // One failed mount is enough to miss a target, even when other rounds gave times.
        const bool haveVondu = !set.vondu.failed && !vondu.empty();
        const bool haveOther = !otherFigures.failed && !other.empty();
        const bool haveFiles = !files.empty();
        std::string met = "";
        if (bound > 0) {
            const bool ok = overOther
                                ? haveVondu && haveOther && Median(vondu) <= bound * Median(other)
                                : haveVondu && haveFiles && Median(vondu) <= bound * Median(files);
            // A mounter stopped at its limit took longer than the limit.
            const bool okStopped = overOther && &other == &otherFigures.read &&
                                   otherFigures.stopped && haveVondu &&
                                   Median(vondu) <= bound * settings.readLimit;
            // With a bound of 2.00, a vondu median of 0.9 s against 0.5 s for the files meets the
            // target, since 0.9 <= 1.0; a missing median on either side gives no.
            met = ok || okStopped ? "yes" : "**no**";
            missed += met != "yes";
        }
        printf("| %s | %u | %s | %s | %s | %s | %s | %s | %s |\n", what.c_str(), set.count,
               Shown(vondu, set.vondu).c_str(), otherShown.c_str(),
               haveVondu && haveOther ? Ratio(Median(vondu), Median(other)).c_str() : "",
               files.empty() ? "" : Shown(files, set.files).c_str(),
               haveVondu && haveFiles ? Ratio(Median(vondu), Median(files)).c_str() : "", target,
               met.c_str());
    };
    for (const Set &set : sets) {
        const std::string size = set.size == 32 ? "32 B" : set.size == 4096 ? "4 KiB" : "10 MiB";
        std::vector<double> vonduBoth, otherBoth;
        // Adds the two times of each turn before taking the median, which differs from adding two
        // medians: mounts 1, 2, 9 and finds 5, 1, 1 sum to 6, 3, 10 with median 6, not 2 + 1.
        for (size_t i = 0; i < set.vondu.mount.size() && i < set.vondu.find.size(); ++i) {
            vonduBoth.push_back(set.vondu.mount[i] + set.vondu.find[i]);
        }
        for (size_t i = 0; i < set.archivemount.mount.size() && i < set.archivemount.find.size();
             ++i) {
            otherBoth.push_back(set.archivemount.mount[i] + set.archivemount.find[i]);
        }
        const bool many = set.count == 100000, large = set.size == 10u << 20;
        row("mount until the first readdir, members of " + size, set, set.vondu.mount,
            set.archivemount.mount, {}, set.archivemount, "", 0, true);
        // The backslash keeps the pipe inside its Markdown cell instead of starting a new one.
        row("find \\| wc -l, members of " + size, set, set.vondu.find, set.archivemount.find,
            set.files.find, set.archivemount, "", 0, true);
        row("mount and find, members of " + size, set, vonduBoth, otherBoth, {}, set.archivemount,
            many ? "<= 0.50 of archivemount" : "", many ? 0.5 : 0, true);
        // Compared with the extracted files, hence the false at the end. The set of 4 KiB members
        // has no target, so its bound is 0.
        row("read every member, members of " + size, set, set.vondu.read, set.archivemount.read,
            set.files.read, set.archivemount,
            many    ? "<= 2.00 of extracted"
            : large ? "<= 1.20 of extracted"
                    : "",
            many    ? 2.0
            : large ? 1.2
                    : 0,
            false);
        // The archive mounter is not read a second time; the default Figures has run false, which
        // makes its cell say "not run".
        row("read every member again, same mount, members of " + size, set, set.vondu.again, {},
            set.files.again, Figures{},
            many    ? "<= 2.00 of extracted"
            : large ? "<= 1.20 of extracted"
                    : "",
            many    ? 2.0
            : large ? 1.2
                    : 0,
            false);
    }
    printf("\nmedians of %d turns each, interleaved (archivemount reads 100,000 members once, "
           "stopped after %.0f s); %d target%s missed\n",
           settings.repetitions, settings.readLimit, missed, missed == 1 ? "" : "s");
    // Only wrong counts of lines or bytes fail the run; a missed target is reported in the table
    // and leaves the exit status at 0.
    return wrong ? 1 : 0;
}
