// The native vondu beside GNU tar, and vondu.exe under Wine beside both:
// extracting 5,000 members of 4 KiB and listing 100,000 members, from a LIB
// archive and from a tar that holds the same files. Every figure is the
// median of repeated runs of the whole program, the runs of the three
// interleaved in one pass so that the machine's mood touches all alike.
// The archives are written here, in a scratch folder, and removed after.
//
//   tools_bench --native PROGRAM --launcher ./vondu --windows-build DIR [--quick]
//               [--no-wine]
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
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

#include "lib_writer.h"

extern char **environ;

namespace
{

using libwriter::Bytes;

struct Settings {
    std::string native, launcher, windowsBuild;
    int repetitions = 9;     // native vondu and tar
    int wineRepetitions = 3; // vondu.exe, whose extraction takes seconds
    bool wine = true;
};

double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ---------------------------------------------------------------- archives

struct Member {
    std::string name;
    Bytes data;
};

std::vector<Member> Members(uint32_t count, uint32_t size, const char *pattern)
{
    std::vector<Member> members;
    members.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, pattern, i);
        Bytes data(size);
        for (uint32_t b = 0; b < size; ++b) {
            data[b] = static_cast<unsigned char>('a' + (i + b) % 26);
        }
        members.push_back({name, data});
    }
    return members;
}

Bytes LibArchive(const std::vector<Member> &members)
{
    std::vector<libwriter::Member> packed;
    packed.reserve(members.size());
    for (const Member &member : members) {
        packed.push_back({member.name, member.data});
    }
    return libwriter::Pack(packed);
}

void PutOctal(Bytes &block, size_t at, size_t width, unsigned long long value)
{
    char text[32];
    snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), value);
    memcpy(block.data() + at, text, width - 1);
}

// A POSIX tar (ustar) of regular files, as GNU tar writes and reads it: a
// 512-byte header per file, its data padded to 512 bytes, two zero blocks.
Bytes TarArchive(const std::vector<Member> &members)
{
    Bytes tar;
    for (const Member &member : members) {
        Bytes header(512, 0);
        memcpy(header.data(), member.name.data(), member.name.size());
        PutOctal(header, 100, 8, 0644);
        PutOctal(header, 108, 8, 0);
        PutOctal(header, 116, 8, 0);
        PutOctal(header, 124, 12, member.data.size());
        PutOctal(header, 136, 12, 1700000000);
        header[156] = '0';
        memcpy(header.data() + 257,
               "ustar\0"
               "00",
               8);
        memset(header.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char byte : header) {
            sum += byte;
        }
        PutOctal(header, 148, 7, sum);
        tar.insert(tar.end(), header.begin(), header.end());
        tar.insert(tar.end(), member.data.begin(), member.data.end());
        tar.resize((tar.size() + 511) / 512 * 512, 0);
    }
    tar.resize(tar.size() + 1024, 0);
    return tar;
}

bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void RemoveTree(const std::string &path)
{
    nftw(path.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
}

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

// Runs the program with its output thrown away (or into `capture`), and
// returns the seconds it took, from the start of the process to its end;
// -1 when it failed.
double Timed(const std::vector<std::string> &command, const std::vector<std::string> &environment,
             const std::string &capture = "")
{
    const double start = Now();
    pid_t child = fork();
    if (child == 0) {
        int input = open("/dev/null", O_RDONLY);
        int output = capture.empty() ? open("/dev/null", O_WRONLY)
                                     : open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors = open("/dev/null", O_WRONLY);
        dup2(input, 0);
        dup2(output, 1);
        dup2(errors, 2);
        for (const std::string &entry : environment) {
            putenv(strdup(entry.c_str()));
        }
        std::vector<char *> argv;
        for (const std::string &argument : command) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const double took = Now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

struct Contender {
    const char *name;
    std::vector<double> times;
    bool failed = false;
};

void Record(Contender *contender, double seconds)
{
    if (seconds < 0) {
        contender->failed = true;
    } else {
        contender->times.push_back(seconds);
    }
}

std::string Seconds(const Contender &contender)
{
    if (contender.failed || contender.times.empty()) {
        return "failed";
    }
    char text[32];
    snprintf(text, sizeof text, "%.3f s", Median(contender.times));
    return text;
}

std::string Ratio(const Contender &over, const Contender &under)
{
    if (over.failed || under.failed || over.times.empty() || under.times.empty()) {
        return "";
    }
    char text[32];
    snprintf(text, sizeof text, "%.2f", Median(over.times) / Median(under.times));
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--native" && i + 1 < argc) {
            settings.native = argv[++i];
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
                    "usage: %s --native PROGRAM --launcher ./vondu --windows-build DIR "
                    "[--quick] [--no-wine]\n",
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

    const uint32_t kExtracted = 5000, kListed = 100000;
    const std::vector<Member> extracted = Members(kExtracted, 4096, "F%05u.BIN");
    const std::vector<Member> listed = Members(kListed, 32, "PIC%06u.BMP");
    const std::string extractLib = scratch + "/extract.lib", extractTar = scratch + "/extract.tar";
    const std::string listLib = scratch + "/list.lib", listTar = scratch + "/list.tar";
    if (!WriteFile(extractLib, LibArchive(extracted)) ||
        !WriteFile(extractTar, TarArchive(extracted)) || !WriteFile(listLib, LibArchive(listed)) ||
        !WriteFile(listTar, TarArchive(listed))) {
        fprintf(stderr, "tools_bench: cannot write the archives in %s\n", scratch.c_str());
        RemoveTree(scratch);
        return 1;
    }

    Contender extractNative{"native vondu extract", {}}, extractTarRuns{"tar -x", {}},
        extractWine{"vondu.exe extract", {}};
    Contender listNative{"native vondu list", {}}, listTarRuns{"tar -t", {}},
        listWine{"vondu.exe list", {}};
    const std::string out = scratch + "/out";
    bool wrongCount = false;
    // Round 0 warms the page cache and is not counted.
    for (int round = 0; round <= settings.repetitions; ++round) {
        const bool counted = round > 0;
        const bool wineToo = settings.wine && (round == 0 || round <= settings.wineRepetitions);
        struct Step {
            Contender *contender;
            std::vector<std::string> command;
            const std::vector<std::string> *environment;
            bool extracts;
        };
        std::vector<Step> steps = {
            {&extractNative, {settings.native, "extract", extractLib, "-o", out}, &plain, true},
            {&extractTarRuns, {"tar", "-xf", extractTar, "-C", out}, &plain, true},
            {&listNative, {settings.native, "list", listLib}, &plain, false},
            {&listTarRuns, {"tar", "-tf", listTar}, &plain, false},
        };
        if (wineToo) {
            steps.push_back(
                {&extractWine, {settings.launcher, "extract", extractLib, "-o", out}, &wine, true});
            steps.push_back({&listWine, {settings.launcher, "list", listLib}, &wine, false});
        }
        for (const Step &step : steps) {
            if (step.extracts) {
                RemoveTree(out);
                mkdir(out.c_str(), 0777);
                sync();
            }
            double seconds = Timed(step.command, *step.environment);
            if (step.extracts && FilesIn(out) != kExtracted) {
                fprintf(stderr, "tools_bench: %s left %zu files, not %u\n", step.contender->name,
                        FilesIn(out), kExtracted);
                wrongCount = true;
            }
            if (counted) {
                Record(step.contender, seconds);
            }
        }
        fprintf(stderr, "round %d of %d done\n", round, settings.repetitions);
    }
    RemoveTree(scratch);

    printf("| Measurement | n | native vondu | GNU tar | native / tar | Target | Met | vondu.exe "
           "under Wine | Wine / tar |\n");
    printf("|---|--:|--:|--:|--:|--:|---|--:|--:|\n");
    struct Row {
        const char *what;
        uint32_t n;
        const Contender &native, &tar, &wine;
    } rows[] = {
        {"extract, members of 4 KiB, into an empty folder", kExtracted, extractNative,
         extractTarRuns, extractWine},
        {"list, members of 32 bytes, output to /dev/null", kListed, listNative, listTarRuns,
         listWine},
    };
    int missed = 0;
    for (const Row &row : rows) {
        const std::string ratio = Ratio(row.native, row.tar);
        const bool met = !ratio.empty() && Median(row.native.times) <= 1.5 * Median(row.tar.times);
        missed += !met;
        printf("| %s | %u | %s | %s | %s | <= 1.50 | %s | %s | %s |\n", row.what, row.n,
               Seconds(row.native).c_str(), Seconds(row.tar).c_str(), ratio.c_str(),
               met ? "yes" : "**no**", settings.wine ? Seconds(row.wine).c_str() : "not run",
               settings.wine ? Ratio(row.wine, row.tar).c_str() : "");
    }
    printf("\nmedians of %d runs each (vondu.exe: %d), interleaved; %d target%s missed\n",
           settings.repetitions, settings.wine ? settings.wineRepetitions : 0, missed,
           missed == 1 ? "" : "s");
    return wrongCount ? 1 : 0;
}
