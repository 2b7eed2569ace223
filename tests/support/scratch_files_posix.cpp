/*
 * Keeps a test program's fixture files in a temporary folder and reads and writes them whole. The
 * first request for the folder creates it and registers its removal at exit; later requests return
 * the same path. Writing goes through that folder, while reading and removing take full paths.
 */
#include "scratch_files.h"

#include <errno.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Kept at namespace scope because an atexit handler takes no arguments.
std::string scratchToRemove;

// A nonzero result from remove ends the nftw walk.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void RemoveScratch()
{
    if (!scratchToRemove.empty() && getenv("VONDU_KEEP_SCRATCH") == nullptr) {
        // FTW_DEPTH visits contents before their folder, which must be empty to be removed.
        // FTW_PHYS deletes a symbolic link itself and does not follow it.
        nftw(scratchToRemove.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::string ProgramPath()
{
    char program[PATH_MAX];
    // readlink adds no NUL, so the length bounds the string; a failure gives an empty one.
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    return std::string(program, length > 0 ? static_cast<size_t>(length) : 0);
}

} // namespace

std::string ProgramFolder()
{
    std::string path = ProgramPath();
    return path.substr(0, path.find_last_of('/') + 1);
}

std::string ScratchFolder()
{
    // A new folder of its own under TMPDIR (or /tmp), whose short path keeps
    // the paths the tools' tests build within what both tools take; removed
    // when the program ends (kept with VONDU_KEEP_SCRATCH set, to look at).
    static std::string folder;
    if (folder.empty()) {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vondu-test-XXXXXX";
        // mkdtemp overwrites the X's in place and needs a writable, terminated buffer.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            fprintf(stderr, "cannot make a scratch folder %s: %s\n", pattern.c_str(),
                    strerror(errno));
            abort();
        }
        folder = std::string(name.data()) + "/";
        scratchToRemove = folder;
        atexit(RemoveScratch);
    }
    return folder;
}

// Failures are only reported on stderr; the path is returned either way.
std::string WriteScratchFile(const std::string &name, const std::vector<unsigned char> &bytes)
{
    std::string path = ScratchFolder() + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return path;
    }
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        fprintf(stderr, "cannot write all of %s\n", path.c_str());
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
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    fclose(file);
    return bytes;
}

bool RemoveFile(const std::string &path)
{
    return unlink(path.c_str()) == 0;
}

bool MakeFolder(const std::string &path)
{
    return mkdir(path.c_str(), 0755) == 0;
}

bool RemoveFolder(const std::string &path)
{
    return rmdir(path.c_str()) == 0;
}
