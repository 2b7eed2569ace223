#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "run_tool.h"

extern char **environ;

namespace
{

std::string scratch;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void RemoveScratch()
{
    if (!scratch.empty() && getenv("VONDU_KEEP_SCRATCH") == nullptr) {
        nftw(scratch.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::string ReadFileText(const std::string &path)
{
    return AsString(ReadWholeFile(path));
}

} // namespace

std::string ScratchFolder()
{
    if (scratch.empty()) {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vondu-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            fprintf(stderr, "cannot make a scratch folder %s: %s\n", pattern.c_str(),
                    strerror(errno));
            abort();
        }
        scratch = std::string(name.data()) + "/";
        atexit(RemoveScratch);
    }
    return scratch;
}

std::string WriteScratchFile(const std::string &name, const std::vector<unsigned char> &bytes)
{
    const std::string path = ScratchFolder() + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return path;
    }
    if (!bytes.empty()) {
        fwrite(bytes.data(), 1, bytes.size(), file);
    }
    fclose(file);
    return path;
}

std::vector<unsigned char> ReadWholeFile(const std::string &path)
{
    std::vector<unsigned char> bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    fclose(file);
    return bytes;
}

ToolRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &folder, const std::vector<std::string> &environment)
{
    return RunProgramInto(OutputTo::kFile, program, arguments, folder, environment);
}

ToolRun RunProgramInto(OutputTo output, const std::string &program,
                       const std::vector<std::string> &arguments, const std::string &folder,
                       const std::vector<std::string> &environment)
{
    static unsigned runs = 0;
    const std::string outPath = ScratchFolder() + "run-" + std::to_string(++runs) + ".out";
    const std::string errPath = outPath.substr(0, outPath.size() - 4) + ".err";
    ToolRun run;
    // The pipe's reader is closed before the program starts: its first
    // write finds no one to read it.
    int pipeEnds[2] = {-1, -1};
    if (output == OutputTo::kGoneReader && pipe(pipeEnds) != 0) {
        run.err = std::string("cannot make a pipe: ") + strerror(errno);
        return run;
    }
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
    }
    pid_t child = fork();
    if (child < 0) {
        run.err = std::string("cannot start ") + program + ": " + strerror(errno);
        return run;
    }
    if (child == 0) {
        // A program started with SIGPIPE ignored would not be tried as a
        // shell starts it.
        signal(SIGPIPE, SIG_DFL);
        int input = open("/dev/null", O_RDONLY);
        int out = output == OutputTo::kFile
                      ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                  : output == OutputTo::kFullDisk   ? open("/dev/full", O_WRONLY)
                  : output == OutputTo::kGoneReader ? pipeEnds[1]
                                                    : input;
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || out < 0 || err < 0 || dup2(input, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || (!folder.empty() && chdir(folder.c_str()) != 0)) {
            _exit(127);
        }
        if (output == OutputTo::kClosed) {
            close(1);
        }
        for (const std::string &entry : environment) {
            putenv(strdup(entry.c_str()));
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), environ);
        fprintf(stderr, "cannot start %s: %s\n", program.c_str(), strerror(errno));
        _exit(127);
    }
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFileText(outPath);
    run.err = ReadFileText(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

ToolRun RunTool(const std::vector<std::string> &arguments, const std::string &folder)
{
    return RunProgram(VONDU_NATIVE_TOOL, arguments, folder);
}

std::map<std::string, std::string> Contents(const std::string &folder)
{
    std::map<std::string, std::string> contents;
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return contents;
    }
    while (const struct dirent *entry = readdir(directory)) {
        const std::string name = entry->d_name, path = folder + "/" + name;
        struct stat status;
        if (name == "." || name == ".." || lstat(path.c_str(), &status) != 0) {
            continue;
        }
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            ssize_t length = readlink(path.c_str(), target, sizeof target);
            contents[name] = "-> " + std::string(target, length > 0 ? length : 0);
        } else if (S_ISDIR(status.st_mode)) {
            contents[name + "/"] = "";
            for (const auto &inner : Contents(path)) {
                contents[name + "/" + inner.first] = inner.second;
            }
        } else if (S_ISREG(status.st_mode)) {
            contents[name] = AsString(ReadWholeFile(path));
        } else {
            contents[name] = "(not a file)";
        }
    }
    closedir(directory);
    return contents;
}

std::vector<std::string> FilesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return files;
    }
    while (const struct dirent *entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status;
        if (lstat((folder + "/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            for (const std::string &inner : FilesBelow(folder + "/" + name)) {
                files.push_back(name + "/" + inner);
            }
        } else {
            files.push_back(name);
        }
    }
    closedir(directory);
    std::sort(files.begin(), files.end());
    return files;
}
