// The listing of a mounted archive made ahead of the first program that
// lists it. The kernel makes an entry for each name it is given with its
// attributes, a few microseconds of work each, done by whichever program
// lists the folder first; done here, from several threads at once for a
// large folder, a program that lists the folder (or opens its files by
// name) finds the entries made. Only a file the kernel has an entry for
// can have its bytes stored in the kernel's cache ahead of its reader.
#pragma once

#include <string>

#include "mount_tree.h"

// Lists the folders of the tree mounted on `folder`, in slices from
// several threads, up to a bound on the names, and returns once done. Work
// ahead only: whatever fails here is left to the kernel to do later, when
// a program asks.
void ListAhead(const MountTree &tree, const std::string &folder);
