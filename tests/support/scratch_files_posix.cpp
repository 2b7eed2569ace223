#include "scratch_files.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void EmptyFolder(const std::string &folder)
{
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = folder + name;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            EmptyFolder(path + "/");
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    closedir(listing);
}

std::string ProgramPath()
{
    char program[PATH_MAX];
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
    static std::string folder;
    if (folder.empty()) {
        std::string path = ProgramPath();
        std::string tag = path.substr(path.find_last_of('/') + 1);
        if (const char *run = getenv("VONDU_SCRATCH")) {
            tag += std::string("-") + run;
        }
        folder = ProgramFolder() + "scratch-" + tag + "/";
        mkdir(folder.c_str(), 0755);
        EmptyFolder(folder);
    }
    return folder;
}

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
