/*
 * Starts a native program in a child process, waits for it within the limits, and gathers its exit
 * code and both streams into a ToolRun. The public runners all narrow down to RunHeldOrInto, which
 * chooses where standard output goes, forks, and hands the child to WaitWithinLimits. Standard
 * error, and by default standard output, pass through numbered files in the scratch folder that
 * are read back and deleted afterwards. A held run uses a pre-filled pipe instead of the output
 * file, and its order is fixed: fill, fork, callback, drain the filler, wait, read the rest.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "run_tool.h"

extern char **environ;

namespace
{

std::string ReadFileText(const std::string &path)
{
    return AsString(ReadWholeFile(path));
}

double Now()
{
    struct timespec now;
    // The monotonic clock keeps a change of the system's time from stretching or cutting a run's
    // limit.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Waits for the child to end within the limits; stops it (and whatever it
// started) when it passes one, saying which in `run->stopped`.
int WaitWithinLimits(pid_t child, unsigned mostSeconds, const std::string &watched, ToolRun *run)
{
    const double start = Now();
    // The pause doubles from 0.2 ms until it reaches 12.8 ms (0.2, 0.4, ... 6.4, 12.8), so short
    // runs are noticed quickly and long ones cost little polling.
    double pause = 0.0002, lastLook = start;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        // Each file is held to its size by the system; the folder is
        // looked at ten times a second.
        const double now = Now();
        // The first look comes a tenth of a second after the start, so a shorter run ends without
        // its folder being measured; the time is checked at every pass.
        const bool look = now - lastLook > 0.1;
        lastLook = look ? now : lastLook;
        run->stopped = LimitPassed(now - start, mostSeconds, 0, look ? watched : "");
        if (!run->stopped.empty()) {
            // The negative number addresses the child's whole process group; the second kill
            // reaches the child by its own number, whatever its group. The blocking wait below
            // then reaps it, so no zombie remains.
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        const struct timespec wait = {0, static_cast<long>(pause * 1e9)};
        nanosleep(&wait, nullptr);
        pause = pause < 0.01 ? pause * 2 : pause;
    }
    // Only death by the signal shows here: a program that ignores SIGXFSZ sees its write fail
    // instead and ends with an exit code of its own.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        run->stopped = "wrote a file past the " + std::to_string(Limits().fileBytes >> 20) +
                       " MiB a test allows and was stopped by the file size limit";
    }
    return status;
}

// Standard output into `output`; or, with `whileHeld`, into a pipe that is
// full before the program starts, read once `whileHeld` has run.
ToolRun RunHeldOrInto(OutputTo output, const std::string &program,
                      const std::vector<std::string> &arguments, const std::string &folder,
                      const std::vector<std::string> &environment,
                      const std::function<void()> *whileHeld);

} // namespace

ToolRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &folder, const std::vector<std::string> &environment)
{
    return RunProgramInto(OutputTo::kFile, program, arguments, folder, environment);
}

ToolRun RunProgramInto(OutputTo output, const std::string &program,
                       const std::vector<std::string> &arguments, const std::string &folder,
                       const std::vector<std::string> &environment)
{
    return RunHeldOrInto(output, program, arguments, folder, environment, nullptr);
}

ToolRun RunProgramHeldAtFirstWrite(const std::string &program,
                                   const std::vector<std::string> &arguments,
                                   const std::function<void()> &whileHeld,
                                   const std::string &folder,
                                   const std::vector<std::string> &environment)
{
    return RunHeldOrInto(OutputTo::kFile, program, arguments, folder, environment, &whileHeld);
}

namespace
{

ToolRun RunHeldOrInto(OutputTo output, const std::string &program,
                      const std::vector<std::string> &arguments, const std::string &folder,
                      const std::vector<std::string> &environment,
                      const std::function<void()> *whileHeld)
{
    static unsigned runs = 0;
    const std::string outPath = ScratchFolder() + "run-" + std::to_string(++runs) + ".out";
    // The four characters of ".out" are cut off, so run 3 has run-3.out and run-3.err.
    const std::string errPath = outPath.substr(0, outPath.size() - 4) + ".err";
    ToolRun run;
    if (!MayStartAnotherRun(&run)) {
        return run;
    }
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
    // Filled to the last byte: writes of any size then wait for a reader.
    size_t filled = 0;
    if (whileHeld != nullptr) {
        if (pipe(pipeEnds) != 0) {
            run.err = std::string("cannot make a pipe: ") + strerror(errno);
            return run;
        }
        const int flags = fcntl(pipeEnds[1], F_GETFL);
        // Without O_NONBLOCK the write that finds the pipe full would block this process for good,
        // since nobody reads yet.
        fcntl(pipeEnds[1], F_SETFL, flags | O_NONBLOCK);
        static const char kFiller[4096] = {};
        // Whole pieces go first, then single bytes take up any room too small for a piece.
        // `filled` counts them exactly, because as many bytes must be taken out again later.
        for (size_t piece : {sizeof kFiller, size_t{1}}) {
            ssize_t written;
            while ((written = write(pipeEnds[1], kFiller, piece)) > 0) {
                filled += static_cast<size_t>(written);
            }
        }
        // The flag belongs to the open pipe, which the child shares: left set, the program's first
        // write would fail at once instead of waiting.
        fcntl(pipeEnds[1], F_SETFL, flags);
    }
    pid_t child = fork();
    if (child < 0) {
        run.err = std::string("cannot start ") + program + ": " + strerror(errno);
        return run;
    }
    if (child == 0) {
        // A program started with SIGPIPE ignored would not be tried as a
        // shell starts it. Its own process group lets a run that passes
        // its time be stopped with all it started; the file size limit
        // stops a run that writes a file past the limit.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        setpgid(0, 0);
        const struct rlimit most = {Limits().fileBytes, Limits().fileBytes};
        setrlimit(RLIMIT_FSIZE, &most);
        int input = open("/dev/null", O_RDONLY);
        // For kClosed the /dev/null descriptor only fills the place, so that the check below
        // passes; descriptor 1 is closed after the dup2 calls.
        int out = whileHeld != nullptr ? pipeEnds[1]
                  : output == OutputTo::kFile
                      ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                  : output == OutputTo::kFullDisk   ? open("/dev/full", O_WRONLY)
                  : output == OutputTo::kGoneReader ? pipeEnds[1]
                                                    : input;
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || out < 0 || err < 0 || dup2(input, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || (!folder.empty() && chdir(folder.c_str()) != 0)) {
            // _exit skips the exit handlers and the stdio buffers copied from the test program,
            // which would otherwise be written twice.
            _exit(127);
        }
        if (output == OutputTo::kClosed) {
            close(1);
        }
        if (pipeEnds[0] >= 0) {
            close(pipeEnds[0]);
        }
        for (const std::string &entry : environment) {
            // putenv keeps the pointer it is given, hence the copy. This happens after the fork,
            // so the test's own environment stays unchanged.
            putenv(strdup(entry.c_str()));
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // Returns only on failure, and the message then lands in the run's error file. There is no
        // search of PATH, and a relative `program` is resolved from `folder`, since chdir came
        // first.
        execve(program.c_str(), argv.data(), environ);
        fprintf(stderr, "cannot start %s: %s\n", program.c_str(), strerror(errno));
        _exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first; failure
    // here, once the child has started its program, does no harm.
    setpgid(child, child);
    if (pipeEnds[1] >= 0) {
        // While this process held a write end, reading the pipe could not report its end, even
        // with the child gone.
        close(pipeEnds[1]);
    }
    if (whileHeld != nullptr) {
        // Once the filler is read, what the program writes next (a test's
        // few lines) fits in the pipe; it is read when the program ended.
        (*whileHeld)();
        std::vector<char> filler(filled);
        // Takes exactly the filler, so the program's own bytes, which queue behind it, stay for
        // the later read.
        for (size_t got = 0; got < filled;) {
            const ssize_t read = ::read(pipeEnds[0], filler.data() + got, filled - got);
            if (read <= 0 && errno != EINTR) {
                break;
            }
            got += read > 0 ? static_cast<size_t>(read) : 0;
        }
    }
    // The clock starts in WaitWithinLimits, so the time `whileHeld` takes is not counted. By
    // default the launcher gets 60 seconds, other programs 20.
    const unsigned mostSeconds =
        program == VONDU_LAUNCHER ? 3 * Limits().seconds : Limits().seconds;
    const int status = WaitWithinLimits(child, mostSeconds, WatchedFolder(arguments, folder), &run);
    // Death by a signal is given as a shell gives it: SIGKILL, number 9, becomes 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFileText(outPath);
    if (whileHeld != nullptr) {
        // A process left behind may still hold the write end, and a blocking read would wait for
        // it; this way the loop ends once the pipe is empty.
        fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
        char piece[4096];
        ssize_t read;
        while ((read = ::read(pipeEnds[0], piece, sizeof piece)) > 0) {
            run.out.append(piece, static_cast<size_t>(read));
        }
        close(pipeEnds[0]);
    }
    run.err = ReadFileText(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    if (!run.stopped.empty()) {
        // Replaces the code derived from the kill, such as 137, with one no program can exit with.
        run.exitCode = -1;
        ReportStopped(program == VONDU_NATIVE_TOOL ? "vondu" : program, arguments, run);
    }
    return run;
}

} // namespace

ToolRun RunTool(const std::vector<std::string> &arguments, const std::string &folder)
{
    return RunProgram(VONDU_NATIVE_TOOL, arguments, folder);
}

std::string LinuxPath(const std::string &path)
{
    return path;
}

bool RunLinuxShell(const std::string &script, std::string *problem)
{
    const ToolRun run = RunProgram("/bin/sh", {"-c", script});
    // A stopped run has exit code -1, so it also falls through to the message, with the reason in
    // place of a code.
    if (run.exitCode == 0) {
        return true;
    }
    *problem = "the Linux shell " +
               (run.stopped.empty() ? "exited with " + std::to_string(run.exitCode) : run.stopped) +
               " running: " + script + "\n" + run.err;
    return false;
}

std::string LinuxMadeFolder(std::string *)
{
    // Makes nothing and leaves the problem text untouched.
    return ScratchFolder();
}

bool WriteAnyLength(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written =
        bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then, as on a full disk.
    return fclose(file) == 0 && written;
}

bool UnderWine()
{
    return false;
}
