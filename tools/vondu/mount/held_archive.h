// The archive file a mount serves: opened once, before it is listed, and
// held for as long as the mount lasts. Its bytes are read from that open
// file by position, so a file that replaces it under its name (by rename)
// changes nothing the mount shows, and no member is ever read whole.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>

struct HeldArchive {
    int file = -1;
    uint64_t size = 0; // when it was opened
    struct timespec modified = {};
    uint64_t device = 0, inode = 0;
};

// Opens the archive; false with the reason in `problem`.
bool HoldArchive(const std::string &path, HeldArchive *held, std::string *problem);

// Whether `path` still names the held file, unchanged in size and time:
// what was listed by that path is then what the held file holds.
bool StillTheListedFile(const HeldArchive &held, const std::string &path);

// Reads `count` bytes at `position` of the held file into `buffer`: the
// number read (fewer only where the file now ends), or -errno.
long long ReadHeld(const HeldArchive &held, uint64_t position, size_t count, void *buffer);

void ReleaseArchive(HeldArchive *held);
