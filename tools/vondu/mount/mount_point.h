// The folder an archive is mounted on, as the system sees it: whether a
// mount can be made there, whether a vondu mount is there, and taking one
// away.
#pragma once

#include <string>

// The file system type that a vondu mount shows in the system's table of
// mounts ("fuse." and the subtype given when mounting).
constexpr char kMountSubtype[] = "vondu";

// Whether the archive can be mounted at `folder`: it is an empty folder,
// nothing is mounted there yet, and this system lets FUSE mount (its device
// opens, and a user who is not root has fusermount3). False with the
// reason and what to do in `problem`; `usage` tells whether the command
// line named the wrong folder (rather than the system refusing).
bool CheckMountPoint(const std::string &folder, std::string *problem, bool *usage);

// What the table of mounts says is mounted at `folder`: "" for nothing,
// else its type ("fuse.vondu" for a mount of this tool).
std::string MountedTypeAt(const std::string &folder);

// Unmounts the vondu mount at `folder`. When programs still hold files in
// it, it is detached instead (it leaves the tree at once; its server ends
// when they close them), and `detached` says so. False with the reason.
bool UnmountFolder(const std::string &folder, bool *detached, std::string *problem);
