// The FUSE file system that serves a mounted archive: lookups, attributes
// and folder listings from the tree in memory, a file's bytes by ranged
// reads of the held archive file, many requests at once.
#pragma once

#include <string>

#include "held_archive.h"
#include "mount_tree.h"

struct MountRequest {
    const MountTree *tree = nullptr;
    const HeldArchive *archive = nullptr;
    std::string archivePath; // shown as the mount's source
    std::string folder;      // the mount point
    bool foreground = false; // -f: serve in this process until unmounted or stopped
    // A line for the reader once the folder answers.
    std::string mountedLine;
};

// Mounts and serves until the mount ends. Without `foreground` the program
// returns once the folder answers, and a process of its own serves on.
// True when the mount was made (in the background, when the server is
// ready; in the foreground, when it has ended cleanly); false with the
// reason in `problem`.
bool ServeMount(const MountRequest &request, std::string *problem);
